// Every action lands on the file the user named, end to end: the current
// directory outside every drive, "/" as a separator, stray words, the words a
// Linux user asks for help with, symbolic links, over-long file specifications
// and a second dot. Each case runs the real programs and compares the whole
// tree (names, contents, modes, link targets) before and after.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Every entry under `root`, sorted: path, mode, and the DOS attributes and
// contents of a file, the target of a link. Links are never followed.
void walk(const std::string& root, const std::string& rel, Lines& out) {
  for (const auto& entry : fs::directory_iterator(rel.empty() ? root : root + "/" + rel)) {
    std::string name = (rel.empty() ? "" : rel + "/") + entry.path().filename().string();
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string line = name + " " + std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      out.push_back(line + " -> " + fs::read_symlink(entry.path()).string());
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream f(entry.path(), std::ios::binary);
      std::string contents((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      out.push_back(line + " " + std::to_string(qntest::dos_attr(entry.path().string())) + " [" + contents + "]");
    } else {
      out.push_back(line + " dir");
      walk(root, name, out);
    }
  }
}

Lines tree_of(const std::string& root) {
  Lines out;
  walk(root, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

RunResult run(const std::string& prog, const Lines& args, const std::string& cwd, RunOptions options = {}) {
  options.cwd = cwd;
  return qntest::run(qntest::program(prog), args, options);
}

// With C: mapped and the shell in a directory that no drive holds, or in a
// parent of C:'s directory, a name that needs the current directory finds
// nothing: no program works in another directory, none aborts.
TEST(NamedFile, CurrentDirectoryOutsideEveryDriveFindsNothing) {
  const struct {
    const char* prog;
    Lines args;
    int status;
  } cases[] = {
      {"qndel", {"KEEP.TXT"}, 1},
      {"qnsa", {"KEEP.TXT"}, 1},
      {"qnmap", {}, 1},
      {"qnmap", {"/S:INBOX\\*.*", "/D:\\MAP.DAT"}, 1},
      {"qnfildat", {"/S:INBOX", "/T:\\OUT", "/C"}, 1},
      {"qncrc", {"/S:INBOX", "/T:\\OUT", "/C"}, 1},
  };
  for (const auto& c : cases) {
    for (const char* where : {"DATA", "."}) {
      SCOPED_TRACE(std::string(c.prog) + " in " + where);
      TempDir t;
      t.write("DOSC/INBOX/KEEP.TXT", "c");
      t.write("DOSC/MAP.DAT", "");
      t.mkdir("DOSC/OUT");
      t.write("DATA/INBOX/KEEP.TXT", "outside");
      t.write("DATA/KEEP.TXT", "outside");
      qntest::set_dos_attr(t.at("DATA/KEEP.TXT"), 0x21);
      const Lines before = tree_of(t.path());
      RunOptions o;
      o.env = {{"DOS_DRIVE_C", t.at("DOSC")}};

      RunResult r = run(c.prog, c.args, t.at(where), o);

      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(tree_of(t.path()), before);
    }
  }
}

// "/" separates directories wherever "\" does, and the action names the file
// the search found in the directory it searched; "/P" inside a path is no
// switch.
TEST(NamedFile, SlashSeparatesDirectoriesLikeBackslash) {
  const struct {
    const char* what;
    const char* prog;
    Lines args;           // "@" stands for the host path of the tree
    Lines gone;           // lines of the tree the run removes
    Lines now;            // lines it changes, as they are afterwards
  } cases[] = {
      {"qndel, a host path", "qndel", {"@/JUNK/*.BAK"}, {"JUNK/A.BAK 420 32 [junk]"}, {}},
      {"qndel, /p inside the path", "qndel", {"p/*.bak"}, {"WORK/P/B.BAK 420 32 [p]"}, {}},
      {"qnsa, relative", "qnsa", {"SUB/RO.TXT"}, {}, {"WORK/SUB/RO.TXT 420 0 [s]"}},
      {"qnmap, a host path", "qnmap", {"/S:@/JUNK/*.*", "/D:@/JUNK.MAP"}, {"JUNK/A.BAK 420 32 [junk]"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("JUNK/A.BAK", "junk");
    d.write("JUNK/KEEP.TXT", "keep");
    d.write("JUNK.MAP", "KEEP.TXT\r\n");
    d.write("WORK/A.BAK", "work");
    d.write("WORK/KEEP.TXT", "work keep");
    d.write("WORK/QNMAP.DAT", "QNMAP.DAT\r\n");
    d.write("WORK/RO.TXT", "w");
    d.write("WORK/SUB/RO.TXT", "s");
    d.write("WORK/P/B.BAK", "p");
    qntest::set_dos_attr(d.at("WORK/RO.TXT"), 0x01);
    qntest::set_dos_attr(d.at("WORK/SUB/RO.TXT"), 0x01);
    Lines args = c.args;
    for (auto& arg : args) {
      if (auto at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, d.path());
    }
    Lines expected = tree_of(d.path());
    for (const std::string& line : c.gone) std::erase(expected, line);
    for (const std::string& line : c.now) {
      std::string path = line.substr(0, line.find(' ') + 1);
      std::erase_if(expected, [&](const std::string& e) { return e.compare(0, path.size(), path) == 0; });
      expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());

    RunResult r = run(c.prog, args, d.at("WORK"));

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree_of(d.path()), expected);
  }
}

// A program that takes one file specification refuses further words (a host
// shell's expansion of an unquoted wildcard) and does nothing; a quoted word
// with a blank is one file specification.
TEST(NamedFile, StrayWordsAreRefused) {
  for (const char* prog : {"qndel", "qnsa", "qndmak"}) {
    for (const Lines& args : {Lines{"A.BAK", "B.BAK"}, Lines{"D:\\MY", "DIR\\*.BAK"}, Lines{"/P", "A.BAK", "B.BAK"}}) {
      SCOPED_TRACE(std::string(prog) + " " + args[0] + " " + args[1]);
      TempDir d;
      d.write("A.BAK", "a");
      d.write("B.BAK", "b");
      d.write("MY", "my");
      d.write("MY DIR/C.BAK", "c");
      qntest::set_dos_attr(d.at("A.BAK"), 0x01);
      const Lines before = tree_of(d.path());
      RunOptions o;
      o.env = {{"DOS_DRIVE_D", d.path()}};

      RunResult r = run(prog, args, d.path(), o);

      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(std::string(prog) + ": takes one file specification"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
      EXPECT_EQ(tree_of(d.path()), before);
    }
  }
  // Quoted, the blank belongs to the directory's name.
  TempDir d;
  d.write("MY", "my");
  d.write("MY DIR/C.BAK", "c");
  RunOptions o;
  o.env = {{"DOS_DRIVE_D", d.path()}};
  RunResult r = run("qndel", {"D:\\MY DIR\\*.BAK"}, d.path(), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(d.path()), (Lines{"MY 420 32 [my]", "MY DIR 493 dir"}));
}

// In a switch of the comparers and the map keeper a value ends at a blank; a
// quoted word whose blank would cut a value in two is refused.
TEST(NamedFile, BlankInsideASwitchValueIsRefused) {
  const struct {
    const char* prog;
    Lines args;
  } cases[] = {
      {"qnmap", {"/S:D:\\MY DIR\\*.*"}},
      {"qncrc", {"/S:D:\\MY DIR", "/T:D:\\OUT", "/D"}},
      {"qnfildat", {"/S:D:\\SRC", "/T:D:\\MY DIR", "/C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog);
    TempDir d;
    d.write("MY", "a file named like the first half");
    d.write("QNMAP.DAT", "");
    d.write("MY DIR/A.TXT", "a");
    d.write("SRC/MY", "new");
    d.write("OUT/A.TXT", "b");
    const Lines before = tree_of(d.path());
    RunOptions o;
    o.env = {{"DOS_DRIVE_D", d.path()}};

    RunResult r = run(c.prog, c.args, d.path(), o);

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds a blank"), std::string::npos) << r.err;
    EXPECT_EQ(tree_of(d.path()), before);
  }
}

// "--help", "-h", "-?" show the help and "--version" one line; nothing else
// happens: no delete pass, no batch file, no listing, no stamp.
TEST(NamedFile, HelpAndVersionWordsDoNothingElse) {
  for (const char* prog : {"qncrc", "qnfildat", "qnmap", "qndel", "qnsa", "qndmak", "qnupday"}) {
    for (const char* word : {"--help", "-h", "-?", "--version"}) {
      SCOPED_TRACE(std::string(prog) + " " + word);
      TempDir d;
      TempDir outside;
      d.write("QNMAP.DAT", "QNMAP.DAT\r\n");
      d.write("STRAY.TXT", "stray");
      d.write("QNDIR.LST", "old listing\r\n");
      d.write("UPDAY.BAT", "@ECHO OFF\r\n");
      d.write("SRC/A.TXT", "new");
      d.write("DST/A.TXT", "old");
      const Lines before = tree_of(d.path());
      RunOptions o;
      o.env = {{"DOS_DRIVE_D", d.path()},
               {"COMSPEC", qntest::fake_comspec()},
               {"FAKE_COMSPEC_LOG", outside.at("comspec.log")}};

      RunResult r = run(prog, {word}, d.path(), o);

      EXPECT_EQ(r.status, 0);
      if (std::string(word) == "--version") {
        EXPECT_EQ(r.out, std::string(prog) + " (Quarnel) 1.0.0\n");
      } else {
        EXPECT_NE(r.out.find("Press"), std::string::npos) << r.out;
      }
      EXPECT_EQ(tree_of(d.path()), before);
      EXPECT_FALSE(outside.exists("comspec.log"));
    }
  }
}

// No change ever passes through a symbolic link: links are invisible, to a
// file inside or outside the drive, to a directory, dangling or a loop; a
// link used as a directory is not found.
TEST(NamedFile, SymbolicLinksAreNeverFollowed) {
  const struct {
    const char* prog;
    Lines args;
    int status;
  } cases[] = {
      {"qndel", {"*.*"}, 0},
      {"qnsa", {"*.*"}, 0},
      {"qndel", {"D:\\LNKDIR\\*.*"}, 1},
      {"qnsa", {"D:\\LNKDIR\\*.*"}, 1},
      {"qndel", {"LINKOUT.TXT"}, 1},
      {"qnmap", {"/S:D:\\*.*", "/D:D:\\KEEP\\EMPTY.MAP"}, 0},
      {"qnmap", {"/S:D:\\LNKDIR\\*.*", "/D:D:\\KEEP\\EMPTY.MAP"}, 1},
      {"qnfildat", {"/S:D:\\SRC", "/T:D:\\", "/C"}, 2},  // the new file's name is held by a link
      {"qnfildat", {"/S:D:\\SRC", "/T:D:\\LNKDIR", "/C"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog + std::string(" ") + c.args[0]);
    TempDir t;
    t.write("OUT/SECRET.TXT", "secret");
    t.write("OUT/OTHER.TXT", "other");
    ASSERT_EQ(::chmod(t.at("OUT/SECRET.TXT").c_str(), 0444), 0);
    t.write("D/FILE.TXT", "file");
    t.write("D/KEEP/EMPTY.MAP", "");
    t.write("D/SRC/LINKOUT.TXT", "new from the source");
    ASSERT_EQ(::symlink("FILE.TXT", t.at("D/LINKIN.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(t.at("OUT/SECRET.TXT").c_str(), t.at("D/LINKOUT.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(t.at("OUT").c_str(), t.at("D/LNKDIR").c_str()), 0);
    ASSERT_EQ(::symlink("MISSING", t.at("D/DANGLE").c_str()), 0);
    ASSERT_EQ(::symlink("LOOP", t.at("D/LOOP").c_str()), 0);
    Lines expected = tree_of(t.path());
    // What a run may change: the regular files of the drive's root.
    if (c.status == 0 && std::string(c.prog) == "qndel") std::erase(expected, "D/FILE.TXT 420 32 [file]");
    if (c.status == 0 && std::string(c.prog) == "qnsa") {
      std::replace(expected.begin(), expected.end(), std::string("D/FILE.TXT 420 32 [file]"),
                   std::string("D/FILE.TXT 420 0 [file]"));
    }
    if (c.status == 0 && std::string(c.prog) == "qnmap") std::erase(expected, "D/FILE.TXT 420 32 [file]");
    RunOptions o;
    o.env = {{"DOS_DRIVE_D", t.at("D")}};

    RunResult r = run(c.prog, c.args, t.at("D"), o);

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(tree_of(t.path()), expected);
  }
}

// Over-long file specifications are refused whole; no position wraps into a
// shorter name that addresses another directory.
TEST(NamedFile, OverLongSpecificationsAreRefused) {
  const std::string far = std::string(40000, 'A') + "\\*.*";
  // 65,546 characters that climb back to D:\SAFE: cut at 16 bits they would
  // name D:\VICTIM.
  std::string climbing = "D:\\VICTIM\\";
  while (climbing.size() < 65536) climbing += "X\\..\\";
  climbing += "..\\SAFE\\*.*";
  for (const char* prog : {"qndel", "qnsa", "qnmap"}) {
    for (const std::string& spec : {far, climbing}) {
      SCOPED_TRACE(std::string(prog) + " " + std::to_string(spec.size()));
      TempDir d;
      d.write("SAFE/A.TXT", "safe");
      d.write("VICTIM/A.TXT", "victim");
      d.write("QNMAP.DAT", "QNMAP.DAT\r\n");
      d.write("A.TXT", "here");
      const Lines before = tree_of(d.path());
      RunOptions o;
      o.env = {{"DOS_DRIVE_D", d.path()}};
      std::string arg = std::string(prog) == "qnmap" ? "/S:" + spec : spec;

      RunResult r = run(prog, {arg}, d.path(), o);

      EXPECT_NE(r.status, 0);
      EXPECT_LT(r.status, 128);  // ended, not aborted
      Lines after = tree_of(d.path());
      std::erase_if(after, [](const std::string& l) { return l.compare(0, 10, "QNDIR.LST ") == 0; });
      EXPECT_EQ(after, before);
    }
  }
}

// A second dot makes a file pattern that names no file.
TEST(NamedFile, SecondDotNamesNoFile) {
  for (const char* prog : {"qndel", "qnsa"}) {
    SCOPED_TRACE(prog);
    TempDir d;
    d.write("A.TXT", "a");
    qntest::set_dos_attr(d.at("A.TXT"), 0x01);
    const Lines before = tree_of(d.path());
    RunOptions o;
    o.env = {{"DOS_DRIVE_D", d.path()}};

    RunResult r = run(prog, {"A.TXT."}, d.path(), o);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string(prog) + ": cannot search A.TXT.: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(tree_of(d.path()), before);
  }
}

// Output that never arrived is no success, for every program: a run whose
// standard output is a full disk ends with status 2 and says so.
TEST(NamedFile, UnwrittenStandardOutputFailsTheRun) {
  const struct {
    const char* prog;
    Lines args;
  } cases[] = {
      {"qnsa", {"*.*"}},
      {"qndel", {"*.TXT"}},
      {"qnmap", {"/C"}},
      {"qndmak", {"*.*"}},
      {"qncrc", {"--version"}},
  };
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog);
    TempDir d;
    d.write("A.TXT", "a");
    RunOptions o;
    o.stdout_file = "/dev/full";

    RunResult r = run(c.prog, c.args, d.path(), o);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.prog) + ": standard output: No space left on device\n");
  }
}

}  // namespace
