// The examples of the manual pages, run as written: each page's EXAMPLES
// section is read from man/, its command lines are run (host directories
// such as /srv/data standing for fresh temporary ones) with qncmd as the
// command interpreter, its batch files are written where the programs look
// for them, and the trees are compared with what the page says happens.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Lines = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

std::string read_whole(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// A line of roff as it prints, for the escapes the pages' examples use.
std::string unescape(std::string line) {
  const std::pair<const char*, const char*> escapes[] = {
      {"\\(aq", "'"}, {"\\(rs", "\\"}, {"\\(ti", "~"}, {"\\(ga", "`"}, {"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"},
  };
  for (const auto& [from, to] : escapes) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + std::strlen(to))) {
      line.replace(at, std::strlen(from), to);
    }
  }
  return line;
}

// The examples of one page: the command lines, in order, and the batch files
// it shows, each named by the last NAME.BAT the text before it names.
struct PageExamples {
  Lines commands;
  std::map<std::string, std::string> batch_files;  // name -> contents, CR LF lines
};

PageExamples read_examples(const std::string& page) {
  const fs::path man = fs::path(__FILE__).parent_path().parent_path() / "man" / page;
  const std::string text = read_whole(man.string());
  EXPECT_FALSE(text.empty()) << man;
  PageExamples examples;
  bool in_section = false, in_example = false;
  std::string batch_name;
  Lines block;
  const std::regex bat(R"(([A-Z0-9_]+\.BAT))");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind(".SH", 0) == 0) {
      in_section = line == ".SH EXAMPLES";
      continue;
    }
    if (!in_section) continue;
    if (line == ".EX") {
      in_example = true;
      block.clear();
      continue;
    }
    if (line == ".EE") {
      in_example = false;
      if (!block.empty() && block[0] == "@ECHO OFF") {
        std::string contents;
        for (const std::string& l : block) contents += l + "\r\n";
        examples.batch_files[batch_name] = contents;
      } else {
        for (const std::string& l : block) examples.commands.push_back(l);
      }
      continue;
    }
    if (in_example) {
      block.push_back(unescape(line));
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, bat)) batch_name = m[1];
  }
  return examples;
}

