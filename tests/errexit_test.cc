// The error reporter: its messages, and the end it makes.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/testing.h"
#include "toolkit/errexit.h"
#include "toolkit/program.h"

namespace {

// Each row pins one table and error code to its text. The same code can differ by table (52 is
// "Bad file Name" in kBase, "Bad File Name" in kQndel). Codes a table lacks fall back per table:
// kBase and kQndel give the shared fallback text, kQnsa gives "Unrecognized error.". Codes 0 and
// -1 are covered too.
TEST(ErrorReporter, MessagesAndFallbacks) {
  using qn::MessageTable;
  const std::string fallback = "Uh... Oh .. Brannoc Screwed up .... Unrecognized error.";
  struct Case {
    MessageTable table;
    int16_t error;
    std::string text;
  } cases[] = {
      {MessageTable::kBase, 25, "Device Fault - please check "},
      {MessageTable::kQndel, 25, "Device Fault - please check "},
      {MessageTable::kBase, 52, "Bad file Name"},
      {MessageTable::kQndel, 52, "Bad File Name"},
      {MessageTable::kBase, 64, "Bad File Name."},
      {MessageTable::kQnsa, 76, "Path not found."},
      {MessageTable::kBase, 5, fallback},
      {MessageTable::kQndel, 5, "Bad File/Path Name"},
      {MessageTable::kQnsa, 5, "Unrecognized error."},
      {MessageTable::kBase, 18, fallback},
      {MessageTable::kQndel, 18, "Requested Files do NOT exist"},
      {MessageTable::kQnsa, 18, "Unrecognized error."},
      {MessageTable::kQndel, 54, "Bad File Mode"},
      {MessageTable::kBase, 54, fallback},
      {MessageTable::kBase, 3, fallback},
      {MessageTable::kQndel, 21, fallback},
      {MessageTable::kBase, 0, fallback},
      {MessageTable::kBase, -1, fallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qn::error_message(c.table, c.error), c.text) << static_cast<int>(c.table) << "/" << c.error;
  }
}

// ERREXIT is called inside a lambda declared to return int that has no return statement. The test
// therefore relies on ERREXIT ending the run itself, so that run_program reports kExitReported
// rather than the lambda's result.
TEST(ErrorReporter, EndsWithStatusOneAfterTheMessage) {
  const char* argv[] = {"prog"};
  // Output on descriptor 1 is captured from here until end_capture(1). The message is expected
  // with a CRLF before it and a CRLF after it.
  qntest::start_capture(1);
  qn::Program program{"prog", [](const qn::CommandLine&) -> int { qn::ERREXIT(qn::MessageTable::kQndel, 18); },
                      [] {}};
  int status = qn::run_program(1, argv, program);
  EXPECT_EQ(qntest::end_capture(1), "\r\nRequested Files do NOT exist\r\n");
  EXPECT_EQ(status, qn::kExitReported);
}

}  // namespace
