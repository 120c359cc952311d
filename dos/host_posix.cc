// The real host: POSIX calls, the controlling terminal and standard input.
#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "dos/dos.h"
#include "dos/internal.h"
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
  st->ctime = s.st_ctim;
}

// Terminal state kept for restoring on every exit path, signals included.
struct TerminalState {
  bool saved = false;
  bool raw = false;
  struct termios original {};
};
TerminalState g_terminal;
int g_tty = -2;  // -2 not tried yet, -1 none
// Set once the process catches interrupts; the flag an interrupt raises.
volatile sig_atomic_t g_catching = 0;
volatile sig_atomic_t g_interrupted = 0;
// The handler also writes a byte here, so a key wait that starts just after
// the interrupt still sees it (the self-pipe trick).
int g_interrupt_pipe[2] = {-1, -1};

void drain_interrupt_pipe() {
  char buf[64];
  while (g_interrupt_pipe[0] >= 0 && ::read(g_interrupt_pipe[0], buf, sizeof buf) > 0) {
  }
}

void restore_terminal_now() {
  if (g_terminal.raw) {
    ::tcsetattr(0, TCSANOW, &g_terminal.original);
    g_terminal.raw = false;
  }
}

// The work files held for removal when a signal ends the program. Nodes
// are never freed, only reused, so the handler may walk the list at any
// moment; a node's state says who owns its fields: kFree and kBusy belong to
// the thread that claimed them, kHeld to nobody (the handler may take it),
// kTaken to the handler for good. Everything the handler does (fstatat,
// unlinkat, tcsetattr) is async-signal-safe.
struct WorkNode {
  enum : int { kFree, kBusy, kHeld, kTaken };
  std::atomic<int> state{kFree};
  int fd = -1;   // the work file's descriptor while held
  int dir = -1;  // its directory, reached through no link
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // the last component of its path
  WorkNode* next = nullptr;
};
std::atomic<WorkNode*> g_work_files{nullptr};
// Set once a work file was ever held: a close looks at the list only then.
std::atomic<bool> g_any_work_file{false};

void remove_work_files_now() {
  for (WorkNode* n = g_work_files.load(std::memory_order_acquire); n; n = n->next) {
    int held = WorkNode::kHeld;
    if (!n->state.compare_exchange_strong(held, WorkNode::kTaken, std::memory_order_acquire)) continue;
    // Only the file made: never another one that took the name meanwhile.
    struct stat s;
    if (::fstatat(n->dir, n->name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && s.st_dev == n->dev &&
        s.st_ino == n->ino) {
      ::unlinkat(n->dir, n->name.c_str(), 0);
    }
  }
}

// Lets go of the work file open as `fd` (it is being closed).
void release_work_file(int fd) {
  if (!g_any_work_file.load(std::memory_order_acquire)) return;
  for (WorkNode* n = g_work_files.load(std::memory_order_acquire); n; n = n->next) {
    if (n->fd != fd) continue;
    int held = WorkNode::kHeld;
    // Taken by the handler: the program is ending, the node stays as it is.
    if (!n->state.compare_exchange_strong(held, WorkNode::kBusy, std::memory_order_acquire)) continue;
    ::close(n->dir);
    n->dir = n->fd = -1;
    n->state.store(WorkNode::kFree, std::memory_order_release);
    return;
  }
}

void on_fatal_signal(int sig) {
  if (sig == SIGINT && g_catching) {
    int saved = errno;
    g_interrupted = 1;
    if (g_interrupt_pipe[1] >= 0) {
      char b = 1;
      ssize_t ignored = ::write(g_interrupt_pipe[1], &b, 1);
      (void)ignored;
    }
    errno = saved;
    return;
  }
  remove_work_files_now();
  restore_terminal_now();
  // The signal stays blocked until the handler returns; then the default
  // action ends the process, so the parent sees it ended by that signal.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_restorers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(restore_terminal_now);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction sa {}, old {};
      // A signal the program was started with ignored stays ignored (nohup).
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

// Starts `program` (looked up in PATH when it holds no "/") with interrupts
// and quits at their default handling, and waits for its end.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& args, int* result) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  // This program ignores SIGPIPE; the programs it runs start as usual.
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = program.find('/') == std::string::npos
                ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return err;
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  return 0;
}

// ---- Names resolved through no link ------------------------------------------
//
// The layer hands the host absolute paths built from a drive's canonical
// root (realpath'd, so free of links) and host names it looked up, with no
// "." or "..". Resolved from "/" through no link and never climbing, such a
// path stays beneath its drive's root whatever another program does to the
// tree meanwhile: a directory swapped for a link makes the call fail
// (ELOOP) instead of acting where the link points. Each call opens the
// containing directory so and acts relative to its descriptor.

// Set for good at the first ENOSYS, or by a test.
std::atomic<bool> g_no_openat2{false};

// Splits an absolute path into its directory and last component; false for
// a relative path or one with an empty, "." or ".." component. "/" has no
// last component (empty).
bool split_path(const std::string& path, std::string* dir, std::string* last) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) {
    *dir = "/";
    last->clear();
    return true;
  }
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view c(path.data() + start, (end == std::string::npos ? path.size() : end) - start);
    if (c.empty() || c == "." || c == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::size_t slash = path.rfind('/');
  *dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  *last = path.substr(slash + 1);
  return true;
}

