// QNDMAK end to end: the real program in fresh temporary trees, comparing
// its output and the listing byte for byte.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/cmdline.h"

// The program's body, built into this test so that it can run over a host
// with a fault put under it; its own main is renamed out of the way.
#define main qndmak_program_main
#include "qndmak/qndmak.cc"
#undef main

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

const std::string kHeading = "QNDMAK v1.0   Creating a directory of:  ";
const std::string kCreated = "QNDIR.LST has been created.\r\n\r\n\r\n";
const std::string kNotWritten = "QNDIR.LST could not be written.\r\n\r\n\r\n";

// Builds a run's whole expected stdout: the heading, the specification, an empty line, then the
// ending. For "*.*" and a new listing it is the heading, "*.*", two CR LFs, then "QNDIR.LST has
// been created." followed by three more CR LFs.
std::string run_output(const std::string& spec, const std::string& ending) {
  return kHeading + spec + "\r\n\r\n" + ending;
}

// Runs QNDMAK in `cwd` with C: mapped to `c_root` and any further variables.
RunResult qndmak(const std::string& c_root, const std::string& cwd, const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  // The current directory is given separately from C:, so a test can work in a subdirectory of the
  // drive (as C:\WORK below) and have the listing written there.
  RunOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  // C: is added after the caller's variables, so callers map only the other drives they need, such
  // as D: or E:.
  options.env.emplace_back("DOS_DRIVE_C", c_root);
  return qntest::run(qntest::program("qndmak"), args, options);
}

// The names sort by their bytes, not by any DOS collation. "A-B.TXT" comes before "A.TXT" because
// '-' (0x2D) is below '.' (0x2E), "B" comes before "B.TXT" as its prefix, and "_A.TXT" comes last
// because '_' is above 'Z'. Hidden, system and read-only files are all listed, the subdirectory
// SUB is not, and QNDIR.LST is absent because it did not exist before the run.
TEST(Qndmak, ListsEveryFileOfTheCurrentDirectorySortedByBytes) {
  TempDir dir;
  for (const char* name : {"B.TXT", "A1.TXT", "_A.TXT", "Z.TXT", "B", "A.TXT", "A-B.TXT"}) {
    dir.write(name, name);
  }
  dir.write("HID", "");
  dir.write("SYS.SYS", "");
  dir.write("RO.TXT", "");
  qntest::set_dos_attr(dir.at("HID"), 0x02);
  qntest::set_dos_attr(dir.at("SYS.SYS"), 0x04);
  qntest::set_dos_attr(dir.at("RO.TXT"), 0x01);
  dir.write("SUB/INNER.TXT", "");

  RunResult r = qndmak(dir.path(), dir.path(), {});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_output("*.*", kCreated));
  EXPECT_EQ(dir.read("QNDIR.LST"),
            "A-B.TXT\r\nA.TXT\r\nA1.TXT\r\nB\r\nB.TXT\r\nHID\r\nRO.TXT\r\nSYS.SYS\r\nZ.TXT\r\n_A.TXT\r\n");
  // The new listing has the archive attribute alone, whatever was in the directory.
  EXPECT_EQ(qntest::dos_attr(dir.at("QNDIR.LST")), 0x20);
}

TEST(Qndmak, SpecificationsWithDefaultsDrivesAndNoMatch) {
  struct Case {
    std::vector<std::string> args;
    std::string heading_spec;
    std::string listing;
  };
  // A closing separator, "\\" or "/", gets "*.*" added in the heading. Lower-case specifications
  // still match upper-case names, and a rooted path is taken on the current drive C:. A miss, a
  // name too long to match and a directory named without a wildcard all succeed with a listing of
  // one CR LF.
  const Case cases[] = {
      {{"D:\\UTIL\\"}, "D:\\UTIL\\*.*", "ONE.COM\r\nTWO.EXE\r\n"},
      {{"D:/UTIL/"}, "D:/UTIL/*.*", "ONE.COM\r\nTWO.EXE\r\n"},
      {{"d:\\util\\*.exe"}, "d:\\util\\*.exe", "TWO.EXE\r\n"},
      {{"\\WORK\\*.TXT"}, "\\WORK\\*.TXT", "LOCAL.TXT\r\n"},
      {{"*.XYZ"}, "*.XYZ", "\r\n"},  // no match: the empty listing
      {{"LONGFILENAME.TXT"}, "LONGFILENAME.TXT", "\r\n"},  // a name that cannot match finds no file
      {{"D:\\UTIL"}, "D:\\UTIL", "\r\n"},  // a directory is never listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading_spec);
    TempDir dir;
    dir.write("c/WORK/LOCAL.TXT", "");
    dir.write("d/UTIL/ONE.COM", "");
    dir.write("d/UTIL/TWO.EXE", "");

    // The current directory is C:\WORK, so the listing is always written there. D:\UTIL is then
    // checked to show that the searched directory gains no file.
    RunResult r = qndmak(dir.at("c"), dir.at("c/WORK"), c.args, {{"DOS_DRIVE_D", dir.at("d")}});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_output(c.heading_spec, kCreated));
    EXPECT_EQ(dir.read("c/WORK/QNDIR.LST"), c.listing);
    EXPECT_EQ(dir.list("d/UTIL"), (std::vector<std::string>{"ONE.COM", "TWO.EXE"}));
  }
}

