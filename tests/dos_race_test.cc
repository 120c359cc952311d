// Races between finding a file and acting on it: whatever another program
// does to the tree meanwhile, no action of the layer (delete, rename,
// attribute write, open for writing, create) takes place outside the drive
// or through a link. The test host swaps a directory for a link at the exact
// step; the tree outside the drive must stay as the swap left it, and the
// action must fail.
#include <fcntl.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/swap_host.h"
#include "tests/support/testing.h"

namespace {

using qntest::SwapHost;
using qntest::TempDir;

const std::string kFile = "D:\\A\\B\\X.TXT";

struct Action {
  const char* what;
  SwapHost::At at;
  std::function<int()> act;
};

int write_through(const std::string& name) {
  dos::Handle h = 0;
  int err = dos::open(name, dos::kAccessWrite, &h);
  if (err) return err;
  std::size_t n = 0;
  dos::write(h, "changed", 7, &n);
  dos::close(h);
  return dos::kOk;
}

int create_new(const std::string& name) {
  dos::Handle h = 0;
  int err = dos::create(name, 0, &h);
  if (err) return err;
  std::size_t n = 0;
  dos::write(h, "new", 3, &n);
  dos::close(h);
  return dos::kOk;
}

// A copy's last steps: a work file beside the target, put in its place.
int replace_through_work_file(const std::string& name) {
  dos::Handle h = 0;
  int err = dos::create_work_file(name, &h);
  if (err) return err;
  std::size_t n = 0;
  dos::write(h, "replacement", 11, &n);
  return dos::commit_work_file(h, name);
}

const std::vector<Action>& actions() {
  static const std::vector<Action> all = {
      {"delete", SwapHost::At::kUnlink, [] { return dos::remove(kFile); }},
      {"attribute write", SwapHost::At::kSetAttributes, [] { return dos::set_attr(kFile, dos::kAttrHidden); }},
      {"mode write", SwapHost::At::kSetAttributes, [] { return dos::set_attr(kFile, dos::kAttrReadOnly); }},
      {"open for writing", SwapHost::At::kOpenForWriting, [] { return write_through(kFile); }},
      {"create", SwapHost::At::kCreate, [] { return create_new("D:\\A\\B\\NEW.TXT"); }},
      {"work file made", SwapHost::At::kCreate, [] { return replace_through_work_file(kFile); }},
      {"work file put in place", SwapHost::At::kRename, [] { return replace_through_work_file(kFile); }},
  };
  return all;
}

struct Way {
  const char* what;
  SwapHost::How how;
  bool openat2;
};
const Way kWays[] = {
    {"parent swapped, openat2", SwapHost::How::kParent, true},
    {"directory moved, openat2", SwapHost::How::kDirectory, true},
    {"parent swapped, walk", SwapHost::How::kParent, false},
    {"directory moved, walk", SwapHost::How::kDirectory, false},
};

// The tree: the drive holds A\B\X.TXT; OUTSIDE is where the swap moves to.
struct Tree {
  TempDir root;
  std::string drive = root.at("DRIVE");
  std::string dir = root.at("DRIVE/A/B");
  std::string outside = root.at("OUTSIDE");
  Tree() {
    root.write("DRIVE/A/B/X.TXT", "inside");
    root.write("DRIVE/A/B/Y.TXT", "other");
  }
};

class DosRace : public ::testing::Test {
 protected:
  void TearDown() override { dos::use_openat2(true); }
};

// The host call itself meets the swapped tree: the layer had resolved the
// name before, the host must not act through the link.
TEST_F(DosRace, SwapAtTheHostCallTakesNoActionOutside) {
  for (const Way& way : kWays) {
    for (const Action& action : actions()) {
      SCOPED_TRACE(std::string(action.what) + ", " + way.what);
      Tree tree;
      dos::use_openat2(way.openat2);
      SwapHost host(tree.drive, tree.dir, tree.outside, action.at, way.how);
      qntest::Installed previous = qntest::set_host(&host);
      int err = action.act();
      qntest::set_host(previous);

      ASSERT_TRUE(host.swapped());
      EXPECT_NE(err, dos::kOk);
      EXPECT_EQ(qntest::tree_snapshot(tree.outside), host.outside_after_swap());
    }
  }
}

// The swap comes between two calls: the directory the layer remembers from
// the first must not be taken for the one the name denotes now, though it
// is the very same directory, reached through a link.
TEST_F(DosRace, SwapBetweenCallsTakesNoActionOutside) {
  for (const Way& way : kWays) {
    for (const Action& action : actions()) {
      SCOPED_TRACE(std::string(action.what) + ", " + way.what);
      Tree tree;
      dos::use_openat2(way.openat2);
      SwapHost host(tree.drive, tree.dir, tree.outside, action.at, way.how);
      qntest::Installed previous = qntest::set_host(&host);
      uint8_t attr = 0;
      ASSERT_EQ(dos::get_attr("D:\\A\\B\\Y.TXT", &attr), dos::kOk);
      host.swap_now();
      int err = action.act();
      qntest::set_host(previous);

      EXPECT_EQ(err, dos::kPathNotFound);
      EXPECT_EQ(qntest::tree_snapshot(tree.outside), host.outside_after_swap());
    }
  }
}

// Without a race the same actions work, both ways of resolving names.
TEST_F(DosRace, WithoutASwapEveryActionWorks) {
  for (bool openat2 : {true, false}) {
    for (const Action& action : actions()) {
      SCOPED_TRACE(std::string(action.what) + (openat2 ? ", openat2" : ", walk"));
      Tree tree;
      dos::use_openat2(openat2);
      SwapHost host(tree.drive, tree.dir + "/NOWHERE", tree.outside, action.at, SwapHost::How::kParent);
      qntest::Installed previous = qntest::set_host(&host);
      int err = action.act();
      qntest::set_host(previous);
      EXPECT_EQ(err, dos::kOk);
      EXPECT_FALSE(tree.root.exists("OUTSIDE"));
    }
  }
}

}  // namespace
