// The real process on Windows: environment, clock and zone, current
// directory, the programs it runs, Ctrl-C and the console's close.
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/internal.h"
#include "dos/win32_internal.h"

#include <shellapi.h>

namespace dos {
namespace win32 {

std::atomic<bool> g_catching{false};
std::atomic<bool> g_interrupted{false};
HANDLE g_interrupt_event = nullptr;
// While this program waits for the command interpreter, interrupts are the
// interpreter's business (it asks whether to end the batch job).
std::atomic<bool> g_child_has_interrupts{false};

namespace {

// Windows' own end of a program that Ctrl-C or Ctrl-Break ends: the status
// its default handler gives.
constexpr UINT kEndedByControlC = 0xC000013A;

BOOL WINAPI on_control(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (interrupt && g_child_has_interrupts.load()) return TRUE;
  if (event == CTRL_C_EVENT && g_catching.load()) {
    g_interrupted.store(true);
    if (g_interrupt_event) SetEvent(g_interrupt_event);
    wake_key_wait();
    return TRUE;
  }
  // Ctrl-C, Ctrl-Break, the console closed, the user logging off or the
  // system shutting down: the work files go, the console comes back, and the
  // program ends as Windows ends one on Ctrl-C. This runs on a thread of its
  // own, so the process ends here and now: the program's own thread makes
  // no further step.
  remove_work_files_now();
  restore_console_now();
  TerminateProcess(GetCurrentProcess(), kEndedByControlC);
  return TRUE;
}

// A handle closed at the end of its scope.
struct Owned {
  HANDLE h = nullptr;
  explicit Owned(HANDLE handle) : h(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The environment block of this process as "NAME=value" strings; the
// hidden entries of the drives' current directories ("=C:=C:\DIR") left out.
std::vector<std::string> environment_strings() {
  std::vector<std::string> vars;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return vars;
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    if (*e != L'=') vars.push_back(narrow(e));
  }
  FreeEnvironmentStringsW(block);
  return vars;
}

// The standard handles a program started now gets: distinct, valid ones.
std::vector<HANDLE> standard_handles(HANDLE* in, HANDLE* out, HANDLE* err) {
  *in = GetStdHandle(STD_INPUT_HANDLE);
  *out = GetStdHandle(STD_OUTPUT_HANDLE);
  *err = GetStdHandle(STD_ERROR_HANDLE);
  std::vector<HANDLE> handles;
  for (HANDLE h : {*in, *out, *err}) {
    if (!h || h == INVALID_HANDLE_VALUE) continue;
    bool listed = false;
    for (HANDLE other : handles) listed = listed || other == h;
    if (listed) continue;
    // Only an inheritable handle may be handed on; the list below keeps
    // every other inheritable handle of this process away from the child.
    if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) handles.push_back(h);
  }
  return handles;
}

// Starts `program` with the one command line made of `args`, its standard
// handles those of this program now, and waits for its end; *status is its
// exit code as Windows gives it. Starting is serialised: two starts at once
// would hand each child the other's standard handles.
HostError start_and_wait(const std::string& program, const std::vector<std::string>& args, int* status) {
  static std::mutex starting;
  std::wstring command =
      wide(is_interpreter_command(args) ? interpreter_command_line(args) : windows_command_line(args));
  // A bare name is looked for as Windows looks for one (the program's own
  // directory, the current one, the system's, then PATH); a path is taken
  // as it is.
  bool bare = program.find_first_of("\\/:") == std::string::npos;
  std::wstring application = wide(program);
  PROCESS_INFORMATION info{};
  {
    std::lock_guard<std::mutex> lock(starting);
    HANDLE in, out, err;
    std::vector<HANDLE> handles = standard_handles(&in, &out, &err);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list_memory(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    bool listed = !handles.empty() && InitializeProcThreadAttributeList(list, 1, 0, &size);
    if (listed && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                             handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      listed = false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    auto create = [&](bool with_list) {
      startup.StartupInfo.cb = with_list ? sizeof startup : sizeof startup.StartupInfo;
      startup.lpAttributeList = with_list ? list : nullptr;
      return CreateProcessW(bare ? nullptr : application.c_str(), command.data(), nullptr, nullptr,
                            handles.empty() ? FALSE : TRUE,
                            CREATE_UNICODE_ENVIRONMENT | (with_list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                            nullptr, &startup.StartupInfo, &info);
    };
    BOOL started = create(listed);
    DWORD why = started ? ERROR_SUCCESS : GetLastError();
    // A system that refuses one of the standard handles in the list (an
    // old console's pseudo-handle): handed on without the list, which costs
    // nothing more, for this program makes no other handle inheritable.
    if (!started && listed && why == ERROR_INVALID_PARAMETER) {
      started = create(false);
      why = started ? ERROR_SUCCESS : GetLastError();
    }
    if (listed) DeleteProcThreadAttributeList(list);
    if (!started) return error_of(why);
  }
  Owned process(info.hProcess);
  CloseHandle(info.hThread);
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return last_error();
  *status = static_cast<int>(code);
  return kErrNone;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool has_upper_ascii(const std::string& text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// FILETIME ticks (100 ns since 1601) from 1970 on.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;

class Win32Process final : public Process {
 public:
  std::string getenv(const std::string& name) override {
    std::wstring w = wide(name);
    DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
  }

  // The process's environment, and the C runtime's copy of it in step.
  HostError set_env(const std::string& name, const std::string& value) override {
    std::wstring w = wide(name);
    if (name.empty() || name.find('=') != std::string::npos) return kErrInvalid;
    std::wstring v = wide(value);
    if (!SetEnvironmentVariableW(w.c_str(), value.empty() ? nullptr : v.c_str()) &&
        !(value.empty() && GetLastError() == ERROR_ENVVAR_NOT_FOUND)) {
      return last_error();
    }
    _wputenv_s(w.c_str(), v.c_str());
    return kErrNone;
  }

  std::vector<std::string> environment() override { return environment_strings(); }

  HostError getcwd(std::string* cwd) override {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return last_error();
    std::wstring dir(n, L'\0');
    n = GetCurrentDirectoryW(n, dir.data());
    if (n == 0) return last_error();
    dir.resize(n);
    *cwd = narrow(dir);
    return kErrNone;
  }

  HostError chdir(const std::string& path) override {
    return SetCurrentDirectoryW(wide(path).c_str()) ? kErrNone : last_error();
  }

  time_t now() override { return std::time(nullptr); }
  HostTime now_precise() override {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    int64_t ticks = static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime) - kTicksTo1970;
    return HostTime{ticks / 10000000, static_cast<int32_t>((ticks % 10000000) * 100)};
  }
  int64_t monotonic_ns() override {
    static const int64_t frequency = [] {
      LARGE_INTEGER f;
      QueryPerformanceFrequency(&f);
      return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    int64_t count = c.QuadPart;
    // Whole seconds and the rest apart, so that no product overflows.
    return count / frequency * 1000000000 + count % frequency * 1000000000 / frequency;
  }
  void local_time(time_t t, std::tm* out) override { localtime_s(out, &t); }
  time_t from_local_time(std::tm* local) override { return std::mktime(local); }

  // The command interpreter: while it runs, Ctrl-C and Ctrl-Break reach it
  // (it shares the console) and this program lets them pass, as system()
  // does.
  HostError spawn_wait(const std::string& program, const std::vector<std::string>& args) override {
    g_child_has_interrupts.store(true);
    int status = 0;
    HostError err = start_and_wait(program, args, &status);
    g_child_has_interrupts.store(false);
    return err;
  }

  HostError spawn_status(const std::string& program, const std::vector<std::string>& args, int* status) override {
    return start_and_wait(program, args, status);
  }

  std::string self_path() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return {};
      if (n < path.size()) {
        path.resize(n);
        return narrow(path);
      }
      path.resize(path.size() * 2);
    }
  }

  // A regular file whose extension is one of PATHEXT's.
  bool executable(const std::string& path) override {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return !program_extension(path).empty();
  }

  std::vector<std::string> executable_names(const std::string& name) override {
    if (!program_extension(name).empty()) return {name};
    std::vector<std::string> names;
    bool lower = !has_upper_ascii(name);
    for (const std::string& ext : extensions()) names.push_back(name + (lower ? lower_ascii(ext) : ext));
    return names;
  }

  char path_list_separator() override { return ';'; }

  void catch_interrupts() override {
    if (!g_interrupt_event) g_interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_catching.store(true);
    take_ending_signals();
  }

  bool take_interrupt() override {
    bool was = g_interrupted.exchange(false);
    if (g_interrupt_event) ResetEvent(g_interrupt_event);
    return was;
  }

 private:
  // The extensions of programs: PATHEXT's, else Windows' own default.
  std::vector<std::string> extensions() {
    std::string list = getenv("PATHEXT");
    if (list.empty()) list = ".COM;.EXE;.BAT;.CMD";
    std::vector<std::string> exts;
    std::string ext;
    for (char c : list + ";") {
      if (c != ';') {
        ext += c;
        continue;
      }
      if (ext.size() > 1 && ext[0] == '.') exts.push_back(ext);
      ext.clear();
    }
    return exts;
  }

  // The PATHEXT extension `path` ends in, "" for none.
  std::string program_extension(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find_first_of("\\/:", dot) != std::string::npos) return {};
    std::string ext = lower_ascii(path.substr(dot));
    for (const std::string& e : extensions()) {
      if (lower_ascii(e) == ext) return e;
    }
    return {};
  }
};

Win32Process g_process;

}  // namespace
}  // namespace win32

namespace detail {
Process& real_process() { return win32::g_process; }
}  // namespace detail

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(words[i]));
  LocalFree(words);
  return args;
}

void take_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetConsoleCtrlHandler(win32::on_control, TRUE);
    std::atexit(win32::restore_console_now);
  });
}

}  // namespace dos
