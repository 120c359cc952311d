// The help pager on a pseudo-terminal: the screen cleared, the title line,
// the pages with their prompts, one key wait per page, and the terminal back
// in its normal mode however the program ends.
#include <gtest/gtest.h>

#include "tests/support/testing.h"

namespace {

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
