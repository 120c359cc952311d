#include "tests/support/faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "dos/dos.h"

namespace qntest {
namespace fs = std::filesystem;

const char* call_name(HostCall call) {
  switch (call) {
    case HostCall::kStat: return "stat";
    case HostCall::kReadDir: return "directory read";
    case HostCall::kOpenRead: return "open for reading";
    case HostCall::kOpenWrite: return "open for writing";
    case HostCall::kRead: return "read";
    case HostCall::kWrite: return "write";
    case HostCall::kFstat: return "fstat";
    case HostCall::kFsync: return "fsync";
    case HostCall::kClose: return "close";
    case HostCall::kUnlink: return "unlink";
    case HostCall::kRename: return "rename";
    case HostCall::kChmod: return "chmod";
    case HostCall::kSetMtime: return "time write";
    case HostCall::kLock: return "lock";
    case HostCall::kGetXattr: return "attribute read";
    case HostCall::kSetXattr: return "attribute write";
    case HostCall::kRealPath: return "real path";
    case HostCall::kMkdir: return "mkdir";
    case HostCall::kRmdir: return "rmdir";
  }
  return "?";
}

std::set<HostCall> all_calls() {
  std::set<HostCall> calls;
  for (int c = static_cast<int>(HostCall::kStat); c <= static_cast<int>(HostCall::kRmdir); ++c) {
    calls.insert(static_cast<HostCall>(c));
  }
  return calls;
}

std::set<HostCall> calls_failing_with(int error) {
  using C = HostCall;
  switch (error) {
    case ENOSPC:
      return {C::kOpenWrite, C::kWrite, C::kFsync, C::kClose, C::kRename, C::kSetXattr, C::kMkdir};
    case EACCES:
      return {C::kOpenRead, C::kOpenWrite, C::kUnlink, C::kRename, C::kChmod, C::kSetMtime, C::kSetXattr, C::kMkdir, C::kRmdir};
    case EROFS:
      return {C::kOpenWrite, C::kUnlink, C::kRename, C::kChmod, C::kSetMtime, C::kSetXattr, C::kMkdir, C::kRmdir};
    default:
      return all_calls();
  }
}

FaultHost::FaultHost(std::string root, std::set<HostCall> fails, int error, long only)
    : ProxyHost(dos::host()), root_(std::move(root)), fails_(std::move(fails)), error_(error), only_(only) {}

std::string FaultHost::getenv(const std::string& name) {
  if (name == "DOS_DRIVE_D") return root_;
  return inner_.getenv(name);
}

int FaultHost::getcwd(std::string* cwd) {
  *cwd = root_;
  return 0;
}

time_t FaultHost::now() { return 1717243200; }  // 2024-06-01 12:00:00 UTC

bool FaultHost::ours(const std::string& path) const {
  return path == root_ || path.compare(0, root_.size() + 1, root_ + "/") == 0;
}

bool FaultHost::ours(int fd) const { return fds_.count(fd) != 0; }

bool FaultHost::fails(HostCall kind, const std::string& what) {
  if (!fails_.count(kind)) return false;
  ++counted_;
  if (only_ > 0 && counted_ != only_) return false;
  if (hit_what_.empty()) hit_what_ = std::string(call_name(kind)) + " of " + what;
  return true;
}

#define QN_FAULT_PATH(kind, path) \
  if (ours(path) && fails(kind, path)) return error_
#define QN_FAULT_FD(kind, fd) \
  if (ours(fd) && fails(kind, "descriptor " + std::to_string(fd))) return error_

int FaultHost::stat(const std::string& p, dos::HostStat* st) {
  QN_FAULT_PATH(HostCall::kStat, p);
  return inner_.stat(p, st);
}
int FaultHost::read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) {
  QN_FAULT_PATH(HostCall::kReadDir, p);
  return inner_.read_dir(p, e);
}
int FaultHost::read_dir_visit(const std::string& p, DirVisitor visit, void* ctx) {
  QN_FAULT_PATH(HostCall::kReadDir, p);
  return inner_.read_dir_visit(p, visit, ctx);
}
int FaultHost::open(const std::string& p, int flags, mode_t mode, int* fd) {
  bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  QN_FAULT_PATH(writes ? HostCall::kOpenWrite : HostCall::kOpenRead, p);
  int err = inner_.open(p, flags, mode, fd);
  if (err == 0 && ours(p)) fds_.insert(*fd);
  return err;
}
int FaultHost::read(int fd, void* b, std::size_t n, std::size_t* c) {
  QN_FAULT_FD(HostCall::kRead, fd);
  return inner_.read(fd, b, n, c);
}
int FaultHost::write(int fd, const void* b, std::size_t n, std::size_t* c) {
  if (ours(fd) && fails(HostCall::kWrite, "descriptor " + std::to_string(fd))) {
    *c = 0;
    return error_;
  }
  return inner_.write(fd, b, n, c);
}
int FaultHost::fstat(int fd, dos::HostStat* st) {
  QN_FAULT_FD(HostCall::kFstat, fd);
  return inner_.fstat(fd, st);
}
int FaultHost::fsync(int fd) {
  QN_FAULT_FD(HostCall::kFsync, fd);
  return inner_.fsync(fd);
}
int FaultHost::close(int fd) {
  // A failed close still closes the descriptor, as on POSIX.
  if (ours(fd) && fails(HostCall::kClose, "descriptor " + std::to_string(fd))) {
    fds_.erase(fd);
    inner_.close(fd);
    return error_;
  }
  fds_.erase(fd);
  return inner_.close(fd);
}
int FaultHost::unlink(const std::string& p) {
  QN_FAULT_PATH(HostCall::kUnlink, p);
  return inner_.unlink(p);
}
int FaultHost::rename(const std::string& f, const std::string& t) {
  QN_FAULT_PATH(HostCall::kRename, t);
  return inner_.rename(f, t);
}
int FaultHost::chmod(const std::string& p, mode_t m) {
  QN_FAULT_PATH(HostCall::kChmod, p);
  return inner_.chmod(p, m);
}
int FaultHost::set_mtime(int fd, timespec t) {
  QN_FAULT_FD(HostCall::kSetMtime, fd);
  return inner_.set_mtime(fd, t);
}
int FaultHost::lock_exclusive(int fd) {
  QN_FAULT_FD(HostCall::kLock, fd);
  return inner_.lock_exclusive(fd);
}
int FaultHost::get_xattr(const std::string& p, const std::string& n, std::string* v) {
  QN_FAULT_PATH(HostCall::kGetXattr, p);
  return inner_.get_xattr(p, n, v);
}
int FaultHost::set_xattr(const std::string& p, const std::string& n, const std::string& v) {
  QN_FAULT_PATH(HostCall::kSetXattr, p);
  return inner_.set_xattr(p, n, v);
}
int FaultHost::real_path(const std::string& p, std::string* r) {
  QN_FAULT_PATH(HostCall::kRealPath, p);
  return inner_.real_path(p, r);
}
int FaultHost::mkdir(const std::string& p) {
  QN_FAULT_PATH(HostCall::kMkdir, p);
  return inner_.mkdir(p);
}
int FaultHost::rmdir(const std::string& p) {
  QN_FAULT_PATH(HostCall::kRmdir, p);
  return inner_.rmdir(p);
}

