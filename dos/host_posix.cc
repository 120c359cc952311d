// The real host: POSIX calls, the controlling terminal and standard input.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/host.h"

extern char** environ;

namespace dos {
namespace {

void fill_stat(const struct stat& s, HostStat* st) {
  if (S_ISREG(s.st_mode)) {
    st->type = HostStat::Type::kRegular;
  } else if (S_ISDIR(s.st_mode)) {
    st->type = HostStat::Type::kDirectory;
  } else {
    st->type = HostStat::Type::kOther;
  }
  st->mode = s.st_mode;
  st->dev = s.st_dev;
  st->ino = s.st_ino;
  st->size = s.st_size;
  st->mtime = s.st_mtim;
}

// Terminal state kept for restoring on every exit path, signals included.
struct TerminalState {
  bool saved = false;
  bool raw = false;
  struct termios original {};
};
TerminalState g_terminal;
int g_tty = -2;  // -2 not tried yet, -1 none

void restore_terminal_now() {
  if (g_terminal.raw) {
    ::tcsetattr(0, TCSANOW, &g_terminal.original);
    g_terminal.raw = false;
  }
}

void on_fatal_signal(int sig) {
  restore_terminal_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_restorers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restore_terminal_now);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

class PosixHost final : public Host {
 public:
  int stat(const std::string& path, HostStat* st) override {
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0) return errno;
    fill_stat(s, st);
    return 0;
  }

  int read_dir(const std::string& path, std::vector<HostDirEntry>* entries) override {
    DIR* d = ::opendir(path.c_str());
    if (!d) return errno;
    entries->clear();
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      HostDirEntry entry;
      entry.name = e->d_name;
      if (entry.name == "." || entry.name == "..") continue;
      if (e->d_type == DT_REG) {
        entry.type = HostStat::Type::kRegular;
      } else if (e->d_type == DT_DIR) {
        entry.type = HostStat::Type::kDirectory;
      }
      entries->push_back(std::move(entry));
    }
    int err = errno;
    ::closedir(d);
    return err;
  }

  int open(const std::string& path, int flags, mode_t mode, int* fd) override {
    int r = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }

  int read(int fd, void* buffer, std::size_t size, std::size_t* count) override {
    for (;;) {
      ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) {
        *count = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int write(int fd, const void* buffer, std::size_t size, std::size_t* count) override {
    for (;;) {
      ssize_t n = ::write(fd, buffer, size);
      if (n >= 0) {
        *count = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int fstat(int fd, HostStat* st) override {
    struct stat s;
    if (::fstat(fd, &s) != 0) return errno;
    fill_stat(s, st);
    return 0;
  }

  int fsync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }
  int unlink(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int chmod(const std::string& path, mode_t mode) override {
    // Never through a link: Linux cannot change a link's own mode, so a link
    // gives EOPNOTSUPP here instead of changing the file it points to.
    return ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }

  int set_mtime(int fd, timespec mtime) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = mtime;
    return ::futimens(fd, times) == 0 ? 0 : errno;
  }

  int lock_exclusive(int fd) override {
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  int get_xattr(const std::string& path, const std::string& name, std::string* value) override {
    char buf[256];
    ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    value->assign(buf, static_cast<std::size_t>(n));
    return 0;
  }

  int set_xattr(const std::string& path, const std::string& name, const std::string& value) override {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
  }

  int real_path(const std::string& path, std::string* resolved) override {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return errno;
    *resolved = buf;
    return 0;
  }

  std::string getenv(const std::string& name) override {
    const char* v = ::getenv(name.c_str());
    return v ? v : "";
  }

  int getcwd(std::string* cwd) override {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return errno;
    *cwd = buf;
    return 0;
  }

  time_t now() override { return ::time(nullptr); }
  void local_time(time_t t, std::tm* out) override { ::localtime_r(&t, out); }
  time_t from_local_time(std::tm* local) override { return ::mktime(local); }

  int spawn_wait(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int err = program.find('/') == std::string::npos
                  ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) return err;
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int stdout_write(const char* bytes, std::size_t size) override { return write_all(1, bytes, size); }
  int stderr_write(const char* bytes, std::size_t size) override { return write_all(2, bytes, size); }

  static int write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  bool terminal_write(const std::string& bytes) override {
    if (g_tty == -2) g_tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (g_tty < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(g_tty, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int key_bytes(char* buffer, std::size_t size, int timeout_ms) override {
    struct pollfd fd = {0, POLLIN, 0};
    for (;;) {
      int r = ::poll(&fd, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 0;
      break;
    }
    ssize_t n;
    do {
      n = ::read(0, buffer, size);
    } while (n < 0 && errno == EINTR);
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
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSANOW, &t) == 0) g_terminal.raw = true;
  }

  bool keyboard_is_terminal() override { return ::isatty(0); }
};

PosixHost g_posix;
Host* g_host = &g_posix;

}  // namespace

Host& host() { return *g_host; }

Host* set_host(Host* replacement) {
  Host* previous = g_host;
  g_host = replacement ? replacement : &g_posix;
  return previous;
}

}  // namespace dos