// Opens `path` (already split-checked) with `flags`, through no link at any
// step: openat2 where the kernel has it, else one directory at a time with
// O_NOFOLLOW. A link as the last component is refused (ELOOP), or with
// O_PATH | O_NOFOLLOW opened as the link itself, the same both ways.
int open_no_links(const std::string& path, int flags, mode_t mode, int* fd) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long r = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (r >= 0) {
      *fd = static_cast<int>(r);
      return 0;
    }
    if (errno != ENOSYS) return errno;
    g_no_openat2.store(true, std::memory_order_relaxed);
  }
  if (path == "/") {
    int r = ::open("/", flags, mode);
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return errno;
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int next = end == std::string::npos
                   ? ::openat(at, part.c_str(), flags, mode)
                   : ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link met as a directory: O_PATH | O_NOFOLLOW opens the link itself,
    // which O_DIRECTORY refuses (ENOTDIR); name it as openat2 does.
    int err = next < 0 ? errno : 0;
    if (err == ENOTDIR && end != std::string::npos) {
      struct stat st;
      if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
    }
    ::close(at);
    if (err) return err;
    if (end == std::string::npos) {
      *fd = next;
      return 0;
    }
    at = next;
    start = end + 1;
  }
}

// Whether /proc shows this process's descriptors (checked once).
bool proc_fds() {
  static const bool there = ::access("/proc/self/fd", X_OK) == 0;
  return there;
}

// "/proc/self/fd/N/name": `name` in the directory open as N, reached
// without a lookup of the directory's path.
std::string in_dir_path(int dir, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(dir) + "/" + name;
}

// The attribute calls that name a file relative to a directory's
// descriptor and follow no link in the last component (Linux 6.13 on). The
// numbers are those of every architecture, for C libraries that lack them.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> g_no_xattrat{false};  // the kernel lacks them

