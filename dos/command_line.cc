/*
 * Turns argument vectors into the single command line a Windows program receives:
 * windows_command_line quotes each argument through append_quoted, while interpreter_command_line,
 * meant for args that is_interpreter_command accepts, passes the words after /C unquoted inside
 * one outer pair.
 */
#include "dos/command_line.h"

#include <cstddef>

namespace dos {
namespace {

// Example: a\"b becomes "a\\\"b", as the backslash before the quote is doubled and the quote gets
// its own backslash.
void append_quoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;  // written so far without a character after them
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      line += c;
      continue;
    }
    // Before a quote each backslash counts twice, and the quote needs one.
    if (c == '"') line.append(backslashes + 1, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes, '\\');  // so that the closing quote closes
  line += '"';
}

// Only `a` is folded to lower case, so `b` must be written in lower case; a prefix of the other
// never matches.
bool same_ascii_letters(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

bool is_interpreter_command(const std::vector<std::string>& args) {
  if (args.size() < 2 || !same_ascii_letters(args[1], "/c")) return false;
  // The colon also counts, so C:cmd.exe yields cmd.exe.
  std::size_t slash = args[0].find_last_of("\\/:");
  std::string name = slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
  return same_ascii_letters(name, "cmd.exe") || same_ascii_letters(name, "cmd");
}

std::string interpreter_command_line(const std::vector<std::string>& args) {
  std::string line;
  // With no arguments the program is written as "".
  append_quoted(line, args.empty() ? std::string() : args[0]);
  line += " /S /C \"";
  // Starts at index 2 because args[1] is the /C itself.
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) line += ' ';
    line += args[i];
  }
  line += '"';
  return line;
}

}  // namespace dos
