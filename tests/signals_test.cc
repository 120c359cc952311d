// Signals that reach a program from outside: a closed pipe on standard
// output, and a SIGBUS that no mapped read raised.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/testing.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Names = std::vector<std::string>;

// A program whose standard output is a pipe nobody reads any more does its
// whole job, says once that its output failed, and ends with status 2
// (not killed by SIGPIPE part-way).
TEST(ClosedPipe, ProgramDoesItsWholeJobAndEndsWithStatus2) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    Names left;
  } cases[] = {
      {"qnmap", {}, {"A.TXT", "QNMAP.DAT"}},
      {"qndel", {"S*.TXT"}, {"A.TXT", "QNMAP.DAT"}},
      {"qnsa", {"*.TXT"}, {"A.TXT", "QNMAP.DAT", "S1.TXT", "S2.TXT", "S3.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    dir.write("QNMAP.DAT", "A.TXT\r\nQNMAP.DAT\r\n");
    for (const char* name : {"A.TXT", "S1.TXT", "S2.TXT", "S3.TXT"}) {
      dir.write(name, name);
      qntest::set_dos_attr(dir.at(name), 0x22);
    }
    RunOptions options;
    options.cwd = dir.path();
    options.env = {{"DOS_DRIVE_D", dir.path()}};
    options.stdout_closed = true;
    RunResult r = qntest::run(qntest::program(c.program), c.args, options);

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.program) + ": standard output: Broken pipe\n");
    EXPECT_EQ(dir.list(), c.left);
    if (std::string(c.program) == "qnsa") {
      for (const char* name : {"A.TXT", "S1.TXT", "S2.TXT", "S3.TXT"}) EXPECT_EQ(qntest::dos_attr(dir.at(name)), 0);
    }
  }
}

// How a SIGBUS that no fault raised reaches the process while a mapped
// piece is being taken.
enum class Sender { kKill, kQueue, kThread, kOtherProcess };

struct BusChild {
  Sender sender;
  int ready = -1;  // the child writes a byte here once it is inside a piece
  int hold = -1;   // and then waits here (never written)
};

void send_bus(void* ctx, const void*, std::size_t) {
  auto* c = static_cast<BusChild*>(ctx);
  switch (c->sender) {
    case Sender::kKill:
      ::kill(::getpid(), SIGBUS);
      break;
    case Sender::kQueue:
      ::sigqueue(::getpid(), SIGBUS, sigval{});
      break;
    case Sender::kThread:
      ::raise(SIGBUS);
      break;
    case Sender::kOtherProcess: {
      char b = 1;
      if (::write(c->ready, &b, 1) != 1) _exit(3);
      ::read(c->hold, &b, 1);  // the signal comes while this waits
      break;
    }
  }
}

// Only a fault inside the piece under way is the mapped read's to take: a
// SIGBUS sent by kill, sigqueue or tgkill, from this process or another,
// ends the process as the default action does.
TEST(SentBusSignal, EndsTheProcessWhileAPieceIsTaken) {
  TempDir dir;
  dir.write("BIG.DAT", std::string(3 << 20, 'b'));
  const struct {
    const char* what;
    Sender sender;
  } cases[] = {
      {"kill", Sender::kKill},
      {"sigqueue", Sender::kQueue},
      {"raise", Sender::kThread},
      {"another process", Sender::kOtherProcess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("DOS_DRIVE_D", dir.path().c_str(), 1);
      dos::forget_directory_cache();
      dos::Handle h = 0;
      if (dos::open("D:\\BIG.DAT", dos::kAccessRead, &h) != dos::kOk) _exit(4);
      BusChild child{c.sender, ready[1], hold[0]};
      dos::read_through(h, send_bus, &child);
      _exit(0);  // the signal was swallowed
    }
    ::close(ready[1]);
    ::close(hold[0]);
    if (c.sender == Sender::kOtherProcess) {
      char b = 0;
      ASSERT_EQ(::read(ready[0], &b, 1), 1);
      ::kill(pid, SIGBUS);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(hold[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
  }
}

}  // namespace
