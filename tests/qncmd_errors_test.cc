// Host errors as DOS names them: an errno of a failed host call becomes the
// DOS error or critical error that fits, the words each program puts on
// standard error, and the message the interpreter shows on the screen.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/copy.h"
#include "toolkit/fileio.h"
#include "toolkit/program.h"
#include "toolkit/report.h"

namespace {

using qntest::FaultHost;
using qntest::HostCall;
using qntest::TempDir;

class HostErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dos::forget_directory_cache();
  }
  void TearDown() override {
    dos::set_host(nullptr);
    dos::forget_directory_cache();
  }
};

// errno of one host call -> the error number a toolkit routine hands back
// (19..31 for a disk or device failure; a platform operation's file-error
// number for the delete) -> the reason on standard error.
TEST_F(HostErrors, ToolkitNumbersAndReasons) {
  struct Case {
    HostCall call;
    int error;
    int number;
    const char* reason;
  } cases[] = {
      {HostCall::kOpenRead, EACCES, 5, "access denied"},
      {HostCall::kOpenRead, EMFILE, 4, "too many open files"},
      {HostCall::kOpenRead, EIO, 31, "disk or device failure"},
      {HostCall::kOpenRead, ENOMEDIUM, 21, "drive not ready"},
      {HostCall::kOpenRead, ESTALE, 31, "disk or device failure"},
      {HostCall::kRead, EIO, 30, "read fault"},
      {HostCall::kRead, EBADMSG, 23, "data error (damaged data on the disk)"},
      {HostCall::kWrite, EIO, 29, "write fault"},
      {HostCall::kWrite, ENOSPC, 39, "disk full"},
      {HostCall::kWrite, EDQUOT, 39, "disk full"},
      {HostCall::kWrite, EFBIG, 39, "disk full"},
      {HostCall::kOpenWrite, EROFS, 19, "disk is write-protected"},
      {HostCall::kOpenWrite, EACCES, 5, "access denied"},
      {HostCall::kOpenWrite, ENXIO, 21, "drive not ready"},
      {HostCall::kUnlink, EIO, 31, "disk or device failure"},
      {HostCall::kUnlink, EACCES, 75, "access denied"},
      {HostCall::kUnlink, EROFS, 19, "disk is write-protected"},
      {HostCall::kSetXattr, EIO, 31, "disk or device failure"},
      {HostCall::kSetXattr, EROFS, 19, "disk is write-protected"},
      {HostCall::kSetXattr, EUCLEAN, 23, "data error (damaged data on the disk)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(qntest::call_name(c.call)) + " failing with " + std::to_string(c.error));
    TempDir dir;
    dir.write("A.TXT", "alpha");
    std::string before = qntest::tree_snapshot(dir.path());
    FaultHost host(dir.path(), {c.call}, c.error);
    dos::forget_directory_cache();
    dos::set_host(&host);
    int16_t number = 0;
    switch (c.call) {
      case HostCall::kOpenRead: {
        int16_t handle = 0;
        qn::FOPEN("D:\\A.TXT", 0, 2, handle, number);
        break;
      }
      case HostCall::kRead: {
        int16_t handle = 0, count = 0;
        qn::FOPEN("D:\\A.TXT", 0, 2, handle, number);
        ASSERT_EQ(number, 0);
        std::string buffer(16, ' ');
        qn::FREAD(handle, buffer, count, number);
        qn::FCLOSE(handle);
        break;
      }
      case HostCall::kUnlink:
        number = static_cast<int16_t>(qn::delete_file("D:\\A.TXT"));
        break;
      case HostCall::kSetXattr:
        number = qn::SETATTR("D:\\A.TXT", 0x01);
        break;
      default:
        qn::FCOPY("D:\\A.TXT", "D:\\B.TXT", number);
        break;
    }
    dos::set_host(nullptr);
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(qn::failure_reason(number), c.reason);
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

// The interpreter shows what DOS shows: the critical error's line for a
// failing disk or device, "Insufficient disk space", and "Access denied"
// only where access was denied. Standard error names the file.
TEST_F(HostErrors, InterpreterMessages) {
  struct Case {
    const char* command;
    HostCall call;
    int error;
    const char* message;  // on the screen and on standard error
    const char* file;     // the file standard error names
    const char* before;   // printed before the message
    const char* after;    // printed after it
  } cases[] = {
      {"COPY A.TXT B.TXT", HostCall::kWrite, EIO, "Write fault error writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kRead, EIO, "Read fault error reading drive D", "A.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kWrite, ENOSPC, "Insufficient disk space", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kOpenWrite, EROFS, "Write protect error writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kOpenWrite, EACCES, "Access denied", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kRename, EIO, "General failure writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY *.TXT ALL.DAT", HostCall::kRead, EIO, "Read fault error reading drive D", "A.TXT",
       "A.TXT\r\nC.TXT\r\n", "        0 file(s) copied\r\n"},
      {"COPY *.TXT ALL.DAT", HostCall::kWrite, ENOSPC, "Insufficient disk space", "ALL.DAT",
       "A.TXT\r\nC.TXT\r\n", "        0 file(s) copied\r\n"},
      {"DEL A.TXT", HostCall::kUnlink, EIO, "General failure writing drive D", "A.TXT", "", ""},
      {"DEL A.TXT", HostCall::kUnlink, EROFS, "Write protect error writing drive D", "A.TXT", "", ""},
      {"DEL A.TXT", HostCall::kUnlink, EACCES, "Access denied", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kRead, EIO, "Read fault error reading drive D", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kOpenRead, ENOMEDIUM, "Not ready reading drive D", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kOpenRead, EACCES, "Access denied", "A.TXT", "", ""},
      {"REN A.TXT B.TXT", HostCall::kRename, EIO, "General failure writing drive D", "A.TXT", "", ""},
      {"REN A.TXT B.TXT", HostCall::kRename, EACCES, "Duplicate file name or file not found", "A.TXT", "", ""},
      {"MD SUB", HostCall::kMkdir, EROFS, "Write protect error writing drive D", "SUB", "", ""},
      {"MD SUB", HostCall::kMkdir, EIO, "General failure writing drive D", "SUB", "", ""},
      {"ECHO HI > OUT.TXT", HostCall::kOpenWrite, EIO, "General failure writing drive D", "OUT.TXT", "", ""},
      {"ECHO HI > OUT.TXT", HostCall::kOpenWrite, ENOSPC, "Insufficient disk space", "OUT.TXT", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ": " + qntest::call_name(c.call) + " failing with " +
                 std::to_string(c.error));
    TempDir dir;
    dir.write("A.TXT", "alpha\r\n");
    dir.write("C.TXT", "gamma\r\n");
    std::string before = qntest::tree_snapshot(dir.path());
    FaultHost host(dir.path(), {c.call}, c.error);
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, {"qncmd", "/C", c.command}, host);
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(c.before) + c.message + "\r\n" + c.after);
    EXPECT_EQ(run.err, std::string("qncmd: ") + c.file + ": " + c.message + "\n");
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

// A search that a failing disk ends part-way is no shorter list of files:
// the command acts on none of them and says what failed.
TEST_F(HostErrors, InterpreterSearchEndedByAFailingDisk) {
  struct Case {
    const char* command;
    const char* out;
  } cases[] = {
      {"COPY *.TXT ALL.DAT", "General failure reading drive D\r\n        0 file(s) copied\r\n"},
      {"COPY *.TXT SUB", "General failure reading drive D\r\n        0 file(s) copied\r\n"},
      {"DEL *.TXT", "General failure reading drive D\r\n"},
      {"REN *.TXT *.OLD", "General failure reading drive D\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    dir.write("A.TXT", "alpha\r\n");
    dir.write("C.TXT", "gamma\r\n");
    dir.mkdir("SUB");
    std::string before = qntest::tree_snapshot(dir.path());
    // The search looks at A.TXT, then fails on C.TXT.
    FaultHost host(dir.path(), {HostCall::kStat}, EIO);
    host.path_end = "/C.TXT";
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, {"qncmd", "/C", c.command}, host);
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "qncmd: *.TXT: General failure reading drive D\n");
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

}  // namespace
