// The daily batch runner under a fault at each host call in turn: the stamp
// of a first run, and the stamp that a later day's run replaces.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

TEST(QnupdayFaults, EveryHostCallOfTheStampFailsInTurn) {
  struct Case {
    const char* name;
    const char* stamp;  // nullptr: none yet
  } cases[] = {{"first run", nullptr}, {"a later day", "05-31-2024\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qntest::FaultScenario scenario;
    scenario.prepare = [&](const TempDir& dir) {
      dir.write("UPDAY.BAT", "@ECHO OFF\r\n");
      if (c.stamp) dir.write("QNUPDAY.DAT", c.stamp);
    };
    scenario.args = {"qnupday"};
    scenario.times_carried = false;  // the new stamp has the time it was written
    scenario.variables = {{"COMSPEC", qntest::fake_comspec()}};
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
  }
}

}  // namespace