// Only a search that finds no file gives the empty listing. One that fails
// keeps the old listing, says so on both outputs and ends with status 2.
TEST(Qndmak, FailedSearchKeepsTheOldListing) {
  struct Case {
    std::string spec;
    std::string reason;
  };
  // The reason text separates a missing directory on a mapped drive ("path not found") from a
  // drive mapped to a host directory that does not exist ("drive not ready"). An unmapped drive
  // reports "path not found", like a missing directory.
  const Case cases[] = {
      {"D:\\NOPE\\*.*", "path not found"},   // a missing directory
      {"E:\\*.*", "drive not ready"},          // a drive mapped to a missing directory
      {"Q:*.*", "path not found"},             // an unmapped drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    TempDir dir;
    dir.write("c/QNDIR.LST", "OLD.TXT\r\n");
    dir.write("d/UTIL/ONE.COM", "");

    // E: points at a directory that the test never creates.
    RunResult r = qndmak(dir.at("c"), dir.at("c"), {c.spec},
                         {{"DOS_DRIVE_D", dir.at("d")}, {"DOS_DRIVE_E", dir.at("not-there")}});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, run_output(c.spec, kNotWritten));
    EXPECT_EQ(r.err, "qndmak: cannot search " + c.spec + ": " + c.reason + "\n");
    // The old listing is the only file left in C:, so a failed search leaves behind no new or
    // partial file.
    EXPECT_EQ(dir.list("c"), std::vector<std::string>{"QNDIR.LST"});
    EXPECT_EQ(dir.read("c/QNDIR.LST"), "OLD.TXT\r\n");
  }
}

// A host on which reading the directory `dir` fails with an I/O error; C:
// is `root`, the current directory; there is no screen.
class DirectoryReadFailsHost : public qntest::ProxyHost {
 public:
  // A proxy host that changes four calls and passes every other call to the inner host.
  DirectoryReadFailsHost(std::string root, std::string dir)
      : ProxyHost(), root_(std::move(root)), dir_(std::move(dir)) {}
  // The failure applies only when the path string equals dir_ exactly. Any other directory, the
  // drive root included, is read through inner_files_.
  dos::HostError read_dir(const std::string& path, std::vector<dos::HostDirEntry>* entries) override {
    return path == dir_ ? dos::kErrIo : inner_files_.read_dir(path, entries);
  }
  // C: is root_ whatever the process environment holds, and every other variable comes from the
  // inner process.
  std::string getenv(const std::string& name) override {
    return name == "DOS_DRIVE_C" ? root_ : inner_process_.getenv(name);
  }
  // The current directory is always root_, so the relative "DATA\\*.*" is searched in root_/DATA,
  // the directory set to fail.
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = root_;
    return dos::kErrNone;
  }
  bool terminal_write(const std::string&) override { return false; }

 private:
  std::string root_, dir_;
};

// The program runs in this process through run_program, because only code running here can use the
// installed host. stdout and stderr are captured around the call.
TEST(Qndmak, DirectoryReadErrorKeepsTheOldListing) {
  TempDir dir;
  dir.write("QNDIR.LST", "OLD.TXT\r\n");
  dir.write("DATA/A.TXT", "");
  DirectoryReadFailsHost host(dir.path(), dir.at("DATA"));
  qntest::Installed previous = qntest::set_host(&host);
  const char* argv[] = {"qndmak", "DATA\\*.*"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = qn::run_program(2, argv, qn::kProgram);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  // The previous host is put back before any check is made, so the tests that follow run on the
  // real host again.
  qntest::set_host(previous);

  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, run_output("DATA\\*.*", kNotWritten));
  EXPECT_EQ(err, "qndmak: cannot search DATA\\*.*: disk or device failure\n");
  // Only DATA and the untouched old listing remain, so the failed read left no work file behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DATA", "QNDIR.LST"}));
  EXPECT_EQ(dir.read("QNDIR.LST"), "OLD.TXT\r\n");
}

