// The directory lister under a fault at each host call in turn: the listing
// replaces the old one whole or not at all.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

TEST(QndmakFaults, EveryHostCallOfTheListingFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = [](const TempDir& dir) {
    dir.write("B.TXT", "");
    dir.write("A.TXT", "");
    dir.write("QNDIR.LST", "OLD.TXT\r\n");
  };
  scenario.args = {"qndmak", "*.TXT"};
  scenario.times_carried = false;  // the new listing has the time it was written
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

}  // namespace
