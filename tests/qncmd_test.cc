// QNCMD end to end: batch files run by the real interpreter in a fresh drive
// D:, comparing the exact bytes printed and the files left; the three hooks
// of the suite with COMSPEC unset; the interactive prompt on a terminal.
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/faults.h"
#include "tests/support/testing.h"
#include "toolkit/program.h"

namespace {

namespace fs = std::filesystem;
using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Files = std::vector<std::string>;  // "NAME=contents", "DIR\" for a directory

// Lines joined with CR LF, as a batch file written on DOS holds them.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A drive D: in a fresh directory, the current directory of every run.
struct Drive {
  TempDir dir;

  Drive() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Writes "NAME=contents" files (contents with CR LF) and "DIR\"
  // directories; a file whose name starts with RO is made read-only.
  void put(const Files& files) const {
    for (const auto& f : files) {
      if (f.back() == '\\') {
        dir.mkdir(to_host(f.substr(0, f.size() - 1)));
      } else {
        auto eq = f.find('=');
        std::string name = to_host(f.substr(0, eq));
        dir.write(name, crlf(f.substr(eq + 1)));
        if (fs::path(name).filename().string().rfind("RO", 0) == 0) qntest::set_dos_attr(dir.at(name), 0x21);
      }
    }
  }

  static std::string to_host(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  // Every file and directory of the drive, the same way, sorted.
  Files snapshot() const {
    Files out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      std::string rel = fs::relative(e.path(), dir.path()).string();
      std::replace(rel.begin(), rel.end(), '/', '\\');
      out.push_back(e.is_directory() ? rel + "\\" : rel + "=" + dir.read(fs::relative(e.path(), dir.path())));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  RunOptions options(const std::string& input = "") const {
    RunOptions o;
    o.cwd = dir.path();
    o.input = input;
    o.env = {{"DOS_DRIVE_D", dir.path()},
             {"PATH", std::string(QN_BIN_DIR) + ":" + qntest::test_tools_dir() + ":/usr/bin:/bin"}};
    return o;
  }

  RunResult qncmd(const std::vector<std::string>& args, const std::string& input = "") const {
    return qntest::run(qntest::program("qncmd"), args, options(input));
  }
};

// CR LF line ends in expected output written with "\n".
std::string out(const std::string& text) { return crlf(text); }

struct BatchCase {
  const char* what;
  Files before;         // besides T.BAT
  std::string batch;    // T.BAT, lines ended by "\n"
  std::vector<std::string> args;
  std::string output;   // "\n" stands for CR LF
  int status;
  Files after;          // the whole drive afterwards, T.BAT left out
};

void run_cases(const std::vector<BatchCase>& cases) {
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.put(c.before);
    d.dir.write("T.BAT", crlf(c.batch));
    std::vector<std::string> args = {"T.BAT"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    RunResult r = d.qncmd(args);

    EXPECT_EQ(r.out, out(c.output));
    EXPECT_EQ(r.status, c.status);
    Files after = d.snapshot();
    std::erase(after, "T.BAT=" + crlf(c.batch));
    Files expected;
    for (const auto& f : c.after) expected.push_back(crlf(f));
    EXPECT_EQ(after, expected);
  }
}

TEST(Qncmd, EchoPromptAndComments) {
  run_cases({
      // Echo is on in a batch file: each line after an empty line and the prompt.
      {"echo on", {}, "ECHO hi\nREM a note\n@ECHO quiet\n", {}, "\nD:\\>ECHO hi\nhi\n\nD:\\>REM a note\nquiet\n", 0, {}},
      // ECHO alone tells the state; ECHO. prints an empty line; ECHO ON is not shown.
      {"echo states", {}, "@ECHO OFF\nECHO\nECHO.\nECHO ON\n@ECHO\n", {}, "ECHO is off.\n\nECHO is on.\n", 0, {}},
      // The echo of ECHO OFF itself is shown; labels and empty lines never are.
      {"echo off shown", {}, "ECHO OFF\n:LABEL\n\nECHO x\n", {}, "\nD:\\>ECHO OFF\nx\n", 0, {}},
      // The prompt follows the current directory.
      {"prompt after CD", {"SUB\\"}, "CD SUB\nREM here\n", {}, "\nD:\\>CD SUB\n\nD:\\SUB>REM here\n", 0, {"SUB\\"}},
      // PROMPT sets the prompt's codes.
      {"PROMPT", {}, "PROMPT $N$G$$\nREM x\n", {}, "\nD:\\>PROMPT $N$G$$\n\nD>$REM x\n", 0, {}},
  });
}

TEST(Qncmd, ParametersVariablesAndShift) {
  run_cases({
      // %0-%9 split at blanks, commas, semicolons and equal signs; SHIFT moves them.
      {"parameters",
       {},
       "@ECHO OFF\nECHO %0 %1 %2 %3\nSHIFT\nECHO %0 %1 %4 [%9]\n",
       {"one,two;three=four", "five"},
       "T.BAT one two three\none two five []\n",
       0,
       {}},
      // %NAME% from the environment (set by SET, name in any case), %% for %.
      {"variables",
       {},
       "@ECHO OFF\nSET NEW=Value X\nECHO [%new%] [%NONE%] 100%%\nSET NEW=\nECHO [%NEW%]\n",
       {},
       "[Value X] [] 100%\n[]\n",
       0,
       {}},
      // SHIFT past the last parameter empties %0 too.
      {"shift past the end", {}, "@ECHO OFF\nSHIFT\nECHO [%0] [%1]\nSHIFT\nECHO [%0] [%1]\nSHIFT\nECHO [%0]\n", {"a"},
       "[a] []\n[] []\n[]\n", 0, {}},
      // An unquoted parameter that is missing leaves nothing before "==": a
      // syntax error, as in DOS; quoted, it compares.
      {"IF with a missing parameter",
       {},
       "@ECHO OFF\nIF %1==abc ECHO yes\nIF NOT %1==abc ECHO no\nIF \"%1\"==\"\" ECHO none\nIF %1== ECHO never\n",
       {},
       "Syntax error\nSyntax error\nnone\nSyntax error\n",
       1,
       {}},
      // SET without "=" and IF without a command are syntax errors.
      {"syntax errors",
       {},
       "@ECHO OFF\nSET X\nIF a==a\nFOR %%F IN X DO ECHO\nECHO end\n",
       {},
       "Syntax error\nSyntax error\nSyntax error\nend\n",
       0,
       {}},
  });
}

TEST(Qncmd, LabelsAndGoto) {
  run_cases({
      // Labels compare without regard to case; a leading ":" in GOTO is allowed.
      {"goto", {}, "@ECHO OFF\nGOTO Second\n:first\nECHO first\n:SECOND\nECHO second\nGOTO :end\nECHO no\n:End\n",
       {}, "second\n", 0, {}},
      // Only the first eight characters of a label count.
      {"long labels", {}, "@ECHO OFF\nGOTO LONGLABEL1\nECHO skipped\n:LONGLABEL2\nECHO eight count\n", {},
       "eight count\n", 0, {}},
      // A missing label ends the batch file.
      {"label not found", {}, "@ECHO OFF\nGOTO nowhere\nECHO after\n", {}, "Label not found\n", 1, {}},
  });
}

TEST(Qncmd, ConditionsLoopsAndCalls) {
  const Files texts = {"A.TXT=a\n", "B.TXT=b\n", "C.DOC=c\n", "SUB\\", "SUB\\D.TXT=d\n"};
  run_cases({
      // IF EXIST with wildcards, IF NOT, text comparison with case, IF EXIST DIR\NUL.
      {"if",
       texts,
       "@ECHO OFF\nIF EXIST *.TXT ECHO texts\nIF NOT EXIST Z.TXT ECHO no z\nIF EXIST SUB ECHO dir as file\n"
       "IF EXIST SUB\\NUL ECHO sub\nIF \"%1\"==\"a\" ECHO eq\nIF NOT %1==A ECHO case counts\nIF NOT a==a ECHO never\n",
       {"a"},
       "texts\nno z\nsub\neq\ncase counts\n",
       0,
       texts},
      // FOR expands wildcards by the DOS search, keeping the directory part.
      {"for",
       texts,
       "@ECHO OFF\nFOR %%F IN (*.TXT SUB\\*.TXT plain *.NONE) DO ECHO [%%F]\n",
       {},
       "[A.TXT]\n[B.TXT]\n[SUB\\D.TXT]\n[plain]\n",
       0,
       texts},
      // CALL returns; naming a batch file without CALL passes control for good.
      {"call and chain",
       {"OTHER.BAT=@ECHO in other %1\n"},
       "@ECHO OFF\nCALL OTHER x\nECHO back\nOTHER y\nECHO never\n",
       {},
       "in other x\nback\nin other y\n",
       0,
       {"OTHER.BAT=@ECHO in other %1\n"}},
      // CALL inside FOR inside IF, then the rest of the calling file.
      {"nesting",
       {"A.TXT=a\n", "B.TXT=b\n", "SHOW.BAT=@ECHO show %1\n"},
       "@ECHO OFF\nIF EXIST *.TXT FOR %%F IN (*.TXT) DO CALL SHOW %%F\nECHO done\n",
       {},
       "show A.TXT\nshow B.TXT\ndone\n",
       0,
       {"A.TXT=a\n", "B.TXT=b\n", "SHOW.BAT=@ECHO show %1\n"}},
      // Each FOR command is echoed while ECHO is on.
      {"for echoed", {"A.TXT=a\n"}, "FOR %%F IN (*.TXT) DO REM %%F\n", {},
       "\nD:\\>FOR %F IN (*.TXT) DO REM %F\n\nD:\\>REM A.TXT\n", 0, {"A.TXT=a\n"}},
      // A FOR inside a FOR is refused.
      {"nested for", {}, "@FOR %%A IN (1) DO FOR %%B IN (2) DO ECHO x\n", {}, "FOR cannot be nested\n", 1, {}},
      // A CALL loop ends with a message, not a crash.
      {"call loop", {"LOOP.BAT=@CALL LOOP\n"}, "@CALL LOOP\n", {}, "Insufficient memory\n", 1,
       {"LOOP.BAT=@CALL LOOP\n"}},
      // EXIT ends every batch file at once.
      {"exit", {"INNER.BAT=@EXIT\n"}, "@ECHO OFF\nECHO a\nCALL INNER\nECHO b\n", {}, "a\n", 0,
       {"INNER.BAT=@EXIT\n"}},
  });
}

TEST(Qncmd, HostProgramsRedirectionAndPipes) {
  run_cases({
      // A host program by its name in any case; its exit status is the error level.
      {"error levels",
       {},
       "@ECHO OFF\nQNTOOL exit 3\nIF ERRORLEVEL 4 ECHO four\nIF ERRORLEVEL 3 ECHO three\nIF NOT ERRORLEVEL 3 ECHO below\n"
       "qntool exit 0\nIF NOT ERRORLEVEL 1 ECHO zero\nQNTOOL exit 7\n",
       {},
       "three\nzero\n",
       7,
       {}},
      // A host program starts with SIGPIPE as from a shell, though the
      // interpreter itself ignores it.
      {"broken pipes", {}, "@QNTOOL sigpipe\n", {}, "default\n", 0, {}},
      // The command tail is split at blanks only; no host shell sees it.
      {"arguments", {}, "@QNTOOL args a,b  c;d $HOME 'q' \"x y\"\n", {},
       "[a,b]\n[c;d]\n[$HOME]\n['q']\n[\"x]\n[y\"]\n", 0, {}},
      // > creates, >> appends, < reads, | passes output on, NUL swallows it.
      {"redirection",
       {},
       "@ECHO OFF\nECHO one> OUT.TXT\nECHO two>>OUT.TXT\nQNTOOL upper < OUT.TXT\nECHO piped | QNTOOL upper\n"
       "DIR /B *.TXT | QNTOOL upper > LIST.TXT\nECHO gone > NUL\n",
       {},
       "ONE\nTWO\nPIPED \n",  // the blank before "|" is ECHO's, as in DOS
       0,
       {"LIST.TXT=OUT.TXT\n", "OUT.TXT=one\ntwo\n"}},
      // A DOS program extension finds the host program without it.
      {"program extension", {}, "@QNTOOL.EXE args x\n", {}, "[x]\n", 0, {}},
      // PATH holds DOS directories (after ";") besides the host ones.
      {"DOS and host directories in PATH",
       {"BATS\\HELLO.BAT=@QNTOOL args %0\n"},
       "@ECHO OFF\nPATH %PATH%;D:\\BATS\nCALL HELLO\nQNTOOL args again\n",
       {},
       "[HELLO]\n[again]\n",
       0,
       {"BATS\\", "BATS\\HELLO.BAT=@QNTOOL args %0\n"}},
      // A name that is neither built in, a batch file nor a host program.
      {"bad command", {}, "@ECHO OFF\nNOSUCH\nNOSUCH.EXE x\n", {}, "Bad command or file name\nBad command or file name\n", 1,
       {}},
      // A file to read that is missing, a file to write that is read-only.
      {"bad redirection", {"RO.TXT=r\n"}, "@ECHO OFF\nTYPE < NONE.TXT\nECHO x > RO.TXT\n", {},
       "File not found\nAccess denied\n", 1, {"RO.TXT=r\n"}},
      // The redirections of IF and FOR belong to the command they run.
      {"redirection in IF and FOR",
       {"A.TXT=a\n", "B.TXT=b\n"},
       "@ECHO OFF\nFOR %%F IN (*.TXT) DO ECHO %%F>>LIST.DAT\nIF a==b ECHO no > NO.DAT\nIF a==a ECHO yes > YES.DAT\n",
       {},
       "",
       0,
       {"A.TXT=a\n", "B.TXT=b\n", "LIST.DAT=A.TXT\nB.TXT\n", "YES.DAT=yes \n"}},
      // Pipes inside a batch file whose output goes through a pipe.
      {"nested pipes",
       {"SUB.BAT=@ECHO inner | QNTOOL upper\n@ECHO second\n"},
       "@ECHO OFF\nCALL SUB | QNTOOL upper > OUT.DAT\nECHO after\n",
       {},
       "after\n",
       0,
       {"OUT.DAT=INNER \nSECOND\n", "SUB.BAT=@ECHO inner | QNTOOL upper\n@ECHO second\n"}},
      // A called batch file runs inside the redirection of its CALL.
      {"redirected CALL", {"SUB.BAT=@ECHO in sub\n"}, "@ECHO OFF\nCALL SUB > OUT.DAT\nECHO out\n", {}, "out\n", 0,
       {"OUT.DAT=in sub\n", "SUB.BAT=@ECHO in sub\n"}},
      // The blank before ">" is ECHO's, as in DOS.
      {"blank before redirection", {}, "@ECHO x >X.TXT\n", {}, "", 0, {"X.TXT=x \n"}},
  });
}

TEST(Qncmd, FileCommands) {
  const Files ab = {"A.TXT=alpha\n", "B.TXT=beta\n"};
  run_cases({
      {"copy file to file", ab, "@COPY A.TXT C.TXT\n", {}, "        1 file(s) copied\n", 0,
       {"A.TXT=alpha\n", "B.TXT=beta\n", "C.TXT=alpha\n"}},
      {"copy wildcards into a directory", {"A.TXT=alpha\n", "B.TXT=beta\n", "SUB\\"}, "@COPY *.TXT SUB\n", {},
       "A.TXT\nB.TXT\n        2 file(s) copied\n", 0,
       {"A.TXT=alpha\n", "B.TXT=beta\n", "SUB\\", "SUB\\A.TXT=alpha\n", "SUB\\B.TXT=beta\n"}},
      {"copy by template", ab, "@COPY *.TXT *.BAK\n", {}, "A.TXT\nB.TXT\n        2 file(s) copied\n", 0,
       {"A.BAK=alpha\n", "A.TXT=alpha\n", "B.BAK=beta\n", "B.TXT=beta\n"}},
      {"copy several into one", ab, "@COPY *.TXT ALL.DAT\n", {}, "A.TXT\nB.TXT\n        1 file(s) copied\n", 0,
       {"A.TXT=alpha\n", "ALL.DAT=alpha\nbeta\n\x1a", "B.TXT=beta\n"}},
      {"copy onto itself", ab, "@COPY A.TXT a.txt\n", {}, "File cannot be copied onto itself\n        0 file(s) copied\n",
       1, ab},
      {"copy of nothing", ab, "@COPY NONE.TXT X.TXT\n", {}, "File not found\n        0 file(s) copied\n", 1, ab},
      {"copy without parameters", ab, "@COPY\n", {}, "Required parameter missing\n", 1, ab},
      {"copy onto a read-only file", {"A.TXT=alpha\n", "RO.TXT=old\n"}, "@COPY A.TXT RO.TXT\n", {},
       "Access denied\n        0 file(s) copied\n", 1, {"A.TXT=alpha\n", "RO.TXT=old\n"}},
      {"del", {"A.TXT=alpha\n", "B.TXT=beta\n", "C.DOC=c\n"}, "@DEL *.TXT\n", {}, "", 0, {"C.DOC=c\n"}},
      {"del of nothing", ab, "@ERASE *.DOC\n", {}, "File not found\n", 1, ab},
      {"del of a read-only file", {"RO.TXT=old\n"}, "@DEL RO.TXT\n", {}, "Access denied\n", 1, {"RO.TXT=old\n"}},
      {"ren", ab, "@REN A.TXT C.TXT\n", {}, "", 0, {"B.TXT=beta\n", "C.TXT=alpha\n"}},
      {"ren by template", ab, "@RENAME *.TXT *.BAK\n", {}, "", 0, {"A.BAK=alpha\n", "B.BAK=beta\n"}},
      {"ren onto a name taken", ab, "@REN A.TXT B.TXT\n", {}, "Duplicate file name or file not found\n", 1, ab},
      {"ren of nothing", ab, "@REN X.TXT Y.TXT\n", {}, "Duplicate file name or file not found\n", 1, ab},
      {"type", {"A.TXT=alpha\n\x1a" "after end"}, "@TYPE A.TXT\n@TYPE NONE.TXT\n", {}, "alpha\nFile not found\n", 1,
       {"A.TXT=alpha\n\x1a" "after end"}},
      {"md and rd", {"FULL\\X.TXT=x\n"}, "@ECHO OFF\nMD NEW\nMD NEW\nMKDIR GONE\nRD GONE\nRMDIR FULL\nRD NOPE\nMD\n", {},
       "Unable to create directory\nInvalid path, not directory,\nor directory not empty\n"
       "Invalid path, not directory,\nor directory not empty\nRequired parameter missing\n",
       1, {"FULL\\", "FULL\\X.TXT=x\n", "NEW\\"}},
      {"cd and drives",
       {"SUB\\"},
       "@ECHO OFF\nCD\nCD SUB\nCD\nCD ..\nCD NOPE\nQ:\nD:\nCD\\SUB\nCD\nCD..\nCD\n",
       {},
       "D:\\\nD:\\SUB\nInvalid directory\nInvalid drive specification\nD:\\SUB\nD:\\\n",
       0,
       {"SUB\\"}},
      {"dir bare", {"B.TXT=b\n", "A.TXT=a\n", "SUB\\"}, "@DIR /B\n@DIR /B *.DOC\n", {}, "A.TXT\nB.TXT\nSUB\nT.BAT\nFile not found\n",
       1, {"A.TXT=a\n", "B.TXT=b\n", "SUB\\"}},
      // A template's last extension character counts like any other.
      {"templates differing in the last character",
       {"A.TXT=a\n", "A.TXB=b\n", "AB.TXT=c\n"},
       "@DIR /B *.TXT\n@COPY *.TXT *.BAK\n@DEL *.TXT\n",
       {},
       "A.TXT\nAB.TXT\nA.TXT\nAB.TXT\n        2 file(s) copied\n",
       0,
       {"A.BAK=a\n", "A.TXB=b\n", "AB.BAK=c\n"}},
      {"ver", {}, "@VER\n", {}, "\nQuarnel Command Interpreter Version 1.0.0\n\n", 0, {}},
  });
}

TEST(Qncmd, BuiltinsAsDosRunsThem) {
  run_cases({
      // A failing built-in leaves the error level of the program before it.
      {"error level kept",
       {},
       "@ECHO OFF\nQNTOOL exit 3\nDEL *.TMP\nIF ERRORLEVEL 3 ECHO still three\nQNTOOL exit 0\nNOSUCH\n"
       "COPY NONE.TXT X.TXT\nIF NOT ERRORLEVEL 1 ECHO still zero\n",
       {},
       "File not found\nstill three\nBad command or file name\nFile not found\n        0 file(s) copied\nstill zero\n",
       0,
       {}},
      // The run still ends with 1 when its last command failed.
      {"last command failed", {}, "@ECHO OFF\nQNTOOL exit 3\nDEL *.TMP\n", {}, "File not found\n", 1, {}},
      {"last command failed in a called file", {"SUB.BAT=@TYPE NONE.TXT\n"}, "@CALL SUB\n", {}, "File not found\n", 1,
       {"SUB.BAT=@TYPE NONE.TXT\n"}},
      {"PATH shown, cleared and set",
       {},
       "@ECHO OFF\nPATH D:\\BATS\nPATH\nPATH ;\nPATH\nPATH D:\\X;D:\\Y\nPATH;\nPATH\nPATH=D:\\Z\nPATH\n",
       {},
       "PATH=D:\\BATS\nNo Path\nNo Path\nPATH=D:\\Z\n",
       0,
       {}},
      // A directory removed is gone for the commands after it.
      {"directory made and removed",
       {"A.TXT=a\n"},
       "@ECHO OFF\nMD SUB\nIF EXIST SUB\\NUL ECHO made\nRD SUB\nIF EXIST SUB\\NUL ECHO still there\n"
       "IF NOT EXIST SUB\\NUL ECHO gone\nCD SUB\nCOPY A.TXT SUB\n",
       {},
       "made\ngone\nInvalid directory\n        1 file(s) copied\n",
       0,
       {"A.TXT=a\n", "SUB=a\n"}},
      // The suite's programs are found beside qncmd when PATH no longer
      // leads there; other host programs are not.
      {"suite programs beside qncmd",
       {"X.TMP=x\n", "Y.TMP=y\n", "BATS\\"},
       "@ECHO OFF\nPATH D:\\BATS\nQNDEL X.TMP\nqndel.exe Y.TMP\nQNTOOL args x\n",
       {},
       "\n\nBad command or file name\n",
       1,
       {"BATS\\"}},
      // A batch file along the DOS PATH comes first, as in DOS.
      {"a batch file of the same name first",
       {"X.TMP=x\n", "BATS\\QNDEL.BAT=@ECHO batch %1\n"},
       "@ECHO OFF\nPATH D:\\BATS\nQNDEL X.TMP\n",
       {},
       "batch X.TMP\n",
       0,
       {"BATS\\", "BATS\\QNDEL.BAT=@ECHO batch %1\n", "X.TMP=x\n"}},
  });
}

// Files joined into one are text unless /B says otherwise: each source up to
// its first Ctrl-Z, and a Ctrl-Z at the end of the joined file. A single
// copy is byte for byte unless /A says otherwise.
TEST(Qncmd, CopyJoinsFilesAsDosDoes) {
  const Files ab = {"A.TXT=alpha\n\x1a" "tail", "B.TXT=beta\n"};
  auto with = [&](const std::string& more) {
    Files f = ab;
    f.push_back(more);
    std::sort(f.begin(), f.end());
    return f;
  };
  const std::string two = "A.TXT\nB.TXT\n        1 file(s) copied\n";
  run_cases({
      {"wildcards onto one file", ab, "@COPY *.TXT ALL.OUT\n", {}, two, 0, with("ALL.OUT=alpha\nbeta\n\x1a")},
      {"names joined by +", ab, "@COPY A.TXT+B.TXT C.OUT\n", {}, two, 0, with("C.OUT=alpha\nbeta\n\x1a")},
      {"/B before the names: all binary", ab, "@COPY /B A.TXT + B.TXT C.OUT\n", {}, two, 0,
       with("C.OUT=alpha\n\x1a" "tailbeta\n")},
      {"/B after the target: no end marker", ab, "@COPY A.TXT+B.TXT C.OUT /B\n", {}, two, 0,
       with("C.OUT=alpha\nbeta\n")},
      {"a switch applies to the name before it and those after", ab, "@COPY A.TXT/B +B.TXT /A C.OUT\n", {}, two, 0,
       with("C.OUT=alpha\n\x1a" "tailbeta\n\x1a")},
      {"without a target the first source takes the rest", ab, "@COPY A.TXT+B.TXT\n", {}, two, 0,
       {"A.TXT=alpha\nbeta\n\x1a", "B.TXT=beta\n"}},
      {"a source that finds nothing is passed over", ab, "@COPY A.TXT+NONE.TXT+B.TXT C.OUT\n", {}, two, 0,
       with("C.OUT=alpha\nbeta\n\x1a")},
      {"into a directory under the first source's name", with("SUB\\"), "@COPY A.TXT+B.TXT SUB\n", {}, two, 0,
       {"A.TXT=alpha\n\x1a" "tail", "B.TXT=beta\n", "SUB\\", "SUB\\A.TXT=alpha\nbeta\n\x1a"}},
      {"by a template", ab, "@COPY A.TXT+B.TXT *.OUT\n", {}, two, 0, with("A.OUT=alpha\nbeta\n\x1a")},
      {"a binary join onto itself keeps the file", ab, "@COPY /B B.TXT+,,\n", {}, "B.TXT\n        1 file(s) copied\n",
       0, ab},
      {"onto a later source", ab, "@COPY A.TXT+B.TXT B.TXT\n", {},
       "A.TXT\nB.TXT\nFile cannot be copied onto itself\n        0 file(s) copied\n", 1, ab},
      {"no source found", ab, "@COPY X.TXT+Y.TXT C.OUT\n", {}, "File not found\n        0 file(s) copied\n", 1, ab},
      {"a single copy is byte for byte", ab, "@COPY A.TXT C.OUT\n", {}, "        1 file(s) copied\n", 0,
       with("C.OUT=alpha\n\x1a" "tail")},
      {"/A makes a single copy text", ab, "@COPY /A A.TXT C.OUT\n", {}, "        1 file(s) copied\n", 0,
       with("C.OUT=alpha\n\x1a")},
      {"/A on the target alone adds the end marker", {"B.TXT=beta\n"}, "@COPY B.TXT C.OUT /A\n", {},
       "        1 file(s) copied\n", 0, {"B.TXT=beta\n", "C.OUT=beta\n\x1a"}},
  });
}

// Each failed command also says on standard error what failed and why.
TEST(Qncmd, FailuresAreNamedOnStandardError) {
  struct Case {
    std::string command;
    std::string err;
  };
  const Case cases[] = {
      {"ECHO fine", ""},
      {"NOSUCH x", "qncmd: NOSUCH: Bad command or file name\n"},
      {"COPY NONE.TXT X.TXT", "qncmd: NONE.TXT: File not found\n"},
      {"RD FULL", "qncmd: FULL: Invalid path, not directory, or directory not empty\n"},
      {"TYPE < NONE.TXT", "qncmd: NONE.TXT: File not found\n"},
      {"Q:", "qncmd: Q:: Invalid drive specification\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Drive d;
    d.put({"FULL\\X.TXT=x\n"});
    RunResult r = d.qncmd({"/C", c.command});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
}

TEST(Qncmd, DelOfEveryFileAsksFirst) {
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    Files after;
    std::string command = "DEL *.*";
  };
  const Case cases[] = {
      // The answer piped in by ECHO, a classic of batch files.
      {"answer from a pipe", "", "All files in directory will be deleted!\r\nAre you sure (Y/N)?Y \r\n", {"SUB\\"},
       "ECHO Y | DEL *.*"},
      {"no", "n\r\n", "All files in directory will be deleted!\r\nAre you sure (Y/N)?n\r\n", {"A.TXT=a\r\n", "SUB\\"}},
      // Another answer asks again.
      {"yes after another answer", "x\r\nY\r\n",
       "All files in directory will be deleted!\r\nAre you sure (Y/N)?x\r\nAre you sure (Y/N)?Y\r\n", {"SUB\\"}},
      // The end of the input answers no.
      {"no answer", "", "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n", {"A.TXT=a\r\n", "SUB\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.put({"A.TXT=a\n", "SUB\\"});
    RunResult r = d.qncmd({"/C", c.command}, c.input);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(d.snapshot(), c.after);
  }
}

// The question comes for a pattern that matches every name, however it is
// written; a pattern that leaves some names out deletes without asking.
TEST(Qncmd, DelAsksOnlyForAPatternOfEveryName) {
  const std::string asked = "All files in directory will be deleted!\r\nAre you sure (Y/N)?n\r\n";
  const struct {
    const char* pattern;
    std::string output;
    Files after;
  } cases[] = {
      {"????????.???", asked, {"A.TXT=a\r\n", "SUB\\"}},
      {"*.?*", asked, {"A.TXT=a\r\n", "SUB\\"}},
      {"sub\\..\\*.*", asked, {"A.TXT=a\r\n", "SUB\\"}},
      {"*.TXT", "", {"SUB\\"}},
      {"?.*", "", {"SUB\\"}},
      {"*", "File not found\r\n", {"A.TXT=a\r\n", "SUB\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Drive d;
    d.put({"A.TXT=a\n", "SUB\\"});
    RunResult r = d.qncmd({"/C", std::string("DEL ") + c.pattern}, "n\r\n");
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(d.snapshot(), c.after);
  }
}

TEST(Qncmd, CopyKeepsTheDateAndSkipsHiddenFiles) {
  Drive d;
  d.put({"A.TXT=a\n", "H.TXT=h\n", "SUB\\"});
  qntest::set_mtime(d.dir.at("A.TXT"), 2001, 2, 3, 4, 5, 6);
  qntest::set_dos_attr(d.dir.at("H.TXT"), 0x22);

  RunResult r = d.qncmd({"/C", "COPY", "*.TXT", "SUB\\"});

  EXPECT_EQ(r.out, "A.TXT\r\n        1 file(s) copied\r\n");
  EXPECT_EQ(qntest::mtime_text(d.dir.at("SUB/A.TXT")), "2001-02-03 04:05:06");
  EXPECT_EQ(qntest::dos_attr(d.dir.at("SUB/A.TXT")), 0x20);
  EXPECT_FALSE(d.dir.exists("SUB/H.TXT"));
}

// A copy onto a full disk says so and leaves nothing behind; a real small
// disk (a tmpfs) when the tests may mount one.
TEST(Qncmd, CopyOntoAFullDisk) {
  Drive d;
  d.put({"BIG.DAT=" + std::string(128 * 1024, 'b'), "SMALL\\"});
  if (::mount("tmpfs", d.dir.at("SMALL").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small disk here (not root?)";
  }
  RunOptions o = d.options();
  o.env.emplace_back("DOS_DRIVE_E", d.dir.at("SMALL"));

  RunResult r = qntest::run(qntest::program("qncmd"), {"/C", "COPY BIG.DAT E:"}, o);
  std::vector<std::string> left = d.dir.list("SMALL");
  ::umount2(d.dir.at("SMALL").c_str(), MNT_DETACH);

  EXPECT_EQ(r.out, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(left.empty());
}

TEST(Qncmd, DirListsInTheDosFormat) {
  Drive d;
  d.put({"SUB\\", "README=12345\n", "NOTES.TXT=x\n"});
  qntest::set_mtime(d.dir.at("NOTES.TXT"), 2001, 2, 3, 16, 5, 6);
  qntest::set_mtime(d.dir.at("README"), 1999, 12, 31, 0, 1, 0);
  qntest::set_mtime(d.dir.at("SUB"), 2024, 7, 8, 12, 30, 0);

  RunResult r = d.qncmd({"/C", "DIR"});

  const std::string head =
      " Volume in drive D has no label\r\n"
      " Directory of D:\\\r\n"
      "\r\n"
      "NOTES    TXT         3 02-03-01   4:05p\r\n"
      "README               7 12-31-99  12:01a\r\n"
      "SUB          <DIR>     07-08-24  12:30p\r\n"
      "        3 file(s)         10 bytes\r\n";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_TRUE(std::regex_match(r.out.substr(head.size()), std::regex(" *[0-9]+ bytes free\r\n"))) << r.out;
  EXPECT_EQ(r.out.size() - head.size(), 41u);  // the free bytes right-aligned under the bytes
}

// Each drive keeps its current directory while another one is current.
TEST(Qncmd, DriveLettersKeepTheirDirectories) {
  Drive d;
  d.put({"SUB\\", "E\\X\\", "E\\X\\IN.TXT=in e\n"});
  RunOptions o = d.options();
  o.env.emplace_back("DOS_DRIVE_E", d.dir.at("E"));
  const std::string batch = "@ECHO OFF\nCD SUB\nE:\nCD\nD:\nCD\nCD E:\\X\nCD E:\nE:\nTYPE IN.TXT\nCD \\\nCD\n";
  d.dir.write("T.BAT", crlf(batch));

  RunResult r = qntest::run(qntest::program("qncmd"), {"T"}, o);

  EXPECT_EQ(r.out, "E:\\\r\nD:\\SUB\r\nE:\\X\r\nin e\r\nE:\\\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Qncmd, SetAloneListsTheEnvironment) {
  Drive d;
  RunOptions o = d.options();
  o.env = {{"DOS_DRIVE_D", d.dir.path()}, {"PATH", "/nowhere"}, {"TZ", "UTC"}, {"LANG", "C"}};
  RunResult r = qntest::run(qntest::program("qncmd"), {"/C", "SET"}, o);
  EXPECT_EQ(r.out, "DOS_DRIVE_D=" + d.dir.path() + "\r\nPATH=/nowhere\r\nTZ=UTC\r\nLANG=C\r\n");
}

// Devices are in every directory, with any extension; a host file named
// like one is neither shown nor touched.
TEST(Qncmd, DevicesInEveryDirectory) {
  const Files host_named = {"A.TXT=alpha\n", "NUL.TXT=host file\n", "SUB\\", "SUB\\con=host con\n"};
  run_cases({
      {"type nul makes an empty file", {}, "@TYPE NUL > E.TXT\n", {}, "", 0, {"E.TXT="}},
      {"copy to nowhere", {"A.TXT=alpha\n"}, "@COPY A.TXT NUL\n@COPY A.TXT SUB\\NUL.BAK\n", {},
       "        1 file(s) copied\nPath not found\n        0 file(s) copied\n", 1, {"A.TXT=alpha\n"}},
      {"copy from nul", {}, "@COPY NUL E.TXT\n", {}, "        1 file(s) copied\n", 0, {"E.TXT="}},
      {"echo to the screen", {}, "@ECHO hi>CON\n@ECHO there > con.txt\n", {}, "hi\nthere \n", 0, {}},
      {"copy to the screen", {"A.TXT=alpha\n"}, "@COPY A.TXT CON\n", {}, "alpha\n        1 file(s) copied\n", 0,
       {"A.TXT=alpha\n"}},
      {"if exist",
       {"SUB\\"},
       "@ECHO OFF\nIF EXIST NUL ECHO nul\nIF EXIST SUB\\NUL ECHO sub\nIF EXIST NONE\\NUL ECHO none\n"
       "IF EXIST com1.x ECHO com1\nIF EXIST NULL ECHO null\n",
       {},
       "nul\nsub\ncom1\n",
       0,
       {"SUB\\"}},
      // Host files of device names stay as they are, whatever is done to the name.
      {"host files of device names",
       host_named,
       "@ECHO OFF\nDIR /B\nTYPE NUL.TXT\nECHO x > NUL.TXT\nCOPY A.TXT SUB\\CON\nDEL NUL.TXT\nREN A.TXT NUL\n"
       "MD SUB\\CON\nTYPE SUB\\con\n",
       {},
       "A.TXT\nSUB\nT.BAT\nalpha\n        1 file(s) copied\nFile not found\n"
       "Duplicate file name or file not found\nUnable to create directory\n",
       0,
       host_named},
      // The devices this host does not have are not ready.
      {"devices that are not there",
       {"A.TXT=alpha\n"},
       "@ECHO OFF\nTYPE PRN\nECHO x > LPT1\nCOPY A.TXT COM1.DAT\nECHO after\n",
       {},
       "Not ready reading device PRN\nNot ready writing device LPT1\nNot ready writing device COM1\n"
       "        0 file(s) copied\nafter\n",
       0,
       {"A.TXT=alpha\n"}},
  });
}

// COPY CON reads the keyboard (standard input) up to Ctrl-Z.
TEST(Qncmd, CopyConReadsTheKeyboardToCtrlZ) {
  Drive d;
  d.dir.write("T.BAT", crlf("@ECHO OFF\nCOPY CON NEW.TXT\nTYPE NEW.TXT\n"));
  RunResult r = d.qncmd({"T"}, "first line\r\nsecond\r\n\x1a" "after the end\r\n");
  EXPECT_EQ(r.out, "        1 file(s) copied\r\nfirst line\r\nsecond\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.dir.read("NEW.TXT"), "first line\r\nsecond\r\n");

  // Input that ends without Ctrl-Z ends the copy too.
  Drive e;
  r = e.qncmd({"/C", "COPY CON NEW.TXT"}, "only line\r\n");
  EXPECT_EQ(r.out, "        1 file(s) copied\r\n");
  EXPECT_EQ(e.dir.read("NEW.TXT"), "only line\r\n");
}

// The settings DOS keeps, shown and set as DOS does.
TEST(Qncmd, SettingsOfTheMachine) {
  run_cases({
      {"break and verify",
       {},
       "@ECHO OFF\nBREAK\nBREAK ON\nBREAK\nBREAK=OFF\nBREAK\nVERIFY\nverify on\nVERIFY\nVERIFY maybe\n",
       {},
       "BREAK is off\nBREAK is on\nBREAK is off\nVERIFY is off\nVERIFY is on\nMust specify ON or OFF\n",
       1,
       {}},
      {"code page", {}, "@ECHO OFF\nCHCP\nCHCP 437\nCHCP 850\n", {}, "Active code page: 437\nInvalid code page\n", 1, {}},
      {"volume", {}, "@ECHO OFF\nVOL\nVOL D:\nVOL Q:\n", {},
       " Volume in drive D has no label\n Volume in drive D has no label\nInvalid drive specification\n", 1, {}},
      {"true names",
       {"SUB\\", "SUB\\A.TXT=a\n"},
       "@ECHO OFF\nCD SUB\nTRUENAME\nTRUENAME a.txt\nTRUENAME ..\\b.txt\nTRUENAME \\\nTRUENAME *.TXT\n"
       "TRUENAME nul.txt\nTRUENAME ..\\NONE\\X\nTRUENAME Q:\\X\n",
       {},
       "D:\\SUB\nD:\\SUB\\A.TXT\nD:\\B.TXT\nD:\\\nD:\\SUB\\????????.TXT\nD:/NUL\nPath not found\nPath not found\n",
       1,
       {"SUB\\", "SUB\\A.TXT=a\n"}},
      {"loadhigh runs the program",
       {},
       "@ECHO OFF\nLH QNTOOL args one\nLOADHIGH /L:1 QNTOOL exit 4\nIF ERRORLEVEL 4 ECHO four\n",
       {},
       "[one]\nfour\n",
       4,
       {}},
      {"ctty", {}, "@CTTY AUX\n", {}, "Invalid device\n", 1, {}},
  });
}

// DATE, TIME and the other settings are built in: a host program of the
// same name never runs in their place (one here would end with status 100).
TEST(Qncmd, SettingsNeverRunAHostProgram) {
  Drive d;
  d.put({"HOSTBIN\\"});
  const std::pair<std::string, std::string> names[] = {{"DATE", "date"}, {"TIME", "time"},   {"BREAK", "break"},
                                                       {"VERIFY", "verify"}, {"VOL", "vol"}, {"TRUENAME", "truename"},
                                                       {"CHCP", "chcp"},   {"CTTY", "ctty"}, {"LH", "lh"}};
  std::string batch = "@ECHO OFF\nPATH " + d.dir.at("HOSTBIN") + "\n";
  for (const auto& [command, host_name] : names) {
    fs::copy_file(qntest::test_tools_dir() + "/qntool", d.dir.at("HOSTBIN/" + host_name));
    batch += command + " 1\nIF ERRORLEVEL 100 ECHO the host's " + host_name + " ran\n";
  }
  d.dir.write("T.BAT", crlf(batch));

  RunResult r = d.qncmd({"T"});

  EXPECT_EQ(r.out.find("ran"), std::string::npos) << r.out;
}

TEST(Qncmd, StartModesHelpAndVersion) {
  Drive d;
  d.put({"GO.BAT=@ECHO go %1\n"});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"/C with a batch file", {"/C", "GO a"}, "", "go a\r\n", 0},
      {"/C with the batch file's name only", {"/c", "go", "b"}, "", "go b\r\n", 0},
      {"a batch file and its parameters", {"GO.BAT", "c"}, "", "go c\r\n", 0},
      {"/C with a built-in", {"/C", "ECHO x"}, "", "x\r\n", 0},
      {"/C ends with the error level", {"/C", "QNTOOL exit 4"}, "", "", 4},
      // Commands from piped input are shown after the prompt as if typed.
      {"interactive", {}, "ECHO hi\r\nGO d\r\nEXIT\r\nECHO never\r\n",
       "\r\nD:\\>ECHO hi\r\nhi\r\n\r\nD:\\>GO d\r\ngo d\r\n\r\nD:\\>EXIT\r\n", 0},
      {"interactive until the end of input", {}, "ECHO OFF\nQNTOOL exit 2\n",
       "\r\nD:\\>ECHO OFF\r\nQNTOOL exit 2\r\n", 2},
      {"version", {"--version"}, "", "qncmd (Quarnel) 1.0.0\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = d.qncmd(c.args, c.input);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(r.status, c.status);
  }
  for (const char* help : {"/?", "--help", "-h"}) {
    RunResult r = d.qncmd({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Runs DOS batch files", 0), 0u) << r.out;
  }
}

// ---- The suite's hooks, with COMSPEC unset: the qncmd beside each program runs.

TEST(QncmdHooks, CrcComparerRunsQnrcBat) {
  Drive d;
  d.put({"SRC\\A.TXT=new a\n", "SRC\\B.TXT=same\n", "DST\\A.TXT=old\n", "DST\\B.TXT=same\n",
         "QNRC.BAT=@ECHO OFF\nECHO %1 %2 %3\nCOPY %1 %2\n"});

  RunResult r = qntest::run(qntest::program("qncrc"), {"/S:D:\\SRC", "/T:D:\\DST"}, d.options());

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "D:\\SRC\\A.TXT D:\\DST D:\\DST\\A.TXT\r\n        1 file(s) copied\r\n");
  EXPECT_EQ(d.dir.read("DST/A.TXT"), "new a\r\n");
}

TEST(QncmdHooks, DateComparerHandsNewAndChangedFilesToQnfdBat) {
  Drive d;
  d.put({"SRC\\NEW.TXT=n\n", "SRC\\CHG.TXT=c2\n", "SRC\\SAME.TXT=s\n", "DST\\CHG.TXT=c1\n", "DST\\SAME.TXT=s\n",
         "LOG\\", "QNFD.BAT=@ECHO %1 %2 %3>>D:\\LOG\\QNFD.LOG\n@COPY %1 %3 > NUL\n"});
  qntest::set_mtime(d.dir.at("SRC/CHG.TXT"), 2002, 1, 1);
  qntest::set_mtime(d.dir.at("DST/CHG.TXT"), 2001, 1, 1);
  qntest::set_mtime(d.dir.at("SRC/SAME.TXT"), 2001, 1, 1);
  qntest::set_mtime(d.dir.at("DST/SAME.TXT"), 2001, 1, 1);

  RunResult r = qntest::run(qntest::program("qnfildat"), {"/S:D:\\SRC", "/T:D:\\DST"}, d.options());

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.dir.read("LOG/QNFD.LOG"),
            "D:\\SRC\\CHG.TXT D:\\DST D:\\DST\\CHG.TXT\r\nD:\\SRC\\NEW.TXT D:\\DST D:\\DST\\NEW.TXT\r\n");
  EXPECT_EQ(d.dir.read("DST/NEW.TXT"), "n\r\n");
  EXPECT_EQ(d.dir.read("DST/CHG.TXT"), "c2\r\n");
}

TEST(QncmdHooks, DailyRunnerRunsUpdayBatWhichCallsTheMapKeeper) {
  Drive d;
  d.put({"WORK\\KEEP.TMP=k\n", "WORK\\QNUPDAY.DAT=01-01-2000\n",
         "WORK\\UPDAY.BAT=@ECHO OFF\nQNMAP /S:*.TMP /C > NUL\nIF ERRORLEVEL 1 ECHO map failed\nECHO ran\n"});
  RunOptions o = d.options();
  o.cwd = d.dir.at("WORK");

  RunResult r = qntest::run(qntest::program("qnupday"), {}, o);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ran\r\n");
  EXPECT_EQ(d.dir.read("WORK/QNMAP.DAT"), "KEEP.TMP\r\nQNMAP.DAT\r\n");  // the map keeper lists its map too
  EXPECT_NE(d.dir.read("WORK/QNUPDAY.DAT"), "01-01-2000\r\n");
}

// ---- On a terminal.

TEST(QncmdTerminal, PromptPauseAndInterruptedBatch) {
  Drive d;
  d.put({"P.BAT=@ECHO OFF\nECHO before\nPAUSE\nECHO middle\nPAUSE\nECHO after\n"});
  qntest::PtySession s(qntest::program("qncmd"), {}, d.options());

  ASSERT_TRUE(s.wait_for("D:\\>"));
  s.send("P\r");
  ASSERT_TRUE(s.wait_for("Press any key to continue . . ."));
  std::size_t mark = s.output().size();
  s.send("x");
  ASSERT_TRUE(s.wait_for("middle", mark));
  ASSERT_TRUE(s.wait_for("Press any key to continue . . .", mark));
  s.interrupt();
  ASSERT_TRUE(s.wait_for("Terminate batch job (Y/N)?", mark));
  s.send("y");
  ASSERT_TRUE(s.wait_for("D:\\>", s.output().find("Terminate batch job")));
  EXPECT_EQ(s.output().find("after"), std::string::npos);
  s.send("EXIT\r");
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.terminal_normal());
}

// A failure shows once on a terminal: the DOS message alone. When the
// message goes into a file, the standard-error line still tells the
// terminal; through pipes both are kept (FailuresAreNamedOnStandardError).
TEST(QncmdTerminal, FailureShowsOnceOnTheTerminal) {
  struct Case {
    const char* command;
    std::string screen;  // the terminal shows each LF as CR LF
    std::string file;    // OUT.TXT afterwards
  };
  const Case cases[] = {
      {"COPY NONE.TXT X.TXT", "File not found\r\r\n        0 file(s) copied\r\r\n", ""},
      {"TYPE NONE.TXT > OUT.TXT", "qncmd: NONE.TXT: File not found\r\n", "File not found\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Drive d;
    qntest::PtySession s(qntest::program("qncmd"), {"/C", c.command}, d.options());
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(s.output(), c.screen);
    EXPECT_EQ(d.dir.exists("OUT.TXT") ? d.dir.read("OUT.TXT") : "", c.file);
  }
}

TEST(QncmdTerminal, AnsweringNoGoesOnWithTheBatch) {
  Drive d;
  d.put({"P.BAT=@ECHO OFF\nPAUSE\nECHO after\n"});
  qntest::PtySession s(qntest::program("qncmd"), {"/C", "P"}, d.options());

  ASSERT_TRUE(s.wait_for("Press any key to continue . . ."));
  s.interrupt();
  ASSERT_TRUE(s.wait_for("Terminate batch job (Y/N)?"));
  s.send("n");
  ASSERT_TRUE(s.wait_for("after"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.terminal_normal());
}

}  // namespace

namespace {

// Ctrl-C typed while a program's batch file runs reaches the program and its
// interpreter alike: the interpreter asks, the program waits for it.
TEST(QncmdTerminal, CtrlCInAHookIsTheInterpretersQuestion) {
  Drive d;
  d.put({"QNUPDAY.DAT=01-01-2000\n", "UPDAY.BAT=@ECHO OFF\nPAUSE\nECHO after\n"});
  qntest::PtySession s(qntest::program("qnupday"), {}, d.options());

  ASSERT_TRUE(s.wait_for("Press any key to continue . . ."));
  s.send("\x03");
  ASSERT_TRUE(s.wait_for("Terminate batch job (Y/N)?"));
  s.send("n");
  ASSERT_TRUE(s.wait_for("after"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.terminal_normal());
  EXPECT_NE(d.dir.read("QNUPDAY.DAT"), "01-01-2000\r\n");  // the program went on to its stamp
}

}  // namespace

namespace {

// One command run by "qncmd /C" with what standard input holds.
struct CommandCase {
  const char* what;
  Files before;
  std::string command;
  std::string input;   // standard input, as given
  std::string output;  // "\n" stands for CR LF
  int status;          // the error level the command left
  std::string err = "";
};

void run_commands(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.put(c.before);
    RunResult r = d.qncmd({"/C", c.command}, c.input);
    EXPECT_EQ(r.out, out(c.output));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

const Files kFruit = {"A.TXT=apple\nBanana\ncherry pie\nApple two\n", "B.TXT=no fruit here\n"};

TEST(QncmdFilters, Find) {
  run_commands({
      // A named file gets a header; the case of the text counts unless /I.
      {"named file", kFruit, "FIND \"pple\" A.TXT", "", "\n---------- A.TXT\napple\nApple two\n", 0},
      {"/I", kFruit, "find /i \"APPLE\" a.txt", "", "\n---------- A.TXT\napple\nApple two\n", 0},
      // /V the lines without it, /N their numbers in the file, both at once.
      {"/V /N", kFruit, "FIND /V /N \"pple\" A.TXT", "", "\n---------- A.TXT\n[2]Banana\n[3]cherry pie\n", 0},
      // /C the count alone, per file; a file without a match still has its header.
      {"/C of two files", kFruit, "FIND /C \"an\" A.TXT B.TXT", "", "\n---------- A.TXT: 1\n\n---------- B.TXT: 0\n", 0},
      // Standard input (a pipe or a redirected file): no header; /C a bare number.
      {"pipe", kFruit, "TYPE A.TXT | FIND \"e\"", "", "apple\ncherry pie\nApple two\n", 0},
      {"redirected /C", kFruit, "FIND /C \"e\" < A.TXT", "", "3\n", 0},
      {"keyboard input", {}, "FIND \"b\"", "abc\nxyz\r\nbb\x1a" "b after the end\n", "abc\nbb\n", 0},
      // Quotes inside the text are doubled.
      {"quote in text", {"Q.TXT=say \"hi\"\nsay hi\n"}, "FIND \"\"\"hi\"\"\" Q.TXT", "", "\n---------- Q.TXT\nsay \"hi\"\n", 0},
      // Error level 1 when nothing was found, 2 when FIND could not search.
      {"nothing found", kFruit, "FIND \"kiwi\" A.TXT", "", "\n---------- A.TXT\n", 1},
      {"missing file", kFruit, "FIND \"pple\" NONE.TXT A.TXT", "",
       "File not found - NONE.TXT\n\n---------- A.TXT\napple\nApple two\n", 2,
       "qncmd: NONE.TXT: File not found - NONE.TXT\n"},
      {"no text", kFruit, "FIND A.TXT", "", "FIND: Parameter format not correct\n", 2,
       "qncmd: FIND: Parameter format not correct\n"},
      {"bad switch", kFruit, "FIND /X \"a\" A.TXT", "", "FIND: Invalid switch\n", 2, "qncmd: FIND: Invalid switch\n"},
  });
}

TEST(QncmdFilters, FindSetsTheErrorLevelForIf) {
  run_cases({{"errorlevel",
              kFruit,
              "@ECHO OFF\nFIND \"kiwi\" A.TXT > NUL\nIF ERRORLEVEL 1 ECHO no kiwi\nFIND \"apple\" A.TXT > NUL\n"
              "IF NOT ERRORLEVEL 1 ECHO apple\n",
              {},
              "no kiwi\napple\n",
              0,
              kFruit}});
}

TEST(QncmdFilters, Sort) {
  const Files names = {"N.TXT=delta 4\nAlpha 9\nbravo 1\nalpha 2\n\ncharlie 3\n"};
  run_commands({
      // Without regard to case; equal lines keep their order; the empty line first.
      {"redirected", names, "SORT < N.TXT", "", "\nalpha 2\nAlpha 9\nbravo 1\ncharlie 3\ndelta 4\n", 0},
      {"reversed", names, "SORT /R N.TXT", "", "delta 4\ncharlie 3\nbravo 1\nAlpha 9\nalpha 2\n\n", 0},
      // /+n compares from column n ("e 3" for charlie); shorter lines compare as empty.
      {"column", names, "TYPE N.TXT | SORT /+7", "", "\nbravo 1\nalpha 2\ndelta 4\nAlpha 9\ncharlie 3\n", 0},
      {"column past the lines", names, "SORT /+40 < N.TXT", "", "delta 4\nAlpha 9\nbravo 1\nalpha 2\n\ncharlie 3\n", 0},
      // Keyboard input ends at Ctrl-Z; a last line without its end counts.
      {"keyboard", {}, "SORT", "b\na\x1a" "z\n", "a\nb\n", 0},
      {"last line without end", {}, "SORT", "b\na", "a\nb\n", 0},
      {"missing file", {}, "SORT NONE.TXT", "", "File not found\n", 1, "qncmd: NONE.TXT: File not found\n"},
      {"bad switch", names, "SORT /Q < N.TXT", "", "Invalid switch - /Q\n", 1, "qncmd: Invalid switch - /Q\n"},
  });
}

TEST(QncmdFilters, MorePassesThroughWhenNotOnATerminal) {
  const Files text = {"L.TXT=one\ntwo\x1a" "after the end\n"};
  run_commands({
      {"redirected", text, "MORE < L.TXT", "", "one\ntwo\n", 0},
      {"named", text, "MORE L.TXT", "", "one\ntwo\n", 0},
      {"pipe", text, "TYPE L.TXT | MORE", "", "one\ntwo\n", 0},
      {"missing file", {}, "MORE NONE.TXT", "", "File not found\n", 0, "qncmd: NONE.TXT: File not found\n"},
  });
}

TEST(QncmdFilters, ChoiceFromPipedKeys) {
  run_commands({
      // Y and N by default, in any case; the error level is the key's position.
      {"default keys", {}, "CHOICE Go on", "n", "Go on [Y,N]?N\n", 2},
      // Other keys are passed over (with a beep on the terminal).
      {"own keys", {}, "CHOICE /C:abc Pick one", "x\r\nb", "Pick one [A,B,C]?B\n", 2},
      {"switch without colon", {}, "CHOICE /Cxyz", "z", "[X,Y,Z]?Z\n", 3},
      // /N shows no keys; /S makes the case count.
      {"/N", {}, "CHOICE /N /C:12 Number:", "1", "Number:1\n", 1},
      {"/S", {}, "CHOICE /S /C:aA", "A", "[a,A]?A\n", 2},
      // The end of the input: 255, or the default of /T at once.
      {"end of input", {}, "CHOICE Go on", "", "Go on [Y,N]?\n", 255},
      {"end of input with /T", {}, "CHOICE /T:N,30 Go on", "", "Go on [Y,N]?N\n", 2},
      // Errors: 255 and the words.
      {"default not a key", {}, "CHOICE /C:AB /T:C,5", "", "CHOICE: timeout default not in specified (or default) choices\n",
       255, "qncmd: CHOICE: timeout default not in specified (or default) choices\n"},
      {"bad timeout", {}, "CHOICE /T:Y,100", "", "CHOICE: incorrect timeout syntax. Expected form Tc,nn or T:c,nn\n", 255,
       "qncmd: CHOICE: incorrect timeout syntax. Expected form Tc,nn or T:c,nn\n"},
      {"duplicate keys", {}, "CHOICE /C:aba", "", "CHOICE: duplicate choices\n", 255,
       "qncmd: CHOICE: duplicate choices\n"},
  });
}

TEST(QncmdFilters, ChoiceInABatchFile) {
  run_cases({{"menu",
              {},
              "@ECHO OFF\nCHOICE /C:ABC Which\nIF ERRORLEVEL 3 GOTO C\nIF ERRORLEVEL 2 GOTO B\nECHO first\nGOTO END\n"
              ":B\nECHO second\nGOTO END\n:C\nECHO third\n:END\n",
              {},
              "Which [A,B,C]?\nthird\n",  // no key: 255, which IF ERRORLEVEL 3 takes
              255,
              {}}});
}

// A host whose key waits the test answers: each wait takes the next answer,
// "" meaning that the time given passed without a key; after the last one
// the input has ended. The drive D: is a fresh directory.
class ScriptedKeys : public qntest::ProxyHost {
 public:
  ScriptedKeys(std::string drive, std::vector<std::string> answers)
      : ProxyHost(), drive_(std::move(drive)), answers_(std::move(answers)) {}
  std::string getenv(const std::string& name) override {
    return name == "DOS_DRIVE_D" ? drive_ : inner_process_.getenv(name);
  }
  dos::HostError getcwd(std::string* cwd) override {
    *cwd = drive_;
    return dos::kErrNone;
  }
  bool keyboard_is_terminal() override { return false; }
  void keyboard_raw(bool) override {}
  bool stream_is_terminal(dos::Stream) override { return false; }
  bool terminal_write(const std::string&) override { return false; }
  int key_bytes(char* buffer, std::size_t size, int timeout_ms) override {
    waits.push_back(timeout_ms);
    if (answers_.empty() || size == 0) return -1;
    std::string a = answers_.front();
    answers_.erase(answers_.begin());
    if (a.empty()) {
      if (timeout_ms < 0) throw std::logic_error("a wait without a time limit timed out");
      return 0;
    }
    a.copy(buffer, std::min(size, a.size()));
    return static_cast<int>(std::min(size, a.size()));
  }
  std::vector<int> waits;  // the time limit of each wait, in milliseconds (-1: none)

 private:
  std::string drive_;
  std::vector<std::string> answers_;
};

TEST(QncmdFilters, ChoiceTakesItsDefaultWhenTheTimePasses) {
  struct Case {
    const char* command;
    std::vector<std::string> answers;
    std::string out;
    int status;
    std::vector<int> waits;
  };
  const Case cases[] = {
      // No key within 7 seconds: the default.
      {"CHOICE /C:ync /T:c,07 Continue", {""}, "Continue [Y,N,C]?C\r\n", 3, {7000}},
      // A key in time is taken.
      {"CHOICE /T:N,5", {"y"}, "[Y,N]?Y\r\n", 1, {5000}},
      // A wrong key ends the time limit: the next wait has none.
      {"CHOICE /T:N,5", {"x", "y"}, "[Y,N]?Y\r\n", 1, {5000, -1}},
      // No time at all: the default unless a key is already there.
      {"CHOICE /T:Y,0", {""}, "[Y,N]?Y\r\n", 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    ScriptedKeys host(dir.path(), c.answers);
    std::vector<std::string> args = {"qncmd", "/C", c.command};
    qntest::InProcessRun run = qntest::run_in_process(qn::kProgram, args, host);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(host.waits, c.waits);
  }
}

// The lines "line 1" to "line n", each ended by CR LF.
std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(QncmdFilters, MorePagesOnATerminal) {
  for (const char* command : {"TYPE L.TXT | MORE", "MORE < L.TXT", "MORE L.TXT"}) {
    SCOPED_TRACE(command);
    Drive d;
    // 30 lines, the third one wrapping into two rows of the screen.
    std::string text = numbered_lines(30);
    text.insert(text.find("line 3") + 6, std::string(80, 'x'));
    d.dir.write("L.TXT", text);
    qntest::PtySession s(qntest::program("qncmd"), {"/C", command}, d.options());

    ASSERT_TRUE(s.waiting_for_key());
    // 23 lines in 24 rows, then the question; the terminal shows LF as CR LF.
    std::string first;
    for (int i = 1; i <= 23; ++i) {
      first += "line " + std::to_string(i) + (i == 3 ? std::string(80, 'x') : "") + "\r\r\n";
    }
    EXPECT_EQ(s.output(), first + "-- More --");
    s.send(" ");
    EXPECT_EQ(s.finish(), 0);
    std::string rest;
    for (int i = 24; i <= 30; ++i) rest += "line " + std::to_string(i) + "\r\r\n";
    EXPECT_EQ(s.output(), first + "-- More --\r\r\n" + rest);
    EXPECT_TRUE(s.terminal_normal());
  }
}

TEST(QncmdFilters, MoreEndsAtAnInterrupt) {
  Drive d;
  d.dir.write("L.TXT", numbered_lines(60));
  d.dir.write("M.BAT", crlf("@ECHO OFF\nMORE < L.TXT\nECHO after\n"));
  qntest::PtySession s(qntest::program("qncmd"), {"/C", "M"}, d.options());

  ASSERT_TRUE(s.wait_for("-- More --"));
  s.interrupt();
  ASSERT_TRUE(s.wait_for("Terminate batch job (Y/N)?"));
  s.send("y");
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(s.output().find("line 25"), std::string::npos);
  EXPECT_EQ(s.output().find("after"), std::string::npos);
  EXPECT_TRUE(s.terminal_normal());
}

TEST(QncmdFilters, ChoiceOnATerminal) {
  Drive d;
  d.dir.write("C.BAT", crlf("@ECHO OFF\nCHOICE /C:ABC Pick\nIF ERRORLEVEL 3 ECHO third\n"));
  qntest::PtySession s(qntest::program("qncmd"), {"/C", "C"}, d.options());

  ASSERT_TRUE(s.waiting_for_key());
  EXPECT_EQ(s.output(), "Pick [A,B,C]?");
  s.send("x");  // not a choice: a beep
  ASSERT_TRUE(s.wait_for("\a"));
  s.send("c");
  EXPECT_EQ(s.finish(), 3);
  EXPECT_EQ(s.output(), "Pick [A,B,C]?\aC\r\r\nthird\r\r\n");
  EXPECT_TRUE(s.terminal_normal());
}

TEST(QncmdFilters, ChoiceInterruptedAsksToEndTheBatch) {
  Drive d;
  d.dir.write("C.BAT", crlf("@ECHO OFF\nCHOICE Go on\nIF ERRORLEVEL 1 ECHO chose\nECHO after\n"));
  qntest::PtySession s(qntest::program("qncmd"), {"/C", "C"}, d.options());

  ASSERT_TRUE(s.waiting_for_key());
  s.interrupt();
  ASSERT_TRUE(s.wait_for("Terminate batch job (Y/N)?"));
  s.send("n");
  EXPECT_EQ(s.finish(), 0);
  // The error level is 0 after the interrupt; the batch file goes on.
  EXPECT_EQ(s.output(), "Go on [Y,N]?^C\r\r\nTerminate batch job (Y/N)?N\r\r\nafter\r\r\n");
}

TEST(QncmdFilters, HostProgramsOfTheseNamesNeverRun) {
  // Programs named like the filters, first in the host PATH: none may run.
  Drive d;
  TempDir bin;
  for (const char* name : {"find", "sort", "more", "choice", "FIND", "SORT", "MORE", "CHOICE"}) {
    bin.write(name, "#!/bin/sh\necho host program\n");
    fs::permissions(bin.at(name), fs::perms::owner_all);
  }
  RunOptions o = d.options("y");
  for (auto& [name, value] : o.env) {
    if (name == "PATH") value = bin.path() + ":" + value;
  }
  d.dir.write("A.TXT", "b\r\na\r\n");
  d.dir.write("T.BAT", crlf("@ECHO OFF\nFIND \"a\" < A.TXT\nSORT < A.TXT\nMORE < A.TXT\nCHOICE\n"));
  RunResult r = qntest::run(qntest::program("qncmd"), {"T"}, o);
  EXPECT_EQ(r.out, "a\r\na\r\nb\r\nb\r\na\r\n[Y,N]?Y\r\n");
}

}  // namespace

namespace {

// A tree for DIR: files of known sizes and dates, one hidden, directories two deep.
void dir_tree(const Drive& d) {
  d.put({"B.TXT=bb\n", "A.DOC=aaaa\n", "C.TXT=c\n", "H.TXT=hidden\n", "SUB\\", "SUB\\D.TXT=dddd dd\n", "SUB\\DEEP\\",
         "SUB\\DEEP\\E.TXT=e\n", "SUB\\DEEP\\F.BIN=ffff\n"});
  qntest::set_mtime(d.dir.at("B.TXT"), 2024, 5, 2, 9, 15);
  qntest::set_mtime(d.dir.at("A.DOC"), 2024, 5, 3, 14, 0);
  qntest::set_mtime(d.dir.at("C.TXT"), 2023, 1, 1, 0, 5);
  qntest::set_mtime(d.dir.at("H.TXT"), 2024, 5, 1);
  qntest::set_dos_attr(d.dir.at("H.TXT"), 0x22);
  qntest::set_mtime(d.dir.at("SUB/D.TXT"), 2024, 6, 1, 8);
  qntest::set_mtime(d.dir.at("SUB/DEEP/E.TXT"), 2024, 6, 2, 8);
  qntest::set_mtime(d.dir.at("SUB/DEEP/F.BIN"), 2024, 6, 3, 8);
  qntest::set_mtime(d.dir.at("SUB/DEEP"), 2024, 6, 4, 8);
  qntest::set_mtime(d.dir.at("SUB"), 2024, 6, 5, 8);
}

TEST(QncmdDir, Switches) {
  struct Case {
    const char* command;
    std::string out;  // without the last line, "bytes free", when the listing has one
  };
  const std::string head = " Volume in drive D has no label\n Directory of D:\\\n\n";
  const Case cases[] = {
      // /O: directories first, then by name; hidden files left out.
      {"DIR /O", head + "SUB          <DIR>     06-05-24   8:00a\nA        DOC         6 05-03-24   2:00p\n"
                        "B        TXT         4 05-02-24   9:15a\nC        TXT         3 01-01-23  12:05a\n"
                        "        4 file(s)         13 bytes\n"},
      // By size, largest first; by date; by extension, then name reversed.
      {"DIR *.* /O-S", head + "A        DOC         6 05-03-24   2:00p\nB        TXT         4 05-02-24   9:15a\n"
                              "C        TXT         3 01-01-23  12:05a\nSUB          <DIR>     06-05-24   8:00a\n"
                              "        4 file(s)         13 bytes\n"},
      // Any /A shows hidden files unless it refuses them.
      {"DIR /OD /A-D", head + "C        TXT         3 01-01-23  12:05a\nH        TXT         8 05-01-24  12:00p\n"
                              "B        TXT         4 05-02-24   9:15a\nA        DOC         6 05-03-24   2:00p\n"
                              "        4 file(s)         21 bytes\n"},
      {"DIR /OD /A-D-H", head + "C        TXT         3 01-01-23  12:05a\nB        TXT         4 05-02-24   9:15a\n"
                                "A        DOC         6 05-03-24   2:00p\n        3 file(s)         13 bytes\n"},
      {"DIR /O:E-N", head + "SUB          <DIR>     06-05-24   8:00a\nA        DOC         6 05-03-24   2:00p\n"
                            "C        TXT         3 01-01-23  12:05a\nB        TXT         4 05-02-24   9:15a\n"
                            "        4 file(s)         13 bytes\n"},
      // /A alone shows hidden files too; /AH only them; /AD only directories.
      {"DIR *.TXT /A /ON", head + "B        TXT         4 05-02-24   9:15a\nC        TXT         3 01-01-23  12:05a\n"
                                  "H        TXT         8 05-01-24  12:00p\n        3 file(s)         15 bytes\n"},
      {"DIR /A:H", head + "H        TXT         8 05-01-24  12:00p\n        1 file(s)          8 bytes\n"},
      {"DIR /AD", head + "SUB          <DIR>     06-05-24   8:00a\n        1 file(s)          0 bytes\n"},
      // /W: five names to a row, 16 columns each, directories in brackets.
      {"DIR /W /ON /A", head + "A.DOC           B.TXT           C.TXT           H.TXT           [SUB]\n"
                               "        5 file(s)         21 bytes\n"},
      {"DIR /W /OGN", head + "[SUB]           A.DOC           B.TXT           C.TXT\n        4 file(s)         13 bytes\n"},
      // /S: each directory with entries, parents first, then the totals.
      {"DIR *.TXT /S /ON",
       " Volume in drive D has no label\n Directory of D:\\\n\n"
       "B        TXT         4 05-02-24   9:15a\nC        TXT         3 01-01-23  12:05a\n"
       "        2 file(s)              7 bytes\n\n"
       " Directory of D:\\SUB\n\nD        TXT         9 06-01-24   8:00a\n        1 file(s)              9 bytes\n\n"
       " Directory of D:\\SUB\\DEEP\n\nE        TXT         3 06-02-24   8:00a\n"
       "        1 file(s)              3 bytes\n\nTotal files listed:\n        4 file(s)             19 bytes\n"},
      {"DIR SUB\\*.BIN /S", " Volume in drive D has no label\n Directory of D:\\SUB\\DEEP\n\n"
                            "F        BIN         6 06-03-24   8:00a\n        1 file(s)              6 bytes\n\n"
                            "Total files listed:\n        1 file(s)              6 bytes\n"},
      // /B /S: full names.
      {"DIR /B /S /ON *.TXT", "D:\\B.TXT\nD:\\C.TXT\nD:\\SUB\\D.TXT\nD:\\SUB\\DEEP\\E.TXT\n"},
      {"DIR /B /A:-D /O-N SUB\\DEEP", "F.BIN\nE.TXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Drive d;
    dir_tree(d);
    RunResult r = d.qncmd({"/C", c.command});
    EXPECT_EQ(r.status, 0);
    std::string listing = r.out;
    if (c.out.rfind(" Volume", 0) == 0) {
      std::size_t last = listing.rfind("\r\n", listing.size() - 3);
      ASSERT_NE(last, std::string::npos);
      EXPECT_TRUE(std::regex_match(listing.substr(last + 2), std::regex(" {17,}[0-9]+ bytes free\r\n"))) << listing;
      listing.resize(last + 2);
    }
    EXPECT_EQ(listing, out(c.out));
  }
}

TEST(QncmdDir, SwitchErrors) {
  run_commands({
      {"unknown switch", {}, "DIR /X", "", "Invalid switch - X\n", 1, "qncmd: /X: Invalid switch - X\n"},
      {"unknown attribute", {}, "DIR /A:Q", "", "Invalid switch - A:Q\n", 1, "qncmd: /A:Q: Invalid switch - A:Q\n"},
      {"unknown order", {}, "DIR /OZ", "", "Invalid switch - OZ\n", 1, "qncmd: /OZ: Invalid switch - OZ\n"},
      {"nothing in any directory", {"SUB\\"}, "DIR *.NO /S", "", " Volume in drive D has no label\n\nFile not found\n",
       1, "qncmd: *.NO: File not found\n"},
  });
}

TEST(QncmdDir, PausesAfterEachScreen) {
  Drive d;
  for (int i = 1; i <= 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    d.dir.write(name, "");
    qntest::set_mtime(d.dir.at(name), 2024, 1, 2, 3, 4);
  }
  RunResult r = d.qncmd({"/C", "DIR /P /ON"}, "xy");
  std::string expected = " Volume in drive D has no label\r\n Directory of D:\\\r\n\r\n";
  auto line = [](int i) {
    char text[64];
    std::snprintf(text, sizeof text, "F%02d      TXT         0 01-02-24   3:04a\r\n", i);
    return std::string(text);
  };
  for (int i = 1; i <= 20; ++i) expected += line(i);
  expected += "Press any key to continue . . .\r\n(continuing D:\\)\r\n";
  for (int i = 21; i <= 25; ++i) expected += line(i);
  expected += "       25 file(s)          0 bytes\r\n";
  ASSERT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::regex_match(r.out.substr(expected.size()), std::regex(" +[0-9]+ bytes free\r\n"))) << r.out;
}

TEST(QncmdDel, PromptAsksForEachFile) {
  const Files three = {"A.TXT=a\n", "B.TXT=b\n", "C.DOC=c\n", "SUB\\", "SUB\\D.TXT=d\n"};
  struct Case {
    const char* what;
    std::string command, keys, out;
    Files after;
  };
  const Case cases[] = {
      // Y and N in either case; other keys are passed over. No question for all files.
      {"each answered", "DEL /P *.*", "yqN\r\nY",
       "D:\\A.TXT,    Delete (Y/N)?Y\nD:\\B.TXT,    Delete (Y/N)?N\nD:\\C.DOC,    Delete (Y/N)?Y\n",
       {"B.TXT=b\n", "SUB\\", "SUB\\D.TXT=d\n"}},
      // The input ends: nothing more is deleted.
      {"input ends", "DEL SUB\\*.TXT /P", "", "D:\\SUB\\D.TXT,    Delete (Y/N)?\n", three},
      {"input ends part-way", "ERASE *.TXT /P", "n", "D:\\A.TXT,    Delete (Y/N)?N\nD:\\B.TXT,    Delete (Y/N)?\n",
       three},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    d.put(three);
    RunResult r = d.qncmd({"/C", c.command}, c.keys);
    EXPECT_EQ(r.out, out(c.out));
    EXPECT_EQ(r.status, 0);
    Files expected;
    for (const auto& f : c.after) expected.push_back(crlf(f));
    EXPECT_EQ(d.snapshot(), expected);
  }
}

}  // namespace
