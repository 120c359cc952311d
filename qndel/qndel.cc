// QNDEL: deletes every file that matches one file specification, read-only,
// hidden and system files included, asking for each one with /P.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/dryrun.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/help.h"
#include "toolkit/program.h"
#include "toolkit/progress.h"
#include "toolkit/report.h"
#include "toolkit/search.h"

namespace {

// The column where the question starts, whatever the length of the name.
constexpr int kQuestionColumn = 50;

struct State {
  std::string spec;                // the file specification, prepared
  bool prompt = false;             // /P: ask for every file
  std::string prefix;              // drive and directory put before each found name
  std::vector<std::string> names;  // the matching files, in search order
  bool input_over = false;         // piped answers ran out: every later file is kept
  bool failed = false;             // a file the user wanted deleted is still there
};

const qn::HelpText kHelp = qn::press_any_key_help("QNDEL v1.0", 72, {
    "Use:  QNDEL Filespec /P",
    "",
    "      FileSpec  is the description of the files that you want to map.",
    "                   The spec can include valid DOS wildcard characters.",
    "",
    "      /P        Prompt for each file before deleting.",
    "",
    "Remember, this program deletes any file regardless of its attribute.",
    "Do NOT rely on read-only attributes to protect files from this program.",
    "",
    "",
});

[[noreturn]] void show_help() { qn::show_help(kHelp); }

// "/P" and "/?" are words of their own, in any case; the one other word is
// the file specification, in which "/" and "\" both separate directories. So
// a path holding "/p" ("/tmp/pics/*.*") asks for no prompt.
void read_command_tail(State& state, const qn::CommandLine& command) {
  if (qn::has_switch_word(command, "/?")) show_help();
  state.prompt = qn::has_switch_word(command, "/P");
  state.spec = qn::prepare_tail(qn::one_specification(command, {"/P", "/?"}));
  if (state.spec.empty()) show_help();
}

void complete_specification(State& state) {
  if (state.spec.back() == '\\' || state.spec.back() == '/') state.spec += "*.*";
  state.spec = qn::trim_start(state.spec);
  if (state.spec != "*.*") state.prefix = qn::directory_prefix(state.spec);
}

// Deletes the file whatever its attributes, without clearing them first:
// only the name goes, and a file with other names (hard links) keeps its
// mode and attributes there. The full name holds no wildcard, so only this
// one file goes.
void delete_file(State& state, const std::string& name) {
  std::string full = state.prefix + name;
  int error = qn::delete_file_forced(full);
  qn::progress_file();
  if (error != 0) {
    qn::report_error("cannot delete " + full, error);
    state.failed = true;
  }
}

// A key that can be shown as it is. Control characters and the two bytes of
// an extended key would act on the terminal (an Esc starts a control
// sequence that eats the next prompt), so they are not echoed.
bool printable(const std::string& key) {
  return key.size() == 1 && key[0] >= ' ' && key[0] <= '~';
}

// The answer to one question: "Y", "N" or any other key. When piped input
// has run out the answer is "N", for this file and every later one.
std::string read_answer(State& state) {
  while (!state.input_over) {
    qn::KeyPress key = qn::wait_key();
    if (key.end_of_input) state.input_over = true;
    if (!key.text.empty()) return qn::upper_ascii(key.text);
  }
  return "N";
}

// Asks until the answer is Y or N; any other key beeps and asks again.
// A dry run asks nothing: it names each file it would ask about.
void ask(State& state, const std::string& name) {
  if (qn::would("ask whether to delete " + state.prefix + name)) return;
  for (;;) {
    qn::print(state.prefix + name);
    qn::cursor_column(kQuestionColumn);
    qn::print("Delete (Y/N):  ");
    std::string answer = read_answer(state);
    if (printable(answer)) qn::print(answer);
    qn::print_line();
    if (answer == "Y") {
      delete_file(state, name);
      qn::print_line();
      return;
    }
    if (answer == "N") return;
    qn::beep();
    qn::print_line();
  }
}

// The matching names in the order the search gives them. The search runs to
// its end before the first deletion, so deleting cannot disturb it, and a
// file made while the user answers is never taken.
void find_matching_files(State& state) {
  qn::Matches found = qn::collect_matches(state.spec, qn::kSearchEveryFileNamesOnly, qn::MessageTable::kQndel);
  state.names = std::move(found.names);
  if (!found.complete()) state.failed = true;  // files that were asked to go may be left
}

void delete_matching_files(State& state) {
  for (const std::string& name : state.names) {
    if (state.prompt) {
      ask(state, name);
    } else {
      delete_file(state, name);
    }
  }
}

int finish(const State& state) {
  qn::print_line();
  return state.failed ? qn::kExitOperationFailed : qn::kExitDone;
}

int run(const qn::CommandLine& command) {
  State state;
  read_command_tail(state, command);
  complete_specification(state);
  find_matching_files(state);
  delete_matching_files(state);
  return finish(state);
}

}  // namespace

const qn::Program qn::kProgram = {.name = "qndel", .body = ::run, .help = ::show_help, .dry_run_word = true,
                                   .progress_word = true};
