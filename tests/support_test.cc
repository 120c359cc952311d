// The tests' own process runner: the command line a Windows program is
// given, and a program run with arguments, directory, environment and
// standard streams arriving as meant (on every host, through the test
// interpreter).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "tests/support/testing.h"

namespace {

struct ArgumentCase {
  const char* what;
  std::vector<std::string> args;  // after the program's name
  const char* line;               // the command line, the program named P
};

const ArgumentCase kArguments[] = {
    {"a plain word as it is", {"plain"}, "P plain"},
    {"an empty argument kept by quotes", {""}, "P \"\""},
    {"a space inside quotes", {"two words"}, "P \"two words\""},
    {"a tab inside quotes", {"a\tb"}, "P \"a\tb\""},
    {"quotes escaped", {"say \"hi\""}, "P \"say \\\"hi\\\"\""},
    {"a lone quote", {"\""}, "P \"\\\"\""},
    {"backslashes of a path as they are", {"C:\\dir\\file"}, "P C:\\dir\\file"},
    {"a closing backslash doubled inside quotes", {"C:\\my dir\\"}, "P \"C:\\my dir\\\\\""},
    {"backslashes before a quote doubled, the quote escaped", {"a\\\"b"}, "P \"a\\\\\\\"b\""},
    {"switches and wildcards as they are", {"/S", "*.TXT", "-"}, "P /S *.TXT -"},
};

TEST(CommandLine, EachArgumentIsQuotedSoThatItSplitsBackAsItWas) {
  for (const ArgumentCase& c : kArguments) {
    std::vector<std::string> args = {"P"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(dos::windows_command_line(args), c.line) << c.what;
  }
}

TEST(CommandLine, TheWindowsInterpreterTakesItsCommandAsTyped) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool interpreter;
    const char* line;  // when it is the interpreter
  };
  const Case kCases[] = {
      {"a plain command", {"C:\\WINDOWS\\system32\\cmd.exe", "/C", "UPDAY.BAT"}, true,
       "C:\\WINDOWS\\system32\\cmd.exe /S /C \"UPDAY.BAT\""},
      {"quotes and shell characters as typed", {"CMD.EXE", "/c", "\"a b.bat\" x&y \\\""}, true,
       "CMD.EXE /S /C \"\"a b.bat\" x&y \\\"\""},
      {"a directory with a blank", {"C:\\my dir\\cmd", "/C", "x"}, true, "\"C:\\my dir\\cmd\" /S /C \"x\""},
      {"another program", {"C:\\bin\\qncmd.exe", "/C", "x y"}, false, ""},
      {"no /C", {"cmd.exe", "/K", "x"}, false, ""},
      {"a name that ends in cmd.exe", {"C:\\xcmd.exe", "/C", "x"}, false, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(dos::is_interpreter_command(c.args), c.interpreter) << c.what;
    if (c.interpreter) {
      EXPECT_EQ(dos::interpreter_command_line(c.args), c.line) << c.what;
    }
  }
}

TEST(Run, ArgumentsArriveAsGiven) {
  qntest::TempDir dir;
  for (const ArgumentCase& c : kArguments) {
    std::string log = dir.at("log.txt");
    std::filesystem::remove(log);
    qntest::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"FAKE_COMSPEC_LOG", log}};
    auto result = qntest::run(qntest::fake_comspec(), c.args, options);
    EXPECT_EQ(result.status, 3) << c.what;
    auto calls = qntest::comspec_calls(log);
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].args, c.args) << c.what;
    EXPECT_TRUE(std::filesystem::equivalent(calls[0].cwd, dir.path())) << calls[0].cwd;
  }
}

TEST(Run, InputOutputAndErrorPassWholeBesideEachOther) {
  // More than a pipe holds, so that a runner that fed all the input before
  // reading any output would wait for ever.
  std::string input;
  for (int i = 0; i < 200000; ++i) input += static_cast<char>('a' + i % 26);
  qntest::RunOptions echo;
  echo.env = {{"FAKE_COMSPEC_ECHO", "1"}};
  echo.input = input;
  auto result = qntest::run(qntest::fake_comspec(), {}, echo);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, "200000 bytes");
}

TEST(Run, ClosedOutputAndABackgroundProgramEnd) {
  // The program gets a broken pipe, not a hang, when nobody reads its output.
  qntest::RunOptions unread;
  unread.env = {{"FAKE_COMSPEC_ECHO", "1"}};
  unread.input = "x";
  unread.stdout_closed = true;
  auto closed = qntest::run(qntest::fake_comspec(), {}, unread);
  EXPECT_NE(closed.status, -1);
  // A program held by its full output (which nobody reads) ends when
  // killed, with the status a killed program has on POSIX.
  qntest::RunOptions flood;
  flood.env = {{"FAKE_COMSPEC_FLOOD", "1"}};
  qntest::Background held(qntest::fake_comspec(), {}, flood);
  EXPECT_EQ(held.kill(), 137);
}

}  // namespace