// The value's length, or -1 with errno set (ENOSYS: the kernel lacks the call).
ssize_t get_xattr_at(int dir, const std::string& last, const std::string& name, void* buffer, std::size_t size) {
  if (g_no_xattrat.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
  long n = ::syscall(SYS_getxattrat, dir, last.c_str(), AT_SYMLINK_NOFOLLOW, name.c_str(), &args, sizeof args);
  if (n < 0 && errno == ENOSYS) g_no_xattrat.store(true, std::memory_order_relaxed);
  return static_cast<ssize_t>(n);
}

// 0, or -1 with errno set (ENOSYS: the kernel lacks the call).
int set_xattr_at(int dir, const std::string& last, const std::string& name, const std::string& value) {
  if (g_no_xattrat.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(value.data()), static_cast<uint32_t>(value.size()), 0};
  long r = ::syscall(SYS_setxattrat, dir, last.c_str(), AT_SYMLINK_NOFOLLOW, name.c_str(), &args, sizeof args);
  if (r < 0 && errno == ENOSYS) g_no_xattrat.store(true, std::memory_order_relaxed);
  return r < 0 ? -1 : 0;
}

// A descriptor of a directory, reached through no link, for one call. It is
// opened again for each call rather than kept: a kept one would have to be
// checked against its path before each use (the kernel's present path of
// the descriptor, through /proc), and on Linux that check costs more than
// opening the directory again through the dentry cache.
class DirRef {
 public:
  DirRef() = default;
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  ~DirRef() {
    if (fd_ >= 0) ::close(fd_);
  }
  int open(const std::string& dir) { return open_no_links(dir, O_PATH | O_DIRECTORY, 0, &fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The directory of `path` open, and its last component: 0 or an errno
// (ENOENT for a path the host does not take).
struct InDir {
  DirRef dir;
  std::string last;
  int open(const std::string& path) {
    std::string parent;
    if (!split_path(path, &parent, &last) || last.empty()) return path == "/" ? EBUSY : ENOENT;
    return dir.open(parent);
  }
};

// Reading a mapped file faults (SIGBUS) where another program has cut the
// file shorter since it was mapped. While a thread hands a mapped piece to
// its taker, a fault inside that piece returns to map_pieces, which gives
// the piece up; any other SIGBUS goes where it went before.
struct BusGuard {
  sigjmp_buf jump;
  const char* begin = nullptr;
  const char* end = nullptr;
  volatile sig_atomic_t active = 0;
};
thread_local BusGuard t_bus_guard;
struct sigaction g_previous_bus;

void on_bus(int sig, siginfo_t* info, void* context) {
  BusGuard& g = t_bus_guard;
  const char* at = static_cast<const char*>(info->si_addr);
  // Only a fault the kernel raised (si_code > 0; a SIGBUS sent by kill,
  // sigqueue or tgkill has si_code <= 0) inside the piece under way is the
  // guard's to take.
  const bool fault = info->si_code > 0;
  if (fault && g.active && at >= g.begin && at < g.end) {
    g.active = 0;
    siglongjmp(g.jump, 1);
  }
  if (fault && (g_previous_bus.sa_flags & SA_SIGINFO) && g_previous_bus.sa_sigaction) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if (fault && !(g_previous_bus.sa_flags & SA_SIGINFO) && g_previous_bus.sa_handler != SIG_DFL &&
             g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    // Ends the process as the default action would: SA_NODEFER lets the
    // signal in at once.
    restore_terminal_now();
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
  }
}

void guard_bus_faults() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    // SA_NODEFER: leaving the handler by a jump must not leave SIGBUS blocked.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

// Pieces of a mapped file: large enough that mapping costs little per byte,
// small enough that the page tables of one piece stay small.
constexpr int64_t kMappedPiece = 4 << 20;

class PosixHost final : public Host {
 public:
  int stat(const std::string& path, HostStat* st) override {
    struct stat s;
    if (path == "/") {
      if (::lstat("/", &s) != 0) return errno;
    } else {
      InDir in;
      if (int err = in.open(path)) return err;
      if (::fstatat(in.dir.fd(), in.last.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    fill_stat(s, st);
    return 0;
  }

  int read_dir(const std::string& path, std::vector<HostDirEntry>* entries) override {
    entries->clear();
    return read_dir_visit(
        path, [](void* ctx, HostDirEntry& e) { static_cast<std::vector<HostDirEntry>*>(ctx)->push_back(std::move(e)); },
        entries);
  }

  int read_dir_visit(const std::string& path, DirVisitor visit, void* ctx) override {
    std::string parent, last;
    if (!split_path(path, &parent, &last)) return ENOENT;
    int fd = -1;
    if (int err = open_no_links(path, O_RDONLY | O_DIRECTORY, 0, &fd)) return err;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      int err = errno;
      ::close(fd);
      return err;
    }
    HostDirEntry entry;
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) break;
      if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
      entry.name.assign(e->d_name);
      entry.type = e->d_type == DT_REG   ? HostStat::Type::kRegular
                   : e->d_type == DT_DIR ? HostStat::Type::kDirectory
                                         : HostStat::Type::kOther;
      visit(ctx, entry);
    }
    int err = errno;
    ::closedir(d);
    return err;
  }

  // One host call where the kernel has openat2: the whole path is resolved
  // through no link, so the open proves the resolution.
  int open(const std::string& path, int flags, mode_t mode, int* fd) override {
    std::string parent, last;
    if (!split_path(path, &parent, &last)) return ENOENT;
    return open_no_links(path, flags, mode, fd);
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

  int map_pieces(int fd, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) override {
    *taken = 0;
    guard_bus_faults();
    static const int64_t page = ::sysconf(_SC_PAGESIZE);
    while (*taken < size) {
      const int64_t at = offset + *taken;
      const int64_t base = at - at % page;
      const int64_t length = std::min(kMappedPiece, size - *taken);
      const std::size_t mapped = static_cast<std::size_t>(at - base + length);
      void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, base);
      if (p == MAP_FAILED) return ENOTSUP;
      BusGuard& g = t_bus_guard;
      g.begin = static_cast<const char*>(p);
      g.end = g.begin + mapped;
      if (sigsetjmp(g.jump, 0) != 0) {
        ::munmap(p, mapped);
        return ENODATA;
      }
      g.active = 1;
      take(ctx, g.begin + (at - base), static_cast<std::size_t>(length));
      g.active = 0;
      ::munmap(p, mapped);
      *taken += length;
    }
    return 0;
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

  int copy_range(int in, int64_t in_offset, int out, int64_t out_offset, std::size_t size,
                 std::size_t* copied) override {
    *copied = 0;
    loff_t from = in_offset, to = out_offset;
    for (;;) {
      ssize_t n = ::copy_file_range(in, &from, out, &to, size, 0);
      if (n >= 0) {
        *copied = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int next_data(int fd, int64_t offset, int64_t* start, int64_t* end) override {
    off_t was = ::lseek(fd, 0, SEEK_CUR);
    if (was < 0) return errno;
    int err = 0;
    off_t data = ::lseek(fd, offset, SEEK_DATA);
    off_t hole = data < 0 ? -1 : ::lseek(fd, data, SEEK_HOLE);
    if (data < 0 || hole < 0) {
      err = errno;
      // Kernels and file systems that know no holes refuse the question.
      if (err == EINVAL || err == EOPNOTSUPP) err = ENOTSUP;
    }
    if (::lseek(fd, was, SEEK_SET) < 0 && !err) err = errno;
    if (err) return err;
    *start = data;
    *end = hole;
    return 0;
  }

  int set_size(int fd, int64_t size) override {
    for (;;) {
      if (::ftruncate(fd, size) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  void start_writeback(int fd, int64_t offset, int64_t size) override {
    ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
  }

  int fsync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int close(int fd) override {
    release_work_file(fd);
    return ::close(fd) == 0 ? 0 : errno;
  }
  int unlink(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return err;
    return ::unlinkat(in.dir.fd(), in.last.c_str(), 0) == 0 ? 0 : errno;
  }
  int rename(const std::string& from, const std::string& to) override {
    InDir a, b;
    if (int err = a.open(from)) return err;
    if (int err = b.open(to)) return err;
    return ::renameat(a.dir.fd(), a.last.c_str(), b.dir.fd(), b.last.c_str()) == 0 ? 0 : errno;
  }
  int chmod(const std::string& path, mode_t mode) override {
    // Never through a link: Linux cannot change a link's own mode, so a link
    // gives EOPNOTSUPP here instead of changing the file it points to.
    InDir in;
    if (int err = in.open(path)) return err;
    return ::fchmodat(in.dir.fd(), in.last.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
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

  // The attribute calls name the file relative to its directory's
  // descriptor (directly where the kernel can, else through /proc), not
  // following a link in the last component; without either, on the file
  // opened through no link.
  int get_xattr(const std::string& path, const std::string& name, std::string* value) override {
    char buf[256];
    ssize_t n = -1;
    InDir in;
    if (path == "/") {
      n = ::lgetxattr("/", name.c_str(), buf, sizeof buf);
    } else if (int opened = in.open(path)) {
      return opened;
    } else if ((n = get_xattr_at(in.dir.fd(), in.last, name, buf, sizeof buf)) >= 0 || errno != ENOSYS) {
      // answered directly
    } else if (proc_fds()) {
      n = ::lgetxattr(in_dir_path(in.dir.fd(), in.last).c_str(), name.c_str(), buf, sizeof buf);
    } else {
      int fd = -1;
      if (int err = open_no_links(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &fd)) return err;
      n = ::fgetxattr(fd, name.c_str(), buf, sizeof buf);
      if (n < 0) n = -errno;
      ::close(fd);
      if (n < 0) return static_cast<int>(-n);
    }
    if (n < 0) return errno;
    value->assign(buf, static_cast<std::size_t>(n));
    return 0;
  }

  int set_xattr(const std::string& path, const std::string& name, const std::string& value) override {
    int r = -1;
    InDir in;
    if (path == "/") {
      r = ::lsetxattr("/", name.c_str(), value.data(), value.size(), 0);
    } else if (int opened = in.open(path)) {
      return opened;
    } else if ((r = set_xattr_at(in.dir.fd(), in.last, name, value)) == 0 || errno != ENOSYS) {
      // answered directly
    } else if (proc_fds()) {
      r = ::lsetxattr(in_dir_path(in.dir.fd(), in.last).c_str(), name.c_str(), value.data(), value.size(), 0);
    } else {
      int fd = -1;
      if (int err = open_no_links(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &fd)) return err;
      r = ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
      int err = r != 0 ? errno : 0;
      ::close(fd);
      return err;
    }
    return r == 0 ? 0 : errno;
  }

  void hold_work_file(int fd, const std::string& path) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    InDir in;
    if (in.open(path) != 0) return;
    int dir = ::fcntl(in.dir.fd(), F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return;
    // A free node of the list, or a new one put at its head.
    WorkNode* node = nullptr;
    for (WorkNode* n = g_work_files.load(std::memory_order_acquire); n && !node; n = n->next) {
      int free = WorkNode::kFree;
      if (n->state.compare_exchange_strong(free, WorkNode::kBusy, std::memory_order_acquire)) node = n;
    }
    if (!node) {
      node = new WorkNode;
      node->state.store(WorkNode::kBusy, std::memory_order_relaxed);
      WorkNode* head = g_work_files.load(std::memory_order_relaxed);
      do {
        node->next = head;
      } while (!g_work_files.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    }
    node->fd = fd;
    node->dir = dir;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->name = in.last;
    g_any_work_file.store(true, std::memory_order_release);
    node->state.store(WorkNode::kHeld, std::memory_order_release);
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
  timespec now_precise() override {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
  }
  int64_t monotonic_ns() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  void local_time(time_t t, std::tm* out) override { ::localtime_r(&t, out); }
  time_t from_local_time(std::tm* local) override { return ::mktime(local); }

  // The command interpreter: while it runs, an interrupt is its business (it
  // asks whether to end the batch job), so this program ignores interrupts
  // and waits, as system() does; the interpreter starts with the default
  // handling.
  int spawn_wait(const std::string& program, const std::vector<std::string>& args) override {
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    int status = 0;
    int err = spawn_and_wait(program, args, &status);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return err;
  }

  int spawn_status(const std::string& program, const std::vector<std::string>& args, int* result) override {
    return spawn_and_wait(program, args, result);
  }

  std::string self_path() override {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  bool executable(const std::string& path) override {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(path.c_str(), X_OK) == 0;
  }

  int mkdir(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return err;
    return ::mkdirat(in.dir.fd(), in.last.c_str(), 0777) == 0 ? 0 : errno;
  }
  int rmdir(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return err;
    return ::unlinkat(in.dir.fd(), in.last.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
  }
  int chdir(const std::string& path) override { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

  int free_space(const std::string& path, uint64_t* bytes) override {
    struct statvfs v;
    if (::statvfs(path.c_str(), &v) != 0) return errno;
    *bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    return 0;
  }

  int set_env(const std::string& name, const std::string& value) override {
    int r = value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    return r == 0 ? 0 : errno;
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    return vars;
  }

  int dup(int fd, int* copy) override {
    int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (r < 0) return errno;
    *copy = r;
    return 0;
  }

  int dup2(int from, int to) override { return ::dup2(from, to) < 0 ? errno : 0; }

  int open_temp(int* fd) override {
    const char* dir = ::getenv("TMPDIR");
    std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/qncmd.XXXXXX";
    int r = ::mkostemp(templ.data(), O_CLOEXEC);
    if (r < 0) return errno;
    ::unlink(templ.c_str());
    *fd = r;
    return 0;
  }

  int seek(int fd, int64_t offset) override { return ::lseek(fd, offset, SEEK_SET) < 0 ? errno : 0; }

  void catch_interrupts() override {
    if (g_interrupt_pipe[0] < 0 && ::pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_interrupt_pipe[0] = g_interrupt_pipe[1] = -1;
    }
    g_catching = 1;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);  // no SA_RESTART: a wait ends at the interrupt
    ::sigaction(SIGINT, &sa, nullptr);
  }

  bool take_interrupt() override {
    drain_interrupt_pipe();
    bool was = g_interrupted != 0;
    g_interrupted = 0;
    return was;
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
    struct pollfd fds[2] = {{0, POLLIN, 0}, {g_interrupt_pipe[0], POLLIN, 0}};
    nfds_t count = g_interrupt_pipe[0] >= 0 ? 2 : 1;
    for (;;) {
      if (g_interrupted) return 0;
      int r = ::poll(fds, count, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 0;
      if (count == 2 && (fds[1].revents & POLLIN)) {
        drain_interrupt_pipe();
        if (g_interrupted) return 0;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      break;
    }
    ssize_t n;
    do {
      n = ::read(0, buffer, size);
      if (n < 0 && errno == EINTR && g_interrupted) return 0;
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
  bool stream_is_terminal(int fd) override { return ::isatty(fd); }
};

PosixHost g_posix;

Host* g_host = &g_posix;

}  // namespace

Host& host() { return *g_host; }

void use_openat2(bool use) { g_no_openat2.store(!use, std::memory_order_relaxed); }

void take_ending_signals() {
  install_restorers();
  ::signal(SIGPIPE, SIG_IGN);
}

Host* set_host(Host* replacement) {
  Host* previous = g_host;
  g_host = replacement ? replacement : &g_posix;
  // Nothing learnt through the old host (drives, directories, keys) holds.
  forget_directory_cache();
  detail::forget_keys();
  return previous;
}

}  // namespace dos
