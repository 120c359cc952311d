#include "tests/support/command_line.h"

namespace qntest {

std::string windows_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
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
  return line;
}

}  // namespace qntest
