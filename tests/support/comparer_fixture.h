// What the tests of the two directory comparers share: a drive D: in a fresh
// temporary directory, a record of the whole drive to show what a run
// changed, a table runner for each program's own copy, delete and batch
// rules, the two-page help, and a target search cut short by a disk failure
// (run in process, in each program's own test).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"
#include "toolkit/cmdline.h"
#include "toolkit/help.h"
#include "toolkit/program.h"

namespace qntest {

// A drive D: mapped to a fresh temporary directory; the log of the test
// command interpreter is kept outside the drive so that it never shows in it.
struct ComparerTree {
  TempDir drive;
  TempDir outside;

  ComparerTree() {
    // Dates are written and read as local time; the programs run under UTC.
    qntest::set_env("TZ", "UTC");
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

  // Checks a run that must change nothing: its exit status and standard
  // output, the drive as it was (`before`, a snapshot), no batch file call.
  void expect_untouched(const RunResult& r, int status, const std::string& out,
                        const std::vector<std::string>& before) const {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(calls().empty());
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

// Runs with `comspec` as the command interpreter instead of the test one,
// or with none when it is empty.
inline void replace_comspec(RunOptions& options, const std::string& comspec) {
  std::erase_if(options.env, [](const auto& v) { return v.first == "COMSPEC"; });
  if (!comspec.empty()) options.env.emplace_back("COMSPEC", comspec);
}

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

// The name of file `i` of a directory of many: F0000.TXT, F0001.TXT, ...
inline std::string numbered_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%04d.TXT", i);
  return name;
}

// One run of a comparer over a tree, and what it must leave behind.
struct ActionCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> target;    // the target directory D:\DST afterwards
  std::vector<std::string> commands;  // what the batch file was run with, in order
};

// Runs `prog` over a fresh tree made by `make` for each case: the run
// succeeds silently, the source is untouched, the target is as the case says
// and the batch file ran in the current directory (the drive's root) with
// the case's commands.
inline void expect_actions(const std::string& prog, const std::function<void(const ComparerTree&)>& make,
                           const std::vector<ActionCase>& cases) {
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComparerTree tree;
    make(tree);
    const std::vector<std::string> source = tree.snapshot("SRC");

    RunResult r = tree.run(prog, c.args);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree.snapshot("DST"), c.target);
    EXPECT_EQ(tree.snapshot("SRC"), source);
    EXPECT_EQ(batch_commands(tree.calls()), c.commands);
    for (const ComspecCall& call : tree.calls()) EXPECT_EQ(call.cwd, tree.drive.path());
  }
}

// The help: the title line, the first page and its prompt, the second page
// below it and its prompt; then the notices page. No file is looked at. The
// first page opens with the program's own `introduction` (what it compares
// and how it is called); the rest of the text, the switches and the actions,
// both comparers print alike but for the name of their batch file.
inline void expect_help(const std::string& prog, const std::string& title, const std::string& introduction,
                        const std::string& batch) {
  const std::string prompt = "Press a key . . .";
  const std::string first = qn::title_line(title, 80) + "\r\n\r\n" + introduction +
                            "\r\n"
                            "    /S:Source    This is the source directory name.  It is the master dir by\r\n"
                            "                 which the target directory will be compared.  Only filenames\r\n"
                            "                 located in this directory will be checked.\r\n"
                            "\r\n"
                            "    /T:Target    This is the target directory which will be compared against\r\n"
                            "                 the source directory.  Files that exist only here, will not\r\n"
                            "                 be checked against the Source directory.\r\n"
                            "\r\n"
                            "\r\n" +
                            prompt;
  const std::string second =
      "Action Tokens:\r\n"
      "\r\n"
      "    /D           Deletes the target file when one of the specified logic\r\n"
      "                 operators tests true.\r\n"
      "    /C           Copies the source dir file into the target dir if one of\r\n"
      "                 the above operators tests true.    \r\n"
      "\r\n"
      "   no token      If /D or /C are not specified, then a batch file named\r\n"
      "                 " +
      batch +
      " will execute.  %1 will be the source path and file.\r\n"
      "                 %2 will be the target path.  %3 is the filename & Target path.\r\n"
      "                 Do whatever you like.\r\n"
      "\r\n" +
      prompt;
  const std::vector<std::vector<std::string>> cases = {{"/?"}, {"/c", "/?", "/S:D:\\SRC"}, {"/S:D:\\SRC", "/?"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ComparerTree tree;
    tree.file("SRC/A.TXT", "new");
    tree.file("A.TXT", "old");
    const std::vector<std::string> before = tree.snapshot();

    RunResult r = tree.run(prog, args);

    EXPECT_EQ(r.out.substr(0, first.size()), first);
    std::size_t at = r.out.find(second, first.size());
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at != std::string::npos) {
      // Only the line ending of the first prompt lies between the pages.
      EXPECT_LE(at - first.size(), 2u);
    }
    tree.expect_untouched(r, 0, r.out, before);  // the output is checked above
  }
}

