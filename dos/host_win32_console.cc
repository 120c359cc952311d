// The real console on Windows: the standard handles and their
// redirection, the console screen (reached with the same VT sequences as a
// POSIX terminal) and its keyboard, whose key events become the bytes a
// Linux terminal sends for those keys, so that the layer reads them alike.
//
// What a console shows: the programs write DOS's bytes, and on this host a
// name's bytes beyond ASCII are its UTF-8 (names are UTF-16 on the disk and
// UTF-8 in the layer). So a console that standard output or error is gets
// the UTF-8 code page for as long as the program runs, and its own back at
// the end; the bytes written are never changed. Output that is no console
// (a file, a pipe) is a plain stream of exactly those bytes.
#include <mutex>
#include <string>

#include "dos/internal.h"
#include "dos/win32_internal.h"

namespace dos {
namespace win32 {
namespace {

DWORD std_id(Stream stream) {
  return stream == Stream::kInput ? STD_INPUT_HANDLE : stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

bool usable(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE h) {
  DWORD mode;
  return usable(h) && GetConsoleMode(h, &mode);
}

// The console's state as this program found it, kept for putting back on
// every way out (the Ctrl-C handler's thread included), under one lock.
struct ConsoleState {
  std::mutex lock;
  HANDLE screen = INVALID_HANDLE_VALUE;  // CONOUT$: the console's screen
  bool screen_tried = false;
  bool output_saved = false;  // the screen's mode and the code page below
  DWORD screen_mode = 0;
  UINT code_page = 0;
  bool raw = false;  // the keyboard's mode below is to be put back
  HANDLE keyboard = INVALID_HANDLE_VALUE;
  DWORD keyboard_mode = 0;
};
ConsoleState g_state;

// The console's screen, opened once; ready for VT sequences and UTF-8.
// INVALID_HANDLE_VALUE without a console. Called with the lock held.
HANDLE screen_locked() {
  if (!g_state.screen_tried) {
    g_state.screen_tried = true;
    g_state.screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    if (usable(g_state.screen) && GetConsoleMode(g_state.screen, &mode)) {
      g_state.screen_mode = mode;
      g_state.code_page = GetConsoleOutputCP();
      g_state.output_saved = true;
      SetConsoleMode(g_state.screen, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      SetConsoleOutputCP(CP_UTF8);
    }
  }
  return g_state.screen;
}

HANDLE screen() {
  std::lock_guard<std::mutex> hold(g_state.lock);
  return screen_locked();
}

// The last standard handle found to be a console or not: asked once per
// handle, not once per write. A replaced stream asks again (a handle's
// number may come back for another file).
std::atomic<unsigned> g_replacements{0};
struct ConsoleCheck {
  HANDLE handle = nullptr;
  unsigned replacements = 0;
  bool console = false;
};
thread_local ConsoleCheck t_checked[2];

HostError write_all(Stream stream, const char* bytes, std::size_t size) {
  HANDLE h = GetStdHandle(std_id(stream));
  if (!usable(h)) return kErrBadHandle;
  ConsoleCheck& check = t_checked[stream == Stream::kOutput ? 0 : 1];
  if (check.handle != h || check.replacements != g_replacements.load()) {
    check.handle = h;
    check.replacements = g_replacements.load();
    check.console = is_console(h);
    if (check.console) screen();  // the console made ready before its first bytes
  }
  while (size > 0) {
    DWORD n = 0;
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!WriteFile(h, bytes, chunk, &n, nullptr)) return last_error();
    if (n == 0) return kErrIo;
    bytes += n;
    size -= n;
  }
  return kErrNone;
}

// A duplicate of `h` that this program alone keeps (no child inherits it).
HostError copy_of(HANDLE h, HostFile* copy) {
  if (!usable(h)) return kErrBadHandle;
  HANDLE out;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  *copy = file_of(out);
  return kErrNone;
}

// The standard handles replace_stream made, closed when replaced in turn.
// The ones the program was started with stay open: the C runtime still
// holds them as its descriptors 0 to 2.
HANDLE g_made[3] = {nullptr, nullptr, nullptr};

int stream_index(Stream stream) { return stream == Stream::kInput ? 0 : stream == Stream::kOutput ? 1 : 2; }

// ---- Keys ------------------------------------------------------------------

// A read that may block (a pipe, a console line) is under way on this
// thread: an interrupt cancels it.
std::atomic<bool> g_reading{false};
HANDLE g_reader = nullptr;

// Key bytes made from the console's events but not yet handed out, and the
// first half of a character beyond the 16-bit range.
std::string g_keys;
wchar_t g_high_surrogate = 0;

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What a Linux terminal sends for a key that gives no character.
const char* sequence_of(WORD key) {
  switch (key) {
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_RIGHT: return "\x1b[C";
    case VK_LEFT: return "\x1b[D";
    case VK_HOME: return "\x1b[H";
    case VK_END: return "\x1b[F";
    case VK_INSERT: return "\x1b[2~";
    case VK_DELETE: return "\x1b[3~";
    case VK_PRIOR: return "\x1b[5~";
    case VK_NEXT: return "\x1b[6~";
    case VK_F1: return "\x1bOP";
    case VK_F2: return "\x1bOQ";
    case VK_F3: return "\x1bOR";
    case VK_F4: return "\x1bOS";
    case VK_F5: return "\x1b[15~";
    case VK_F6: return "\x1b[17~";
    case VK_F7: return "\x1b[18~";
    case VK_F8: return "\x1b[19~";
    case VK_F9: return "\x1b[20~";
    case VK_F10: return "\x1b[21~";
    case VK_F11: return "\x1b[23~";
    case VK_F12: return "\x1b[24~";
    default: return nullptr;
  }
}

}  // namespace

void translate_key(const KEY_EVENT_RECORD& key, std::string& out) {
  if (!key.bKeyDown) return;
  std::string bytes;
  wchar_t c = key.uChar.UnicodeChar;
  if (c >= 0xD800 && c < 0xDC00) {
    g_high_surrogate = c;
    return;
  }
  if (c >= 0xDC00 && c < 0xE000) {
    if (g_high_surrogate) append_utf8(bytes, 0x10000 + ((g_high_surrogate - 0xD800u) << 10) + (c - 0xDC00u));
    g_high_surrogate = 0;
  } else if (c == L'\b' && key.wVirtualKeyCode == VK_BACK) {
    bytes = "\x7f";
  } else if (c != 0) {
    append_utf8(bytes, c);
  } else if (const char* seq = sequence_of(key.wVirtualKeyCode)) {
    bytes = seq;
  }
  for (WORD i = 0; i < (key.wRepeatCount ? key.wRepeatCount : 1); ++i) out += bytes;
}

namespace {

// Hands out up to `size` of the key bytes made so far.
int hand_out(char* buffer, std::size_t size) {
  std::size_t n = g_keys.size() < size ? g_keys.size() : size;
  g_keys.copy(buffer, n);
  g_keys.erase(0, n);
  return static_cast<int>(n);
}

// Waits up to `timeout_ms` (-1: for ever) for `h` to be signalled, or an
// interrupt. 1 signalled, 0 the time is up, -1 interrupted.
int wait_for(HANDLE h, int timeout_ms) {
  HANDLE waits[2] = {h, g_interrupt_event};
  DWORD count = g_interrupt_event ? 2 : 1;
  DWORD r = WaitForMultipleObjects(count, waits, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  if (g_interrupted.load()) return -1;
  if (r == WAIT_OBJECT_0) return 1;
  if (r == WAIT_OBJECT_0 + 1) return -1;
  return 0;
}

// Milliseconds left until `deadline` (GetTickCount64), -1 for none.
int left_until(ULONGLONG deadline, int timeout_ms) {
  if (timeout_ms < 0) return -1;
  ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// A read that an interrupt may cancel (CancelSynchronousIo from the
// handler's thread). The flag and the thread are set before the last look
// at the interrupt flag, so an interrupt either sees the read or is seen.
struct CancellableRead {
  CancellableRead() {
    if (!g_reader) {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_reader, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    }
    g_reading.store(true);
  }
  ~CancellableRead() { g_reading.store(false); }
  CancellableRead(const CancellableRead&) = delete;
  CancellableRead& operator=(const CancellableRead&) = delete;
};

// Keys from the console in raw mode: its input events, translated.
int console_keys(HANDLE in, char* buffer, std::size_t size, int timeout_ms) {
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (!g_keys.empty()) return hand_out(buffer, size);
    int w = wait_for(in, left_until(deadline, timeout_ms));
    if (w <= 0) return 0;
    DWORD available = 0;
    if (!GetNumberOfConsoleInputEvents(in, &available)) return -1;
    if (available == 0) continue;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(in, records, available < 64 ? available : 64, &n)) return -1;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType == KEY_EVENT) translate_key(records[i].Event.KeyEvent, g_keys);
    }
  }
}

// A line from the console in its normal mode (echoed, edited): CR LF at
// its end becomes LF, as a terminal's line ends.
int console_line(HANDLE in, char* buffer, std::size_t size, int timeout_ms) {
  for (;;) {
    if (!g_keys.empty()) return hand_out(buffer, size);
    int w = wait_for(in, timeout_ms);
    if (w <= 0) return 0;
    wchar_t line[1024];
    DWORD n = 0;
    BOOL ok;
    {
      CancellableRead reading;
      if (g_interrupted.load()) return 0;
      ok = ReadConsoleW(in, line, 1024, &n, nullptr);
    }
    if (g_interrupted.load()) return 0;
    if (!ok) return -1;
    if (n == 0) continue;
    std::string text = narrow(std::wstring_view(line, n));
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      g_keys += text[i];
    }
  }
}

// Bytes from a pipe: a wait with a time limit looks at what the pipe holds;
// a wait without one reads (an interrupt cancels the read).
int pipe_bytes(HANDLE in, char* buffer, std::size_t size, int timeout_ms) {
  DWORD want = size > 65536 ? 65536 : static_cast<DWORD>(size);
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  while (timeout_ms >= 0) {
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? -1 : 0;
    }
    if (available > 0) {
      if (available < want) want = available;
      break;
    }
    int left = left_until(deadline, timeout_ms);
    if (left == 0) return 0;
    // A pipe cannot be waited on: look again after a moment (or at once
    // when an interrupt comes).
    if (g_interrupt_event ? WaitForSingleObject(g_interrupt_event, left < 10 ? left : 10) == WAIT_OBJECT_0
                          : (Sleep(left < 10 ? left : 10), false)) {
      return 0;
    }
    if (g_interrupted.load()) return 0;
  }
  DWORD n = 0;
  BOOL ok;
  {
    CancellableRead reading;
    if (g_interrupted.load()) return 0;
    ok = ReadFile(in, buffer, want, &n, nullptr);
  }
  if (g_interrupted.load()) return 0;
  return ok && n > 0 ? static_cast<int>(n) : -1;
}

