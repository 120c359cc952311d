// Standard output, the screen (the controlling terminal) and the keyboard.
#include <string>

#include "dos/internal.h"

namespace dos {
namespace {

bool g_colours_set = false;
bool g_end_of_input = false;
std::string g_pending;  // key bytes read but not yet handed out

// DOS scan codes of the extended keys.
enum Scan : unsigned char {
  kF1 = 0x3B, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
  kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53,
  kF11 = 0x85, kF12 = 0x86,
};

unsigned char letter_key(char c) {
  switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return 0;
  }
}

unsigned char tilde_key(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(kF6 + n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

std::string extended(unsigned char scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Length of the escape sequence at the start of `s`, 0 while it may still be
// incomplete, and the key it stands for.
std::size_t parse_escape(const std::string& s, std::string* key) {
  if (s.size() < 2) return 0;
  if (s[1] == 'O') {
    if (s.size() < 3) return 0;
    *key = extended(letter_key(s[2]));
    return 3;
  }
  if (s[1] != '[') {
    *key = "\x1b";  // Esc, then an ordinary key
    return 1;
  }
  if (s.size() >= 3 && s[2] == '[') {  // the Linux console's F1 to F5
    if (s.size() < 4) return 0;
    char c = s[3];
    *key = extended(c >= 'A' && c <= 'E' ? static_cast<unsigned char>(kF1 + (c - 'A')) : 0);
    return 4;
  }
  std::size_t i = 2;
  int first = -1;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
    if (s[i] != ';' && first < 0) first = 0;
    if (s[i] >= '0' && s[i] <= '9' && s.find(';', 2) > i) first = first * 10 + (s[i] - '0');
    ++i;
  }
  if (i >= s.size()) return 0;
  *key = extended(s[i] == '~' ? tilde_key(first) : letter_key(s[i]));
  return i + 1;
}

Key take_key(bool terminal) {
  Key k;
  std::size_t n = 1;
  if (terminal && g_pending[0] == '\x1b') {
    // An escape sequence arrives in one piece; wait a moment for its tail.
    std::string key;
    while ((n = parse_escape(g_pending, &key)) == 0) {
      char buf[32];
      int got = host().key_bytes(buf, sizeof buf, 50);
      if (got <= 0) {
        key = "\x1b";
        n = 1;
        break;
      }
      g_pending.append(buf, static_cast<std::size_t>(got));
    }
    k.text = key;
  } else {
    k.text = g_pending.substr(0, 1);
  }
  g_pending.erase(0, n);
  return k;
}

}  // namespace

namespace {
int g_console_error = 0;
}  // namespace

void console_write(std::string_view bytes) {
  int err = host().stdout_write(bytes.data(), bytes.size());
  if (err != 0 && g_console_error == 0) g_console_error = err;
}

int console_write_error() { return g_console_error; }

void error_write(std::string_view bytes) { host().stderr_write(bytes.data(), bytes.size()); }

void screen_clear() {
  if (host().terminal_write("\x1b[0;37;40m\x1b[2J\x1b[H")) g_colours_set = true;
}

void screen_beep() { host().terminal_write("\a"); }

void screen_cursor_column(int column) {
  host().terminal_write("\x1b[" + std::to_string(column < 1 ? 1 : column) + "G");
}

Key key_read(KeyWait wait) {
  bool terminal = host().keyboard_is_terminal();
  if (terminal) host().keyboard_raw(true);
  if (g_pending.empty()) {
    if (g_end_of_input) return Key{"", true};
    char buf[64];
    int got = host().key_bytes(buf, sizeof buf, wait == KeyWait::kWait ? -1 : 0);
    if (got < 0) {
      g_end_of_input = true;
      return Key{"", true};
    }
    if (got == 0) return Key{};
    g_pending.assign(buf, static_cast<std::size_t>(got));
  }
  return take_key(terminal);
}

void terminal_restore() {
  host().keyboard_raw(false);
  if (g_colours_set) {
    host().terminal_write("\x1b[0m");
    g_colours_set = false;
  }
}

}  // namespace dos
