// DATE and TIME in the interpreter: the clock of the test host, shown as DOS
// shows it; a new value is checked and refused, and no host program (the
// host's own date, which could set the clock) is ever started.
#include <cstdlib>
#include <ctime>
#include <deque>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

// The drive of a FaultHost that fails nothing, a clock that stands at a
// given moment, the answers typed (or, for a pipe, standard input as it
// is), and a record of every program started.
class ClockHost : public qntest::FaultHost {
 public:
  ClockHost(const std::string& root, timespec at, std::string input)
      : FaultHost(root, {}, dos::kErrNone), at_(at), input_(std::move(input)) {}
  time_t now() override { return at_.tv_sec; }
  dos::HostTime now_precise() override { return dos::HostTime{at_.tv_sec, static_cast<int32_t>(at_.tv_nsec)}; }
  bool keyboard_is_terminal() override { return false; }
  void keyboard_raw(bool) override {}
  int key_bytes(char* b, std::size_t n, int timeout) override {
    if (input_ == kStandardInput) return inner_console_.key_bytes(b, n, timeout);
    if (input_.empty()) return -1;
    std::size_t k = std::min(n, input_.size());
    input_.copy(b, k);
    input_.erase(0, k);
    return static_cast<int>(k);
  }
  dos::HostError spawn_wait(const std::string& p, const std::vector<std::string>&) override {
    started.push_back(p);
    return dos::kErrNotFound;
  }
  dos::HostError spawn_status(const std::string& p, const std::vector<std::string>&, int*) override {
    started.push_back(p);
    return dos::kErrNotFound;
  }
  std::vector<std::string> started;
  static constexpr const char* kStandardInput = "(standard input)";

 private:
  timespec at_;
  std::string input_;
};

// 2026-12-13 (a Sunday) at the given time of day, UTC.
timespec sunday_at(int hour, int minute, int second, long nanoseconds) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 13;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  timespec t{};
  t.tv_sec = qntest::utc_seconds(tm);
  t.tv_nsec = nanoseconds;
  return t;
}

TEST(QncmdClock, DateAndTimeShowTheClockAndRefuseANewOne) {
  qntest::set_env("TZ", "UTC");
  struct Case {
    const char* command;
    timespec at;
    std::string input;
    std::string out;
    int status;
  } cases[] = {
      // An empty answer keeps the date, as ECHO.|DATE does in batch files.
      {"DATE", sunday_at(9, 5, 7, 0), "\r\n",
       "Current date is Sun 12-13-2026\r\nEnter new date (mm-dd-yy): \r\n", 0},
      {"ECHO.|DATE", sunday_at(9, 5, 7, 0), ClockHost::kStandardInput,
       "Current date is Sun 12-13-2026\r\nEnter new date (mm-dd-yy): \r\n", 0},
      // No answer at all keeps it too.
      {"DATE", sunday_at(9, 5, 7, 0), "", "Current date is Sun 12-13-2026\r\nEnter new date (mm-dd-yy): \r\n", 0},
      // An invalid date asks again; a valid one is refused.
      {"DATE", sunday_at(9, 5, 7, 0), "13-01-26\r\n02-29-2027\r\n2-28-27\r\n",
       "Current date is Sun 12-13-2026\r\nEnter new date (mm-dd-yy): 13-01-26\r\nInvalid date\r\n"
       "Enter new date (mm-dd-yy): 02-29-2027\r\nInvalid date\r\n"
       "Enter new date (mm-dd-yy): 2-28-27\r\nThe date of this machine cannot be changed here\r\n",
       1},
      // A date given with the command is not asked for.
      {"DATE 12/25/1999", sunday_at(9, 5, 7, 0), "", "The date of this machine cannot be changed here\r\n", 1},
      {"DATE 02-29-24", sunday_at(9, 5, 7, 0), "", "The date of this machine cannot be changed here\r\n", 1},
      {"DATE 1-2", sunday_at(9, 5, 7, 0), "\r\n", "Invalid date\r\nEnter new date (mm-dd-yy): \r\n", 0},
      // The time to the hundredth, the hour without its leading zero.
      {"TIME", sunday_at(9, 5, 7, 349999999), "\r\n", "Current time is  9:05:07.34a\r\nEnter new time: \r\n", 0},
      {"TIME", sunday_at(0, 0, 0, 0), "\r\n", "Current time is 12:00:00.00a\r\nEnter new time: \r\n", 0},
      {"TIME", sunday_at(12, 30, 59, 990000000), "\r\n", "Current time is 12:30:59.99p\r\nEnter new time: \r\n", 0},
      {"TIME", sunday_at(23, 59, 1, 0), "25:00\r\n11:30p\r\n",
       "Current time is 11:59:01.00p\r\nEnter new time: 25:00\r\nInvalid time\r\n"
       "Enter new time: 11:30p\r\nThe time of this machine cannot be changed here\r\n",
       1},
      {"TIME 13:45:10.50", sunday_at(9, 5, 7, 0), "", "The time of this machine cannot be changed here\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " answered " + c.input);
    TempDir dir;
    ClockHost host(dir.path(), c.at, c.input);
    std::string before = qntest::tree_snapshot(dir.path());
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, {"qncmd", "/C", c.command}, host);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

}  // namespace
