// QNUPDAY end to end: the real program with a stand-in command interpreter
// that records each run. Days are changed by writing the stamp file; the one
// test that needs the clock to move runs the program's body in-process over a
// host whose clock the test sets.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

// The program's body, built into this test so that it can run over a host
// with a fixed clock; its own main is renamed out of the way.

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

const std::string kOldStamp = "01-01-1999\r\n";

std::string date_text(const std::tm& tm) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return text;
}

// Today as the programs see it under TZ=UTC.
std::string utc_today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return date_text(tm);
}

// A tree whose C: root holds the stamp, a log for the interpreter outside it.
struct Tree {
  TempDir dir;
  Tree() { dir.mkdir("c"); }
  std::string stamp_path() const { return dir.at("c/QNUPDAY.DAT"); }
  std::string stamp() const { return dir.read("c/QNUPDAY.DAT"); }
  void write_stamp(const std::string& text) const { dir.write("c/QNUPDAY.DAT", text); }

  struct Outcome {
    RunResult result;
    std::string before, after;  // today's date before and after the run
    std::vector<qntest::ComspecCall> calls;
    // True when the stamp holds the date of the day the run ended in.
    bool stamped_today(const std::string& stamp) const {
      return stamp == before + "\r\n" || stamp == after + "\r\n";
    }
  };
  // Without COMSPEC the program runs the qncmd beside it, unless `lone`
  // runs a copy that has none.
  Outcome run(const std::vector<std::string>& args = {}, bool with_comspec = true,
              const std::string& comspec = qntest::fake_comspec(), bool lone = false) const {
    RunOptions options;
    options.cwd = dir.at("c");
    options.env = {{"DOS_DRIVE_C", dir.at("c")}, {"FAKE_COMSPEC_LOG", dir.at("log")}};
    if (with_comspec) options.env.emplace_back("COMSPEC", comspec);
    Outcome o;
    o.before = utc_today();
    std::string program = lone ? qntest::lone_program("qnupday", dir) : qntest::program("qnupday");
    o.result = qntest::run(program, args, options);
    o.after = utc_today();
    o.calls = qntest::comspec_calls(dir.at("log"));
    return o;
  }
};

void expect_one_batch_run(const Tree& tree, const Tree::Outcome& o) {
  ASSERT_EQ(o.calls.size(), 1u);
  EXPECT_EQ(o.calls[0].cwd, tree.dir.at("c"));
  EXPECT_EQ(o.calls[0].args, (std::vector<std::string>{"/C", "UPDAY.BAT"}));
}

TEST(Qnupday, FirstStartOnlyRecordsTheDate) {
  Tree tree;
  Tree::Outcome o = tree.run();

  EXPECT_EQ(o.result.status, 0);
  EXPECT_EQ(o.result.out, "");
  EXPECT_TRUE(o.calls.empty());
  EXPECT_TRUE(o.stamped_today(tree.stamp())) << tree.stamp();
  EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{"QNUPDAY.DAT"});
}

TEST(Qnupday, StampOfAnotherDayRunsTheBatchFileOnceAndRecordsToday) {
  const std::string today = utc_today();
  const std::string slashes = today.substr(0, 2) + "/" + today.substr(3, 2) + "/" + today.substr(6);
  const std::string two_digit_year = today.substr(0, 6) + today.substr(8);
  const std::string stamps[] = {
      kOldStamp, "", slashes + "\r\n", two_digit_year + "\r\n", "\r\n" + today + "\r\n", "X" + today + "\r\n",
  };
  for (const std::string& stamp : stamps) {
    SCOPED_TRACE(stamp);
    Tree tree;
    tree.write_stamp(stamp);

    Tree::Outcome o = tree.run();

    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(o.result.out, "");
    expect_one_batch_run(tree, o);
    EXPECT_TRUE(o.stamped_today(tree.stamp())) << tree.stamp();
    EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{"QNUPDAY.DAT"});
  }
}

