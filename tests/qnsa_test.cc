// QNSA end to end: the real program in fresh temporary trees, comparing its
// output and the files' attributes byte for byte.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"
#include "toolkit/cmdline.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

std::string count_line(const std::string& count) { return "Files Found:   " + count + " \r\n\r\n"; }

// Runs QNSA in `cwd`, with D: mapped to `d_root` and any further variables.
RunResult qnsa(const std::string& d_root, const std::string& cwd, const std::vector<std::string>& args,
               std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  options.env.emplace_back("DOS_DRIVE_D", d_root);
  return qntest::run(qntest::program("qnsa"), args, options);
}

TEST(Qnsa, ClearsHiddenSystemAndReadOnlyAndCountsThem) {
  TempDir dir;
  dir.write("HID.BAK", "h");
  dir.write("SYS.BAK", "s");
  dir.write("RO.BAK", "r");
  dir.write("KEEP.TXT", "k");
  dir.mkdir("SUB.BAK");
  qntest::set_dos_attr(dir.at("HID.BAK"), 0x22);
  qntest::set_dos_attr(dir.at("SYS.BAK"), 0x04);
  qntest::set_dos_attr(dir.at("RO.BAK"), 0x21);
  qntest::set_dos_attr(dir.at("KEEP.TXT"), 0x23);

  RunResult r = qnsa(dir.path(), dir.path(), {"*.BAK"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, count_line("3"));
  for (const char* name : {"HID.BAK", "SYS.BAK", "RO.BAK"}) {
    EXPECT_EQ(qntest::dos_attr(dir.at(name)), qntest::shown_attr(0)) << name;
  }
  EXPECT_EQ(qntest::dos_attr(dir.at("KEEP.TXT")), qntest::shown_attr(0x23));
  EXPECT_EQ(dir.read("RO.BAK"), "r");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"HID.BAK", "KEEP.TXT", "RO.BAK", "SUB.BAK", "SYS.BAK"}));
}

// Where the files are looked for and how the found names are addressed.
TEST(Qnsa, SpecificationsWithPathsDrivesAndLowerCase) {
  struct Case {
    std::vector<std::string> args;
    std::string count;
    std::vector<std::string> cleared;  // files whose attributes end as 0
  };
  const Case cases[] = {
      {{"*.bak"}, "1", {"WORK/HERE.BAK"}},
      {{"d:\\temp\\*.bak"}, "2", {"TEMP/A.BAK", "TEMP/B.BAK"}},
      {{"D:\\TEMP\\A.BAK"}, "1", {"TEMP/A.BAK"}},
      {{"D:*.*"}, "1", {"WORK/HERE.BAK"}},  // D: is the current drive
      {{"e:*.*"}, "2", {"TEMP/A.BAK", "TEMP/B.BAK"}},  // another drive: its root
      {{"D:\\*.*"}, "1", {"ROOT.DAT"}},
      {{"\\TEMP\\B*.*"}, "1", {"TEMP/B.BAK"}},
  };
  const std::vector<std::string> all = {"WORK/HERE.BAK", "TEMP/A.BAK", "TEMP/B.BAK", "ROOT.DAT"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    for (const std::string& f : all) {
      dir.write("d/" + f, f);
      qntest::set_dos_attr(dir.at("d/" + f), 0x07);
    }

    RunResult r = qnsa(dir.at("d"), dir.at("d/WORK"), c.args, {{"DOS_DRIVE_E", dir.at("d/TEMP")}});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, count_line(c.count));
    for (const std::string& f : all) {
      bool cleared = std::find(c.cleared.begin(), c.cleared.end(), f) != c.cleared.end();
      EXPECT_EQ(qntest::dos_attr(dir.at("d/" + f)), qntest::shown_attr(cleared ? 0 : 0x07)) << f;
    }
  }
}

