// QNCRC end to end: the real program on a drive D: in a fresh temporary
// directory, with a test command interpreter that records each call.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comparer_fixture.h"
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

TEST(Qncrc, WithoutSwitchesComparesTheCurrentDirectoryWithItself) {
  for (const Lines& args : {Lines{}, Lines{"A.TXT"}}) {
    SCOPED_TRACE(args.size());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.file("SRC/B.TXT", "b");
    const Lines before = tree.snapshot();

    RunResult r = tree.run("qncrc", args, "SRC");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

TEST(Qncrc, DifferingPairsAreCopiedDeletedOrHandedToTheBatchFile) {
  struct Case {
    const char* what;
    Lines args;
    Lines target;    // the target directory afterwards
    Lines commands;  // what the batch file was run with, in order
  };
  const Lines batch = {"QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT",
                       "QNRC.BAT D:\\SRC\\H.SYS D:\\DST D:\\DST\\H.SYS"};
  const Case cases[] = {
      {"copy, with the source's date and time", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, kTargetCopied, {}},
      {"delete", {"/S:D:\\SRC", "/T:D:\\DST", "/D"}, kTargetDeleted, {}},
      {"copy wins over delete", {"/D", "/S:D:\\SRC", "/C", "/T:D:\\DST"}, kTargetCopied, {}},
      {"switches run together match nothing", {"/S:D:\\SRC", "/T:D:\\DST", "/C/D"}, kTargetBefore, batch},
      {"batch file", {"/S:D:\\SRC", "/T:D:\\DST"}, kTargetBefore, batch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    make_pairs(tree);
    const Lines source = tree.snapshot("SRC");

    RunResult r = tree.run("qncrc", c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_EQ(tree.snapshot("SRC"), source);
    EXPECT_EQ(qntest::batch_commands(tree.calls()), c.commands);
    for (const qntest::ComspecCall& call : tree.calls()) EXPECT_EQ(call.cwd, tree.drive.path());
  }
}

TEST(Qncrc, BatchCommandNamesTheSourceFileTheTargetDirectoryAndTheTargetFile) {
  struct Case {
    const char* what;
    Lines args;
    const char* cwd;  // inside the drive
    const char* command;
  };
  const Case cases[] = {
      {"paths as given", {"/S:D:\\SRC", "/T:D:\\DST"}, "", "QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT"},
      {"lower case", {"/s:d:\\src", "/t:d:\\dst"}, "", "QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT"},
      {"no target: the root, %2 is \\", {"/S:D:\\SRC"}, "", "QNRC.BAT D:\\SRC\\A.TXT \\ \\A.TXT"},
      {"target D:\\ gives %2 = D:\\", {"/S:D:\\SRC", "/T:D:\\"}, "", "QNRC.BAT D:\\SRC\\A.TXT D:\\ D:\\A.TXT"},
      {"target D: is D:\\ too", {"/S:D:\\SRC", "/T:D:"}, "", "QNRC.BAT D:\\SRC\\A.TXT D:\\ D:\\A.TXT"},
      {"relative paths", {"/S:.", "/T:..\\DST"}, "SRC", "QNRC.BAT .\\A.TXT ..\\DST ..\\DST\\A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("DST/A.TXT", "old");
    tree.file("A.TXT", "old");
    const Lines before = tree.snapshot();

    RunResult r = tree.run("qncrc", c.args, c.cwd);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot(), before);
    const auto calls = tree.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Lines{"/C", c.command}));
    EXPECT_EQ(calls[0].cwd, c.cwd[0] ? tree.drive.at(c.cwd) : tree.drive.path());
  }
}

TEST(Qncrc, WhatTheBatchFileChangesDoesNotChangeWhatIsComparedNext) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "new");
  tree.file("DST/A.TXT", "old");
  tree.file("SRC/B.TXT", "same");
  tree.file("DST/B.TXT", "same");
  auto options = tree.options();
  options.env.emplace_back("FAKE_COMSPEC_WRITE", tree.drive.at("DST/B.TXT") + "=changed by the batch file");

  RunResult r = qntest::run(qntest::program("qncrc"), {"/S:D:\\SRC", "/T:D:\\DST"}, options);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qntest::batch_commands(tree.calls()), Lines{"QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT"});
  EXPECT_EQ(tree.drive.read("DST/B.TXT"), "changed by the batch file");
}

TEST(Qncrc, EmptyOrMissingDirectoryEndsThroughTheReporterBeforeAnythingIsTouched) {
  qntest::expect_unreadable_directories_end_through_the_reporter("qncrc");
}

