// QNMAP end to end: the real program in fresh temporary trees, comparing its
// output, the map file and the files left byte for byte.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/failing_step_host.h"
#include "tests/support/testing.h"
#include "toolkit/cmdline.h"

// The program's body, built into this test so that it can run over a host
// with a fault put under it; its own main is renamed out of the way.
#define main qnmap_program_main
#include "qnmap/qnmap.cc"
#undef main

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Names = std::vector<std::string>;

const std::string kFallback = "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n";

// What a record pass prints, the closing empty line included.
std::string recording(const Names& names, const std::string& verdict = "MAP File Written") {
  std::string out = "Recording:  \r\n";
  for (const std::string& n : names) out += "   " + n + "\r\n";
  return out + "\r\n" + verdict + "\r\n\r\n\r\n";
}

// What a delete pass prints for the files it deletes, and its closing line.
std::string deleting(const Names& full_names) {
  std::string out;
  for (const std::string& n : full_names) out += "Deleting:  \r\n    " + n + "\r\n";
  return out + "\r\n";
}

std::string lines(const Names& names) {
  std::string out;
  for (const std::string& n : names) out += n + "\r\n";
  return out;
}

// Runs QNMAP in `cwd` with D: mapped to `d_root` and any further variables.
RunResult qnmap(const std::string& d_root, const std::string& cwd, const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  options.env.emplace_back("DOS_DRIVE_D", d_root);
  return qntest::run(qntest::program("qnmap"), args, options);
}

TEST(Qnmap, FirstRunRecordsLaterRunDeletesUnlistedFiles) {
  TempDir dir;
  dir.write("B.TXT", "b");
  dir.write("A.TXT", "a");
  dir.write("HID.SYS", "h");
  qntest::set_dos_attr(dir.at("HID.SYS"), 0x06);
  dir.mkdir("SUB");

  RunResult first = qnmap(dir.path(), dir.path(), {});

  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, recording({"A.TXT", "B.TXT", "HID.SYS", "QNMAP.DAT"}));
  EXPECT_EQ(dir.read("QNMAP.DAT"), lines({"A.TXT", "B.TXT", "HID.SYS", "QNMAP.DAT"}));
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
  EXPECT_EQ(dir.list(), (Names{"A.TXT", "B.TXT", "HID.SYS", "QNMAP.DAT", "SUB"}));

  dir.write("B.TXT", "changed");
  for (const auto& [name, attr] : {std::pair{"NEW1.HID", 0x22}, {"NEW2.SYS", 0x04}, {"NEW3.RO", 0x21}}) {
    dir.write(name, "new");
    qntest::set_dos_attr(dir.at(name), static_cast<uint8_t>(attr));
  }
  dir.write("SUB/INNER.TXT", "");

  RunResult later = qnmap(dir.path(), dir.path(), {});

  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, deleting({"NEW1.HID", "NEW2.SYS", "NEW3.RO"}));
  EXPECT_EQ(dir.list(), (Names{"A.TXT", "B.TXT", "HID.SYS", "QNMAP.DAT", "SUB"}));
  EXPECT_EQ(dir.read("B.TXT"), "changed");
  EXPECT_EQ(dir.read("QNMAP.DAT"), lines({"A.TXT", "B.TXT", "HID.SYS", "QNMAP.DAT"}));
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
  EXPECT_EQ(dir.list("SUB"), Names{"INNER.TXT"});
}

// A stray that has another name (a hard link) outside the mapped files loses
// only its name here: the file lives on there with its mode, attribute, time
// and bytes, read-only as it was.
TEST(Qnmap, StrayWithAnotherNameKeepsItsModeAndAttributesThere) {
  TempDir dir;
  dir.write("A.TXT", "a");
  ASSERT_EQ(qnmap(dir.path(), dir.path(), {}).status, 0);
  dir.write("NEW.RO", "new");
  qntest::set_dos_attr(dir.at("NEW.RO"), 0x23);
  dir.mkdir("KEEP");
  ASSERT_EQ(::link(dir.at("NEW.RO").c_str(), dir.at("KEEP/NEW.RO").c_str()), 0);
  std::string keep = qntest::tree_snapshot(dir.at("KEEP"));
  keep.replace(keep.find(" links 2 "), 9, " links 1 ");

  RunResult r = qnmap(dir.path(), dir.path(), {});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, deleting({"NEW.RO"}));
  EXPECT_EQ(dir.list(), (Names{"A.TXT", "KEEP", "QNMAP.DAT"}));
  EXPECT_EQ(qntest::tree_snapshot(dir.at("KEEP")), keep);
}

