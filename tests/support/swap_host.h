// A test host on which another program changes the tree at one exact step:
// at a chosen host call on a name inside a directory of the drive, the
// directory (or its parent) is moved out of the drive and a symbolic link to
// where it went is put in its place, and only then does the call go on. So a
// race between finding a file and acting on it happens every time, at the
// worst moment.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <stdexcept>
#include <string>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"

namespace qntest {

class SwapHost : public qntest::ProxyHost {
 public:
  // The host calls at which the swap can happen.
  enum class At { kUnlink, kRename, kSetAttributes, kOpenForWriting, kCreate, kKeyWait };
  // How the tree is changed. kParent: the parent of the directory acted in
  // moves out of the drive and a link to it takes its name. kDirectory: the
  // directory itself (the same directory, so the same identity) moves out
  // under another parent, and the parent's name becomes a link to that one:
  // what an old directory check that follows links sees when the directory
  // is removed and a new one gets its inode.
  enum class How { kParent, kDirectory };

  // D: is `drive` and the current directory; `dir` is the host path of the
  // directory acted in, two levels below the drive (drive/A/B); what leaves
  // the drive goes into `outside`, which must not exist yet.
  SwapHost(std::string drive, std::string dir, std::string outside, At at, How how)
      : ProxyHost(),
        drive_(std::move(drive)),
        dir_(std::move(dir)),
        outside_(std::move(outside)),
        at_(at),
        how_(how) {}

  std::string getenv(const std::string& name) override {
    return name == "DOS_DRIVE_D" ? drive_ : inner_process_.getenv(name);
  }
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = drive_;
    return dos::kErrNone;
  }

  dos::HostError unlink(const std::string& p) override {
    step(At::kUnlink, p);
    return inner_files_.unlink(p);
  }
  dos::HostError rename(const std::string& f, const std::string& t) override {
    step(At::kRename, f);
    return inner_files_.rename(f, t);
  }
  dos::HostError set_attributes(const std::string& p, uint8_t a, uint8_t r) override {
    step(At::kSetAttributes, p);
    return inner_files_.set_attributes(p, a, r);
  }
  dos::HostError open(const std::string& p, dos::OpenMode mode, dos::HostFile* fd) override {
    if (mode & dos::kOpenCreate) {
      step(At::kCreate, p);
    } else if (mode & dos::kOpenWrite) {
      step(At::kOpenForWriting, p);
    }
    return inner_files_.open(p, mode, fd);
  }
  // Input is not a terminal; every key wait is answered `Y`, after the swap.
  bool keyboard_is_terminal() override { return false; }
  void keyboard_raw(bool) override {}
  int key_bytes(char* buffer, std::size_t size, int) override {
    if (size == 0) return 0;
    step(At::kKeyWait, dir_ + "/");
    buffer[0] = 'Y';
    return 1;
  }

  // Changes the tree now, whatever the call.
  void swap_now() { step(at_, dir_ + "/"); }

  bool swapped() const { return swapped_; }
  // The tree outside the drive as it was right after the swap: nothing may
  // change it afterwards.
  const std::string& outside_after_swap() const { return outside_snapshot_; }
  // The directory acted in, where it went.
  std::string moved_dir() const { return outside_ + dir_.substr(dir_.rfind('/')); }

 private:
  void step(At at, const std::string& path) {
    if (swapped_ || at != at_ || path.compare(0, dir_.size() + 1, dir_ + "/") != 0) return;
    swapped_ = true;
    const std::string parent = dir_.substr(0, dir_.rfind('/'));
    if (how_ == How::kParent) {
      // drive/A -> outside (holding B), drive/A a link to it.
      must(std::rename(parent.c_str(), outside_.c_str()), "move the parent out");
    } else {
      // drive/A/B -> outside/B, drive/A removed and made a link to outside.
      must(::mkdir(outside_.c_str(), 0755), "make the outside directory");
      must(std::rename(dir_.c_str(), moved_dir().c_str()), "move the directory out");
      std::error_code ec;
      std::filesystem::remove_all(parent, ec);
      must(ec ? -1 : 0, "remove the parent");
    }
    must(::symlink(outside_.c_str(), parent.c_str()), "put a link in its place");
    outside_snapshot_ = tree_snapshot(outside_);
  }
  static void must(int result, const char* what) {
    if (result != 0) throw std::runtime_error(std::string("swap: cannot ") + what);
  }

  std::string drive_, dir_, outside_;
  At at_;
  How how_;
  bool swapped_ = false;
  std::string outside_snapshot_;
};

}  // namespace qntest
