// Taking command lines apart as DOS does: parameters, variables, pipes,
// redirections and the command word.
#include <cctype>

#include "dos/dos.h"
#include "shell.h"

namespace qncmd {

bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

// Only blanks and tabs are cut, so "  ab \t" gives "ab" and text made only of them gives "".
std::string trim_blanks(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Runs of separators and separators at either end give no empty pieces: "a,,b" gives {"a","b"},
// and empty text gives no pieces.
std::vector<std::string> split_at(const std::string& text, bool (*separates)(char)) {
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : text) {
    if (separates(c)) {
      if (!cur.empty()) pieces.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  return pieces;
}

std::vector<std::string> split_parameters(const std::string& text) { return split_at(text, is_delimiter); }

std::string expand_variables(const std::string& line, const Batch& batch) {
  std::string out;
  // Each % starts one of three forms (%%, a digit, %NAME%); every other character is copied as it
  // is.
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone % at the end is dropped
    char n = line[i + 1];
    if (n == '%') {
      out.push_back('%');
      ++i;
    } else if (n >= '0' && n <= '9') {
      std::size_t k = static_cast<std::size_t>(n - '0');
      // With params {"X.BAT","A"}, "%1" gives "A" and "%5" gives nothing.
      if (k < batch.params.size()) out += batch.params[k];
      ++i;
    } else {
      // %NAME%: the variable's value; without a closing % the % is dropped.
      std::size_t close = line.find('%', i + 1);
      if (close == std::string::npos) continue;
      std::string name = line.substr(i + 1, close - i - 1);
      // The upper-case name is tried first and the name as typed only when that gives nothing, so
      // a variable set to an empty value reads the same as one never set.
      std::string value = dos::env_get(upper_ascii(name));
      if (value.empty()) value = dos::env_get(name);
      out += value;
      // The loop's ++i then steps past the closing %.
      i = close;
    }
  }
  return out;
}

// Unlike split_at, empty parts are kept: "A||B" gives three parts, and execute_line rejects the
// blank middle one as a syntax error. A line without '|' gives one part.
std::vector<std::string> split_pipe(const std::string& line) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : line) {
    if (c == '|') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

// "SORT<IN>>OUT" gives command "SORT", input "IN", output "OUT", append true. A later redirection
// of the same direction replaces an earlier one.
Redirections take_redirections(const std::string& segment) {
  Redirections r;
  std::size_t i = 0;
  while (i < segment.size()) {
    char c = segment[i];
    if (c != '<' && c != '>') {
      r.command.push_back(c);
      ++i;
      continue;
    }
    bool append = c == '>' && i + 1 < segment.size() && segment[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < segment.size() && (segment[i] == ' ' || segment[i] == '\t')) ++i;
    std::string name;
    // The name ends at a separator or at the next < or >, and that character is left for the loop,
    // so a separator after the name stays in the command.
    while (i < segment.size() && !is_delimiter(segment[i]) && segment[i] != '<' && segment[i] != '>') {
      name.push_back(segment[i++]);
    }
    if (c == '<') {
      r.input = name;
    } else {
      r.output = name;
      r.append = append;
    }
  }
  return r;
}

// The word also stops at '/', so "DIR/W" gives "DIR" and "/W". Leading separators are dropped, and
// the tail keeps its own leading separator.
CommandWord split_command(const std::string& command) {
  std::size_t start = 0;
  while (start < command.size() && is_delimiter(command[start])) ++start;
  std::size_t end = start;
  while (end < command.size() && !is_delimiter(command[end]) && command[end] != '/') ++end;
  CommandWord cw{command.substr(start, end - start), command.substr(end)};
  // "ECHO." and "CD\" run the built-in on the rest of the word.
  std::string prefix = builtin_prefix(cw.word);
  if (!prefix.empty()) {
    cw.tail = cw.word.substr(prefix.size()) + cw.tail;
    cw.word = cw.word.substr(0, prefix.size());
  }
  return cw;
}

std::string directory_part(const std::string& name) {
  // A colon counts as a cut, so "A:FOO" has the directory part "A:".
  std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

std::string last_component(const std::string& name) { return name.substr(directory_part(name).size()); }

char drive_of(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' ? upper_ascii(name[0]) : dos::current_drive();
}


std::string whole_directory_pattern(const std::string& name) {
  if (name.empty()) return "*.*";
  char last = name.back();
  if (last == '\\' || last == '/' || last == ':') return name + "*.*";
  // Names with wildcards are never tested as directories, so "SUB" naming a directory gives
  // "SUB\*.*" while "S*" stays as it is.
  if (!has_wildcards(name) && dos::is_directory(name)) return name + "\\*.*";
  return name;
}

}  // namespace qncmd
