// Faults under the DOS layer at an exact host call, and the walk that fails
// each call of a writing path in turn.
//
// A FaultHost sees one drive D: (also the current directory) in a temporary
// directory and counts the host calls that touch the files below it. It fails
// either every call of some kinds, or only call number N of them, with one
// errno value. walk_faults runs a program in process once for each N until a
// run meets no fault, and checks after each run that the tree holds every
// original byte or the whole replacement, that no work file is left, and that
// the status and standard error say what happened.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace qntest {

// The host calls that touch files, as a FaultHost tells them apart. An open
// counts as kOpenWrite when it may create or change the file.
enum class HostCall {
  kStat, kReadDir, kOpenRead, kOpenWrite, kRead, kWrite, kFstat, kFsync, kClose, kUnlink, kRename, kPermissions,
  kSetMtime, kLock, kGetAttributes, kSetAttributes, kRealPath, kMkdir, kRmdir,
};
const char* call_name(HostCall call);
// Every kind above.
std::set<HostCall> all_calls();
// The calls a host may fail with `error` (I/O: every call; no space: those
// that need room; access, read-only disk: those that change something).
std::set<HostCall> calls_failing_with(dos::HostError error);

class FaultHost : public qntest::ProxyHost {
 public:
  // Fails the calls of the kinds in `fails` with `error`: only the one of
  // number `only` (counted from 1 among them) when `only` is above 0, else
  // every one.
  FaultHost(std::string root, std::set<HostCall> fails, dos::HostError error, long only = 0);

  // Calls of the failing kinds so far, and whether one was failed.
  long counted() const { return counted_; }
  bool hit() const { return !hit_what_.empty(); }
  // "write of /tmp/.../A.TXT" for the first call failed; "" when none was.
  const std::string& hit_what() const { return hit_what_; }
  // The calls counted so far, one line each: "3 write of descriptor 5".
  const std::string& trail() const { return trail_; }

  // When set, only calls on a path that ends with it fail (and count);
  // calls on open files are then never failed.
  std::string path_end;
  // Variables of the environment the programs see besides DOS_DRIVE_D.
  std::vector<std::pair<std::string, std::string>> variables;

  // The drive and the clock: D: is the root and the current directory; the
  // clock stands still at noon, 1 June 2024 (UTC), so runs are alike.
  std::string getenv(const std::string& name) override;
  dos::HostError getcwd(std::string* cwd) override;
  time_t now() override;

  dos::HostError stat(const std::string& p, dos::HostStat* st) override;
  dos::HostError read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) override;
  dos::HostError read_dir_visit(const std::string& p, DirVisitor visit, void* ctx) override;
  dos::HostError open(const std::string& p, dos::OpenMode mode, dos::HostFile* fd) override;
  dos::HostError read(dos::HostFile fd, void* b, std::size_t n, std::size_t* c) override;
  dos::HostError write(dos::HostFile fd, const void* b, std::size_t n, std::size_t* c) override;
  dos::HostError fstat(dos::HostFile fd, dos::HostStat* st) override;
  dos::HostError flush(dos::HostFile fd) override;
  dos::HostError close(dos::HostFile fd) override;
  dos::HostError unlink(const std::string& p) override;
  dos::HostError rename(const std::string& f, const std::string& t) override;
  dos::HostError allow_writing(const std::string& p) override;
  dos::HostError copy_permissions(dos::HostFile from, const std::string& p) override;
  dos::HostError set_mtime(dos::HostFile fd, dos::HostTime t) override;
  dos::HostError lock_exclusive(dos::HostFile fd) override;
  dos::HostError get_attributes(const std::string& p, const dos::HostStat& st, uint8_t* a, bool* h) override;
  dos::HostError set_attributes(const std::string& p, uint8_t a, uint8_t r) override;
  dos::HostError real_path(const std::string& p, std::string* r) override;
  dos::HostError mkdir(const std::string& p) override;
  dos::HostError rmdir(const std::string& p) override;

 private:
  // True when the call of `kind` on `what` is to fail (and counts it).
  bool fails(HostCall kind, const std::string& what);
  bool ours(const std::string& path) const;
  bool ours(dos::HostFile fd) const;
  bool ends_as_asked(const std::string& path) const;
  std::string root_;
  std::set<HostCall> fails_;
  dos::HostError error_;
  long only_;
  long counted_ = 0;
  std::string hit_what_;
  std::string trail_;
  std::set<dos::HostFile> fds_;  // the open files below the root
  // The comparers scan on two threads: the count, the trail and the open
  // files are kept under this lock.
  mutable std::mutex mutex_;
  void forget(dos::HostFile fd);
};

// One run of a program in process: its status and what it printed.
struct InProcessRun {
  int status = -1;
  std::string out, err;
};
// Runs `program` with `args` (args[0] is its name) under `host`.
InProcessRun run_in_process(const qn::Program& program, const std::vector<std::string>& args, ProxyHost& host);

// A writing path for walk_faults.
struct FaultScenario {
  std::function<void(const TempDir&)> prepare;  // writes the tree the run starts from
  std::vector<std::string> args;                // the command line, args[0] the program's name
  // True when the run replaces or changes one thing as a whole: a run that
  // fails must then leave the whole tree as it was. Else each entry is
  // either as it was or as a clean run leaves it.
  bool all_or_nothing = true;
  // True when every time the clean run leaves is one it kept or carried over
  // (a copy carries its source's): a run must then reach it exactly. False
  // when the run writes a file anew, whose time is the moment of writing.
  bool times_carried = true;
  // A file the run gives read-only, hidden or system as a wish beyond its
  // contents: it may end in place without them, with status 0, when the run
  // says so on standard error.
  std::string attributes_wished;
  // Variables of the environment (COMSPEC and the like); see FaultHost.
  std::vector<std::pair<std::string, std::string>> variables;
  // Why runs of this scenario are known to fail still: when set, runs that
  // fail mark the test skipped with this reason and what failed, instead of
  // failing it.
  std::string pending;
};

// Runs the scenario once without faults (status 0, the tree it leaves is the
// goal), then for each error (I/O, no space, access, read-only disk) and each N
// from 1 on, fails call number N of the calls that can fail with it, until a
// run meets no fault. Checks after every run: no work file is left; every
// entry is as it was or as the clean run left it; status 0 only with the
// goal reached whole; a failed run (status above 0) with a line on standard
// error that names the program, and, when all_or_nothing, the whole tree as
// it was. Returns the number of runs that met a fault.
// The first failing run is told in full (its tree, standard error and the
// calls counted up to the fault), each later one in a line.
int walk_faults(const qn::Program& program, const FaultScenario& scenario);

}  // namespace qntest