// A QNDIR.LST that exists before the run is itself a match for the specification, so "*.*" lists
// it and "*.TXT" does not. The old content has a line longer than any new one, so a stale tail
// would show up if the file were overwritten in place instead of replaced.
TEST(Qndmak, ReplacesAnOldListingAndListsItOnlyWhenItExistedBefore) {
  struct Case {
    bool old_listing;
    std::vector<std::string> args;
    std::string listing;
  };
  const Case cases[] = {
      {false, {}, "A.TXT\r\nB.DAT\r\n"},
      {true, {}, "A.TXT\r\nB.DAT\r\nQNDIR.LST\r\n"},
      {true, {"*.TXT"}, "A.TXT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_listing << " " << c.args.size());
    TempDir dir;
    dir.write("A.TXT", "");
    dir.write("B.DAT", "");
    if (c.old_listing) dir.write("QNDIR.LST", "OLD1\r\nOLD2\r\nA LONGER OLD LINE THAN ANY NEW ONE\r\n");

    RunResult r = qndmak(dir.path(), dir.path(), c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("QNDIR.LST"), c.listing);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.TXT", "B.DAT", "QNDIR.LST"}));
  }
}

TEST(Qndmak, ListsMoreThanTwoThousandNames) {
  TempDir dir;
  std::string expected;
  // The files are created in descending order so that the listing's order cannot come from
  // creation order. "%04d" zero-pads the numbers, so byte order equals numeric order, from
  // F0000.TXT to F2099.TXT.
  for (int i = 2100; i-- > 0;) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    dir.write(name, "");
  }
  for (int i = 0; i < 2100; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "F%04d.TXT\r\n", i);
    expected += line;
  }

  RunResult r = qndmak(dir.path(), dir.path(), {"*.TXT"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("QNDIR.LST"), expected);
}

TEST(Qndmak, QuestionMarkAnywhereShowsTheHelpAndWritesNothing) {
  const std::string usage = std::string("QN Dir Make v1.0                                         Quarnel Utilities\r\n\r\n") +
                            "Use:   QNDMAK FileSPec\r\n\r\n"
                            "         FileSpec is any valid DOS filename, or wildcards, of any other DIR.\r\n\r\n"
                            "QNDMAK will make a sequential DOS text file entitled QNDIR.LST in the\r\n"
                            "current Directoy.\r\n\r\n"
                            "Press any Key . . .";
  // A '?' anywhere brings up the help: alone, as "/?", as a wildcard in "*.BA?", or in a second
  // argument.
  const std::vector<std::vector<std::string>> cases = {{"?"}, {"/?"}, {"*.BA?"}, {"A.TXT", "B?"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    dir.write("A.TXT", "");

    RunResult r = qndmak(dir.path(), dir.path(), args);

    EXPECT_EQ(r.status, 0);
    // Only the help page is compared, because it ends at "Press any Key . . ." and the test does
    // not pin down what follows the key wait. No heading may appear, and no listing may be
    // written.
    EXPECT_EQ(r.out.substr(0, usage.size()), usage);
    EXPECT_EQ(r.out.find(kHeading), std::string::npos);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"A.TXT"});
  }
}

TEST(Qndmak, HelpWaitsForAKeyOnTheTerminal) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"DOS_DRIVE_C", dir.path()}};
  // On a pseudo-terminal the help waits for a real key. After one key the program exits with
  // status 0, restores the terminal and leaves the directory empty.
  qntest::PtySession session(qntest::program("qndmak"), {"?"}, options);

  ASSERT_TRUE(session.wait_for("Press any Key . . ."));
  EXPECT_TRUE(session.waiting_for_key());
  session.send("x");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(session.terminal_normal());
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST(Qndmak, ListingThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  {
    SCOPED_TRACE("read-only listing");
    TempDir dir;
    dir.write("A.TXT", "");
    dir.write("QNDIR.LST", "OLD\r\n");
    // 0x21 sets read-only together with archive. The write is refused with "access denied", and
    // both the old content and this attribute must survive.
    qntest::set_dos_attr(dir.at("QNDIR.LST"), 0x21);

    RunResult r = qndmak(dir.path(), dir.path(), {});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, run_output("*.*", kNotWritten));
    EXPECT_EQ(r.err, "qndmak: cannot write QNDIR.LST: access denied\n");
    EXPECT_EQ(dir.read("QNDIR.LST"), "OLD\r\n");
    EXPECT_EQ(qntest::dos_attr(dir.at("QNDIR.LST")), 0x21);
  }
  {
    SCOPED_TRACE("write-protected drive");
    TempDir dir;
    dir.write("A.TXT", "");

    // The "ro:" prefix maps C: as a write-protected drive, so no listing is created at all.
    RunResult r = qndmak("ro:" + dir.path(), dir.path(), {});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, run_output("*.*", kNotWritten));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"A.TXT"});
  }
}

TEST(Qndmak, FullDiskKeepsTheOldListing) {
  TempDir dir;
  dir.mkdir("disk");
  qntest::SmallDisk disk(dir.at("disk"));
  // SmallDisk mounts a small tmpfs. Where mounting is not allowed, the test is skipped rather than
  // failed.
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  dir.write("disk/QNDIR.LST", "OLD\r\n");
  // Fifty names make the new listing far larger than the old five bytes, so writing it needs space
  // that fill has used up.
  for (int i = 0; i < 50; ++i) dir.write("disk/NAME" + std::to_string(i) + ".TXT", "");
  disk.fill("FILLER.BIN");

  RunResult r = qndmak(dir.at("disk"), dir.at("disk"), {});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, run_output("*.*", kNotWritten));
  EXPECT_EQ(dir.read("disk/QNDIR.LST"), "OLD\r\n");
}

}  // namespace
