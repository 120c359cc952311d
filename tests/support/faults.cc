/*
 * Wraps the real host so a test can fail host calls on files below one root directory, then uses
 * that to check a program's writing paths. FaultHost counts every call of a failing kind that
 * touches the root, logs it to a trail, and fails either all of them or only call number `only`.
 * The count, the trail, the first hit and the set of open descriptors are shared by all threads
 * under one mutex. An open below the root records its descriptor, and a close drops it, so that
 * later read, write, flush or close calls on that descriptor can be counted and failed.
 * walk_faults first runs a scenario without faults to learn the goal tree, then reruns it with
 * each error and each N, snapshotting the tree before and after each run to compare them.
 */
#include "tests/support/faults.h"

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

// The text goes into the trail and into hit_what(), as in "write of descriptor 5".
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
    case HostCall::kPermissions: return "permissions";
    case HostCall::kSetMtime: return "time write";
    case HostCall::kLock: return "lock";
    case HostCall::kGetAttributes: return "attribute read";
    case HostCall::kSetAttributes: return "attribute write";
    case HostCall::kRealPath: return "real path";
    case HostCall::kMkdir: return "mkdir";
    case HostCall::kRmdir: return "rmdir";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// The loop counts up through the enumerator values from kStat to kRmdir. The kinds must therefore
// stay in one run with kStat first and kRmdir last.
std::set<HostCall> all_calls() {
  std::set<HostCall> calls;
  for (int c = static_cast<int>(HostCall::kStat); c <= static_cast<int>(HostCall::kRmdir); ++c) {
    calls.insert(static_cast<HostCall>(c));
  }
  return calls;
}

// Any other error, kErrIo included, may fail every kind. With kErrNoSpace, for example, stat, read
// and unlink are never counted or failed.
std::set<HostCall> calls_failing_with(dos::HostError error) {
  using C = HostCall;
  switch (error) {
    case dos::kErrNoSpace:
      return {C::kOpenWrite, C::kWrite, C::kFsync, C::kClose, C::kRename, C::kSetAttributes, C::kMkdir};
    case dos::kErrAccess:
      return {C::kOpenRead, C::kOpenWrite, C::kUnlink, C::kRename, C::kPermissions, C::kSetMtime, C::kSetAttributes, C::kMkdir, C::kRmdir};
    case dos::kErrReadOnlyDisk:
      return {C::kOpenWrite, C::kUnlink, C::kRename, C::kPermissions, C::kSetMtime, C::kSetAttributes, C::kMkdir, C::kRmdir};
    default:
      return all_calls();
  }
}

// An `only` of 0 or less makes every counted call fail. An empty `fails` makes the host count
// nothing, which is how the clean run is made.
FaultHost::FaultHost(std::string root, std::set<HostCall> fails, dos::HostError error, long only)
    : ProxyHost(), root_(std::move(root)), fails_(std::move(fails)), error_(error), only_(only) {}

// DOS_DRIVE_D always names the root. After it the scenario's variables are searched in order, the
// first match wins, and anything else comes from the real process.
std::string FaultHost::getenv(const std::string& name) {
  if (name == "DOS_DRIVE_D") return root_;
  for (const auto& [n, value] : variables) {
    if (n == name) return value;
  }
  return inner_process_.getenv(name);
}

// The current directory is the drive's root, so relative names in a run land below the root.
dos::HostError FaultHost::getcwd(std::string* cwd) {
  *cwd = root_;
  return dos::kErrNone;
}

time_t FaultHost::now() { return 1717243200; }  // 2024-06-01 12:00:00 UTC

// Paths outside the root are never counted or failed.
bool FaultHost::ours(const std::string& path) const {
  return inner_files_.names_below(root_, path, nullptr);
}

// A non-empty path_end makes every descriptor call pass uncounted, since a descriptor carries no
// path to match.
bool FaultHost::ours(dos::HostFile fd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_end.empty() && fds_.count(fd) != 0;
}

void FaultHost::forget(dos::HostFile fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.erase(fd);
}

