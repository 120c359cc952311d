// The one entry point of every program: the program folder supplies
// qn::kProgram, run_program does the rest. The arguments come from the host
// as UTF-8 (on Windows not the C runtime's argv, which holds the ANSI code
// page's bytes).
#include <string>
#include <vector>

#include "dos/dos.h"
#include "toolkit/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = dos::program_arguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& a : args) words.push_back(a.c_str());
  return qn::run_program(static_cast<int>(words.size()), words.data(), qn::kProgram);
}
