// The host word --dry-run (or -n): each program that acts, with each of its
// switch combinations that acts, run on a small drive. A dry run must leave
// the whole drive as it was, start no batch file, print one line per action,
// and end with the status a real run's decisions give; a real run on the same
// tree afterwards shows that the case does act, and acts as announced.

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/copy.h"
#include "toolkit/dryrun.h"
#include "toolkit/fileio.h"
#include "toolkit/textfiles.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

// Today as the programs see it under TZ=UTC.
std::string utc_today() {
  std::time_t t = std::time(nullptr);
  std::tm tm = qntest::utc_calendar(t);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return text;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The lines of a run's output that start with `prefix`, without it and
// without their CR LF.
std::vector<std::string> lines_after(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
    at = end + 2;
  }
  return lines;
}

// Drive D: with a source and a target for the comparers, a directory of
// files with attributes, and an inbox for the map keeper; the log of the
// stand-in command interpreter is kept outside the drive.
struct Drive {
  TempDir drive;
  TempDir outside;

  Drive() {
    qntest::set_env("TZ", "UTC");
    file("SRC/A.TXT", "new contents", 2001, 2, 3);
    file("DST/A.TXT", "old", 2001, 2, 4);  // other contents, other date
    file("SRC/B.TXT", "same", 2001, 2, 3);
    file("DST/B.TXT", "same", 2001, 2, 3);  // in step
    file("SRC/C.TXT", "only in the source", 2001, 2, 3);
    file("DST/D.TXT", "only in the target", 2001, 2, 3);
    drive.mkdir("EMPTY");
    file("X/A.TXT", "a", 2001, 2, 3, 0x23);  // read-only, hidden
    file("X/B.TXT", "b", 2001, 2, 3);
    file("X/C.DOC", "c", 2001, 2, 3, 0x04);  // system
    file("INBOX/KEEP.TXT", "kept", 2001, 2, 3);
    file("INBOX/STRAY.TXT", "stray", 2001, 2, 3, 0x21);
  }

  void file(const std::string& rel, const std::string& contents, int y, int m, int d, uint8_t attr = 0x20) const {
    drive.write(rel, contents);
    qntest::set_mtime(drive.at(rel), y, m, d);
    if (attr != 0x20) qntest::set_dos_attr(drive.at(rel), attr);
  }
  // A map of the inbox as a record pass leaves it.
  void map() const { file("INBOX/QNMAP.DAT", "KEEP.TXT\r\nQNMAP.DAT\r\n", 2001, 2, 3, 0x23); }

  std::string log() const { return outside.at("comspec.log"); }
  std::vector<qntest::ComspecCall> calls() const { return qntest::comspec_calls(log()); }
  std::string snapshot() const { return qntest::tree_snapshot(drive.path()); }

  RunResult run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd_rel,
                const std::string& input = "") const {
    RunOptions o;
    o.cwd = cwd_rel.empty() ? drive.path() : drive.at(cwd_rel);
    o.env = {{"DOS_DRIVE_D", drive.path()}, {"COMSPEC", qntest::fake_comspec()}, {"FAKE_COMSPEC_LOG", log()}};
    o.input = input;
    return qntest::run(qntest::program(prog), args, o);
  }
};

struct Case {
  const char* what;
  const char* program;
  std::vector<std::string> args;  // the DOS command tail's words
  const char* cwd;                // below the drive's root
  void (*setup)(const Drive&);
  // The dry run's standard output; {today} stands for today's date.
  std::string out;
  int status;
  std::string answers = "";  // standard input of the real run (qndel /P)
  // The output holds today's date or depends on it: when the day changed
  // during the case, its output is not compared.
  bool by_day = false;
};

void nothing(const Drive&) {}