// An existing empty target is a target without files: there is no pair to
// compare, nothing is done, and the run succeeds.
TEST(Qncrc, EmptyTargetDirectoryHasNoPairs) {
  for (const Lines& args : {Lines{"/S:D:\\SRC", "/T:D:\\DST", "/C"}, Lines{"/S:D:\\SRC", "/T:D:\\DST"}}) {
    SCOPED_TRACE(args.size());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.drive.mkdir("DST/SUB");  // a directory is no file
    const Lines before = tree.snapshot();

    RunResult r = tree.run("qncrc", args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

TEST(Qncrc, CopiesKeepThePermissionsAndTheExactTimeOfTheirSource) {
  qntest::expect_copies_keep_permissions_and_exact_time("qncrc");
}

TEST(Qncrc, HostFilesWithoutDosNamesAreNamedOnStandardError) { qntest::expect_invisible_files_named("qncrc"); }

TEST(Qncrc, FailedActionLeavesItsFileAloneTheOthersAreStillHandledAndTheStatusIs2) {
  struct Case {
    const char* what;
    Lines args;
    std::vector<std::pair<std::string, std::string>> env;  // replaces COMSPEC when given
    Lines target;
    std::string err;  // one line per failed action
  };
  const Lines read_only_kept = {"DST/A.TXT 21 1999-01-01 10:00:00 old"};
  const std::string no_interpreter =
      "qncrc: cannot run QNRC.BAT for D:\\SRC\\A.TXT: the command interpreter could not be started\n"
      "qncrc: cannot run QNRC.BAT for D:\\SRC\\B.TXT: the command interpreter could not be started\n";
  const Case cases[] = {
      {"copy onto a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/C"},
       {},
       {"DST/A.TXT 21 1999-01-01 10:00:00 old", "DST/B.TXT 20 2001-02-03 04:05:06 new b"},
       "qncrc: cannot copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT: access denied\n"},
      {"delete of a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/D"},
       {},
       read_only_kept,
       "qncrc: cannot delete D:\\DST\\A.TXT: access denied\n"},
      {"no command interpreter",
       {"/S:D:\\SRC", "/T:D:\\DST"},
       {{"COMSPEC", ""}},
       {"DST/A.TXT 21 1999-01-01 10:00:00 old", "DST/B.TXT 20 1999-01-01 10:00:00 old b"},
       no_interpreter},
      {"command interpreter that cannot be started",
       {"/S:D:\\SRC", "/T:D:\\DST"},
       {{"COMSPEC", "/nonexistent/command"}},
       {"DST/A.TXT 21 1999-01-01 10:00:00 old", "DST/B.TXT 20 1999-01-01 10:00:00 old b"},
       no_interpreter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00", 0x21);
    tree.file("SRC/B.TXT", "new b");
    tree.file("DST/B.TXT", "old b", "1999-01-01 10:00:00");
    auto options = tree.options();
    for (const auto& [name, value] : c.env) {
      std::erase_if(options.env, [&](const auto& v) { return v.first == name; });
      if (!value.empty()) options.env.emplace_back(name, value);
    }

    RunResult r = qntest::run(qntest::program("qncrc"), c.args, options);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// A host on which reading the files named `unreadable` (host paths) fails
// with an I/O error, as a bad sector does; D: is mapped to `drive`, there is
// no command interpreter, and the beeps sent to the screen are counted.
class UnreadableFilesHost : public dos::ProxyHost {
 public:
  UnreadableFilesHost(std::string drive, std::vector<std::string> unreadable)
      : ProxyHost(dos::host()), drive_(std::move(drive)), unreadable_(std::move(unreadable)) {}
  int open(const std::string& path, int flags, mode_t mode, int* fd) override {
    int err = inner_.open(path, flags, mode, fd);
    if (err == 0 && std::find(unreadable_.begin(), unreadable_.end(), path) != unreadable_.end()) {
      failing_fds_.push_back(*fd);
    }
    return err;
  }
  int read(int fd, void* buffer, std::size_t size, std::size_t* count) override {
    if (std::find(failing_fds_.begin(), failing_fds_.end(), fd) != failing_fds_.end()) return EIO;
    return inner_.read(fd, buffer, size, count);
  }
  int close(int fd) override {
    failing_fds_.erase(std::remove(failing_fds_.begin(), failing_fds_.end(), fd), failing_fds_.end());
    return inner_.close(fd);
  }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_.getenv(name);
  }
  bool terminal_write(const std::string& bytes) override {
    beeps += std::count(bytes.begin(), bytes.end(), '\a');
    return true;
  }
  int stderr_write(const char* bytes, std::size_t size) override {
    said.append(bytes, size);
    return 0;
  }
  long beeps = 0;
  std::string said;  // what the program wrote on standard error

 private:
  std::string drive_;
  std::vector<std::string> unreadable_;
  std::vector<int> failing_fds_;
};

// Runs qncrc in this process over `host` with the given arguments.
int run_over(dos::Host& host, std::vector<const char*> args) {
  args.insert(args.begin(), "qncrc");
  dos::Host* previous = dos::set_host(&host);
  int status = qn::run_program(static_cast<int>(args.size()), args.data(), qn::kProgram);
  dos::set_host(previous);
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
    UnreadableFilesHost host(tree.drive.path(), {tree.drive.at(unreadable)});

    int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/D"});

    EXPECT_EQ(status, 2);
    EXPECT_EQ(host.said, "qncrc: cannot read D:\\" + std::string(unreadable).replace(3, 1, "\\") + ": read fault\n");
    EXPECT_EQ(tree.drive.list("DST"), Lines{"A.TXT"});
    EXPECT_EQ(tree.drive.read("DST/A.TXT"), "good");
  }
}

TEST(Qncrc, EveryFileWhoseCrcCannotBeTakenCostsABeep) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "a");
  tree.file("DST/Z.TXT", "z");
  tree.file("SRC/B.TXT", "b");
  tree.file("DST/B.TXT", "b");
  UnreadableFilesHost host(tree.drive.path(), {tree.drive.at("SRC/A.TXT"), tree.drive.at("DST/Z.TXT")});

  int status = run_over(host, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.beeps, 2);
  EXPECT_EQ(tree.drive.list("DST"), (Lines{"B.TXT", "Z.TXT"}));
}

