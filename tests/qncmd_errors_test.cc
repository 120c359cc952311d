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

// Fixture for the host-error tests. Each test starts and ends with the directory cache forgotten.
// TearDown sets the host back to nullptr, which matters when an ASSERT in a case returns from the
// test body early, skipping that case's own removal of its FaultHost.
class HostErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    qntest::set_env("TZ", "UTC");
    // No directory listing cached by an earlier test carries into this one.
    dos::forget_directory_cache();
  }
  void TearDown() override {
    qntest::set_host(nullptr);
    dos::forget_directory_cache();
  }
};

// The error of one host call -> the error number a toolkit routine hands back
// (19..31 for a disk or device failure; a platform operation's file-error
// number for the delete) -> the reason on standard error.
TEST_F(HostErrors, ToolkitNumbersAndReasons) {
  // One fault per case: the host call that fails, the error it fails with, the error number the
  // toolkit routine must hand back, and the reason failure_reason gives for that number.
  struct Case {
    HostCall call;
    dos::HostError error;
    int number;
    const char* reason;
  } cases[] = {
      {HostCall::kOpenRead, dos::kErrAccess, 5, "access denied"},
      {HostCall::kOpenRead, dos::kErrTooManyOpen, 4, "too many open files"},
      {HostCall::kOpenRead, dos::kErrIo, 31, "disk or device failure"},
      {HostCall::kOpenRead, dos::kErrNoMedium, 21, "drive not ready"},
      {HostCall::kOpenRead, dos::kErrOther, 31, "disk or device failure"},
      {HostCall::kRead, dos::kErrIo, 30, "read fault"},
      {HostCall::kRead, dos::kErrDamaged, 23, "data error (damaged data on the disk)"},
      {HostCall::kWrite, dos::kErrIo, 29, "write fault"},
      {HostCall::kWrite, dos::kErrNoSpace, 39, "disk full"},
      {HostCall::kWrite, dos::kErrQuota, 39, "disk full"},
      {HostCall::kWrite, dos::kErrTooLarge, 39, "disk full"},
      {HostCall::kOpenWrite, dos::kErrReadOnlyDisk, 19, "disk is write-protected"},
      {HostCall::kOpenWrite, dos::kErrAccess, 5, "access denied"},
      {HostCall::kOpenWrite, dos::kErrNoDevice, 21, "drive not ready"},
      {HostCall::kUnlink, dos::kErrIo, 31, "disk or device failure"},
      {HostCall::kUnlink, dos::kErrAccess, 75, "access denied"},
      {HostCall::kUnlink, dos::kErrReadOnlyDisk, 19, "disk is write-protected"},
      {HostCall::kSetAttributes, dos::kErrIo, 31, "disk or device failure"},
      {HostCall::kSetAttributes, dos::kErrReadOnlyDisk, 19, "disk is write-protected"},
      {HostCall::kSetAttributes, dos::kErrDamaged, 23, "data error (damaged data on the disk)"},
  };
  // Each case gets a fresh directory holding only A.TXT, so no case sees what an earlier one left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(qntest::call_name(c.call)) + " failing with " + dos::error_text(c.error));
    TempDir dir;
    dir.write("A.TXT", "alpha");
    // Taken before the fault host is installed and compared at the end, so a failed call must
    // leave the tree exactly as it was.
    std::string before = qntest::tree_snapshot(dir.path());
    FaultHost host(dir.path(), {c.call}, c.error);
    // Forgotten again per case so that this case's lookups go through the new FaultHost, not
    // through what the previous case left cached.
    dos::forget_directory_cache();
    qntest::set_host(&host);
    int16_t number = 0;
    // Picks a routine that reaches the faulted call. The default arm covers kWrite and kOpenWrite:
    // FCOPY opens B.TXT for writing and writes to it.
    switch (c.call) {
      case HostCall::kOpenRead: {
        int16_t handle = 0;
        qn::FOPEN("D:\\A.TXT", 0, 2, handle, number);
        break;
      }
      case HostCall::kRead: {
        int16_t handle = 0, count = 0;
        qn::FOPEN("D:\\A.TXT", 0, 2, handle, number);
        // The open has to succeed, or the fault would be hit somewhere other than the read.
        ASSERT_EQ(number, 0);
        std::string buffer(16, ' ');
        qn::FREAD(handle, buffer, count, number);
        qn::FCLOSE(handle);
        break;
      }
      case HostCall::kUnlink:
        // delete_file returns its number, which is narrowed to int16_t to match the other
        // routines. Access denied here is 75, where an open gives 5.
        number = static_cast<int16_t>(qn::delete_file("D:\\A.TXT"));
        break;
      case HostCall::kSetAttributes:
        number = qn::SETATTR("D:\\A.TXT", 0x01);
        break;
      default:
        qn::FCOPY("D:\\A.TXT", "D:\\B.TXT", number);
        break;
    }
    // Removed before the checks because host is destroyed at the end of each iteration and must
    // not stay installed after that.
    qntest::set_host(nullptr);
    // Shows that the injected fault was reached, so the number comes from it and not from some
    // other failure path.
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(number, c.number);
    // The reason depends on the number alone. For example, kErrNoSpace, kErrQuota and kErrTooLarge
    // on a write all give 39, and so all read "disk full".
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
    dos::HostError error;
    const char* message;  // on the screen and on standard error
    const char* file;     // the file standard error names
    const char* before;   // printed before the message
    const char* after;    // printed after it
  } cases[] = {
      {"COPY A.TXT B.TXT", HostCall::kWrite, dos::kErrIo, "Write fault error writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kRead, dos::kErrIo, "Read fault error reading drive D", "A.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kWrite, dos::kErrNoSpace, "Insufficient disk space", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kOpenWrite, dos::kErrReadOnlyDisk, "Write protect error writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kOpenWrite, dos::kErrAccess, "Access denied", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY A.TXT B.TXT", HostCall::kRename, dos::kErrIo, "General failure writing drive D", "B.TXT", "",
       "        0 file(s) copied\r\n"},
      {"COPY *.TXT ALL.DAT", HostCall::kRead, dos::kErrIo, "Read fault error reading drive D", "A.TXT",
       "A.TXT\r\nC.TXT\r\n", "        0 file(s) copied\r\n"},
      {"COPY *.TXT ALL.DAT", HostCall::kWrite, dos::kErrNoSpace, "Insufficient disk space", "ALL.DAT",
       "A.TXT\r\nC.TXT\r\n", "        0 file(s) copied\r\n"},
      {"DEL A.TXT", HostCall::kUnlink, dos::kErrIo, "General failure writing drive D", "A.TXT", "", ""},
      {"DEL A.TXT", HostCall::kUnlink, dos::kErrReadOnlyDisk, "Write protect error writing drive D", "A.TXT", "", ""},
      {"DEL A.TXT", HostCall::kUnlink, dos::kErrAccess, "Access denied", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kRead, dos::kErrIo, "Read fault error reading drive D", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kOpenRead, dos::kErrNoMedium, "Not ready reading drive D", "A.TXT", "", ""},
      {"TYPE A.TXT", HostCall::kOpenRead, dos::kErrAccess, "Access denied", "A.TXT", "", ""},
      {"REN A.TXT B.TXT", HostCall::kRename, dos::kErrIo, "General failure writing drive D", "A.TXT", "", ""},
      {"REN A.TXT B.TXT", HostCall::kRename, dos::kErrAccess, "Duplicate file name or file not found", "A.TXT", "", ""},
      {"MD SUB", HostCall::kMkdir, dos::kErrReadOnlyDisk, "Write protect error writing drive D", "SUB", "", ""},
      {"MD SUB", HostCall::kMkdir, dos::kErrIo, "General failure writing drive D", "SUB", "", ""},
      {"ECHO HI > OUT.TXT", HostCall::kOpenWrite, dos::kErrIo, "General failure writing drive D", "OUT.TXT", "", ""},
      {"ECHO HI > OUT.TXT", HostCall::kOpenWrite, dos::kErrNoSpace, "Insufficient disk space", "OUT.TXT", "", ""},
  };
  // Every command runs in this process as "qncmd /C command" over a host that fails only the named
  // call. Every case is expected to end with status 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ": " + qntest::call_name(c.call) + " failing with " +
                 dos::error_text(c.error));
    TempDir dir;
    dir.write("A.TXT", "alpha\r\n");
    dir.write("C.TXT", "gamma\r\n");
    std::string before = qntest::tree_snapshot(dir.path());
    FaultHost host(dir.path(), {c.call}, c.error);
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, {"qncmd", "/C", c.command}, host);
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(run.status, 1);
    // The screen line ends in CR LF and sits between the case's before and after text. For "COPY
    // *.TXT ALL.DAT" the names A.TXT and C.TXT come first, then the message, then "0 file(s)
    // copied".
    EXPECT_EQ(run.out, std::string(c.before) + c.message + "\r\n" + c.after);
    // Standard error ends with LF alone. It names the file involved, such as the target B.TXT for
    // a write fault and the source A.TXT for a read fault.
    EXPECT_EQ(run.err, std::string("qncmd: ") + c.file + ": " + c.message + "\n");
    // No partial target is left behind, and no source is removed or renamed.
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
    FaultHost host(dir.path(), {HostCall::kStat}, dos::kErrIo);
    // Limits the stat fault to C.TXT's path, so the stat of A.TXT succeeds and the failure falls
    // in the middle of the search.
    host.path_end = dir.at("C.TXT");
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, {"qncmd", "/C", c.command}, host);
    EXPECT_TRUE(host.hit());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    // The pattern, not a file, is named, and the words say "reading" for every command, including
    // DEL and REN.
    EXPECT_EQ(run.err, "qncmd: *.TXT: General failure reading drive D\n");
    // Neither A.TXT nor anything else is copied, deleted or renamed, even though the search had
    // already found A.TXT.
    EXPECT_EQ(qntest::tree_snapshot(dir.path()), before);
  }
}

}  // namespace
