// The help pager of the toolkit, shown by a small program: the exact lines
// with piped input, and on a terminal one key wait per page, a function key
// taken as one key, and the terminal back in its normal mode however the
// program ends.
#include <gtest/gtest.h>

#include "tests/support/testing.h"

namespace {

std::string helpdemo() { return std::string(QN_TEST_TOOLS_DIR) + "/helpdemo"; }

const std::string kTitle = "Helpdemo v1.0" + std::string(44, ' ') + "Quarnel Utilities";
const std::string kPages =
    "First page, line 1\r\n\r\nFirst page, line 3\r\nPress a key . . .\r\n"
    "Second page\r\nPress a key . . .\r\n";
const std::string kClosing = "Quarnel file utilities\r\nSmall tools that keep directories in step and tidy.\r\n\r\n";

TEST(ToolkitPager, PrintsEveryPageAndEndsWhenPipedInputRunsOut) {
  ASSERT_EQ(kTitle.size(), 74u);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      // No input at all: each key wait ends at the end of the input.
      {{}, "", kTitle + "\r\n\r\n" + kPages + kClosing},
      // Keys in a pipe: one per page; the screen is not standard output.
      {{}, "ab", kTitle + "\r\n\r\n" + kPages + kClosing},
      // No title line, and the extra empty line at the end.
      {{"NOTITLE", "EXTRA"}, "", kPages + kClosing + "\r\n"},
  };
  for (const auto& c : cases) {
    qntest::RunOptions options;
    options.input = c.input;
    qntest::RunResult r = qntest::run(helpdemo(), c.args, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.input;
  }
}

TEST(ToolkitPager, OneKeyWaitPerPageAFunctionKeyIsOneKey) {
  // The terminal shows each CR LF the program writes as CR CR LF.
  const std::string prompt = "Press a key . . .\r\r\n";
  qntest::PtySession session(helpdemo(), {});
  ASSERT_TRUE(session.wait_for(prompt));
  EXPECT_EQ(session.output().rfind("\x1b[0;37;40m\x1b[2J\x1b[H" + kTitle + "\r\r\n", 0), 0u)
      << "a clear screen, then the title line";
  EXPECT_TRUE(session.waiting_for_key()) << "waits after the first page";

  std::size_t mark = session.output().size();
  session.send("\x1b[15~");  // F5: one key, nothing left for the next wait
  ASSERT_TRUE(session.wait_for("Second page\r\r\n" + prompt, mark));
  EXPECT_TRUE(session.waiting_for_key()) << "waits after the second page";

  mark = session.output().size();
  session.send("x");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_NE(session.output().find("Quarnel file utilities", mark), std::string::npos);
  EXPECT_TRUE(session.terminal_normal());
}

TEST(ToolkitPager, InterruptedKeyWaitLeavesTheTerminalNormal) {
  qntest::PtySession session(helpdemo(), {});
  ASSERT_TRUE(session.wait_for("Press a key . . ."));
  EXPECT_FALSE(session.terminal_normal());  // raw as soon as the prompt shows
  session.interrupt();
  EXPECT_EQ(session.finish(), 128 + 2);
  EXPECT_TRUE(session.terminal_normal());
}

}  // namespace
