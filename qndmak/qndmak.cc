// QNDMAK: writes the sorted names of the files that match one file
// specification to QNDIR.LST in the current directory, one name a line.
#include <string>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/fileio.h"
#include "toolkit/namesort.h"
#include "toolkit/program.h"

namespace {

const char kListing[] = "QNDIR.LST";

struct State {
  std::string spec;                // the file specification, defaults applied
  std::vector<std::string> names;  // found names; grows as the search gives them
  int write_error = 0;             // file-error number of writing the listing
};

// The specification is the one word as given: not upper-cased, trailing
// blanks kept. Nothing means every file; a directory ending in "\" or "/"
// means its files.
void take_specification(State& state, const qn::CommandLine& command) {
  state.spec = qn::one_specification(command, {});
  if (state.spec.empty()) state.spec = "*.*";
  if (state.spec.back() == '\\' || state.spec.back() == '/') state.spec += "*.*";
}

[[noreturn]] void show_help() {
  qn::HelpText help;
  help.title = "QN Dir Make v1.0";
  help.title_width = 74;
  help.pages = {{
      "Use:   QNDMAK FileSPec",
      "",
      "         FileSpec is any valid DOS filename, or wildcards, of any other DIR.",
      "",
      "QNDMAK will make a sequential DOS text file entitled QNDIR.LST in the",
      "current Directoy.",
      "",
  }};
  help.prompt = "Press any Key . . .";
  qn::show_help(help);
}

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

// Every name up to the first empty answer. When the first answer is already
// empty (no match, a missing path) the table holds that one empty name, which
// becomes the listing's one empty line.
void gather_names(State& state) {
  qn::NameFinder finder;
  std::string name = finder.next(state.spec);
  state.names.push_back(name);
  if (name.empty()) return;
  while (!(name = finder.next("")).empty()) state.names.push_back(name);
}

void sort_names(State& state) { qn::NAMESORT(state.names, state.names.size()); }

// The new listing takes the place of an old one only when it was written
// whole; otherwise the old one stays as it was.
void write_listing(State& state) {
  qn::TextFiles files;
  int error = files.open_output(kListing, 1, qn::OutputMode::kReplaceOnClose);
  for (std::size_t i = 0; error == 0 && i < state.names.size(); ++i) {
    error = files.write_line(1, state.names[i]);
  }
  int close_error = files.close_all();
  state.write_error = error != 0 ? error : close_error;
}

int report(const State& state) {
  if (state.write_error == 0) {
    qn::print_line("QNDIR.LST has been created.");
  } else {
    qn::print_line("QNDIR.LST could not be written.");
  }
  qn::print_line();
  qn::print_line();
  return state.write_error == 0 ? qn::kExitDone : qn::kExitOperationFailed;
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

const qn::Program qn::kProgram = {"qndmak", ::run, ::show_help};
