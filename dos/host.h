// The one seam between the DOS layer and the POSIX host.
//
// Every host call of the layer goes through the Host installed here. The
// real implementation (host_posix.cc) forwards to POSIX; tests install a
// ProxyHost that overrides single calls to put faults under the layer
// (an I/O error after N bytes, a full disk, a fixed clock).
//
// Calls return 0 or an errno value; results come back through pointers.
#pragma once

#include <sys/types.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace dos {

struct HostStat {
  enum class Type { kRegular, kDirectory, kOther };
  Type type = Type::kOther;
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = 0;
  timespec mtime{};
  // The inode's change time: moves with every write, truncation, attribute
  // or link change, and cannot be set back by a program.
  timespec ctime{};
};

struct HostDirEntry {
  std::string name;
  // kRegular or kDirectory when the host said so without following a link;
  // kOther means "ask stat".
  HostStat::Type type = HostStat::Type::kOther;
};

class Host {
 public:
  virtual ~Host() = default;

  // File system. Paths are absolute and canonical (no ".", ".." or empty
  // component: the real host refuses those). No call passes through a
  // symbolic link anywhere in a path: a link in an earlier component fails
  // the call (ELOOP); a link in the last one is reported by `stat` as
  // kOther and refused by `open` (ELOOP); `chmod` and the attribute calls
  // act on the link itself. So nothing the layer does, even while another
  // program swaps a directory for a link, acts outside the drive.
  virtual int stat(const std::string& path, HostStat* st) = 0;
  virtual int read_dir(const std::string& path, std::vector<HostDirEntry>* entries) = 0;
  // Hands the entries of a directory to `visit` one at a time, so that a
  // caller keeping few of them never holds them all. By default through
  // read_dir (so a proxy that overrides read_dir is obeyed); the real host
  // reads the directory as it goes.
  using DirVisitor = void (*)(void* ctx, HostDirEntry& entry);
  virtual int read_dir_visit(const std::string& path, DirVisitor visit, void* ctx) {
    std::vector<HostDirEntry> entries;
    int err = read_dir(path, &entries);
    if (err) return err;
    for (auto& e : entries) visit(ctx, e);
    return 0;
  }
  virtual int open(const std::string& path, int flags, mode_t mode, int* fd) = 0;
  virtual int read(int fd, void* buffer, std::size_t size, std::size_t* count) = 0;
  // Hands `size` bytes of the open file `fd` from `offset` on to `take`, in
  // pieces read straight from the host's page cache (no copy), and sets
  // *taken to the bytes of the pieces `take` finished. ENOTSUP, with
  // *taken short, where the host cannot map the file or the rest of it (the
  // caller then reads what is left). When another program cuts the file
  // shorter meanwhile, the piece under way is abandoned midway and the call
  // returns ENODATA: so `take` must change nothing of its caller until it
  // has taken its piece whole. By default there is no such way at all.
  using PieceTaker = void (*)(void* ctx, const void* data, std::size_t size);
  virtual int map_pieces(int fd, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) {
    (void)fd, (void)offset, (void)size, (void)take, (void)ctx;
    *taken = 0;
    return ENOTSUP;
  }
  virtual int write(int fd, const void* buffer, std::size_t size, std::size_t* count) = 0;
  // Copies up to `size` bytes of the open file `in` from `in_offset` into
  // the open file `out` at `out_offset` inside the kernel (which shares the
  // blocks where the file system can), leaving both positions as they were;
  // *copied is the count, 0 at the end of `in`. EXDEV, EINVAL, ENOSYS or
  // EOPNOTSUPP where the kernel will not: the caller then reads and writes.
  // By default there is no such way, and a proxy does not forward it, so a
  // proxy that puts faults under `read` and `write` sees every byte.
  virtual int copy_range(int in, int64_t in_offset, int out, int64_t out_offset, std::size_t size,
                         std::size_t* copied) {
    (void)in, (void)in_offset, (void)out, (void)out_offset, (void)size;
    *copied = 0;
    return ENOSYS;
  }
  // The first stretch of data of the open file `fd` at or after `offset`,
  // as [*start, *end): the rest up to *end is a hole (no block kept) or the
  // end of the file. ENXIO when nothing but a hole lies between `offset`
  // and the end; ENOTSUP where the host cannot tell (all is then data). The
  // position stays as it was. By default the host cannot tell, and a proxy
  // does not forward it.
  virtual int next_data(int fd, int64_t offset, int64_t* start, int64_t* end) {
    (void)fd, (void)offset, (void)start, (void)end;
    return ENOTSUP;
  }
  // Makes the open file `fd` `size` bytes long (a longer one ends in a hole).
  virtual int set_size(int fd, int64_t size) {
    (void)fd, (void)size;
    return ENOSYS;
  }
  virtual int fstat(int fd, HostStat* st) = 0;
  // Starts writing `size` bytes of the open file `fd` from `offset` to the
  // disk without waiting for it, so that a later fsync finds them written or
  // under way: a long copy then writes while it reads. A hint: by default
  // nothing, and a proxy does not forward it.
  virtual void start_writeback(int fd, int64_t offset, int64_t size) { (void)fd, (void)offset, (void)size; }
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int chmod(const std::string& path, mode_t mode) = 0;
  virtual int set_mtime(int fd, timespec mtime) = 0;
  // Takes an exclusive lock on the open file without waiting; EWOULDBLOCK
  // while another open of the file holds it. The lock ends with the last
  // close of this open, also when the process dies.
  virtual int lock_exclusive(int fd) = 0;
  // ENODATA when the attribute is absent, ENOTSUP where the file system
  // keeps none.
  virtual int get_xattr(const std::string& path, const std::string& name, std::string* value) = 0;
  virtual int set_xattr(const std::string& path, const std::string& name, const std::string& value) = 0;
  // The canonical absolute form of an existing path (links resolved).
  virtual int real_path(const std::string& path, std::string* resolved) = 0;
  // A work file this program made (open as `fd`, named `path`) that is to
  // be removed if a signal ends the program before the file is put in place
  // or removed; held until `fd` is closed.
  virtual void hold_work_file(int fd, const std::string& path) { (void)fd, (void)path; }

