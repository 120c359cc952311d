// What the tests of the two directory comparers share: a drive D: in a fresh
// temporary directory, a record of the whole drive to show what a run
// changed, and the checks that both programs must pass alike (the early end
// through the reporter, the two-page help and its key waits).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/testing.h"
#include "toolkit/cmdline.h"
#include "toolkit/program.h"

namespace qntest {

const std::string kFallback = "\r\nUh... Oh .. Brannoc Screwed up .... Unrecognized error.\r\n";

// A drive D: mapped to a fresh temporary directory; the log of the test
// command interpreter is kept outside the drive so that it never shows in it.
struct ComparerTree {
  TempDir drive;
  TempDir outside;

  ComparerTree() {
    // Dates are written and read as local time; the programs run under UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // A file with contents, date and time (seconds even, as DOS keeps them)
  // and attributes.
  void file(const std::string& rel, const std::string& contents, const std::string& when = "2001-02-03 04:05:06",
            uint8_t attr = 0x20) const {
    drive.write(rel, contents);
    int y, mo, d, h, mi, s;
    std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    set_mtime(drive.at(rel), y, mo, d, h, mi, s);
    if (attr != 0x20) set_dos_attr(drive.at(rel), attr);
  }

  std::string log() const { return outside.at("comspec.log"); }
  std::vector<ComspecCall> calls() const { return comspec_calls(log()); }

  RunOptions options(const std::string& cwd_rel = "") const {
    RunOptions o;
    o.cwd = cwd_rel.empty() ? drive.path() : drive.at(cwd_rel);
    o.env = {{"DOS_DRIVE_D", drive.path()}, {"COMSPEC", fake_comspec()}, {"FAKE_COMSPEC_LOG", log()}};
    return o;
  }
  RunResult run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd_rel = "") const {
    return qntest::run(program(prog), args, options(cwd_rel));
  }

