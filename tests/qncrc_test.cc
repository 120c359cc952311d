// QNCRC's own rules end to end (comparison by CRC-32, "/C" before "/D", files
// missing from the target left alone, unreadable files) and its help; what
// it does alike with QNFILDAT is tested for both in comparer_test.cc. The
// real program runs on a drive D: in a fresh temporary directory, with a
// test command interpreter that records each call; its body also runs in
// this process over a host with a disk failure put under it.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comparer_fixture.h"
#include "tests/support/cutting_host.h"
#include "tests/support/failing_step_host.h"
#include "tests/support/rewriting_host.h"
#include "tests/support/testing.h"

namespace {

using qntest::ComparerTree;
using qntest::RunResult;
using Lines = std::vector<std::string>;

// Source and target with one file of each kind the comparison meets.
void make_pairs(const ComparerTree& tree) {
  tree.file("SRC/A.TXT", "new");  // other contents, same size
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("SRC/B.TXT", "same", "2003-03-03 03:03:04");  // equal contents, other date and attributes
  tree.file("DST/B.TXT", "same", "1999-09-09 09:09:08", 0x21);
  tree.file("SRC/C.TXT", "only in the source");
  tree.file("DST/D.TXT", "only in the target");
  tree.file("SRC/H.SYS", "hidden new", "2004-04-04 04:04:04", 0x26);  // hidden and system files count
  tree.file("DST/H.SYS", "hidden old", "2001-02-03 04:05:06", 0x26);
  tree.file("SRC/SUB/X.TXT", "a directory is not compared");
  tree.file("DST/SUB", "a file named like a source directory");
}

const Lines kTargetBefore = {
    "DST/A.TXT 20 1999-01-01 10:00:00 old",
    "DST/B.TXT 21 1999-09-09 09:09:08 same",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/H.SYS 26 2001-02-03 04:05:06 hidden old",
    "DST/SUB 20 2001-02-03 04:05:06 a file named like a source directory",
};
const Lines kTargetCopied = {
    "DST/A.TXT 20 2001-02-03 04:05:06 new",
    "DST/B.TXT 21 1999-09-09 09:09:08 same",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/H.SYS 20 2004-04-04 04:04:04 hidden new",
    "DST/SUB 20 2001-02-03 04:05:06 a file named like a source directory",
};
const Lines kTargetDeleted = {
    "DST/B.TXT 21 1999-09-09 09:09:08 same",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/SUB 20 2001-02-03 04:05:06 a file named like a source directory",
};

// By CRC-32: a pair with other contents is acted on whatever the dates and
// attributes; a file missing from the target is not. "/C" wins over "/D".
TEST(Qncrc, DifferingPairsAreCopiedDeletedOrHandedToTheBatchFile) {
  const Lines batch = {"QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT",
                       "QNRC.BAT D:\\SRC\\H.SYS D:\\DST D:\\DST\\H.SYS"};
  qntest::expect_actions(
      "qncrc", make_pairs,
      {
          {"copy, with the source's date and time", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, kTargetCopied, {}},
          {"delete", {"/S:D:\\SRC", "/T:D:\\DST", "/D"}, kTargetDeleted, {}},
          {"copy wins over delete", {"/D", "/S:D:\\SRC", "/C", "/T:D:\\DST"}, kTargetCopied, {}},
          {"switches run together match nothing", {"/S:D:\\SRC", "/T:D:\\DST", "/C/D"}, kTargetBefore, batch},
          {"batch file", {"/S:D:\\SRC", "/T:D:\\DST"}, kTargetBefore, batch},
      });
}

// Only files of exactly the work files' form, left by a writer that is
// gone, are the suite's to remove: the user's own files of near names stay
// as they were when a copy is written beside them.
TEST(Qncrc, CopyRunRemovesDeadWorkFilesButNotTheUsersLookalikes) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "new");
  tree.file("DST/A.TXT", "old");
  Lines users = {".qnwork-0123456789abcdef0", ".qnwork-1", ".qnwork-notes"};
  // A name that differs from the work file's in case alone is a file of its
  // own only where the host's names keep their case (on Windows it is the
  // work file).
  if (!qntest::on_windows()) users.insert(users.begin(), ".qnwork-0123456789ABCDEF");
  for (const std::string& u : users) tree.drive.write("DST/" + u, "the user's " + u);
  tree.drive.write("DST/.qnwork-0123456789abcdef", "left by a killed copy");

  RunResult r = tree.run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  Lines left = users;
  left.push_back("A.TXT");
  EXPECT_EQ(tree.drive.list("DST"), left);
  for (const std::string& u : users) EXPECT_EQ(tree.drive.read("DST/" + u), "the user's " + u);
  EXPECT_EQ(tree.drive.read("DST/A.TXT"), "new");
}

