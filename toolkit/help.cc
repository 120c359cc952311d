// The help pager: each page then its prompt and a key wait, then the
// closing page and the end of the program.
#include "toolkit/help.h"

#include <utility>

#include "toolkit/console.h"
#include "toolkit/program.h"

namespace qn {
namespace {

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

HelpText press_any_key_help(std::string title, int width, std::vector<std::string> page) {
  HelpText help;
  help.title = std::move(title);
  help.title_width = width;
  help.pages.push_back(std::move(page));
  help.prompt = "Press any key";
  return help;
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
