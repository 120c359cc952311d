// Taking the command tail apart: preparing it, cutting it into switch pieces
// by the count of "/", matching the pieces, the path rule. The text helpers
// are in toolkit/text.h, the help pager in toolkit/help.h.
#pragma once

#include <string>
#include <vector>

#include "toolkit/program.h"
#include "toolkit/text.h"

namespace qn {

// a-z upper-cased, blanks and NULs trimmed at both ends.
std::string prepare_tail(const std::string& tail);
// The pieces cut from a prepared tail: as many as it holds "/" characters,
// each up to and including its first blank, the last ones empty when the
// tail runs out. The table grows to hold every piece. `rest` receives the
// text left over after the last piece.
struct Switches {
  std::vector<std::string> pieces;
  std::string rest;
};
Switches cut_switches(const std::string& prepared);

// The piece trimmed of blanks and NULs, as it is tested.
std::string piece_text(const std::string& piece);
// True when the (trimmed) piece equals the flag exactly, e.g. "/C".
bool is_flag(const std::string& piece, const std::string& flag);
// When the (trimmed) piece is longer than the 3-character prefix (e.g. "/S:")
// and starts with it, stores the rest in `value` and returns true.
bool take_value(const std::string& piece, const std::string& prefix, std::string& value);

// True when a word equals the switch, without regard to case ("/p" is "/P").
bool has_switch_word(const CommandLine& command, const std::string& flag);
// The one file specification of a program that takes one: its one operand,
// or "" when there is none. Several operands refuse the command line (status
// 1, nothing done): a host shell that expanded an unquoted wildcard hands
// over one word per file, and the first alone is not what the user named.
std::string one_specification(const CommandLine& command, const std::vector<std::string>& switches);
// Refuses a command line one of whose words holds a blank or a tab that is
// not followed by the next switch ("/S:D:\\MY DIR"): a switch value ends at
// the first blank, so the rest of the word would be lost and the value would
// name another file or directory.
void refuse_blanks_in_words(const CommandLine& command);

// Appends "\" when the path does not already end in one; a closing "/"
// is taken for the "\" it stands for ("../DST/" becomes "../DST\").
void path_rule(std::string& path);

// The switches of the two directory comparers: "/?" (help), "/C", "/D",
// "/S:" source and "/T:" target, tested in that order on every piece, with
// the path rule applied to both paths after each piece. With no piece cut
// both paths stay empty (the current directory).
struct ComparerSwitches {
  std::string source;
  std::string target;
  bool target_given = false;  // a "/T:" piece named the target
  bool copy = false;
  bool del = false;
};
// `help` shows the program's help and does not return.
// A word holding a blank refuses the command line (see refuse_blanks_in_words).
ComparerSwitches read_comparer_switches(const CommandLine& command, void (*help)());

}  // namespace qn
