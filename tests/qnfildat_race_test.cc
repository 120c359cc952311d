// QNFILDAT copying into a directory that another program swaps for a link
// while the copy is made or put in place: nothing outside the drive changes,
// and the run says the copy failed.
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

// For both swap moments and both ways of swapping, copying a newer NEW.TXT over an older
// D:\A\B\NEW.TXT must fail with "path not found". OUTSIDE must then match exactly what the swap
// itself left there.
TEST(QnfildatRace, TargetDirectorySwappedDuringTheCopyChangesNothingOutside) {
  const struct {
    const char* what;
    SwapHost::At at;
  } steps[] = {
      {"while the work file is made", SwapHost::At::kCreate},
      {"while the copy is put in place", SwapHost::At::kRename},
  };
  for (const auto& step : steps) {
    for (SwapHost::How how : {SwapHost::How::kParent, SwapHost::How::kDirectory}) {
      SCOPED_TRACE(std::string(step.what) + (how == SwapHost::How::kParent ? ", parent" : ", directory"));
      TempDir root;
      root.write("DRIVE/SRC/NEW.TXT", "new contents");
      // The source is dated 2001 and the target 1999, so the source is the newer file and a copy
      // is due.
      qntest::set_mtime(root.at("DRIVE/SRC/NEW.TXT"), 2001, 2, 3);
      root.write("DRIVE/A/B/NEW.TXT", "old contents");
      qntest::set_mtime(root.at("DRIVE/A/B/NEW.TXT"), 1999, 1, 1);
      SwapHost host(root.at("DRIVE"), root.at("DRIVE/A/B"), root.at("OUTSIDE"), step.at, how);
      qntest::Installed previous = qntest::set_host(&host);
      const char* argv[] = {"qnfildat", "/S:D:\\SRC", "/T:D:\\A\\B", "/C"};
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      int status = qn::run_program(4, argv, qn::kProgram);
      // stdout is captured only to keep it off the test log. The status and stderr carry the
      // result.
      testing::internal::GetCapturedStdout();
      std::string err = testing::internal::GetCapturedStderr();
      qntest::set_host(previous);

      ASSERT_TRUE(host.swapped());
      EXPECT_EQ(qntest::tree_snapshot(root.at("OUTSIDE")), host.outside_after_swap());
      EXPECT_EQ(status, 2);
      EXPECT_EQ(err, "qnfildat: cannot copy D:\\SRC\\NEW.TXT to D:\\A\\B\\NEW.TXT: path not found\n");
    }
  }
}

}  // namespace
