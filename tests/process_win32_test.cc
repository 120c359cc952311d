// The Windows host's process and console: arguments through one quoted
// command line and back through GetCommandLineW, exit codes, redirection of
// the standard streams, the environment, programs found through PATHEXT,
// and keys from the console's input buffer.
//
// The children are this test program itself: started with QN_CHILD set, it
// does that one thing (before any test runs) and ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/host.h"
#include "dos/win32_internal.h"
#include "tests/support/testing.h"

namespace {

using dos::win32::wide;

// Writes through the console layer rather than straight to a handle, so the bytes go to whatever
// standard output the child inherited. In run_child that is the scratch file of a Redirected.
void child_say(const std::string& text) { dos::console().stdout_write(text.data(), text.size()); }

// The child's part: QN_CHILD says which.
//   args     each argument after the program's, in brackets, one per line
//   exit     ends with the status in QN_STATUS
//   copy     standard input to standard output
//   env      the value of QN_PROBE, and whether the C runtime sees the same
[[noreturn]] void child(const std::string& what) {
  // Stays 0 for every mode but "exit", and for an unknown mode name, so those children end with
  // status 0 as the tests expect.
  int status = 0;
  if (what == "args") {
    // Argc 0 and an argv holding only an empty string carry no arguments. So the expected output
    // can only come from program_arguments reading the command line the process was started with.
    static char dummy[] = "";
    char* none[] = {dummy};
    std::vector<std::string> args = dos::program_arguments(0, none);
    // Index 0 is the program's own path and is skipped. The brackets make empty arguments and
    // outer blanks visible, e.g. " lead" prints "[ lead]\n".
    for (std::size_t i = 1; i < args.size(); ++i) child_say("[" + args[i] + "]\n");
  } else if (what == "exit") {
    status = static_cast<int>(std::strtoul(dos::process().getenv("QN_STATUS").c_str(), nullptr, 0));
  } else if (what == "copy") {
    char buf[4096];
    DWORD n = 0;
    // Copies raw bytes until ReadFile fails or returns 0 bytes, which is end of file on the
    // scratch file the parent installs.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
      child_say(std::string(buf, n));
    }
  } else if (what == "env") {
    child_say("[" + dos::process().getenv("QN_PROBE") + "]\n");
  }
  // ExitProcess ends the child at once, so it never returns to kIsChild's initializer and
  // GoogleTest's main never runs a test in it.
  ExitProcess(static_cast<UINT>(status));
}

// Runs as the program starts, before GoogleTest looks at anything.
const bool kIsChild = [] {
  wchar_t what[16];
  // Returns 0 when the variable is unset or empty. It returns the needed size, 16 or more, when
  // the buffer is too small, so only n in 1..15 is a length actually copied.
  DWORD n = GetEnvironmentVariableW(L"QN_CHILD", what, 16);
  if (n > 0 && n < 16) {
    std::string w;
    // Mode names are short ASCII words, so narrowing each wchar_t to char is enough to compare
    // them.
    for (DWORD i = 0; i < n; ++i) w += static_cast<char>(what[i]);
    child(w);
  }
  // Only the parent gets here, since child() never returns; kIsChild is then false.
  return false;
}();

// A scratch file as a standard stream for the length of a scope; its
// bytes on request. The stream in force before comes back at the end.
class Redirected {
 public:
  // Order matters: the stream in force is saved first, then the scratch file is opened, filled and
  // rewound so a reader starts at its first byte. Only then is it installed.
  explicit Redirected(dos::Stream stream, const std::string& contents = "") : stream_(stream) {
    EXPECT_EQ(dos::console().keep_stream(stream, &saved_), dos::kErrNone);
    EXPECT_EQ(dos::console().open_scratch(&file_), dos::kErrNone);
    DWORD n = 0;
    if (!contents.empty()) {
      WriteFile(handle(), contents.data(), static_cast<DWORD>(contents.size()), &n, nullptr);
      SetFilePointer(handle(), 0, nullptr, FILE_BEGIN);
    }
    EXPECT_EQ(dos::console().replace_stream(stream, file_), dos::kErrNone);
  }
  ~Redirected() {
    // The saved stream is put back before either handle is closed, so the stream never refers to a
    // closed handle.
    dos::console().replace_stream(stream_, saved_);
    CloseHandle(reinterpret_cast<HANDLE>(saved_.id));
    CloseHandle(handle());
  }
  // Copies are forbidden because two objects would close the same handles twice.
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