const Case kCases[] = {
    {"qncrc copies", "qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, "", nothing,
     "Would copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT\r\n", 0},
    {"qncrc deletes", "qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/D"}, "", nothing,
     "Would delete D:\\DST\\A.TXT\r\n", 0},
    {"qncrc: /C ranks before /D", "qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C", "/D"}, "", nothing,
     "Would copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT\r\n", 0},
    {"qncrc hands the pair to its batch file", "qncrc", {"/S:D:\\SRC", "/T:D:\\DST"}, "", nothing,
     "Would run QNRC.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT\r\n", 0},
    {"qncrc: a source without files ends through the reporter", "qncrc", {"/S:D:\\EMPTY", "/T:D:\\DST", "/C"}, "",
     nothing, "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n", 1},
    {"qnfildat copies changed and new files", "qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, "", nothing,
     "Would copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT\r\nWould copy D:\\SRC\\C.TXT to D:\\DST\\C.TXT\r\n", 0},
    {"qnfildat deletes a changed file and hands a new one to its batch file", "qnfildat",
     {"/S:D:\\SRC", "/T:D:\\DST", "/D"}, "", nothing,
     "Would delete D:\\DST\\A.TXT\r\nWould run QNFD.BAT D:\\SRC\\C.TXT D:\\DST D:\\DST\\C.TXT\r\n", 0},
    {"qnfildat: /D ranks before /C", "qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C", "/D"}, "", nothing,
     "Would delete D:\\DST\\A.TXT\r\nWould copy D:\\SRC\\C.TXT to D:\\DST\\C.TXT\r\n", 0},
    {"qnfildat hands changed and new files to its batch file", "qnfildat", {"/S:D:\\SRC", "/T:D:\\DST"}, "", nothing,
     "Would run QNFD.BAT D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT\r\n"
     "Would run QNFD.BAT D:\\SRC\\C.TXT D:\\DST D:\\DST\\C.TXT\r\n",
     0},
    {"qnmap's first run records", "qnmap", {}, "INBOX", nothing,
     "Recording:  \r\n   KEEP.TXT\r\n   STRAY.TXT\r\n   QNMAP.DAT\r\n\r\n"
     "Would record 3 names in QNMAP.DAT\r\n"
     "Would set the attributes of QNMAP.DAT to read-only, hidden\r\n\r\n\r\n",
     0},
    {"qnmap /C records again", "qnmap", {"/C"}, "INBOX", [](const Drive& d) { d.map(); },
     "Recording:  \r\n   KEEP.TXT\r\n   QNMAP.DAT\r\n   STRAY.TXT\r\n   QNMAP.DAT\r\n\r\n"
     "Would record 4 names in QNMAP.DAT\r\n"
     "Would set the attributes of QNMAP.DAT to read-only, hidden\r\n\r\n\r\n",
     0},
    {"qnmap deletes what its map does not hold", "qnmap", {"/S:D:\\INBOX\\*.*", "/D:D:\\INBOX\\QNMAP.DAT"}, "",
     [](const Drive& d) { d.map(); }, "Would delete D:\\INBOX\\STRAY.TXT\r\n\r\n", 0},
    {"qnmap: a map that cannot be read deletes nothing", "qnmap", {"/D:D:\\X"}, "INBOX", nothing,
     "MAP File could not be read - nothing deleted\r\n\r\n", 2},
    {"qndel deletes", "qndel", {"D:\\X\\*.*"}, "", nothing,
     "Would delete D:\\X\\A.TXT\r\nWould delete D:\\X\\B.TXT\r\nWould delete D:\\X\\C.DOC\r\n\r\n", 0},
    {"qndel /P asks about each file", "qndel", {"D:\\X\\*.TXT", "/P"}, "", nothing,
     "Would ask whether to delete D:\\X\\A.TXT\r\nWould ask whether to delete D:\\X\\B.TXT\r\n\r\n", 0, "YY"},
    {"qnsa clears attributes", "qnsa", {"D:\\X\\*.*"}, "", nothing,
     "Would clear the attributes of D:\\X\\A.TXT\r\nWould clear the attributes of D:\\X\\B.TXT\r\n"
     "Would clear the attributes of D:\\X\\C.DOC\r\nFiles Found:   3 \r\n\r\n",
     0},
    {"qndmak writes its listing", "qndmak", {"*.TXT"}, "X", nothing,
     "QNDMAK v1.0   Creating a directory of:  *.TXT\r\n\r\nWould write 2 lines to QNDIR.LST\r\n\r\n\r\n", 0},
    {"qnupday's first run records today", "qnupday", {}, "X", nothing, "Would record {today} in QNUpday.dat\r\n", 0,
     "", true},
    {"qnupday on a new day runs its batch file and records today", "qnupday", {}, "X",
     [](const Drive& d) { d.drive.write("X/QNUPDAY.DAT", "01-01-1999\r\n"); },
     "Would run UPDAY.BAT\r\nWould record {today} in QNUpday.dat\r\n", 0, "", true},
    {"qnupday on the same day does nothing", "qnupday", {}, "X",
     [](const Drive& d) { d.drive.write("X/QNUPDAY.DAT", utc_today() + "\r\n"); }, "", 0, "", true},
};

