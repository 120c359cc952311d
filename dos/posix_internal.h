// Shared pieces of the POSIX host (host_posix_*.cc): descriptors as the
// layer's handles, errno as the layer's errors, names resolved through no
// link, and the state that signal handlers reach. Only the POSIX host's
// files include this header.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dos/host.h"

namespace dos::posix {

inline int fd_of(HostFile file) { return static_cast<int>(file.id); }
inline HostFile file_of(int fd) { return HostFile{fd}; }

// The layer's error for an errno value.
HostError error_of(int err);
// The same for the errno of the call that just failed.
HostError last_error();

void fill_stat(const struct stat& s, HostStat* st);

// Splits an absolute path into its directory and last component; false for
// a relative path or one with an empty, "." or ".." component. "/" has no
// last component (empty).
bool split_path(const std::string& path, std::string* dir, std::string* last);

// Opens `path` (already split-checked) with the open(2) `flags`, through no
// link at any step: openat2 where the kernel has it, else one directory at
// a time with O_NOFOLLOW. A link as the last component is refused (ELOOP),
// or with O_PATH | O_NOFOLLOW opened as the link itself, the same both
// ways. 0 or an errno value.
int open_no_links(const std::string& path, int flags, mode_t mode, int* fd);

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
  int open(const std::string& dir);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The directory of `path` open, and its last component: 0 or an errno
// (ENOENT for a path the host does not take, EBUSY for "/").
struct InDir {
  DirRef dir;
  std::string last;
  int open(const std::string& path);
};

// Extended attributes of `name` in the directory open as `dir` (of the
// path `path`), never following a link in the last component: directly
// where the kernel can, else through /proc, else on the file opened through
// no link; `dir` AT_FDCWD names `path` itself ("/"). The value's length, or
// -1 with errno set.
ssize_t get_xattr_in(int dir, const std::string& name, const std::string& path, const char* attr, void* buffer,
                     std::size_t size);
// 0, or -1 with errno set.
int set_xattr_in(int dir, const std::string& name, const std::string& path, const char* attr,
                 const std::string& value);

// The DOS attributes of an entry of the directory open as `dir`, from the
// stat `s` just read of it; *held as get_attributes says it.
uint8_t attributes_in(int dir, const std::string& name, const std::string& path, const struct stat& s, bool* held);

// For the signal handlers: the terminal put back as it was, the held work
// files removed (both async-signal-safe), the terminal and interrupt state.
void restore_terminal_now();
void remove_work_files_now();
void install_restorers();
extern volatile sig_atomic_t g_interrupted;
extern int g_interrupt_pipe[2];
void drain_interrupt_pipe();

}  // namespace dos::posix

namespace dos::posix {
// The DOS attributes kept in user.DOSATTRIB and the owner write bit
// (host_posix_attributes.cc); the contracts are those of FileSystem.
HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes, bool* held);
// seen_different: the caller has just seen the stored attributes differ
// (set_changed_attributes), so they are not read again.
HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required, bool seen_different);
HostError allow_writing(const std::string& path);
HostError copy_permissions(int from, const std::string& path);
}  // namespace dos::posix
