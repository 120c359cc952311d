// The command tail: preparing it, cutting it into switch pieces, matching
// them, and the path rule.
#include "toolkit/cmdline.h"

#include <algorithm>

#include "toolkit/program.h"
#include "toolkit/text.h"

namespace qn {
namespace {

// The words of a command line that are not among `switches` (compared
// without regard to case); blank words are skipped.
std::vector<std::string> words_besides_switches(const CommandLine& command,
                                                const std::vector<std::string>& switches) {
  std::vector<std::string> found;
  for (const std::string& word : command.words) {
    std::string w = trim(word);
    if (w.empty()) continue;
    if (std::find(switches.begin(), switches.end(), upper_ascii(w)) == switches.end()) found.push_back(word);
  }
  return found;
}

}  // namespace

std::string prepare_tail(const std::string& tail) { return trim(upper_ascii(tail)); }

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

bool has_switch_word(const CommandLine& command, const std::string& flag) {
  for (const std::string& word : command.words) {
    if (upper_ascii(trim(word)) == flag) return true;
  }
  return false;
}

std::string one_specification(const CommandLine& command, const std::vector<std::string>& switches) {
  std::vector<std::string> found = words_besides_switches(command, switches);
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

}  // namespace qn
