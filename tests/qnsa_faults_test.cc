// The attribute stripper under a fault at each host call in turn: each file
// keeps its attributes or has them cleared, and a failure is named.
#include <climits>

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

// Attributes that already hold the value asked for are not written again:
// a first run writes only the files that change (a file without the stored
// attribute is archive, so it changes), a repeat run writes nothing at all.
TEST(QnsaFaults, WritesOnlyTheAttributesThatChange) {
  TempDir dir;
  dir.write("SET.TXT", "s");
  qntest::set_dos_attr(dir.at("SET.TXT"), 0x21);  // attribute and mode change
  dir.write("NONE.TXT", "n");                     // no stored attribute: archive
  dir.write("CLEAR.TXT", "c");
  qntest::set_dos_attr(dir.at("CLEAR.TXT"), 0x00);  // already clear
  struct Run {
    const char* what;
    long writes;  // attribute writes (mode and attribute in one call) and permission changes
  };
  for (const Run& run : {Run{"first run", 2}, Run{"repeat run", 0}}) {
    std::string before = qntest::tree_snapshot(dir.path());
    qntest::FaultHost host(dir.path(), {qntest::HostCall::kSetAttributes, qntest::HostCall::kPermissions}, dos::kErrIo, LONG_MAX);
    qntest::InProcessRun r = qntest::run_in_process(qn::kProgram, {"qnsa", "*.TXT"}, host);
    EXPECT_EQ(r.status, 0) << run.what;
    EXPECT_EQ(r.out, "Files Found:   3 \r\n\r\n") << run.what;
    // Under Wine archive shows on every file and never clears, so every
    // file is written on every run.
    const long writes = qntest::shown_attr(0) != 0 ? 3 : run.writes;
    EXPECT_EQ(host.counted(), writes) << run.what << "\n" << host.trail();
    for (const char* name : {"SET.TXT", "NONE.TXT", "CLEAR.TXT"}) {
      EXPECT_EQ(qntest::dos_attr(dir.at(name)), qntest::shown_attr(0)) << name;
    }
    if (writes == 0) {
      EXPECT_EQ(qntest::tree_snapshot(dir.path()), before) << run.what;
    }
  }
}

}  // namespace
