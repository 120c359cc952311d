// What both directory comparers do alike, end to end: each test runs once for
// QNCRC and once for QNFILDAT, the real programs on a drive D: in a fresh
// temporary directory with a test command interpreter that records each call.
// Where the programs differ (CRC or date, files missing from the target,
// which of "/C" and "/D" wins) a tree gives both the same work, or the table
// of comparers names what differs; each program's own rules are tested in
// its own file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comparer_fixture.h"
#include "tests/support/testing.h"

namespace {

using qntest::ComparerTree;
using qntest::RunOptions;
using qntest::RunResult;
using Lines = std::vector<std::string>;

// One comparer: its program, its batch file, and the file of
// `make_one_difference` that it hands to the batch file.
struct Comparer {
  const char* program;
  const char* batch;
  const char* differing;
};

const Comparer kComparers[] = {
    {"qncrc", "QNRC.BAT", "A.TXT"},     // A.TXT: other contents, same date
    {"qnfildat", "QNFD.BAT", "C.TXT"},  // C.TXT: missing from the target
};

// D:\SRC against D:\DST, and against the root, with one file each comparer
// acts on and the other one does not (see kComparers).
void make_one_difference(const ComparerTree& tree) {
  tree.file("SRC/A.TXT", "new");
  tree.file("DST/A.TXT", "old");
  tree.file("A.TXT", "old");
  tree.file("SRC/C.TXT", "new file");
}

// `text` with each '@' replaced by `name`.
std::string with_name(std::string text, const std::string& name) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + name.size())) {
    text.replace(at, 1, name);
  }
  return text;
}

class Comparers : public ::testing::TestWithParam<Comparer> {
 protected:
  const std::string prog = GetParam().program;
  const std::string batch = GetParam().batch;
};

INSTANTIATE_TEST_SUITE_P(Both, Comparers, ::testing::ValuesIn(kComparers),
                         [](const ::testing::TestParamInfo<Comparer>& each) { return each.param.program; });

TEST_P(Comparers, WithoutSwitchesComparesTheCurrentDirectoryWithItself) {
  for (const Lines& args : {Lines{}, Lines{"A.TXT"}}) {
    SCOPED_TRACE(args.size());
    ComparerTree tree;
    tree.file("SRC/A.TXT", "a");
    tree.file("SRC/B.TXT", "b", "1999-01-01 10:00:00");
    const Lines before = tree.snapshot();

    RunResult r = tree.run(prog, args, "SRC");

    tree.expect_untouched(r, 0, "", before);
  }
}

// The batch file gets the source file (%1), the target directory (%2) and
// the target file (%3), spelt as the switches give them ('@' stands for the
// file's name), and runs in the current directory.
TEST_P(Comparers, BatchCommandNamesTheSourceFileTheTargetDirectoryAndTheTargetFile) {
  struct Case {
    const char* what;
    Lines args;
    const char* cwd;  // inside the drive
    const char* files;
  };
  const Case cases[] = {
      {"paths as given", {"/S:D:\\SRC", "/T:D:\\DST"}, "", "D:\\SRC\\@ D:\\DST D:\\DST\\@"},
      {"lower case", {"/s:d:\\src", "/t:d:\\dst"}, "", "D:\\SRC\\@ D:\\DST D:\\DST\\@"},
      {"no target: the root, %2 is \\", {"/S:D:\\SRC"}, "", "D:\\SRC\\@ \\ \\@"},
      {"target D:\\ gives %2 = D:\\", {"/S:D:\\SRC", "/T:D:\\"}, "", "D:\\SRC\\@ D:\\ D:\\@"},
      {"target D: is D:\\ too", {"/S:D:\\SRC", "/T:D:"}, "", "D:\\SRC\\@ D:\\ D:\\@"},
      {"relative paths", {"/S:.", "/T:..\\DST"}, "SRC", ".\\@ ..\\DST ..\\DST\\@"},
      {"closing / stands for \\", {"/S:./", "/T:../DST/"}, "SRC", ".\\@ ../DST ../DST\\@"},
      {"a drive, / between and at the end", {"/S:D:/SRC/", "/T:D:/DST/"}, "", "D:/SRC\\@ D:/DST D:/DST\\@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    make_one_difference(tree);
    const Lines before = tree.snapshot();

    RunResult r = tree.run(prog, c.args, c.cwd);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot(), before);
    const auto calls = tree.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Lines{"/C", batch + " " + with_name(c.files, GetParam().differing)}));
    EXPECT_EQ(calls[0].cwd, c.cwd[0] ? tree.drive.at(c.cwd) : tree.drive.path());
  }
}

