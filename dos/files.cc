// Handles and file operations with DOS error codes.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <set>
#include <mutex>
#include <random>
#include <vector>

#include "dos/dircache.h"
#include "dos/per_thread.h"
#include "dos/resolve.h"

namespace dos {
namespace {
using namespace detail;

constexpr Handle kFirstHandle = 5;  // 0-4 are the standard devices
constexpr std::size_t kMaxFiles = 250;

FileVersion version_of(const HostStat& st) {
  FileVersion v;
  v.size = st.size;
  v.mtime_sec = st.mtime.seconds;
  v.mtime_nsec = st.mtime.nanoseconds;
  v.ctime_sec = st.ctime.seconds;
  v.ctime_nsec = st.ctime.nanoseconds;
  return v;
}

struct OpenFile {
  HostFile fd;
  std::string host;  // host path
  bool writable = false;
  bool written = false;
  bool work = false;  // a work file waiting to replace another
  // A file opened for reading only: its size at the open and the bytes read
  // so far, so that a short host read at that size is known as the end
  // without one more read.
  int64_t size_at_open = -1;
  int64_t position = 0;
  // For such a file, its version as it was opened: a read through it must
  // find the same version after it.
  FileVersion opened;
  // A device instead of a host file (no descriptor): NUL or CON.
  Device device = Device::kNone;
  bool ended = false;  // CON met its end (Ctrl-Z, end of input)
};

// The handle table is shared by every thread. It holds an entry for every
// handle from the start, so an entry never moves. Taking and giving back an
// entry hold the mutex; finding one by its handle only reads its flag (set
// after the entry is filled, cleared before it is emptied), and an entry is
// used only by the thread that holds its handle. So the reads and writes of
// an open file never wait for another thread.
std::mutex g_files_mutex;
OpenFile g_files[kMaxFiles];
std::atomic<bool> g_used[kMaxFiles];

OpenFile* lookup(Handle h) {
  if (h < kFirstHandle) return nullptr;
  std::size_t i = h - kFirstHandle;
  if (i >= kMaxFiles || !g_used[i].load(std::memory_order_acquire)) return nullptr;
  return &g_files[i];
}

int allocate(OpenFile&& f, Handle* h) {
  std::lock_guard<std::mutex> lock(g_files_mutex);
  for (std::size_t i = 0; i < kMaxFiles; ++i) {
    if (!g_used[i].load(std::memory_order_relaxed)) {
      g_files[i] = std::move(f);
      g_used[i].store(true, std::memory_order_release);
      *h = static_cast<Handle>(kFirstHandle + i);
      return kOk;
    }
  }
  return kTooManyOpenFiles;
}

// Resolves a name that must denote an existing regular file that may be
// changed: 2 when missing, 5 for a directory or a read-only file.
int resolve_changeable(const std::string& name, Resolved* r) {
  int err = resolve_file(name, r);
  if (err) return err;
  if (r->device != Device::kNone) return kAccessDenied;
  if (!r->exists) return kFileNotFound;
  if (r->st.type == HostStat::Type::kDirectory) return kAccessDenied;
  if (r->drive.write_protected) return raise_critical(kCritWriteProtected);
  return kOk;
}

// A name that a new file may take: nothing there, or a file that may be
// replaced (not a directory, not read-only unless `replace` allows that), on
// a drive that takes writes.
int check_replaceable(const Resolved& r, Replace replace = Replace::kWritableOnly) {
  if (r.blocked) return kAccessDenied;
  if (r.exists && (r.st.type == HostStat::Type::kDirectory ||
                   (replace == Replace::kWritableOnly && is_read_only(r.host, r.st)))) {
    return kAccessDenied;
  }
  if (r.drive.write_protected) return raise_critical(kCritWriteProtected);
  return kOk;
}

// A handle on the device a name resolved to: NUL and CON are there, a
// device the host does not have is not ready.
int open_device(const Resolved& r, Handle* handle) {
  if (r.device == Device::kAbsent) return raise_critical(kCritDriveNotReady);
  OpenFile f;
  f.device = r.device;
  f.writable = true;
  return allocate(std::move(f), handle);
}

void mark_archive(const std::string& host_path) {
  HostStat st;
  if (file_system().stat(host_path, &st) != 0) return;
  uint8_t a = attributes_of(host_path, st);
  if (!(a & kAttrArchive)) write_attributes(host_path, st, static_cast<uint8_t>(a | kAttrArchive));
}

void release(OpenFile* f) {
  std::lock_guard<std::mutex> lock(g_files_mutex);
  g_used[f - g_files].store(false, std::memory_order_release);
  *f = OpenFile{};
}

// Opening for reading a name of the simple form (exact host directory names,
// the file's host name in upper case) costs one open and one fstat: the open
// goes through no link and never waits (a FIFO), and the fstat shows a
// regular file. Returns the outcome, or -1 when the name must take the full
// resolution (any other form, any failure, anything but a regular file), which
// then decides and reports it exactly as before.
int open_directly(const std::string& name, uint8_t mode, Handle* handle) {
  if ((mode & kAccessBits) != kAccessRead) return -1;
  std::string path;
  if (!direct_file_path(name, &path)) return -1;
  HostFile fd;
  HostError opened = file_system().open(path, kOpenRead | kOpenNoWait, &fd);
  // A disk failure is the answer; anything else (another case, a link in the
  // way, no such file) is for the full lookup to decide.
  if (opened == kErrIo) return from_host(opened, HostOp::kOpen);
  if (opened) return -1;
  HostStat st;
  if (file_system().fstat(fd, &st) != kErrNone || st.type != HostStat::Type::kRegular) {
    file_system().close(fd);
    return -1;
  }
  OpenFile f;
  f.fd = fd;
  f.host = std::move(path);
  f.size_at_open = st.size;
  f.opened = version_of(st);
  int err = allocate(std::move(f), handle);
  if (err) file_system().close(fd);
  return err;
}

constexpr std::size_t kWorkFileDigits = 16;

// A fresh work file name: 64 bits that no other program and no other call
// of this one is likely to draw (a name taken is drawn again). The state
// starts from the system's random source and steps through SplitMix64.
std::string new_work_file_name() {
  static std::atomic<uint64_t> state{[] {
    std::random_device source;
    return (uint64_t{source()} << 32) ^ source();
  }()};
  constexpr uint64_t kStep = 0x9e3779b97f4a7c15u;
  uint64_t z = state.fetch_add(kStep, std::memory_order_relaxed) + kStep;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  char digits[kWorkFileDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(z));
  return std::string(kWorkFilePrefix) + digits;
}

// Directories whose dead work files this program has already removed.
std::set<std::string> g_swept;

// Removes the work files of `dir` whose writer is gone: a live writer holds
// the lock on its work file, so a work file that can be locked is left over
// from a program that was killed. Done once per directory and program, so
// that many files written into one directory cost one read of it.
void remove_dead_work_files(const std::string& dir) {
  if (!g_swept.insert(dir).second) return;
  std::vector<HostDirEntry> entries;
  if (file_system().read_dir(dir, &entries) != kErrNone) return;
  for (const HostDirEntry& e : entries) {
    if (!is_work_file_name(e.name)) continue;
    std::string path = child(dir, e.name);
    HostFile fd;
    if (file_system().open(path, kOpenRead | kOpenNoWait, &fd) != kErrNone) continue;
    // The name must still denote the file locked: never remove another one.
    HostStat held, named;
    if (file_system().lock_exclusive(fd) == kErrNone && file_system().fstat(fd, &held) == kErrNone &&
        held.type == HostStat::Type::kRegular && file_system().stat(path, &named) == kErrNone && named.id == held.id) {
      file_system().unlink(path);
    }
    file_system().close(fd);
  }
}

}  // namespace

int open(const std::string& name, uint8_t mode, Handle* handle) {
  int fast = open_directly(name, mode, handle);
  if (fast >= 0) return fast;
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  if (r.device != Device::kNone) return open_device(r, handle);
  if (!r.exists) return kFileNotFound;
  if (r.st.type == HostStat::Type::kDirectory) return kAccessDenied;
  int access = mode & kAccessBits;
  if (access > kAccessReadWrite) return kInvalidAccess;
  if (access != kAccessRead) {
    if (r.drive.write_protected) return raise_critical(kCritWriteProtected);
    if (is_read_only(r.host, r.st)) return kAccessDenied;
    if (HostError e = open_write_bit(r.host, r.st)) return from_host(e, HostOp::kModify);
  }
  OpenMode how = access == kAccessRead ? kOpenRead : access == kAccessWrite ? kOpenWrite : kOpenBoth;
  HostFile fd;
  if (HostError e = file_system().open(r.host, how, &fd)) return from_host(e, HostOp::kOpen);
  OpenFile f;
  f.fd = fd;
  f.host = r.host;
  f.writable = access != kAccessRead;
  if (!f.writable && r.st.type == HostStat::Type::kRegular) {
    f.size_at_open = r.st.size;
    f.opened = version_of(r.st);
  }
  err = allocate(std::move(f), handle);
  if (err) file_system().close(fd);
  return err;
}

int create(const std::string& name, uint8_t attr, Handle* handle) {
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  if (r.device != Device::kNone) return open_device(r, handle);
  err = check_replaceable(r);
  if (err) return err;
  if (r.exists) {
    if (HostError e = open_write_bit(r.host, r.st)) return from_host(e, HostOp::kModify);
  }
  remove_dead_work_files(r.dir);
  // A new file never goes through a link; an existing one is emptied.
  OpenMode how = r.exists ? (kOpenBoth | kOpenTruncate) : (kOpenBoth | kOpenCreate | kOpenExclusive);
  HostFile fd;
  if (HostError e = file_system().open(r.host, how, &fd)) return from_host(e, HostOp::kOpen);
  HostStat st;
  if (file_system().fstat(fd, &st) == kErrNone) {
    write_attributes(r.host, st, static_cast<uint8_t>((attr & (kAttrHidden | kAttrSystem)) | kAttrArchive));
  }
  if (!r.exists) note_created(r.dir, base_name(r.host));
  OpenFile f;
  f.fd = fd;
  f.host = r.host;
  f.writable = true;
  err = allocate(std::move(f), handle);
  if (err) file_system().close(fd);
  return err;
}

int read(Handle handle, void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  auto* p = static_cast<char*>(buffer);
  if (f->device == Device::kNul || f->ended) return kOk;
  if (f->device == Device::kCon) {
    // What came before a Ctrl-Z is this read's; the next one finds the end.
    return console_read(p, size, count, &f->ended);
  }
  std::size_t total = 0;
  while (total < size) {
    std::size_t n = 0;
    HostError err = file_system().read(f->fd, p + total, size - total, &n);
    // A failing read fails the whole call, as a bad sector does.
    if (err) return from_host(err, HostOp::kRead);
    if (n == 0) break;
    total += n;
    f->position += static_cast<int64_t>(n);
    // Short, and at the size the file had when opened: the end of the file.
    if (total < size && f->size_at_open >= 0 && f->position >= f->size_at_open) break;
  }
  *count = total;
  return kOk;
}

namespace {

// Below this many bytes, mapping a file costs more than copying it.
constexpr int64_t kMapFrom = 1 << 20;
// The block buffer of read_through, one per thread for the whole run: never
// cleared (the taker sees only bytes just read into it), so no file pays for
// an allocation or for zero-filling. A quarter MiB stays in the second-level
// cache between the read that fills it and the taker that uses it.
constexpr std::size_t kReadBlock = 256 * 1024;

struct ReadBlock {
  std::unique_ptr<unsigned char[]> bytes{new unsigned char[kReadBlock]};
};

unsigned char* read_block() { return per_thread<ReadBlock>().bytes.get(); }

// Takes the bytes from the position on, as read_through describes; 32 when
// a mapped piece was given up because the file was cut shorter meanwhile.
int take_rest(Handle handle, OpenFile* f, PieceTaker take, void* ctx) {
  int64_t left = f->size_at_open - f->position;
  if (f->size_at_open >= 0 && left >= kMapFrom) {
    int64_t taken = 0;
    HostError err = file_system().map_pieces(f->fd, f->position, left, take, ctx, &taken);
    f->position += taken;
    if (err == kErrNoData) return kSharingViolation;
    if (taken == left) return kOk;
    if (taken > 0) {
      if (HostError e = file_system().seek(f->fd, f->position)) return from_host(e, HostOp::kRead);
    }
  }
  // Each read asks for no more than the file had left when opened, so that
  // the host looks for no pages past its end, and one that gets that much
  // is known as the last without one more read.
  unsigned char* buffer = read_block();
  for (;;) {
    std::size_t want = kReadBlock;
    if (f->size_at_open >= 0) {
      int64_t rest = f->size_at_open - f->position;
      if (rest <= 0) return kOk;
      if (rest < static_cast<int64_t>(want)) want = static_cast<std::size_t>(rest);
    }
    std::size_t got = 0;
    int err = read(handle, buffer, want, &got);
    if (err) return err;
    if (got > 0) take(ctx, buffer, got);
    if (got < want || (f->size_at_open >= 0 && f->position >= f->size_at_open)) return kOk;
  }
}

}  // namespace

int file_version(Handle handle, FileVersion* version) {
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  // A device has no versions: what it gives is what there is.
  if (f->device != Device::kNone) {
    *version = FileVersion{};
    return kOk;
  }
  HostStat st;
  HostError err = file_system().fstat(f->fd, &st);
  if (err) return from_host(err, HostOp::kRead);
  *version = version_of(st);
  return kOk;
}

// Whatever another program does to the file while it is read shows in its
// size, its modification time or its change time (a write or a truncation
// moves both times), so the same version before and after the read, at the
// size the reading goes by, proves the bytes taken are one version's.
int read_through(Handle handle, PieceTaker take, void* ctx) {
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  // A file opened for reading only is compared with its version at the open
  // (which costs no host call here); another one with its version now.
  FileVersion before = f->opened, after;
  int err = f->size_at_open >= 0 ? kOk : file_version(handle, &before);
  if (err) return err;
  err = take_rest(handle, f, take, ctx);
  if (err) return err;
  err = file_version(handle, &after);
  if (err) return err;
  return after == before ? kOk : kSharingViolation;
}

int write(Handle handle, const void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  if (!f->writable) return kAccessDenied;
  const auto* p = static_cast<const char*>(buffer);
  if (f->device == Device::kNul) {
    *count = size;
    return kOk;
  }
  if (f->device == Device::kCon) {
    HostError err = console().stdout_write(p, size);
    if (err) return from_host(err, HostOp::kWrite);
    *count = size;
    return kOk;
  }
  std::size_t total = 0;
  while (total < size) {
    std::size_t n = 0;
    HostError err = file_system().write(f->fd, p + total, size - total, &n);
    if (err == kErrNoSpace || err == kErrQuota || (err == kErrNone && n == 0)) break;  // a full disk: a short count
    if (err) return from_host(err, HostOp::kWrite);
    total += n;
  }
  f->written = f->written || total > 0;
  *count = total;
  return kOk;
}

int close(Handle handle) {
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  if (f->work) {
    discard_work_file(handle);
    return kOk;
  }
  if (f->device != Device::kNone) {
    release(f);
    return kOk;
  }
  HostError err = file_system().close(f->fd);
  if (f->written) mark_archive(f->host);
  release(f);
  return err ? from_host(err, HostOp::kWrite) : kOk;
}

namespace {

int remove_file(const std::string& name, Replace replace) {
  Resolved r;
  int err = resolve_changeable(name, &r);
  if (err) return err;
  if (replace == Replace::kWritableOnly && is_read_only(r.host, r.st)) return kAccessDenied;
  if (HostError e = file_system().unlink(r.host)) return from_host(e, HostOp::kModify);
  note_removed(r.dir, base_name(r.host));
  return kOk;
}

}  // namespace

int remove(const std::string& name) { return remove_file(name, Replace::kWritableOnly); }

// The mode and the attribute belong to the file, not to the name: they are
// left alone, so other names of the file keep them.
int remove_forced(const std::string& name) { return remove_file(name, Replace::kAlsoReadOnly); }

int get_attr(const std::string& name, uint8_t* attr) {
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  if (!r.exists) return kFileNotFound;
  *attr = attributes_of(r.host, r.st);
  return kOk;
}

int set_attr(const std::string& name, uint8_t attr) {
  // The file a search of this thread has just found, named as its caller
  // names it: what the search read of it decides, with no host call, when
  // it holds the value already; else the write goes by its path, which the
  // search resolved.
  FoundEntry found = take_found_entry();
  if (found.valid && found.dos_name == name) {
    if (found.write_protected) return raise_critical(kCritWriteProtected);
    if (found.held && (found.attributes & kAttrChangeable) == (attr & kAttrChangeable)) return kOk;
    return write_found_attributes(found, attr);
  }
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  if (!r.exists) return kFileNotFound;
  if (r.drive.write_protected) return raise_critical(kCritWriteProtected);
  return write_attributes(r.host, r.st, attr);
}

int get_file_time(Handle handle, uint16_t* time, uint16_t* date) {
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  if (f->device != Device::kNone) {
    // A device is dated now, as DOS dates it.
    dos_time_words(process().now(), time, date);
    return kOk;
  }
  HostStat st;
  HostError err = file_system().fstat(f->fd, &st);
  if (err) return from_host(err, HostOp::kRead);
  dos_time_words(st.mtime.seconds, time, date);
  return kOk;
}

namespace {

// What the host keeps of the file open as `from`, and the file open for
// writing as `to` that is to take some of it: 0 or a DOS error. *target
// stays null when either is a device, which keeps no permissions or times
// and gives none: there is nothing to take.
int source_and_target(Handle from, Handle to, HostStat* st, OpenFile** target) {
  OpenFile* f = lookup(from);
  OpenFile* t = lookup(to);
  *target = nullptr;
  if ((f && f->device != Device::kNone) || (t && t->device != Device::kNone)) return kOk;
  if (!f || !t) return kInvalidHandle;
  if (!t->writable) return kAccessDenied;
  if (HostError err = file_system().fstat(f->fd, st)) return from_host(err, HostOp::kRead);
  *target = t;
  return kOk;
}

}  // namespace

int copy_permissions(Handle from, Handle to) {
  HostStat st;
  OpenFile* t = nullptr;
  int err = source_and_target(from, to, &st, &t);
  if (err || !t) return err;
  forget_found_entry();
  HostError e = file_system().copy_permissions(lookup(from)->fd, t->host);
  return e ? from_host(e, HostOp::kModify) : kOk;
}

int copy_file_time(Handle from, Handle to) {
  HostStat st;
  OpenFile* t = nullptr;
  int err = source_and_target(from, to, &st, &t);
  if (err || !t) return err;
  HostError e = file_system().set_mtime(t->fd, st.mtime);
  return e ? from_host(e, HostOp::kWrite) : kOk;
}

namespace {

// Whether the kernel refused to copy between these two files at all, so that
// the bytes must be read and written instead.
bool kernel_refuses(HostError err) {
  return err == kErrCrossDevice || err == kErrInvalid || err == kErrNotSupported;
}

// The block of a copy that reads and writes.
constexpr std::size_t kCopyBlock = 64 * 1024;
// At most this much in one kernel copy, so that a signal waits for no more;
// after each such stretch the copy's writing to the disk is started, so
// that the flush before the copy takes its name finds little left to write.
constexpr int64_t kKernelPiece = int64_t{64} << 20;

}  // namespace

// Every byte `from` gives until its end, read and written block by block:
// for a device, which has no offsets and no holes.
int copy_blocks(Handle from, Handle to) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    std::size_t got = 0;
    int err = read(from, block.data(), block.size(), &got);
    if (err || got == 0) return err;
    std::size_t put = 0;
    err = write(to, block.data(), got, &put);
    if (err) return err;
    if (put < got) return kDiskFull;
  }
}