// An empty path_end matches every path. The size test comes first so that path.size() -
// path_end.size() cannot wrap; for example, "A.TXT" never matches "B".
bool FaultHost::ends_as_asked(const std::string& path) const {
  return path.size() >= path_end.size() && path.compare(path.size() - path_end.size(), path_end.size(), path_end) == 0;
}

// Kinds outside fails_ return before the lock and leave no trace. Each counted call is numbered
// and logged even when it passes. With only_ == 3, calls 1 and 2 pass, 3 fails, and 4 onward pass
// again, and only the first failed call is kept as hit_what_.
bool FaultHost::fails(HostCall kind, const std::string& what) {
  if (!fails_.count(kind)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  ++counted_;
  trail_ += std::to_string(counted_) + " " + call_name(kind) + " of " + what + "\n";
  if (only_ > 0 && counted_ != only_) return false;
  if (hit_what_.empty()) hit_what_ = std::string(call_name(kind)) + " of " + what;
  return true;
}

// fails() is the last test in the condition because it counts. Calls outside the root or not
// ending in path_end must not advance the number that `only` selects.
#define QN_FAULT_PATH(kind, path) \
  if (ours(path) && ends_as_asked(path) && fails(kind, path)) return error_
#define QN_FAULT_FD(kind, fd) \
  if (ours(fd) && fails(kind, "descriptor " + std::to_string(fd.id))) return error_

dos::HostError FaultHost::stat(const std::string& p, dos::HostStat* st) {
  QN_FAULT_PATH(HostCall::kStat, p);
  return inner_files_.stat(p, st);
}
dos::HostError FaultHost::read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) {
  QN_FAULT_PATH(HostCall::kReadDir, p);
  return inner_files_.read_dir(p, e);
}
dos::HostError FaultHost::read_dir_visit(const std::string& p, DirVisitor visit, void* ctx) {
  QN_FAULT_PATH(HostCall::kReadDir, p);
  return inner_files_.read_dir_visit(p, visit, ctx);
}
// An open that may create, change or truncate counts as a writing open, even with only kOpenCreate
// set. The descriptor is recorded only after a successful open below the root, so a failed open
// leaves nothing to forget.
dos::HostError FaultHost::open(const std::string& p, dos::OpenMode mode, dos::HostFile* fd) {
  bool writes = (mode & (dos::kOpenWrite | dos::kOpenCreate | dos::kOpenTruncate)) != 0;
  QN_FAULT_PATH(writes ? HostCall::kOpenWrite : HostCall::kOpenRead, p);
  dos::HostError err = inner_files_.open(p, mode, fd);
  if (err == dos::kErrNone && ours(p)) {
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.insert(*fd);
  }
  return err;
}
dos::HostError FaultHost::read(dos::HostFile fd, void* b, std::size_t n, std::size_t* c) {
  QN_FAULT_FD(HostCall::kRead, fd);
  return inner_files_.read(fd, b, n, c);
}
// The count written is zeroed so the caller sees that no byte was taken.
dos::HostError FaultHost::write(dos::HostFile fd, const void* b, std::size_t n, std::size_t* c) {
  if (ours(fd) && fails(HostCall::kWrite, "descriptor " + std::to_string(fd.id))) {
    *c = 0;
    return error_;
  }
  return inner_files_.write(fd, b, n, c);
}
dos::HostError FaultHost::fstat(dos::HostFile fd, dos::HostStat* st) {
  QN_FAULT_FD(HostCall::kFstat, fd);
  return inner_files_.fstat(fd, st);
}
dos::HostError FaultHost::flush(dos::HostFile fd) {
  QN_FAULT_FD(HostCall::kFsync, fd);
  return inner_files_.flush(fd);
}
dos::HostError FaultHost::close(dos::HostFile fd) {
  // A failed close still closes the descriptor, as on POSIX.
  if (ours(fd) && fails(HostCall::kClose, "descriptor " + std::to_string(fd.id))) {
    // Forgotten before the inner close in both branches, so a descriptor number the host hands out
    // again afterwards is not erased by this call. The inner close's own result is dropped in
    // favour of the injected error.
    forget(fd);
    inner_files_.close(fd);
    return error_;
  }
  forget(fd);
  return inner_files_.close(fd);
}
dos::HostError FaultHost::unlink(const std::string& p) {
  QN_FAULT_PATH(HostCall::kUnlink, p);
  return inner_files_.unlink(p);
}
dos::HostError FaultHost::rename(const std::string& f, const std::string& t) {
  // The fault is keyed on the destination, so path_end and the root test apply to where the file
  // is put, not to the work file.
  QN_FAULT_PATH(HostCall::kRename, t);
  return inner_files_.rename(f, t);
}
dos::HostError FaultHost::allow_writing(const std::string& p) {
  QN_FAULT_PATH(HostCall::kPermissions, p);
  return inner_files_.allow_writing(p);
}
dos::HostError FaultHost::copy_permissions(dos::HostFile from, const std::string& p) {
  QN_FAULT_PATH(HostCall::kPermissions, p);
  return inner_files_.copy_permissions(from, p);
}
dos::HostError FaultHost::set_mtime(dos::HostFile fd, dos::HostTime t) {
  QN_FAULT_FD(HostCall::kSetMtime, fd);
  return inner_files_.set_mtime(fd, t);
}
dos::HostError FaultHost::lock_exclusive(dos::HostFile fd) {
  QN_FAULT_FD(HostCall::kLock, fd);
  return inner_files_.lock_exclusive(fd);
}
dos::HostError FaultHost::get_attributes(const std::string& p, const dos::HostStat& st, uint8_t* a, bool* h) {
  QN_FAULT_PATH(HostCall::kGetAttributes, p);
  return inner_files_.get_attributes(p, st, a, h);
}
dos::HostError FaultHost::set_attributes(const std::string& p, uint8_t a, uint8_t r) {
  QN_FAULT_PATH(HostCall::kSetAttributes, p);
  return inner_files_.set_attributes(p, a, r);
}
dos::HostError FaultHost::real_path(const std::string& p, std::string* r) {
  QN_FAULT_PATH(HostCall::kRealPath, p);
  return inner_files_.real_path(p, r);
}
dos::HostError FaultHost::mkdir(const std::string& p) {
  QN_FAULT_PATH(HostCall::kMkdir, p);
  return inner_files_.mkdir(p);
}
dos::HostError FaultHost::rmdir(const std::string& p) {
  QN_FAULT_PATH(HostCall::kRmdir, p);
  return inner_files_.rmdir(p);
}