// A host on which the directory `dir` and its entries after `seen` fail with
// an I/O error, as a bad sector past `seen` would: a search that looks at
// each entry returns the entries up to `seen` and then runs into a disk
// failure, and a search by names only (which looks at nothing but the
// listing) leaves the failure to the opening of those entries. D: is mapped
// to `drive`; there is no command interpreter.
class DirectoryFailsMidwayHost : public qntest::ProxyHost {
 public:
  DirectoryFailsMidwayHost(std::string drive, std::string dir, std::string seen)
      : ProxyHost(), drive_(std::move(drive)), dir_(std::move(dir)), seen_(std::move(seen)) {}
  dos::HostError stat(const std::string& path, dos::HostStat* st) override {
    if (path == seen_) failing_ = true;
    if (failing_ && (path == dir_ || past_seen(path))) return dos::kErrIo;
    return inner_files_.stat(path, st);
  }
  dos::HostError open(const std::string& path, dos::OpenMode mode, dos::HostFile* fd) override {
    if (past_seen(path)) {
      failing_ = true;
      return dos::kErrIo;
    }
    return inner_files_.open(path, mode, fd);
  }
  std::string getenv(const std::string& name) override {
    if (name == "DOS_DRIVE_D") return drive_;
    if (name == "COMSPEC") return "";
    return inner_process_.getenv(name);
  }
  bool failed() const { return failing_; }

 private:
  // An entry of `dir` after `seen`.
  bool past_seen(const std::string& path) const {
    std::vector<std::string> names;
    return inner_files_.names_below(dir_, path, &names) && !names.empty() && path > seen_;
  }
  std::string drive_, dir_, seen_;
  std::atomic<bool> failing_{false};  // the comparers may scan both sides at once
};

// Runs a program's body in this process over a fresh drive, with D:\DST
// failing after its entry B.TXT. D:\SRC holds A.TXT with other contents and
// an older date than the target's, C.TXT with other contents and the same
// date, and D.TXT, which the target lacks. Only A.TXT is copied: where the
// search looks at each entry, the target list ends at B.TXT, C.TXT is never
// compared, and neither it nor D.TXT is taken for a new file, since either
// may be in the rest of the target, never seen; where it takes names only,
// the target's C.TXT cannot be read and is left as it is. The run fails.
inline void expect_target_scan_cut_short_handles_only_what_it_saw(const qn::Program& program) {
  ComparerTree tree;
  tree.file("SRC/A.TXT", "new", "2001-02-03 04:05:06");
  tree.file("DST/A.TXT", "old", "1999-01-01 10:00:00");
  tree.file("DST/B.TXT", "b");
  tree.file("SRC/C.TXT", "new c", "2001-02-03 04:05:06");
  tree.file("DST/C.TXT", "old c", "2001-02-03 10:00:00");
  tree.file("SRC/D.TXT", "new d");
  DirectoryFailsMidwayHost host(tree.drive.path(), tree.drive.at("DST"), tree.drive.at("DST/B.TXT"));
  qntest::Installed previous = qntest::set_host(&host);
  const char* argv[] = {"program", "/S:D:\\SRC", "/T:D:\\DST", "/C"};
  int status = qn::run_program(4, argv, program);
  qntest::set_host(previous);

  EXPECT_TRUE(host.failed());
  EXPECT_EQ(status, 2);
  EXPECT_EQ(tree.snapshot("DST"), (std::vector<std::string>{
                                      "DST/A.TXT 20 2001-02-03 04:05:06 new",
                                      "DST/B.TXT 20 2001-02-03 04:05:06 b",
                                      "DST/C.TXT 20 2001-02-03 10:00:00 old c",
                                  }));
}

}  // namespace qntest