class Win32Console final : public Console {
 public:
  HostError stdout_write(const char* bytes, std::size_t size) override {
    return write_all(Stream::kOutput, bytes, size);
  }
  HostError stderr_write(const char* bytes, std::size_t size) override {
    return write_all(Stream::kError, bytes, size);
  }
  bool stream_is_terminal(Stream stream) override { return is_console(GetStdHandle(std_id(stream))); }

  HostError keep_stream(Stream stream, HostFile* copy) override {
    return copy_of(GetStdHandle(std_id(stream)), copy);
  }
  HostError duplicate(HostFile file, HostFile* copy) override { return copy_of(handle_of(file), copy); }

  // The stream is a copy of `file` from now on; the programs started later
  // get it (process start hands on the standard handles in force).
  HostError replace_stream(Stream stream, HostFile file) override {
    HostFile copy;
    if (HostError err = copy_of(handle_of(file), &copy)) return err;
    HANDLE before = GetStdHandle(std_id(stream));
    if (!SetStdHandle(std_id(stream), handle_of(copy))) {
      HostError err = last_error();
      CloseHandle(handle_of(copy));
      return err;
    }
    HANDLE& made = g_made[stream_index(stream)];
    if (made && made == before) CloseHandle(before);
    made = handle_of(copy);
    g_replacements.fetch_add(1);
    return kErrNone;
  }

