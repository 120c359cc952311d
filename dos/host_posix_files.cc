// The real file system: POSIX calls on names resolved through no link.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "dos/posix_internal.h"
#include "dos/internal.h"

namespace dos {
namespace posix {

HostError error_of(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrNotFound;
    case ENOTDIR: return kErrNotDirectory;
    case ELOOP: return kErrLink;
    case ENAMETOOLONG: return kErrNameTooLong;
    case EACCES: return kErrAccess;
    case EPERM: return kErrNotPermitted;
    case EISDIR: return kErrIsDirectory;
    case EEXIST: return kErrExists;
    case ETXTBSY: return kErrBusy;
    case EBUSY: return kErrDeviceBusy;
    case EMFILE:
    case ENFILE: return kErrTooManyOpen;
    case EBADF: return kErrBadHandle;
    case ENOSPC: return kErrNoSpace;
    case EDQUOT: return kErrQuota;
    case EFBIG: return kErrTooLarge;
    case EROFS: return kErrReadOnlyDisk;
    case ENOMEDIUM: return kErrNoMedium;
    case ENXIO:
    case ENODEV: return kErrNoDevice;
    case EBADMSG:
    case EUCLEAN: return kErrDamaged;
    case EIO: return kErrIo;
    case EWOULDBLOCK: return kErrWouldBlock;
    case ENOTSUP:
    case ENOSYS: return kErrNotSupported;
    case ENODATA: return kErrNoData;
    case ENOTEMPTY: return kErrNotEmpty;
    case EXDEV: return kErrCrossDevice;
    case EINVAL: return kErrInvalid;
    case EINTR: return kErrInterrupted;
    case EPIPE: return kErrBrokenPipe;
    default: return kErrOther;
  }
}

HostError last_error() { return error_of(errno); }

void fill_stat(const struct stat& s, HostStat* st) {
  if (S_ISREG(s.st_mode)) {
    st->type = HostStat::Type::kRegular;
  } else if (S_ISDIR(s.st_mode)) {
    st->type = HostStat::Type::kDirectory;
  } else {
    st->type = HostStat::Type::kOther;
  }
  st->link = S_ISLNK(s.st_mode);
  st->writable = (s.st_mode & S_IWUSR) != 0;
  st->id = FileId{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
  st->size = s.st_size;
  st->mtime = HostTime{s.st_mtim.tv_sec, static_cast<int32_t>(s.st_mtim.tv_nsec)};
  st->ctime = HostTime{s.st_ctim.tv_sec, static_cast<int32_t>(s.st_ctim.tv_nsec)};
}

namespace {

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

}  // namespace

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

// ---- Names resolved through no link ------------------------------------------
//
// The layer hands the host absolute paths built from a drive's canonical
// root (realpath'd, so free of links) and host names it looked up, with no
// "." or "..". Resolved from "/" through no link and never climbing, such a
// path stays beneath its drive's root whatever another program does to the
// tree meanwhile: a directory swapped for a link makes the call fail
// (ELOOP) instead of acting where the link points. Each call opens the
// containing directory so and acts relative to its descriptor.

namespace {
// Set for good at the first ENOSYS, or by a test.
std::atomic<bool> g_no_openat2{false};
}  // namespace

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

namespace {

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
ssize_t get_xattr_at(int dir, const std::string& last, const char* name, void* buffer, std::size_t size) {
  if (g_no_xattrat.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
  long n = ::syscall(SYS_getxattrat, dir, last.c_str(), AT_SYMLINK_NOFOLLOW, name, &args, sizeof args);
  if (n < 0 && errno == ENOSYS) g_no_xattrat.store(true, std::memory_order_relaxed);
  return static_cast<ssize_t>(n);
}

// 0, or -1 with errno set (ENOSYS: the kernel lacks the call).
int set_xattr_at(int dir, const std::string& last, const char* name, const std::string& value) {
  if (g_no_xattrat.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(value.data()), static_cast<uint32_t>(value.size()), 0};
  long r = ::syscall(SYS_setxattrat, dir, last.c_str(), AT_SYMLINK_NOFOLLOW, name, &args, sizeof args);
  if (r < 0 && errno == ENOSYS) g_no_xattrat.store(true, std::memory_order_relaxed);
  return r < 0 ? -1 : 0;
}

}  // namespace

int DirRef::open(const std::string& dir) { return open_no_links(dir, O_PATH | O_DIRECTORY, 0, &fd_); }

int InDir::open(const std::string& path) {
  std::string parent;
  if (!split_path(path, &parent, &last) || last.empty()) return path == "/" ? EBUSY : ENOENT;
  return dir.open(parent);
}

ssize_t get_xattr_in(int dir, const std::string& name, const std::string& path, const char* attr, void* buffer,
                     std::size_t size) {
  if (dir == AT_FDCWD) return ::lgetxattr(path.c_str(), attr, buffer, size);
  ssize_t n = get_xattr_at(dir, name, attr, buffer, size);
  if (n >= 0 || errno != ENOSYS) return n;
  if (proc_fds()) return ::lgetxattr(in_dir_path(dir, name).c_str(), attr, buffer, size);
  int fd = -1;
  if (int err = open_no_links(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &fd)) {
    errno = err;
    return -1;
  }
  n = ::fgetxattr(fd, attr, buffer, size);
  int err = errno;
  ::close(fd);
  errno = err;
  return n;
}

int set_xattr_in(int dir, const std::string& name, const std::string& path, const char* attr,
                 const std::string& value) {
  if (dir == AT_FDCWD) return ::lsetxattr(path.c_str(), attr, value.data(), value.size(), 0);
  int r = set_xattr_at(dir, name, attr, value);
  if (r == 0 || errno != ENOSYS) return r;
  if (proc_fds()) return ::lsetxattr(in_dir_path(dir, name).c_str(), attr, value.data(), value.size(), 0);
  int fd = -1;
  if (int err = open_no_links(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &fd)) {
    errno = err;
    return -1;
  }
  r = ::fsetxattr(fd, attr, value.data(), value.size(), 0);
  int err = errno;
  ::close(fd);
  errno = err;
  return r;
}

namespace {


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

// open(2) flags for the layer's open mode.
int open_flags(OpenMode mode) {
  int flags = (mode & kOpenAccess) == kOpenBoth ? O_RDWR : (mode & kOpenWrite) ? O_WRONLY : O_RDONLY;
  if (mode & kOpenCreate) flags |= O_CREAT;
  if (mode & kOpenExclusive) flags |= O_EXCL;
  if (mode & kOpenTruncate) flags |= O_TRUNC;
  if (mode & kOpenAppend) flags |= O_APPEND;
  if (mode & kOpenDirectory) flags |= O_DIRECTORY;
  if (mode & kOpenNoWait) flags |= O_NONBLOCK;
  return flags;
}

// Runs a call again while a signal interrupts it.
template <typename Call>
HostError retried(Call call) {
  for (;;) {
    if (call() >= 0) return kErrNone;
    if (errno != EINTR) return last_error();
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  // Paths are absolute, their components separated by "/".
  std::string root_path() override { return "/"; }
  // C: is the whole tree; no other letter is a drive of its own.
  std::string default_drive_root(char letter) override { return letter == 'C' ? "/" : ""; }

  std::string child_path(const std::string& dir, std::string_view name) override {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (path.empty() || path.back() != '/') path += '/';  // a directory given with its "/" keeps one
    path.append(name);
    return path;
  }

  std::string parent_path(const std::string& path) override {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }

  bool names_below(const std::string& root, const std::string& path, std::vector<std::string>* names) override {
    std::size_t from = 0;
    if (root != "/") {
      if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/')) {
        return false;
      }
      from = root.size();
    } else if (path.empty() || path[0] != '/') {
      return false;
    }
    if (!names) return true;
    names->clear();
    while (from < path.size()) {
      std::size_t next = path.find('/', from);
      if (next == std::string::npos) next = path.size();
      if (next > from) names->emplace_back(path, from, next - from);
      from = next + 1;
    }
    return true;
  }

  HostError stat(const std::string& path, HostStat* st) override {
    struct stat s;
    if (path == "/") {
      if (::lstat("/", &s) != 0) return last_error();
    } else {
      InDir in;
      if (int err = in.open(path)) return error_of(err);
      if (::fstatat(in.dir.fd(), in.last.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    }
    fill_stat(s, st);
    return kErrNone;
  }

  HostError entry_info(HostFile dir, const std::string& name, HostStat* st, uint8_t* attributes,
                       bool* held) override {
    struct stat s;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return kErrNotFound;
    if (::fstatat(fd_of(dir), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    fill_stat(s, st);
    if (attributes) {
      // Without the relative attribute calls and /proc, only a path reaches
      // the attribute: the caller asks by path.
      if (g_no_xattrat.load(std::memory_order_relaxed) && !proc_fds()) return kErrNotSupported;
      static const std::string kNoPath;
      *attributes = attributes_in(fd_of(dir), name, kNoPath, s, held);
    }
    return kErrNone;
  }

  HostError read_dir(const std::string& path, std::vector<HostDirEntry>* entries) override {
    entries->clear();
    return read_dir_visit(
        path, [](void* ctx, HostDirEntry& e) { static_cast<std::vector<HostDirEntry>*>(ctx)->push_back(std::move(e)); },
        entries);
  }

  HostError read_dir_visit(const std::string& path, DirVisitor visit, void* ctx) override {
    std::string parent, last;
    if (!split_path(path, &parent, &last)) return kErrNotFound;
    int fd = -1;
    if (int err = open_no_links(path, O_RDONLY | O_DIRECTORY, 0, &fd)) return error_of(err);
    DIR* d = ::fdopendir(fd);
    if (!d) {
      HostError err = last_error();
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
    HostError err = last_error();
    ::closedir(d);
    return err;
  }

  // One host call where the kernel has openat2: the whole path is resolved
  // through no link, so the open proves the resolution.
  HostError open(const std::string& path, OpenMode mode, HostFile* file) override {
    std::string parent, last;
    if (!split_path(path, &parent, &last)) return kErrNotFound;
    int fd = -1;
    if (int err = open_no_links(path, open_flags(mode), 0666, &fd)) return error_of(err);
    *file = file_of(fd);
    return kErrNone;
  }

  HostError fstat(HostFile file, HostStat* st) override {
    struct stat s;
    if (::fstat(fd_of(file), &s) != 0) return last_error();
    fill_stat(s, st);
    return kErrNone;
  }

  HostError read(HostFile file, void* buffer, std::size_t size, std::size_t* count) override {
    return retried([&] {
      ssize_t n = ::read(fd_of(file), buffer, size);
      if (n >= 0) *count = static_cast<std::size_t>(n);
      return n;
    });
  }

  HostError write(HostFile file, const void* buffer, std::size_t size, std::size_t* count) override {
    return retried([&] {
      ssize_t n = ::write(fd_of(file), buffer, size);
      if (n >= 0) *count = static_cast<std::size_t>(n);
      return n;
    });
  }

  HostError seek(HostFile file, int64_t offset) override {
    return ::lseek(fd_of(file), offset, SEEK_SET) < 0 ? last_error() : kErrNone;
  }

  HostError set_size(HostFile file, int64_t size) override {
    return retried([&] { return ::ftruncate(fd_of(file), size); });
  }

  HostError set_mtime(HostFile file, HostTime mtime) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = mtime.seconds;
    times[1].tv_nsec = mtime.nanoseconds;
    return ::futimens(fd_of(file), times) == 0 ? kErrNone : last_error();
  }

  void start_writeback(HostFile file, int64_t offset, int64_t size) override {
    ::sync_file_range(fd_of(file), offset, size, SYNC_FILE_RANGE_WRITE);
  }

  HostError flush(HostFile file) override { return ::fsync(fd_of(file)) == 0 ? kErrNone : last_error(); }

  HostError close(HostFile file) override {
    release_work_file(fd_of(file));
    return ::close(fd_of(file)) == 0 ? kErrNone : last_error();
  }

  HostError lock_exclusive(HostFile file) override {
    return retried([&] { return ::flock(fd_of(file), LOCK_EX | LOCK_NB); });
  }

  HostError map_pieces(HostFile file, int64_t offset, int64_t size, PieceTaker take, void* ctx,
                       int64_t* taken) override {
    *taken = 0;
    guard_bus_faults();
    static const int64_t page = ::sysconf(_SC_PAGESIZE);
    while (*taken < size) {
      const int64_t at = offset + *taken;
      const int64_t base = at - at % page;
      const int64_t length = std::min(kMappedPiece, size - *taken);
      const std::size_t mapped = static_cast<std::size_t>(at - base + length);
      void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_of(file), base);
      if (p == MAP_FAILED) return kErrNotSupported;
      BusGuard& g = t_bus_guard;
      g.begin = static_cast<const char*>(p);
      g.end = g.begin + mapped;
      if (sigsetjmp(g.jump, 0) != 0) {
        ::munmap(p, mapped);
        return kErrNoData;
      }
      g.active = 1;
      take(ctx, g.begin + (at - base), static_cast<std::size_t>(length));
      g.active = 0;
      ::munmap(p, mapped);
      *taken += length;
    }
    return kErrNone;
  }

  HostError copy_range(HostFile in, int64_t in_offset, HostFile out, int64_t out_offset, std::size_t size,
                       std::size_t* copied) override {
    *copied = 0;
    loff_t from = in_offset, to = out_offset;
    return retried([&] {
      ssize_t n = ::copy_file_range(fd_of(in), &from, fd_of(out), &to, size, 0);
      if (n >= 0) *copied = static_cast<std::size_t>(n);
      return n;
    });
  }

  HostError next_data(HostFile file, int64_t offset, int64_t* start, int64_t* end) override {
    const int fd = fd_of(file);
    off_t was = ::lseek(fd, 0, SEEK_CUR);
    if (was < 0) return last_error();
    int err = 0;
    off_t data = ::lseek(fd, offset, SEEK_DATA);
    off_t hole = data < 0 ? -1 : ::lseek(fd, data, SEEK_HOLE);
    if (data < 0 || hole < 0) {
      err = errno;
      // Kernels and file systems that know no holes refuse the question.
      if (err == EINVAL || err == EOPNOTSUPP) err = ENOTSUP;
    }
    if (::lseek(fd, was, SEEK_SET) < 0 && !err) err = errno;
    if (err == ENXIO) return kErrEndOfData;
    if (err) return error_of(err);
    *start = data;
    *end = hole;
    return kErrNone;
  }

  HostError unlink(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return error_of(err);
    return ::unlinkat(in.dir.fd(), in.last.c_str(), 0) == 0 ? kErrNone : last_error();
  }

  HostError rename(const std::string& from, const std::string& to) override {
    InDir a, b;
    if (int err = a.open(from)) return error_of(err);
    if (int err = b.open(to)) return error_of(err);
    return ::renameat(a.dir.fd(), a.last.c_str(), b.dir.fd(), b.last.c_str()) == 0 ? kErrNone : last_error();
  }

  HostError mkdir(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return error_of(err);
    return ::mkdirat(in.dir.fd(), in.last.c_str(), 0777) == 0 ? kErrNone : last_error();
  }

  HostError rmdir(const std::string& path) override {
    InDir in;
    if (int err = in.open(path)) return error_of(err);
    return ::unlinkat(in.dir.fd(), in.last.c_str(), AT_REMOVEDIR) == 0 ? kErrNone : last_error();
  }

  HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes, bool* held) override {
    return posix::get_attributes(path, st, attributes, held);
  }
  HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required) override {
    return posix::set_attributes(path, attributes, required, false);
  }
  HostError set_changed_attributes(const std::string& path, uint8_t attributes, uint8_t required) override {
    return posix::set_attributes(path, attributes, required, true);
  }
  HostError allow_writing(const std::string& path) override { return posix::allow_writing(path); }
  HostError copy_permissions(HostFile from, const std::string& path) override {
    return posix::copy_permissions(fd_of(from), path);
  }

  HostError real_path(const std::string& path, std::string* resolved) override {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return last_error();
    *resolved = buf;
    return kErrNone;
  }

  HostError free_space(const std::string& path, uint64_t* bytes) override {
    struct statvfs v;
    if (::statvfs(path.c_str(), &v) != 0) return last_error();
    *bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    return kErrNone;
  }

  void hold_work_file(HostFile file, const std::string& path) override {
    const int fd = fd_of(file);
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
};

PosixFileSystem g_files;

}  // namespace
}  // namespace posix

namespace detail {
FileSystem& real_file_system() { return posix::g_files; }
}  // namespace detail

void use_openat2(bool use) { posix::g_no_openat2.store(!use, std::memory_order_relaxed); }

}  // namespace dos
