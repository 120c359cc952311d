// The progress line of "--progress": what it shows, how often, that it never
// mixes with what the program writes, and that it is never written where
// standard error is no terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/console.h"
#include "toolkit/dryrun.h"
#include "toolkit/program.h"
#include "toolkit/progress.h"

namespace {

using qntest::PtySession;
using qntest::RunOptions;
using qntest::TempDir;

constexpr int64_t kMs = 1'000'000;

// A host whose clock the test sets, whose standard error is a terminal or
// not as the test says, and which keeps both output streams in one log in
// the order they were written ("<out>" and "<err>" mark each write).
class ScreenHost : public qntest::ProxyHost {
 public:
  explicit ScreenHost(bool terminal) : ProxyHost(), terminal_(terminal) {}
  int64_t monotonic_ns() override { return clock; }
  bool stream_is_terminal(dos::Stream stream) override { return stream == dos::Stream::kError ? terminal_ : false; }
  bool terminal_write(const std::string& bytes) override {
    log += "<tty>" + bytes;
    return true;
  }
  dos::HostError stdout_write(const char* bytes, std::size_t size) override {
    log += "<out>" + std::string(bytes, size);
    return dos::kErrNone;
  }
  dos::HostError stderr_write(const char* bytes, std::size_t size) override {
    log += "<err>" + std::string(bytes, size);
    return dos::kErrNone;
  }
  int64_t clock = 0;
  std::string log;