  // Every entry under the drive, one line each, in name order: the path,
  // then for a file its attributes, date and time and contents.
  std::vector<std::string> snapshot(const std::string& rel = "") const {
    std::vector<std::string> lines;
    for (const std::string& name : drive.list(rel)) {
      std::string path = rel.empty() ? name : rel + "/" + name;
      if (std::filesystem::is_directory(drive.at(path))) {
        lines.push_back(path + "/");
        for (std::string& line : snapshot(path)) lines.push_back(std::move(line));
      } else {
        char attr[8];
        std::snprintf(attr, sizeof attr, "%02x", dos_attr(drive.at(path)));
        lines.push_back(path + " " + attr + " " + mtime_text(drive.at(path)) + " " + drive.read(path));
      }
    }
    return lines;
  }
};

// The command that reached the test interpreter: it is run as "/C command".
inline std::vector<std::string> batch_commands(const std::vector<ComspecCall>& calls) {
  std::vector<std::string> commands;
  for (const ComspecCall& call : calls) {
    if (call.args.size() == 2 && call.args[0] == "/C") {
      commands.push_back(call.args[1]);
    } else {
      commands.push_back("unexpected call");
    }
  }
  return commands;
}

// A directory that cannot be searched, or a source that holds no file, ends
// the program through the reporter before any file is copied, deleted or
// handed to the batch file. D: holds SRC and DST that would give work to do.
inline void expect_unreadable_directories_end_through_the_reporter(const std::string& prog) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing source", {"/S:D:\\NONE", "/T:D:\\DST", "/C"}},
      {"source without files", {"/S:D:\\EMPTY", "/T:D:\\DST", "/C"}},
      {"missing target", {"/S:D:\\SRC", "/T:D:\\NONE", "/C"}},
      {"unmapped drive", {"/S:D:\\SRC", "/T:Q:\\DST", "/C"}},
      {"drive not ready", {"/S:D:\\SRC", "/T:E:\\DST", "/C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new", "2002-02-02 02:02:02");
    tree.file("SRC/B.TXT", "only in the source");
    tree.file("DST/A.TXT", "old");
    // Nothing a search would return: a directory, a long name, a dot-file.
    tree.drive.mkdir("EMPTY/SUB");
    tree.file("EMPTY/a long name.txt", "x");
    tree.file("EMPTY/.hidden", "x");
    const std::vector<std::string> before = tree.snapshot();
    RunOptions options = tree.options();
    options.env.emplace_back("DOS_DRIVE_E", tree.outside.at("not-there"));

    RunResult r = run(program(prog), c.args, options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kFallback);
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// The help: the title line, the first page and its prompt, the second page
// below it and its prompt; then the notices page. No file is looked at.
inline void expect_help(const std::string& prog, const std::string& title, const std::string& first_page,
                        const std::string& second_page) {
  const std::string prompt = "Press a key . . .";
  const std::string first = qn::title_line(title, 80) + "\r\n\r\n" + first_page + prompt;
  const std::string second = second_page + prompt;
  const std::vector<std::vector<std::string>> cases = {{"/?"}, {"/c", "/?", "/S:D:\\SRC"}, {"/S:D:\\SRC", "/?"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("A.TXT", "old");
    const std::vector<std::string> before = tree.snapshot();

    RunResult r = tree.run(prog, args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    std::size_t at = r.out.find(second, first.size());
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at != std::string::npos) {
      // Only the line ending of the first prompt lies between the pages.
      EXPECT_LE(at - first.size(), 2u);
    }
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_TRUE(tree.calls().empty());
  }
}

// On a terminal each of the two pages waits for a key; an extended key ends
// a wait like any other and leaves nothing for the next one.
inline void expect_help_waits_for_two_keys(const std::string& prog) {
  ComparerTree tree;
  tree.file("A.TXT", "x");
  PtySession session(program(prog), {"/?"}, tree.options());

  ASSERT_TRUE(session.wait_for("Press a key . . ."));
  EXPECT_TRUE(session.waiting_for_key());
  EXPECT_EQ(session.output().find("Action Tokens:"), std::string::npos);
  session.send("\x1bOP");  // F1
  const std::size_t first = session.output().find("Press a key . . .");
  ASSERT_TRUE(session.wait_for("Action Tokens:", first));
  ASSERT_TRUE(session.wait_for("Press a key . . .", first + 1));
  EXPECT_TRUE(session.waiting_for_key());
  session.send("x");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(session.terminal_normal());
  EXPECT_TRUE(tree.calls().empty());
}

// Copies carry the source's permission bits (the owner write bit set, as the
// copy is not read-only) and its exact modification time, to the nanosecond:
// never wider permissions, never an older time. `prog` copies every file of
// D:\SRC over its namesake in D:\DST with "/C".
inline void expect_copies_keep_permissions_and_exact_time(const std::string& prog) {
  struct Case {
    const char* name;
    mode_t source_mode;
    uint8_t source_attr;
    long nanoseconds;
    mode_t copy_mode;
  };
  const Case cases[] = {
      {"PRIVATE.TXT", 0600, 0x20, 123456789, 0600},  // private stays private
      {"RUN.SH", 0755, 0x20, 999999999, 0755},       // executable stays executable
      {"SHARED.TXT", 0664, 0x20, 1, 0664},           // group write kept
      {"LOCKED.TXT", 0400, 0x21, 500000000, 0600},   // a read-only source: the copy is writable by its owner
      {"OTHERS.TXT", 0604, 0x20, 0, 0604},
  };
  ComparerTree tree;
  for (const Case& c : cases) {
    tree.file(std::string("SRC/") + c.name, std::string("new ") + c.name);
    tree.file(std::string("DST/") + c.name, "old", "1999-01-01 10:00:00");
    const std::string source = tree.drive.at(std::string("SRC/") + c.name);
    ::chmod(source.c_str(), c.source_mode);
    if (c.source_attr != 0x20) set_dos_attr(source, c.source_attr);
    // An odd second and a fraction: what a DOS time cannot hold.
    struct timespec times[2] = {{981173107, c.nanoseconds}, {981173107, c.nanoseconds}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  }

  RunResult r = run(program(prog), {"/S:D:\\SRC", "/T:D:\\DST", "/C"}, tree.options());

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st {};
    ASSERT_EQ(::stat(tree.drive.at(std::string("DST/") + c.name).c_str(), &st), 0);
    EXPECT_EQ(tree.drive.read(std::string("DST/") + c.name), std::string("new ") + c.name);
    EXPECT_EQ(st.st_mode & 07777, c.copy_mode);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173107);
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
    EXPECT_EQ(dos_attr(tree.drive.at(std::string("DST/") + c.name)), 0x20);
  }
}

// Host files that no search shows, in the source or the target, are named on
// standard error, one line per directory with the count and the first three
// names; standard output and what is done are as without them.
inline void expect_invisible_files_named(const std::string& prog) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "a");
  tree.file("DST/A.TXT", "a");
  for (const char* name : {"SRC/a long name.txt", "SRC/.profile", "DST/notes.markdown", "DST/x y", "DST/.git",
                           "DST/a.txt", "DST/config.json"}) {
    tree.file(name, "left out");
  }
  tree.drive.mkdir("DST/a long directory");
  const std::vector<std::string> before = tree.snapshot();

