// QNFILDAT ended by a signal in the middle of a copy: SIGINT, SIGTERM and
// SIGHUP remove the work file, leave the target as it was, and end the
// program by that signal (the shell sees 128 + the signal).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

// D: is `drive` and the current directory. The first write into a work file
// tells the test through `ready` that the copy is under way, and then waits
// on `hold`, which nobody writes: the signal comes while it waits.
class PausingHost : public qntest::ProxyHost {
 public:
  PausingHost(std::string drive, int ready, int hold)
      : ProxyHost(), drive_(std::move(drive)), ready_(ready), hold_(hold) {}
  std::string getenv(const std::string& name) override {
    return name == "DOS_DRIVE_D" ? drive_ : inner_process_.getenv(name);
  }
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = drive_;
    return dos::kErrNone;
  }
  dos::HostError open(const std::string& p, dos::OpenMode mode, dos::HostFile* fd) override {
    dos::HostError err = inner_files_.open(p, mode, fd);
    if (err == dos::kErrNone && (mode & dos::kOpenCreate) && p.find("/.qnwork-") != std::string::npos) work_fd_ = *fd;
    return err;
  }
  dos::HostError write(dos::HostFile fd, const void* b, std::size_t n, std::size_t* c) override {
    dos::HostError err = inner_files_.write(fd, b, n, c);
    if (fd == work_fd_) {
      work_fd_ = dos::HostFile{};
      char byte = 1;
      if (::write(ready_, &byte, 1) != 1) _exit(3);
      if (::read(hold_, &byte, 1) >= 0) _exit(4);
    }
    return err;
  }

 private:
  std::string drive_;
  int ready_, hold_;
  dos::HostFile work_fd_;
};

TEST(QnfildatSignal, EndingSignalRemovesTheWorkFileAndKeepsTheTarget) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    TempDir drive;
    drive.write("SRC/BIG.DAT", std::string(4 << 20, 'n'));
    qntest::set_mtime(drive.at("SRC/BIG.DAT"), 2001, 2, 3);
    drive.write("DST/BIG.DAT", "the old target");
    qntest::set_mtime(drive.at("DST/BIG.DAT"), 1999, 1, 1);
    const std::string source_before = qntest::tree_snapshot(drive.at("SRC"));
    const std::string target_before = qntest::tree_snapshot(drive.at("DST"));
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      PausingHost host(drive.path(), ready[1], hold[0]);
      qntest::set_host(&host);
      const char* argv[] = {"qnfildat", "/S:D:\\SRC", "/T:D:\\DST", "/C"};
      _exit(qn::run_program(4, argv, qn::kProgram) == 0 ? 5 : 6);  // never reached
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the copy never began";
    std::vector<std::string> during = drive.list("DST");
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".qnwork-", 0), 0u);
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(hold[1]);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(qntest::tree_snapshot(drive.at("DST")), target_before);
    EXPECT_EQ(qntest::tree_snapshot(drive.at("SRC")), source_before);
  }
}

}  // namespace