// A target that holds no file has no pair to compare: like a source without
// files it ends the program through the reporter (status 1, so that a batch
// file sees an empty or unmounted target), nothing is done, and standard
// error says that the target holds no files. Names no search shows are
// named too.
TEST(Qncrc, EmptyTargetDirectoryEndsThroughTheReporter) {
  for (const Lines& args : {Lines{"/S:D:\\SRC", "/T:D:\\DST", "/C"}, Lines{"/S:D:\\SRC", "/T:D:\\DST", "/D"},
                            Lines{"/S:D:\\SRC", "/T:D:\\DST"}}) {
    SCOPED_TRACE(args.back());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.drive.mkdir("DST/SUB");  // a directory is no file
    tree.file("DST/a long name.txt", "not a DOS name");
    const std::string before = qntest::tree_snapshot(tree.drive.path());

    RunResult r = tree.run("qncrc", args);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n");
    EXPECT_EQ(r.err,
              "qncrc: D:\\DST\\: 1 host file left out: a long name.txt (not a DOS name)\n"
              "qncrc: D:\\DST\\*.*: the target directory holds no files\n");
    EXPECT_EQ(qntest::tree_snapshot(tree.drive.path()), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// `Base` with D: mapped to `drive`, no command interpreter, the beeps sent
// to the screen counted and standard error kept.
template <typename Base>
class OnDriveD : public Base {
 public:
  template <typename... Args>
  explicit OnDriveD(std::string drive, Args&&... args) : Base(std::forward<Args>(args)...), drive_(std::move(drive)) {}
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return this->inner_process_.getenv(name);
  }
  bool terminal_write(const std::string& bytes) override {
    beeps += std::count(bytes.begin(), bytes.end(), '\a');
    return true;
  }
  dos::HostError stderr_write(const char* bytes, std::size_t size) override {
    said.append(bytes, size);
    return dos::kErrNone;
  }
  std::ptrdiff_t beeps = 0;
  std::string said;  // what the program wrote on standard error

 private:
  std::string drive_;
};

// A host on which reading the files named `unreadable` (host paths) fails
// with an I/O error, as a bad sector does.
class FailingReads : public qntest::ProxyHost {
 public:
  explicit FailingReads(std::vector<std::string> unreadable)
      : ProxyHost(), unreadable_(std::move(unreadable)) {}
  // The two sides are read on two threads: the list of failing handles is
  // shared.
  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    dos::HostError err = inner_files_.open(path, mode, fd);
    if (err == 0 && std::find(unreadable_.begin(), unreadable_.end(), path) != unreadable_.end()) {
      std::lock_guard<std::mutex> lock(mutex_);
      failing_fds_.push_back(*fd);
    }
    return err;
  }
  dos::HostError read(dos::HostFile fd, void* buffer, std::size_t size, std::size_t* count) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(failing_fds_.begin(), failing_fds_.end(), fd) != failing_fds_.end()) return dos::kErrIo;
    }
    return inner_files_.read(fd, buffer, size, count);
  }
  dos::HostError close(dos::HostFile fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failing_fds_.erase(std::remove(failing_fds_.begin(), failing_fds_.end(), fd), failing_fds_.end());
    }
    return inner_files_.close(fd);
  }

 private:
  std::vector<std::string> unreadable_;
  std::mutex mutex_;
  std::vector<dos::HostFile> failing_fds_;
};
using UnreadableFilesHost = OnDriveD<FailingReads>;

