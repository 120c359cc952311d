// The forced deleter under a fault at each host call in turn: each file is
// gone or kept whole, and a failure is named.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

TEST(QndelFaults, EveryHostCallOfTheDeletesFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = [](const TempDir& dir) {
    dir.write("A.BAK", "a");
    qntest::set_dos_attr(dir.at("A.BAK"), 0x21);
    dir.write("B.BAK", "b");
    qntest::set_dos_attr(dir.at("B.BAK"), 0x06);
    dir.write("C.TXT", "c");
  };
  scenario.args = {"qndel", "*.BAK"};
  scenario.all_or_nothing = false;
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

}  // namespace
