// How a program of the suite starts and ends.
//
// Every ending (normal end, help, error report) goes through end_program,
// which unwinds to run_program; so a program body can also run in-process.
#pragma once

#include <string>

namespace qn {

// Exit statuses of the whole suite.
enum ExitStatus : int {
  kExitDone = 0,             // did what was asked, or showed the help
  kExitReported = 1,         // ended by ERREXIT; nothing was done
  kExitOperationFailed = 2,  // ran through, but an operation asked for failed
};

// Thrown by end_program; caught by run_program only.
struct ProgramEnd {
  int status;
};

[[noreturn]] void end_program(int status);

// The command tail on this host: the arguments joined by single blanks, each
// kept whole, then with leading blanks and tabs skipped.
std::string command_tail(int argc, const char* const* argv);

// Runs `body` with the command tail and returns its exit status; an
// end_program inside it ends it with that status. The terminal is restored.
int run_program(int argc, const char* const* argv, int (*body)(const std::string& tail));

}  // namespace qn