  // Rewinds before reading, so it returns everything written to the file since it was opened,
  // including what a child wrote through the inherited handle.
  std::string text() {
    std::string all;
    SetFilePointer(handle(), 0, nullptr, FILE_BEGIN);
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(handle(), buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
    return all;
  }

 private:
  // The HostFile id holds a Windows HANDLE value.
  HANDLE handle() const { return reinterpret_cast<HANDLE>(file_.id); }
  dos::Stream stream_;
  dos::HostFile saved_;
  dos::HostFile file_;
};

// This test program run as a child doing `what`; its exit status, and what it
// wrote on standard output.
struct ChildRun {
  int status = -1;
  std::string out;
};

// QN_CHILD goes into this process's environment so the spawned copy inherits it. Output is
// redirected only around the spawn and read before Redirected's destructor restores it. QN_CHILD
// is then cleared so later spawns are ordinary runs.
ChildRun run_child(const std::string& what, const std::vector<std::string>& args) {
  std::string self = dos::process().self_path();
  dos::process().set_env("QN_CHILD", what);
  ChildRun run;
  {
    Redirected out(dos::Stream::kOutput);
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), args.begin(), args.end());
    // spawn_status waits for the child and stores its exit status in run.status.
    EXPECT_EQ(dos::process().spawn_status(self, argv, &run.status), dos::kErrNone);
    run.out = out.text();
  }
  dos::process().set_env("QN_CHILD", "");
  return run;
}

struct ArgumentCase {
  const char* what;
  std::vector<std::string> args;
};

const ArgumentCase kArguments[] = {
    {"plain words", {"plain", "/S:A", "*.TXT"}},
    {"blanks and tabs", {"two words", "a\tb", " lead", "trail "}},
    {"an empty argument", {"", "x", ""}},
    {"quotes", {"say \"hi\"", "\"", "\"\"", "a\"b\"c"}},
    {"backslashes of paths", {"C:\\dir\\file", "\\\\server\\share", "C:\\", "C:\\my dir\\"}},
    {"backslashes before quotes", {"a\\\"b", "a\\\\\"b", "\\\"", "end\\\\"}},
    {"characters beyond the ANSI code page", {"Grüße", "日本語", "\xF0\x9F\x98\x80"}},
    {"what a shell would take", {"a&b", "(x)", "$HOME", "%PATH%", "a|b", "<in", ">out", "^"}},
};

TEST(Win32Process, ArgumentsArriveThroughOneCommandLineAsGiven) {
  for (const ArgumentCase& c : kArguments) {
    // Each case starts one child, which prints every argument it received in brackets. Equality
    // with the given list shows quoting and unquoting lost nothing.
    ChildRun run = run_child("args", c.args);
    std::string expected;
    for (const std::string& a : c.args) expected += "[" + a + "]\n";
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, expected) << c.what;
  }
}

TEST(Win32Process, ExitCodesAreWindowsOwn) {
  // 256 needs more than a byte, and 0xC000013A is above INT_MAX, so the comparison is done as
  // unsigned to check all 32 bits come back.
  for (unsigned code : {0u, 1u, 3u, 255u, 256u, 0xC000013Au}) {
    dos::process().set_env("QN_STATUS", std::to_string(code));
    ChildRun run = run_child("exit", {});
    EXPECT_EQ(static_cast<unsigned>(run.status), code);
  }
  dos::process().set_env("QN_STATUS", "");
}

TEST(Win32Process, AProgramThatCannotStartIsReported) {
  int status = 0;
  qntest::TempDir dir;
  // A name in a fresh temporary directory cannot exist, so the spawn must fail with kErrNotFound
  // rather than produce a status.
  std::string missing = dir.path() + "\\NO-SUCH.EXE";
  EXPECT_EQ(dos::process().spawn_status(missing, {missing}, &status), dos::kErrNotFound);
}