// The words of a command line as a host shell splits it: at blanks, with
// single quotes keeping a word whole.
Lines shell_words(const std::string& line) {
  Lines words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool is_assignment(const std::string& word) {
  std::size_t eq = word.find('=');
  return eq != std::string::npos && eq > 0 && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == eq;
}

// Runs the pages' command lines the way a host shell would: "export", "cd",
// "&&", assignments before a command, and a crontab line's five time fields
// (the job is run once). Host directories the page names stand for the
// test's own; every program of the suite comes from the build, with qncmd as
// the command interpreter.
class Session {
 public:
  Session(std::string cwd, std::map<std::string, std::string> places, Env env = {})
      : cwd_(std::move(cwd)), places_(std::move(places)), env_(std::move(env)) {}

  std::string input;  // standard input of the programs

  // Runs one line; the result of its program, or nothing for a line that
  // only sets the shell's state.
  std::optional<RunResult> run(const std::string& line) {
    Lines words = shell_words(line);
    for (std::string& w : words) w = place(w);
    const std::regex time_field(R"([0-9*,/-]+)");
    if (words.size() > 5 && std::all_of(words.begin(), words.begin() + 5,
                                        [&](const std::string& w) { return std::regex_match(w, time_field); })) {
      words.erase(words.begin(), words.begin() + 5);
    }
    std::optional<RunResult> result;
    std::string cwd = cwd_;
    Lines part;
    words.push_back("&&");
    for (const std::string& w : words) {
      if (w != "&&") {
        part.push_back(w);
        continue;
      }
      if (part.empty()) continue;
      if (part[0] == "export") {
        for (std::size_t i = 1; i < part.size(); ++i) set(env_, part[i]);
      } else if (part[0] == "cd") {
        cwd = part.at(1);
      } else {
        Env env = env_;
        std::size_t i = 0;
        while (i < part.size() && is_assignment(part[i])) set(env, part[i++]);
        EXPECT_LT(i, part.size()) << line;
        if (i == part.size()) return result;
        result = run_program(part[i], Lines(part.begin() + static_cast<long>(i) + 1, part.end()), cwd, env);
      }
      part.clear();
    }
    return result;
  }

  // Runs a program of the suite with the shell's variables, as a page's
  // command would.
  RunResult run_program(const std::string& name, const Lines& args, const std::string& cwd, Env env) const {
    RunOptions options;
    options.cwd = cwd.empty() ? cwd_ : cwd;
    options.input = input;
    options.env = std::move(env);
    options.env.emplace_back("COMSPEC", qntest::program("qncmd"));
    options.env.emplace_back("PATH", fs::path(qntest::program("qncmd")).parent_path().string() + ":/usr/bin:/bin");
    return qntest::run(qntest::program(name), args, options);
  }
  RunResult run_program(const std::string& name, const Lines& args) const { return run_program(name, args, "", env_); }

 private:
  static void set(Env& env, const std::string& assignment) {
    std::size_t eq = assignment.find('=');
    std::erase_if(env, [&](const auto& v) { return v.first == assignment.substr(0, eq); });
    env.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
  }
  std::string place(const std::string& word) const {
    for (const auto& [page_dir, test_dir] : places_) {
      std::size_t at = word.find(page_dir);
      if (at != std::string::npos) return word.substr(0, at) + test_dir + word.substr(at + page_dir.size());
    }
    return word;
  }
  std::string cwd_;
  std::map<std::string, std::string> places_;
  Env env_;
};

// Each command line of the page must give a result.
std::vector<RunResult> run_all(Session& session, const Lines& commands) {
  std::vector<RunResult> results;
  for (const std::string& line : commands) {
    std::optional<RunResult> r = session.run(line);
    if (r) results.push_back(*r);
  }
  return results;
}

// The page's command without the switch `flag`: the same run handing each
// file to the batch file.
Lines without(Lines words, const std::string& flag) {
  std::erase(words, flag);
  return words;
}

// The one command line of `commands` that runs `program`, as words.
Lines command_of(const Lines& commands, const std::string& program) {
  for (const std::string& line : commands) {
    Lines words = shell_words(line);
    if (!words.empty() && words[0] == program) return Lines(words.begin() + 1, words.end());
  }
  ADD_FAILURE() << "no " << program << " command";
  return {};
}

TEST(ManExamples, Qncrc) {
  const PageExamples page = read_examples("qncrc.1");
  ASSERT_EQ(page.commands.size(), 2u);
  ASSERT_EQ(page.batch_files.count("QNRC.BAT"), 1u);
  TempDir data, home;
  data.write("SRC/A.TXT", "new a");
  data.write("DST/A.TXT", "old a");
  data.write("SRC/B.TXT", "same");
  data.write("DST/B.TXT", "same");
  data.write("SRC/C.TXT", "new c");
  data.write("DST/C.TXT", "old c");
  Session shell(home.path(), {{"/srv/data", data.path()}});

  // The copy: every changed file of D:\SRC into D:\DST.
  std::vector<RunResult> runs = run_all(shell, page.commands);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(data.read("DST/A.TXT"), "new a");
  EXPECT_EQ(data.read("DST/C.TXT"), "new c");

  // The batch file, run for each changed pair: each old target is kept as a
  // backup of its own.
  data.write("DST/A.TXT", "old a");
  data.write("DST/C.TXT", "old c");
  home.write("QNRC.BAT", page.batch_files.at("QNRC.BAT"));
  RunResult batch = shell.run_program("qncrc", without(command_of(page.commands, "qncrc"), "/C"), "",
                                      {{"DOS_DRIVE_D", data.path()}});
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(data.list("DST"), (Lines{"A.OLD", "A.TXT", "B.TXT", "C.OLD", "C.TXT"}));
  EXPECT_EQ(data.read("DST/A.OLD"), "old a");
  EXPECT_EQ(data.read("DST/C.OLD"), "old c");
  EXPECT_EQ(data.read("DST/A.TXT"), "new a");
  EXPECT_EQ(data.read("DST/C.TXT"), "new c");
}

TEST(ManExamples, Qnfildat) {
  const PageExamples page = read_examples("qnfildat.1");
  ASSERT_EQ(page.commands.size(), 2u);
  ASSERT_EQ(page.batch_files.count("QNFD.BAT"), 1u);
  TempDir data, home;
  data.write("SRC/A.TXT", "changed");
  qntest::set_mtime(data.at("SRC/A.TXT"), 2026, 5, 2);
  data.write("BAK/A.TXT", "old");
  qntest::set_mtime(data.at("BAK/A.TXT"), 2026, 5, 1);
  data.write("SRC/N.TXT", "new");
  Session shell(home.path(), {{"/srv/data", data.path()}});

  std::vector<RunResult> runs = run_all(shell, page.commands);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(data.list("BAK"), (Lines{"A.TXT", "N.TXT"}));
  EXPECT_EQ(data.read("BAK/A.TXT"), "changed");

  // The batch file logs each file and copies it.
  data.write("SRC/M.TXT", "another");
  home.write("QNFD.BAT", page.batch_files.at("QNFD.BAT"));
  RunResult batch = shell.run_program("qnfildat", without(command_of(page.commands, "qnfildat"), "/C"), "",
                                      {{"DOS_DRIVE_D", data.path()}});
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(data.read("BAK/M.TXT"), "another");
  EXPECT_EQ(data.read("COPIED.LOG"), "D:\\SRC\\M.TXT \r\n");
}

TEST(ManExamples, Qnmap) {
  const PageExamples page = read_examples("qnmap.1");
  ASSERT_EQ(page.commands.size(), 3u);
  TempDir data, home;
  data.write("INBOX/KEEP.TXT", "k");
  Session shell(home.path(), {{"/srv/data", data.path()}});

  ASSERT_FALSE(shell.run(page.commands[0]));  // export
  std::optional<RunResult> record = shell.run(page.commands[1]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, 0);
  data.write("INBOX/STRAY.TXT", "s");
  const std::string map = data.read("INBOX.MAP");
  std::optional<RunResult> later = shell.run(page.commands[2]);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 0);
  EXPECT_EQ(later->out, "Deleting:  \r\n    D:\\INBOX\\STRAY.TXT\r\n\r\n");
  EXPECT_EQ(data.list("INBOX"), Lines{"KEEP.TXT"});
  EXPECT_EQ(data.read("INBOX.MAP"), map);
}