int copy_contents(Handle from, Handle to) {
  OpenFile* f = lookup(from);
  OpenFile* t = lookup(to);
  if (!f || !t) return kInvalidHandle;
  if (f->device != Device::kNone || t->device != Device::kNone) return copy_blocks(from, to);
  if (!t->writable) return kAccessDenied;
  // Without a size at the open (not a regular file read), to the end.
  const int64_t size = f->size_at_open >= 0 ? f->size_at_open : INT64_MAX;
  bool kernel = f->size_at_open >= 0;
  std::vector<char> block;
  int64_t at = f->position;  // where the next byte of `from` comes from
  int64_t out_at = 0;        // the position of `to`
  int64_t end = at;          // the end of what is copied
  int64_t written_from = at; // where the block copy's unstarted writing begins
  bool ended = false;        // the source ended before `size`
  while (at < size && !ended) {
    // The next stretch of data; a host that knows no holes has one.
    int64_t start = at, stop = size;
    HostError err = file_system().next_data(f->fd, at, &start, &stop);
    if (err == kErrEndOfData) break;  // only a hole is left
    if (err) {
      start = at;
      stop = size;
    }
    if (stop > size) stop = size;
    if (start >= stop) break;
    at = start;
    while (at < stop) {
      if (kernel) {
        std::size_t n = 0;
        err = file_system().copy_range(f->fd, at, t->fd, at, static_cast<std::size_t>(std::min(stop - at, kKernelPiece)), &n);
        if (kernel_refuses(err)) {
          kernel = false;
          continue;
        }
        if (err) return from_host(err, HostOp::kWrite);
        if (n == 0) {
          ended = true;  // another program cut the source shorter
          break;
        }
        t->written = true;
        file_system().start_writeback(t->fd, at, static_cast<int64_t>(n));
        at += static_cast<int64_t>(n);
        end = at;
        continue;
      }
      if (block.empty()) block.resize(kCopyBlock);
      if (f->position != at) {
        if (HostError e = file_system().seek(f->fd, at)) return from_host(e, HostOp::kRead);
        f->position = at;
      }
      if (out_at != at) {
        if (HostError e = file_system().seek(t->fd, at)) return from_host(e, HostOp::kWrite);
        out_at = at;
      }
      std::size_t want = static_cast<std::size_t>(std::min<int64_t>(stop - at, kCopyBlock));
      std::size_t got = 0;
      if (int failed = read(from, block.data(), want, &got)) return failed;
      if (got == 0) {
        ended = true;
        break;
      }
      std::size_t put = 0;
      if (int failed = write(to, block.data(), got, &put)) return failed;
      if (put < got) return kDiskFull;
      at += static_cast<int64_t>(got);
      out_at = at;
      end = at;
      if (at - written_from >= kKernelPiece) {
        file_system().start_writeback(t->fd, written_from, at - written_from);
        written_from = at;
      }
    }
  }
  f->position = end;
  // A hole at the end of the source: the copy ends at the same size.
  if (!ended && size != INT64_MAX && end < size) {
    HostError err = file_system().set_size(t->fd, size);
    if (err) return from_host(err, HostOp::kWrite);
    t->written = true;
  }
  return kOk;
}

