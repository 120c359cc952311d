// The progress line of a long run (the host word "--progress"): files done,
// bytes read or copied, the rate and the time taken, on standard error while
// it is a terminal, redrawn in place at most ten times a second and erased
// before anything else is written and at the end (dos::status_show).
//
// The counting calls cost one test of a flag while the line is off, and may
// be made from both threads of a comparer at once.
#pragma once

#include <cstdint>

namespace qn {

// Turns the line on for the life of the object (toolkit/program.cc); the
// line is erased when it ends.
class ProgressRun {
 public:
  explicit ProgressRun(bool on);
  ~ProgressRun();
  ProgressRun(const ProgressRun&) = delete;
  ProgressRun& operator=(const ProgressRun&) = delete;
};

// The comparers count their two directories apart: the line then shows
// both, by these names ("source", "target").
void progress_two_sides(const char* first, const char* second);

// The side (0 or 1) the calling thread counts for while the object lives.
class ProgressSide {
 public:
  explicit ProgressSide(int side);
  ~ProgressSide();
  ProgressSide(const ProgressSide&) = delete;
  ProgressSide& operator=(const ProgressSide&) = delete;

 private:
  int previous_;
};

// One file done (read, deleted, its attributes set) on the thread's side.
void progress_file();
// Bytes read on the thread's side.
void progress_bytes(uint64_t count);
// A file copied, and bytes of a copy: counted apart from what was read.
void progress_copied_file();
void progress_copied_bytes(uint64_t count);

}  // namespace qn
