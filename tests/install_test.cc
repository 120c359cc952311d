// The suite as its users get it: manual pages that render without a warning,
// `cmake --install` into a fresh prefix with programs that run from there,
// and the Debian package CPack makes, inspected with dpkg-deb and lintian.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;

const std::string kVersion = QN_VERSION;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, sep)) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The programs the build makes and installs; never none.
std::vector<std::string> programs() {
  std::vector<std::string> list = split(QN_INSTALLED_PROGRAMS, ',');
  if (std::find(list.begin(), list.end(), "qncrc") == list.end()) {
    ADD_FAILURE() << "the build's list of programs lacks qncrc: \"" << QN_INSTALLED_PROGRAMS << "\"";
  }
  return list;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a host tool with the test's environment, standard output and error
// each into a file of `scratch`; waits for its end.
Captured capture(const TempDir& scratch, const std::string& tool, const std::vector<std::string>& args,
                 const std::string& cwd = "/") {
  std::string out = scratch.at("tool.out"), err = scratch.at("tool.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argv_s = {tool};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  Captured c;
  pid_t pid;
  if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    c.err = tool + " could not be started";
    return c;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) c.status = WEXITSTATUS(status);
  c.out = slurp(out);
  c.err = slurp(err);
  return c;
}

bool have_tool(const std::string& name) {
  for (const std::string& dir : split(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin", ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// True when the ELF file at `path` still holds a symbol table (not stripped).
bool has_symbol_table(const std::string& path) {
  std::string elf = slurp(path);
  if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, ELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << " is no 64-bit ELF file";
    return true;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, elf.data(), sizeof eh);
  for (int i = 0; i < eh.e_shnum; ++i) {
    std::size_t at = eh.e_shoff + static_cast<std::size_t>(i) * eh.e_shentsize;
    if (at + sizeof(Elf64_Shdr) > elf.size()) break;
    Elf64_Shdr sh;
    std::memcpy(&sh, elf.data() + at, sizeof sh);
    if (sh.sh_type == SHT_SYMTAB) return true;
  }
  return false;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// --- Manual pages ---------------------------------------------------------

std::string page_path(const std::string& page) { return std::string(QN_SOURCE_DIR) + "/man/" + page; }

// Every program has its page, and the DOS layer has quarnel(7); each renders
// without a single warning.
TEST(ManualPages, EveryPageRendersWithoutWarnings) {
  std::vector<std::string> pages;
  for (const auto& p : programs()) pages.push_back(p + ".1");
  if (std::find(pages.begin(), pages.end(), "qncmd.1") == pages.end()) pages.push_back("qncmd.1");
  pages.push_back("quarnel.7");
  TempDir scratch;
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(fs::exists(page_path(page)));
    Captured c = capture(scratch, "groff", {"-ww", "-z", "-man", page_path(page)});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    if (have_tool("mandoc")) {
      Captured lint = capture(scratch, "mandoc", {"-T", "lint", "-W", "warning", page_path(page)});
      EXPECT_EQ(lint.out + lint.err, "");
    }
  }
}

// The SYNOPSIS of a page as man sets it, one text per line: the words of
// .B and .I joined by blanks, those of the alternating-font requests (.BI,
// .RB, ...) joined directly, fonts and escapes dropped, .br ending a line.
std::vector<std::string> synopsis(const std::string& page) {
  std::vector<std::string> lines;
  std::string current;
  auto unescape = [](std::string t) {
    const std::pair<std::string, std::string> escapes[] = {
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\&", ""}, {"\\-", "-"}, {"\\(rs", "\\"}};
    for (const auto& [from, to] : escapes) {
      for (std::size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, from.size(), to);
    }
    return t;
  };
  // The arguments of a request: blank-separated, "..." keeping blanks.
  auto arguments = [](const std::string& rest) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < rest.size()) {
      if (rest[i] == ' ') {
        ++i;
      } else if (rest[i] == '"') {
        std::size_t end = rest.find('"', i + 1);
        args.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
        i = end == std::string::npos ? rest.size() : end + 1;
      } else {
        std::size_t end = rest.find(' ', i);
        args.push_back(rest.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? rest.size() : end;
      }
    }
    return args;
  };
  auto append = [&current](const std::string& text) {
    if (text.empty()) return;
    if (!current.empty()) current += ' ';
    current += text;
  };
  bool inside = false;
  for (const auto& line : split(slurp(page_path(page)), '\n')) {
    if (line.rfind(".SH", 0) == 0) {
      if (inside) break;
      inside = line.find("SYNOPSIS") != std::string::npos;
      continue;
    }
    if (!inside) continue;
    if (line == ".br") {
      lines.push_back(current);
      current.clear();
      continue;
    }
    if (line[0] != '.') {
      append(unescape(line));
      continue;
    }
    std::string request = line.substr(1, line.find(' ') - 1);
    std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    std::string joiner = request.size() == 1 ? " " : "";
    std::string text;
    for (const auto& a : arguments(rest)) text += (text.empty() ? "" : joiner) + a;
    append(unescape(text));
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::vector<std::string> words(const std::string& text) { return split(text, ' '); }

std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// A word lower-cased, without the brackets that mark what is optional.
std::string plain(const std::string& word) {
  std::string t;
  for (char c : word) {
    if (c != '[' && c != ']') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return t;
}

// The arguments of the usage line of a program's help, plain: the words
// after "Use:" and the program's name, or after the name on a line that
// starts with the name and a switch. Empty when the help has none.
std::vector<std::string> help_usage(const std::string& program, const std::string& help) {
  for (std::string line : split(help, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = words(line);
    if (!w.empty() && w[0] == "Use:") {
      w.erase(w.begin());
    } else if (w.size() < 2 || lower(w[0]) != program || plain(w[1])[0] != '/') {
      continue;
    }
    if (w.empty()) continue;
    std::vector<std::string> args;
    for (auto it = w.begin() + 1; it != w.end(); ++it) args.push_back(plain(*it));
    return args;
  }
  return {};
}

// The first synopsis line takes the same arguments as the usage line of the
// program's help (optional ones in brackets), and the page shows --help and
// --version.
TEST(ManualPages, SynopsisMatchesTheHelp) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p);
    std::vector<std::string> lines = synopsis(p + ".1");
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> first = words(lines[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], p);
    std::vector<std::string> page_args;
    for (auto it = first.begin() + 1; it != first.end(); ++it) page_args.push_back(plain(*it));
    RunResult help = qntest::run(qntest::program(p), {"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(page_args, help_usage(p, help.out)) << lines[0] << "\n" << help.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), p + " --help"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), p + " --version"), lines.end());
  }
}

// --- cmake --install ------------------------------------------------------

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured c = capture(scratch_, QN_CMAKE_COMMAND, {"--install", QN_BUILD_DIR, "--prefix", prefix_.path()});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
  }

  std::string bin(const std::string& program) const { return prefix_.at("bin/" + program); }

  // Runs an installed program with D: mapped to the work tree, COMSPEC unset.
  RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions options;
    options.cwd = work_.at(cwd);
    options.env = {{"DOS_DRIVE_D", work_.path()}};
    return qntest::run(bin(program), args, options);
  }

  TempDir scratch_;
  TempDir prefix_;
  TempDir work_;
};

TEST_F(Installed, FilesGoWhereDebianKeepsThem) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p);
    struct stat st;
    ASSERT_EQ(stat(bin(p).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(has_symbol_table(bin(p))) << "not stripped";
    EXPECT_TRUE(fs::exists(prefix_.at("share/man/man1/" + p + ".1.gz")));
  }
  EXPECT_TRUE(fs::exists(prefix_.at("share/man/man7/quarnel.7.gz")));
  EXPECT_EQ(slurp(prefix_.at("share/doc/quarnel/README.md")), slurp(std::string(QN_SOURCE_DIR) + "/README.md"));
  EXPECT_TRUE(fs::exists(prefix_.at("share/doc/quarnel/copyright")));
  // The compressed pages are the pages.
  Captured c = capture(scratch_, "gzip", {"-dc", prefix_.at("share/man/man7/quarnel.7.gz")});
  EXPECT_EQ(c.out, slurp(page_path("quarnel.7")));
}

TEST_F(Installed, EveryProgramShowsItsHelpAndVersion) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p);
    RunResult help = run(p, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out, "");
    RunResult version = run(p, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(first_line(version.out), p + " (Quarnel) " + kVersion);
  }
}

// One real job per program, run from the prefix.
TEST_F(Installed, EveryProgramDoesItsJob) {
  work_.write("SRC/A.TXT", "new");
  work_.write("DST/A.TXT", "old");
  RunResult r = run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(work_.read("DST/A.TXT"), "new");

  work_.write("SRC/B.TXT", "b");
  r = run("qnfildat", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(work_.read("DST/B.TXT"), "b");

  work_.write("MAP/KEEP.TXT", "");
  r = run("qnmap", {"/C"}, "MAP");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(work_.read("MAP/QNMAP.DAT"), "KEEP.TXT\r\nQNMAP.DAT\r\n");
  work_.write("MAP/STRAY.TXT", "");
  r = run("qnmap", {}, "MAP");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(work_.exists("MAP/STRAY.TXT"));
  EXPECT_TRUE(work_.exists("MAP/KEEP.TXT"));

  work_.write("DEL/X.BAK", "");
  qntest::set_dos_attr(work_.at("DEL/X.BAK"), 0x01);
  r = run("qndel", {"*.BAK"}, "DEL");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(work_.exists("DEL/X.BAK"));

  work_.write("SA/H.TXT", "");
  qntest::set_dos_attr(work_.at("SA/H.TXT"), 0x23);
  r = run("qnsa", {"*.*"}, "SA");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qntest::dos_attr(work_.at("SA/H.TXT")), 0);

  r = run("qndmak", {"*.TXT"}, "SRC");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(work_.read("SRC/QNDIR.LST"), "A.TXT\r\nB.TXT\r\n");

  work_.mkdir("DAY");
  r = run("qnupday", {}, "DAY");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(work_.exists("DAY/QNUPDAY.DAT"));
}

// With COMSPEC unset, qncrc runs its QNRC.BAT through the qncmd installed
// beside it.
TEST_F(Installed, BatchHookRunsThroughTheInstalledInterpreter) {
  if (!fs::exists(bin("qncmd"))) GTEST_SKIP() << "qncmd is not built yet, so no interpreter is installed";
  work_.write("SRC/A.TXT", "new");
  work_.write("DST/A.TXT", "old");
  work_.write("QNRC.BAT", "@ECHO OFF\r\nCOPY %1 %3\r\n");
  RunResult r = run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(work_.read("DST/A.TXT"), "new");
}

// --- The Debian package ---------------------------------------------------

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // CPack asks dpkg-shlibdeps for the dependencies and file which files
    // are programs.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"}) {
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
    }
    Captured c = capture(scratch_, QN_CPACK_COMMAND,
                         {"-G", "DEB", "--config", std::string(QN_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                          out_.path()});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    Captured arch = capture(scratch_, "dpkg", {"--print-architecture"});
    deb_ = out_.at("quarnel_" + kVersion + "_" + first_line(arch.out) + ".deb");
    ASSERT_TRUE(fs::exists(deb_)) << c.out;
  }

  TempDir scratch_;
  TempDir out_;
  std::string deb_;
};

