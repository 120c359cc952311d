// Running a command line: pipes and redirections around each command, then a
// built-in, a batch file or a host program.
#include "dos/dos.h"
#include "shell.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace qncmd {

void say(const std::string& text) { dos::console_write(text + "\r\n"); }
void put(const std::string& text) { dos::console_write(text); }

void fail(Shell& shell, const std::string& message, const std::string& subject) {
  say(message);
  shell.failed = true;
  if (dos::output_is_terminal() && dos::error_output_is_terminal()) return;
  std::string why = message;
  for (auto at = why.find("\r\n"); at != std::string::npos; at = why.find("\r\n")) why.replace(at, 2, " ");
  qn::report_failure(subject, why);
}

std::string failure_message(int error, const std::string& name, bool writing, const std::string& otherwise) {
  if (error >= dos::kFirstCriticalError && error <= dos::kLastCriticalError) {
    // What DOS's critical-error handler shows before it asks what to do; the
    // layer never asks, it fails the call.
    const char* what = "General failure";
    switch (error - dos::kFirstCriticalError) {
      case dos::kCritWriteProtected: what = "Write protect error"; writing = true; break;
      case dos::kCritDriveNotReady: what = "Not ready"; break;
      case dos::kCritDataError: what = "Data error"; break;
      case dos::kCritWriteFault: what = "Write fault error"; writing = true; break;
      case dos::kCritReadFault: what = "Read fault error"; writing = false; break;
      default: break;
    }
    std::string device = dos::device_name(name);
    if (!device.empty()) return std::string(what) + (writing ? " writing device " : " reading device ") + device;
    return std::string(what) + (writing ? " writing drive " : " reading drive ") + drive_of(name);
  }
  switch (error) {
    case dos::kDiskFull: return kDiskFull;
    case dos::kTooManyOpenFiles: return kTooManyOpenFiles;
    default: return otherwise;
  }
}

namespace {

// "D:\SUB"; without a current directory, the drive alone.
std::string current_path() {
  char drive = dos::current_drive();
  std::string dir;
  if (dos::current_directory(drive, &dir) != dos::kOk) return std::string(1, drive) + ":";
  return std::string(1, drive) + ":" + dir;
}

}  // namespace

std::string prompt_text() {
  std::string codes = dos::env_get("PROMPT");
  if (codes.empty()) codes = "$P$G";
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != '$' || i + 1 >= codes.size()) {
      out.push_back(codes[i]);
      continue;
    }
    switch (codes[++i] | 0x20) {
      case 'p': out += current_path(); break;
      case 'n': out += dos::current_drive(); break;
      case 'g': out += '>'; break;
      case 'l': out += '<'; break;
      case 'b': out += '|'; break;
      case 'q': out += '='; break;
      case '$': out += '$'; break;
      case '_': out += "\r\n"; break;
      case 'e': out += '\x1b'; break;
      case 'h': out += '\b'; break;
      default: break;  // unknown codes show nothing
    }
  }
  return out;
}

namespace {

// Puts one command's redirections in place; false (with the message) when a
// file cannot be used.
bool redirect(Shell& shell, const Redirections& r) {
  if (!r.input.empty()) {
    qn::CriticalGuard guard;
    int err = guard.judge(dos::redirect_input(r.input));
    if (err) {
      fail(shell, failure_message(err, r.input, false, err == dos::kPathNotFound ? kPathNotFound : kFileNotFound),
           r.input);
      return false;
    }
  }
  if (!r.output.empty()) {
    qn::CriticalGuard guard;
    int err = guard.judge(dos::redirect_output(r.output, r.append));
    if (err) {
      fail(shell, failure_message(err, r.output, true, err == dos::kPathNotFound ? kPathNotFound : kAccessDenied),
           r.output);
      return false;
    }
  }
  return true;
}

}  // namespace

// A pipe runs its commands one after the other, each reading what the one
// before wrote into a file without a name, as DOS does with its temporary
// files. IF and FOR take the line whole: the redirections belong to the
// command they run, so "FOR %F IN (*.TXT) DO ECHO %F >> LIST" appends once
// per file and a false IF creates no file.
void execute_line(Shell& shell, const std::string& line) {
  shell.failed = false;
  std::string word = upper_ascii(split_command(line).word);
  if (word == "IF" || word == "FOR") {
    run_command(shell, line);
    return;
  }
  std::vector<std::string> segments = split_pipe(line);
  std::vector<Redirections> commands;
  bool redirected = segments.size() > 1;
  for (const auto& segment : segments) {
    commands.push_back(take_redirections(segment));
    redirected = redirected || !commands.back().input.empty() || !commands.back().output.empty();
    if (segments.size() > 1 && trim_blanks(commands.back().command).empty()) {
      fail(shell, kSyntaxError, "");
      return;
    }
  }
  if (!redirected) {
    run_command(shell, commands[0].command);
    return;
  }
  dos::save_streams();
  for (std::size_t i = 0; i < commands.size() && !shell.exit_requested; ++i) {
    bool ok = true;
    if (i > 0) ok = dos::pipe_input() == dos::kOk;
    if (ok && i + 1 < commands.size()) ok = dos::pipe_output() == dos::kOk;
    if (ok) ok = redirect(shell, commands[i]);
    if (!ok) break;
    // A batch file called with redirected input or output runs while the
    // redirection lasts.
    std::size_t depth = shell.batches.size();
    run_command(shell, commands[i].command);
    if (shell.batches.size() > depth) run_batches(shell, depth);
  }
  dos::restore_streams();
}

void run_command(Shell& shell, const std::string& command) {
  shell.failed = false;
  // "@" hides a command in a batch file; anywhere else it is just dropped.
  std::string text = command;
  std::size_t first = text.find_first_not_of(" \t");
  if (first != std::string::npos && text[first] == '@') text.erase(0, first + 1);
  CommandWord cw = split_command(text);
  if (cw.word.empty()) {
    if (!trim_blanks(cw.tail).empty()) fail(shell, kBadCommand, trim_blanks(cw.tail));
    return;
  }
  std::string word = upper_ascii(cw.word);
  // "D:" changes the current drive.
  if (word.size() == 2 && word[1] == ':' && word[0] >= 'A' && word[0] <= 'Z') {
    run_builtin(shell, "D:", word);
    return;
  }
  if (run_builtin(shell, word, cw.tail)) return;
  if (run_external(shell, cw.word, cw.tail)) return;
  fail(shell, kBadCommand, cw.word);
}

}  // namespace qncmd
