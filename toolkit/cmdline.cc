// The command tail: preparing it, cutting it into switch pieces, matching
// them, the path rule, and the help pager.
#include "toolkit/cmdline.h"

#include "toolkit/console.h"
#include "toolkit/program.h"

namespace qn {
namespace {

bool is_blank_or_nul(char c) { return c == ' ' || c == '\0'; }

// The maker's notice that closes every title line.
const char kNotice[] = "Quarnel Utilities";

// True when the key press ends a key wait: any key, or the end of piped input.
bool ends_wait(const KeyPress& k) { return !k.text.empty() || k.end_of_input; }

// Prints the prompt line and waits for one key. The keyboard is looked at once
// before the prompt is printed: that puts a terminal in raw mode first, so a
// key pressed as the prompt appears is not echoed onto the screen; a key typed
// ahead ends the wait, as it would from the keyboard buffer.
void prompt_and_wait(const std::string& prompt) {
  KeyPress ahead = read_key_nowait();
  print_line(prompt);
  if (ends_wait(ahead)) return;
  while (!ends_wait(wait_key())) {
  }
}

}  // namespace

std::string trim_start(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_or_nul(text[i])) ++i;
  return text.substr(i);
}

std::string trim_end(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && is_blank_or_nul(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string trim(const std::string& text) { return trim_start(trim_end(text)); }

std::string upper(const std::string& text) {
  std::string r = text;
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

std::string prepare_tail(const std::string& tail) { return trim(upper(tail)); }

Switches cut_switches(const std::string& prepared) {
  Switches s;
  std::size_t count = 0;
  for (char c : prepared) count += c == '/';
  std::string rest = prepared;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
      s.pieces.push_back(rest);
      rest.clear();
    } else {
      s.pieces.push_back(rest.substr(0, blank + 1));
      rest.erase(0, blank + 1);
    }
  }
  s.rest = rest;
  return s;
}

std::string piece_text(const std::string& piece) { return trim(piece); }

bool is_flag(const std::string& piece, const std::string& flag) { return piece_text(piece) == flag; }

bool take_value(const std::string& piece, const std::string& prefix, std::string& value) {
  std::string p = piece_text(piece);
  if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return false;
  value = p.substr(prefix.size());
  return true;
}

std::vector<std::string> operands(const CommandLine& command, const std::vector<std::string>& switches) {
  std::vector<std::string> found;
  for (const std::string& word : command.words) {
    if (trim(word).empty()) continue;
    bool is_switch = false;
    for (const std::string& flag : switches) is_switch = is_switch || upper(trim(word)) == flag;
    if (!is_switch) found.push_back(word);
  }
  return found;
}

bool has_switch_word(const CommandLine& command, const std::string& flag) {
  for (const std::string& word : command.words) {
    if (upper(trim(word)) == flag) return true;
  }
  return false;
}

std::string one_specification(const CommandLine& command, const std::vector<std::string>& switches) {
  std::vector<std::string> found = operands(command, switches);
  if (found.size() <= 1) return found.empty() ? std::string() : trim_start(found[0]);
  std::string listed;
  for (std::size_t i = 0; i < found.size() && i < 3; ++i) listed += (i ? " " : "") + found[i];
  if (found.size() > 3) listed += " ...";
  refuse_command_line("takes one file specification, not " + std::to_string(found.size()) + " (" + listed +
                      "); a host shell expands an unquoted wildcard into many names: quote it, as in " +
                      program_name() + " '*.*'");
}

void refuse_blanks_in_words(const CommandLine& command) {
  for (const std::string& word : command.words) {
    std::string w = trim(word);
    // A blank before the next switch is where DOS ends a value too; a blank
    // followed by anything else would cut a value in two.
    std::size_t at = 0;
    bool cuts = false;
    while (!cuts && (at = w.find_first_of(" \t", at)) != std::string::npos) {
      at = w.find_first_not_of(" \t", at);
      cuts = at != std::string::npos && w[at] != '/';
    }
    if (!cuts) continue;
    refuse_command_line("'" + w + "' holds a blank, and a switch value ends at a blank; map the directory " +
                        "as a drive (DOS_DRIVE_D=...) and name it by the drive letter");
  }
}

void path_rule(std::string& path) {
  // A "/" separates directories on this host, so a value that ends in one
  // ends in a separator already: it becomes the "\" it stands for, and the
  // path is then the same as typed with "\".
  if (!path.empty() && path.back() == '/') path.back() = '\\';
  if (path.empty() || path.back() != '\\') path += '\\';
}

ComparerSwitches read_comparer_switches(const CommandLine& command, void (*help)()) {
  refuse_blanks_in_words(command);
  ComparerSwitches s;
  for (const std::string& piece : cut_switches(prepare_tail(command.tail)).pieces) {
    if (is_flag(piece, "/?")) help();
    if (is_flag(piece, "/C")) s.copy = true;
    if (is_flag(piece, "/D")) s.del = true;
    take_value(piece, "/S:", s.source);
    if (take_value(piece, "/T:", s.target)) s.target_given = true;
    path_rule(s.source);
    path_rule(s.target);
  }
  return s;
}

std::string title_line(const std::string& title, int width) {
  std::string line = title;
  std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::size_t notice = sizeof kNotice - 1;
  if (line.size() + 1 + notice <= w) {
    line.append(w - line.size() - notice, ' ');
    line += kNotice;
  } else if (line.size() < w) {
    line.append(w - line.size(), ' ');
  }
  return line;
}

void show_help(const HelpText& help) {
  clear_screen();
  if (!help.title.empty()) {
    print_line(title_line(help.title, help.title_width));
    print_line();
  }
  for (const auto& page : help.pages) {
    for (const auto& line : page) print_line(line);
    prompt_and_wait(help.prompt);
  }
  clear_screen();
  print_line("Quarnel file utilities");
  print_line("Small tools that keep directories in step and tidy.");
  print_line();
  if (help.closing_extra_line) print_line();
  end_program(kExitDone);
}

}  // namespace qn