// Runs qncrc in this process over `host` with the given arguments.
int run_over(qntest::ProxyHost& host, std::vector<const char*> args) {
  args.insert(args.begin(), "qncrc");
  qntest::Installed previous = qntest::set_host(&host);
  int status = qn::run_program(static_cast<int>(args.size()), args.data(), qn::kProgram);
  qntest::set_host(previous);
  return status;
}

// A file whose CRC cannot be taken says nothing about its contents: its pair
// is left alone, so a good target file is never deleted or overwritten on
// its account. The run says so by its status.
TEST(Qncrc, PairWithAnUnreadableFileIsLeftAlone) {
  for (const char* unreadable : {"SRC/A.TXT", "DST/A.TXT"}) {
    SCOPED_TRACE(unreadable);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "x");
    tree.file("DST/A.TXT", "good");
    tree.file("SRC/B.TXT", "new");
    tree.file("DST/B.TXT", "old");
    UnreadableFilesHost host(tree.drive.path(), Lines{tree.drive.at(unreadable)});

    int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/D"});

    EXPECT_EQ(status, 2);
    EXPECT_EQ(host.said, "qncrc: cannot read D:\\" + std::string(unreadable).replace(3, 1, "\\") + ": read fault\n");
    EXPECT_EQ(tree.drive.list("DST"), Lines{"A.TXT"});
    EXPECT_EQ(tree.drive.read("DST/A.TXT"), "good");
  }
}

// RewritingHost over D:, changing the file `path` at `step`.
using RewrittenSourceHost = OnDriveD<qntest::RewritingHost>;

// A source rewritten while its CRC is taken is read again: held still then,
// its new contents count (here equal to the target's: nothing to do). Rewritten
// at every read it has no CRC, and its pair is left alone like that of a file
// that cannot be read: a beep, a line, status 2.
TEST(Qncrc, SourceRewrittenWhileReadIsReadAgainOrLeftAlone) {
  struct Case {
    const char* what;
    qntest::RewritingHost::Step step;
    int status;
    long beeps;
    std::string said;
  } cases[] = {
      {"once", {.at_read = 2}, 0, 0, ""},
      {"every time", {.at_read = 2, .every = true}, 2, 1,
       "qncrc: cannot read D:\\SRC\\A.DAT: changed by another program while read\n"},
  };
  const std::size_t size = 600 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.DAT", qntest::version_contents(0, size));
    tree.file("DST/A.DAT", qntest::version_contents(1, size), "1999-01-01 10:00:00");
    const Lines before = tree.snapshot("DST");
    RewrittenSourceHost host(tree.drive.path(), tree.drive.at("SRC/A.DAT"), c.step);

    int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(host.beeps, c.beeps);
    EXPECT_EQ(host.said, c.said);
    EXPECT_EQ(tree.snapshot("DST"), before);
  }
}