// A switch value that ends in "/" names the directory as the same value
// ending in "\\" does: a copy run leaves the same tree, byte for byte.
TEST_P(Comparers, ClosingSlashInAValueIsAClosingBackslash) {
  const Lines forms[] = {
      {"/S:./", "/T:../DST/", "/C"},
      {"/S:.\\", "/T:..\\DST\\", "/C"},
      {"/S:.", "/T:../DST", "/C"},
  };
  Lines expected;
  for (const Lines& args : forms) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ComparerTree tree;
    make_one_difference(tree);
    tree.file("DST/OLD.TXT", "only in the target");
    const Lines before = tree.snapshot();

    RunResult r = tree.run(prog, args, "SRC");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const Lines after = tree.snapshot();
    EXPECT_NE(after, before);  // the differing file was copied
    if (expected.empty()) expected = after;
    EXPECT_EQ(after, expected);
  }
}

// Without "/T:" the target is the root of the current drive. When that is
// the host's root only because C: is not mapped, the run is refused before
// anything is read: one line on standard error, status 1. Only actions that
// cannot reach the host's root even if the refusal failed are run here (the
// batch file, which the test interpreter only records; "/D" of a name the
// root does not hold).
TEST_P(Comparers, DefaultTargetThatIsTheHostRootIsRefused) {
  const std::string why = prog + ": no /T: given, and the default target, the root of the current drive C:, is the "
                                 "host's root directory /; name the target with /T: (/T:\\ for that root itself)\n";
  for (const Lines& args : {Lines{"/S:..\\PHOTOS"}, Lines{"/S:../PHOTOS/", "/D"}, Lines{"/D", "/S:..\\PHOTOS"}}) {
    SCOPED_TRACE(args[0]);
    ComparerTree tree;
    tree.file("PHOTOS/QNZ7Q4XK.JPG", "a photo");
    tree.drive.mkdir("HOME");
    const std::string before = qntest::tree_snapshot(tree.drive.path());
    RunOptions options = tree.options("HOME");
    std::erase_if(options.env, [](const auto& v) { return v.first == "DOS_DRIVE_D"; });

    RunResult r = qntest::run(qntest::program(prog), args, options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, why);
    EXPECT_EQ(qntest::tree_snapshot(tree.drive.path()), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// A current drive C: that a setting maps is what the user named: without
// "/T:" its root is the target, as for any drive. (A "/T:" typed names the
// target itself; the command line test checks that it is taken as named.)
TEST_P(Comparers, MappedCurrentDriveRootIsTheDefaultTarget) {
  ComparerTree tree;
  make_one_difference(tree);
  RunOptions options = tree.options("SRC");
  options.env.emplace_back("DOS_DRIVE_C", tree.drive.path());

  RunResult r = qntest::run(qntest::program(prog), {"/S:."}, options);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(qntest::batch_commands(tree.calls()),
            Lines{batch + " .\\" + GetParam().differing + " \\ \\" + GetParam().differing});
}

// The pairs are compared as they were before the first call: a target file
// that the batch file rewrites (new contents, today's date) is not handed
// over again.
TEST_P(Comparers, WhatTheBatchFileChangesDoesNotChangeWhatIsComparedNext) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "new");
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("SRC/B.TXT", "same");
  tree.file("DST/B.TXT", "same");
  RunOptions options = tree.options();
  options.env.emplace_back("FAKE_COMSPEC_WRITE", tree.drive.at("DST/B.TXT") + "=changed by the batch file");

  RunResult r = qntest::run(qntest::program(prog), {"/S:D:\\SRC", "/T:D:\\DST"}, options);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qntest::batch_commands(tree.calls()), Lines{batch + " D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT"});
  EXPECT_EQ(tree.drive.read("DST/B.TXT"), "changed by the batch file");
}

