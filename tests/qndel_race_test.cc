// QNDEL while another program swaps a directory for a link: the delete it
// was asked for never takes place outside the drive.
#include <string>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/swap_host.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::SwapHost;
using qntest::TempDir;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome qndel_over(SwapHost& host, const char* pattern) {
  qntest::Installed previous = qntest::set_host(&host);
  const char* argv[] = {"qndel", pattern, "/P"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = qn::run_program(3, argv, qn::kProgram);
  Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  qntest::set_host(previous);
  return o;
}

// While QNDEL waits for the answer to its question, D:\A moves out of the
// drive and a link to where it went takes its name (or B itself moves out
// and A becomes a link to its new parent: the same directory, the same
// identity, as a new directory given B's inode would have). The Y that
// follows deletes nothing outside; the run says the delete failed.
TEST(QndelRace, DirectorySwappedWhileAskingDeletesNothingOutside) {
  for (SwapHost::How how : {SwapHost::How::kParent, SwapHost::How::kDirectory}) {
    for (SwapHost::At at : {SwapHost::At::kKeyWait, SwapHost::At::kUnlink}) {
      SCOPED_TRACE(std::string(how == SwapHost::How::kParent ? "parent" : "directory") +
                   (at == SwapHost::At::kKeyWait ? " swapped while asking" : " swapped at the delete"));
      TempDir root;
      root.write("DRIVE/A/B/X.TXT", "x");
      root.write("DRIVE/A/B/Y.TXT", "y");
      SwapHost host(root.at("DRIVE"), root.at("DRIVE/A/B"), root.at("OUTSIDE"), at, how);

      Outcome o = qndel_over(host, "D:\\A\\B\\*.TXT");

      ASSERT_TRUE(host.swapped());
      EXPECT_EQ(qntest::tree_snapshot(root.at("OUTSIDE")), host.outside_after_swap());
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out,
                "D:\\A\\B\\X.TXTDelete (Y/N):  Y\r\n\r\n"
                "D:\\A\\B\\Y.TXTDelete (Y/N):  Y\r\n\r\n\r\n");
      EXPECT_EQ(o.err,
                "qndel: cannot delete D:\\A\\B\\X.TXT: path not found\n"
                "qndel: cannot delete D:\\A\\B\\Y.TXT: path not found\n");
    }
  }
}

}  // namespace