// The map, read-only and hidden, is found by the search and listed among the
// names, then once more as the last line.
TEST(Qnmap, RecordingOverAnExistingReadOnlyHiddenMap) {
  for (const std::string c : {"/C", "/c", "/S:*.* /C"}) {
    SCOPED_TRACE(c);
    TempDir dir;
    dir.write("QNMAP.DAT", "OLD.TXT\r\n");
    qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
    dir.write("X.TXT", "x");

    RunResult r = qnmap(dir.path(), dir.path(), {c});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, recording({"QNMAP.DAT", "X.TXT", "QNMAP.DAT"}));
    EXPECT_EQ(dir.read("QNMAP.DAT"), lines({"QNMAP.DAT", "X.TXT", "QNMAP.DAT"}));
    EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
    EXPECT_EQ(dir.list(), (Names{"QNMAP.DAT", "X.TXT"}));
  }
}

// The tail cut at each blank.
std::vector<std::string> words(const std::string& tail) {
  std::vector<std::string> out(1);
  for (char c : tail) {
    if (c == ' ') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// How the switches are cut and read. The tree: a map D:\KEEP.MAP listing
// A.TXT, and WORK holding A.TXT, B.DAT and C.TXT.
TEST(Qnmap, SwitchesAndSpecifications) {
  struct Case {
    std::string tail;
    std::string cwd;
    std::string out;
    Names work_left;
    std::string keep_map;  // D:\KEEP.MAP afterwards
    std::string work_map;  // WORK\QNMAP.DAT afterwards; "" for none
  };
  const std::string keep = lines({"A.TXT"});
  const Names all = {"A.TXT", "B.DAT", "C.TXT"};
  const Case cases[] = {
      // A trailing "\" searches every file there; found names get the prefix.
      {"/S:D:\\WORK\\ /D:D:\\KEEP.MAP", "", deleting({"D:\\WORK\\B.DAT", "D:\\WORK\\C.TXT"}), {"A.TXT"}, keep, ""},
      // A closing "/" is a closing "\\"; found names get the prefix as typed.
      {"/S:D:/WORK/ /D:D:/KEEP.MAP", "", deleting({"D:/WORK/B.DAT", "D:/WORK/C.TXT"}), {"A.TXT"}, keep, ""},
      // A drive without a path: its current directory, the prefix "D:".
      {"/s:d:*.txt /d:\\keep.map", "WORK", deleting({"D:C.TXT"}), {"A.TXT", "B.DAT"}, keep, ""},
      {"/S:*.TXT /D:\\KEEP.MAP", "WORK", deleting({"C.TXT"}), {"A.TXT", "B.DAT"}, keep, ""},
      // A blank after the colon leaves "/S:" alone: every file.
      {"/D:\\KEEP.MAP /S: *.TXT", "WORK", deleting({"B.DAT", "C.TXT"}), {"A.TXT"}, keep, ""},
      {"/D:\\KEEP.MAP /S:", "WORK", deleting({"B.DAT", "C.TXT"}), {"A.TXT"}, keep, ""},
      // Two blanks: the second piece is a blank, /D: is never read, and the
      // missing QNMAP.DAT makes this a record pass.
      {"/S:*.TXT  /D:\\KEEP.MAP", "WORK", recording({"A.TXT", "C.TXT", "QNMAP.DAT"}), all, keep,
       lines({"A.TXT", "C.TXT", "QNMAP.DAT"})},
      // A "/C" left over after the pieces still records.
      {"/D:\\KEEP.MAP  /C", "WORK", recording({"A.TXT", "B.DAT", "C.TXT", "\\KEEP.MAP"}), all,
       lines({"A.TXT", "B.DAT", "C.TXT", "\\KEEP.MAP"}), ""},
      // A "/?" left over is not a piece: no help, the run goes on.
      {"/D:\\KEEP.MAP  /?", "WORK", deleting({"B.DAT", "C.TXT"}), {"A.TXT"}, keep, ""},
      // Flags with nothing between them match nothing.
      {"/D:\\KEEP.MAP /C/S:*.TXT", "WORK", deleting({"B.DAT", "C.TXT"}), {"A.TXT"}, keep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TempDir dir;
    dir.write("KEEP.MAP", keep);
    for (const std::string& f : all) dir.write("WORK/" + f, f);

    // One word per blank, as a host shell or the command interpreter hands
    // them over: joined again they are the tail.
    RunResult r = qnmap(dir.path(), dir.at(c.cwd), words(c.tail));

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(dir.read("KEEP.MAP"), c.keep_map);
    Names work = c.work_left;
    if (!c.work_map.empty()) work.push_back("QNMAP.DAT");
    EXPECT_EQ(dir.list("WORK"), work);
    if (!c.work_map.empty()) {
      EXPECT_EQ(dir.read("WORK/QNMAP.DAT"), c.work_map);
    }
  }
}

// The map is never deleted by the delete pass that read it, whatever form
// /D: gives its name in: a later run with no strays changes nothing at all,
// and does not record again.
TEST(Qnmap, DeletePassNeverDeletesItsOwnMap) {
  struct Case {
    std::string map;  // the /D: value
    std::string cwd;  // inside the drive
  };
  const Case cases[] = {
      {"D:\\INBOX\\KEEP.MAP", ""},
      {"D:/INBOX/keep.map", ""},
      {"\\INBOX\\KEEP.MAP", ""},
      {"INBOX\\KEEP.MAP", ""},
      {"KEEP.MAP", "INBOX"},
      {"..\\INBOX\\.\\keep.map", "INBOX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    TempDir dir;
    dir.write("INBOX/A.TXT", "a");
    const std::vector<std::string> tail = {"/S:D:\\INBOX\\*.*", "/D:" + c.map};
    std::vector<std::string> record = tail;
    record.push_back("/C");

    RunResult recorded = qnmap(dir.path(), dir.at(c.cwd), record);
    ASSERT_EQ(recorded.status, 0);
    const std::string map = dir.read("INBOX/KEEP.MAP");
    dir.write("INBOX/STRAY.TXT", "s");

    RunResult deleted = qnmap(dir.path(), dir.at(c.cwd), tail);

    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(deleted.out, deleting({"D:\\INBOX\\STRAY.TXT"}));
    EXPECT_EQ(deleted.err, "");
    EXPECT_EQ(dir.list("INBOX"), (Names{"A.TXT", "KEEP.MAP"}));
    EXPECT_EQ(dir.read("INBOX/KEEP.MAP"), map);
    EXPECT_EQ(qntest::dos_attr(dir.at("INBOX/KEEP.MAP")), 0x03);

    const std::string before = qntest::tree_snapshot(dir.path());
    RunResult again = qnmap(dir.path(), dir.at(c.cwd), tail);

    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "\r\n");
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

// A map file elsewhere holds its own name as given, path included; the map
// itself is not among the files searched.
TEST(Qnmap, MapFileWithAPath) {
  TempDir dir;
  dir.write("WORK/A.TXT", "");
  dir.mkdir("MAPS");

  RunResult r = qnmap(dir.path(), dir.at("WORK"), {"/d:d:\\maps\\work.map"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, recording({"A.TXT", "D:\\MAPS\\WORK.MAP"}));
  EXPECT_EQ(dir.list("MAPS"), Names{"WORK.MAP"});
  EXPECT_EQ(dir.read("MAPS/WORK.MAP"), lines({"A.TXT", "D:\\MAPS\\WORK.MAP"}));
  EXPECT_EQ(qntest::dos_attr(dir.at("MAPS/WORK.MAP")), 0x03);
  EXPECT_EQ(dir.list("WORK"), Names{"A.TXT"});
}

// Map entries name files as DOS does: ASCII letters in either case, trailing
// blanks ignored; a line ends at CR LF, CR or a lone LF (a map written on
// this host), and a Ctrl-Z ends the map.
TEST(Qnmap, MapEntriesNameFilesAsDosNamesThem) {
  struct Case {
    std::string map;
    Names deleted;
  };
  const Case cases[] = {
      // Lower and mixed case protect the upper-case file.
      {"readme.txt\r\nA.txt\r\nb.TXT\r\nQnMap.Dat\r\n", {}},
      // Trailing blanks are ignored; leading blanks and an empty line are not names.
      {"README.TXT \r\nA.TXT   \r\n\r\n B.TXT\r\nQNMAP.DAT\r\n", {"B.TXT"}},
      {"QNMAP.DAT\r\nA.TXT\rB.TXT\r\nREADME.TXT", {}},  // a CR alone ends a line
      {"QNMAP.DAT\nA.TXT\nB.TXT\nREADME.TXT\n", {}},     // lone LF ends, as written here
      {"qnmap.dat\na.txt\r\nB.TXT\rreadme.txt", {}},   // mixed line ends
      {"QNMAP.DAT\r\nA.TXT\r\nB\x1a.TXT\r\nREADME.TXT\r\n", {"B.TXT", "README.TXT"}},
      {"QNMAP.DAT\r\nA.TXT\r\nB.TXTX\r\nREADME\r\n", {"B.TXT", "README.TXT"}},  // no near misses
      {"QNMAP.DAT\r\nA.TXT\tB.TXT\r\nREADME.TXT\r\n", {"A.TXT", "B.TXT"}},  // a tab is no line end
      // An empty map lists nothing, not even itself; the map it is stays.
      {"", {"A.TXT", "B.TXT", "README.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.map));
    TempDir dir;
    Names all = {"A.TXT", "B.TXT", "QNMAP.DAT", "README.TXT"};
    for (const std::string& f : all) dir.write(f, "");
    dir.write("QNMAP.DAT", c.map);
    qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);

    RunResult r = qnmap(dir.path(), dir.path(), {});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, deleting(c.deleted));
    Names left;
    for (const std::string& f : all) {
      if (std::find(c.deleted.begin(), c.deleted.end(), f) == c.deleted.end()) left.push_back(f);
    }
    EXPECT_EQ(dir.list(), left);
  }
}

TEST(Qnmap, NoMatchOrMissingDirectoryEndsThroughTheReporter) {
  for (const std::string spec : {"/S:*.XYZ", "/S:D:\\NOPE\\", "/S:E:*.*"}) {
    SCOPED_TRACE(spec);
    TempDir dir;
    dir.write("A.TXT", "");

    RunResult r = qnmap(dir.path(), dir.path(), {spec});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kFallback);
    EXPECT_EQ(dir.list(), Names{"A.TXT"});
  }
}

TEST(Qnmap, HelpWhenAPieceAsksForIt) {
  const std::string page = std::string("QNMAP v1.0                                             Quarnel Utilities\r\n\r\n") +
                           "Use:  QNMAP /S:Filespec /D:DataFile /C\r\n\r\n"
                           "      /S:FileSpec  is the description of the files that you want to map.\r\n"
                           "                   The spec can include valid DOS wildcard characters.\r\n\r\n"
                           "      /D:DataFile  is the data file that holds the file names.\r\n\r\n"
                           "      /C           Used to create/update the map file.\r\n\r\n"
                           "The minimal command is QNMAP which will assume that the Data file is \r\n"
                           "located in the current directory & is named QNMAP.DAT & that all files are\r\n"
                           "to be checked.  Note, if the program can not locate a data file, it will\r\n"
                           "create a new one.  During a data file creation pass, files are not deleted.\r\n\r\n"
                           "Press any key\r\n";
  for (const std::string tail : {"/?", "/C /?", "/S:*.TXT /? /D:X.DAT"}) {
    SCOPED_TRACE(tail);
    TempDir dir;
    dir.write("A.TXT", "");

    RunResult r = qnmap(dir.path(), dir.path(), {tail});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, page.size()), page);
    EXPECT_EQ(dir.list(), Names{"A.TXT"});
  }
}

// More than a thousand names, recorded and read back whole.
TEST(Qnmap, LargeDirectoryAndMap) {
  TempDir dir;
  Names names;
  for (int i = 1500; i-- > 0;) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    dir.write(name, "");
  }
  RunResult first = qnmap(dir.path(), dir.path(), {});
  ASSERT_EQ(first.status, 0);
  std::string map = dir.read("QNMAP.DAT");
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 1501);
  EXPECT_EQ(map.substr(0, 20), "F0000.TXT\r\nF0001.TXT");
  dir.write("STRAY.TXT", "");

  RunResult later = qnmap(dir.path(), dir.path(), {});

  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, deleting({"STRAY.TXT"}));
  EXPECT_EQ(dir.list().size(), 1501u);
}