// A directory that cannot be searched, or a source that holds no file, ends
// the program through the reporter before any file is copied, deleted or
// handed to the batch file. D: holds SRC and DST that would give work to do.
TEST_P(Comparers, EmptyOrMissingDirectoryEndsThroughTheReporterBeforeAnythingIsTouched) {
  struct Case {
    const char* what;
    Lines args;
  };
  const Case cases[] = {
      {"missing source", {"/S:D:\\NONE", "/T:D:\\DST", "/C"}},
      {"source without files", {"/S:D:\\EMPTY", "/T:D:\\DST", "/C"}},
      {"missing target", {"/S:D:\\SRC", "/T:D:\\NONE", "/C"}},
      {"unmapped drive", {"/S:D:\\SRC", "/T:Q:\\DST", "/C"}},
      {"drive not ready", {"/S:D:\\SRC", "/T:E:\\DST", "/C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new", "2002-02-02 02:02:02");
    tree.file("SRC/B.TXT", "only in the source");
    tree.file("DST/A.TXT", "old");
    // Nothing a search would return: a directory, a long name, a dot-file.
    tree.drive.mkdir("EMPTY/SUB");
    tree.file("EMPTY/a long name.txt", "x");
    tree.file("EMPTY/.hidden", "x");
    const Lines before = tree.snapshot();
    RunOptions options = tree.options();
    options.env.emplace_back("DOS_DRIVE_E", tree.outside.at("not-there"));

    RunResult r = qntest::run(qntest::program(prog), c.args, options);

    tree.expect_untouched(r, 1, "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n", before);
  }
}

// Copies carry the source's permission bits (the owner write bit set, as the
// copy is not read-only) and its exact modification time, to the nanosecond:
// never wider permissions, never an older time.
TEST_P(Comparers, CopiesKeepThePermissionsAndTheExactTimeOfTheirSource) {
  struct Case {
    const char* name;
    mode_t source_mode;
    uint8_t source_attr;
    long nanoseconds;
    mode_t copy_mode;
  };
  const Case cases[] = {
      {"PRIVATE.TXT", 0600, 0x20, 123456789, 0600},  // private stays private
      {"RUN.SH", 0755, 0x20, 999999999, 0755},       // executable stays executable
      {"SHARED.TXT", 0664, 0x20, 1, 0664},           // group write kept
      {"LOCKED.TXT", 0400, 0x21, 500000000, 0600},   // a read-only source: the copy is writable by its owner
      {"OTHERS.TXT", 0604, 0x20, 0, 0604},
  };
  ComparerTree tree;
  for (const Case& c : cases) {
    tree.file(std::string("SRC/") + c.name, std::string("new ") + c.name);
    tree.file(std::string("DST/") + c.name, "old", "1999-01-01 10:00:00");
    const std::string source = tree.drive.at(std::string("SRC/") + c.name);
    ::chmod(source.c_str(), c.source_mode);
    if (c.source_attr != 0x20) qntest::set_dos_attr(source, c.source_attr);
    // An odd second and a fraction: what a DOS time cannot hold.
    struct timespec times[2] = {{981173107, c.nanoseconds}, {981173107, c.nanoseconds}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  }

  RunResult r = tree.run(prog, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = std::string("DST/") + c.name;
    struct stat st {};
    ASSERT_EQ(::stat(tree.drive.at(copy).c_str(), &st), 0);
    EXPECT_EQ(tree.drive.read(copy), std::string("new ") + c.name);
    EXPECT_EQ(st.st_mode & 07777, c.copy_mode);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173107);
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
    EXPECT_EQ(qntest::dos_attr(tree.drive.at(copy)), 0x20);
  }
}

// Host files that no search shows, in the source or the target, are named on
// standard error, one line per directory with the count and, by reason,
// the first three names; standard output and what is done are as without
// them.
TEST_P(Comparers, HostFilesWithoutDosNamesAreNamedOnStandardError) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "a");
  tree.file("DST/A.TXT", "a");
  for (const char* name : {"SRC/a long name.txt", "SRC/.profile", "DST/notes.markdown", "DST/x y", "DST/.git",
                           "DST/a.txt", "DST/config.json"}) {
    tree.file(name, "left out");
  }
  tree.drive.mkdir("DST/a long directory");
  const Lines before = tree.snapshot();

  RunResult r = tree.run(prog, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, prog + ": D:\\SRC\\: 2 host files left out: .profile, a long name.txt (not a DOS name)\n" +
                       prog + ": D:\\DST\\: 5 host files left out: .git, config.json, notes.markdown and 1 more (not a DOS " +
                       "name); a.txt (a second host name of one DOS name)\n");
  EXPECT_EQ(tree.snapshot(), before);
}

