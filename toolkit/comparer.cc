// The directory comparison of the two comparers.
#include "toolkit/comparer.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/copy.h"
#include "toolkit/errexit.h"
#include "toolkit/filecrc.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/help.h"
#include "toolkit/parallel.h"
#include "toolkit/progress.h"
#include "toolkit/report.h"
#include "toolkit/search.h"

namespace qn {
namespace {

// One file of a directory as the search gave it, with what is compared.
struct Entry {
  std::string name;        // an 8.3 name: kept in the string itself, no allocation
  uint32_t measure = 0;    // the CRC-32, or the DOS date word
  int16_t read_error = 0;  // not 0: the file could not be read in full, and why
  bool measured() const { return read_error == 0; }
};

// One side of the comparison: its path ("" or ending in "\") and its files in
// search order. The search gives them in ascending order of their names, so a
// name is looked up by halving; `sorted` holds the places in name order only
// should a search ever give another order.
struct Side {
  std::string path;
  std::vector<Entry> entries;
  std::vector<uint32_t> sorted;
  bool complete = false;    // the search ran to its end, not into a disk failure
  int16_t first_error = 0;  // the first search's error (0: it found a file)
  int16_t end_error = 0;    // the error that ended the search

  void index() {
    auto by_name = [&](uint32_t a, uint32_t b) { return entries[a].name < entries[b].name; };
    bool in_order = std::is_sorted(entries.begin(), entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (in_order) return;
    sorted.resize(entries.size());
    for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), by_name);  // the first of a name wins
  }
  // The entry named `name`, or nullptr.
  const Entry* find(const std::string& name) const {
    if (sorted.empty()) {
      auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                 [](const Entry& e, const std::string& n) { return e.name < n; });
      return it != entries.end() && it->name == name ? &*it : nullptr;
    }
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [&](uint32_t i, const std::string& n) { return entries[i].name < n; });
    return it != sorted.end() && entries[*it].name == name ? &entries[*it] : nullptr;
  }
};

enum class Action { kCopy, kDelete, kRunBatch };

struct Comparison {
  explicit Comparison(const ComparerRules& r) : rules(r) {}
  const ComparerRules& rules;
  Side source, target;
  bool copy_flag = false;    // "/C"
  bool delete_flag = false;  // "/D"
  bool failed = false;
};

// Without "/T:" the target is the root of the current drive. Where that is
// a root of the host's only because no setting maps the drive ("/" for C:
// on POSIX, a real drive's root on Windows), a run typed in a home
// directory would copy into that root or delete namesakes there: it is
// refused before anything is read. "/T:\" typed, or the drive mapped,
// names that root on purpose.
void refuse_default_host_root(const ComparerSwitches& switches) {
  if (switches.target_given || switches.target.empty()) return;
  const char drive = dos::current_drive();
  std::string root;
  if (!dos::drive_is_default_host_root(drive, &root)) return;
  refuse_command_line(std::string("no /T: given, and the default target, the root of the current drive ") + drive +
                      ":, is the host's root directory " + root +
                      "; name the target with /T: (/T:\\ for that root itself)");
}

void read_command_line(Comparison& c, const CommandLine& command, void (*help)()) {
  ComparerSwitches switches = read_comparer_switches(command, help);
  refuse_default_host_root(switches);
  c.source.path = switches.source;
  c.target.path = switches.target;
  c.copy_flag = switches.copy;
  c.delete_flag = switches.del;
}

// Whether a directory that holds no file may be scanned: the date
// comparer's target may be a new, empty directory, whose files are all new;
// a source without files is a mistake, and so is an empty target where only
// pairs count.
enum class Emptiness { kAllowed, kRefused };

// Takes the measure of one found file; shows nothing.
void measure(const ComparerRules& rules, const Side& side, const std::string& record, Entry& entry) {
  if (rules.measure == ComparerRules::Measure::kDate) {
    entry.measure = date_word(record);
    return;
  }
  int32_t crc = 0;
  FILECRC(side.path + entry.name, crc, entry.read_error);
  entry.measure = static_cast<uint32_t>(crc);
}

// Every file of the side's directory with its measure. Shows nothing: the
// two sides are scanned at once (each on its own thread), and report_scan
// then shows what a scan met, source first.
void scan_directory(const ComparerRules& rules, Side& side) {
  // The date comparer takes each file's date from the search; the CRC
  // comparer needs its names only.
  const int16_t mask =
      rules.measure == ComparerRules::Measure::kDate ? kSearchFilesOnlyNoAttributes : kSearchFilesOnlyNamesOnly;
  SearchLoop search(side.path + "*.*", mask);
  side.first_error = search.first_error();
  for (; search.found(); search.next()) {
    Entry entry;
    entry.name = FNAME(search.record());
    measure(rules, side, search.record(), entry);
    side.entries.push_back(std::move(entry));
    progress_file();
  }
  side.end_error = search.end_error();
  side.complete = search.ran_to_end();
  side.index();
}