TEST(ManExamples, Qndel) {
  const PageExamples page = read_examples("qndel.1");
  ASSERT_EQ(page.commands.size(), 2u);
  TempDir data, home;
  home.write("A.BAK", "a");
  home.write("B.BAK", "b");
  home.write("C.TXT", "c");
  data.write("TMP/X.TMP", "x");
  data.write("TMP/Y.TMP", "y");
  data.write("TMP/SUB/Z.TMP", "z");
  Session shell(home.path(), {{"/srv/data", data.path()}});
  shell.input = "yn";  // delete A.BAK, keep B.BAK

  std::vector<RunResult> runs = run_all(shell, page.commands);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(home.list(), (Lines{"B.BAK", "C.TXT"}));
  EXPECT_EQ(runs[1].status, 0);
  EXPECT_EQ(data.list("TMP"), Lines{"SUB"});  // no subdirectory is entered
  EXPECT_EQ(data.list("TMP/SUB"), Lines{"Z.TMP"});
}

TEST(ManExamples, QnsaAndQndmak) {
  for (const char* page_name : {"qnsa.1", "qndmak.1"}) {
    SCOPED_TRACE(page_name);
    const PageExamples page = read_examples(page_name);
    ASSERT_EQ(page.commands.size(), 2u);
    TempDir data, home;
    home.write("HERE.TXT", "h");
    qntest::set_dos_attr(home.at("HERE.TXT"), 0x07);
    for (const char* dir : {"IMPORT", "REPORTS"}) {
      data.write(std::string(dir) + "/R1.TXT", "1");
      data.write(std::string(dir) + "/R2.DAT", "2");
      qntest::set_dos_attr(data.at(std::string(dir) + "/R1.TXT"), 0x03);
      qntest::set_dos_attr(data.at(std::string(dir) + "/R2.DAT"), 0x03);
    }
    Session shell(home.path(), {{"/srv/data", data.path()}});

    std::vector<RunResult> runs = run_all(shell, page.commands);

    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(runs[1].status, 0);
    if (std::string(page_name) == "qnsa.1") {
      EXPECT_EQ(runs[0].out, "Files Found:   1 \r\n\r\n");
      EXPECT_EQ(qntest::dos_attr(home.at("HERE.TXT")), qntest::shown_attr(0));
      EXPECT_EQ(runs[1].out, "Files Found:   1 \r\n\r\n");
      EXPECT_EQ(qntest::dos_attr(data.at("IMPORT/R1.TXT")), qntest::shown_attr(0));
      EXPECT_EQ(qntest::dos_attr(data.at("IMPORT/R2.DAT")), qntest::shown_attr(0x03));
    } else {
      EXPECT_NE(runs[0].out.find("QNDIR.LST has been created."), std::string::npos);
      // The second listing, of D:\REPORTS\, replaced the first.
      EXPECT_EQ(home.read("QNDIR.LST"), "R1.TXT\r\nR2.DAT\r\n");
    }
  }
}

