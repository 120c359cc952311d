// QNDMAK: writes the sorted names of the files that match one file
// specification to QNDIR.LST in the current directory, one name a line.
#include <string>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/dryrun.h"
#include "toolkit/fileio.h"
#include "toolkit/help.h"
#include "toolkit/namesort.h"
#include "toolkit/program.h"
#include "toolkit/report.h"
#include "toolkit/search.h"
#include "toolkit/textfiles.h"

namespace {

const char kListing[] = "QNDIR.LST";

struct State {
  std::string spec;                // the file specification, defaults applied
  std::vector<std::string> names;  // found names; grows as the search gives them
  int16_t search_error = 0;        // what ended the search, when not its normal end
  int write_error = 0;             // file-error number of writing the listing
};

// The file pattern is the one word as given: not upper-cased, trailing
// blanks kept. Nothing means every file; a directory ending in "\" or "/"
// means its files.
void take_specification(State& state, const qn::CommandLine& command) {
  state.spec = qn::one_specification(command, {});
  if (state.spec.empty()) state.spec = "*.*";
  if (state.spec.back() == '\\' || state.spec.back() == '/') state.spec += "*.*";
}

const qn::HelpText kHelp = {
    .title = "QN Dir Make v1.0",
    .title_width = 74,
    .pages = {{
        "Use:   QNDMAK FileSPec",
        "",
        "         FileSpec is any valid DOS filename, or wildcards, of any other DIR.",
        "",
        "QNDMAK will make a sequential DOS text file entitled QNDIR.LST in the",
        "current Directoy.",
        "",
    }},
    .prompt = "Press any Key . . .",
};

[[noreturn]] void show_help() { qn::show_help(kHelp); }

// A "?" anywhere asks for the help, so the "?" wildcard cannot be listed.
void help_if_asked(const qn::CommandLine& command) {
  if (command.tail.find('?') != std::string::npos) show_help();
}

void show_heading(const State& state) {
  qn::clear_screen();
  qn::print("QNDMAK v1.0   Creating a directory of:  ");
  qn::print_line(state.spec);
  qn::print_line();
}

// Every name up to the first empty answer. A search that finds no file
// gives the table one empty name, which becomes the listing's one empty
// line; a search that fails (a missing path, a drive that is not ready, a
// read error part-way) gives no listing at all. Host files that no search
// shows are named on standard error.
void gather_names(State& state) {
  qn::NameFinder finder;
  std::string name = finder.next(state.spec);
  qn::report_invisible_files(state.spec);
  if (name.empty() && (finder.end_error() == qn::kSearchNoMore || finder.end_error() == qn::kSearchBadName)) {
    state.names.push_back(name);
    return;
  }
  while (!name.empty()) {
    state.names.push_back(name);
    name = finder.next("");
  }
  if (finder.end_error() != qn::kSearchNoMore) {
    state.search_error = finder.end_error();
    qn::report_error("cannot search " + state.spec, state.search_error);
  }
}

void sort_names(State& state) { qn::NAMESORT(state.names, state.names.size()); }

// The new listing takes the place of an old one only when the search ran to
// its end and the listing was written whole; otherwise the old one stays as
// it was.
void write_listing(State& state) {
  if (state.search_error != 0) return;
  qn::TextFiles files;
  int error = files.open_output(kListing, 1, qn::OutputMode::kReplaceOnClose);
  for (std::size_t i = 0; error == 0 && i < state.names.size(); ++i) {
    error = files.write_line(1, state.names[i]);
  }
  int close_error = files.close_all();
  state.write_error = error != 0 ? error : close_error;
  if (state.write_error != 0) qn::report_error(std::string("cannot write ") + kListing, state.write_error);
}

int report(const State& state) {
  bool written = state.search_error == 0 && state.write_error == 0;
  if (written) {
    if (!qn::would("write " + qn::counted(state.names.size(), "line") + " to " + kListing)) {
      qn::print_line("QNDIR.LST has been created.");
    }
  } else {
    qn::print_line("QNDIR.LST could not be written.");
  }
  qn::print_line();
  qn::print_line();
  return written ? qn::kExitDone : qn::kExitOperationFailed;
}

int run(const qn::CommandLine& command) {
  State state;
  help_if_asked(command);
  take_specification(state, command);
  show_heading(state);
  gather_names(state);
  sort_names(state);
  write_listing(state);
  return report(state);
}

}  // namespace

const qn::Program qn::kProgram = {.name = "qndmak", .body = ::run, .help = ::show_help, .dry_run_word = true};