TEST(Qncrc, DirectoriesOfMoreThanFiveHundredFilesAreComparedWhole) {
  ComparerTree tree;
  Lines expected;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    tree.file(std::string("SRC/") + name, name);
    const bool differs = i == 0 || i == 599;
    tree.file(std::string("DST/") + name, differs ? "old" : name, "1999-01-01 10:00:00");
    expected.push_back(std::string("DST/") + name + " 20 " + (differs ? "2001-02-03 04:05:06 " : "1999-01-01 10:00:00 ") +
                       name);
  }

  RunResult r = tree.run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.snapshot("DST"), expected);
}

// A target search cut short by a disk failure may have missed pairs: the
// pairs it saw are handled, and the run fails.
TEST(Qncrc, TargetScanCutShortByADiskFailureFailsTheRun) {
  ComparerTree tree;

  int status = qntest::run_with_target_scan_cut_short(tree, qn::kProgram);

  EXPECT_EQ(status, 2);
  EXPECT_EQ(tree.snapshot("DST"), (Lines{
                                      "DST/A.TXT 20 2001-02-03 04:05:06 new",
                                      "DST/B.TXT 20 2001-02-03 04:05:06 b",
                                      "DST/C.TXT 20 2001-02-03 10:00:00 old c",
                                  }));
}

TEST(Qncrc, HelpShowsTwoPagesAndTouchesNothing) {
  qntest::expect_help(
      "qncrc", "QNcrc v1.0",
      "Quarnel CRC-32 is designed to allow a user (or administrator) the\r\n"
      "ability to control updating from a source directory to a target directory based\r\n"
      "on 32 bit file CRC values gathered at run time as opposed to a control file. Use:\r\n"
      "\r\n"
      "QNcrc /S:source /T:Target /C /D\r\n"
      "\r\n"
      "    /S:Source    This is the source directory name.  It is the master dir by\r\n"
      "                 which the target directory will be compared.  Only filenames\r\n"
      "                 located in this directory will be checked.\r\n"
      "\r\n"
      "    /T:Target    This is the target directory which will be compared against\r\n"
      "                 the source directory.  Files that exist only here, will not\r\n"
      "                 be checked against the Source directory.\r\n"
      "\r\n"
      "\r\n",
      "Action Tokens:\r\n"
      "\r\n"
      "    /D           Deletes the target file when one of the specified logic\r\n"
      "                 operators tests true.\r\n"
      "    /C           Copies the source dir file into the target dir if one of\r\n"
      "                 the above operators tests true.    \r\n"
      "\r\n"
      "   no token      If /D or /C are not specified, then a batch file named\r\n"
      "                 QNRC.BAT will execute.  %1 will be the source path and file.\r\n"
      "                 %2 will be the target path.  %3 is the filename & Target path.\r\n"
      "                 Do whatever you like.\r\n"
      "\r\n");
}

TEST(Qncrc, HelpWaitsForAKeyAfterEachPage) { qntest::expect_help_waits_for_two_keys("qncrc"); }

}  // namespace