int set_file_time(Handle handle, uint16_t time, uint16_t date) {
  OpenFile* f = lookup(handle);
  if (!f) return kInvalidHandle;
  if (!f->writable) return kAccessDenied;
  if (f->device != Device::kNone) return kOk;
  HostError err = file_system().set_mtime(f->fd, HostTime{static_cast<int64_t>(host_time(time, date)), 0});
  return err ? from_host(err, HostOp::kWrite) : kOk;
}

int create_work_file(const std::string& name, Handle* handle, Replace replace) {
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  // A device takes the bytes as they come: there is nothing to replace.
  if (r.device != Device::kNone) return open_device(r, handle);
  err = check_replaceable(r, replace);
  if (err) return err;
  remove_dead_work_files(r.dir);
  // A dot-name is not a DOS name: no search shows the work file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = child(r.dir, new_work_file_name());
    HostFile fd;
    HostError made = file_system().open(path, kOpenBoth | kOpenCreate | kOpenExclusive, &fd);
    if (made == kErrExists) continue;
    if (made) return from_host(made, HostOp::kOpen);
    // Locked, the work file shows that its writer is alive. Another program
    // that took the lock first, or removed the name meanwhile, took it for
    // a dead writer's: that one is left to it, and another name is tried.
    // A lock or a status that fails otherwise fails the call, and the file
    // just made goes again.
    HostStat held, named;
    HostError step = file_system().lock_exclusive(fd);
    if (step == kErrWouldBlock) {
      file_system().close(fd);
      continue;
    }
    if (!step) step = file_system().fstat(fd, &held);
    if (!step) {
      step = file_system().stat(path, &named);
      if (step == kErrNotFound || (!step && named.id != held.id)) {
        file_system().close(fd);
        continue;
      }
    }
    if (step) {
      file_system().unlink(path);
      file_system().close(fd);
      return from_host(step, HostOp::kOpen);
    }
    OpenFile f;
    f.fd = fd;
    f.host = path;
      f.writable = true;
    f.work = true;
    err = allocate(std::move(f), handle);
    if (err) {
      file_system().unlink(path);
      file_system().close(fd);
      return err;
    }
    // Removed if a signal ends the program before the file is put in place.
    file_system().hold_work_file(fd, path);
    return kOk;
  }
  return kAccessDenied;
}

