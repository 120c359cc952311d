// QNSA: clears the attributes (read-only, hidden, system, archive) of every
// file that matches one file specification, then prints how many it found.
#include <cstdint>
#include <string>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/help.h"
#include "toolkit/program.h"
#include "toolkit/progress.h"
#include "toolkit/report.h"
#include "toolkit/search.h"

namespace {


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

const qn::HelpText kHelp = qn::press_any_key_help("QN Strip Attribute v1.0", 78, {
    "Use:  QNF Filespec",
    "",
    "          FileSpec is the description of the files that you want to see.",
    "          The spec can include valid DOS wildcard characters.",
    "",
});

[[noreturn]] void show_help() { qn::show_help(kHelp); }

// Nothing at all, or a "?" anywhere (so the "?" wildcard cannot be given).
void help_if_asked(const qn::CommandLine& command) {
  if (qn::trim(command.tail).empty() || command.tail.find('?') != std::string::npos) show_help();
}

void find_path_part(State& state) { state.path = qn::directory_prefix(state.spec); }

// Every matching file is counted, whether or not its attributes could be
// cleared; a first search that fails ends the program through the reporter.
// Host files that no search shows are named on standard error first. The
// search reads each file's attributes, so that a file whose attributes are
// clear already costs nothing more.
void strip_attributes(State& state) {
  qn::SearchLoop search(state.spec, qn::kSearchEveryFile);
  qn::report_invisible_files(state.spec);
  if (search.first_error() > 0) qn::ERREXIT(qn::MessageTable::kQnsa, search.first_error(), state.spec);
  for (; search.found(); search.next()) {
    ++state.count;
    const std::string name = state.path + qn::FNAME(search.record());
    int16_t attr_error = qn::SETATTR(name, 0);
    qn::progress_file();
    if (attr_error != 0) {
      qn::report_error("cannot clear the attributes of " + name, attr_error);
      state.failed = true;
    }
  }
  // A search cut short leaves files whose attributes were asked to go.
  if (!search.ran_to_end()) {
    qn::report_error("cannot search " + state.spec, search.end_error());
    state.failed = true;
  }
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

const qn::Program qn::kProgram = {.name = "qnsa", .body = ::run, .help = ::show_help, .dry_run_word = true,
                                   .progress_word = true};