TEST(Qnsa, FailedFirstSearchEndsWithTheShortFallbackAndTouchesNothing) {
  // A closing "/" is a closing "\\": no file name pattern either.
  const std::vector<std::string> specs = {"D:\\TEMP\\", "D:/TEMP/", "D:", "*.XYZ", "D:\\NOPE\\*.*"};
  for (const std::string& spec : specs) {
    SCOPED_TRACE(spec);
    TempDir dir;
    dir.write("TEMP/A.BAK", "");
    qntest::set_dos_attr(dir.at("TEMP/A.BAK"), 0x03);

    RunResult r = qnsa(dir.path(), dir.path(), {spec});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\r\nUnrecognized error.\r\n");
    EXPECT_EQ(qntest::dos_attr(dir.at("TEMP/A.BAK")), qntest::shown_attr(0x03));
  }
}

TEST(Qnsa, HelpForNothingOrAnyQuestionMark) {
  const std::string page = std::string("QN Strip Attribute v1.0                                      Quarnel Utilities\r\n\r\n") +
                           "Use:  QNF Filespec\r\n\r\n"
                           "          FileSpec is the description of the files that you want to see.\r\n"
                           "          The spec can include valid DOS wildcard characters.\r\n\r\n"
                           "Press any key\r\n";
  const std::vector<std::vector<std::string>> tails = {{}, {"/?"}, {"*.BA?"}, {"  "}};
  for (const auto& args : tails) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    TempDir dir;
    dir.write("A.BAK", "");
    qntest::set_dos_attr(dir.at("A.BAK"), 0x03);

    RunResult r = qnsa(dir.path(), dir.path(), args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, page.size()), page);
    EXPECT_EQ(qntest::dos_attr(dir.at("A.BAK")), qntest::shown_attr(0x03));
  }
}

// A drive that refuses the change: every file is still counted, and the run
// says by its status that the attributes stayed.
TEST(Qnsa, WriteProtectedDriveCountsButFails) {
  TempDir dir;
  dir.write("A.BAK", "");
  dir.write("B.BAK", "");
  qntest::set_dos_attr(dir.at("A.BAK"), 0x03);

  RunResult r = qnsa(dir.path(), "/", {"E:*.BAK"}, {{"DOS_DRIVE_E", "ro:" + dir.path()}});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, count_line("2"));
  EXPECT_EQ(r.err,
            "qnsa: cannot clear the attributes of E:A.BAK: disk is write-protected\n"
            "qnsa: cannot clear the attributes of E:B.BAK: disk is write-protected\n");
  EXPECT_EQ(qntest::dos_attr(dir.at("A.BAK")), qntest::shown_attr(0x03));
  EXPECT_EQ(qntest::dos_attr(dir.at("B.BAK")), qntest::shown_attr(0x20));
}

// Attributes that are clear already still meet the write-protected drive,
// found through each spelling of the directory the search reads them in.
TEST(Qnsa, WriteProtectedDriveFailsAlsoWhereNothingWouldChange) {
  TempDir dir;
  dir.write("SUB/C.BAK", "");
  qntest::set_dos_attr(dir.at("SUB/C.BAK"), 0x00);
  const struct {
    const char* spec;
    const char* shown;  // the name the run gives the file
  } cases[] = {{"E:\\SUB\\*.BAK", "E:\\SUB\\C.BAK"}, {"E:/SUB/C.BAK", "E:/SUB/C.BAK"}, {"e:\\sub\\c.bak", "E:\\SUB\\C.BAK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    RunResult r = qnsa(dir.path(), "/", {c.spec}, {{"DOS_DRIVE_E", "ro:" + dir.path()}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, count_line("1"));
    EXPECT_EQ(r.err, std::string("qnsa: cannot clear the attributes of ") + c.shown + ": disk is write-protected\n");
    EXPECT_EQ(qntest::dos_attr(dir.at("SUB/C.BAK")), qntest::shown_attr(0x00));
  }
}

TEST(Qnsa, CountGoesPastSixteenBits) {
  // The count is the same code on every host; under Wine the files alone
  // take minutes to make.
  if (qntest::on_windows()) GTEST_SKIP() << "32,770 files take minutes under Wine";
  TempDir dir;
  const int files = 32770;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", i);
    dir.write(name, "");
  }
  qntest::set_dos_attr(dir.at("F32769"), 0x01);

  RunResult r = qnsa(dir.path(), dir.path(), {"*.*"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, count_line("32770"));
  EXPECT_EQ(qntest::dos_attr(dir.at("F32769")), qntest::shown_attr(0));
}

}  // namespace
