// How a program of the suite starts and ends.
//
// toolkit/main.cc holds the one `main` of every program: it hands the command
// line to run_program with the program's descriptor `qn::kProgram`, which each
// program folder defines. Every ending (normal end, help, error report) goes
// through end_program, which unwinds to run_program; so a program body can
// also run in-process, in a test.
#pragma once

#include <string>
#include <vector>

namespace qn {

// Exit statuses of the whole suite.
enum ExitStatus : int {
  kExitDone = 0,             // did what was asked, or showed the help
  kExitReported = 1,         // ended by ERREXIT, or the command line refused; nothing was done
  kExitOperationFailed = 2,  // ran through, but an operation asked for failed
};

// Thrown by end_program; caught by run_program only.
struct ProgramEnd {
  int status;
};

[[noreturn]] void end_program(int status);

// The command line as the program sees it.
struct CommandLine {
  // The DOS command tail: the words joined by single blanks, each kept whole,
  // then with leading blanks and tabs skipped.
  std::string tail;
  // The words as the host handed them over (a quoted word may hold blanks).
  std::vector<std::string> words;
};
CommandLine command_line(int argc, const char* const* argv);

struct Program {
  const char* name;                        // "qncrc": in --version and on standard error
  int (*body)(const CommandLine& command);  // the program's steps; returns the exit status
  void (*help)();                          // shows the help and ends the program
  // Takes the host word "--dry-run" or "-n" before the command tail: the run
  // then only shows what it would do (toolkit/dryrun.h).
  bool dry_run_word = false;
  // Takes the host word "--progress" before the command tail: a long run
  // then shows its progress on standard error (toolkit/progress.h).
  bool progress_word = false;
};

// Each program folder defines its descriptor.
extern const Program kProgram;

// Runs the program and returns its exit status, whatever happens inside:
// - the host words before the command tail are taken off the command line:
//   "--dry-run" or "-n" makes the run a dry run, "--progress" shows its
//   progress (each exactly so, once, in a program that takes it, in either
//   order); the rest is the command line as the program sees it;
// - a tail that is exactly "--help", "-h" or "-?" shows the help, and
//   "--version" prints the name and version; nothing else is done;
// - an end_program inside the body ends it with that status;
// - any other exception is said on standard error and gives status 2;
// - when standard output could not be written the status is at least 2.
// The terminal is restored on every path.
int run_program(int argc, const char* const* argv, const Program& program);

// The name of the running program ("qnsa"), for standard error lines.
const char* program_name();

// One line on standard error: "qnsa: D:\X.TXT: access denied". An empty
// `file` leaves that part out.
void report_failure(const std::string& file, const std::string& why);

// Refuses the command line: says why on standard error and ends the program
// with kExitReported before anything was done.
[[noreturn]] void refuse_command_line(const std::string& why);

}  // namespace qn
