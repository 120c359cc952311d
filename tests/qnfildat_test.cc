// QNFILDAT end to end: the real program on a drive D: in a fresh temporary
// directory, with a test command interpreter that records each call.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comparer_fixture.h"
#include "tests/support/testing.h"

// The program's body, built into this test so that it can run over a host
// with a disk failure put under it; its own main is renamed out of the way.

namespace {

using qntest::ComparerTree;
using qntest::RunResult;
using Lines = std::vector<std::string>;

// Source and target with one file of each kind the comparison meets.
void make_pairs(const ComparerTree& tree) {
  tree.file("SRC/A.TXT", "new");  // target older
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("SRC/B.TXT", "same day, other time and contents", "2001-02-03 23:59:58");
  tree.file("DST/B.TXT", "b", "2001-02-03 00:00:00", 0x21);
  tree.file("SRC/C.TXT", "new file");
  tree.file("DST/D.TXT", "only in the target");
  tree.file("SRC/E.TXT", "older source", "1998-08-08 08:08:08");  // target newer
  tree.file("DST/E.TXT", "newer target", "2005-05-05 05:05:04");
  tree.file("SRC/H.SYS", "hidden new", "2004-04-04 04:04:04", 0x26);  // hidden and system files count
  tree.file("SRC/SUB/X.TXT", "a directory is not copied");
}

const Lines kTargetBefore = {
    "DST/A.TXT 20 1999-01-01 10:00:00 old",
    "DST/B.TXT 21 2001-02-03 00:00:00 b",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/E.TXT 20 2005-05-05 05:05:04 newer target",
};
const Lines kTargetCopied = {
    "DST/A.TXT 20 2001-02-03 04:05:06 new",
    "DST/B.TXT 21 2001-02-03 00:00:00 b",
    "DST/C.TXT 20 2001-02-03 04:05:06 new file",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/E.TXT 20 1998-08-08 08:08:08 older source",
    "DST/H.SYS 20 2004-04-04 04:04:04 hidden new",
};
const Lines kTargetDeleted = {
    "DST/B.TXT 21 2001-02-03 00:00:00 b",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
};
const Lines kTargetDeletedAndNewCopied = {
    "DST/B.TXT 21 2001-02-03 00:00:00 b",
    "DST/C.TXT 20 2001-02-03 04:05:06 new file",
    "DST/D.TXT 20 2001-02-03 04:05:06 only in the target",
    "DST/H.SYS 20 2004-04-04 04:04:04 hidden new",
};

std::string batch(const std::string& name) {
  return "QNFD.BAT D:\\SRC\\" + name + " D:\\DST D:\\DST\\" + name;
}

TEST(Qnfildat, WithoutSwitchesComparesTheCurrentDirectoryWithItself) {
  for (const Lines& args : {Lines{}, Lines{"A.TXT"}}) {
    SCOPED_TRACE(args.size());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.file("SRC/B.TXT", "b", "1999-01-01 10:00:00");
    const Lines before = tree.snapshot();

    RunResult r = tree.run("qnfildat", args, "SRC");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

TEST(Qnfildat, ChangedAndNewFilesAreDeletedCopiedOrHandedToTheBatchFile) {
  struct Case {
    const char* what;
    Lines args;
    Lines target;    // the target directory afterwards
    Lines commands;  // what the batch file was run with, in order
  };
  const Lines every_one = {batch("A.TXT"), batch("C.TXT"), batch("E.TXT"), batch("H.SYS")};
  const Case cases[] = {
      {"copy, with the source's date and time", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, kTargetCopied, {}},
      {"delete; new files go to the batch file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/D"},
       kTargetDeleted,
       {batch("C.TXT"), batch("H.SYS")}},
      {"delete wins over copy; new files are copied",
       {"/C", "/S:D:\\SRC", "/D", "/T:D:\\DST"},
       kTargetDeletedAndNewCopied,
       {}},
      {"switches run together match nothing", {"/S:D:\\SRC", "/T:D:\\DST", "/C/D"}, kTargetBefore, every_one},
      {"batch file", {"/S:D:\\SRC", "/T:D:\\DST"}, kTargetBefore, every_one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    make_pairs(tree);
    const Lines source = tree.snapshot("SRC");

    RunResult r = tree.run("qnfildat", c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_EQ(tree.snapshot("SRC"), source);
    EXPECT_EQ(qntest::batch_commands(tree.calls()), c.commands);
    for (const qntest::ComspecCall& call : tree.calls()) EXPECT_EQ(call.cwd, tree.drive.path());
  }
}

TEST(Qnfildat, BatchCommandNamesTheSourceFileTheTargetDirectoryAndTheTargetFile) {
  struct Case {
    const char* what;
    Lines args;
    const char* cwd;  // inside the drive
    const char* command;
  };
  const Case cases[] = {
      {"paths as given", {"/S:D:\\SRC", "/T:D:\\DST"}, "", "QNFD.BAT D:\\SRC\\C.TXT D:\\DST D:\\DST\\C.TXT"},
      {"lower case", {"/s:d:\\src", "/t:d:\\dst"}, "", "QNFD.BAT D:\\SRC\\C.TXT D:\\DST D:\\DST\\C.TXT"},
      {"no target: the root, %2 is \\", {"/S:D:\\SRC"}, "", "QNFD.BAT D:\\SRC\\C.TXT \\ \\C.TXT"},
      {"target D:\\ gives %2 = D:\\", {"/S:D:\\SRC", "/T:D:\\"}, "", "QNFD.BAT D:\\SRC\\C.TXT D:\\ D:\\C.TXT"},
      {"target D: is D:\\ too", {"/S:D:\\SRC", "/T:D:"}, "", "QNFD.BAT D:\\SRC\\C.TXT D:\\ D:\\C.TXT"},
      {"relative paths", {"/S:.", "/T:..\\DST"}, "SRC", "QNFD.BAT .\\C.TXT ..\\DST ..\\DST\\C.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/C.TXT", "new file");
    tree.file("DST/Z.TXT", "z");
    tree.file("Z.TXT", "z");
    const Lines before = tree.snapshot();

    RunResult r = tree.run("qnfildat", c.args, c.cwd);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot(), before);
    const auto calls = tree.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Lines{"/C", c.command}));
    EXPECT_EQ(calls[0].cwd, c.cwd[0] ? tree.drive.at(c.cwd) : tree.drive.path());
  }
}

TEST(Qnfildat, WhatTheBatchFileChangesDoesNotChangeWhatIsComparedNext) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "new");
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("SRC/B.TXT", "same");
  tree.file("DST/B.TXT", "same");
  auto options = tree.options();
  // Rewriting B gives it today's date, which is not the source's.
  options.env.emplace_back("FAKE_COMSPEC_WRITE", tree.drive.at("DST/B.TXT") + "=changed by the batch file");

  RunResult r = qntest::run(qntest::program("qnfildat"), {"/S:D:\\SRC", "/T:D:\\DST"}, options);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qntest::batch_commands(tree.calls()), Lines{batch("A.TXT")});
  EXPECT_EQ(tree.drive.read("DST/B.TXT"), "changed by the batch file");
}

