// A dry run: the program searches, reads and decides as a real run would,
// and instead of each action prints one line saying what it would do.
//
// The host word "--dry-run" (or "-n") before the command tail asks for it
// (toolkit/program.cc). The action routines of the toolkit (FCOPY,
// delete_file, SETATTR, run_command, TextFiles' output files) then act
// through `would`; and under them the layer refuses every host call that
// would change the disk or start a program, so an action that slipped past
// them still changes nothing and is said on standard error.
#pragma once

#include <cstddef>
#include <string>

namespace qn {

// True while the program runs as a dry run.
bool dry_run();

// In a dry run prints the line "Would <action>" on standard output and
// returns true: the caller leaves the action out and takes it as done.
// Otherwise prints nothing and returns false.
bool would(const std::string& action);

// "1 line", "3 lines": a count and its noun, for those lines.
std::string counted(std::size_t count, const std::string& noun);

// Makes the program's run a dry run for the life of the object (only the
// outermost one counts).
class DryRun {
 public:
  explicit DryRun(bool on);
  ~DryRun();
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

 private:
  bool on_ = false;
};

}  // namespace qn