#undef QN_FAULT_PATH
#undef QN_FAULT_FD

InProcessRun run_in_process(const qn::Program& program, const std::vector<std::string>& args, dos::Host& host) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  dos::forget_directory_cache();
  dos::Host* previous = dos::set_host(&host);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  InProcessRun run;
  run.status = qn::run_program(static_cast<int>(argv.size()), argv.data(), program);
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  dos::set_host(previous);
  dos::forget_directory_cache();
  return run;
}

namespace {

// What the host keeps of one entry, its modification time apart.
struct EntryState {
  std::string kept;
  std::string mtime;
  bool operator==(const EntryState& o) const { return kept == o.kept && mtime == o.mtime; }
};
using TreeState = std::map<std::string, EntryState>;

TreeState tree_state(const std::string& root) {
  TreeState tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().string();
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0) continue;
    std::ostringstream kept;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(s.st_mode));
    kept << "mode " << mode;
    EntryState state;
    if (S_ISREG(s.st_mode)) {
      kept << " links " << s.st_nlink;
      char value[512];
      ssize_t v = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
      if (v >= 0) kept << " attribute " << std::string(value, static_cast<std::size_t>(v));
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      kept << " bytes " << bytes.str();
      state.mtime = std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    }
    state.kept = kept.str();
    tree[path.substr(root.size() + 1)] = state;
  }
  return tree;
}

