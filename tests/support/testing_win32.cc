// The tests' helpers on Windows: DOS attributes as the file's own, the
// host's records of a tree, and processes started with CreateProcessW,
// their standard streams through pipes. Paths are UTF-8 here and UTF-16 at
// every Win32 call.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "dos/command_line.h"
#include "tests/support/testing.h"
#include "tests/support/testing_internal.h"

namespace qntest {
namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A handle closed at the end of its scope.
struct Owned {
  HANDLE h = INVALID_HANDLE_VALUE;
  Owned() = default;
  explicit Owned(HANDLE handle) : h(handle) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      h = other.h;
      other.h = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  void reset() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// A pipe whose `inherited` end the child gets; the other end stays here.
void make_pipe(Owned& read_end, Owned& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
}

void keep_here(const Owned& end) { ::SetHandleInformation(end.h, HANDLE_FLAG_INHERIT, 0); }

Owned open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + narrow(path));
  return Owned(h);
}

// The environment block of a child: the options' variables over the fixed
// base, and the system's own root, which Windows programs need to load the
// system's libraries.
std::wstring environment_block(const RunOptions& options) {
  std::vector<std::string> env = child_environment(options);
  bool has_root = std::any_of(env.begin(), env.end(), [](const std::string& v) {
    return v.size() > 11 && _strnicmp(v.c_str(), "SYSTEMROOT=", 11) == 0;
  });
  if (!has_root) {
    wchar_t root[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (n > 0 && n < MAX_PATH) env.push_back("SystemRoot=" + narrow(std::wstring(root, n)));
  }
  std::wstring block;
  for (const std::string& v : env) block += wide(v) + L'\0';
  block += L'\0';
  return block;
}

// Starts `host_program` with `args` and the three standard handles given,
// which the child inherits, and no other handle of this process (so that a
// pipe's writing end held by one child does not keep another's open). No
// console: screen operations do nothing, as without a terminal on POSIX.
Owned start(const std::string& host_program, const std::vector<std::string>& args, const RunOptions& options,
            HANDLE in, HANDLE out, HANDLE err) {
  std::vector<std::string> argv = {host_program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring command = wide(dos::windows_command_line(argv));
  std::wstring application = wide(host_program);
  std::wstring env = environment_block(options);
  std::wstring cwd = wide(options.cwd.empty() ? std::string("\\") : options.cwd);

  // The same handle twice in the list is refused.
  std::vector<HANDLE> handles;
  for (HANDLE h : {in, out, err}) {
    if (std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE),
                                   nullptr, nullptr)) {
    throw std::runtime_error("cannot list the handles of a child");
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in;
  info.StartupInfo.hStdOutput = out;
  info.StartupInfo.hStdError = err;
  info.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS,
                                  env.data(), cwd.c_str(), &info.StartupInfo, &process);
  ::DeleteProcThreadAttributeList(list);
  if (!started) throw std::runtime_error("cannot start " + host_program);
  ::CloseHandle(process.hThread);
  return Owned(process.hProcess);
}

// Reads a pipe to its end.
std::string read_all(HANDLE pipe) {
  std::string text;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  return text;
}

int exit_status(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

// FILETIME as one count of 100-nanosecond ticks since 1601.
uint64_t ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

}  // namespace

uint64_t disk_usage(const std::string& host_path) {
  DWORD high = 0;
  DWORD low = ::GetCompressedFileSizeW(wide(host_path).c_str(), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) throw std::runtime_error("no such file: " + host_path);
  return (uint64_t{high} << 32) | low;
}

// The process's environment, which the layer reads, and the C runtime's
// copy, which its zone rules read, kept in step.
void set_env(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  ::_wputenv_s(wide(name).c_str(), wide(value).c_str());
  ::_tzset();
}

void unset_env(const std::string& name) {
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
  ::_wputenv_s(wide(name).c_str(), L"");
  ::_tzset();
}

bool on_windows() { return true; }

void set_dos_attr(const std::string& host_path, uint8_t attr) {
  DWORD keep = ::GetFileAttributesW(wide(host_path).c_str());
  if (keep == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no such file: " + host_path);
  constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE;
  DWORD value = (keep & ~kDosBits & ~DWORD{FILE_ATTRIBUTE_DIRECTORY}) | (attr & kDosBits);
  if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(wide(host_path).c_str(), value)) {
    throw std::runtime_error("SetFileAttributesW failed on " + host_path);
  }
}

uint8_t dos_attr(const std::string& host_path) {
  DWORD value = ::GetFileAttributesW(wide(host_path).c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return 0;
  return static_cast<uint8_t>(value & 0x27);
}

uint8_t shown_attr(uint8_t attr) {
  // Wine's own library has calls that Windows' lacks.
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return static_cast<uint8_t>(wine ? attr | 0x20 : attr);
}

void set_mtime(const std::string& host_path, int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc;
  FILETIME time;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &time)) {
    throw std::runtime_error("no such local time for " + host_path);
  }
  Owned file(::CreateFileW(wide(host_path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid() || !::SetFileTime(file.h, nullptr, &time, &time)) {
    throw std::runtime_error("SetFileTime failed on " + host_path);
  }
}

std::string mtime_text(const std::string& host_path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide(host_path).c_str(), GetFileExInfoStandard, &data)) return "missing";
  SYSTEMTIME utc, local;
  ::FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
  ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond);
  return buf;
}