// The control data: name, version, the libraries it needs as dpkg-shlibdeps
// found them, a maintainer, a description, and no maintainer scripts.
TEST_F(DebianPackage, ControlDataIsComplete) {
  Captured info = capture(scratch_, "dpkg-deb", {"-I", deb_});
  ASSERT_EQ(info.status, 0) << info.err;
  const std::vector<std::string> fields = {" Package: quarnel\n", " Version: " + kVersion + "\n",
                                           " Section: utils\n", " Maintainer: ", " Description: "};
  for (const auto& field : fields) {
    EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
  }
  std::size_t depends = info.out.find(" Depends: ");
  ASSERT_NE(depends, std::string::npos) << info.out;
  std::string line = info.out.substr(depends, info.out.find('\n', depends) - depends);
  for (const char* lib : {"libc6", "libstdc++6", "libisal2"}) EXPECT_NE(line.find(lib), std::string::npos) << line;
  for (const char* script : {"preinst", "postinst", "prerm", "postrm", "config", "triggers"}) {
    EXPECT_EQ(info.out.find(std::string(" ") + script + "\n"), std::string::npos) << script;
  }
}

TEST_F(DebianPackage, HoldsProgramsPagesAndDocuments) {
  Captured list = capture(scratch_, "dpkg-deb", {"-c", deb_});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> wanted = {"./usr/share/man/man7/quarnel.7.gz", "./usr/share/doc/quarnel/README.md",
                                     "./usr/share/doc/quarnel/copyright", "./usr/share/doc/quarnel/changelog.gz"};
  for (const auto& p : programs()) {
    wanted.push_back("./usr/bin/" + p);
    wanted.push_back("./usr/share/man/man1/" + p + ".1.gz");
  }
  for (const auto& path : wanted) EXPECT_NE(list.out.find(" " + path + "\n"), std::string::npos) << path;
  // Every entry is owned by root.
  for (const auto& row : split(list.out, '\n')) EXPECT_NE(row.find(" root/root "), std::string::npos) << row;
}

TEST_F(DebianPackage, LintianFindsNoError) {
  if (!have_tool("lintian")) GTEST_SKIP() << "lintian is not installed (scripts/deps.sh installs it)";
  Captured lint = capture(scratch_, "lintian", {"--tag-display-limit", "0", deb_});
  for (const auto& row : split(lint.out, '\n')) EXPECT_NE(row.rfind("E: ", 0), 0u) << row;
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

}  // namespace