  RunResult r = tree.run(prog, {"/S:D:\\SRC", "/T:D:\\DST", "/C"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, prog + ": D:\\SRC\\: 2 host files without a DOS name left out: .profile, a long name.txt\n" +
                       prog + ": D:\\DST\\: 5 host files without a DOS name left out: .git, a.txt, config.json, ...\n");
  EXPECT_EQ(tree.snapshot(), before);
}

// A host on which the directory `dir` fails with an I/O error from the
// moment its entry `seen` has been looked at, so that a search of `dir`
// returns the entries up to `seen` and then runs into a disk failure. D: is
// mapped to `drive`; there is no command interpreter.
class DirectoryFailsMidwayHost : public dos::ProxyHost {
 public:
  DirectoryFailsMidwayHost(std::string drive, std::string dir, std::string seen)
      : ProxyHost(dos::host()), drive_(std::move(drive)), dir_(std::move(dir)), seen_(std::move(seen)) {}
  int stat(const std::string& path, dos::HostStat* st) override {
    if (path == seen_) failing_ = true;
    if (failing_ && path == dir_) return EIO;
    return inner_.stat(path, st);
  }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_.getenv(name);
  }
  bool failed() const { return failing_; }

 private:
  std::string drive_, dir_, seen_;
  bool failing_ = false;
};

// Runs a program's body in this process over the drive of `tree`, with the
// search of D:\DST failing after its entry B.TXT: the target list holds
// A.TXT and B.TXT but not C.TXT. D:\SRC holds A.TXT with other contents and
// an older date than the target's, C.TXT with other contents and the same
// date, and D.TXT, which the target lacks. Returns the exit status.
inline int run_with_target_scan_cut_short(const ComparerTree& tree, const qn::Program& program) {
  tree.file("SRC/A.TXT", "new", "2001-02-03 04:05:06");
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("DST/B.TXT", "b");
  tree.file("SRC/C.TXT", "new c", "2001-02-03 04:05:06");
  tree.file("DST/C.TXT", "old c", "2001-02-03 10:00:00");
  tree.file("SRC/D.TXT", "new d");
  DirectoryFailsMidwayHost host(tree.drive.path(), tree.drive.at("DST"), tree.drive.at("DST/B.TXT"));
  dos::Host* previous = dos::set_host(&host);
  const char* argv[] = {"program", "/S:D:\\SRC", "/T:D:\\DST", "/C"};
  int status = qn::run_program(4, argv, program);
  dos::set_host(previous);
  EXPECT_TRUE(host.failed());
  return status;
}

}  // namespace qntest
