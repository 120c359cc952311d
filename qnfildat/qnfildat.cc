// QNFILDAT: keeps a target directory in step with a source directory by file
// dates (the day, not the time of day). A source file whose namesake in the
// target has another date has its target deleted ("/D") or replaced by a copy
// ("/C"); a source file missing from the target is copied ("/C"); without
// those switches each such file is handed to the user's QNFD.BAT. Files that
// exist only in the target are never touched. A normal run prints nothing;
// its exit status is 2 when an action failed or a scan was cut short.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace {

constexpr int16_t kFilesOnly = 7;  // read-only, hidden and system files; no directories
constexpr int16_t kNoMoreFiles = 18;
const char kBatchFile[] = "QNFD.BAT ";

// One file of a directory as the search gave it, with its date mm-dd-yyyy.
struct Entry {
  std::string name;
  std::string date;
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
  bool failed = false;       // an action failed
};

void show_usage() {
  qn::HelpText help;
  help.title = "QNFILDAT v1.1";
  help.title_width = 80;
  help.pages = {
      {
          "Quarnel File Date is designed to allow a user (or administrator) the",
          "ability to control updating from a source directory to a target directory based",
          "on file dates gathered at run time as opposed to a control file.  Use:",
          "",
          "QNFILDAT /S:source /T:Target /C /D",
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
          "                 QNFD.BAT will execute.  %1 will be the source path and file.",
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

// Every file of the side's directory with its date. A directory without
// files, or one that cannot be searched, ends the program through the
// reporter before anything is acted on.
void scan_directory(Side& side) {
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qn::FINDFRST(record, side.path + "*.*", kFilesOnly, error);
  if (error > 0) qn::ERREXIT(qn::MessageTable::kBase, error);
  while (error == 0) {
    Entry entry{qn::FNAME(record), qn::FDATE(record)};
    side.by_name.emplace(entry.name, side.entries.size());  // the first of a name wins
    side.entries.push_back(std::move(entry));
    qn::FINDNEXT(record, error);
  }
  side.complete = error == kNoMoreFiles;
}

// A changed file: "/D" ranks before "/C".
Action action_for_changed(const State& state) {
  if (state.delete_flag) return Action::kDelete;
  if (state.copy_flag) return Action::kCopy;
  return Action::kRunBatch;
}

// A file missing from the target: "/D" plays no part.
Action action_for_new(const State& state) { return state.copy_flag ? Action::kCopy : Action::kRunBatch; }

// %1 the source file, %2 the target directory without its closing "\",
// %3 the target file.
std::string batch_command(const State& state, const std::string& name) {
  const std::string& target = state.target.path;
  return kBatchFile + state.source.path + name + " " + qn::directory_argument(target) + " " + target + name;
}

// Returns true when the action went through.
bool act(const State& state, Action action, const std::string& name) {
  switch (action) {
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

// Each source file against its namesake in the target, by the dates read
// before any action: what an action or the batch file changes is not looked
// at again. Dates are compared as texts, for equality only. When a disk
// failure cut the target's scan short, a name missing from its list may
// still be there, so it is not taken for a new file (a copy would overwrite
// a file whose date was never looked at); the run then fails.
void compare_and_act(State& state) {
  if (!state.source.complete || !state.target.complete) state.failed = true;
  for (const Entry& source : state.source.entries) {
    auto found = state.target.by_name.find(source.name);
    Action action;
    if (found == state.target.by_name.end()) {
      if (!state.target.complete) continue;
      action = action_for_new(state);
    } else if (state.target.entries[found->second].date != source.date) {
      action = action_for_changed(state);
    } else {
      continue;
    }
    if (!act(state, action, source.name)) state.failed = true;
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

const qn::Program qn::kProgram = {"qnfildat", ::run, ::show_usage};
