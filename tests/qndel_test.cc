// QNDEL end to end: the real program in fresh temporary trees, its prompt on
// a pseudo-terminal and with piped answers, comparing output and files byte
// for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"
#include "toolkit/cmdline.h"

namespace {

using qntest::PtySession;
using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

const std::string kQuestion = "Delete (Y/N):  ";
const std::string kToColumn50 = "\x1b[50G";
const std::string kBeep = "\x07";

// The terminal's output processing turns each line feed into CR LF, so a
// line that the program ends with CR LF reaches the terminal as CR CR LF.
std::string on_terminal(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The prompt line up to the answer, as the terminal receives it.
std::string prompt(const std::string& full_name) { return full_name + kToColumn50 + kQuestion; }

RunOptions in_drive_d(const std::string& root, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  options.env = {{"DOS_DRIVE_D", root}};
  return options;
}

RunResult qndel(const std::string& root, const std::vector<std::string>& args, const std::string& input = "",
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options = in_drive_d(root, root);
  options.input = input;
  for (auto& e : env) options.env.push_back(e);
  return qntest::run(qntest::program("qndel"), args, options);
}

// A directory with a read-only hidden A.BAK, a system B.BAK, a plain C.TXT
// and a subdirectory D.BAK.
void make_files(const TempDir& dir, const std::string& sub = "") {
  dir.write(sub + "A.BAK", "a");
  dir.write(sub + "B.BAK", "b");
  dir.write(sub + "C.TXT", "c");
  dir.mkdir(sub + "D.BAK");
  qntest::set_dos_attr(dir.at(sub + "A.BAK"), 0x23);
  qntest::set_dos_attr(dir.at(sub + "B.BAK"), 0x04);
}

TEST(Qndel, DeletesEveryMatchWhateverItsAttributes) {
  struct Case {
    std::vector<std::string> args;
    std::string cwd;  // inside the drive
    std::vector<std::string> left;       // in the drive's root
    std::vector<std::string> left_work;  // in WORK
  };
  const std::vector<std::string> all = {"A.BAK", "B.BAK", "C.TXT", "D.BAK", "WORK"};
  const std::vector<std::string> all_work = {"A.BAK", "B.BAK", "C.TXT", "D.BAK", "EXTRA.TXT"};
  const Case cases[] = {
      {{"*.bak"}, "", {"C.TXT", "D.BAK", "WORK"}, all_work},
      {{"*.*"}, "", {"D.BAK", "WORK"}, all_work},
      {{"D:\\WORK\\"}, "", all, {"D.BAK"}},
      {{"D:/WORK/"}, "", all, {"D.BAK"}},  // a closing "/" as a closing "\\"
      {{"\\WORK\\*.BAK"}, "WORK", all, {"C.TXT", "D.BAK", "EXTRA.TXT"}},
      {{"D:*.BAK"}, "WORK", all, {"C.TXT", "D.BAK", "EXTRA.TXT"}},
      {{"WORK\\B.BAK"}, "", all, {"A.BAK", "C.TXT", "D.BAK", "EXTRA.TXT"}},
      {{"WORK/B.BAK"}, "", all, {"A.BAK", "C.TXT", "D.BAK", "EXTRA.TXT"}},  // "/" separates as "\\" does
      {{"d:/work/*.bak"}, "", all, {"C.TXT", "D.BAK", "EXTRA.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    make_files(dir);
    make_files(dir, "WORK/");
    dir.write("WORK/EXTRA.TXT", "");

    RunResult r = qntest::run(qntest::program("qndel"), c.args, in_drive_d(dir.path(), dir.at(c.cwd)));

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\r\n");
    EXPECT_EQ(dir.list(), c.left);
    EXPECT_EQ(dir.list("WORK"), c.left_work);
  }
}

// The snapshot of a tree as it is once one of the names of each linked file
// in it is gone elsewhere: the same in every byte, mode, time and attribute,
// with one link less.
std::string with_one_link_less(std::string snapshot) {
  for (std::size_t at = 0; (at = snapshot.find(" links 2 ", at)) != std::string::npos; ++at) {
    snapshot.replace(at, 9, " links 1 ");
  }
  return snapshot;
}

// Deleting a name deletes only that name: the file lives on under its other
// name (a hard link) with the mode, attribute, time and bytes it had, so a
// read-only file stays read-only there.
TEST(Qndel, OtherNamesOfADeletedFileKeepItsModeAndAttributes) {
  struct Case {
    const char* what;
    int attr;  // -1: none kept, the mode alone
    mode_t mode;
  } cases[] = {{"read-only", 0x21, 0444}, {"hidden system", 0x06, 0640}, {"read-only by its mode", -1, 0440},
               {"plain", 0x20, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("REPORT.TXT", "the report");
    ::chmod(dir.at("REPORT.TXT").c_str(), c.mode);
    if (c.attr >= 0) qntest::set_dos_attr(dir.at("REPORT.TXT"), static_cast<uint8_t>(c.attr));
    dir.mkdir("BACKUP");
    ASSERT_EQ(::link(dir.at("REPORT.TXT").c_str(), dir.at("BACKUP/REPORT.TXT").c_str()), 0);
    const std::string backup = qntest::tree_snapshot(dir.at("BACKUP"));

    RunResult r = qndel(dir.path(), {"REPORT.TXT"});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"BACKUP"});
    EXPECT_EQ(qntest::tree_snapshot(dir.at("BACKUP")), with_one_link_less(backup));
  }
}

// Every match goes however many there are: each deletion is a search of its
// own, which must not cut the search over the file specification short.
TEST(Qndel, DeletesHundredsOfFiles) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) dir.write("F" + std::to_string(i) + ".BAK", "");
  dir.write("KEEP.TXT", "");

  RunResult r = qndel(dir.path(), {"*.BAK"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"KEEP.TXT"});
}

TEST(Qndel, FailedSearchesEndThroughTheReporter) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string not_exist = "\r\nRequested Files do NOT exist\r\n";
  const std::string fallback = "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n";
  const Case cases[] = {
      {{"*.BAK/P"}, 1, fallback},        // "*.BAK" is taken as a directory: "/P" is no switch here
      {{"*.BAK/?"}, 1, fallback},        // nor "/?"
      {{"*.XYZ"}, 1, not_exist},         // DOS error 18
      {{"D:\\NOPE\\*.*"}, 1, fallback},  // DOS error 3
      {{"E:*.*"}, 1, fallback},          // an unmapped drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    make_files(dir);

    RunResult r = qndel(dir.path(), c.args);

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.BAK", "B.BAK", "C.TXT", "D.BAK"}));
  }
}

