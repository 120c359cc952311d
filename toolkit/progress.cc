// The progress line: counters, and a redraw when a tenth of a second passed.
#include "toolkit/progress.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>

#include "dos/dos.h"

namespace qn {
namespace {

constexpr int64_t kRedrawEvery = 100'000'000;  // ns: at most ten lines a second

// Each field is a separate relaxed atomic, so counting threads never wait on each other; a drawn
// line may pair a file count and a byte count taken at slightly different moments.
struct Counter {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
  void reset() {
    files.store(0, std::memory_order_relaxed);
    bytes.store(0, std::memory_order_relaxed);
  }
};

// Every progress_ call does nothing until ProgressRun(true) sets this, after resetting the
// counters.
std::atomic<bool> g_on{false};
// Indexed by the calling thread's t_side, which must be 0 or 1.
Counter g_sides[2];
Counter g_copied;
// With no first name the first side is shown without a label; with no second name the second side
// is left out of the line.
const char* g_side_names[2] = {nullptr, nullptr};
int64_t g_start = 0;
// Atomic so that tick can skip the lock on most calls.
std::atomic<int64_t> g_next_draw{0};
std::mutex g_draw_mutex;
// Each thread counts into the side it set, so run_both's two threads keep separate totals.
thread_local int t_side = 0;

// "1.5 MiB": binary units, one decimal from KiB on.
std::string amount(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at TiB, so anything larger is shown as a count of TiB.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

// "1:05", "1:02:03".
std::string elapsed_text(int64_t ns) {
  // Seconds are truncated: 3723 s gives "1:02:03" and 65 s gives "1:05".
  int64_t s = ns / 1'000'000'000;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d", s / 60, static_cast<int>(s % 60));
  }
  return text;
}

std::string files_and_bytes(const Counter& c) {
  uint64_t files = c.files.load(std::memory_order_relaxed);
  return std::to_string(files) + (files == 1 ? " file " : " files ") +
         amount(static_cast<double>(c.bytes.load(std::memory_order_relaxed)));
}

// "source 10 files 1.5 MiB, target 9 files 1.4 MiB, copied 1 file 2.0 KiB, 2.9 MiB/s, 0:01"
std::string line(int64_t now) {
  std::string text;
  uint64_t total = 0;
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && !g_side_names[1]) break;
    if (g_side_names[side]) text += std::string(g_side_names[side]) + " ";
    text += files_and_bytes(g_sides[side]) + ", ";
    total += g_sides[side].bytes.load(std::memory_order_relaxed);
  }
  if (g_copied.files.load(std::memory_order_relaxed) != 0 || g_copied.bytes.load(std::memory_order_relaxed) != 0) {
    text += "copied " + files_and_bytes(g_copied) + ", ";
    total += g_copied.bytes.load(std::memory_order_relaxed);
  }
  // A clock reading before the start counts as no time, and no time gives a rate of 0 rather than
  // a division by zero.
  int64_t took = now > g_start ? now - g_start : 0;
  // The rate covers both sides and the copied bytes: 1.5 MiB, 1.4 MiB and 2.0 KiB read in one
  // second come to about 2.9 MiB/s.
  double rate = took > 0 ? static_cast<double>(total) * 1e9 / static_cast<double>(took) : 0;
  return text + amount(rate) + "/s, " + elapsed_text(took);
}

// Draws the line when its time has come; a thread that finds the other
// drawing leaves it to that one.
void tick() {
  int64_t now = dos::monotonic_ns();
  if (now < g_next_draw.load(std::memory_order_relaxed)) return;
  // try_to_lock means a counting thread never blocks while the other one draws.
  std::unique_lock<std::mutex> lock(g_draw_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Checked again under the lock, because the other thread may have drawn between the first check
  // and taking the lock.
  if (now < g_next_draw.load(std::memory_order_relaxed)) return;
  g_next_draw.store(now + kRedrawEvery, std::memory_order_relaxed);
  dos::status_show(line(now));
}

void add(Counter& c, uint64_t files, uint64_t bytes) {
  if (files) c.files.fetch_add(files, std::memory_order_relaxed);
  if (bytes) c.bytes.fetch_add(bytes, std::memory_order_relaxed);
  tick();
}

}  // namespace

ProgressRun::ProgressRun(bool on) {
  if (!on) return;
  for (Counter& c : g_sides) c.reset();
  g_copied.reset();
  g_side_names[0] = g_side_names[1] = nullptr;
  g_start = dos::monotonic_ns();
  g_next_draw.store(g_start, std::memory_order_relaxed);  // the first count draws at once
  g_on.store(true, std::memory_order_release);
}

ProgressRun::~ProgressRun() {
  // exchange clears the line only once, and only when the run was on; the lock waits for a draw in
  // progress, so the clear comes last.
  if (!g_on.exchange(false, std::memory_order_acq_rel)) return;
  std::lock_guard<std::mutex> lock(g_draw_mutex);
  dos::status_clear();
}

void progress_two_sides(const char* first, const char* second) {
  g_side_names[0] = first;
  g_side_names[1] = second;
}

// The previous side is restored on destruction, so nested sides unwind correctly.
ProgressSide::ProgressSide(int side) : previous_(t_side) { t_side = side; }
ProgressSide::~ProgressSide() { t_side = previous_; }

void progress_file() {
  if (g_on.load(std::memory_order_relaxed)) add(g_sides[t_side], 1, 0);
}

void progress_bytes(uint64_t count) {
  if (g_on.load(std::memory_order_relaxed)) add(g_sides[t_side], 0, count);
}

void progress_copied_file() {
  if (g_on.load(std::memory_order_relaxed)) add(g_copied, 1, 0);
}

void progress_copied_bytes(uint64_t count) {
  if (g_on.load(std::memory_order_relaxed)) add(g_copied, 0, count);
}

}  // namespace qn