std::string describe(const TreeState& tree) {
  std::string out;
  for (const auto& [name, state] : tree) out += name + ": " + state.kept + " mtime " + state.mtime + "\n";
  return out;
}

std::vector<std::string> work_files(const TreeState& tree) {
  std::vector<std::string> found;
  for (const auto& [name, state] : tree) {
    if (fs::path(name).filename().string().rfind(dos::kWorkFilePrefix, 0) == 0) found.push_back(name);
  }
  return found;
}

}  // namespace

int walk_faults(const qn::Program& program, const FaultScenario& scenario) {
  // The goal: what a run without faults leaves.
  TreeState before, goal;
  {
    TempDir dir;
    scenario.prepare(dir);
    before = tree_state(dir.path());
    FaultHost host(dir.path(), {}, 0);
    InProcessRun clean = run_in_process(program, scenario.args, host);
    EXPECT_EQ(clean.status, 0) << clean.err;
    goal = tree_state(dir.path());
    EXPECT_NE(describe(before), describe(goal)) << "the scenario changes nothing";
  }
  // A written file's time is the time it was written: the goal's times hold
  // only for what it kept or carried over (a copy's time is its source's).
  auto reached = [&](const std::string& name, const EntryState& state) {
    auto g = goal.find(name);
    if (g == goal.end() || g->second.kept != state.kept) return false;
    auto b = before.find(name);
    bool time_is_new = b == before.end() ? g->second.mtime != "" : b->second.mtime != g->second.mtime;
    return g->second.mtime == state.mtime || (time_is_new && !scenario.times_carried);
  };
  int faulted = 0;
  for (int error : {EIO, ENOSPC, EACCES, EROFS}) {
    for (long n = 1;; ++n) {
      TempDir dir;
      scenario.prepare(dir);
      FaultHost host(dir.path(), calls_failing_with(error), error, n);
      InProcessRun run = run_in_process(program, scenario.args, host);
      TreeState after = tree_state(dir.path());
      std::string what = std::string(std::strerror(error)) + " on call " + std::to_string(n) + ", the " +
                         (host.hit() ? host.hit_what() : "run without a fault") + "\nstatus " +
                         std::to_string(run.status) + ", standard error:\n" + run.err + "tree:\n" + describe(after);
      SCOPED_TRACE(what);
      EXPECT_EQ(work_files(after), std::vector<std::string>{});
      std::set<std::string> names;
      for (const auto& [name, state] : before) names.insert(name);
      for (const auto& [name, state] : goal) names.insert(name);
      for (const auto& [name, state] : after) names.insert(name);
      bool all_old = true, all_new = true;
      for (const std::string& name : names) {
        if (fs::path(name).filename().string().rfind(dos::kWorkFilePrefix, 0) == 0) continue;
        auto a = after.find(name);
        auto b = before.find(name);
        bool old = a == after.end() ? b == before.end() : b != before.end() && b->second == a->second;
        bool now = a == after.end() ? goal.count(name) == 0 : reached(name, a->second);
        EXPECT_TRUE(old || now) << name << " is neither as it was nor as a clean run leaves it";
        all_old = all_old && old;
        all_new = all_new && now;
      }
      if (run.status == 0) {
        EXPECT_TRUE(all_new) << "status 0, but the work is not all done";
      } else {
        EXPECT_NE(run.err.find(std::string(program.name) + ": "), std::string::npos)
            << "a failed run says nothing on standard error";
        EXPECT_TRUE(all_old || !scenario.all_or_nothing) << "a failed run changed the tree";
      }
      if (!host.hit()) {
        EXPECT_EQ(run.status, 0);
        break;
      }
      ++faulted;
      if (::testing::Test::HasFailure()) return faulted;  // one failing row tells enough
    }
  }
  return faulted;
}

}  // namespace qntest