// A map that exists but cannot be read to its end deletes nothing. The map
// here is a file whose every read fails: the memory of the program itself,
// whose first page is never mapped.
TEST(Qnmap, UnreadableMapDeletesNothing) {
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  TempDir dir;
  dir.write("A.TXT", "");
  dir.write("STRAY.TXT", "");

  RunResult r = qnmap(dir.path(), dir.path(), {"/D:P:\\MEM"}, {{"DOS_DRIVE_P", "/proc/self"}});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "MAP File could not be read - nothing deleted\r\n\r\n");
  EXPECT_EQ(r.err, "qnmap: cannot read P:\\MEM: read fault\n");
  EXPECT_EQ(dir.list(), (Names{"A.TXT", "STRAY.TXT"}));
}

// A map that cannot be written leaves the old one as it was, attributes
// included, and says so.
TEST(Qnmap, FailedWriteKeepsTheOldMap) {
  TempDir dir;
  qntest::SmallDisk disk(dir.path());
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  dir.write("QNMAP.DAT", "OLD.TXT\r\n");
  qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
  disk.fill("FILLER");

  RunResult r = qnmap(dir.path(), dir.path(), {"/C"});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, recording({"FILLER", "QNMAP.DAT", "QNMAP.DAT"}, "MAP File could not be written"));
  EXPECT_EQ(r.err, "qnmap: cannot write QNMAP.DAT: disk full\n");
  EXPECT_EQ(dir.read("QNMAP.DAT"), "OLD.TXT\r\n");
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
  EXPECT_EQ(dir.list(), (Names{"FILLER", "QNMAP.DAT"}));
}

