// Starting and ending a program: the command tail, the one way out.
#include "toolkit/program.h"

#include "dos/dos.h"

namespace qn {

void end_program(int status) { throw ProgramEnd{status}; }

std::string command_tail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::size_t start = tail.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : tail.substr(start);
}

int run_program(int argc, const char* const* argv, int (*body)(const std::string& tail)) {
  int status = kExitDone;
  try {
    status = body(command_tail(argc, argv));
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  dos::terminal_restore();
  return status;
}

}  // namespace qn