  HostError open_null(bool for_writing, HostFile* file) override {
    HANDLE h = CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    *file = file_of(h);
    return kErrNone;
  }

  // A file in the temporary directory that goes when its last handle
  // closes.
  HostError open_scratch(HostFile* file) override {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) return n == 0 ? last_error() : kErrNameTooLong;
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(dir, L"qnc", 0, name)) return last_error();
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      HostError err = last_error();
      DeleteFileW(name);
      return err;
    }
    *file = file_of(h);
    return kErrNone;
  }

  bool terminal_write(const std::string& bytes) override {
    HANDLE h = screen();
    if (!usable(h)) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD n = 0;
      if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0) break;
      done += n;
    }
    return true;
  }

  int key_bytes(char* buffer, std::size_t size, int timeout_ms) override {
    if (g_interrupted.load()) return 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(in)) return -1;
    if (is_console(in)) {
      return g_state.raw ? console_keys(in, buffer, size, timeout_ms) : console_line(in, buffer, size, timeout_ms);
    }
    g_keys.clear();  // keys of a console that is no longer the input
    if (GetFileType(in) == FILE_TYPE_PIPE) return pipe_bytes(in, buffer, size, timeout_ms);
    DWORD n = 0;
    DWORD want = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (!ReadFile(in, buffer, want, &n, nullptr) || n == 0) return -1;
    return static_cast<int>(n);
  }

  // Raw: each key as it is pressed, unechoed; Ctrl-C still interrupts
  // (processed input).
  void keyboard_raw(bool raw) override {
    if (!raw) {
      restore_keyboard();
      return;
    }
    std::lock_guard<std::mutex> hold(g_state.lock);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (g_state.raw || !usable(in) || !GetConsoleMode(in, &mode)) return;
    take_ending_signals();
    DWORD raw_mode = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
                     ENABLE_PROCESSED_INPUT;
    if (!SetConsoleMode(in, raw_mode)) return;
    g_state.keyboard = in;
    g_state.keyboard_mode = mode;
    g_state.raw = true;
  }

  bool keyboard_is_terminal() override { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

  static void restore_keyboard() {
    std::lock_guard<std::mutex> hold(g_state.lock);
    if (!g_state.raw) return;
    SetConsoleMode(g_state.keyboard, g_state.keyboard_mode);
    g_state.raw = false;
  }
};

Win32Console g_console;

}  // namespace

void restore_console_now() {
  Win32Console::restore_keyboard();
  std::lock_guard<std::mutex> hold(g_state.lock);
  if (g_state.output_saved) {
    SetConsoleMode(g_state.screen, g_state.screen_mode);
    SetConsoleOutputCP(g_state.code_page);
    g_state.output_saved = false;
  }
}

void wake_key_wait() {
  if (g_reading.load() && g_reader) CancelSynchronousIo(g_reader);
}

}  // namespace win32

namespace detail {
Console& real_console() { return win32::g_console; }
}  // namespace detail

}  // namespace dos
