// What reading a tree costs the CRC comparer in host calls: counted through
// the seam, never timed.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/comparer_fixture.h"
#include "toolkit/program.h"

namespace {

using qntest::ComparerTree;

// Counts every file-system call by kind; D: is mapped to `drive`. Safe to
// call from several threads at once.
class CallCountingHost : public qntest::ProxyHost {
 public:
  explicit CallCountingHost(std::string drive) : ProxyHost(), drive_(std::move(drive)) {}
  enum Kind { kStat, kReadDir, kOpen, kRead, kWrite, kFstat, kClose, kXattr, kCwd, kOtherCall, kKinds };

  dos::HostError stat(const std::string& p, dos::HostStat* st) override { return count(kStat), inner_files_.stat(p, st); }
  dos::HostError read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) override {
    return count(kReadDir), inner_files_.read_dir(p, e);
  }
  dos::HostError open(const std::string& p, dos::OpenMode m, dos::HostFile* fd) override { return count(kOpen), inner_files_.open(p, m, fd); }
  dos::HostError read(dos::HostFile fd, void* b, std::size_t n, std::size_t* c) override { return count(kRead), inner_files_.read(fd, b, n, c); }
  dos::HostError write(dos::HostFile fd, const void* b, std::size_t n, std::size_t* c) override {
    return count(kWrite), inner_files_.write(fd, b, n, c);
  }
  dos::HostError fstat(dos::HostFile fd, dos::HostStat* st) override { return count(kFstat), inner_files_.fstat(fd, st); }
  dos::HostError flush(dos::HostFile fd) override { return count(kOtherCall), inner_files_.flush(fd); }
  dos::HostError close(dos::HostFile fd) override { return count(kClose), inner_files_.close(fd); }
  dos::HostError unlink(const std::string& p) override { return count(kOtherCall), inner_files_.unlink(p); }
  dos::HostError rename(const std::string& f, const std::string& t) override { return count(kOtherCall), inner_files_.rename(f, t); }
  dos::HostError allow_writing(const std::string& p) override { return count(kOtherCall), inner_files_.allow_writing(p); }
  dos::HostError copy_permissions(dos::HostFile f, const std::string& p) override {
    return count(kOtherCall), inner_files_.copy_permissions(f, p);
  }
  dos::HostError set_mtime(dos::HostFile fd, dos::HostTime t) override { return count(kOtherCall), inner_files_.set_mtime(fd, t); }
  dos::HostError get_attributes(const std::string& p, const dos::HostStat& st, uint8_t* a, bool* h) override {
    return count(kXattr), inner_files_.get_attributes(p, st, a, h);
  }
  dos::HostError set_attributes(const std::string& p, uint8_t a, uint8_t r) override {
    return count(kXattr), inner_files_.set_attributes(p, a, r);
  }
  dos::HostError real_path(const std::string& p, std::string* r) override { return count(kOtherCall), inner_files_.real_path(p, r); }
  dos::HostError getcwd(std::string* c) override { return count(kCwd), inner_process_.getcwd(c); }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_process_.getenv(name);
  }

  long calls(Kind k) const { return counts_[k].load(); }
  long total() const {
    long t = 0;
    for (const auto& c : counts_) t += c.load();
    return t;
  }

 private:
  void count(Kind k) { ++counts_[k]; }
  std::string drive_;
  std::atomic<long> counts_[kKinds] = {};
};

struct Counts {
  long total, cwd, xattr, reads;
};

// Runs the comparer in process over a source and a target of `files` equal
// small files each (so nothing is acted on) and counts the host calls.
Counts count_run(int files) {
  ComparerTree tree;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    std::string contents(100 + 37 * i, static_cast<char>('a' + i % 26));
    tree.file(std::string("SRC/") + name, contents);
    tree.file(std::string("DST/") + name, contents);
  }
  CallCountingHost host(tree.drive.path());
  qntest::Installed previous = qntest::set_host(&host);
  const char* argv[] = {"qncrc", "/S:D:\\SRC", "/T:D:\\DST", "/C"};
  int status = qn::run_program(4, argv, qn::kProgram);
  qntest::set_host(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tree.snapshot("DST").size(), static_cast<std::size_t>(files));
  return {host.total(), host.calls(CallCountingHost::kCwd), host.calls(CallCountingHost::kXattr),
          host.calls(CallCountingHost::kRead)};
}

// Each further file costs at most five host calls (open, a check that it is
// a regular file, one read that comes back short, a check that the file held
// still while it was read, close): the search takes
// names only, from the directory's listing. No current directory and no
// attributes are read at all, since the names start at a drive's root and
// the comparer never looks at attributes.
TEST(QncrcHostCalls, AtMostFivePerFile) {
  Counts few = count_run(10);
  Counts more = count_run(40);
  long per_file_times_60 = more.total - few.total;  // 2 sides x 30 more files
  EXPECT_LE(per_file_times_60, 5 * 60) << "calls for 20 files: " << few.total << ", for 80: " << more.total;
  EXPECT_EQ(more.reads - few.reads, 60);  // one read per small file
  EXPECT_EQ(more.cwd, 0);
  EXPECT_EQ(more.xattr, 0);
}

}  // namespace
