// The console operations over the DOS layer's console, screen and keyboard.
#include "toolkit/console.h"

#include "dos/dos.h"

namespace qn {

void print_line(const std::string& text) { dos::console_write(text + "\r\n"); }
void print(const std::string& text) { dos::console_write(text); }
void clear_screen() { dos::screen_clear(); }
void beep() { dos::screen_beep(); }
void cursor_column(int column) { dos::screen_cursor_column(column); }

KeyPress read_key_nowait() {
  dos::Key k = dos::key_read(dos::KeyWait::kNoWait);
  return KeyPress{k.text, k.end_of_input};
}

KeyPress wait_key() {
  dos::Key k = dos::key_read(dos::KeyWait::kWait);
  return KeyPress{k.text, k.end_of_input};
}

}  // namespace qn
