// Every program that searches says, in one line on standard error, which
// host files of the directory it searched no search shows and why: names
// that are not DOS names, second host names of one DOS name, symbolic links.
// Standard output keeps its exact bytes, and nothing but what the run was
// asked to do changes. The real programs run on a drive D: in a fresh
// temporary directory.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Names = std::vector<std::string>;

// D: holds three host names of the DOS name README.TXT, a long name, a
// dot-file, a file named like a device, a link to a file outside the drive
// and a link to nothing. The
// exact upper-case name is the one README.TXT denotes.
struct LeftOutTree {
  TempDir drive;
  TempDir outside;
  LeftOutTree() {
    for (const char* name : {"README.TXT", "Readme.Txt", "readme.txt", "a long name.txt", ".profile", "nul.txt"}) {
      drive.write(name, name);
    }
    outside.write("SECRET.TXT", "outside the drive");
    EXPECT_EQ(::symlink(outside.at("SECRET.TXT").c_str(), drive.at("LINK.TXT").c_str()), 0);
    EXPECT_EQ(::symlink("nowhere", drive.at("dangling").c_str()), 0);
  }
  RunResult run(const std::string& prog, const std::vector<std::string>& args) const {
    RunOptions options;
    options.cwd = drive.path();
    options.env = {{"DOS_DRIVE_D", drive.path()}};
    return qntest::run(qntest::program(prog), args, options);
  }
};

// The line after the program's name and the directory searched.
const std::string kLeftOutLine =
    " 7 host files left out: .profile, a long name.txt (not a DOS name); Readme.Txt, readme.txt (a second "
    "host name of one DOS name); LINK.TXT, dangling (a symbolic link); nul.txt (the name of a DOS device)\n";

TEST(LeftOut, EveryProgramThatSearchesNamesWhatNoSearchShowsAndWhy) {
  struct Case {
    const char* prog;
    Names args;
    std::string out;
    Names changed;  // host names that the run replaces, makes or deletes
    int lines = 1;  // the comparers search the directory twice
    const char* directory = ".";
  };
  const Case cases[] = {
      {"qndel", {"*.TXT"}, "\r\n", {"README.TXT"}},
      {"qnsa", {"*.TXT"}, "Files Found:   1 \r\n\r\n", {}},
      {"qndmak", {"*.TXT"},
       "QNDMAK v1.0   Creating a directory of:  *.TXT\r\n\r\nQNDIR.LST has been created.\r\n\r\n\r\n", {"QNDIR.LST"}},
      {"qnmap", {"/S:*.TXT", "/C"}, "Recording:  \r\n   README.TXT\r\n   QNMAP.DAT\r\n\r\nMAP File Written\r\n\r\n\r\n",
       {"QNMAP.DAT"}},
      {"qncrc", {"/S:.", "/T:."}, "", {}, 2, ".\\"},
      {"qnfildat", {"/S:.", "/T:."}, "", {}, 2, ".\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prog);
    LeftOutTree tree;
    const std::string outside = qntest::tree_snapshot(tree.outside.path());

    RunResult r = tree.run(c.prog, c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    std::string err;
    for (int i = 0; i < c.lines; ++i) err += c.prog + std::string(": ") + c.directory + ":" + kLeftOutLine;
    EXPECT_EQ(r.err, err);
    // Only what was asked changed: every other host name is as it was.
    Names expected = {".profile", "LINK.TXT", "README.TXT", "Readme.Txt", "a long name.txt", "dangling",
                      "nul.txt", "readme.txt"};
    for (const std::string& name : c.changed) {
      auto at = std::find(expected.begin(), expected.end(), name);
      if (at != expected.end()) {
        expected.erase(at);
      } else {
        expected.insert(std::upper_bound(expected.begin(), expected.end(), name), name);
      }
    }
    EXPECT_EQ(tree.drive.list(), expected);
    for (const char* name : {"Readme.Txt", "readme.txt", "a long name.txt", ".profile", "nul.txt"}) {
      EXPECT_EQ(tree.drive.read(name), name);
    }
    EXPECT_EQ(qntest::tree_snapshot(tree.outside.path()), outside);
  }
}

// A run that finds nothing still says what it left out, before the
// reporter ends it: here every host name of the directory is left out.
TEST(LeftOut, SaidAlsoWhenTheSearchFindsNothing) {
  TempDir drive;
  drive.write("notes.markdown", "n");
  RunOptions options;
  options.cwd = drive.path();
  options.env = {{"DOS_DRIVE_D", drive.path()}};

  RunResult r = qntest::run(qntest::program("qndel"), {"*.*"}, options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\r\nRequested Files do NOT exist\r\n");
  EXPECT_EQ(r.err,
            "qndel: .: 1 host file left out: notes.markdown (not a DOS name)\n"
            "qndel: cannot search *.*: no matching file\n");
  EXPECT_EQ(drive.list(), Names{"notes.markdown"});
}

// Many names of one reason: the first three by bytes, then how many more.
TEST(LeftOut, ManyNamesShowTheFirstThreeAndHowManyMore) {
  TempDir drive;
  drive.write("A.TXT", "a");
  for (const char* name : {"e long", "d long", "c long", "b long", "a long"}) drive.write(name, "");
  RunOptions options;
  options.cwd = drive.path();
  options.env = {{"DOS_DRIVE_D", drive.path()}};

  RunResult r = qntest::run(qntest::program("qnsa"), {"D:\\*.*"}, options);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Files Found:   1 \r\n\r\n");
  EXPECT_EQ(r.err, "qnsa: D:\\: 5 host files left out: a long, b long, c long and 2 more (not a DOS name)\n");
}

}  // namespace
