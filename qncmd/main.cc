// QNCMD: the suite's command interpreter. "qncmd /C command" runs one
// command (a batch file and its arguments, as the programs call it) and ends
// with its error level; "qncmd BATCH.BAT args" runs a batch file; "qncmd"
// alone reads commands line by line after the prompt until EXIT or the end
// of the input.
#include <string>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/program.h"

namespace {

using qncmd::say;

// Shows the help and ends the program.
void show_help() {
  say("Runs DOS batch files and commands over the Quarnel DOS layer.");
  say("");
  say("QNCMD [/C command]");
  say("QNCMD batchfile [parameters]");
  say("");
  say("  /C command  Runs the command (a batch file with its parameters, a");
  say("              built-in command or a host program) and ends with its");
  say("              error level.");
  say("  batchfile   Runs the batch file with its parameters %1 to %9.");
  say("");
  say("Without parameters QNCMD reads commands after the prompt until EXIT or");
  say("the end of the input. Built in: CALL CD CHDIR CLS COPY DEL DIR ECHO ERASE");
  say("EXIT FOR GOTO IF MD MKDIR PATH PAUSE PROMPT RD REM REN RENAME RMDIR SET");
  say("SHIFT TYPE VER, the filters CHOICE FIND MORE SORT, and D: to change the");
  say("drive; > >> < and | redirect. Other names run NAME.BAT from the current");
  say("directory or the DOS PATH, else the host program of that name (as typed,");
  say("then in lower case) from PATH.");
  say("  --version   Shows the version.");
  qn::end_program(qn::kExitDone);
}

// Reads commands from standard input after the prompt. Input that is not a
// terminal is shown after the prompt, as if typed.
void interactive(qncmd::Shell& shell) {
  bool terminal = dos::input_is_terminal();
  while (!shell.exit_requested) {
    if (shell.echo) qncmd::put("\r\n" + qncmd::prompt_text());
    std::string line;
    dos::LineRead r = dos::line_read(&line);
    if (r == dos::LineRead::kEnd) {
      if (shell.echo) say("");
      break;
    }
    if (r == dos::LineRead::kInterrupted) {
      // The terminal has shown the ^C itself; the line is dropped.
      dos::interrupted();
      say("");
      continue;
    }
    if (!terminal) say(line);
    qncmd::execute_line(shell, line);
    qncmd::run_batches(shell);
  }
}

// The error level, or 1 when the last command failed: a failing built-in
// leaves the error level alone, but the host program that ran qncmd learns
// of the failure.
int exit_status(const qncmd::Shell& shell) { return shell.failed ? 1 : shell.errorlevel; }

// --help, -h, -? and --version are answered before this runs.
int run(const qn::CommandLine& command_line) {
  const std::string& tail = command_line.tail;
  std::string upper_tail = qncmd::upper_ascii(tail);
  if (upper_tail == "/?") show_help();
  dos::catch_interrupts();
  qncmd::Shell shell;
  if (tail.empty()) {
    interactive(shell);
    return exit_status(shell);
  }
  // "/C command" and "BATCH args" alike run one command line.
  std::string command = tail;
  if (upper_tail.compare(0, 2, "/C") == 0) command = tail.substr(2);
  qncmd::execute_line(shell, command);
  qncmd::run_batches(shell);
  return exit_status(shell);
}

}  // namespace

const qn::Program qn::kProgram = {"qncmd", ::run, ::show_help};
