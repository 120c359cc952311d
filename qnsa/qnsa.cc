// QNSA: clears the attributes (read-only, hidden, system, archive) of every
// file that matches one file specification, then prints how many it found.
#include <cstdint>
#include <string>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace {

// Read-only, hidden, system and archive: every file, no directory.
constexpr int16_t kEveryFile = 39;
constexpr int16_t kNoMoreFiles = 18;

struct State {
  std::string spec;         // the prepared tail
  std::string path;         // the directory part, put before each found name
  unsigned long count = 0;  // files found; never wraps
  bool failed = false;      // an attribute could not be cleared
};

// One word is the file specification; a "/" in it separates directories.
void take_specification(State& state, const qn::CommandLine& command) {
  state.spec = qn::prepare_tail(qn::one_specification(command, {}));
}

[[noreturn]] void show_help() {
  qn::HelpText help;
  help.title = "QN Strip Attribute v1.0";
  help.title_width = 78;
  help.pages = {{
      "Use:  QNF Filespec",
      "",
      "          FileSpec is the description of the files that you want to see.",
      "          The spec can include valid DOS wildcard characters.",
      "",
  }};
  help.prompt = "Press any key";
  qn::show_help(help);
}

// Nothing at all, or a "?" anywhere (so the "?" wildcard cannot be given).
void help_if_asked(const qn::CommandLine& command) {
  if (qn::trim(command.tail).empty() || command.tail.find('?') != std::string::npos) show_help();
}

void find_path_part(State& state) { state.path = qn::directory_prefix(state.spec); }

// Every matching file is counted, whether or not its attributes could be
// cleared; a first search that fails ends the program through the reporter.
void strip_attributes(State& state) {
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qn::FINDFRST(record, state.spec, kEveryFile, error);
  if (error > 0) qn::ERREXIT(qn::MessageTable::kQnsa, error);
  while (error == 0) {
    ++state.count;
    if (qn::SETATTR(state.path + qn::FNAME(record), 0) != 0) state.failed = true;
    qn::FINDNEXT(record, error);
  }
  // A search cut short leaves files whose attributes were asked to go.
  if (error != kNoMoreFiles) state.failed = true;
}

int report(const State& state) {
  qn::print("Files Found:  ");
  qn::print_line(" " + std::to_string(state.count) + " ");
  qn::print_line();
  return state.failed ? qn::kExitOperationFailed : qn::kExitDone;
}

int run(const qn::CommandLine& command) {
  State state;
  help_if_asked(command);
  take_specification(state, command);
  find_path_part(state);
  strip_attributes(state);
  return report(state);
}

}  // namespace

const qn::Program qn::kProgram = {"qnsa", ::run, ::show_help};
