// Starting and ending a program: the command line, the one way out.
#include "toolkit/program.h"

#include <cstring>
#include <exception>
#include <vector>

#include "dos/dos.h"
#include "toolkit/dryrun.h"
#include "toolkit/progress.h"

#ifndef QN_VERSION
#define QN_VERSION "0"
#endif

namespace qn {
namespace {

const char* g_program_name = "quarnel";

// Puts the terminal back in its normal mode however the body is left, an
// unexpected exception included.
struct TerminalRestorer {
  TerminalRestorer() = default;
  TerminalRestorer(const TerminalRestorer&) = delete;
  TerminalRestorer& operator=(const TerminalRestorer&) = delete;
  ~TerminalRestorer() { dos::terminal_restore(); }
};

// The words a Linux user types to ask any program what it is.
bool asks_for_help(const CommandLine& command) {
  if (command.words.size() != 1) return false;
  const std::string& w = command.words[0];
  return w == "--help" || w == "-h" || w == "-?";
}

bool asks_for_version(const CommandLine& command) {
  return command.words.size() == 1 && command.words[0] == "--version";
}

// The host words, like the two above, written as Linux programs write them:
// only these exact spellings and only before the DOS command tail, so a file
// named -N is still reached as .\-N, and a word after the first that is no
// host word is the tail's.
struct HostWords {
  bool dry_run = false;
  bool progress = false;
  int count = 0;  // words taken, after the program's own name
};

HostWords take_host_words(int argc, const char* const* argv, const Program& program) {
  HostWords words;
  for (int i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if (program.dry_run_word && !words.dry_run && (std::strcmp(w, "--dry-run") == 0 || std::strcmp(w, "-n") == 0)) {
      words.dry_run = true;
    } else if (program.progress_word && !words.progress && std::strcmp(w, "--progress") == 0) {
      words.progress = true;
    } else {
      break;
    }
    ++words.count;
  }
  return words;
}

int run_body(const CommandLine& command, const Program& program) {
  try {
    if (asks_for_help(command)) {
      program.help();
      return kExitDone;
    }
    if (asks_for_version(command)) {
      dos::console_write(std::string(program.name) + " (Quarnel) " + QN_VERSION + "\n");
      return kExitDone;
    }
    return program.body(command);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    report_failure("", std::string("internal error: ") + e.what());
  } catch (...) {
    report_failure("", "internal error");
  }
  return kExitOperationFailed;
}

}  // namespace

void end_program(int status) { throw ProgramEnd{status}; }

CommandLine command_line(int argc, const char* const* argv) {
  CommandLine command;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command.tail += ' ';
    command.tail += argv[i];
    command.words.emplace_back(argv[i]);
  }
  std::size_t start = command.tail.find_first_not_of(" \t");
  command.tail = start == std::string::npos ? std::string() : command.tail.substr(start);
  return command;
}

const char* program_name() { return g_program_name; }

void report_failure(const std::string& file, const std::string& why) {
  std::string line = std::string(g_program_name) + ": ";
  if (!file.empty()) line += file + ": ";
  dos::error_write(line + why + "\n");
}

void refuse_command_line(const std::string& why) {
  report_failure("", why);
  end_program(kExitReported);
}

int run_program(int argc, const char* const* argv, const Program& program) {
  g_program_name = program.name;
  dos::take_ending_signals();
  int status = kExitDone;
  {
    TerminalRestorer restorer;
    HostWords host_words = take_host_words(argc, argv, program);
    DryRun dry_run(host_words.dry_run);
    ProgressRun progress(host_words.progress);
    std::vector<const char*> words(argv, argv + argc);
    words.erase(words.begin() + 1, words.begin() + 1 + host_words.count);
    status = run_body(command_line(static_cast<int>(words.size()), words.data()), program);
  }
  // Output that never arrived is no success: a full disk or a closed pipe
  // under redirected output.
  if (dos::HostError err = dos::console_write_error()) {
    report_failure("standard output", dos::error_text(err));
    if (status == kExitDone) status = kExitOperationFailed;
  }
  return status;
}

}  // namespace qn