  // Process and clock.
  virtual std::string getenv(const std::string& name) = 0;  // "" when unset
  // The host's current directory; an errno when it cannot be read (deleted,
  // or a parent not searchable).
  virtual int getcwd(std::string* cwd) = 0;
  virtual time_t now() = 0;
  // The same to the nanosecond where the host's clock gives it. By default
  // now() on the second, so that a proxy that sets the clock through now()
  // sets this one too; a proxy does not forward it.
  virtual timespec now_precise() {
    timespec t{};
    t.tv_sec = now();
    return t;
  }
  // A clock that only goes forward (not the time of day), in nanoseconds
  // from a start of its own: for measuring how long something takes.
  virtual int64_t monotonic_ns() = 0;
  // The clock's zone: `t` as local date and time, and local date and time
  // back to a time (tm_isdst -1: the zone decides). Tests put a fixed zone
  // here instead of changing TZ for the whole process.
  virtual void local_time(time_t t, std::tm* out) = 0;
  virtual time_t from_local_time(std::tm* local) = 0;
  // Runs `program` with `args` (args[0] included) and waits; ENOENT and the
  // like when it cannot be started.
  virtual int spawn_wait(const std::string& program, const std::vector<std::string>& args) = 0;
  // The same, giving the program's exit status (128 + the signal that ended it).
  virtual int spawn_status(const std::string& program, const std::vector<std::string>& args, int* status) = 0;
  // The host path of this program's own executable ("" when unknown).
  virtual std::string self_path() = 0;
  // True for a regular file this process may execute.
  virtual bool executable(const std::string& path) = 0;

  // What the command interpreter needs besides: directories, its current
  // directory, its environment, free space, and its standard streams.
  virtual int mkdir(const std::string& path) = 0;
  virtual int rmdir(const std::string& path) = 0;
  virtual int chdir(const std::string& path) = 0;
  virtual int free_space(const std::string& path, uint64_t* bytes) = 0;
  virtual int set_env(const std::string& name, const std::string& value) = 0;  // "" removes it
  virtual std::vector<std::string> environment() = 0;                         // "NAME=value", in order
  virtual int dup(int fd, int* copy) = 0;      // the copy is closed on exec
  virtual int dup2(int from, int to) = 0;      // `to` stays open on exec
  virtual int open_temp(int* fd) = 0;          // a file without a name, for reading and writing
  virtual int seek(int fd, int64_t offset) = 0;
  // From now on an interrupt (SIGINT) sets a flag instead of ending the
  // process; a key wait then ends without a key. take_interrupt reads and
  // clears the flag.
  virtual void catch_interrupts() = 0;
  virtual bool take_interrupt() = 0;

  // Standard output, the terminal and the keyboard.
  // Writes every byte to standard output; 0 or the errno of the failed write.
  virtual int stdout_write(const char* bytes, std::size_t size) = 0;
  // Writes every byte to standard error; 0 or the errno of the failed write.
  virtual int stderr_write(const char* bytes, std::size_t size) = 0;
  virtual bool terminal_write(const std::string& bytes) = 0;  // false: no terminal
  // Reads key bytes from standard input: waits up to `timeout_ms` (-1 for
  // ever) for the first byte, then takes what is there at once (an escape
  // sequence arrives in one piece). Returns the count, 0 when none came in
  // time, -1 at the end of input.
  virtual int key_bytes(char* buffer, std::size_t size, int timeout_ms) = 0;
  virtual void keyboard_raw(bool raw) = 0;
  virtual bool keyboard_is_terminal() = 0;
  // True when the standard stream `fd` (1 or 2) is a terminal.
  virtual bool stream_is_terminal(int fd) = 0;
};

