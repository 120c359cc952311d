// A test host that fails one step of putting a work file in the place of a
// file: a call on the work file (its flush, time, mode, attribute, rename or
// close) or the flush of its directory afterwards.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"

namespace qntest {

class FailingStepHost : public qntest::ProxyHost {
 public:
  enum class Step {
    kPermissions,     // the work file's mode: permissions copied, or read-only set
    kSetMtime,        // the work file's modification time
    kSetAttributes,   // the work file's attributes
    kFsync,           // the work file's flush
    kRename,          // the work file put in place
    kClose,           // the work file closed, after the rename
    kOpenDirectory,   // the directory opened to be flushed, after the rename
    kFsyncDirectory,  // the directory flushed, after the rename
  };
  // Fails the first call of `step` with `error`; D: is mapped to `drive`,
  // there is no command interpreter, and standard error is kept.
  FailingStepHost(std::string drive, Step step, dos::HostError error = dos::kErrIo)
      : ProxyHost(), drive_(std::move(drive)), step_(step), error_(error) {}

  static const char* name(Step s) {
    switch (s) {
      case Step::kPermissions: return "copy_permissions";
      case Step::kSetMtime: return "set_mtime";
      case Step::kSetAttributes: return "set_attributes";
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

  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    bool directory = (mode & dos::kOpenDirectory) != 0;
    if (directory && fail(Step::kOpenDirectory)) return error_;
    dos::HostError err = inner_files_.open(path, mode, fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (err == 0 && work(path)) work_fds_.insert(*fd);
    if (err == 0 && directory) directory_fds_.insert(*fd);
    return err;
  }
  dos::HostError copy_permissions(dos::HostFile from, const std::string& path) override {
    if (work(path) && fail(Step::kPermissions)) return error_;
    return inner_files_.copy_permissions(from, path);
  }
  dos::HostError set_mtime(dos::HostFile fd, dos::HostTime t) override {
    if (work_fd(fd) && fail(Step::kSetMtime)) return error_;
    return inner_files_.set_mtime(fd, t);
  }
  // Read-only is kept in the mode, which changes first.
  dos::HostError set_attributes(const std::string& path, uint8_t a, uint8_t r) override {
    if (work(path) && (a & dos::kAttrReadOnly) && fail(Step::kPermissions)) return error_;
    if (work(path) && fail(Step::kSetAttributes)) return error_;
    return inner_files_.set_attributes(path, a, r);
  }
  dos::HostError flush(dos::HostFile fd) override {
    if (work_fd(fd) && fail(Step::kFsync)) return error_;
    if (directory_fd(fd) && fail(Step::kFsyncDirectory)) return error_;
    return inner_files_.flush(fd);
  }
  dos::HostError rename(const std::string& from, const std::string& to) override {
    if (work(from) && fail(Step::kRename)) return error_;
    return inner_files_.rename(from, to);
  }
  dos::HostError close(dos::HostFile fd) override {
    bool was_work = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_work = work_fds_.erase(fd) > 0;
      directory_fds_.erase(fd);
    }
    dos::HostError err = inner_files_.close(fd);
    // A close that fails has closed the descriptor all the same.
    if (was_work && fail(Step::kClose)) return error_;
    return err;
  }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_process_.getenv(name);
  }
  bool terminal_write(const std::string&) override { return true; }
  dos::HostError stdout_write(const char* bytes, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out.append(bytes, size);
    return dos::kErrNone;
  }
  dos::HostError stderr_write(const char* bytes, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    said.append(bytes, size);
    return dos::kErrNone;
  }

  bool failed() const { return failed_; }
  std::string out, said;

 private:
  // Whether the last name of `path`, as the host takes it apart, is a
  // work file's.
  bool work(const std::string& path) {
    std::vector<std::string> names;
    return inner_files_.names_below(inner_files_.parent_path(path), path, &names) && names.size() == 1 &&
           dos::is_work_file_name(names[0]);
  }
  bool work_fd(dos::HostFile fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return work_fds_.count(fd) > 0;
  }
  bool directory_fd(dos::HostFile fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return directory_fds_.count(fd) > 0;
  }
  bool fail(Step s) { return s == step_ && !failed_.exchange(true); }

  std::string drive_;
  Step step_;
  dos::HostError error_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::set<dos::HostFile> work_fds_, directory_fds_;
};

}  // namespace qntest
