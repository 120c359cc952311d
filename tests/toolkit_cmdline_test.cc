// Cutting and interpreting the command tail, the path rule, the title line,
// sorting and file specifications: tables of cases.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "toolkit/cmdline.h"
#include "toolkit/errexit.h"
#include "toolkit/filespec.h"
#include "toolkit/namesort.h"
#include "toolkit/program.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(CommandLine, TailJoinsArgumentsAndSkipsLeadingBlanks) {
  const char* argv[] = {"prog", "  \t/S:A", "MY DIR", "", "/C"};
  EXPECT_EQ(qn::command_line(5, argv).tail, "/S:A MY DIR  /C");
  EXPECT_EQ(qn::command_line(5, argv).words, (std::vector<std::string>{"  \t/S:A", "MY DIR", "", "/C"}));
  EXPECT_EQ(qn::command_line(1, argv).tail, "");
  EXPECT_EQ(qn::prepare_tail(" \t/s:c:\\work \0"), "\t/S:C:\\WORK");
}

// What a comparer makes of a tail: pieces, the paths after the path rule, flags.
struct Interpreted {
  Pieces pieces;
  std::string source, target;
  bool copy = false, del = false, help = false;
};

struct HelpShown {};

Interpreted interpret(const std::string& tail) {
  Interpreted r;
  r.pieces = qn::cut_switches(qn::prepare_tail(tail)).pieces;
  try {
    qn::CommandLine command;
    command.tail = tail;
    qn::ComparerSwitches s = qn::read_comparer_switches(command, [] { throw HelpShown{}; });
    r.source = s.source;
    r.target = s.target;
    r.copy = s.copy;
    r.del = s.del;
  } catch (const HelpShown&) {
    r.help = true;
  }
  return r;
}

TEST(CommandLine, CuttingAndInterpreting) {
  struct Case {
    const char* tail;
    Pieces pieces;
    const char* source;
    const char* target;
    bool copy, del, help;
  } cases[] = {
      // Nothing cut: both paths stay empty (the current directory).
      {"", {}, "", "", false, false, false},
      {"HELLO", {}, "", "", false, false, false},
      // Lower case is upper-cased before matching.
      {"/s:c:\\work /t:d:\\save", {"/S:C:\\WORK ", "/T:D:\\SAVE"}, "C:\\WORK\\", "D:\\SAVE\\", false, false, false},
      // Two blanks: the second piece is a blank, /T:B is never cut.
      {"/S:A  /T:B", {"/S:A ", " "}, "A\\", "\\", false, false, false},
      // A value holds no blank.
      {"/S:MY DIR /T:X", {"/S:MY ", "DIR "}, "MY\\", "\\", false, false, false},
      // A "/" inside a value adds a piece, empty once the tail has run out.
      {"/S:A/B /T:C", {"/S:A/B ", "/T:C", ""}, "A/B\\", "C\\", false, false, false},
      // Switches without a blank between them match nothing.
      {"/C/D", {"/C/D", ""}, "\\", "\\", false, false, false},
      {"/C /D", {"/C ", "/D"}, "\\", "\\", true, true, false},
      // A bare prefix is ignored; C: becomes the root C:\.
      {"/S: /T:C:", {"/S: ", "/T:C:"}, "\\", "C:\\", false, false, false},
      // A later value replaces an earlier one.
      {"/S:A /S:B", {"/S:A ", "/S:B"}, "B\\", "\\", false, false, false},
      // Help after a double blank is not among the pieces cut.
      {"/S:A  /?", {"/S:A ", " "}, "A\\", "\\", false, false, false},
      {"/S:A /?", {"/S:A ", "/?"}, "A\\", "\\", false, false, true},
      // /CD is neither flag.
      {"/CD", {"/CD"}, "\\", "\\", false, false, false},
  };
  for (const auto& c : cases) {
    Interpreted r = interpret(c.tail);
    EXPECT_EQ(r.pieces, c.pieces) << c.tail;
    if (c.help) {
      EXPECT_TRUE(r.help) << c.tail;
      continue;
    }
    EXPECT_FALSE(r.help) << c.tail;
    EXPECT_EQ(r.source, c.source) << c.tail;
    EXPECT_EQ(r.target, c.target) << c.tail;
    EXPECT_EQ(r.copy, c.copy) << c.tail;
    EXPECT_EQ(r.del, c.del) << c.tail;
  }
}

TEST(CommandLine, MoreThanTenSwitchesAreAllCutAndTheRestIsKept) {
  std::string tail;
  for (int i = 0; i < 12; ++i) tail += "/X ";
  tail += "/C";
  qn::Switches s = qn::cut_switches(qn::prepare_tail(tail));
  ASSERT_EQ(s.pieces.size(), 13u);
  EXPECT_TRUE(qn::is_flag(s.pieces.back(), "/C"));
  // Words without "/" leave switches uncut; the rest holds them.
  s = qn::cut_switches(qn::prepare_tail("/S:A WORD /C"));
  EXPECT_EQ(s.pieces, (Pieces{"/S:A ", "WORD "}));
  EXPECT_EQ(s.rest, "/C");
}