// A copy takes the target's place by a rename that is its last step that can
// fail: a failure before it (the copy's mode, time, attribute or flush, or
// the rename itself) leaves the old target and no work file, and fails the
// run; one after it (closing, flushing the directory) is a line on standard
// error, and the copy is done.
TEST(Qncrc, CopyFailingAtEachStepOfTakingTheTargetsPlace) {
  using Step = qntest::FailingStepHost::Step;
  struct Case {
    Step step;
    std::string reason;
  } cases[] = {
      {Step::kPermissions, "disk or device failure"},  {Step::kSetMtime, "write fault"},
      {Step::kSetAttributes, "disk or device failure"}, {Step::kFsync, "write fault"},
      {Step::kRename, "disk or device failure"},  {Step::kClose, "write fault"},
      {Step::kOpenDirectory, "write fault"},      {Step::kFsyncDirectory, "write fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qntest::FailingStepHost::name(c.step));
    // A new file on Windows holds archive alone already, as the source
    // does: the copy has no attribute to write.
    if (c.step == Step::kSetAttributes && qntest::on_windows()) continue;
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new", "2004-04-04 04:04:04");
    tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
    const Lines before = tree.snapshot("DST");
    qntest::FailingStepHost host(tree.drive.path(), c.step);

    int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

    EXPECT_TRUE(host.failed());
    EXPECT_EQ(tree.drive.list("DST"), Lines{"A.TXT"});  // no work file left
    if (qntest::FailingStepHost::after_rename(c.step)) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(tree.snapshot("DST"), Lines{"DST/A.TXT 20 2004-04-04 04:04:04 new"});
      EXPECT_EQ(host.said, "qncrc: D:\\DST\\A.TXT is in place but may not be on the disk yet: " + c.reason + "\n");
    } else {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(tree.snapshot("DST"), before);
      EXPECT_EQ(host.said, "qncrc: cannot copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT: " + c.reason + "\n");
    }
  }
}

// CuttingHost over D:.
using CuttingHost = OnDriveD<qntest::CuttingHost>;

// The two sides are read at once, the source on a thread of its own: large
// files cut shorter by another program while a mapped piece of each is
// being taken, on both threads at the same time, fault in the thread that
// takes the piece; each gives its own piece up and reads its file again,
// and the run goes on. Cut to the same bytes, the two files are then equal,
// and nothing is done to the target.
TEST(Qncrc, FilesCutWhileMappedOnEitherSideAreReadAgain) {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer takes the fault of a cut mapping for itself.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  if (!qntest::host_maps_files()) GTEST_SKIP() << "this host reads files, it maps none";
  const std::string common = qntest::version_contents(0, 2 * 1024 * 1024 + 7);
  ComparerTree tree;
  tree.file("SRC/BIG.DAT", common + qntest::version_contents(1, 3 * 1024 * 1024));
  tree.file("DST/BIG.DAT", common + qntest::version_contents(2, 3 * 1024 * 1024));
  const off_t keep = static_cast<off_t>(common.size());
  const bool together = true;  // both pieces under way at once, one on each thread
  CuttingHost host(tree.drive.path(),
                   std::vector<qntest::CuttingHost::Cut>{{tree.drive.at("SRC/BIG.DAT"), keep, 1},
                                                         {tree.drive.at("DST/BIG.DAT"), keep, 1}},
                   together);

  int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/D"});

  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.given_up(), 2);
  EXPECT_EQ(host.beeps, 0);
  EXPECT_EQ(host.said, "");
  EXPECT_EQ(tree.drive.read("DST/BIG.DAT"), common);
}

TEST(Qncrc, EveryFileWhoseCrcCannotBeTakenCostsABeep) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "a");
  tree.file("DST/Z.TXT", "z");
  tree.file("SRC/B.TXT", "b");
  tree.file("DST/B.TXT", "b");
  UnreadableFilesHost host(tree.drive.path(), Lines{tree.drive.at("SRC/A.TXT"), tree.drive.at("DST/Z.TXT")});

  int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.beeps, 2);
  EXPECT_EQ(tree.drive.list("DST"), (Lines{"B.TXT", "Z.TXT"}));
}

TEST(Qncrc, TargetScanCutShortByADiskFailureFailsTheRun) {
  qntest::expect_target_scan_cut_short_handles_only_what_it_saw(qn::kProgram);
}

TEST(Qncrc, HelpShowsTwoPagesAndTouchesNothing) {
  qntest::expect_help(
      "qncrc", "QNcrc v1.0",
      "Quarnel CRC-32 is designed to allow a user (or administrator) the\r\n"
      "ability to control updating from a source directory to a target directory based\r\n"
      "on 32 bit file CRC values gathered at run time as opposed to a control file. Use:\r\n"
      "\r\n"
      "QNcrc /S:source /T:Target /C /D\r\n",
      "QNRC.BAT");
}

}  // namespace