TEST(DryRun, EveryProgramShowsWhatItWouldDoAndChangesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Drive d;
    c.setup(d);
    const std::string before = d.snapshot();
    const std::string day = utc_today();

    RunResult dry;
    for (const char* word : {"--dry-run", "-n"}) {
      SCOPED_TRACE(word);
      std::vector<std::string> args = {word};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult r = d.run(c.program, args, c.cwd);
      const bool same_day = utc_today() == day;
      if (same_day || !c.by_day) {
        EXPECT_EQ(r.out, replace_all(c.out, "{today}", day));
      }
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(d.snapshot(), before);
      EXPECT_TRUE(d.calls().empty());
      EXPECT_EQ(r.err.find("dry run"), std::string::npos) << r.err;
      dry = r;
    }

    // The real run on the same tree: the same status and standard error, the
    // batch file run exactly as announced, and the tree changed when an
    // action other than a batch call was announced.
    RunResult real = d.run(c.program, c.args, c.cwd, c.answers);
    EXPECT_EQ(real.status, dry.status);
    EXPECT_EQ(real.err, dry.err);
    std::vector<std::string> runs;
    for (const qntest::ComspecCall& call : d.calls()) {
      ASSERT_EQ(call.args.size(), 2u);
      EXPECT_EQ(call.args[0], "/C");
      runs.push_back(call.args[1]);
    }
    EXPECT_EQ(runs, lines_after(dry.out, "Would run "));
    const bool changes = lines_after(dry.out, "Would ").size() > runs.size() ||
                         !lines_after(dry.out, "Would record").empty();
    if (changes) {
      EXPECT_NE(d.snapshot(), before);
    } else {
      EXPECT_EQ(d.snapshot(), before);
    }
  }
}

// The host word is a word of its own before the DOS command tail, spelt
// exactly: after the tail it is one more operand, and a file named -N is
// reached as .\-N (or as -N in capitals, which is no host word).
TEST(DryRun, HostWordComesFirstAndIsSpeltExactly) {
  Drive d;
  d.file("X/-N", "dash", 2001, 2, 3);
  const std::string before = d.snapshot();

  RunResult after_tail = d.run("qndel", {"D:\\X\\B.TXT", "-n"}, "X");
  EXPECT_EQ(after_tail.status, 1);
  EXPECT_EQ(after_tail.out, "");
  EXPECT_EQ(d.snapshot(), before);

  RunResult dry = d.run("qndel", {"-n", ".\\-N"}, "X");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, "Would delete .\\-N\r\n\r\n");
  EXPECT_EQ(d.snapshot(), before);

  // The second word is the file specification, which names no file.
  RunResult twice = d.run("qnsa", {"-n", "--dry-run"}, "X");
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.out, "\r\nUnrecognized error.\r\n");
  EXPECT_NE(twice.err.find("--DRY-RUN"), std::string::npos) << twice.err;
  EXPECT_EQ(d.snapshot(), before);

  RunResult capitals = d.run("qndel", {"-N"}, "X");
  EXPECT_EQ(capitals.status, 0);
  EXPECT_EQ(capitals.out, "\r\n");
  EXPECT_FALSE(d.drive.exists("X/-N"));
  EXPECT_TRUE(d.drive.exists("X/B.TXT"));
}

