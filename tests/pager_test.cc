// The help pager: on the small two-page program of the tests, the exact
// lines with piped input, and on a terminal one key wait per page, a function
// key taken as one key, and the terminal back in its normal mode however the
// program ends; on a real program, the screen cleared and its title line.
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

const std::string kClear = "\x1b[0;37;40m\x1b[2J\x1b[H";
// The terminal shows each CR LF the program writes as CR CR LF.
const std::string kPrompt = "Press a key . . .\r\r\n";

TEST(HelpPager, PagesWaitForOneKeyEachAndRestoreTheTerminal) {
  struct Case {
    const char* first_key;
    const char* second_key;
  } cases[] = {
      {"x", "\x1b[15~"},  // an ordinary key, then F5
      {"\x1bOP", "\r"},   // F1 leaves nothing behind for the second wait
  };
  for (const auto& c : cases) {
    qntest::PtySession session(qntest::program("qncrc"), {"/?"});
    ASSERT_TRUE(session.wait_for(kPrompt));
    const std::string& out = session.output();
    ASSERT_EQ(out.rfind(kClear, 0), 0u) << "the screen is cleared first";
    std::size_t title_end = out.find("\r");
    EXPECT_EQ(title_end - kClear.size(), 80u) << "title line of 80 characters";
    EXPECT_EQ(out.substr(kClear.size(), 10), "QNcrc v1.0");
    EXPECT_TRUE(session.waiting_for_key()) << "waits for a key after the first page";
    EXPECT_EQ(out.find("Action Tokens:"), std::string::npos);

    std::size_t mark = session.output().size();
    session.send(c.first_key);
    ASSERT_TRUE(session.wait_for(kPrompt, mark));
    EXPECT_NE(session.output().find("Action Tokens:", mark), std::string::npos);
    EXPECT_EQ(session.output().find(kClear, mark), std::string::npos) << "no clearing between pages";
    EXPECT_TRUE(session.waiting_for_key()) << "waits again after the second page";

    mark = session.output().size();
    session.send(c.second_key);
    EXPECT_EQ(session.finish(), 0);
    std::string closing = session.output().substr(mark);
    EXPECT_EQ(closing.rfind(kClear, 0), 0u) << "the closing page starts on a clear screen";
    EXPECT_EQ(closing.substr(closing.size() - 13), "\r\r\n\r\r\n\r\r\n\x1b[0m") << "two empty lines end it";
    EXPECT_TRUE(session.terminal_normal());
  }
}

TEST(HelpPager, InterruptedKeyWaitRestoresTheTerminal) {
  qntest::PtySession session(qntest::program("qnfildat"), {"/?"});
  ASSERT_TRUE(session.wait_for("Press a key . . ."));
  EXPECT_FALSE(session.terminal_normal());  // raw while it waits
  session.interrupt();
  EXPECT_EQ(session.finish(), 128 + 2);
  EXPECT_TRUE(session.terminal_normal());
}

}  // namespace