// Only "file not found" means that there is no map. A map that exists but
// cannot be opened deletes nothing and records nothing: taking it for missing
// would record the strays it was meant to delete.
TEST(Qnmap, MapThatCannotBeOpenedDeletesAndRecordsNothing) {
  struct Case {
    std::string tail;
    std::string reason;
  };
  const Case cases[] = {
      {"", "access denied"},                            // a directory in the map's place
      {"/D:E:\\QNMAP.DAT", "drive not ready"},           // the map's drive is not ready
      {"/D:D:\\NOPE\\QNMAP.DAT", "path not found"},      // the map's directory is missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TempDir dir;
    dir.write("A.TXT", "");
    dir.write("STRAY.TXT", "");
    dir.mkdir("QNMAP.DAT");
    const std::string map = c.tail.empty() ? "QNMAP.DAT" : c.tail.substr(3);

    RunResult r = qnmap(dir.path(), dir.path(), {c.tail}, {{"DOS_DRIVE_E", dir.at("not-there")}});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "MAP File could not be read - nothing deleted\r\n\r\n");
    EXPECT_EQ(r.err, "qnmap: cannot read " + map + ": " + c.reason + "\n");
    EXPECT_EQ(dir.list(), (Names{"A.TXT", "QNMAP.DAT", "STRAY.TXT"}));
    EXPECT_EQ(dir.list("QNMAP.DAT"), Names{});
  }
}

