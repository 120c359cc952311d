// The host's file system, as the DOS layer uses it.
//
// Paths are absolute and canonical (no ".", ".." or empty component: the
// host refuses those). No call passes through a symbolic link anywhere in a
// path: a link in an earlier component fails the call (kErrLink); a link in
// the last one is reported by `stat` as kOther and refused by `open`; the
// attribute calls act on the link itself. So nothing the layer does, even
// while another program swaps a directory for a link, acts outside a drive.
// Every call returns kErrNone or why it failed; results come back through
// pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_types.h"

namespace dos {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The host's form of paths. The layer makes every path it hands the host
  // from a drive's root and host names below it, and takes paths apart,
  // only through these, so that a host whose paths look otherwise (other
  // separators, drive letters) stands in without a change above it.
  // The root of the host's tree.
  virtual std::string root_path() = 0;
  // Where the drive `letter` (upper case) lies when no DOS_DRIVE_<L>
  // setting maps it: a host root in canonical form, or "" for a letter
  // the host has no drive for (then the letter is unmapped).
  virtual std::string default_drive_root(char letter) = 0;
  // The path of the entry `name` (one component) of the directory `dir`.
  virtual std::string child_path(const std::string& dir, std::string_view name) = 0;
  // The directory holding `path`; the root for the root itself.
  virtual std::string parent_path(const std::string& path) = 0;
  // True when `path` is `root` or lies below it; then *names, when asked,
  // are the components below `root`, in order.
  virtual bool names_below(const std::string& root, const std::string& path, std::vector<std::string>* names) = 0;

  virtual HostError stat(const std::string& path, HostStat* st) = 0;
  // What stat and get_attributes say of the entry `name` (a last component)
  // of the directory open as `dir` (kOpenRead | kOpenDirectory), read
  // relative to it with no path resolved again: for reading only, since the
  // directory may have moved since it was opened; nothing is ever changed
  // through it. `attributes` and `held` may be null (not read).
  // kErrNotSupported where the host has no such way (the caller then asks
  // by path); by default none, and a proxy does not forward it.
  virtual HostError entry_info(HostFile dir, const std::string& name, HostStat* st, uint8_t* attributes,
                               bool* held);
  virtual HostError read_dir(const std::string& path, std::vector<HostDirEntry>* entries) = 0;
  // Hands the entries of a directory to `visit` one at a time, so that a
  // caller keeping few of them never holds them all. By default through
  // read_dir, so a proxy that overrides read_dir is obeyed.
  using DirVisitor = void (*)(void* ctx, HostDirEntry& entry);
  virtual HostError read_dir_visit(const std::string& path, DirVisitor visit, void* ctx);

  virtual HostError open(const std::string& path, OpenMode mode, HostFile* file) = 0;
  virtual HostError fstat(HostFile file, HostStat* st) = 0;
  virtual HostError read(HostFile file, void* buffer, std::size_t size, std::size_t* count) = 0;
  virtual HostError write(HostFile file, const void* buffer, std::size_t size, std::size_t* count) = 0;
  // Moves the position of the open file to `offset` from its start.
  virtual HostError seek(HostFile file, int64_t offset) = 0;
  // Makes the open file `size` bytes long (a longer one ends in a hole).
  virtual HostError set_size(HostFile file, int64_t size) = 0;
  virtual HostError set_mtime(HostFile file, HostTime mtime) = 0;
  // Starts writing `size` bytes of the open file from `offset` to the disk
  // without waiting for it, so that a later flush finds them written or
  // under way: a long copy then writes while it reads. A hint: by default
  // nothing, and a proxy does not forward it.
  virtual void start_writeback(HostFile file, int64_t offset, int64_t size) { (void)file, (void)offset, (void)size; }
  // Writes what the host holds of the file (or directory) to the disk.
  virtual HostError flush(HostFile file) = 0;
  virtual HostError close(HostFile file) = 0;
  // Takes an exclusive lock on the open file without waiting; kErrWouldBlock
  // while another open of the file holds it. The lock ends with the last
  // close of this open, also when the process dies.
  virtual HostError lock_exclusive(HostFile file) = 0;

