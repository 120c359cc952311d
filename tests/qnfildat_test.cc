// QNFILDAT's own rules end to end (comparison by date, "/D" before "/C",
// files missing from the target acted on, a copy killed midway) and its
// help; what it does alike with QNCRC is tested for both in comparer_test.cc.
// The real program runs on a drive D: in a fresh temporary directory, with a
// test command interpreter that records each call; its body also runs in
// this process over a host with a disk failure put under it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/comparer_fixture.h"
#include "tests/support/testing.h"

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

// By date: a pair whose dates differ, earlier or later, is acted on, one of
// the same day is not; a file missing from the target is copied with "/C"
// and handed to the batch file without it. "/D" wins over "/C".
TEST(Qnfildat, ChangedAndNewFilesAreDeletedCopiedOrHandedToTheBatchFile) {
  const Lines every_one = {batch("A.TXT"), batch("C.TXT"), batch("E.TXT"), batch("H.SYS")};
  qntest::expect_actions(
      "qnfildat", make_pairs,
      {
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
      });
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

// A failed copy, delete or call on the changed A.TXT keeps no new file from
// its copy or its batch file call, and a new file's failed call is named
// like any other.
TEST(Qnfildat, NewFileIsStillHandledWhenAnActionFails) {
  const std::string cannot_run =
      "qnfildat: cannot run QNFD.BAT for D:\\SRC\\A.TXT: the command interpreter could not be started\n"
      "qnfildat: cannot run QNFD.BAT for D:\\SRC\\B.TXT: the command interpreter could not be started\n";
  struct Case {
    Lines args;
    const char* comspec;  // replaces the test interpreter when given; "" for none (and no qncmd)
    Lines new_file;       // B.TXT in the target afterwards
    Lines commands;
    std::string err;
  };
  const Case cases[] = {
      {{"/S:D:\\SRC", "/T:D:\\DST", "/C"},
       nullptr,
       {"DST/B.TXT 20 2001-02-03 04:05:06 new b"},
       {},
       "qnfildat: cannot copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT: access denied\n"},
      {{"/S:D:\\SRC", "/T:D:\\DST", "/D"},
       nullptr,
       {},
       {batch("B.TXT")},
       "qnfildat: cannot delete D:\\DST\\A.TXT: access denied\n"},
      {{"/S:D:\\SRC", "/T:D:\\DST"}, "", {}, {}, cannot_run},
      {{"/S:D:\\SRC", "/T:D:\\DST"}, "/nonexistent/command", {}, {}, cannot_run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.comspec ? std::string(" COMSPEC=") + c.comspec : ""));
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00", 0x21);
    tree.file("SRC/B.TXT", "new b");
    qntest::RunOptions options = tree.options();
    if (c.comspec) qntest::replace_comspec(options, c.comspec);

    // Without COMSPEC a program runs the qncmd beside it; a lone copy has none.
    bool lone = c.comspec && std::string(c.comspec).empty();
    RunResult r =
        qntest::run(lone ? qntest::lone_program("qnfildat", tree.outside) : qntest::program("qnfildat"), c.args, options);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    Lines target = {"DST/A.TXT 21 1999-01-01 10:00:00 old"};
    target.insert(target.end(), c.new_file.begin(), c.new_file.end());
    EXPECT_EQ(tree.snapshot("DST"), target);
    EXPECT_EQ(qntest::batch_commands(tree.calls()), c.commands);
  }
}

// A source of more than 500 files is read whole: each file missing from the
// target is copied.
TEST(Qnfildat, EveryNewFileOfALargeSourceIsCopied) {
  ComparerTree tree;
  tree.file("DST/OLD.TXT", "already there");
  Lines expected;
  for (int i = 0; i < 600; ++i) {
    tree.file("SRC/" + qntest::numbered_name(i), qntest::numbered_name(i));
    expected.push_back("DST/" + qntest::numbered_name(i) + " 20 2001-02-03 04:05:06 " + qntest::numbered_name(i));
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
  qntest::expect_target_scan_cut_short_handles_only_what_it_saw(qn::kProgram);
}

// A copy killed part-way leaves the old target as it was and a work file
// that nobody holds; the next run into that directory removes it. The copy
// is of a large file, killed once its work file has appeared and grown.
TEST(Qnfildat, KilledCopyLeavesTheOldTargetAndTheNextRunRemovesItsWorkFile) {
  ComparerTree tree;
  constexpr off_t kBig = 256 << 20;
  tree.file("SRC/BIG.DAT", "");
  {
    // Bytes kept on the disk: a hole would be copied at once, as a hole.
    std::ofstream big(tree.drive.at("SRC/BIG.DAT"), std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (off_t at = 0; at < kBig; at += static_cast<off_t>(block.size())) big << block;
  }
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
    EXPECT_EQ(copy.kill(), qntest::kKilledStatus);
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
      "QNFILDAT /S:source /T:Target /C /D\r\n",
      "QNFD.BAT");
}

}  // namespace
