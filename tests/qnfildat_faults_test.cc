// The date comparer's copies under a fault at each host call in turn: a copy
// over an older target and a copy of a file the target lacks.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

TEST(QnfildatFaults, EveryHostCallOfTheCopiesFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = [](const TempDir& dir) {
    dir.write("SRC/A.TXT", "alpha, as changed");
    qntest::set_mtime(dir.at("SRC/A.TXT"), 2024, 5, 2);
    dir.write("SRC/B.TXT", "beta");
    qntest::set_mtime(dir.at("SRC/B.TXT"), 2024, 5, 3);
    dir.write("DST/A.TXT", "alpha");
    qntest::set_mtime(dir.at("DST/A.TXT"), 2023, 1, 1);
    qntest::set_dos_attr(dir.at("DST/A.TXT"), 0x20);
  };
  scenario.args = {"qnfildat", "/S:D:\\SRC", "/T:D:\\DST", "/C"};
  scenario.all_or_nothing = false;  // two copies: each one whole or not at all
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

}  // namespace