TEST(Qnupday, StampThatCannotBeRewrittenRunsTheBatchFileAtEveryStart) {
  struct Case {
    const char* what;
    bool directory;
  };
  for (const Case& c : {Case{"read-only stamp", false}, Case{"directory in its place", true}}) {
    SCOPED_TRACE(c.what);
    Tree tree;
    if (c.directory) {
      tree.dir.mkdir("c/QNUPDAY.DAT");
    } else {
      tree.write_stamp(kOldStamp);
      qntest::set_dos_attr(tree.stamp_path(), 0x21);
    }

    Tree::Outcome first = tree.run();
    Tree::Outcome second = tree.run();

    EXPECT_EQ(first.result.status, 2);
    EXPECT_EQ(second.result.status, 2);
    EXPECT_EQ(first.result.out + second.result.out, "");
    // A directory cannot be read as the stamp either.
    EXPECT_EQ(second.result.err, std::string(c.directory ? "qnupday: cannot read QNUpday.dat: access denied\n" : "") +
                                     "qnupday: cannot write QNUpday.dat: access denied\n");
    EXPECT_EQ(second.calls.size(), 2u);
    if (!c.directory) {
      EXPECT_EQ(tree.stamp(), kOldStamp);
      EXPECT_EQ(qntest::dos_attr(tree.stamp_path()), 0x21);
    }
    EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{"QNUPDAY.DAT"});
  }
}

// A day whose job could not run is not recorded: the next start tries again.
TEST(Qnupday, MissingInterpreterRecordsNothingAndFails) {
  struct Case {
    const char* what;
    bool with_comspec;
    std::string comspec;
  };
  const Case cases[] = {{"COMSPEC unset, no qncmd beside the program", false, ""},
                        {"COMSPEC names no program", true, "/nonexistent/shell"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    tree.write_stamp(kOldStamp);
    qntest::set_mtime(tree.stamp_path(), 2001, 2, 3);

    Tree::Outcome o = tree.run({}, c.with_comspec, c.comspec, !c.with_comspec);

    EXPECT_EQ(o.result.status, 2);
    EXPECT_EQ(o.result.out, "");
    EXPECT_EQ(o.result.err, "qnupday: cannot run UPDAY.BAT: the command interpreter could not be started\n");
    EXPECT_TRUE(o.calls.empty());
    EXPECT_EQ(tree.stamp(), kOldStamp);
    EXPECT_EQ(qntest::mtime_text(tree.stamp_path()), "2001-02-03 12:00:00");
    EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{"QNUPDAY.DAT"});
  }
}

TEST(Qnupday, QuestionMarkAnywhereShowsTheHelpAndLeavesTheStampAlone) {
  const std::string usage =
      "QNUpday runs a batch file entitled UPDAY.BAT once a day.\r\n"
      "Enter your own information in the batch file to run them once\r\n"
      "a day.\r\n\r\n"
      "There aren't any command line options at this time.\r\n\r\n"
      "Press a key . . . ";
  const std::vector<std::vector<std::string>> cases = {{"?"}, {"/?"}, {"NOW", "X?Y"}};
  for (const auto& args : cases) {
    for (bool with_stamp : {true, false}) {
      SCOPED_TRACE(args.back() + (with_stamp ? " with stamp" : " without stamp"));
      Tree tree;
      if (with_stamp) {
        tree.write_stamp(kOldStamp);
        qntest::set_mtime(tree.stamp_path(), 2001, 2, 3);
      }

      Tree::Outcome o = tree.run(args);

      EXPECT_EQ(o.result.status, 0);
      EXPECT_EQ(o.result.out.substr(0, usage.size()), usage);
      EXPECT_TRUE(o.calls.empty());
      if (with_stamp) {
        EXPECT_EQ(tree.stamp(), kOldStamp);
        EXPECT_EQ(qntest::mtime_text(tree.stamp_path()), "2001-02-03 12:00:00");
      } else {
        EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{});
      }
    }
  }
}

TEST(Qnupday, HelpWaitsForAKeyOnTheTerminal) {
  Tree tree;
  RunOptions options;
  options.cwd = tree.dir.at("c");
  options.env = {{"DOS_DRIVE_C", tree.dir.at("c")}};
  qntest::PtySession session(qntest::program("qnupday"), {"?"}, options);

  ASSERT_TRUE(session.wait_for("Press a key . . . "));
  EXPECT_TRUE(session.waiting_for_key());
  session.send("\x1b[A");  // an extended key ends the wait too
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(session.terminal_normal());
  EXPECT_EQ(tree.dir.list("c"), std::vector<std::string>{});
}

