// A test host under which another program cuts a file shorter while the
// layer holds a piece of it mapped: the piece under way faults (SIGBUS) in
// the thread that takes it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"

namespace qntest {

// Forwards the mapping of files to the real host and cuts each file of
// `cuts` to its `keep` bytes while piece number `in_piece` of its first
// mapping is being taken, as another program truncating it then would.
// Counts the mappings that gave a piece up. The comparers read their two
// sides on two threads: every file's state is its own, under a lock. With
// `together`, each mapping that cuts waits inside its piece until every one
// of them is inside its own: the pieces are then under way at the same time,
// each on its thread, when the files are cut.
class CuttingHost : public qntest::ProxyHost {
 public:
  struct Cut {
    std::string path;  // host path
    off_t keep = 0;
    int in_piece = 1;  // 1 for the first piece (of 4 MiB)
  };
  explicit CuttingHost(std::vector<Cut> cuts, bool together = false)
      : ProxyHost(), waiting_for_(together ? static_cast<int>(cuts.size()) : 0) {
    for (Cut& c : cuts) pending_.emplace(c.path, std::move(c));
  }

  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    dos::HostError err = inner_files_.open(path, mode, fd);
    if (err == dos::kErrNone) {
      std::lock_guard<std::mutex> lock(mutex_);
      open_paths_[*fd] = path;
    }
    return err;
  }
  dos::HostError close(dos::HostFile fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_paths_.erase(fd);
    }
    return inner_files_.close(fd);
  }
  dos::HostError map_pieces(dos::HostFile fd, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) override {
    Mapping m{this, {}, take, ctx};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto open = open_paths_.find(fd);
      auto cut = open == open_paths_.end() ? pending_.end() : pending_.find(open->second);
      if (cut != pending_.end()) {
        m.cut = std::move(cut->second);
        pending_.erase(cut);
      }
    }
    dos::HostError err = inner_files_.map_pieces(fd, offset, size, &CuttingHost::cut_then_take, &m, taken);
    if (err == dos::kErrNoData) ++given_up_;
    return err;
  }

  // How many mappings gave their piece up (the file was cut under them).
  int given_up() const { return given_up_; }

 private:
  // One mapping under way, on the stack of the thread that maps.
  struct Mapping {
    CuttingHost* host;
    Cut cut;  // no path: nothing to cut
    PieceTaker take;
    void* ctx;
    int pieces = 0;
  };
  static void cut_then_take(void* ctx, const void* data, std::size_t size) {
    auto* m = static_cast<Mapping*>(ctx);
    if (!m->cut.path.empty() && ++m->pieces == m->cut.in_piece) {
      m->host->meet();
      EXPECT_EQ(::truncate(m->cut.path.c_str(), m->cut.keep), 0);
    }
    m->take(m->ctx, data, size);
  }

  // Waits until every cutting mapping has come here (with `together`).
  void meet() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_for_ > 0) --waiting_for_;
    met_.notify_all();
    // The sides are read at once: a wait this long means they were not.
    EXPECT_TRUE(met_.wait_for(lock, std::chrono::seconds(60), [this] { return waiting_for_ == 0; }))
        << "the cut files were never mapped at the same time";
  }

  std::mutex mutex_;
  std::condition_variable met_;
  int waiting_for_;
  std::map<dos::HostFile, std::string> open_paths_;
  std::map<std::string, Cut> pending_;
  std::atomic<int> given_up_{0};
};

}  // namespace qntest
