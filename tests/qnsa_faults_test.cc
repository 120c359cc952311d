// The attribute stripper under a fault at each host call in turn: each file
// keeps its attributes or has them cleared, and a failure is named.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

TEST(QnsaFaults, EveryHostCallOfTheAttributeWritesFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = [](const TempDir& dir) {
    dir.write("A.TXT", "a");
    qntest::set_dos_attr(dir.at("A.TXT"), 0x21);
    dir.write("B.TXT", "b");
    qntest::set_dos_attr(dir.at("B.TXT"), 0x06);
  };
  scenario.args = {"qnsa", "*.TXT"};
  scenario.all_or_nothing = false;
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

}  // namespace
