// QNUPDAY: runs the user's UPDAY.BAT at most once a day, keeping the date of
// its last run in the stamp file QNUpday.dat in the current directory.
//
// The command interpreter runs as a child process and cannot change this
// program's current directory, so the stamp is always read and written in the
// directory where the program was started.
#include <string>

#include "toolkit/cmdline.h"
#include "toolkit/dryrun.h"
#include "toolkit/fileio.h"
#include "toolkit/help.h"
#include "toolkit/program.h"
#include "toolkit/report.h"
#include "toolkit/textfiles.h"

namespace {

const char kStamp[] = "QNUpday.dat";
const char kBatch[] = "UPDAY.BAT";

struct State {
  bool first_run = false;  // no stamp file: only record the date
  std::string stamp;       // the stamp's first line, trimmed
  bool ran = false;        // the interpreter was started for UPDAY.BAT
  bool failed = false;     // the interpreter or the stamp could not be used
};

const qn::HelpText kHelp = {
    .title = "",  // no title line
    .title_width = 0,
    .pages = {{
        "QNUpday runs a batch file entitled UPDAY.BAT once a day.",
        "Enter your own information in the batch file to run them once",
        "a day.",
        "",
        "There aren't any command line options at this time.",
        "",
    }},
    .prompt = "Press a key . . . ",
};

[[noreturn]] void show_help() { qn::show_help(kHelp); }

// A "?" anywhere asks for the help; the stamp is then neither read nor written.
void help_if_asked(const std::string& tail) {
  if (tail.find('?') != std::string::npos) show_help();
}

// Only the first line counts. A stamp that exists but cannot be opened or
// read leaves the line empty, which is never today's date.
void read_stamp(State& state) {
  qn::TextFiles files;
  int error = files.open_input(kStamp, 1);
  if (error == qn::kFileErrorNotFound) {
    state.first_run = true;
    return;
  }
  std::string line;
  if (error == 0) error = files.read_line(1, line);
  files.close_all();
  if (error != 0 && error != qn::kFileErrorNothingLeft) qn::report_error(std::string("cannot read ") + kStamp, error);
  state.stamp = qn::trim(line);
}

bool ran_today(const State& state) { return !state.first_run && state.stamp == qn::today_date(); }

void run_batch(State& state) {
  if (state.first_run) return;
  state.ran = qn::run_command(kBatch) == 0;
  if (!state.ran) {
    qn::report_failure(std::string("cannot run ") + kBatch, "the command interpreter could not be started");
    state.failed = true;
  }
}

// The date is recorded only on a first run or once the interpreter was
// started: a day whose job could not run is tried again at the next start.
// The date is taken after the batch file ended, so a run past midnight
// records the new day. The new stamp takes the place of the old one only when
// it was written whole: an interrupted or failed write keeps the old date, and
// there is never a moment without a stamp (which would pass for a first run).
void write_stamp(State& state) {
  if (!state.first_run && !state.ran) return;
  if (qn::would("record " + qn::today_date() + " in " + kStamp)) return;
  qn::TextFiles files;
  int error = files.open_output(kStamp, 1, qn::OutputMode::kReplaceOnClose);
  if (error == 0) error = files.write_line(1, qn::today_date());
  int close_error = files.close_all();
  if (error == 0) error = close_error;
  if (error != 0) {
    qn::report_error(std::string("cannot write ") + kStamp, error);
    state.failed = true;
  }
}

int run(const qn::CommandLine& command) {
  State state;
  help_if_asked(command.tail);
  read_stamp(state);
  if (ran_today(state)) return qn::kExitDone;
  run_batch(state);
  write_stamp(state);
  return state.failed ? qn::kExitOperationFailed : qn::kExitDone;
}

}  // namespace

const qn::Program qn::kProgram = {.name = "qnupday", .body = ::run, .help = ::show_help, .dry_run_word = true};
