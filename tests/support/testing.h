// Helpers for the tests: fresh temporary trees, DOS attributes and dates on
// host files, running the real programs, and a pseudo-terminal session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qntest {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of `rel` ("/" between its names) inside the directory, in
  // the host's own form (on Windows, "\\" between names).
  std::string at(const std::string& rel) const;
  // Writes a file (creating parent directories).
  void write(const std::string& rel, const std::string& contents) const;
  void mkdir(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  // The sorted names of the entries of a directory (".", ".." left out).
  std::vector<std::string> list(const std::string& rel = "") const;

 private:
  std::string path_;
};

// DOS attributes kept the way the layer keeps them (user.DOSATTRIB and the
// owner write bit), read and written directly on the host.
void set_dos_attr(const std::string& host_path, uint8_t attr);
uint8_t dos_attr(const std::string& host_path);
// Whether the real host hands a file's bytes to the layer mapped (the
// POSIX host does; the Windows host reads them): the tests of a file cut
// or rewritten under a mapping need it.
bool host_maps_files();
// What dos_attr shows of a file that holds the attributes `attr`: the same,
// except under Wine, which shows archive on every file whatever it holds.
uint8_t shown_attr(uint8_t attr);
// Host modification time as local date and time (seconds as given).
void set_mtime(const std::string& host_path, int year, int month, int day, int hour = 12,
               int minute = 0, int second = 0);
// "yyyy-mm-dd hh:mm:ss" of the host modification time, in local time.
std::string mtime_text(const std::string& host_path);

// The bytes the host keeps on the disk for a file (less than its size
// where it has holes).
uint64_t disk_usage(const std::string& host_path);

// The test program's own environment, as the layer, the C runtime and the
// zone rules read it: a change of TZ takes effect at once. An empty value
// is kept as empty on POSIX; unset_env removes the variable.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Standard output (fd 1) or standard error (fd 2) of this process taken
// into a file from start_capture until end_capture, which gives it back byte
// for byte (gtest's own capture reads it back as text, which on Windows
// drops every CR).
void start_capture(int fd);
std::string end_capture(int fd);

// A time as a UTC calendar date and time, and back, whatever the zone.
std::tm utc_calendar(std::time_t t);
std::time_t utc_seconds(const std::tm& calendar);

// True where the tests run as Windows programs: for the few cases of an
// otherwise portable test that need a facility only the POSIX host has.
bool on_windows();

// Everything the host keeps of a tree, one line per entry in name order,
// without following any link: the path below `root`, the type, the mode,
// the link count, the modification time to the nanosecond, the extended
// attributes, and the bytes of a file (or the target of a link). Hard links
// show as the same "inode #n" (numbered in order of first sight), so two
// snapshots compare equal exactly when nothing of the tree changed. Tests
// compare a tree before and after a run with EXPECT_EQ.
std::string tree_snapshot(const std::string& root);

// A 64 KiB tmpfs mounted on an existing directory for the life of the
// object (root only: `mounted` is false where mounting is not allowed).
// Linux only: the tests that use it are built there only.
struct SmallDisk {
  explicit SmallDisk(const std::string& dir);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Writes `name` until the disk takes no more.
  void fill(const std::string& name) const;
  std::string path;
  bool mounted = false;
};

// Host path of a program of the suite, and of the test command interpreter.
// test_tools_dir() holds the small programs the tests run (qntool and the like).
std::string test_tools_dir();
std::string program(const std::string& name);
std::string fake_comspec();
// A copy of a program of the suite in a directory of `dir` of its own, with
// no qncmd beside it: without COMSPEC it has no command interpreter.
std::string lone_program(const std::string& name, const TempDir& dir);

struct RunOptions {
  std::string cwd;                                         // defaults to the root ("/", on Windows the drive's)
  std::vector<std::pair<std::string, std::string>> env;    // added to (or replacing) a small fixed base
  std::string input;                                       // standard input (a pipe)
  std::string stdout_file;  // when set, standard output goes there ("/dev/full") instead of `out`
  bool stdout_closed = false;  // standard output a pipe whose reading end is closed
};
struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};
// Runs a program without a controlling terminal (its own session), with
// TZ=UTC, PATH and the options' variables only.
RunResult run(const std::string& host_program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// The exit status of a program ended by Background::kill: 128 + SIGKILL,
// as POSIX gives it, and the same on Windows, where the test ends it so.
constexpr int kKilledStatus = 137;

// A program started in the background, standard output going into a pipe
// that nobody reads (so the program stops once the pipe is full), for tests
// that kill it part-way. It is killed and reaped at the end if still there.
class Background {
 public:
  Background(const std::string& host_program, const std::vector<std::string>& args,
             const RunOptions& options = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Ends the program at once and waits for the end; the exit status,
  // kKilledStatus on every host.
  int kill();

 private:
  // The running program as the platform keeps it.
  struct Child;
  std::unique_ptr<Child> child_;
};

// The calls the test command interpreter recorded in `log`: each call its
// current directory followed by its arguments.
struct ComspecCall {
  std::string cwd;
  std::vector<std::string> args;
};
std::vector<ComspecCall> comspec_calls(const std::string& log);

// A program running on a pseudo-terminal that is its controlling terminal
// and its standard input and output. Linux only: the tests that use it are
// built there only.
class PtySession {
 public:
  PtySession(const std::string& host_program, const std::vector<std::string>& args,
             const RunOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(const std::string& bytes);
  // Reads until `text` has appeared in the output after `from` (or a time-out
  // of some seconds); true when it appeared.
  bool wait_for(const std::string& text, std::size_t from = 0);
  // Waits until the program is blocked waiting for a key with no time limit
  // (so it has written all it will write until it gets one), then takes in
  // its output so far. False when that does not happen within some seconds.
  bool waiting_for_key();
  void interrupt();  // sends SIGINT to the program
  // Waits for the end, reading the rest of the output; the exit status.
  int finish();
  const std::string& output() const { return output_; }
  // The terminal's line discipline settings as the program left them:
  // true when echo and canonical input are on again.
  bool terminal_normal() const;

 private:
  bool read_some(int timeout_ms);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

}  // namespace qntest