std::string tree_snapshot(const std::string& root) {
  // The paths below the root in the root's own form (forward slashes).
  std::string base = narrow(fs::path(wide(root)).generic_wstring());
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(fs::path(wide(root))); it != fs::recursive_directory_iterator();
       ++it) {
    paths.push_back(narrow(it->path().generic_wstring()).substr(base.size()));
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::pair<DWORD, uint64_t>> files;  // volume and file number, in order of first sight
  std::ostringstream out;
  for (const std::string& rel : paths) {
    std::string path = base + rel;
    // Opened for no access at all: the file and its times stay as they are.
    Owned file(::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !::GetFileInformationByHandle(file.h, &info)) {
      out << rel << " vanished\n";
      continue;
    }
    auto id = std::make_pair(info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    auto seen = std::find(files.begin(), files.end(), id);
    if (seen == files.end()) seen = files.insert(files.end(), id);
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "%08lx", static_cast<unsigned long>(info.dwFileAttributes));
    out << rel << " attributes " << attributes << " links " << info.nNumberOfLinks << " file #"
        << (seen - files.begin()) << " mtime " << ticks(info.ftLastWriteTime);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      out << " reparse point";
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::ifstream in(fs::path(wide(path)), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out << " bytes " << bytes.str().size() << ":" << bytes.str();
    }
    out << "\n";
  }
  return out.str();
}

RunResult run(const std::string& host_program, const std::vector<std::string>& args, const RunOptions& options) {
  Owned in_read, in_write, out_read, out_write, err_read, err_write;
  make_pipe(in_read, in_write);
  keep_here(in_write);
  make_pipe(err_read, err_write);
  keep_here(err_read);
  Owned child_out;
  if (!options.stdout_file.empty()) {
    child_out = open_inheritable(wide(options.stdout_file), GENERIC_WRITE, CREATE_ALWAYS);
  } else {
    make_pipe(out_read, out_write);
    keep_here(out_read);
    if (options.stdout_closed) out_read.reset();  // a pipe nobody will read
  }
  HANDLE child_stdout = child_out.valid() ? child_out.h : out_write.h;
  Owned process = start(host_program, args, options, in_read.h, child_stdout, err_write.h);
  // Only the child holds its ends now, so each pipe ends when it does.
  in_read.reset();
  out_write.reset();
  err_write.reset();
  child_out.reset();

  // Feed the input and read standard error beside reading the output, so
  // that no side blocks.
  std::thread feeder([&in_write, &options] {
    std::size_t fed = 0;
    while (fed < options.input.size()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(options.input.size() - fed, 65536));
      if (!::WriteFile(in_write.h, options.input.data() + fed, chunk, &n, nullptr) || n == 0) break;
      fed += n;
    }
    in_write.reset();
  });
  std::string err_text;
  std::thread err_reader([&err_read, &err_text] { err_text = read_all(err_read.h); });
  RunResult result;
  if (out_read.valid()) result.out = read_all(out_read.h);
  feeder.join();
  err_reader.join();
  result.err = err_text;
  result.status = exit_status(process.h);
  return result;
}

struct Background::Child {
  Owned process;
  Owned out;  // the reading end of its standard output, never read
};

Background::Background(const std::string& host_program, const std::vector<std::string>& args,
                       const RunOptions& options)
    : child_(std::make_unique<Child>()) {
  Owned out_write;
  make_pipe(child_->out, out_write);
  keep_here(child_->out);
  Owned null = open_inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  child_->process = start(host_program, args, options, null.h, out_write.h, null.h);
}

Background::~Background() {
  if (child_->process.valid()) kill();
}

int Background::kill() {
  ::TerminateProcess(child_->process.h, static_cast<UINT>(kKilledStatus));
  int status = exit_status(child_->process.h);
  child_->process.reset();
  return status;
}

}  // namespace qntest