// A host on which the first open of one file fails with an I/O error and
// every later one works; D: is the drive, and the current directory.
class MapOpenFailsOnceHost : public qntest::ProxyHost {
 public:
  MapOpenFailsOnceHost(std::string drive, std::string map)
      : ProxyHost(), drive_(std::move(drive)), map_(std::move(map)) {}
  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    if (path == map_ && !failed_) {
      failed_ = true;
      return dos::kErrIo;
    }
    return inner_files_.open(path, mode, fd);
  }
  std::string getenv(const std::string& name) override {
    return name == "DOS_DRIVE_D" ? drive_ : inner_process_.getenv(name);
  }
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = drive_;
    return dos::kErrNone;
  }
  bool failed() const { return failed_; }

 private:
  std::string drive_, map_;
  bool failed_ = false;
};

TEST(Qnmap, MapWhoseOpenFailsOnceIsNeitherReplacedNorUsed) {
  TempDir dir;
  dir.write("A.TXT", "");
  dir.write("STRAY.TXT", "");
  dir.write("QNMAP.DAT", "A.TXT\r\nQNMAP.DAT\r\n");
  qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
  MapOpenFailsOnceHost host(dir.path(), dir.at("QNMAP.DAT"));
  qntest::Installed previous = qntest::set_host(&host);
  const char* argv[] = {"qnmap"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = qn::run_program(1, argv, qn::kProgram);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  qntest::set_host(previous);

  EXPECT_TRUE(host.failed());
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "MAP File could not be read - nothing deleted\r\n\r\n");
  EXPECT_EQ(err, "qnmap: cannot read QNMAP.DAT: disk or device failure\n");
  EXPECT_EQ(dir.list(), (Names{"A.TXT", "QNMAP.DAT", "STRAY.TXT"}));
  EXPECT_EQ(dir.read("QNMAP.DAT"), "A.TXT\r\nQNMAP.DAT\r\n");
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
}

