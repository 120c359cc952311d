// Cutting and interpreting the command tail and the command line, the
// title line: tables of cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/cmdline.h"
#include "toolkit/help.h"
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
      // A closing "/" is the closing "\\" it stands for.
      {"/S:./ /T:../D/", {"/S:./ ", "/T:../D/", "", "", ""}, ".\\", "../D\\", false, false, false},
      {"/T:/", {"/T:/", ""}, "\\", "\\", false, false, false},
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

// Whether the target was named: only a "/T:" piece with a value names it;
// the root the path rule gives otherwise is a default.
TEST(CommandLine, TargetNamedOnlyByATPieceWithAValue) {
  const std::pair<const char*, bool> cases[] = {
      {"/S:A", false}, {"/S:A /T:", false}, {"/S:A /T:\\", true}, {"/T:/", true}, {"/T:C:", true}, {"/S:A  /T:B", false},
  };
  for (const auto& [tail, given] : cases) {
    qn::CommandLine command;
    command.tail = tail;
    EXPECT_EQ(qn::read_comparer_switches(command, [] {}).target_given, given) << tail;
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

}  // namespace