#undef QN_FAULT_PATH
#undef QN_FAULT_FD

// The argv pointers point into `args` and stay valid only while it lives. The directory cache is
// cleared before the run and again after it, so no entry seen under another host crosses into or
// out of this run. The previous host is restored once both captures have ended.
InProcessRun run_in_process(const qn::Program& program, const std::vector<std::string>& args, ProxyHost& host) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  dos::forget_directory_cache();
  qntest::Installed previous = qntest::set_host(&host);
  qntest::start_capture(1);
  qntest::start_capture(2);
  InProcessRun run;
  run.status = qn::run_program(static_cast<int>(argv.size()), argv.data(), program);
  run.err = qntest::end_capture(2);
  run.out = qntest::end_capture(1);
  qntest::set_host(previous);
  dos::forget_directory_cache();
  return run;
}

namespace {

// What the host keeps of one entry as DOS sees it, its modification time
// apart.
struct EntryState {
  // Mode, link count, attribute byte and bytes, joined into one string so that comparing it
  // compares all of them.
  std::string kept;
  std::string mtime;
  std::string bytes;  // a file's contents alone
  // bytes is left out because kept already holds the contents. It is kept apart only for the
  // comparison of a file whose attributes were a wish.
  bool operator==(const EntryState& o) const { return kept == o.kept && mtime == o.mtime; }
};
using TreeState = std::map<std::string, EntryState>;

// Keys are paths relative to the root: substr(root.size() + 1) drops the root and its separator,
// so "/tmp/x/SUB/A.TXT" under "/tmp/x" becomes "SUB/A.TXT". Entries that vanish during the scan
// are skipped. Directories and links record their mode alone and an empty mtime.
TreeState tree_state(const std::string& root) {
  TreeState tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().string();
    // The entry itself, not what a link points to; its type and permission
    // bits (set-user-id, set-group-id and sticky included) as the mode shows them.
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) continue;
    std::ostringstream kept;
    char mode[24];
    // The permissions are printed as five octal digits, so 0644 reads "00644", after the type's
    // number.
    std::snprintf(mode, sizeof mode, "%d %05o", static_cast<int>(st.type()), static_cast<unsigned>(st.permissions()));
    kept << "mode " << mode;
    EntryState state;
    if (st.type() == fs::file_type::regular) {
      kept << " links " << fs::hard_link_count(path, ec);
      // The attribute byte as DOS sees it: a file without the stored
      // attribute and one that holds archive alone are alike.
      char attr[8];
      std::snprintf(attr, sizeof attr, "%02x", dos_attr(path));
      kept << " attributes " << attr;
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      kept << " bytes " << bytes.str();
      state.bytes = bytes.str();
      // As finely as the host keeps it (to the nanosecond on POSIX, the
      // tenth of a microsecond on Windows), read through the host: the
      // C runtime of Windows gives whole seconds.
      dos::HostStat host_st;
      // When the host's stat fails, mtime stays empty, and two such states then agree on time.
      if (dos::file_system().stat(path, &host_st) == dos::kErrNone) {
        char time[40];
        std::snprintf(time, sizeof time, "%lld.%09d", static_cast<long long>(host_st.mtime.seconds),
                      static_cast<int>(host_st.mtime.nanoseconds));
        state.mtime = time;
      }
    }
    state.kept = kept.str();
    tree[path.substr(root.size() + 1)] = state;
  }
  return tree;
}

