// A test host under which another program rewrites a file at an exact step
// of its being read: the layer's reads of it go on over contents that are no
// longer those it started with.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"

namespace qntest {

// The contents of version `n` of a rewritten file: `size` bytes that differ
// from every other version's.
inline std::string version_contents(int n, std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t seed = 2654435761u * static_cast<uint32_t>(n + 1);
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return bytes;
}

// Rewrites the host file `path` in place with version 1, 2, ... of its
// contents (the same size, other bytes) and a modification time of each
// version's own, as another program writing it would: before read number
// `at_read` of an open of it (reads of the plain path), or while mapped
// piece number `at_piece` of an open is taken (the mapping, forwarded only
// when `at_piece` is given). On the first open of the file only (`every`
// false: a second read finds it still), or on every open.
class RewritingHost : public qntest::ProxyHost {
 public:
  struct Step {
    int at_read = 0;   // 0: not during plain reads
    int at_piece = 0;  // 0: not during the mapping, which is then not forwarded
    bool every = false;
  };
  RewritingHost(std::string path, Step step) : ProxyHost(), path_(std::move(path)), step_(step) {}

  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    dos::HostError err = inner_files_.open(path, mode, fd);
    if (err == dos::kErrNone && path == path_) {
      ++opens_;
      steps_ = 0;
      fd_ = fd->id;
    }
    return err;
  }
  dos::HostError read(dos::HostFile fd, void* buffer, std::size_t size, std::size_t* count) override {
    if (fd.id == fd_ && step_.at_read > 0 && ++steps_ == step_.at_read) rewrite_now();
    return inner_files_.read(fd, buffer, size, count);
  }
  dos::HostError close(dos::HostFile fd) override {
    if (fd.id == fd_) fd_ = -1;
    return inner_files_.close(fd);
  }
  dos::HostError map_pieces(dos::HostFile fd, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) override {
    if (step_.at_piece == 0 || fd.id != fd_) return ProxyHost::map_pieces(fd, offset, size, take, ctx, taken);
    take_ = take;
    ctx_ = ctx;
    return inner_files_.map_pieces(fd, offset, size, &RewritingHost::rewrite_then_take, this, taken);
  }

  // How many times the file was rewritten.
  int rewrites() const { return rewrites_; }

 private:
  static void rewrite_then_take(void* self, const void* data, std::size_t size) {
    auto* h = static_cast<RewritingHost*>(self);
    if (++h->steps_ == h->step_.at_piece) h->rewrite_now();
    h->take_(h->ctx_, data, size);
  }
  // Written through the host in force beneath this one, as another
  // program writing the file would: same size, other bytes, a time of this
  // version's own (so the change shows whatever the clock's grain).
  void rewrite_now() {
    if (!step_.every && opens_ > 1) return;
    dos::HostStat st;
    ASSERT_EQ(inner_files_.stat(path_, &st), dos::kErrNone);
    std::string bytes = version_contents(++rewrites_, static_cast<std::size_t>(st.size));
    dos::HostFile file;
    ASSERT_EQ(inner_files_.open(path_, dos::kOpenWrite, &file), dos::kErrNone);
    std::size_t written = 0;
    EXPECT_EQ(inner_files_.write(file, bytes.data(), bytes.size(), &written), dos::kErrNone);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(inner_files_.set_mtime(file, dos::HostTime{1100000000 + rewrites_, 0}), dos::kErrNone);
    EXPECT_EQ(inner_files_.close(file), dos::kErrNone);
  }

  std::string path_;
  Step step_;
  int opens_ = 0;
  int steps_ = 0;
  std::atomic<intptr_t> fd_{-1};
  int rewrites_ = 0;
  PieceTaker take_ = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace qntest
