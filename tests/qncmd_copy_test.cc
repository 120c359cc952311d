// The interpreter's COPY run in this process over a host under which another
// program rewrites a source while it is copied.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "qncmd/shell.h"
#include "tests/support/rewriting_host.h"
#include "tests/support/testing.h"

namespace {

using qntest::TempDir;
using Names = std::vector<std::string>;

// RewritingHost that keeps what goes to standard output and standard error.
class QuietRewritingHost : public qntest::RewritingHost {
 public:
  using RewritingHost::RewritingHost;
  dos::HostError stdout_write(const char* bytes, std::size_t size) override {
    out.append(bytes, size);
    return dos::kErrNone;
  }
  dos::HostError stderr_write(const char* bytes, std::size_t size) override {
    said.append(bytes, size);
    return dos::kErrNone;
  }
  std::string out, said;
};

// A source rewritten while it is copied is copied again from its start,
// once; rewritten at every read, the copy fails as DOS's does when another
// program holds the file ("Sharing violation", a failed command) and the target
// stays as it was. The same for one file and for several joined into one
// (binary: every byte, no end marker).
TEST(QncmdCopy, SourceRewrittenWhileCopiedIsCopiedAgainOrNotAtAll) {
  const std::size_t size = 300 * 1024;
  struct Case {
    const char* what;
    const char* command;  // COPY's tail
    bool joined;          // the target holds A.DAT's bytes, then B.DAT's
    bool every;
  } cases[] = {
      {"one file, once", "D:\\SRC\\B.DAT D:\\OUT.DAT", false, false},
      {"one file, every time", "D:\\SRC\\B.DAT D:\\OUT.DAT", false, true},
      {"joined, once", "/B D:\\SRC\\*.DAT D:\\OUT.DAT", true, false},
      {"joined, every time", "/B D:\\SRC\\*.DAT D:\\OUT.DAT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    qntest::set_env("DOS_DRIVE_D", drive.path());
    drive.write("SRC/A.DAT", "the first file\r\n");
    drive.write("SRC/B.DAT", qntest::version_contents(0, size));
    qntest::set_mtime(drive.at("SRC/B.DAT"), 2001, 2, 3);
    drive.write("OUT.DAT", "the old target");
    QuietRewritingHost host(drive.at("SRC/B.DAT"), {.at_read = 2, .every = c.every});
    qntest::Installed previous = qntest::set_host(&host);
    qncmd::Shell shell;
    qncmd::cmd_copy(shell, c.command);
    qntest::set_host(previous);
    qntest::unset_env("DOS_DRIVE_D");

    EXPECT_EQ(host.rewrites(), c.every ? 2 : 1);
    EXPECT_EQ(drive.list(), (Names{"OUT.DAT", "SRC"}));
    EXPECT_EQ(drive.list("SRC"), (Names{"A.DAT", "B.DAT"}));
    std::string listed = c.joined ? "D:\\SRC\\A.DAT\r\nD:\\SRC\\B.DAT\r\n" : "";
    if (c.every) {
      EXPECT_TRUE(shell.failed);
      EXPECT_EQ(host.out, listed + "Sharing violation\r\n        0 file(s) copied\r\n");
      EXPECT_EQ(drive.read("OUT.DAT"), "the old target");
    } else {
      EXPECT_FALSE(shell.failed);
      EXPECT_EQ(host.out, listed + "        1 file(s) copied\r\n");
      EXPECT_EQ(drive.read("OUT.DAT"),
                (c.joined ? std::string("the first file\r\n") : std::string()) + qntest::version_contents(1, size));
    }
  }
}

}  // namespace