TEST(ManExamples, Qnupday) {
  const PageExamples page = read_examples("qnupday.1");
  ASSERT_EQ(page.commands.size(), 1u);
  ASSERT_EQ(page.batch_files.count("UPDAY.BAT"), 1u);
  TempDir data, jobs, home;
  data.write("INBOX/KEEP.TXT", "k");
  jobs.write("UPDAY.BAT", page.batch_files.at("UPDAY.BAT"));
  Session shell(home.path(), {{"/srv/data", data.path()}, {"/srv/jobs", jobs.path()}});
  // The map the batch file keeps to, recorded beforehand.
  ASSERT_EQ(shell.run_program("qnmap", {"/S:D:\\INBOX\\*.*", "/D:D:\\INBOX.MAP", "/C"}, "",
                              {{"DOS_DRIVE_D", data.path()}})
                .status,
            0);
  data.write("INBOX/STRAY.TXT", "s");

  // The first start only writes the stamp, created as QNUPDAY.DAT.
  std::optional<RunResult> first = shell.run(page.commands[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 0);
  EXPECT_EQ(jobs.list(), (Lines{"QNUPDAY.DAT", "UPDAY.BAT"}));
  EXPECT_EQ(data.list("INBOX"), (Lines{"KEEP.TXT", "STRAY.TXT"}));

  // On a later day the job runs: the inbox's strays go.
  jobs.write("QNUPDAY.DAT", "01-01-1999\r\n");
  std::optional<RunResult> later = shell.run(page.commands[0]);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 0);
  EXPECT_EQ(data.list("INBOX"), Lines{"KEEP.TXT"});
  EXPECT_NE(jobs.read("QNUPDAY.DAT"), "01-01-1999\r\n");
}

TEST(ManExamples, Qncmd) {
  const PageExamples page = read_examples("qncmd.1");
  ASSERT_EQ(page.commands.size(), 2u);
  ASSERT_EQ(page.batch_files.count("QNRC.BAT"), 1u);
  TempDir data, home;
  data.write("SRC/A.TXT", "new");
  data.write("DST/A.TXT", "old");
  data.write("ONE.TXT", "1");
  data.write("TWO.TXT", "2");
  home.write("QNRC.BAT", page.batch_files.at("QNRC.BAT"));
  home.write("NIGHTLY.BAT", "@ECHO OFF\r\nECHO %1\r\n");
  const Env d = {{"DOS_DRIVE_D", data.path()}};
  Session shell(home.path(), {}, d);

  // qncrc without switches does what /C does.
  RunResult compared = shell.run_program("qncrc", {"/S:D:\\SRC", "/T:D:\\DST"});
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(data.read("DST/A.TXT"), "new");

  std::vector<RunResult> runs = run_all(shell, page.commands);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(runs[0].out, "ONE.TXT\r\nTWO.TXT\r\n");
  EXPECT_EQ(runs[1].status, 0);
  EXPECT_EQ(runs[1].out, "D:\\SRC\r\n");
}

// Every page with examples is covered above.
TEST(ManExamples, EveryPageWithExamplesIsRun) {
  const Lines covered = {"qncmd.1", "qncrc.1", "qndel.1", "qndmak.1", "qnfildat.1", "qnmap.1", "qnsa.1", "qnupday.1"};
  Lines with_examples;
  for (const auto& entry : fs::directory_iterator(fs::path(__FILE__).parent_path().parent_path() / "man")) {
    const std::string name = entry.path().filename().string();
    if (read_whole(entry.path().string()).find("\n.SH EXAMPLES\n") != std::string::npos) with_examples.push_back(name);
  }
  std::sort(with_examples.begin(), with_examples.end());
  EXPECT_EQ(with_examples, covered);
}

}  // namespace