 private:
  bool terminal_;
};

// The body the in-process program runs, and the tail it was given.
std::function<void()> g_body;
std::string g_tail;
bool g_dry_run_seen = false;

int test_body(const qn::CommandLine& command) {
  g_tail = command.tail;
  g_body();
  return qn::kExitDone;
}
void test_help() {}
const qn::Program kTestProgram = {
    .name = "qntest", .body = test_body, .help = test_help, .dry_run_word = true, .progress_word = true};

std::string run_in_process(ScreenHost& host, const std::vector<const char*>& words, std::function<void()> body) {
  g_body = std::move(body);
  std::vector<const char*> argv = {"qntest"};
  argv.insert(argv.end(), words.begin(), words.end());
  qntest::Installed previous = qntest::set_host(&host);
  qn::run_program(static_cast<int>(argv.size()), argv.data(), kTestProgram);
  qntest::set_host(previous);
  return host.log;
}

std::string shown(const std::string& text) { return "<err>\r" + text + "\x1b[K"; }
const std::string kErased = "<err>\r\x1b[K";

// One line at the first count, then none until a tenth of a second has
// passed; erased before standard output, standard error and the screen get
// anything else, and at the end.
TEST(Progress, DrawnAtMostTenTimesASecondAndErasedBeforeAnythingElse) {
  ScreenHost host(true);
  std::string log = run_in_process(host, {"--progress", "X"}, [&] {
    qn::progress_file();  // at 0: drawn at once
    host.clock = 50 * kMs;
    qn::progress_bytes(1024 * 1024);  // too soon
    host.clock = 100 * kMs;
    qn::progress_bytes(1024 * 1024);  // drawn
    qn::print_line("done");           // erases first
    host.clock = 150 * kMs;
    qn::progress_file();  // too soon since the last line
    host.clock = 250 * kMs;
    qn::progress_copied_bytes(512);
    qn::beep();
    host.clock = 61'500 * kMs;
    qn::progress_copied_file();
    qn::report_failure("X", "gone");
    host.clock = 61'700 * kMs;
    qn::progress_file();
  });
  EXPECT_EQ(log, shown("1 file 0 B, 0 B/s, 0:00") +                                  //
                     shown("1 file 2.0 MiB, 20.0 MiB/s, 0:00") + kErased + "<out>done\r\n" +  //
                     shown("2 files 2.0 MiB, copied 0 files 512 B, 8.0 MiB/s, 0:00") + kErased + "<tty>\a" +
                     shown("2 files 2.0 MiB, copied 1 file 512 B, 33.3 KiB/s, 1:01") + kErased +
                     "<err>qntest: X: gone\n" + shown("3 files 2.0 MiB, copied 1 file 512 B, 33.2 KiB/s, 1:01") +
                     kErased);
  EXPECT_EQ(g_tail, "X");
}

// The comparers count their two directories apart, each thread for its own.
TEST(Progress, TwoSidesShownApart) {
  ScreenHost host(true);
  std::string log = run_in_process(host, {"--progress"}, [&] {
    qn::progress_two_sides("source", "target");
    {
      qn::ProgressSide side(1);
      qn::progress_file();
      qn::progress_bytes(3000);
    }
    host.clock = 2000 * kMs;
    qn::progress_file();
  });
  EXPECT_EQ(log, shown("source 0 files 0 B, target 1 file 0 B, 0 B/s, 0:00") +
                     shown("source 1 file 0 B, target 1 file 2.9 KiB, 1.5 KiB/s, 0:02") + kErased);
}

// Never written without the host word, nor where standard error is no
// terminal; and what the program writes stays as it was.
TEST(Progress, NothingWrittenWhenOffOrNotATerminal) {
  struct Case {
    bool terminal;
    std::vector<const char*> words;
  } cases[] = {{true, {"X"}}, {false, {"--progress", "X"}}, {false, {"X"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    ScreenHost host(c.terminal);
    std::string log = run_in_process(host, c.words, [&] {
      qn::progress_file();
      qn::progress_bytes(10);
      qn::print_line("done");
      host.clock = 500 * kMs;
      qn::progress_copied_file();
    });
    EXPECT_EQ(log, "<out>done\r\n");
  }
}

// The host words come before the DOS command tail, in either order, each
// once; after the first word that is none, every word is the tail's.
TEST(Progress, HostWordsBeforeTheTailOnly) {
  struct Case {
    std::vector<const char*> words;
    bool progress;
    bool dry_run;
    const char* tail;
  } cases[] = {
      {{"--progress", "/S:A"}, true, false, "/S:A"},
      {{"--progress", "--dry-run", "/S:A"}, true, true, "/S:A"},
      {{"-n", "--progress", "/S:A"}, true, true, "/S:A"},
      {{"/S:A", "--progress"}, false, false, "/S:A --progress"},
      {{"--progress", "--progress"}, true, false, "--progress"},
      {{"--PROGRESS"}, false, false, "--PROGRESS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScreenHost host(true);
    std::string log = run_in_process(host, c.words, [&] {
      g_dry_run_seen = qn::dry_run();
      qn::progress_file();
    });
    EXPECT_EQ(g_tail, c.tail);
    EXPECT_EQ(g_dry_run_seen, c.dry_run);
    EXPECT_EQ(log.find("1 file") != std::string::npos, c.progress) << log;
  }
}

// ---- The real programs ------------------------------------------------------

// The status lines in what a terminal received: each "\r...\x1b[K" without a
// line end inside. Fails the test when one is left on the screen while
// anything else is written, or at the end; returns the output without them
// and the number of lines drawn.
std::string without_status(const std::string& output, int* drawn) {
  static const std::regex kStatus("\r[^\r\n\x1b]*\x1b\\[K");
  std::string rest;
  bool on_screen = false;
  *drawn = 0;
  std::size_t at = 0;
  for (std::sregex_iterator it(output.begin(), output.end(), kStatus), end; it != end; ++it) {
    std::size_t pos = static_cast<std::size_t>(it->position());
    if (pos > at) {
      EXPECT_FALSE(on_screen) << "written over the status line: " << output.substr(at, pos - at);
      rest += output.substr(at, pos - at);
    }
    on_screen = it->length() > 4;  // more than "\r\x1b[K": a line drawn
    if (on_screen) ++*drawn;
    at = pos + static_cast<std::size_t>(it->length());
  }
  if (at < output.size()) {
    EXPECT_FALSE(on_screen) << "written over the status line: " << output.substr(at);
    rest += output.substr(at);
  }
  EXPECT_FALSE(on_screen) << "the status line was left on the screen";
  return rest;
}

struct ProgramCase {
  const char* program;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> setup;
  const char* counted;  // in the first line drawn
};

// Two directories with two pairs (one of them differing) and a file only in
// the source.
void two_directories(const TempDir& d) {
  d.write("SRC/A.TXT", "same");
  d.write("SRC/B.TXT", "source side");
  d.write("SRC/C.TXT", "new");
  d.write("DST/A.TXT", "same");
  d.write("DST/B.TXT", "old");
  qntest::set_mtime(d.at("SRC/B.TXT"), 2020, 5, 6);
  qntest::set_mtime(d.at("DST/B.TXT"), 2019, 5, 6);
}

void three_files(const TempDir& d) {
  d.write("A.BAK", "a");
  d.write("B.BAK", "b");
  d.write("C.BAK", "c");
  qntest::set_dos_attr(d.at("B.BAK"), 0x07);
}

void map_and_strangers(const TempDir& d) {
  d.write("QNMAP.DAT", "A.TXT\r\nQNMAP.DAT\r\n");
  d.write("A.TXT", "a");
  d.write("NEW1.TXT", "n");
  d.write("NEW2.TXT", "n");
}

const std::vector<ProgramCase>& program_cases() {
  static const std::vector<ProgramCase> cases = {
      {"qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, two_directories, "source "},
      {"qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, two_directories, "source "},
      {"qndel", {"*.BAK"}, three_files, "1 file"},
      {"qnsa", {"*.*"}, three_files, "1 file"},
      {"qnmap", {}, map_and_strangers, "1 file"},
  };
  return cases;
}

RunOptions in_drive_d(const TempDir& d) {
  RunOptions options;
  options.cwd = d.path();
  options.env = {{"DOS_DRIVE_D", d.path()}, {"COMSPEC", qntest::fake_comspec()}};
  return options;
}

// On a terminal each program draws its line and erases it before it writes
// anything else; without the line its output is what it is without the word,
// and it does the same to the tree.
TEST(Progress, EachProgramOnATerminal) {
  for (const ProgramCase& c : program_cases()) {
    SCOPED_TRACE(c.program);
    TempDir plain_dir, progress_dir;
    c.setup(plain_dir);
    c.setup(progress_dir);
    PtySession plain(qntest::program(c.program), c.args, in_drive_d(plain_dir));
    int plain_status = plain.finish();
    std::vector<std::string> words = {"--progress"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    PtySession shown(qntest::program(c.program), words, in_drive_d(progress_dir));
    EXPECT_EQ(shown.finish(), plain_status);
    int drawn = 0;
    EXPECT_EQ(without_status(shown.output(), &drawn), plain.output());
    EXPECT_GE(drawn, 1);
    EXPECT_NE(shown.output().find(std::string("\r") + c.counted), std::string::npos) << shown.output();
    EXPECT_EQ(progress_dir.list(), plain_dir.list());
  }
}

// Where standard error is a pipe nothing of the line is written, and the
// run is the run without the word.
TEST(Progress, NothingWrittenToAPipe) {
  for (const ProgramCase& c : program_cases()) {
    SCOPED_TRACE(c.program);
    TempDir plain_dir, progress_dir;
    c.setup(plain_dir);
    c.setup(progress_dir);
    qntest::RunResult plain = qntest::run(qntest::program(c.program), c.args, in_drive_d(plain_dir));
    std::vector<std::string> words = {"--progress"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    qntest::RunResult piped = qntest::run(qntest::program(c.program), words, in_drive_d(progress_dir));
    EXPECT_EQ(piped.status, plain.status);
    EXPECT_EQ(piped.out, plain.out);
    EXPECT_EQ(piped.err, plain.err);
    EXPECT_EQ(progress_dir.list(), plain_dir.list());
  }
}

}  // namespace
