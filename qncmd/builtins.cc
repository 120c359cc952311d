// The built-in commands that work on the interpreter itself: ECHO, SET,
// directories and drives, PAUSE, EXIT and the like. The file commands are in
// filecmds.cc, the batch commands in batch.cc.
#include <algorithm>
#include <array>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/search.h"

#ifndef QN_VERSION
#define QN_VERSION "0"
#endif

namespace qncmd {
namespace {

std::string skip_delimiters(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_delimiter(text[i])) ++i;
  return text.substr(i);
}

std::string first_parameter(const std::string& tail) {
  std::vector<std::string> p = split_parameters(tail);
  return p.empty() ? std::string() : p[0];
}

void cmd_echo(Shell& shell, const std::string& tail) {
  // A tail that begins with '.' prints the rest exactly as given, so a tail of "." prints an empty
  // line and ".OFF" prints "OFF" instead of turning echo off.
  if (!tail.empty() && tail[0] == '.') {
    say(tail.substr(1));
    return;
  }
  // find_first_not_of gives npos for an all-blank tail, and min with size turns that into
  // substr(size), which is "" rather than an out_of_range throw.
  std::string text = tail.substr(std::min(tail.size(), tail.find_first_not_of(" \t")));
  // ON and OFF are matched trimmed and in any case, so " off " switches echo off, while other text
  // is printed with its own case and trailing blanks.
  std::string word = upper_ascii(trim_blanks(text));
  if (word.empty()) {
    say(shell.echo ? "ECHO is on." : "ECHO is off.");
  } else if (word == "ON") {
    shell.echo = true;
  } else if (word == "OFF") {
    shell.echo = false;
  } else {
    say(text);
  }
}

void cmd_set(Shell& shell, const std::string& tail) {
  std::string text = skip_delimiters(tail);
  // A tail of only delimiters and blanks lists every variable instead of setting one.
  if (trim_blanks(text).empty()) {
    for (const auto& v : dos::env_list()) say(v);
    return;
  }
  std::size_t eq = text.find('=');
  // A tail with no '=', or one with an empty name such as "=X", is a syntax error.
  if (eq == std::string::npos || eq == 0) {
    fail(shell, kSyntaxError, text);
    return;
  }
  // Only the name is upper-cased; the value keeps its case and blanks, so "a=b c" sets A to "b c".
  dos::env_set(upper_ascii(text.substr(0, eq)), text.substr(eq + 1));
}

// "PATH" shows the path, "PATH ;" (or "PATH;") clears it, "PATH dirs" sets it.
void cmd_path(const std::string& tail) {
  std::string given = trim_blanks(tail);
  std::string text = trim_blanks(skip_delimiters(tail));
  // given still holds a leading ';' that skip_delimiters may drop from text, so together they tell
  // "PATH ;" from a bare "PATH".
  if (!given.empty() && given[0] == ';' && text.empty()) {
    dos::env_set("PATH", "");
  } else if (text.empty()) {
    std::string path = dos::env_get("PATH");
    say(path.empty() ? "No Path" : "PATH=" + path);
  } else {
    dos::env_set("PATH", text);
  }
}

// An empty tail sets PROMPT to "".
void cmd_prompt(const std::string& tail) { dos::env_set("PROMPT", skip_delimiters(tail)); }

// Remembers the current directory of the current drive, which DOS keeps for
// every drive while another one is current.
void remember_current_directory(Shell& shell) {
  char drive = dos::current_drive();
  std::string dir;
  // The path is kept as drive, colon and DOS's path: 'C' with "\DOS" gives "C:\DOS". If DOS fails,
  // any earlier entry stays.
  if (dos::current_directory(drive, &dir) == dos::kOk) shell.drive_dirs[drive] = std::string(1, drive) + ":" + dir;
}

void cmd_change_drive(Shell& shell, const std::string& word) {
  // The drive letter is the first character of the tail that run_builtin passes for the word "D:".
  char drive = word[0];
  if (!dos::drive_mapped(drive)) {
    fail(shell, kInvalidDrive, word);
    return;
  }
  // Choosing the drive already current does nothing, so its remembered directory is not
  // overwritten.
  if (drive == dos::current_drive()) return;
  // The drive being left is saved first, so going back to it later restores its directory.
  remember_current_directory(shell);
  auto kept = shell.drive_dirs.find(drive);
  std::string target = kept == shell.drive_dirs.end() ? std::string(1, drive) + ":\\" : kept->second;
  // The remembered directory is tried first, then the drive's root. The drive counts as invalid
  // only when both fail.
  if (dos::change_directory(target) != dos::kOk && dos::change_directory(std::string(1, drive) + ":\\") != dos::kOk) {
    fail(shell, kInvalidDrive, word);
  }
}

void cmd_cd(Shell& shell, const std::string& tail) {
  std::string arg = first_parameter(tail);
  char drive = drive_of(arg);
  if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
    std::string dir;
    if (!dos::drive_mapped(drive)) {
      fail(shell, kInvalidDrive, arg);
    } else if (drive != dos::current_drive()) {
      // For a drive that is not current, the remembered path is shown, or its root when none is
      // kept, without asking DOS.
      auto kept = shell.drive_dirs.find(drive);
      say(kept == shell.drive_dirs.end() ? std::string(1, drive) + ":\\" : kept->second);
    } else if (dos::current_directory(drive, &dir) == dos::kOk) {
      say(std::string(1, drive) + ":" + dir);
    } else {
      fail(shell, kInvalidDirectory, arg);
    }
    return;
  }
  if (!dos::drive_mapped(drive)) {
    fail(shell, kInvalidDrive, arg);
  } else if (drive != dos::current_drive()) {
    // Another drive's directory changes without making it current. Its
    // directory is kept as a path from its root.
    if (!dos::is_directory(arg)) {
      fail(shell, kInvalidDirectory, arg);
      return;
    }
    std::string rest = arg.substr(2);
    // The path is stored from the root and upper-cased: "A:sub" becomes "A:\SUB" and "A:\x"
    // becomes "A:\X".
    shell.drive_dirs[drive] = std::string(1, drive) + ":" + (rest.empty() || rest[0] != '\\' ? "\\" : "") + upper_ascii(rest);
  } else if (dos::change_directory(arg) != dos::kOk) {
    fail(shell, kInvalidDirectory, arg);
  }
}

