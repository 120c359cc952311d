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

namespace {

// Puts the terminal back in its normal mode however the body is left, an
// unexpected exception included.
struct TerminalRestorer {
  TerminalRestorer() = default;
  TerminalRestorer(const TerminalRestorer&) = delete;
  TerminalRestorer& operator=(const TerminalRestorer&) = delete;
  ~TerminalRestorer() { dos::terminal_restore(); }
};

}  // namespace

int run_program(int argc, const char* const* argv, int (*body)(const std::string& tail)) {
  TerminalRestorer restorer;
  try {
    return body(command_tail(argc, argv));
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace qn
