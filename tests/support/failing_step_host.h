// A test host that fails one step of putting a work file in the place of a
// file: a call on the work file (its flush, time, mode, attribute, rename or
// close) or the flush of its directory afterwards.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"

namespace qntest {

class FailingStepHost : public dos::ProxyHost {
 public:
  enum class Step {
    kChmod,           // the work file's mode
    kSetMtime,        // the work file's modification time
    kSetXattr,        // the work file's attribute
    kFsync,           // the work file's flush
    kRename,          // the work file put in place
    kClose,           // the work file closed, after the rename
    kOpenDirectory,   // the directory opened to be flushed, after the rename
    kFsyncDirectory,  // the directory flushed, after the rename
  };
  // Fails the first call of `step` with `error`; D: is mapped to `drive`,
  // there is no command interpreter, and standard error is kept.
  FailingStepHost(std::string drive, Step step, int error = EIO)
      : ProxyHost(dos::host()), drive_(std::move(drive)), step_(step), error_(error) {}

  static const char* name(Step s) {
    switch (s) {
      case Step::kChmod: return "chmod";
      case Step::kSetMtime: return "set_mtime";
      case Step::kSetXattr: return "set_xattr";
      case Step::kFsync: return "fsync";
      case Step::kRename: return "rename";
      case Step::kClose: return "close";
      case Step::kOpenDirectory: return "open of the directory";
      case Step::kFsyncDirectory: return "fsync of the directory";
    }
    return "?";
  }
  // True for the steps that come after the rename.
  static bool after_rename(Step s) {
    return s == Step::kClose || s == Step::kOpenDirectory || s == Step::kFsyncDirectory;
  }

  int open(const std::string& path, int flags, mode_t mode, int* fd) override {
    bool directory = (flags & O_DIRECTORY) != 0;
    if (directory && fail(Step::kOpenDirectory)) return error_;
    int err = inner_.open(path, flags, mode, fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (err == 0 && work(path)) work_fds_.insert(*fd);
    if (err == 0 && directory) directory_fds_.insert(*fd);
    return err;
  }
  int chmod(const std::string& path, mode_t mode) override {
    if (work(path) && fail(Step::kChmod)) return error_;
    return inner_.chmod(path, mode);
  }
  int set_mtime(int fd, timespec t) override {
    if (work_fd(fd) && fail(Step::kSetMtime)) return error_;
    return inner_.set_mtime(fd, t);
  }
  int set_xattr(const std::string& path, const std::string& n, const std::string& v) override {
    if (work(path) && fail(Step::kSetXattr)) return error_;
    return inner_.set_xattr(path, n, v);
  }
  int fsync(int fd) override {
    if (work_fd(fd) && fail(Step::kFsync)) return error_;
    if (directory_fd(fd) && fail(Step::kFsyncDirectory)) return error_;
    return inner_.fsync(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    if (work(from) && fail(Step::kRename)) return error_;
    return inner_.rename(from, to);
  }
  int close(int fd) override {
    bool was_work = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_work = work_fds_.erase(fd) > 0;
      directory_fds_.erase(fd);
    }
    int err = inner_.close(fd);
    // A close that fails has closed the descriptor all the same.
    if (was_work && fail(Step::kClose)) return error_;
    return err;
  }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_.getenv(name);
  }
  bool terminal_write(const std::string&) override { return true; }
  int stdout_write(const char* bytes, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out.append(bytes, size);
    return 0;
  }
  int stderr_write(const char* bytes, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    said.append(bytes, size);
    return 0;
  }

  bool failed() const { return failed_; }
  std::string out, said;

 private:
  static bool work(const std::string& path) {
    return dos::is_work_file_name(path.substr(path.rfind('/') + 1));
  }
  bool work_fd(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return work_fds_.count(fd) > 0;
  }
  bool directory_fd(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return directory_fds_.count(fd) > 0;
  }
  bool fail(Step s) { return s == step_ && !failed_.exchange(true); }

  std::string drive_;
  Step step_;
  int error_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::set<int> work_fds_, directory_fds_;
};

}  // namespace qntest
