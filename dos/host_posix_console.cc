// The real console: the standard streams and their redirection, the
// controlling terminal and the keyboard on standard input.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/posix_internal.h"
#include "dos/internal.h"

namespace dos {
namespace posix {
namespace {

// Terminal state kept for restoring on every exit path, signals included.
struct TerminalState {
  bool saved = false;
  bool raw = false;
  struct termios original {};
};
TerminalState g_terminal;
// Opened lazily by terminal_write; a failed open stays -1, so later calls return false without
// trying again.
int g_tty = -2;  // -2 not tried yet, -1 none

// Maps kInput to 0 and kOutput to 1; any other stream maps to 2, standard error.
int stream_fd(Stream stream) { return stream == Stream::kInput ? 0 : stream == Stream::kOutput ? 1 : 2; }

// Loops over partial writes and retries EINTR; a write that returns 0 gives kErrIo instead of
// looping forever.
HostError write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return kErrIo;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return kErrNone;
}

// A copy of `fd` at 10 or above (clear of the standard streams), closed on exec.
HostError copy_of(int fd, HostFile* copy) {
  // Takes the lowest free descriptor at 10 or above, so a later dup2 onto 0 to 2 by replace_stream
  // cannot overwrite the kept copy.
  int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (r < 0) return last_error();
  *copy = file_of(r);
  return kErrNone;
}

}  // namespace

void restore_terminal_now() {
  // Acts only while raw; the saved original stays, so the next keyboard_raw(true) starts again
  // from the same settings.
  if (g_terminal.raw) {
    ::tcsetattr(0, TCSANOW, &g_terminal.original);
    g_terminal.raw = false;
  }
}

namespace {

class PosixConsole final : public Console {
 public:
  HostError stdout_write(const char* bytes, std::size_t size) override { return write_all(1, bytes, size); }
  HostError stderr_write(const char* bytes, std::size_t size) override { return write_all(2, bytes, size); }
  bool stream_is_terminal(Stream stream) override { return ::isatty(stream_fd(stream)); }

  HostError keep_stream(Stream stream, HostFile* copy) override { return copy_of(stream_fd(stream), copy); }
  HostError duplicate(HostFile file, HostFile* copy) override { return copy_of(fd_of(file), copy); }
  HostError replace_stream(Stream stream, HostFile file) override {
    // dup2 closes whatever the stream held and leaves `file` open, so the caller still owns it.
    return ::dup2(fd_of(file), stream_fd(stream)) < 0 ? last_error() : kErrNone;
  }

  HostError open_null(bool for_writing, HostFile* file) override {
    int r = ::open("/dev/null", (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (r < 0) return last_error();
    *file = file_of(r);
    return kErrNone;
  }

  HostError open_scratch(HostFile* file) override {
    const char* dir = ::getenv("TMPDIR");
    std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/qncmd.XXXXXX";
    int r = ::mkostemp(templ.data(), O_CLOEXEC);
    if (r < 0) return last_error();
    ::unlink(templ.c_str());
    *file = file_of(r);
    return kErrNone;
  }

  bool terminal_write(const std::string& bytes) override {
    if (g_tty == -2) g_tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (g_tty < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(g_tty, p, left);
      if (n < 0 && errno == EINTR) continue;
      // Stops on an error or a zero write, yet still returns true: true means /dev/tty opened, not
      // that every byte went out.
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int key_bytes(char* buffer, std::size_t size, int timeout_ms) override {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {g_interrupt_pipe[0], POLLIN, 0}};
    // The interrupt pipe is polled only while its read end is open; otherwise standard input is
    // polled alone.
    nfds_t count = g_interrupt_pipe[0] >= 0 ? 2 : 1;
    for (;;) {
      if (g_interrupted) return 0;
      int r = ::poll(fds, count, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      // A timeout or a poll error returns 0, the same as an interruption.
      if (r <= 0) return 0;
      if (count == 2 && (fds[1].revents & POLLIN)) {
        drain_interrupt_pipe();
        if (g_interrupted) return 0;
        // The pipe woke poll but standard input is not ready: poll again, with the full timeout.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      break;
    }
    ssize_t n;
    do {
      n = ::read(0, buffer, size);
      if (n < 0 && errno == EINTR && g_interrupted) return 0;
    } while (n < 0 && errno == EINTR);
    // End of input or a read error gives -1, which callers can tell apart from 0 for no key.
    if (n <= 0) return -1;
    return static_cast<int>(n);
  }

  void keyboard_raw(bool raw) override {
    if (!raw) {
      restore_terminal_now();
      return;
    }
    if (g_terminal.raw || !::isatty(0)) return;
    if (!g_terminal.saved) {
      if (::tcgetattr(0, &g_terminal.original) != 0) return;
      g_terminal.saved = true;
    }
    install_restorers();
    struct termios t = g_terminal.original;
    // No echo, no line editing, Enter as CR; Ctrl-C still interrupts.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN));
    // Clearing ICRNL and INLCR delivers Enter as CR; clearing IXON passes Ctrl-S and Ctrl-Q
    // through as keys.
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    // VMIN 1 and VTIME 0: a read waits for at least one byte and uses no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // raw is set only when tcsetattr succeeds, so restore_terminal_now never rewrites settings
    // that were never changed.
    if (::tcsetattr(0, TCSANOW, &t) == 0) g_terminal.raw = true;
  }

  bool keyboard_is_terminal() override { return ::isatty(0); }
};

PosixConsole g_console;

}  // namespace
}  // namespace posix

namespace detail {
Console& real_console() { return posix::g_console; }
}  // namespace detail

}  // namespace dos