// Under the action routines the layer refuses every host call that would
// change the disk or start a program, and says so on standard error: an
// action that slipped past the routines still changes nothing.
class StderrHost : public qntest::ProxyHost {
 public:
  explicit StderrHost(const std::string& drive) : ProxyHost(), drive_(drive) {}
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return qntest::fake_comspec();
    return "";
  }
  dos::HostError stderr_write(const char* bytes, std::size_t size) override {
    err.append(bytes, size);
    return dos::kErrNone;
  }
  dos::HostError stdout_write(const char* bytes, std::size_t size) override {
    out.append(bytes, size);
    return dos::kErrNone;
  }
  std::string err, out;

 private:
  std::string drive_;
};

TEST(DryRun, LayerRefusesEveryChangeUnderADryRun) {
  Drive d;
  const std::string before = d.snapshot();
  StderrHost capture(d.drive.path());
  qntest::Installed previous = qntest::set_host(&capture);
  {
    qn::DryRun dry(true);
    ASSERT_TRUE(qn::dry_run());
    struct Step {
      const char* what;
      int (*call)();
      const char* host_call;
    } steps[] = {
        {"create", [] {
           dos::Handle h = 0;
           return dos::create("D:\\X\\NEW.TXT", 0, &h);
         }, "open for writing"},
        {"open for writing", [] {
           dos::Handle h = 0;
           return dos::open("D:\\X\\B.TXT", 2, &h);
         }, "open for writing"},
        {"work file", [] {
           dos::Handle h = 0;
           return dos::create_work_file("D:\\X\\B.TXT", &h);
         }, "open for writing"},
        {"remove", [] { return dos::remove("D:\\X\\B.TXT"); }, "unlink"},
        {"attributes", [] { return dos::set_attr("D:\\X\\B.TXT", 0x01); }, "set_attributes"},
        {"rename", [] { return dos::rename_file("D:\\X\\B.TXT", "D:\\X\\E.TXT"); }, "rename"},
        {"make a directory", [] { return dos::make_directory("D:\\X\\NEW"); }, "mkdir"},
        {"remove a directory", [] { return dos::remove_directory("D:\\EMPTY"); }, "rmdir"},
        {"run a command", [] { return dos::run_command("UPDAY.BAT"); }, "spawn"},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      capture.err.clear();
      EXPECT_NE(s.call(), 0);
      EXPECT_NE(capture.err.find(std::string("dry run: the host call ") + s.host_call + " was refused\n"),
                std::string::npos)
          << capture.err;
    }
    // The toolkit's routines say what they would do instead.
    capture.err.clear();
    int16_t error = 1;
    qn::FCOPY("D:\\SRC\\A.TXT", "D:\\DST\\A.TXT", error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(qn::delete_file("D:\\X\\B.TXT"), 0);
    EXPECT_EQ(qn::delete_file_forced("D:\\X\\A.TXT"), 0);
    EXPECT_EQ(qn::SETATTR("D:\\X\\B.TXT", 0x07), 0);
    EXPECT_EQ(qn::run_command("UPDAY.BAT"), 0);
    qn::TextFiles files;
    EXPECT_EQ(files.open_output("D:\\X\\OUT.LST", 1, qn::OutputMode::kReplaceOnClose), 0);
    EXPECT_EQ(files.write_line(1, "A LINE"), 0);
    EXPECT_EQ(files.close_all(), 0);
    EXPECT_EQ(capture.out,
              "Would copy D:\\SRC\\A.TXT to D:\\DST\\A.TXT\r\n"
              "Would delete D:\\X\\B.TXT\r\n"
              "Would delete D:\\X\\A.TXT\r\n"
              "Would set the attributes of D:\\X\\B.TXT to read-only, hidden, system\r\n"
              "Would run UPDAY.BAT\r\n");
    EXPECT_EQ(capture.err, "");
  }
  EXPECT_FALSE(qn::dry_run());
  qntest::set_host(previous);
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_TRUE(d.calls().empty());
}

}  // namespace