// The new map is read-only and hidden before it takes the old one's place by
// a rename, its last step that can fail: a failure before it (its flush, the
// rename) keeps the old map as it was and fails the run; one after it
// (closing, flushing the directory) is a line on standard error, and the map
// is written, read-only and hidden. Read-only and hidden are a wish beyond
// the map's contents: when they cannot be set the map still takes its place,
// without them, and a line says so.
TEST(Qnmap, RecordPassFailingAtEachStepOfTakingTheMapsPlace) {
  using Step = qntest::FailingStepHost::Step;
  class InDrive : public qntest::FailingStepHost {
   public:
    InDrive(std::string drive, Step step) : FailingStepHost(drive, step), drive_(std::move(drive)) {}
    dos::HostError getcwd(std::string* cwd) override {
      *cwd = drive_;
      return dos::kErrNone;
    }

   private:
    std::string drive_;
  };
  struct Case {
    Step step;
    std::string reason;
  } cases[] = {
      {Step::kPermissions, "disk or device failure"}, {Step::kSetAttributes, "disk or device failure"},
      {Step::kFsync, "write fault"},            {Step::kRename, "disk or device failure"},
      {Step::kClose, "write fault"},            {Step::kOpenDirectory, "write fault"},
      {Step::kFsyncDirectory, "write fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qntest::FailingStepHost::name(c.step));
    TempDir dir;
    dir.write("A.TXT", "");
    dir.write("QNMAP.DAT", "OLD.TXT\r\n");
    qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
    const std::string before = qntest::tree_snapshot(dir.path());
    InDrive host(dir.path(), c.step);
    qntest::Installed previous = qntest::set_host(&host);
    const char* argv[] = {"qnmap", "/C"};
    int status = qn::run_program(2, argv, qn::kProgram);
    qntest::set_host(previous);

    EXPECT_TRUE(host.failed());
    EXPECT_EQ(dir.list(), (Names{"A.TXT", "QNMAP.DAT"}));  // no work file left
    const Names names = {"A.TXT", "QNMAP.DAT", "QNMAP.DAT"};
    if (c.step == Step::kPermissions || c.step == Step::kSetAttributes) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(host.out, recording(names));
      EXPECT_EQ(host.said, "qnmap: QNMAP.DAT is in place, but its attributes could not be set: " + c.reason + "\n");
      EXPECT_EQ(dir.read("QNMAP.DAT"), lines(names));
      EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x20);
    } else if (qntest::FailingStepHost::after_rename(c.step)) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(host.out, recording(names));
      EXPECT_EQ(host.said, "qnmap: QNMAP.DAT is in place but may not be on the disk yet: " + c.reason + "\n");
      EXPECT_EQ(dir.read("QNMAP.DAT"), lines(names));
      EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
    } else {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(host.out, recording(names, "MAP File could not be written"));
      EXPECT_EQ(host.said, "qnmap: cannot write QNMAP.DAT: " + c.reason + "\n");
      EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
    }
  }
}