  // Hands `size` bytes of the open file from `offset` on to `take`, in
  // pieces read straight from the host's cache (no copy), and sets *taken
  // to the bytes of the pieces `take` finished. kErrNotSupported, with
  // *taken short, where the host cannot map the file or the rest of it (the
  // caller then reads what is left). When another program cuts the file
  // shorter meanwhile, the piece under way is abandoned midway and the call
  // returns kErrNoData: so `take` must change nothing of its caller until it
  // has taken its piece whole. By default there is no such way, and a proxy
  // does not forward it (a proxy that fails `read` sees every byte).
  using PieceTaker = void (*)(void* ctx, const void* data, std::size_t size);
  virtual HostError map_pieces(HostFile file, int64_t offset, int64_t size, PieceTaker take, void* ctx,
                               int64_t* taken);
  // Copies up to `size` bytes of `in` from `in_offset` into `out` at
  // `out_offset` inside the host (which shares the blocks where it can),
  // leaving both positions as they were; *copied is the count, 0 at the end
  // of `in`. kErrNotSupported, kErrCrossDevice or kErrInvalid where the host
  // will not: the caller then reads and writes. By default there is no such
  // way, and a proxy does not forward it.
  virtual HostError copy_range(HostFile in, int64_t in_offset, HostFile out, int64_t out_offset, std::size_t size,
                               std::size_t* copied);
  // The first stretch of data of the open file at or after `offset`, as
  // [*start, *end): the rest up to *end is a hole or the end of the file.
  // kErrEndOfData when nothing but a hole is left; kErrNotSupported where
  // the host cannot tell (all is then data). The position stays. By default
  // the host cannot tell, and a proxy does not forward it.
  virtual HostError next_data(HostFile file, int64_t offset, int64_t* start, int64_t* end);

  virtual HostError unlink(const std::string& path) = 0;
  virtual HostError rename(const std::string& from, const std::string& to) = 0;
  virtual HostError mkdir(const std::string& path) = 0;
  virtual HostError rmdir(const std::string& path) = 0;

  // The DOS attribute byte of the file or directory `path`, whose `st` was
  // just read: what the host keeps of read-only, hidden, system and archive
  // (a file the host keeps nothing for is archive, read-only when its owner
  // may not write it; a directory has kAttrDirectory). *held, when asked,
  // says whether the host holds exactly these as they would be written
  // (false where they are only what a file without them reads as).
  virtual HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes,
                                   bool* held) = 0;
  // Keeps `attributes` (read-only, hidden, system, archive) for `path`, and
  // writes nothing where the host holds exactly these already. Where the
  // host cannot keep a bit of `required`, the file is left as it was and
  // the call returns kErrNotSupported; other bits it cannot keep are let go.
  virtual HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required) = 0;
  // The same for a file whose stored attributes the caller has just seen
  // differ from `attributes` (a search's find): the host need not read them
  // again before writing (the status it reads afresh, for the mode). By
  // default set_attributes, so a proxy that overrides set_attributes sees
  // these calls too; a proxy does not forward it.
  virtual HostError set_changed_attributes(const std::string& path, uint8_t attributes, uint8_t required);
  // Lets the file's owner write it, where the host's permissions alone
  // refuse it (a file made writable by a program that kept them).
  virtual HostError allow_writing(const std::string& path) = 0;
  // Gives the file `path` the permissions of the open file `from`, writable
  // by its owner (a copy that is to stand for the file it copies).
  virtual HostError copy_permissions(HostFile from, const std::string& path) = 0;

  // The canonical absolute form of an existing path (links resolved).
  virtual HostError real_path(const std::string& path, std::string* resolved) = 0;
  // The bytes free for this user on the disk holding `path`.
  virtual HostError free_space(const std::string& path, uint64_t* bytes) = 0;
  // A work file this program made (open as `file`, named `path`) that is to
  // be removed if a signal ends the program before the file is put in place
  // or removed; held until `file` is closed.
  virtual void hold_work_file(HostFile file, const std::string& path) { (void)file, (void)path; }
};