// A failed copy, delete or call leaves its file alone and is named on
// standard error; the other files are still handled, and the status is 2.
// A.TXT and B.TXT differ in contents and date; the target's A.TXT is
// read-only.
TEST_P(Comparers, FailedActionLeavesItsFileAloneTheOthersAreStillHandledAndTheStatusIs2) {
  struct Case {
    const char* what;
    Lines args;
    const char* comspec;  // replaces the test interpreter when given; "" for none
    Lines target;
    Lines errors;  // one line per failed action, after the program's name
  };
  const std::string read_only = "DST/A.TXT 21 1999-01-01 10:00:00 old";
  const std::string old_b = "DST/B.TXT 20 1999-01-01 10:00:00 old b";
  const Lines no_interpreter = {
      "cannot run " + batch + " for D:\\SRC\\A.TXT: the command interpreter could not be started",
      "cannot run " + batch + " for D:\\SRC\\B.TXT: the command interpreter could not be started"};
  const Case cases[] = {
      {"copy onto a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/C"},
       nullptr,
       {read_only, "DST/B.TXT 20 2001-02-03 04:05:06 new b"},
       {"cannot copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT: access denied"}},
      {"delete of a read-only file",
       {"/S:D:\\SRC", "/T:D:\\DST", "/D"},
       nullptr,
       {read_only},
       {"cannot delete D:\\DST\\A.TXT: access denied"}},
      // Without COMSPEC a program runs the qncmd beside it; a lone copy has none.
      {"no COMSPEC and no qncmd beside the program", {"/S:D:\\SRC", "/T:D:\\DST"}, "", {read_only, old_b},
       no_interpreter},
      {"command interpreter that cannot be started",
       {"/S:D:\\SRC", "/T:D:\\DST"},
       "/nonexistent/command",
       {read_only, old_b},
       no_interpreter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00", 0x21);
    tree.file("SRC/B.TXT", "new b");
    tree.file("DST/B.TXT", "old b", "1999-01-01 10:00:00");
    RunOptions options = tree.options();
    if (c.comspec) qntest::replace_comspec(options, c.comspec);
    std::string err;
    for (const std::string& line : c.errors) err += prog + ": " + line + "\n";

    bool lone = c.comspec && std::string(c.comspec).empty();
    RunResult r = qntest::run(lone ? qntest::lone_program(prog, tree.outside) : qntest::program(prog), c.args, options);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// Both lists hold every file of a directory of 600: the first and the last
// pair differ (contents and date) and are copied; the equal pairs are hidden
// in the target, which a copy would clear, so none of them may be taken for
// a changed or a new file.
TEST_P(Comparers, DirectoriesOfMoreThanFiveHundredFilesAreComparedWhole) {
  ComparerTree tree;
  Lines expected;
  for (int i = 0; i < 600; ++i) {
    const std::string name = qntest::numbered_name(i);
    tree.file("SRC/" + name, name);
    const bool differs = i == 0 || i == 599;
    if (differs) {
      tree.file("DST/" + name, "old", "1999-01-01 10:00:00");
    } else {
      tree.file("DST/" + name, name, "2001-02-03 04:05:06", 0x22);
    }
    expected.push_back("DST/" + name + (differs ? " 20 " : " 22 ") + "2001-02-03 04:05:06 " + name);
  }

  RunResult r = tree.run(prog, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.snapshot("DST"), expected);
}

// On a terminal each of the two help pages waits for a key; an extended key
// ends a wait like any other and leaves nothing for the next one.
TEST_P(Comparers, HelpWaitsForAKeyAfterEachPage) {
  ComparerTree tree;
  tree.file("A.TXT", "x");
  qntest::PtySession session(qntest::program(prog), {"/?"}, tree.options());

  ASSERT_TRUE(session.wait_for("Press a key . . ."));
  EXPECT_TRUE(session.waiting_for_key());
  EXPECT_EQ(session.output().find("Action Tokens:"), std::string::npos);
  session.send("\x1bOP");  // F1
  const std::size_t first = session.output().find("Press a key . . .");
  ASSERT_TRUE(session.wait_for("Action Tokens:", first));
  ASSERT_TRUE(session.wait_for("Press a key . . .", first + 1));
  EXPECT_TRUE(session.waiting_for_key());
  session.send("x");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(session.terminal_normal());
  EXPECT_TRUE(tree.calls().empty());
}

}  // namespace
