// Splitting file specifications, directory prefixes and batch arguments.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/filespec.h"

namespace {

TEST(FileSpec, ParsesEveryShape) {
  struct Case {
    const char* spec;
    int drive_length;
    const char* drive;
    int path_length;
    const char* path;
    int name_length;
    const char* name;
    const char* prefix;
  } cases[] = {
      {"C:\\DATA\\SUB\\*.TXT", 1, "C", 9, "\\DATA\\SUB", 5, "*.TXT", "C:\\DATA\\SUB\\"},
      {"C:\\*.*", 1, "C", 1, "\\", 3, "*.*", "C:\\"},
      {"C:*.BAK", 1, "C", 0, "", 5, "*.BAK", "C:"},
      {"*.BAK", 0, "", 0, "", 5, "*.BAK", ""},
      {"SUB\\X.TXT", 0, "", 3, "SUB", 5, "X.TXT", "SUB\\"},
      {"C:\\DATA\\", 1, "C", 5, "\\DATA", 0, "", "C:\\DATA\\"},
      {"C:", 1, "C", 0, "", 0, "", "C:"},
      {"", 0, "", 0, "", 0, "", ""},
      {"X", 0, "", 0, "", 1, "X", ""},
      {"AB:C", 0, "", 0, "", 4, "AB:C", ""},
      {"1:X", 1, "1", 0, "", 1, "X", "1:"},
      {"C:/DATA/X.TXT", 1, "C", 0, "", 11, "/DATA/X.TXT", "C:/DATA/"},  // "/" ends a directory too
      {"/tmp/junk/*.BAK", 0, "", 0, "", 15, "/tmp/junk/*.BAK", "/tmp/junk/"},  // a host path on C:
      {"D:\\A/B\\*.*", 1, "D", 4, "\\A/B", 3, "*.*", "D:\\A/B\\"},       // mixed separators
      {"SUB/RO.TXT", 0, "", 0, "", 10, "SUB/RO.TXT", "SUB/"},
      {"/*.*", 0, "", 0, "", 4, "/*.*", "/"},  // the root
      // Nothing is clipped: a clipped path would name another directory.
      {"D:\\A-VERY-LONG-DIRECTORY-NAME\\ANOTHER-VERY-LONG-DIRECTORY-NAME\\THIRD\\ABCDEFGHIJKLMNOP", 1, "D", 66,
       "\\A-VERY-LONG-DIRECTORY-NAME\\ANOTHER-VERY-LONG-DIRECTORY-NAME\\THIRD", 16, "ABCDEFGHIJKLMNOP",
       "D:\\A-VERY-LONG-DIRECTORY-NAME\\ANOTHER-VERY-LONG-DIRECTORY-NAME\\THIRD\\"},
  };
  for (const auto& c : cases) {
    std::string drive, path, name;
    int16_t dl = -1, pl = -1, nl = -1;
    qn::PARSEFSP(c.spec, drive, dl, path, pl, name, nl);
    EXPECT_EQ(dl, c.drive_length) << c.spec;
    EXPECT_EQ(pl, c.path_length) << c.spec;
    EXPECT_EQ(nl, c.name_length) << c.spec;
    if (dl) {
      EXPECT_EQ(drive, c.drive) << c.spec;
    }
    if (pl) {
      EXPECT_EQ(path, c.path) << c.spec;
    }
    if (nl) {
      EXPECT_EQ(name, c.name) << c.spec;
    }
    EXPECT_EQ(qn::directory_prefix(c.spec), c.prefix) << c.spec;
  }
}

// The target directory as a batch file's argument: never empty, and a root
// stays a root.
TEST(FileSpec, DirectoryArgument) {
  const struct {
    const char* path;
    const char* argument;
  } cases[] = {
      {"D:\\DST\\", "D:\\DST"},
      {"..\\DST\\", "..\\DST"},
      {"/srv/dst\\", "/srv/dst"},
      {"\\", "\\"},      // the current drive's root, not an empty argument
      {"D:\\", "D:\\"},  // D:'s root; "D:" would be D:'s current directory
      {"/", "/"},
      {"", "."},  // the current directory
  };
  for (const auto& c : cases) EXPECT_EQ(qn::directory_argument(c.path), c.argument) << c.path;
}

// Positions and lengths that do not fit in 16 bits are never wrapped.
TEST(FileSpec, OverLongSpecificationHasNoParts) {
  std::string spec = "D:\\SAFE\\" + std::string(65536, 'A') + "\\*.*";
  std::string drive = "?", path = "?", name = "?";
  int16_t dl = -1, pl = -1, nl = -1, position = -1;
  qn::PARSEFSP(spec, drive, dl, path, pl, name, nl);
  EXPECT_EQ(dl, 0);
  EXPECT_EQ(pl, 0);
  EXPECT_EQ(nl, 0);
  qn::RINSTR(spec, "\\", position);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(qn::directory_prefix(spec), spec.substr(0, spec.size() - 3));
}

TEST(FileSpec, ReverseAndLastOccurrence) {
  struct Case {
    const char* text;
    const char* pattern;
    int16_t position;
  } cases[] = {
      {"A\\B\\C", "\\", 4}, {"ABCABC", "BC", 5}, {"ABC", "", 4}, {"", "", 0},
      {"", "\\", 0},        {"ABC", "\\", 0},    {"\\", "\\", 1}, {"AB", "ABC", 0},
  };
  for (const auto& c : cases) {
    int16_t p = -1;
    qn::RINSTR(c.text, c.pattern, p);
    EXPECT_EQ(p, c.position) << c.text << " / " << c.pattern;
  }
  for (auto [in, out] : {std::pair{"1234", "4321"}, {"ABC", "CBA"}, {"", ""}, {"X", "X"}}) {
    std::string s = in;
    qn::REVSTR(s);
    EXPECT_EQ(s, out);
  }
}

}  // namespace