TEST(Qnupday, FullDiskKeepsTheOldStamp) {
  Tree tree;
  qntest::SmallDisk disk(tree.dir.at("c"));
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  tree.write_stamp(kOldStamp);
  disk.fill("FILLER.BIN");

  Tree::Outcome o = tree.run();

  EXPECT_EQ(o.result.status, 2);
  expect_one_batch_run(tree, o);
  EXPECT_EQ(tree.stamp(), kOldStamp);
  EXPECT_EQ(tree.dir.list("c"), (std::vector<std::string>{"FILLER.BIN", "QNUPDAY.DAT"}));
}

// A host whose clock reads `start` until the interpreter has run and one day
// later afterwards; the interpreter call is recorded, not started.
class ClockHost : public qntest::ProxyHost {
 public:
  ClockHost(const std::string& c_root, std::time_t start)
      : ProxyHost(), c_root_(c_root), clock_(start) {}
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_C") return c_root_;
    if (name == "COMSPEC") return "/interpreter";
    return "";
  }
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = c_root_;
    return dos::kErrNone;
  }
  std::time_t now() override { return clock_; }
  dos::HostError spawn_wait(const std::string&, const std::vector<std::string>& args) override {
    spawned.push_back(args);
    clock_ += 24 * 60 * 60;
    return dos::kErrNone;
  }
  dos::HostError stdout_write(const char* bytes, std::size_t size) override {
    out.append(bytes, size);
    return dos::kErrNone;
  }
  bool terminal_write(const std::string&) override { return false; }
  bool keyboard_is_terminal() override { return false; }
  void keyboard_raw(bool) override {}

  std::vector<std::vector<std::string>> spawned;
  std::string out;

 private:
  std::string c_root_;
  std::time_t clock_;
};

// 12:00 on 06-15-2030 in the zone in force, the fixed clock's start.
std::time_t noon_of_june_15_2030() {
  std::tm noon{};
  noon.tm_year = 2030 - 1900;
  noon.tm_mon = 5;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  return std::mktime(&noon);
}

// Runs qnupday in this process over `clock`; its exit status.
int run_over(ClockHost& clock) {
  qntest::Installed previous = qntest::set_host(&clock);
  const char* argv[] = {"qnupday", nullptr};
  int status = qn::run_program(1, argv, qn::kProgram);
  qntest::set_host(previous);
  return status;
}

// Runs qnupday in this process over a fixed clock (no midnight can pass).
TEST(Qnupday, StampOfTodayRunsNothingWritesNothingPrintsNothing) {
  const std::time_t start = noon_of_june_15_2030();
  const std::string today = "06-15-2030";
  const std::string stamps[] = {
      today + "\r\n",
      "  " + today + " \r\nA SECOND LINE\r\n",
      today,
      std::string(1, '\0') + today + std::string(1, '\0') + "\r\n",
      today + "\x1A" + "junk after the end",
      today + "\r",
      today + "\n",  // written on this host: a lone LF ends the line
      today + "\nA SECOND LINE\n",
  };
  for (const std::string& stamp : stamps) {
    SCOPED_TRACE(testing::PrintToString(stamp));
    Tree tree;
    tree.write_stamp(stamp);
    qntest::set_mtime(tree.stamp_path(), 2001, 2, 3);
    ClockHost clock(tree.dir.at("c"), start);
    int status = run_over(clock);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(clock.out, "");
    EXPECT_TRUE(clock.spawned.empty());
    EXPECT_EQ(tree.stamp(), stamp);
    EXPECT_EQ(qntest::mtime_text(tree.stamp_path()), "2001-02-03 12:00:00");
  }
}

TEST(Qnupday, BatchRunningPastMidnightRecordsTheNewDay) {
  const std::time_t start = noon_of_june_15_2030();
  struct Case {
    std::string stamp;
    std::size_t runs;
    std::string stamp_after;
  };
  const Case cases[] = {
      {"06-14-2030\r\n", 1, "06-16-2030\r\n"},  // the date after the batch file
      {"06-15-2030\r\n", 0, "06-15-2030\r\n"},  // compared with the date at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    Tree tree;
    tree.write_stamp(c.stamp);
    ClockHost clock(tree.dir.at("c"), start);
    int status = run_over(clock);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(clock.out, "");
    EXPECT_EQ(clock.spawned.size(), c.runs);
    EXPECT_EQ(tree.stamp(), c.stamp_after);
  }
}

}  // namespace
