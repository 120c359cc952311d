// The interpreter's COPY under a fault at each host call in turn: onto an
// existing file, into a directory, and several files joined into one.
#include <gtest/gtest.h>

#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

using qntest::TempDir;

void sources(const TempDir& dir) {
  dir.write("A.TXT", "alpha\r\n");
  qntest::set_mtime(dir.at("A.TXT"), 2024, 5, 2);
  dir.write("C.TXT", "gamma\r\n");
  qntest::set_mtime(dir.at("C.TXT"), 2024, 5, 3);
  dir.write("B.TXT", "the old beta\r\n");
  qntest::set_dos_attr(dir.at("B.TXT"), 0x20);
  dir.write("ALL.DAT", "the old join\r\n");
  dir.mkdir("SUB");
}

TEST(QncmdFaults, EveryHostCallOfCopyFailsInTurn) {
  struct Case {
    const char* command;
    bool times_carried;
  } cases[] = {
      {"COPY A.TXT B.TXT", true},
      {"COPY C.TXT SUB", true},
      {"COPY *.TXT ALL.DAT", false},  // a joined file is new: it has the time it was written
      {"COPY A.TXT+C.TXT", false},    // joined onto its first source
      {"COPY /A C.TXT B.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    qntest::FaultScenario scenario;
    scenario.prepare = sources;
    scenario.args = {"qncmd", "/C", c.command};
    scenario.times_carried = c.times_carried;
    EXPECT_GT(qntest::walk_faults(qn::kProgram, scenario), 0);
  }
}

}  // namespace