// The file system in force, and a way to put another one in its place
// (returns the previous one; nullptr restores the real one).
FileSystem& file_system();
FileSystem* set_file_system(FileSystem* replacement);

// The real host resolves names with openat2 where the kernel has it, and
// else one directory at a time (no link followed at any step). Tests switch
// the second way on to try it on any kernel; true restores the first.
void use_openat2(bool use);

// Forwards every call to `inner`; override single calls to inject faults.
class ProxyFileSystem : public FileSystem {
 public:
  explicit ProxyFileSystem(FileSystem& inner) : inner_files_(inner) {}
  using F = HostFile;
  using S = const std::string&;
  std::string root_path() override { return inner_files_.root_path(); }
  std::string default_drive_root(char l) override { return inner_files_.default_drive_root(l); }
  std::string child_path(S d, std::string_view n) override { return inner_files_.child_path(d, n); }
  std::string parent_path(S p) override { return inner_files_.parent_path(p); }
  bool names_below(S r, S p, std::vector<std::string>* n) override { return inner_files_.names_below(r, p, n); }
  HostError stat(S p, HostStat* st) override { return inner_files_.stat(p, st); }
  HostError read_dir(S p, std::vector<HostDirEntry>* e) override { return inner_files_.read_dir(p, e); }
  HostError open(S p, OpenMode m, F* f) override { return inner_files_.open(p, m, f); }
  HostError fstat(F f, HostStat* st) override { return inner_files_.fstat(f, st); }
  HostError read(F f, void* b, std::size_t n, std::size_t* c) override { return inner_files_.read(f, b, n, c); }
  HostError write(F f, const void* b, std::size_t n, std::size_t* c) override { return inner_files_.write(f, b, n, c); }
  HostError seek(F f, int64_t o) override { return inner_files_.seek(f, o); }
  HostError set_size(F f, int64_t n) override { return inner_files_.set_size(f, n); }
  HostError set_mtime(F f, HostTime t) override { return inner_files_.set_mtime(f, t); }
  HostError flush(F f) override { return inner_files_.flush(f); }
  HostError close(F f) override { return inner_files_.close(f); }
  HostError lock_exclusive(F f) override { return inner_files_.lock_exclusive(f); }
  // entry_info, set_changed_attributes, start_writeback, map_pieces,
  // copy_range and next_data are not forwarded (see above).
  HostError unlink(S p) override { return inner_files_.unlink(p); }
  HostError rename(S f, S t) override { return inner_files_.rename(f, t); }
  HostError mkdir(S p) override { return inner_files_.mkdir(p); }
  HostError rmdir(S p) override { return inner_files_.rmdir(p); }
  HostError get_attributes(S p, const HostStat& st, uint8_t* a, bool* h) override {
    return inner_files_.get_attributes(p, st, a, h);
  }
  HostError set_attributes(S p, uint8_t a, uint8_t r) override { return inner_files_.set_attributes(p, a, r); }
  HostError allow_writing(S p) override { return inner_files_.allow_writing(p); }
  HostError copy_permissions(F f, S p) override { return inner_files_.copy_permissions(f, p); }
  HostError real_path(S p, std::string* r) override { return inner_files_.real_path(p, r); }
  HostError free_space(S p, uint64_t* b) override { return inner_files_.free_space(p, b); }
  void hold_work_file(F f, S p) override { inner_files_.hold_work_file(f, p); }

 protected:
  FileSystem& inner_files_;
};

}  // namespace dos