TEST(CommandLine, TitleLineHasItsWidth) {
  for (int width : {72, 74, 78, 80}) {
    std::string line = qn::title_line("QNcrc v1.0", width);
    EXPECT_EQ(line.size(), static_cast<std::size_t>(width));
    EXPECT_EQ(line.rfind("QNcrc v1.0", 0), 0u);
  }
}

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

TEST(ErrorReporter, EndsWithStatusOneAfterTheMessage) {
  const char* argv[] = {"prog"};
  testing::internal::CaptureStdout();
  qn::Program program{"prog", [](const qn::CommandLine&) -> int { qn::ERREXIT(qn::MessageTable::kQndel, 18); },
                      [] {}};
  int status = qn::run_program(1, argv, program);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nRequested Files do NOT exist\r\n");
  EXPECT_EQ(status, qn::kExitReported);
}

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

TEST(NameSort, GapSequences) {
  struct Case {
    int n;
    std::vector<int> gaps;
  } cases[] = {
      {2, {1}}, {3, {1}}, {4, {2, 1}}, {5, {2, 1}}, {6, {3, 2, 1}}, {7, {3, 2, 1}}, {10, {5, 2, 1}},
      {11, {5, 2, 1}}, {23, {11, 6, 3, 2, 1}}, {100, {50, 25, 12, 6, 3, 2, 1}},
      {1000, {500, 250, 125, 62, 31, 16, 8, 4, 2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<int> gaps;
    for (int g = c.n / 2; g > 0; g = qn::next_gap(g)) gaps.push_back(g);
    EXPECT_EQ(gaps, c.gaps) << c.n;
  }
}

TEST(NameSort, ByteOrderWithAParallelTable) {
  std::vector<std::string> names = {"_A.TXT", "AB.TXT", "A.TXT", "\xC4.TXT", "A-B.TXT", "1.TXT", "AB", "Z.TXT", "KEEP"};
  std::vector<int> values = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  qn::NAMESORT(names, 8, values);  // the ninth entry is beyond the count
  EXPECT_EQ(names, (std::vector<std::string>{"1.TXT", "A-B.TXT", "A.TXT", "AB", "AB.TXT", "Z.TXT", "_A.TXT",
                                             "\xC4.TXT", "KEEP"}));
  EXPECT_EQ(values, (std::vector<int>{5, 4, 2, 6, 1, 7, 0, 3, 8}));
  std::vector<std::string> one = {"B"}, none;
  qn::NAMESORT(one, 1);
  qn::NAMESORT(none, 0);
  EXPECT_EQ(one, std::vector<std::string>{"B"});
}

// The sort as the bubble passes do it: for each gap, passes over pairs one gap
// apart, each pass ending where the previous one made its last exchange.
void bubble_pass_sort(std::vector<std::string>& names, std::vector<int>& values) {
  long n = static_cast<long>(names.size());
  for (int gap = static_cast<int>(n / 2); gap > 0; gap = qn::next_gap(gap)) {
    long limit = n - gap;
    while (limit > 0) {
      long last = 0;
      for (long j = 0; j < limit; ++j) {
        if (names[j] > names[j + gap]) {  // std::string compares bytes unsigned
          std::swap(names[j], names[j + gap]);
          std::swap(values[j], values[j + gap]);
          last = j + 1;
        }
      }
      limit = last;
    }
  }
}

TEST(NameSort, LeavesEqualNamesAndTheParallelTableAsBubblePassesDo) {
  // Few distinct names, so that equal names meet; sizes around the gap changes.
  const std::vector<std::string> alphabet = {"A", "AB", "A.TXT", "B", "\xC4", "_", "1"};
  std::mt19937 random(7);
  for (std::size_t n : {2u, 3u, 7u, 16u, 31u, 64u, 100u, 125u, 257u, 1000u}) {
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> names;
      std::vector<int> values;
      for (std::size_t i = 0; i < n; ++i) {
        names.push_back(alphabet[random() % alphabet.size()]);
        values.push_back(static_cast<int>(i));
      }
      std::vector<std::string> expected_names = names;
      std::vector<int> expected_values = values;
      bubble_pass_sort(expected_names, expected_values);
      qn::NAMESORT(names, n, values);
      ASSERT_EQ(names, expected_names) << n;
      ASSERT_EQ(values, expected_values) << n;
    }
  }
}

TEST(NameSort, InterleavedTableTakesFewExchanges) {
  // Small names at odd places, large ones at even places: bubble passes with
  // halving gaps of a power of two need about n*n/8 exchanges for this.
  const std::size_t n = 65536;
  std::vector<std::string> names(n);
  for (std::size_t i = 0; i < n / 2; ++i) {
    names[2 * i] = "F" + std::to_string(100000 + n / 2 + i);
    names[2 * i + 1] = "F" + std::to_string(100000 + i);
  }
  std::size_t exchanges = 0;
  qn::sort_names(names, n, [](void* ctx, std::size_t, std::size_t) { ++*static_cast<std::size_t*>(ctx); },
                 &exchanges);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_LE(exchanges, 16 * n);  // at most n per gap
}

}  // namespace
