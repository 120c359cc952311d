// The error reporter and its three message tables.
#include "toolkit/errexit.h"

#include <map>

#include "toolkit/console.h"
#include "toolkit/program.h"
#include "toolkit/report.h"

namespace qn {
namespace {

// The messages every table shares, keyed by file-error number; the map is built once, on first
// use, as a function-local static.
const std::map<int, const char*>& base_entries() {
  static const std::map<int, const char*> entries = {
      {25, "Device Fault - please check "},
      {51, "This program has been damaged."},
      {52, "Bad file Name"},
      {53, "Your input file was not found."},
      {55, "The file is already open."},
      {57, "There is a device I/O error."},
      {58, "That output file already exists"},
      {59, "Record Length error - data may be streamed"},
      {61, "The active drive is full."},
      {62, "Input past end of input file."},
      {64, "Bad File Name."},
      {70, "Access Denied - either share err or R/O file."},
      {71, "Disk is not ready."},
      {72, "There is a problem with the active disk's media."},
      {75, "Path/File access error."},
      {76, "Path not found."},
  };
  return entries;
}

// Starts from a copy of the base entries, then replaces or adds the texts for 5, 18, 52 and 54.
// Every other number reads as it does in the base table.
const std::map<int, const char*>& qndel_entries() {
  static const std::map<int, const char*> entries = [] {
    std::map<int, const char*> e = base_entries();
    e[5] = "Bad File/Path Name";
    e[18] = "Requested Files do NOT exist";
    e[52] = "Bad File Name";
    e[54] = "Bad File Mode";
    return e;
  }();
  return entries;
}

const char kFallback[] = "Uh... Oh .. Brannoc Screwed up .... Unrecognized error.";
const char kQnsaFallback[] = "Unrecognized error.";

}  // namespace

// Only kQndel has entries of its own; kQnsa and kBase look up the same map and differ only in the
// fallback. For example, 70 gives "Access Denied..." in every table, but 18 is found only in
// kQndel, so kBase answers 18 with its longer fallback text.
std::string error_message(MessageTable table, int16_t error) {
  const auto& entries = table == MessageTable::kQndel ? qndel_entries() : base_entries();
  auto it = entries.find(error);
  if (it != entries.end()) return it->second;
  return table == MessageTable::kQnsa ? kQnsaFallback : kFallback;
}

// The message goes to standard output, not standard error. end_program is the last step, so
// nothing after an ERREXIT call runs.
void ERREXIT(MessageTable table, int16_t error) {
  beep();
  beep();
  print_line();
  print_line(error_message(table, error));
  end_program(kExitReported);
}

// The standard-error line comes first and carries the raw error through report_error. After it
// come the beeps and the table's message, as in the two-argument form.
void ERREXIT(MessageTable table, int16_t error, const std::string& pattern) {
  report_error("cannot search " + pattern, error);
  ERREXIT(table, error);
}

}  // namespace qn