TEST(Win32Process, ChildrenGetTheStreamsAsReplaced) {
  // Holds CR LF pairs, a Ctrl-Z byte and a 0xFF byte, which a text-mode reader could alter or stop
  // at. They must come back unchanged.
  const std::string text = "line one\r\nline two\r\n\x1a\xff bytes as they are";
  // Input stays redirected for the whole test, while run_child adds its own Redirected for output
  // inside it.
  Redirected in(dos::Stream::kInput, text);
  ChildRun run = run_child("copy", {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, text);
}

TEST(Win32Process, StandardOutputGoesOutByteForByte) {
  // The length 10 takes the nine characters written plus the literal's terminating NUL, so the
  // buffer holds two NUL bytes that must both pass through.
  const std::string bytes = std::string("A\r\nB\n\0C\x80\xfe", 10);
  std::string seen;
  {
    Redirected out(dos::Stream::kOutput);
    EXPECT_EQ(dos::console().stdout_write(bytes.data(), bytes.size()), dos::kErrNone);
    // While standard output is a scratch file the layer must not report it as a terminal.
    EXPECT_FALSE(dos::console().stream_is_terminal(dos::Stream::kOutput));
    seen = out.text();
  }
  EXPECT_EQ(seen, bytes);
}

TEST(Win32Process, EnvironmentIsSharedWithChildrenAndTheCRuntime) {
  // Non-ASCII letters, '=' and ';' all have to survive the trip through wide strings, the C
  // runtime and a child.
  const std::string value = "wert mit ü und = und ;";
  ASSERT_EQ(dos::process().set_env("QN_PROBE", value), dos::kErrNone);
  EXPECT_EQ(dos::process().getenv("QN_PROBE"), value);
  EXPECT_EQ(dos::process().getenv("qn_probe"), value) << "names are the same in any case";
  const wchar_t* crt = _wgetenv(L"QN_PROBE");
  ASSERT_NE(crt, nullptr);
  EXPECT_EQ(std::wstring(crt), wide(value));
  std::vector<std::string> all = dos::process().environment();
  int found = 0;
  for (const std::string& v : all) {
    if (v == "QN_PROBE=" + value) ++found;
    // Skips nothing itself; it asserts that environment() returns no entry starting with '='. On
    // an empty entry v[0] reads the terminator, which is not '='.
    EXPECT_NE(v[0], '=') << "the drives' hidden current directories are left out";
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(run_child("env", {}).out, "[" + value + "]\n");

  // Setting an empty value removes the variable: getenv gives "", _wgetenv gives null, and a child
  // sees nothing. Removing it again still succeeds.
  ASSERT_EQ(dos::process().set_env("QN_PROBE", ""), dos::kErrNone);
  EXPECT_EQ(dos::process().getenv("QN_PROBE"), "");
  EXPECT_EQ(_wgetenv(L"QN_PROBE"), nullptr);
  EXPECT_EQ(run_child("env", {}).out, "[]\n");
  EXPECT_EQ(dos::process().set_env("QN_PROBE", ""), dos::kErrNone) << "removing what is not there";
}

TEST(Win32Process, CurrentDirectoryMovesAndComesBack) {
  qntest::TempDir dir;
  std::string before;
  ASSERT_EQ(dos::process().getcwd(&before), dos::kErrNone);
  ASSERT_EQ(dos::process().chdir(dir.path()), dos::kErrNone);
  std::string now;
  ASSERT_EQ(dos::process().getcwd(&now), dos::kErrNone);
  // Attributes are compared rather than strings, so the check does not depend on the exact
  // spelling of the path getcwd returns.
  EXPECT_EQ(GetFileAttributesW(wide(now).c_str()), GetFileAttributesW(wide(dir.path()).c_str()));
  EXPECT_EQ(dos::process().chdir(dir.path() + "\\missing"), dos::kErrNotFound);
  ASSERT_EQ(dos::process().chdir(before), dos::kErrNone);
}

TEST(Win32Process, ProgramsAreFilesWithAnExtensionOfPathext) {
  qntest::TempDir dir;
  // Mixed case in the names checks that extensions match PATHEXT in any case. DIR.EXE, a directory
  // with a program's extension, must not count as a program.
  for (const char* name : {"TOOL.EXE", "tool.bat", "run.Cmd", "DATA.TXT", "NOEXT"}) dir.write(name, "x");
  dir.mkdir("DIR.EXE");
  struct Case {
    const char* name;
    bool runs;
  };
  const Case kCases[] = {{"TOOL.EXE", true}, {"tool.bat", true}, {"run.Cmd", true}, {"DATA.TXT", false},
                         {"NOEXT", false},   {"DIR.EXE", false}, {"MISSING.EXE", false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(dos::process().executable(dir.path() + "\\" + c.name), c.runs) << c.name;
  }
  // With PATHEXT narrowed to .TXT, only .TXT files count. An empty PATHEXT falls back to the four
  // extensions below, in that order, and a name already carrying an extension is returned as it
  // is.
  dos::process().set_env("PATHEXT", ".TXT");
  EXPECT_TRUE(dos::process().executable(dir.path() + "\\DATA.TXT"));
  EXPECT_FALSE(dos::process().executable(dir.path() + "\\TOOL.EXE"));
  EXPECT_EQ(dos::process().executable_names("qncmd"), (std::vector<std::string>{"qncmd.txt"}));
  dos::process().set_env("PATHEXT", "");
  EXPECT_EQ(dos::process().executable_names("qncmd"),
            (std::vector<std::string>{"qncmd.com", "qncmd.exe", "qncmd.bat", "qncmd.cmd"}));
  EXPECT_EQ(dos::process().executable_names("QNCMD.EXE"), (std::vector<std::string>{"QNCMD.EXE"}));
  EXPECT_EQ(dos::process().path_list_separator(), ';');
}

TEST(Win32Process, ItsOwnPathAndTheInterpreterBesideIt) {
  std::string self = dos::process().self_path();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(dos::process().executable(self));
  // COMSPEC is saved and cleared so interpreter_path is judged without it, and restored at the
  // end.
  std::string saved = dos::process().getenv("COMSPEC");
  dos::process().set_env("COMSPEC", "");
  std::string dir = dos::program_directory();
  // A prefix comparison: the program's own path must begin with program_directory().
  EXPECT_EQ(self.compare(0, dir.size(), dir), 0) << self << " in " << dir;
  // No qncmd beside the test program: the first name it would have.
  EXPECT_EQ(dos::interpreter_path(), dos::file_system().child_path(dir, "qncmd.com"));
  dos::process().set_env("COMSPEC", saved);
}

// The command interpreter takes a command as typed, quotes and all.
TEST(Win32Process, TheCommandInterpreterGetsTheCommandAsTyped) {
  // Skipped where no command interpreter is named.
  std::string comspec = dos::process().getenv("COMSPEC");
  if (comspec.empty()) GTEST_SKIP() << "no COMSPEC here";
  std::string self = dos::process().self_path();
  dos::process().set_env("QN_CHILD", "args");
  int status = -1;
  std::string out;
  {
    Redirected redirected(dos::Stream::kOutput);
    // The interpreter receives one /C string holding this program quoted, a quoted argument with a
    // blank, an escaped quote and a plain word. The child must see exactly three arguments.
    std::string command = "\"" + self + "\" \"two words\" a\\\"b x";
    EXPECT_EQ(dos::process().spawn_status(comspec, {comspec, "/C", command}, &status), dos::kErrNone);
    out = redirected.text();
  }
  dos::process().set_env("QN_CHILD", "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "[two words]\n[a\"b]\n[x]\n");
}

TEST(Win32Process, ClocksRunOn) {
  // Two readings in a row must never go backwards.
  int64_t a = dos::process().monotonic_ns();
  int64_t b = dos::process().monotonic_ns();
  EXPECT_GE(b, a);
  dos::HostTime precise = dos::process().now_precise();
  time_t now = dos::process().now();
  // The precise clock's seconds may not lie after now() nor more than 2 seconds before it, and its
  // nanoseconds must stay below one second.
  EXPECT_LE(precise.seconds, now);
  EXPECT_GE(precise.seconds + 2, now);
  EXPECT_GE(precise.nanoseconds, 0);
  EXPECT_LT(precise.nanoseconds, 1000000000);
  std::tm local{};
  dos::process().local_time(now, &local);
  // -1 lets from_local_time work out daylight saving itself, so the round trip returns the same
  // second.
  local.tm_isdst = -1;
  EXPECT_EQ(dos::process().from_local_time(&local), now);
}

// ---- Keys through the console's input buffer ---------------------------------

INPUT_RECORD key_event(bool down, WORD key, wchar_t c, WORD repeat = 1) {
  // Zero-initialised, so control-key state and scan code are 0 and only the fields set below
  // matter.
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = key;
  r.Event.KeyEvent.uChar.UnicodeChar = c;
  return r;
}

struct KeyCase {
  const char* what;
  std::vector<INPUT_RECORD> events;
  const char* bytes;
};

// Each case: a key pressed and released, Shift pressed alone first (it
// gives nothing).
std::vector<KeyCase> key_cases() {
  // Each key is preceded by Shift pressed and released, which must add no bytes to the result.
  auto press = [](WORD key, wchar_t c) {
    return std::vector<INPUT_RECORD>{key_event(true, VK_SHIFT, 0), key_event(false, VK_SHIFT, 0),
                                     key_event(true, key, c), key_event(false, key, c)};
  };
  // Backspace becomes 0x7F, not the '\b' the event carries. A repeat count of 3 gives the
  // character three times, and non-ASCII characters come out as UTF-8. The two halves of a
  // surrogate pair arrive as two key-down events and give one sequence.
  return {
      {"a letter", press('Y', L'y'), "y"},
      {"Enter", press(VK_RETURN, L'\r'), "\r"},
      {"Escape", press(VK_ESCAPE, 27), "\x1b"},
      {"Backspace", press(VK_BACK, L'\b'), "\x7f"},
      {"a letter beyond ASCII", press(0, 0xFC), "\xc3\xbc"},
      {"a character beyond 16 bits", {key_event(true, 0, 0xD83D), key_event(true, 0, 0xDE00)}, "\xF0\x9F\x98\x80"},
      {"a key held down", {key_event(true, 'A', L'a', 3)}, "aaa"},
      {"up", press(VK_UP, 0), "\x1b[A"},
      {"down", press(VK_DOWN, 0), "\x1b[B"},
      {"right", press(VK_RIGHT, 0), "\x1b[C"},
      {"left", press(VK_LEFT, 0), "\x1b[D"},
      {"Home", press(VK_HOME, 0), "\x1b[H"},
      {"End", press(VK_END, 0), "\x1b[F"},
      {"Insert", press(VK_INSERT, 0), "\x1b[2~"},
      {"Delete", press(VK_DELETE, 0), "\x1b[3~"},
      {"PgUp", press(VK_PRIOR, 0), "\x1b[5~"},
      {"PgDn", press(VK_NEXT, 0), "\x1b[6~"},
      {"F1", press(VK_F1, 0), "\x1bOP"},
      {"F4", press(VK_F4, 0), "\x1bOS"},
      {"F5", press(VK_F5, 0), "\x1b[15~"},
      {"F10", press(VK_F10, 0), "\x1b[21~"},
      {"F12", press(VK_F12, 0), "\x1b[24~"},
  };
}

TEST(ConsoleKeyEvents, BecomeTheBytesATerminalSends) {
  for (const KeyCase& c : key_cases()) {
    std::string bytes;
    // translate_key appends to bytes, so all events of one case accumulate into one string.
    for (const INPUT_RECORD& r : c.events) dos::win32::translate_key(r.Event.KeyEvent, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.what;
  }
}

// A console of this test's own as standard input, where Wine can give one
// (without a display it gives none that takes input).
class ConsoleKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // A console of its own, so that a Ctrl-C goes to no other program.
    FreeConsole();
    // Skips when no console can be made. AllocConsole fails while one is still attached, hence
    // FreeConsole first.
    if (!AllocConsole()) GTEST_SKIP() << "no console for this test (AllocConsole failed)";
    // Write access is requested because WriteConsoleInputW, used by press, needs GENERIC_WRITE on
    // the input handle.
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    DWORD events = 0;
    // Counting the pending events is a cheap probe that the console really accepts input.
    if (input_ == INVALID_HANDLE_VALUE || !GetNumberOfConsoleInputEvents(input_, &events)) {
      GTEST_SKIP() << "the console made for this test takes no input (error " << GetLastError()
                   << "; Wine without a display)";
    }
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    // Standard input becomes the new console before the buffer is flushed, so the layer reads the
    // keys press writes.
    SetStdHandle(STD_INPUT_HANDLE, input_);
    FlushConsoleInputBuffer(input_);
    dos::set_console(nullptr);  // no keys of an earlier case left
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a skip in SetUp, hence the check of input_ before the
    // handles are touched.
    dos::terminal_restore();
    if (input_ != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_INPUT_HANDLE, saved_);
      CloseHandle(input_);
    }
  }
  void press(const std::vector<INPUT_RECORD>& events) {
    DWORD n = 0;
    // An assertion failure here only returns from press; the calling test goes on.
    ASSERT_TRUE(WriteConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &n))
        << "error " << GetLastError();
    ASSERT_EQ(n, events.size());
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = nullptr;
};

TEST_F(ConsoleKeys, KeysAreReadRawAsATerminalSendsThem) {
  // Raw mode is set once; each case's events are written and read back within 1000 ms into a
  // buffer larger than the longest case.
  dos::console().keyboard_raw(true);
  for (const KeyCase& c : key_cases()) {
    press(c.events);
    char buf[64];
    int n = dos::console().key_bytes(buf, sizeof buf, 1000);
    // A timeout or error gives n of 0 or less, which compares as an empty string rather than
    // reading buf.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), c.bytes) << c.what;
  }
  char buf[8];
  // With every case's bytes consumed, a zero timeout must return 0 at once.
  EXPECT_EQ(dos::console().key_bytes(buf, sizeof buf, 0), 0) << "no key waiting";
}

TEST_F(ConsoleKeys, TheLayerReadsExtendedKeysAsDosCodes) {
  // Key-down events only: the letter reads as itself, while F1 and PgUp read as a NUL followed by
  // a code byte, 0x3B and 0x49.
  press({key_event(true, 'N', L'n'), key_event(true, VK_F1, 0), key_event(true, VK_PRIOR, 0)});
  EXPECT_EQ(dos::key_read(dos::KeyWait::kWait).text, "n");
  EXPECT_EQ(dos::key_read(dos::KeyWait::kWait).text, std::string("\0\x3b", 2));
  EXPECT_EQ(dos::key_read(dos::KeyWait::kWait).text, std::string("\0\x49", 2));
}

TEST_F(ConsoleKeys, AnInterruptEndsAKeyWait) {
  dos::catch_interrupts();
  // Called once first to clear any interrupt left from earlier.
  dos::interrupted();
  dos::console().keyboard_raw(true);
  // Process group 0 sends Ctrl-C to every process on this console, which is why SetUp gave the
  // test a console of its own.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  char buf[8];
  // A timeout of -1 waits without limit. The interrupt must end the wait with 0 bytes.
  EXPECT_EQ(dos::console().key_bytes(buf, sizeof buf, -1), 0);
  // The flag is reported once and then reset, so the second call is false.
  EXPECT_TRUE(dos::interrupted());
  EXPECT_FALSE(dos::interrupted());
}

// ---- The interpreter and the batch hooks -------------------------------------

// The directory of this test program, in the form Windows gives.
std::string own_directory() { return dos::file_system().parent_path(dos::process().self_path()); }

TEST(Win32Batch, QncmdRunsABatchFile) {
  qntest::TempDir dir;
  dir.write("MAIN.BAT",
            "@ECHO OFF\r\n"
            "ECHO start %1\r\n"
            "SET GREETING=hello\r\n"
            "IF \"%GREETING%\"==\"hello\" ECHO set and if\r\n"
            "IF NOT EXIST MISSING.TXT GOTO skip\r\n"
            "ECHO not skipped\r\n"
            ":skip\r\n"
            "CALL SUB.BAT one\r\n"
            "ECHO to a file> OUT.TXT\r\n"
            "TYPE OUT.TXT\r\n"
            "SORT < IN.TXT\r\n"
            "TYPE IN.TXT | FIND \"b\"\r\n"
            "process_win32_test \"x y\" z\r\n"
            "IF ERRORLEVEL 1 ECHO not reached\r\n"
            "ECHO end\r\n");
  dir.write("SUB.BAT", "ECHO in sub %1\r\n");
  dir.write("IN.TXT", "c\r\nb\r\na\r\n");
  qntest::RunOptions options;
  options.cwd = dir.path();
  // PATH points at this test program's directory so the batch line naming process_win32_test finds
  // it, and QN_CHILD=args makes that run print its arguments.
  options.env = {{"PATH", own_directory()}, {"QN_CHILD", "args"}};
  qntest::RunResult result = qntest::run(qntest::program("qncmd"), {"MAIN.BAT", "p1"}, options);
  // GOTO skips "not skipped", and the child's status 0 keeps ERRORLEVEL 1 from firing. The child's
  // lines end in "\n" alone, and its words arrive with the quotes kept on "x" and "y".
  EXPECT_EQ(result.out,
            "start p1\r\nset and if\r\nin sub one\r\nto a file\r\na\r\nb\r\nc\r\nb\r\n[\"x]\n[y\"]\n[z]\nend\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("OUT.TXT"), "to a file\r\n");
}

TEST(Win32Batch, TheDailyHookRunsThroughComspec) {
  std::string comspec = dos::process().getenv("COMSPEC");
  if (comspec.empty()) GTEST_SKIP() << "no COMSPEC here";
  qntest::TempDir dir;
  dir.write("UPDAY.BAT", "@ECHO OFF\r\nECHO ran> RAN.TXT\r\nECHO in the batch file\r\n");
  // The recorded date is in the past, so the run must call UPDAY.BAT through COMSPEC and then
  // record a new date.
  dir.write("QNUPDAY.DAT", "01-01-2020\r\n");
  qntest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"COMSPEC", comspec}};
  qntest::RunResult result = qntest::run(qntest::program("qnupday"), {}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("in the batch file\r\n"), std::string::npos) << result.out;
  EXPECT_EQ(dir.read("RAN.TXT"), "ran\r\n");
  EXPECT_NE(dir.read("QNUPDAY.DAT"), "01-01-2020\r\n") << "today's date recorded";
}

// The names reach the batch file through the interpreter as the program
// wrote them, and the batch file takes them apart as DOS would.
TEST(Win32Batch, TheDatesHookGetsItsFilesThroughComspec) {
  std::string comspec = dos::process().getenv("COMSPEC");
  if (comspec.empty()) GTEST_SKIP() << "no COMSPEC here";
  qntest::TempDir dir;
  dir.write("SRC\\A.TXT", "alpha");
  dir.mkdir("DST");
  dir.write("QNFD.BAT", "@ECHO OFF\r\nECHO [%1] [%2] [%3]>> LOG.TXT\r\n");
  qntest::RunOptions options;
  options.cwd = dir.path();
  options.env = {{"COMSPEC", comspec}};
  std::string upper;
  // Only ASCII letters are raised to upper case, matching the form the log is expected to show for
  // the paths.
  for (char c : dir.path()) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  qntest::RunResult result =
      qntest::run(qntest::program("qnfildat"), {"/S:" + dir.path() + "\\SRC", "/T:" + dir.path() + "\\DST"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  // Three names arrive as %1 to %3: the source file, the target directory and the target file.
  EXPECT_EQ(dir.read("LOG.TXT"),
            "[" + upper + "\\SRC\\A.TXT] [" + upper + "\\DST] [" + upper + "\\DST\\A.TXT]\r\n")
      << result.out;
}

}  // namespace
