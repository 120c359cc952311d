// QNCRC: keeps a target directory in step with a source directory by the
// CRC-32 of their files. For every source file whose namesake in the target
// has other contents it copies the source over the target ("/C"), deletes the
// target ("/D"), or hands both paths to the user's QNRC.BAT. Files on one
// side only are never touched. A normal run prints nothing; its exit status
// is 2 when an action failed or a pair could not be compared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/errexit.h"
#include "toolkit/filecrc.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace {

constexpr int16_t kFilesOnly = 7;  // read-only, hidden and system files; no directories
constexpr int16_t kNoMoreFiles = 18;
const char kBatchFile[] = "QNRC.BAT ";

// One file of a directory as the search gave it, with its CRC-32.
struct Entry {
  std::string name;
  int32_t crc = 0;
  bool crc_taken = false;  // false: the file could not be read in full
};

// One side of the comparison: its path ("" or ending in "\") and its files in
// search order, with an index from name to entry for the lookup.
struct Side {
  std::string path;
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> by_name;
  bool complete = false;  // the search ran to its end, not into a disk failure
};

enum class Action { kCopy, kDelete, kRunBatch };

struct State {
  Side source, target;
  bool copy_flag = false;    // "/C"
  bool delete_flag = false;  // "/D"
  bool failed = false;       // an action failed, or a pair could not be compared
};

void show_usage() {
  qn::HelpText help;
  help.title = "QNcrc v1.0";
  help.title_width = 80;
  help.pages = {
      {
          "Quarnel CRC-32 is designed to allow a user (or administrator) the",
          "ability to control updating from a source directory to a target directory based",
          "on 32 bit file CRC values gathered at run time as opposed to a control file. Use:",
          "",
          "QNcrc /S:source /T:Target /C /D",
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
          "                 QNRC.BAT will execute.  %1 will be the source path and file.",
          "                 %2 will be the target path.  %3 is the filename & Target path.",
          "                 Do whatever you like.",
          "",
      },
  };
  help.prompt = "Press a key . . .";
  help.closing_extra_line = true;
  qn::show_help(help);
}

// After the command line both paths are empty (the current directory) or
// end in "\".
void read_command_line(State& state, const qn::CommandLine& command) {
  qn::ComparerSwitches switches = qn::read_comparer_switches(command, show_usage);
  state.source.path = switches.source;
  state.target.path = switches.target;
  state.copy_flag = switches.copy;
  state.delete_flag = switches.del;
}

// Every file of the side's directory with its CRC; a file that cannot be read
// costs a beep. A directory without files, or one that cannot be searched,
// ends the program through the reporter before anything is acted on.
void scan_directory(Side& side) {
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qn::FINDFRST(record, side.path + "*.*", kFilesOnly, error);
  if (error > 0) qn::ERREXIT(qn::MessageTable::kBase, error);
  while (error == 0) {
    Entry entry;
    entry.name = qn::FNAME(record);
    int16_t crc_error = 0;
    qn::FILECRC(side.path + entry.name, entry.crc, crc_error);
    entry.crc_taken = crc_error == 0;
    if (!entry.crc_taken) qn::beep();
    side.by_name.emplace(entry.name, side.entries.size());  // the first of a name wins
    side.entries.push_back(std::move(entry));
    qn::FINDNEXT(record, error);
  }
  side.complete = error == kNoMoreFiles;
}

Action chosen_action(const State& state) {
  if (state.copy_flag) return Action::kCopy;
  if (state.delete_flag) return Action::kDelete;
  return Action::kRunBatch;
}

// %1 the source file, %2 the target directory without its closing "\",
// %3 the target file.
std::string batch_command(const State& state, const std::string& name) {
  const std::string& target = state.target.path;
  return kBatchFile + state.source.path + name + " " + qn::directory_argument(target) + " " + target + name;
}

// Returns true when the action went through.
bool act(const State& state, const std::string& name) {
  switch (chosen_action(state)) {
    case Action::kCopy: {
      int16_t error = 0;
      qn::FCOPY(state.source.path + name, state.target.path + name, error);
      return error == 0;
    }
    case Action::kDelete:
      return qn::delete_file(state.target.path + name) == 0;  // a found name: no search needed
    case Action::kRunBatch:
      return qn::run_command(batch_command(state, name)) == 0;
  }
  return false;
}

// Each source file against its namesake in the target, by the CRCs taken
// before any action: what an action or the batch file changes is not looked
// at again. A pair with a file that could not be read is left alone, since
// its CRC says nothing about its contents. A scan cut short by a disk failure
// may have missed pairs; the run then fails.
void compare_and_act(State& state) {
  if (!state.source.complete || !state.target.complete) state.failed = true;
  for (const Entry& source : state.source.entries) {
    auto found = state.target.by_name.find(source.name);
    if (found == state.target.by_name.end()) continue;
    const Entry& target = state.target.entries[found->second];
    if (!source.crc_taken || !target.crc_taken) {
      state.failed = true;
      continue;
    }
    if (source.crc == target.crc) continue;
    if (!act(state, source.name)) state.failed = true;
  }
}

int run(const qn::CommandLine& command) {
  State state;
  read_command_line(state, command);
  scan_directory(state.source);
  scan_directory(state.target);
  compare_and_act(state);
  return state.failed ? qn::kExitOperationFailed : qn::kExitDone;
}

}  // namespace

const qn::Program qn::kProgram = {"qncrc", ::run, ::show_usage};