namespace {

// Flushes a directory's entries to the disk, so that a name just put in
// place outlives a crash; 0 or a DOS error.
int flush_directory(const std::string& dir) {
  HostFile fd;
  HostError err = file_system().open(dir, kOpenRead | kOpenDirectory, &fd);
  if (err) return from_host(err, HostOp::kWrite);
  err = file_system().flush(fd);
  // Some file systems cannot flush a directory on its own: they keep it
  // safe without that.
  if (err == kErrInvalid || err == kErrNotSupported) err = kErrNone;
  HostError closed = file_system().close(fd);
  if (!err) err = closed;
  return err ? from_host(err, HostOp::kWrite) : kOk;
}

}  // namespace

// Every step that can fail comes before the rename, which is the last: the
// work file is flushed and gets its attributes while `name` is as it was,
// and a failure there removes the work file and leaves `name` alone. The
// work file is put in place while its writer still holds the lock (so no
// other program takes it for a dead writer's in between) and closed after;
// from the rename on, the replacement is done.
int commit_work_file(Handle handle, const std::string& name, Replace replace, uint8_t attr, int* unflushed,
                     int* unset_attributes) {
  if (unflushed) *unflushed = kOk;
  if (unset_attributes) *unset_attributes = kOk;
  OpenFile* f = lookup(handle);
  if (f && f->device != Device::kNone) return close(handle);
  if (!f || !f->work) return kInvalidHandle;
  std::string work = f->host;
  HostFile fd = f->fd;
  release(f);
  auto give_up = [&](int err) {
    file_system().unlink(work);
    file_system().close(fd);
    return err;
  };
  Resolved r;
  int err = resolve_file(name, &r);
  if (!err) err = check_replaceable(r, replace);
  if (err) return give_up(err);
  HostStat st;
  if (HostError e = file_system().fstat(fd, &st)) return give_up(from_host(e, HostOp::kWrite));
  // Archive is what every written file gets; read-only, hidden and system
  // are the caller's wish beyond the contents. When only such a wish cannot
  // be written, the file still takes its place as it is (the attribute
  // write left its mode as it was) and the caller learns it through
  // *unset: that failure reaches no critical-error handler.
  int unset = kOk;
  {
    int critical = -1;
    CriticalHandler keep{[](void* ctx, int code) { *static_cast<int*>(ctx) = code; }, &critical};
    bool optional = (attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) != 0;
    CriticalHandler previous = optional ? set_critical_handler(keep) : CriticalHandler{};
    err = write_new_file_attributes(work, st, attr);
    if (optional) set_critical_handler(previous);
    if (err && !optional) return give_up(err);
    if (err) unset = critical >= 0 ? kFirstCriticalError + critical : err;
  }
  if (HostError e = file_system().flush(fd)) return give_up(from_host(e, HostOp::kWrite));
  if (HostError e = file_system().rename(work, r.host)) return give_up(from_host(e, HostOp::kModify));
  if (!r.exists) note_created(r.dir, base_name(r.host));
  // What fails from here on is no failure of the call, so it reaches no
  // critical-error handler: its code is kept as DOS's extended error (19 +
  // the critical code) for the caller to tell.
  int critical = -1;
  CriticalHandler keep{[](void* ctx, int code) { *static_cast<int*>(ctx) = code; }, &critical};
  CriticalHandler previous = set_critical_handler(keep);
  err = flush_directory(r.dir);
  HostError closed = file_system().close(fd);
  if (!err && closed) err = from_host(closed, HostOp::kWrite);
  set_critical_handler(previous);
  if (unflushed) *unflushed = critical >= 0 ? kFirstCriticalError + critical : err;
  if (unset_attributes) *unset_attributes = unset;
  return kOk;
}

void discard_work_file(Handle handle) {
  OpenFile* f = lookup(handle);
  if (f && f->device != Device::kNone) {
    close(handle);
    return;
  }
  if (!f || !f->work) return;
  file_system().unlink(f->host);
  file_system().close(f->fd);
  release(f);
}

bool is_work_file_name(std::string_view host_name) {
  if (host_name.size() != kWorkFilePrefix.size() + kWorkFileDigits || !host_name.starts_with(kWorkFilePrefix)) {
    return false;
  }
  for (char c : host_name.substr(kWorkFilePrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  Resolved ra, rb;
  if (resolve_file(a, &ra) || resolve_file(b, &rb) || !ra.exists || !rb.exists) return false;
  return ra.st.id == rb.st.id;
}

}  // namespace dos
