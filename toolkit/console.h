// The console operations every program uses to talk to the user.
#pragma once

#include <string>

namespace qn {

// Writes the text and CR LF to standard output.
void print_line(const std::string& text = "");
// Writes the text alone to standard output.
void print(const std::string& text);
// Clears the screen (light grey on black) and homes the cursor.
void clear_screen();
// Sends the bell to the screen.
void beep();
// Moves the cursor to `column` (1 = leftmost) of its row.
void cursor_column(int column);

// A key: "" when none was ready, one character, or NUL plus a scan code.
struct KeyPress {
  std::string text;
  bool end_of_input = false;  // piped input has run out: counts as "no"
};
// Reads a key without waiting (DOS function 06h).
KeyPress read_key_nowait();
// Waits for a key, sleeping on the input; ends at the end of piped input.
KeyPress wait_key();

}  // namespace qn
