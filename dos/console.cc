// Standard output, the screen (the controlling terminal) and the keyboard.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dos/dircache.h"
#include "dos/resolve.h"

namespace dos {
namespace {

bool g_colours_set = false;
bool g_end_of_input = false;
std::string g_pending;  // key bytes read but not yet handed out
bool g_skip_lf = false;  // a line ended at CR: an LF right after it belongs to it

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
      int got = console().key_bytes(buf, sizeof buf, 50);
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
HostError g_console_error = kErrNone;

// The status line: whether one is on the screen now, and the lock that
// keeps its drawing and erasing whole when two threads get at it.
std::mutex g_status_mutex;
std::atomic<bool> g_status_shown{false};

constexpr std::string_view kEraseLine = "\r\x1b[K";

// Erases the status line, if one is shown, before other bytes go out.
void erase_status() {
  if (!g_status_shown.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_status_mutex);
  if (!g_status_shown.load(std::memory_order_relaxed)) return;
  console().stderr_write(kEraseLine.data(), kEraseLine.size());
  g_status_shown.store(false, std::memory_order_release);
}
}  // namespace

void status_show(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  if (!console().stream_is_terminal(Stream::kError)) return;
  std::string line = "\r";
  line += text;
  line += "\x1b[K";
  console().stderr_write(line.data(), line.size());
  g_status_shown.store(true, std::memory_order_release);
}

void status_clear() { erase_status(); }

int64_t monotonic_ns() { return process().monotonic_ns(); }

void console_write(std::string_view bytes) {
  erase_status();
  HostError err = console().stdout_write(bytes.data(), bytes.size());
  if (err && !g_console_error) g_console_error = err;
}

HostError console_write_error() { return g_console_error; }

void error_write(std::string_view bytes) {
  erase_status();
  console().stderr_write(bytes.data(), bytes.size());
}

bool output_is_terminal() { return console().stream_is_terminal(Stream::kOutput); }

bool error_output_is_terminal() { return console().stream_is_terminal(Stream::kError); }

void screen_clear() {
  erase_status();
  if (console().terminal_write("\x1b[0;37;40m\x1b[2J\x1b[H")) g_colours_set = true;
}

void screen_beep() {
  erase_status();
  console().terminal_write("\a");
}

void screen_cursor_column(int column) {
  erase_status();
  console().terminal_write("\x1b[" + std::to_string(column < 1 ? 1 : column) + "G");
}

Key key_read(KeyWait wait) { return key_read_within(wait == KeyWait::kWait ? -1 : 0); }

Key key_read_within(int milliseconds) {
  bool terminal = console().keyboard_is_terminal();
  if (terminal) console().keyboard_raw(true);
  if (g_pending.empty()) {
    if (g_end_of_input) return Key{"", true};
    char buf[64];
    int got = console().key_bytes(buf, sizeof buf, milliseconds);
    if (got < 0) {
      g_end_of_input = true;
      return Key{"", true};
    }
    if (got == 0) return Key{};
    g_pending.assign(buf, static_cast<std::size_t>(got));
  }
  return take_key(terminal);
}

bool input_is_terminal() { return console().keyboard_is_terminal(); }

namespace detail {

void forget_keys() {
  g_pending.clear();
  g_end_of_input = false;
  g_skip_lf = false;
}

int console_read(char* buffer, std::size_t size, std::size_t* count, bool* ended) {
  *count = 0;
  bool terminal = console().keyboard_is_terminal();
  if (terminal) console().keyboard_raw(false);
  for (;;) {
    if (g_skip_lf && !g_pending.empty()) {
      if (g_pending[0] == '\n') g_pending.erase(0, 1);
      g_skip_lf = false;
    }
    if (!g_pending.empty()) break;
    if (g_end_of_input) {
      *ended = true;
      return kOk;
    }
    char buf[256];
    int got = console().key_bytes(buf, sizeof buf, -1);
    // An interrupt ends the input; so does Ctrl-D on a terminal, which
    // goes on taking lines afterwards (the interpreter's next command).
    if (got == 0 || (got < 0 && terminal)) {
      *ended = true;
      return kOk;
    }
    if (got < 0) {
      g_end_of_input = true;
    } else {
      g_pending.append(buf, static_cast<std::size_t>(got));
    }
  }
  // The terminal ends a line with LF alone; DOS's keyboard gives CR LF.
  std::size_t taken = 0, n = 0;
  while (taken < g_pending.size() && n < size) {
    char c = g_pending[taken];
    if (c == '\x1a') {
      *ended = true;
      ++taken;
      break;
    }
    if (terminal && c == '\n') {
      if (n + 2 > size) break;
      buffer[n++] = '\r';
    }
    buffer[n++] = c;
    ++taken;
  }
  g_pending.erase(0, taken);
  *count = n;
  return kOk;
}

}  // namespace detail

LineRead line_read(std::string* line) {
  if (console().keyboard_is_terminal()) console().keyboard_raw(false);
  line->clear();
  for (;;) {
    if (g_skip_lf && !g_pending.empty()) {
      if (g_pending[0] == '\n') g_pending.erase(0, 1);
      g_skip_lf = false;
    }
    std::size_t end = g_pending.find_first_of("\r\n");
    if (end != std::string::npos) {
      *line = g_pending.substr(0, end);
      g_skip_lf = g_pending[end] == '\r';
      g_pending.erase(0, end + 1);
      return LineRead::kLine;
    }
    if (g_end_of_input) {
      if (g_pending.empty()) return LineRead::kEnd;
      line->swap(g_pending);
      g_pending.clear();
      return LineRead::kLine;
    }
    char buf[256];
    int got = console().key_bytes(buf, sizeof buf, -1);
    if (got < 0) {
      g_end_of_input = true;
    } else if (got == 0) {
      g_pending.clear();  // the terminal drops a line cut short by an interrupt
      return LineRead::kInterrupted;
    } else {
      g_pending.append(buf, static_cast<std::size_t>(got));
    }
  }
}

// ---- Standard streams of one command -------------------------------------------

namespace {

// Key bytes already read from an input wait there while a command reads
// another one.
struct InputState {
  std::string pending;
  bool end_of_input = false;
  bool skip_lf = false;
};

// The standard input and output in force when a command line began, put
// back when it ends; lines nest (a batch file called with redirected output
// redirects its own lines).
struct SavedStreams {
  HostFile in;
  HostFile out;
  HostFile pipe;  // the file between the two sides of a pipe
  bool input_switched = false;  // `input` holds the line's own keys
  InputState input;
};
std::vector<SavedStreams> g_saved;

HostFile keep(HostFile file) {
  HostFile copy;
  return console().duplicate(file, &copy) == kErrNone ? copy : HostFile{};
}

HostFile keep(Stream stream) {
  HostFile copy;
  return console().keep_stream(stream, &copy) == kErrNone ? copy : HostFile{};
}

// Standard input now comes from elsewhere: the keys already read from the
// line's own input wait until it comes back.
void switch_input() {
  SavedStreams& top = g_saved.back();
  if (!top.input_switched) top.input = InputState{g_pending, g_end_of_input, g_skip_lf};
  top.input_switched = true;
  g_pending.clear();
  g_end_of_input = false;
  g_skip_lf = false;
}

// Puts `file` in the place of standard stream `target` and closes it.
int install(HostFile file, Stream target) {
  HostError err = console().replace_stream(target, file);
  file_system().close(file);
  return err ? detail::from_host(err, detail::HostOp::kOpen) : kOk;
}

// Makes the device `device` standard stream `target` (0 or 1): NUL is the
// host's null device, CON the console the interpreter began with, and a
// device the host does not have is not ready.
int redirect_device(detail::Device device, Stream target) {
  if (device == detail::Device::kAbsent) return detail::raise_critical(kCritDriveNotReady);
  HostFile file;
  if (device == detail::Device::kNul) {
    HostError err = console().open_null(target != Stream::kInput, &file);
    if (err) return detail::from_host(err, detail::HostOp::kOpen);
  } else {
    const SavedStreams& console = g_saved.front();
    // Input from the console while the line reads it already changes nothing.
    if (target == Stream::kInput && g_saved.size() == 1 && !console.input_switched) return kOk;
    file = keep(target == Stream::kInput ? console.in : console.out);
    if (!file.valid()) return kTooManyOpenFiles;
  }
  int err = install(file, target);
  if (!err && target == Stream::kInput) switch_input();
  return err;
}

}  // namespace

void save_streams() {
  SavedStreams s;
  s.in = keep(Stream::kInput);
  s.out = keep(Stream::kOutput);
  g_saved.push_back(std::move(s));
}

void restore_streams() {
  if (g_saved.empty()) return;
  SavedStreams s = std::move(g_saved.back());
  g_saved.pop_back();
  if (s.in.valid()) install(s.in, Stream::kInput);
  if (s.out.valid()) install(s.out, Stream::kOutput);
  if (s.pipe.valid()) file_system().close(s.pipe);
  if (s.input_switched) {
    g_pending = s.input.pending;
    g_end_of_input = s.input.end_of_input;
    g_skip_lf = s.input.skip_lf;
  }
}

bool keyboard_input() {
  if (g_saved.empty() || !g_saved.back().input_switched || !g_saved.back().in.valid()) return false;
  SavedStreams& top = g_saved.back();
  HostFile copy = keep(top.in);
  if (!copy.valid() || install(copy, Stream::kInput) != kOk) return false;
  // The line's own keys are live again; restore_streams finds them there.
  g_pending = top.input.pending;
  g_end_of_input = top.input.end_of_input;
  g_skip_lf = top.input.skip_lf;
  top.input_switched = false;
  return true;
}

int redirect_output(const std::string& name, bool append) {
  if (g_saved.empty()) return kInvalidHandle;  // nothing kept to come back to
  HostFile file;
  detail::Resolved r;
  int err = detail::resolve_file(name, &r);
  if (err) return err;
  if (r.device != detail::Device::kNone) return redirect_device(r.device, Stream::kOutput);
  if (r.exists && (r.st.type == HostStat::Type::kDirectory || detail::is_read_only(r.host, r.st))) {
    return kAccessDenied;
  }
  if (r.drive.write_protected) return detail::raise_critical(kCritWriteProtected);
  OpenMode mode = kOpenWrite | (r.exists ? (append ? kOpenAppend : kOpenTruncate) : (kOpenCreate | kOpenExclusive));
  if (HostError e = file_system().open(r.host, mode, &file)) return detail::from_host(e, detail::HostOp::kOpen);
  HostStat st;
  if (file_system().fstat(file, &st) == kErrNone) detail::write_attributes(r.host, st, kAttrArchive);
  if (!r.exists) detail::note_created(r.dir, detail::base_name(r.host));
  return install(file, Stream::kOutput);
}

int redirect_input(const std::string& name) {
  if (g_saved.empty()) return kInvalidHandle;
  HostFile file;
  detail::Resolved r;
  int err = detail::resolve_file(name, &r);
  if (err) return err;
  if (r.device != detail::Device::kNone) return redirect_device(r.device, Stream::kInput);
  if (!r.exists) return kFileNotFound;
  if (r.st.type == HostStat::Type::kDirectory) return kAccessDenied;
  if (HostError e = file_system().open(r.host, kOpenRead, &file)) return detail::from_host(e, detail::HostOp::kOpen);
  err = install(file, Stream::kInput);
  if (!err) switch_input();
  return err;
}

int pipe_output() {
  if (g_saved.empty()) return kInvalidHandle;
  HostFile file;
  if (HostError e = console().open_scratch(&file)) return detail::from_host(e, detail::HostOp::kOpen);
  HostFile copy = keep(file);
  if (!copy.valid()) {
    file_system().close(file);
    return kTooManyOpenFiles;
  }
  int err = install(file, Stream::kOutput);
  if (err) {
    file_system().close(copy);
    return err;
  }
  g_saved.back().pipe = copy;
  return kOk;
}

int pipe_input() {
  if (g_saved.empty() || !g_saved.back().pipe.valid()) return kInvalidHandle;
  SavedStreams& s = g_saved.back();
  // Standard output goes back to where the line's output went.
  if (s.out.valid()) console().replace_stream(Stream::kOutput, s.out);
  HostFile file = s.pipe;
  s.pipe = HostFile{};
  file_system().seek(file, 0);
  int err = install(file, Stream::kInput);
  if (!err) switch_input();
  return err;
}

void terminal_restore() {
  console().keyboard_raw(false);
  if (g_colours_set) {
    console().terminal_write("\x1b[0m");
    g_colours_set = false;
  }
}

}  // namespace dos