void cmd_md(Shell& shell, const std::string& tail) {
  std::string arg = first_parameter(tail);
  if (arg.empty()) {
    fail(shell, kParameterMissing, "MD");
    return;
  }
  qn::CriticalGuard guard;
  // The guard's judge gives the error to report, and failure_message picks DOS's words, with
  // kCannotCreateDirectory as the fallback.
  if (int err = guard.judge(dos::make_directory(arg))) fail(shell, failure_message(err, arg, true, kCannotCreateDirectory), arg);
}

void cmd_rd(Shell& shell, const std::string& tail) {
  std::string arg = first_parameter(tail);
  if (arg.empty()) {
    fail(shell, kParameterMissing, "RD");
    return;
  }
  qn::CriticalGuard guard;
  if (int err = guard.judge(dos::remove_directory(arg))) fail(shell, failure_message(err, arg, true, kCannotRemoveDirectory), arg);
}

void cmd_pause() {
  put(kPressAnyKey);
  dos::key_read(dos::KeyWait::kWait);
  say("");
}

void cmd_ver() {
  say("");
  say(std::string("Quarnel Command Interpreter Version ") + QN_VERSION);
  say("");
}

// Names of the built-ins that may run on into their tail without a blank.
constexpr std::array<const char*, 6> kRunOn = {"ECHO", "CHDIR", "CD", "MKDIR", "MD", "RMDIR"};

}  // namespace

// For a word like "CD\DOS" or "echo." this returns the built-in name it begins with, or "". The
// word must be longer than the name, with '.' or '\' right after it.
std::string builtin_prefix(const std::string& word) {
  std::string w = upper_ascii(word);
  for (const char* name : kRunOn) {
    std::string n = name;
    if (w.size() > n.size() && w.compare(0, n.size(), n) == 0 && (w[n.size()] == '.' || w[n.size()] == '\\')) {
      return n;
    }
  }
  // RD is checked outside the six-entry table.
  if (w.size() > 2 && w.compare(0, 2, "RD") == 0 && (w[2] == '.' || w[2] == '\\')) return "RD";
  return "";
}

// Returns true when word names a built-in, including REM, which does nothing. The comparisons use
// upper-case names only. Other words go to run_system_builtin and then run_filter, and false means
// neither took them.
bool run_builtin(Shell& shell, const std::string& word, const std::string& tail) {
  if (word == "D:") {
    cmd_change_drive(shell, tail);
  } else if (word == "ECHO") {
    cmd_echo(shell, tail);
  } else if (word == "REM") {
  } else if (word == "SET") {
    cmd_set(shell, tail);
  } else if (word == "PATH") {
    cmd_path(tail);
  } else if (word == "PROMPT") {
    cmd_prompt(tail);
  } else if (word == "CD" || word == "CHDIR") {
    cmd_cd(shell, tail);
  } else if (word == "MD" || word == "MKDIR") {
    cmd_md(shell, tail);
  } else if (word == "RD" || word == "RMDIR") {
    cmd_rd(shell, tail);
  } else if (word == "COPY") {
    cmd_copy(shell, tail);
  } else if (word == "DEL" || word == "ERASE") {
    cmd_del(shell, tail);
  } else if (word == "REN" || word == "RENAME") {
    cmd_ren(shell, tail);
  } else if (word == "TYPE") {
    cmd_type(shell, tail);
  } else if (word == "DIR") {
    cmd_dir(shell, tail);
  } else if (word == "CLS") {
    dos::screen_clear();
  } else if (word == "VER") {
    cmd_ver();
  } else if (word == "PAUSE") {
    cmd_pause();
  } else if (word == "EXIT") {
    // EXIT only sets exit_requested; nothing here stops the shell.
    shell.exit_requested = true;
  } else if (word == "IF") {
    cmd_if(shell, tail);
  } else if (word == "FOR") {
    cmd_for(shell, tail);
  } else if (word == "GOTO") {
    cmd_goto(shell, tail);
  } else if (word == "SHIFT") {
    cmd_shift(shell);
  } else if (word == "CALL") {
    cmd_call(shell, tail);
  } else {
    // run_filter is tried only when run_system_builtin returns false.
    return run_system_builtin(shell, word, tail) || run_filter(shell, word, tail);
  }
  return true;
}

}  // namespace qncmd