// What the scan of one side met, as a scan alone would show it. A directory
// that cannot be searched, or a source without files, ends the program
// through the reporter before anything is acted on, and so does a target
// without files where the rules refuse one (with a line on standard error
// that says so). Each file that could not be read costs a beep and a line on
// standard error, and so does a search cut short. Host files that no search
// shows are named on standard error.
void report_scan(Side& side, const char* role, Emptiness emptiness) {
  const std::string pattern = side.path + "*.*";
  report_invisible_files(pattern);
  if (side.first_error == kSearchNoMore) {
    if (emptiness == Emptiness::kAllowed) {
      side.complete = true;
      return;
    }
    report_failure(pattern, std::string("the ") + role + " directory holds no files");
    ERREXIT(MessageTable::kBase, side.first_error);
  }
  if (side.first_error > 0) ERREXIT(MessageTable::kBase, side.first_error, pattern);
  for (const Entry& entry : side.entries) {
    if (entry.measured()) continue;
    beep();
    report_error("cannot read " + side.path + entry.name, entry.read_error);
  }
  if (!side.complete) report_error("cannot search " + pattern, side.end_error);
}

Action action_for_changed(const Comparison& c) {
  if (c.rules.delete_ranks_first) {
    if (c.delete_flag) return Action::kDelete;
    if (c.copy_flag) return Action::kCopy;
  } else {
    if (c.copy_flag) return Action::kCopy;
    if (c.delete_flag) return Action::kDelete;
  }
  return Action::kRunBatch;
}

Action action_for_new(const Comparison& c) { return c.copy_flag ? Action::kCopy : Action::kRunBatch; }

// %1 the source file, %2 the target directory, %3 the target file.
std::string batch_command(const Comparison& c, const std::string& name) {
  const std::string& target = c.target.path;
  return std::string(c.rules.batch_file) + " " + c.source.path + name + " " + directory_argument(target) + " " +
         target + name;
}

// Returns true when the action went through; a failed one is reported.
bool act(const Comparison& c, Action action, const std::string& name) {
  switch (action) {
    case Action::kCopy: {
      int16_t error = 0;
      const std::string from = c.source.path + name, to = c.target.path + name;
      FCOPY(from, to, error);
      if (error != 0) report_error("cannot copy " + from + " to " + to, error);
      return error == 0;
    }
    case Action::kDelete: {
      const std::string target = c.target.path + name;
      int error = delete_file(target);  // a found name: no search needed
      if (error != 0) report_error("cannot delete " + target, error);
      return error == 0;
    }
    case Action::kRunBatch:
      if (run_command(batch_command(c, name)) == 0) return true;
      report_failure(std::string("cannot run ") + c.rules.batch_file + " for " + c.source.path + name,
                     "the command interpreter could not be started");
      return false;
  }
  return false;
}

// Each source file against its namesake in the target, by what was measured
// before any action: what an action or the batch file changes is not looked
// at again. A pair with a file that could not be read is left alone, since
// its measure says nothing about its contents. When a disk failure cut the
// target's scan short, a name missing from its list may still be there, so
// it is not taken for a new file (a copy would overwrite a file never looked
// at); the run then fails.
void compare_and_act(Comparison& c) {
  if (!c.source.complete || !c.target.complete) c.failed = true;
  for (const Entry& source : c.source.entries) {
    const Entry* target = c.target.find(source.name);
    Action action;
    if (!target) {
      if (!c.rules.new_files_act || !c.target.complete) continue;
      action = action_for_new(c);
    } else {
      if (!source.measured() || !target->measured()) {
        c.failed = true;
        continue;
      }
      if (target->measure == source.measure) continue;
      action = action_for_changed(c);
    }
    if (!act(c, action, source.name)) c.failed = true;
  }
}

}  // namespace

void show_comparer_help(const ComparerRules& rules) {
  HelpText help;
  help.title = rules.title;
  help.title_width = 80;
  help.pages = {
      {
          std::string(rules.product) + " is designed to allow a user (or administrator) the",
          "ability to control updating from a source directory to a target directory based",
          rules.basis,
          "",
          rules.usage,
          "",
          "    /S:Source    This is the source directory name.  It is the master dir by",
          "                 which the target directory will be compared.  Only filenames",
          "                 located in this directory will be checked.",
          "",
          "    /T:Target    This is the target directory which will be compared against",
          "                 the source directory.  Files that exist only here, will not",
          "                 be checked against the Source directory.",
          "",
          "",
      },
      {
          "Action Tokens:",
          "",
          "    /D           Deletes the target file when one of the specified logic",
          "                 operators tests true.",
          "    /C           Copies the source dir file into the target dir if one of",
          "                 the above operators tests true.    ",
          "",
          "   no token      If /D or /C are not specified, then a batch file named",
          std::string("                 ") + rules.batch_file + " will execute.  %1 will be the source path and file.",
          "                 %2 will be the target path.  %3 is the filename & Target path.",
          "                 Do whatever you like.",
          "",
      },
  };
  help.prompt = "Press a key . . .";
  help.closing_extra_line = true;
  show_help(help);
}

int run_comparer(const CommandLine& command, const ComparerRules& rules, void (*help)()) {
  Comparison c(rules);
  read_command_line(c, command, help);
  // Both sides are read at once; what each met is then shown source first,
  // so the beeps, the lines and the reporter come as from one scan after the
  // other.
  progress_two_sides("source", "target");
  run_both(
      [&] {
        ProgressSide side(0);
        scan_directory(rules, c.source);
      },
      [&] {
        ProgressSide side(1);
        scan_directory(rules, c.target);
      });
  report_scan(c.source, "source", Emptiness::kRefused);
  report_scan(c.target, "target", rules.empty_target_allowed ? Emptiness::kAllowed : Emptiness::kRefused);
  compare_and_act(c);
  return c.failed ? kExitOperationFailed : kExitDone;
}

}  // namespace qn
