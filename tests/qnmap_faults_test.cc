// The map keeper under a fault at each host call in turn: the record pass
// that replaces the map, and the pass that deletes the files it lacks.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

void tree(const TempDir& dir) {
  dir.write("A.TXT", "");
  dir.write("B.TXT", "");
  dir.write("QNMAP.DAT", "A.TXT\r\nQNMAP.DAT\r\n");
  qntest::set_dos_attr(dir.at("QNMAP.DAT"), 0x03);
}

TEST(QnmapFaults, EveryHostCallOfTheRecordPassFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = tree;
  scenario.args = {"qnmap", "/C"};
  scenario.times_carried = false;  // the new map has the time it was written
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

TEST(QnmapFaults, EveryHostCallOfTheDeletePassFailsInTurn) {
  qntest::FaultScenario scenario;
  scenario.prepare = [](const TempDir& dir) {
    tree(dir);
    dir.write("STRAY.TXT", "stray");
    qntest::set_dos_attr(dir.at("STRAY.TXT"), 0x07);
  };
  scenario.args = {"qnmap"};
  scenario.all_or_nothing = false;  // B.TXT and STRAY.TXT, each gone or kept whole
  EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
}

}  // namespace