TEST(Qndel, HelpForNothingOrSlashQuestionMarkAnywhere) {
  const std::string page = std::string("QNDEL v1.0                                             Quarnel Utilities\r\n\r\n") +
                           "Use:  QNDEL Filespec /P\r\n\r\n"
                           "      FileSpec  is the description of the files that you want to map.\r\n"
                           "                   The spec can include valid DOS wildcard characters.\r\n\r\n"
                           "      /P        Prompt for each file before deleting.\r\n\r\n"
                           "Remember, this program deletes any file regardless of its attribute.\r\n"
                           "Do NOT rely on read-only attributes to protect files from this program.\r\n\r\n\r\n"
                           "Press any key\r\n";
  const std::vector<std::vector<std::string>> tails = {{}, {"/?"}, {"*.BAK", "/?"}, {"/P"}, {" "}};
  for (const auto& args : tails) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    TempDir dir;
    make_files(dir);

    RunResult r = qndel(dir.path(), args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, page.size()), page);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.BAK", "B.BAK", "C.TXT", "D.BAK"}));
  }
}

// Piped answers: each byte is a key; when they run out, the file and every
// later one are kept.
TEST(Qndel, PipedAnswers) {
  struct Case {
    std::string input;
    std::string out;
    std::vector<std::string> left;
  };
  const std::string a = "A.BAK" + kQuestion, b = "B.BAK" + kQuestion, e = "E.BAK" + kQuestion;
  const Case cases[] = {
      {"yny", a + "Y\r\n\r\n" + b + "N\r\n" + e + "Y\r\n\r\n\r\n", {"B.BAK", "C.TXT", "D.BAK"}},
      {"Nx\ry", a + "N\r\n" + b + "X\r\n\r\n" + b + "\r\n\r\n" + b + "Y\r\n\r\n" + e + "N\r\n\r\n",
       {"A.BAK", "C.TXT", "D.BAK", "E.BAK"}},
      {"", a + "N\r\n" + b + "N\r\n" + e + "N\r\n\r\n", {"A.BAK", "B.BAK", "C.TXT", "D.BAK", "E.BAK"}},
      {"y\n", a + "Y\r\n\r\n" + b + "\r\n\r\n" + b + "N\r\n" + e + "N\r\n\r\n",
       {"B.BAK", "C.TXT", "D.BAK", "E.BAK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    make_files(dir);
    dir.write("E.BAK", "e");

    RunResult r = qndel(dir.path(), {"*.BAK", "/p"}, c.input);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(dir.list(), c.left);
  }
}

// The question starts at column 50 whatever the length of the name, and the
// key shows upper-cased.
TEST(Qndel, PromptOnTheTerminal) {
  const std::string deep = "SUBDIRECTORY_NUMBER_ONE\\SUBDIRECTORY_NUMBER_TWO";  // a name past column 50
  struct Case {
    std::string spec;
    std::string shown;  // the full name on the prompt line
  };
  const Case cases[] = {
      {"*.bak", "A.BAK"},
      {"d:\\" + deep + "\\*.BAK", "D:\\" + deep + "\\A.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    TempDir dir;
    dir.write("A.BAK", "a");
    dir.write("SUBDIRECTORY_NUMBER_ONE/SUBDIRECTORY_NUMBER_TWO/A.BAK", "a");
    qntest::set_dos_attr(dir.at("A.BAK"), 0x23);
    qntest::set_dos_attr(dir.at("SUBDIRECTORY_NUMBER_ONE/SUBDIRECTORY_NUMBER_TWO/A.BAK"), 0x23);
    PtySession session(qntest::program("qndel"), {c.spec, "/P"}, in_drive_d(dir.path(), dir.path()));

    ASSERT_TRUE(session.wait_for(kQuestion));
    ASSERT_TRUE(session.waiting_for_key());  // the terminal is raw by then
    session.send("y");

    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.output(), on_terminal(prompt(c.shown) + "Y\r\n\r\n\r\n"));
    EXPECT_TRUE(session.terminal_normal());
    EXPECT_EQ(dir.exists("A.BAK"), c.shown != "A.BAK");
    EXPECT_EQ(dir.exists("SUBDIRECTORY_NUMBER_ONE/SUBDIRECTORY_NUMBER_TWO/A.BAK"), c.shown == "A.BAK");
  }
  ASSERT_GT(cases[1].shown.size(), 50u);
}

// Any key but Y and N beeps, ends the line with an empty one and asks again;
// keys that would act on the terminal are not echoed.
TEST(Qndel, OtherKeysBeepAndAskAgain) {
  TempDir dir;
  dir.write("A.BAK", "a");
  dir.write("B.BAK", "b");
  qntest::set_dos_attr(dir.at("A.BAK"), 0x07);
  PtySession session(qntest::program("qndel"), {"*.BAK", "/P"}, in_drive_d(dir.path(), dir.path()));
  const std::string again = "\r\n" + kBeep + "\r\n";
  std::string expected;

  const std::vector<std::pair<std::string, std::string>> keys = {
      {"\r", ""},        // Enter
      {"\x1b", ""},      // Esc alone
      {"\x1bOP", ""},    // F1
      {"\x1b[15~", ""},  // F5
      {"q", "Q"},
      {"n", "N"},        // keeps A.BAK
      {"y", "Y"},        // deletes B.BAK
  };
  for (const auto& [key, echo] : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    expected += prompt(key == "y" ? "B.BAK" : "A.BAK");
    ASSERT_TRUE(session.wait_for(on_terminal(expected)));
    ASSERT_TRUE(session.waiting_for_key());
    session.send(key);
    expected += echo;
    if (echo == "N") {
      expected += "\r\n";
    } else if (echo == "Y") {
      expected += "\r\n\r\n";
    } else {
      expected += again;
    }
  }
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(session.output(), on_terminal(expected + "\r\n"));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"A.BAK"});
  EXPECT_EQ(qntest::dos_attr(dir.at("A.BAK")), 0x07);
}

// Files that cannot be deleted (a write-protected drive) stay, each one is
// tried, and the status says that not everything asked for was done.
TEST(Qndel, UndeletableFileStaysAndTheRunFails) {
  TempDir dir;
  make_files(dir);

  RunResult r = qndel(dir.path(), {"E:*.BAK"}, "", {{"DOS_DRIVE_E", "ro:" + dir.path()}});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\r\n");
  EXPECT_EQ(r.err,
            "qndel: cannot delete E:A.BAK: disk is write-protected\n"
            "qndel: cannot delete E:B.BAK: disk is write-protected\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.BAK", "B.BAK", "C.TXT", "D.BAK"}));
  EXPECT_EQ(qntest::dos_attr(dir.at("A.BAK")), 0x23);
}

}  // namespace