// The host in force, and a way to put another one in its place (returns the
// previous one; nullptr restores the real host).
Host& host();
Host* set_host(Host* replacement);

// The real host resolves names with openat2 where the kernel has it, and
// else one directory at a time (no link followed at any step). Tests switch
// the second way on to try it on any kernel; true restores the first.
void use_openat2(bool use);

// Forwards every call to `inner`; override single calls to inject faults.
class ProxyHost : public Host {
 public:
  explicit ProxyHost(Host& inner) : inner_(inner) {}
  int stat(const std::string& p, HostStat* st) override { return inner_.stat(p, st); }
  int read_dir(const std::string& p, std::vector<HostDirEntry>* e) override { return inner_.read_dir(p, e); }
  int open(const std::string& p, int flags, mode_t mode, int* fd) override { return inner_.open(p, flags, mode, fd); }
  int read(int fd, void* b, std::size_t n, std::size_t* c) override { return inner_.read(fd, b, n, c); }
  // map_pieces is not forwarded: a proxy that puts faults under `read` sees
  // every byte the layer takes. A proxy that wants the mapping forwards it.
  int write(int fd, const void* b, std::size_t n, std::size_t* c) override { return inner_.write(fd, b, n, c); }
  // copy_range and next_data are not forwarded (see above).
  int set_size(int fd, int64_t size) override { return inner_.set_size(fd, size); }
  int fstat(int fd, HostStat* st) override { return inner_.fstat(fd, st); }
  int fsync(int fd) override { return inner_.fsync(fd); }
  int close(int fd) override { return inner_.close(fd); }
  int unlink(const std::string& p) override { return inner_.unlink(p); }
  int rename(const std::string& f, const std::string& t) override { return inner_.rename(f, t); }
  int chmod(const std::string& p, mode_t m) override { return inner_.chmod(p, m); }
  int set_mtime(int fd, timespec t) override { return inner_.set_mtime(fd, t); }
  int lock_exclusive(int fd) override { return inner_.lock_exclusive(fd); }
  int get_xattr(const std::string& p, const std::string& n, std::string* v) override { return inner_.get_xattr(p, n, v); }
  int set_xattr(const std::string& p, const std::string& n, const std::string& v) override { return inner_.set_xattr(p, n, v); }
  int real_path(const std::string& p, std::string* r) override { return inner_.real_path(p, r); }
  void hold_work_file(int fd, const std::string& p) override { inner_.hold_work_file(fd, p); }
  std::string getenv(const std::string& n) override { return inner_.getenv(n); }
  int getcwd(std::string* c) override { return inner_.getcwd(c); }
  time_t now() override { return inner_.now(); }
  int64_t monotonic_ns() override { return inner_.monotonic_ns(); }
  void local_time(time_t t, std::tm* out) override { inner_.local_time(t, out); }
  time_t from_local_time(std::tm* local) override { return inner_.from_local_time(local); }
  int spawn_wait(const std::string& p, const std::vector<std::string>& a) override { return inner_.spawn_wait(p, a); }
  int spawn_status(const std::string& p, const std::vector<std::string>& a, int* s) override {
    return inner_.spawn_status(p, a, s);
  }
  std::string self_path() override { return inner_.self_path(); }
  bool executable(const std::string& p) override { return inner_.executable(p); }
  int mkdir(const std::string& p) override { return inner_.mkdir(p); }
  int rmdir(const std::string& p) override { return inner_.rmdir(p); }
  int chdir(const std::string& p) override { return inner_.chdir(p); }
  int free_space(const std::string& p, uint64_t* b) override { return inner_.free_space(p, b); }
  int set_env(const std::string& n, const std::string& v) override { return inner_.set_env(n, v); }
  std::vector<std::string> environment() override { return inner_.environment(); }
  int dup(int fd, int* c) override { return inner_.dup(fd, c); }
  int dup2(int f, int t) override { return inner_.dup2(f, t); }
  int open_temp(int* fd) override { return inner_.open_temp(fd); }
  int seek(int fd, int64_t o) override { return inner_.seek(fd, o); }
  void catch_interrupts() override { inner_.catch_interrupts(); }
  bool take_interrupt() override { return inner_.take_interrupt(); }
  int stdout_write(const char* b, std::size_t n) override { return inner_.stdout_write(b, n); }
  int stderr_write(const char* b, std::size_t n) override { return inner_.stderr_write(b, n); }
  bool terminal_write(const std::string& b) override { return inner_.terminal_write(b); }
  int key_bytes(char* b, std::size_t n, int t) override { return inner_.key_bytes(b, n, t); }
  void keyboard_raw(bool raw) override { inner_.keyboard_raw(raw); }
  bool keyboard_is_terminal() override { return inner_.keyboard_is_terminal(); }
  bool stream_is_terminal(int fd) override { return inner_.stream_is_terminal(fd); }

 protected:
  Host& inner_;
};

}  // namespace dos