// The map is ordered by name, so two trees holding the same entries always describe alike.
std::string describe(const TreeState& tree) {
  std::string out;
  for (const auto& [name, state] : tree) out += name + ": " + state.kept + " mtime " + state.mtime + "\n";
  return out;
}

// rfind with position 0 is a starts-with test on the entry's last name.
std::vector<std::string> work_files(const TreeState& tree) {
  std::vector<std::string> found;
  for (const auto& [name, state] : tree) {
    if (fs::path(name).filename().string().rfind(dos::kWorkFilePrefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// GTEST_SKIP returns from the function it appears in. Here that is this void helper, so
// walk_faults can still return its count.
void mark_skipped(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

int walk_faults(const qn::Program& program, const FaultScenario& scenario) {
  // The goal: what a run without faults leaves.
  TreeState before, goal;
  {
    TempDir dir;
    scenario.prepare(dir);
    before = tree_state(dir.path());
    FaultHost host(dir.path(), {}, dos::kErrNone);
    host.variables = scenario.variables;
    InProcessRun clean = run_in_process(program, scenario.args, host);
    EXPECT_EQ(clean.status, 0) << clean.err;
    goal = tree_state(dir.path());
    // A scenario that changes nothing would make every run look both old and new, so the checks
    // would prove nothing.
    EXPECT_NE(describe(before), describe(goal)) << "the scenario changes nothing";
  }
  // A time the clean run kept must stay as the run found it; a time it
  // carried over (a copy's, its source's) must be reached exactly; a time
  // it wrote anew is the moment of writing and is not compared.
  auto reached = [&](const std::string& name, const EntryState& state, const TreeState& start) {
    // The entry must be in the goal with the same mode, links, attributes and bytes. If the clean
    // run left its time as it found it, the run must also leave the start's time. Otherwise the
    // goal's time must be matched exactly, but only when times are carried.
    auto g = goal.find(name);
    if (g == goal.end() || g->second.kept != state.kept) return false;
    auto b = before.find(name);
    if (b != before.end() && b->second.mtime == g->second.mtime) {
      auto s = start.find(name);
      return s != start.end() && s->second.mtime == state.mtime;
    }
    return !scenario.times_carried || g->second.mtime == state.mtime;
  };
  int faulted = 0;
  std::string first;   // the first run that failed, in full
  std::string others;  // one line for each later one
  for (dos::HostError error : {dos::kErrIo, dos::kErrNoSpace, dos::kErrAccess, dos::kErrReadOnlyDisk}) {
    // With only_ == n, a run hits a fault only if it makes at least n counted calls. Each error
    // therefore takes the counted calls plus one runs, and the last of these is checked as well.
    for (long n = 1;; ++n) {
      TempDir dir;
      scenario.prepare(dir);
      TreeState start = tree_state(dir.path());
      FaultHost host(dir.path(), calls_failing_with(error), error, n);
      host.variables = scenario.variables;
      InProcessRun run = run_in_process(program, scenario.args, host);
      TreeState after = tree_state(dir.path());
      std::string problems;
      for (const std::string& w : work_files(after)) problems += "work file " + w + " left\n";
      // The union makes entries that were created, deleted or left alone all get checked.
      std::set<std::string> names;
      for (const auto& [name, state] : start) names.insert(name);
      for (const auto& [name, state] : goal) names.insert(name);
      for (const auto& [name, state] : after) names.insert(name);
      bool all_old = true, all_new = true;
      for (const std::string& name : names) {
        // Work files were already reported above and take no part in the old or new test.
        if (fs::path(name).filename().string().rfind(dos::kWorkFilePrefix, 0) == 0) continue;
        auto a = after.find(name);
        auto b = start.find(name);
        // A missing entry is old when the start lacked it, and new when the goal lacks it. So a
        // file the clean run deletes is new once gone and old while still equal to its start.
        bool old = a == after.end() ? b == start.end() : b != start.end() && b->second == a->second;
        bool now = a == after.end() ? goal.count(name) == 0 : reached(name, a->second, start);
        // A file whose read-only, hidden and system are only a wish may be in
        // place without them, when the run says so.
        if (!now && name == scenario.attributes_wished && a != after.end() && goal.count(name) &&
            goal.at(name).bytes == a->second.bytes &&
            run.err.find("its attributes could not be set") != std::string::npos) {
          now = true;
        }
        // A mix across entries passes here when each one alone is old or new. Only all_or_nothing
        // demands that every entry be old.
        if (!old && !now) problems += name + " is neither as it was nor as a clean run leaves it\n";
        all_old = all_old && old;
        all_new = all_new && now;
      }
      // A successful status with any entry still old fails the run.
      if (run.status == 0 && !all_new) problems += "status 0, but the work is not all done\n";
      // The program must name itself as "NAME: " somewhere on standard error when it fails.
      if (run.status != 0 && run.err.find(std::string(program.name) + ": ") == std::string::npos) {
        problems += "a failed run says nothing on standard error\n";
      }
      if (run.status != 0 && scenario.all_or_nothing && !all_old) problems += "a failed run changed the tree\n";
      // Only the final, fault-free run can reach this test, and it must then behave like the clean
      // run.
      if (!host.hit() && run.status != 0) problems += "a run without a fault failed\n";
      std::string fault = std::string(dos::error_text(error)) + " on call " + std::to_string(n) + ", the " +
                          (host.hit() ? host.hit_what() : "run without a fault");
      if (!problems.empty()) {
        if (first.empty()) {
          std::ostringstream text;
          text << fault << "\n" << problems << "status " << run.status << ", standard error:\n"
               << run.err << "tree:\n" << describe(after) << "calls:\n" << host.trail();
          first = text.str();
        } else {
          // A later failing run gives only its first problem line.
          others += fault + ": " + problems.substr(0, problems.find('\n')) + "\n";
        }
      }
      if (!host.hit()) break;
      // faulted counts only runs that hit a fault, never the final clean one.
      ++faulted;
    }
  }
  if (!others.empty()) others = "other runs that failed:\n" + others;
  if (first.empty()) return faulted;
  // A pending reason turns the whole failure into a skip that still carries the details. The count
  // is returned either way.
  if (scenario.pending.empty()) {
    ADD_FAILURE() << first << others;
  } else {
    mark_skipped(scenario.pending + "\n" + first + others);
  }
  return faulted;
}

}  // namespace qntest