// A record pass that is killed part-way leaves the old map as it was:
// contents, mode and attributes; the next run removes its work file. The
// pass stops for good once its standard output, a pipe nobody reads, is
// full: more names than the pipe holds are found.
TEST(Qnmap, InterruptedRecordPassKeepsTheOldMap) {
  TempDir dir;
  for (int i = 0; i < 6000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    dir.write(name, "");
  }
  dir.write("QNMAP.DAT", "OLD.TXT\r\n");
  qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
  ASSERT_EQ(::chmod(dir.at("QNMAP.DAT").c_str(), 0440), 0);
  auto work_files = [&] {
    Names found;
    for (const std::string& n : dir.list()) {
      if (n.rfind(".qnwork-", 0) == 0) found.push_back(n);
    }
    return found;
  };
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"DOS_DRIVE_D", dir.path()}};
  {
    qntest::Background pass(qntest::program("qnmap"), {"/C"}, options);
    // The work file shows that the pass is writing the new map.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (work_files().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(work_files().size(), 1u);
    EXPECT_EQ(pass.kill(), 128 + SIGKILL);
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("QNMAP.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0440u);
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
  EXPECT_EQ(dir.read("QNMAP.DAT"), "OLD.TXT\r\n");
  EXPECT_EQ(work_files().size(), 1u);

  RunResult next = qnmap(dir.path(), dir.path(), {"/C"});

  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(work_files(), Names{});
  EXPECT_EQ(qntest::dos_attr(dir.at("QNMAP.DAT")), 0x03);
  std::string map = dir.read("QNMAP.DAT");
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 6002);
}

// Host files that no search shows are named on standard error; standard
// output and the files are as without them.
TEST(Qnmap, HostFilesWithoutDosNamesAreNamedOnStandardError) {
  TempDir dir;
  dir.write("A.TXT", "");
  dir.write("QNMAP.DAT", "A.TXT\r\nQNMAP.DAT\r\n");
  dir.write("STRAY.TXT", "");
  // A long name, a dot-file, an extension too long, a second name of A.TXT.
  for (const char* name : {"a long name.txt", ".profile", "notes.markdown", "a.txt"}) dir.write(name, "");
  dir.mkdir("a long directory");

  RunResult r = qnmap(dir.path(), dir.path(), {});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, deleting({"STRAY.TXT"}));
  EXPECT_EQ(r.err,
            "qnmap: .: 4 host files left out: .profile, a long name.txt, notes.markdown (not a DOS name); a.txt (a "
            "second host name of one DOS name)\n");
  EXPECT_EQ(dir.list(), (Names{".profile", "A.TXT", "QNMAP.DAT", "a long directory", "a long name.txt", "a.txt",
                               "notes.markdown"}));
}

}  // namespace
