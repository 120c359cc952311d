// A program's help: the title line, the usage pages each closed by a key
// wait, and the closing page, then the end of the program.
#pragma once

#include <string>
#include <vector>

namespace qn {

// A program's help: title line, usage pages with their prompt lines.
struct HelpText {
  std::string title;                            // empty: no title line
  int title_width = 80;                         // length of the title line
  std::vector<std::vector<std::string>> pages;  // usage pages, printed in turn
  std::string prompt;                           // the prompt line after each page
  bool closing_extra_line = false;              // one more empty line at the end
};
// The help of one usage page closed by "Press any key", as QNDEL, QNMAP
// and QNSA show theirs: the title line `width` long, then the page.
HelpText press_any_key_help(std::string title, int width, std::vector<std::string> page);
// The title line: title, blanks, and the maker's notice, `width` long.
std::string title_line(const std::string& title, int width);
// Shows the help and ends the program with status 0.
[[noreturn]] void show_help(const HelpText& help);

}  // namespace qn