TEST(Qnfildat, EmptyOrMissingDirectoryEndsThroughTheReporterBeforeAnythingIsTouched) {
  qntest::expect_unreadable_directories_end_through_the_reporter("qnfildat");
}

// An existing empty target is a target without files: every source file is
// new there, copied with "/C" and handed to QNFD.BAT without it ("/D" alone
// has nothing to delete). A first copy into a new directory works.
TEST(Qnfildat, EmptyTargetDirectoryTakesEverySourceFileAsNew) {
  struct Case {
    Lines args;
    Lines target;
    Lines commands;
  };
  const Case cases[] = {
      {{"/S:D:\\SRC", "/T:D:\\DST", "/C"},
       {"DST/A.TXT 20 2001-02-03 04:05:06 a", "DST/H.SYS 20 2002-02-02 02:02:02 h", "DST/SUB/"},
       {}},
      {{"/S:D:\\SRC", "/T:D:\\DST"}, {"DST/SUB/"}, {batch("A.TXT"), batch("H.SYS")}},
      {{"/S:D:\\SRC", "/T:D:\\DST", "/D"}, {"DST/SUB/"}, {batch("A.TXT"), batch("H.SYS")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.file("SRC/H.SYS", "h", "2002-02-02 02:02:02", 0x26);
    tree.drive.mkdir("DST/SUB");  // a directory is no file

    RunResult r = tree.run("qnfildat", c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_EQ(qntest::batch_commands(tree.calls()), c.commands);
  }
}

TEST(Qnfildat, CopiesKeepThePermissionsAndTheExactTimeOfTheirSource) {
  qntest::expect_copies_keep_permissions_and_exact_time("qnfildat");
}

TEST(Qnfildat, HostFilesWithoutDosNamesAreNamedOnStandardError) { qntest::expect_invisible_files_named("qnfildat"); }

TEST(Qnfildat, FailedActionLeavesItsFileAloneTheOthersAreStillHandledAndTheStatusIs2) {
  struct Case {
    const char* what;
    Lines args;
    std::vector<std::pair<std::string, std::string>> env;  // replaces COMSPEC
    Lines target;
    Lines commands;
    std::string err;  // one line per failed action
  };
  const std::string read_only = "DST/A.TXT 21 1999-01-01 10:00:00 old";
  const std::string no_interpreter =
      "qnfildat: cannot run QNFD.BAT for D:\\SRC\\A.TXT: the command interpreter could not be started\n"
      "qnfildat: cannot run QNFD.BAT for D:\\SRC\\B.TXT: the command interpreter could not be started\n";
  const Case cases[] = {
      {"copy onto a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/C"},
       {},
       {read_only, "DST/B.TXT 20 2001-02-03 04:05:06 new b"},
       {},
       "qnfildat: cannot copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT: access denied\n"},
      {"delete of a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/D"},
       {},
       {read_only},
       {batch("B.TXT")},
       "qnfildat: cannot delete D:\\DST\\A.TXT: access denied\n"},
      {"no command interpreter", {"/S:D:\\SRC", "/T:D:\\DST"}, {{"COMSPEC", ""}}, {read_only}, {}, no_interpreter},
      {"command interpreter that cannot be started",
       {"/S:D:\\SRC", "/T:D:\\DST"},
       {{"COMSPEC", "/nonexistent/command"}},
       {read_only},
       {},
       no_interpreter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00", 0x21);
    tree.file("SRC/B.TXT", "new b");
    auto options = tree.options();
    for (const auto& [name, value] : c.env) {
      std::erase_if(options.env, [&](const auto& v) { return v.first == name; });
      if (!value.empty()) options.env.emplace_back(name, value);
    }

    RunResult r = qntest::run(qntest::program("qnfildat"), c.args, options);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_EQ(qntest::batch_commands(tree.calls()), c.commands);
  }
}

TEST(Qnfildat, DirectoriesOfMoreThanFiveHundredFilesAreComparedWhole) {
  ComparerTree tree;
  tree.file("DST/OLD.TXT", "already there");
  Lines expected;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    tree.file(std::string("SRC/") + name, name);
    expected.push_back(std::string("DST/") + name + " 20 2001-02-03 04:05:06 " + name);
  }
  expected.push_back("DST/OLD.TXT 20 2001-02-03 04:05:06 already there");

  RunResult r = tree.run("qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.snapshot("DST"), expected);
}

// A name missing from a target list that a disk failure cut short may still
// be in the target: it is not taken for a new file, so no copy overwrites a
// file whose date was never looked at. The run fails.
TEST(Qnfildat, TargetScanCutShortByADiskFailureCopiesNoFileAsNew) {
  ComparerTree tree;

  int status = qntest::run_with_target_scan_cut_short(tree, qn::kProgram);

  EXPECT_EQ(status, 2);
  EXPECT_EQ(tree.snapshot("DST"), (Lines{
                                      "DST/A.TXT 20 2001-02-03 04:05:06 new",
                                      "DST/B.TXT 20 2001-02-03 04:05:06 b",
                                      "DST/C.TXT 20 2001-02-03 10:00:00 old c",
                                  }));
}

// A copy killed part-way leaves the old target as it was and a work file
// that nobody holds; the next run into that directory removes it. The copy
// is of a large file, killed once its work file has appeared and grown.
TEST(Qnfildat, KilledCopyLeavesTheOldTargetAndTheNextRunRemovesItsWorkFile) {
  ComparerTree tree;
  constexpr off_t kBig = 256 << 20;
  tree.file("SRC/BIG.DAT", "");
  ASSERT_EQ(::truncate(tree.drive.at("SRC/BIG.DAT").c_str(), kBig), 0);
  qntest::set_mtime(tree.drive.at("SRC/BIG.DAT"), 2001, 2, 3);
  tree.file("DST/BIG.DAT", "the old target", "1999-01-01 10:00:00");
  auto work_files = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    for (const std::string& n : tree.drive.list("DST")) {
      if (n.rfind(".qnwork-", 0) == 0) {
        std::error_code ec;
        found.emplace_back(n, std::filesystem::file_size(tree.drive.at("DST/" + n), ec));
      }
    }
    return found;
  };
  {
    qntest::Background copy(qntest::program("qnfildat"), {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, tree.options());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      auto found = work_files();
      if (found.size() == 1 && found[0].second > 0 && found[0].second < static_cast<std::uintmax_t>(kBig)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copy never showed a growing work file";
      ASSERT_EQ(tree.drive.read("DST/BIG.DAT"), "the old target") << "the copy ended before it could be killed";
    }
    EXPECT_EQ(copy.kill(), 128 + SIGKILL);
  }
  EXPECT_EQ(tree.drive.read("DST/BIG.DAT"), "the old target");
  EXPECT_EQ(qntest::mtime_text(tree.drive.at("DST/BIG.DAT")), "1999-01-01 10:00:00");
  EXPECT_EQ(work_files().size(), 1u);
  // The next run copies a small source into the same directory.
  tree.file("SRC/BIG.DAT", "small now");

  RunResult next = tree.run("qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(tree.drive.list("DST"), Lines{"BIG.DAT"});
  EXPECT_EQ(tree.drive.read("DST/BIG.DAT"), "small now");
}

TEST(Qnfildat, HelpShowsTwoPagesAndTouchesNothing) {
  qntest::expect_help(
      "qnfildat", "QNFILDAT v1.1",
      "Quarnel File Date is designed to allow a user (or administrator) the\r\n"
      "ability to control updating from a source directory to a target directory based\r\n"
      "on file dates gathered at run time as opposed to a control file.  Use:\r\n"
      "\r\n"
      "QNFILDAT /S:source /T:Target /C /D\r\n"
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
      "                 QNFD.BAT will execute.  %1 will be the source path and file.\r\n"
      "                 %2 will be the target path.  %3 is the filename & Target path.\r\n"
      "                 Do whatever you like.\r\n"
      "\r\n");
}

TEST(Qnfildat, HelpWaitsForAKeyAfterEachPage) { qntest::expect_help_waits_for_two_keys("qnfildat"); }

}  // namespace
