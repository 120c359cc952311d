// The real file system on Windows: the Win32 calls on wide-character names
// in their long form ("\\?\C:\dir\file", taken as written), each entry
// reached through no reparse point (the Windows link) anywhere in its path.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "dos/internal.h"
#include "dos/win32_internal.h"

#include <winternl.h>

// Calls of the system's own library that the Win32 calls do not offer: a
// move into a directory given by its handle, and its status in Windows'
// error codes.
extern "C" {
NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG length,
                                    FILE_INFORMATION_CLASS info_class);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace dos {
namespace win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Information classes the headers lack: the system library's for its own
// calls (the file's number, a move), and SetFileInformationByHandle's for
// a deletion that removes the name at once.
constexpr int kFileInternalInformation = 6;
constexpr int kFileRenameInformation = 10;
constexpr int kFileDispositionInfoEx = 21;

bool separator(char c) { return c == '\\' || c == '/'; }

// Two names (or paths) equal without regard to case, as Windows compares
// them.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A host path taken apart: its root ("C:\" or "\\server\share\", with
// backslashes) and the components below it.
struct HostPath {
  std::string root;
  std::vector<std::string> names;
};

// The layer's absolute form: a drive's root or a share's, then names
// separated by "\" (or "/"), none empty, "." or "..". False for any other.
bool parse(const std::string& path, HostPath* out) {
  std::size_t at = 0;
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2])) {
    out->root = path.substr(0, 2) + "\\";
    at = 3;
  } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // \\server\share
    std::size_t server_end = path.find_first_of("\\/", 2);
    if (server_end == std::string::npos || server_end == 2) return false;
    std::size_t share_end = path.find_first_of("\\/", server_end + 1);
    if (share_end == std::string::npos) share_end = path.size();
    if (share_end == server_end + 1) return false;
    out->root = "\\\\" + path.substr(2, server_end - 2) + "\\" + path.substr(server_end + 1, share_end - server_end - 1) +
                "\\";
    at = share_end == path.size() ? share_end : share_end + 1;
  } else {
    return false;
  }
  out->names.clear();
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end])) ++end;
    std::string name = path.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    out->names.push_back(std::move(name));
    if (end == path.size()) break;
    at = end + 1;
    if (at == path.size()) return false;  // a separator at the end
  }
  return true;
}

// The long form the Win32 calls take as written: "\\?\C:\..." or
// "\\?\UNC\server\share\...". Names are then never changed by the call
// (no trailing dot or blank dropped, no device name taken for a device).
std::wstring long_form(const HostPath& p) {
  std::string s = p.root.size() > 2 && p.root[1] == ':' ? "\\\\?\\" + p.root : "\\\\?\\UNC\\" + p.root.substr(2);
  for (std::size_t i = 0; i < p.names.size(); ++i) {
    if (i) s += '\\';
    s += p.names[i];
  }
  return wide(s);
}

// The path of an open handle as the file system has it now ("\\?\C:\..."),
// links resolved.
HostError final_path(HANDLE h, std::wstring* out) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return last_error();
    if (n < buf.size()) {
      buf.resize(n);
      *out = std::move(buf);
      return kErrNone;
    }
    buf.resize(n);
  }
}

// The path of an open entry below its volume's root ("\dir\file"; "" for
// the root): the name Windows opened it by in the end, after any link it
// followed.
HostError name_in_volume(HANDLE h, std::wstring* out) {
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  for (;;) {
    if (GetFileInformationByHandleEx(h, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) break;
    DWORD err = GetLastError();
    if (err != ERROR_MORE_DATA || buffer.size() > (1u << 20)) return error_of(err);
    buffer.resize(buffer.size() * 4);
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  out->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  while (!out->empty() && out->back() == L'\\') out->pop_back();
  return kErrNone;
}

// Where a root lies: its volume, and its path there ("" for a drive's
// root; the share's, or the directory a substituted drive stands for,
// otherwise). Learnt once per root.
struct RootPlace {
  DWORD volume = 0;
  std::wstring name;
};
std::mutex g_roots_mutex;

// What `learn` finds of `root` through a handle on it, learnt once and kept
// in `known`.
template <typename T, typename Learn>
HostError learnt_of_root(std::map<std::string, T>& known, const std::string& root, T* out, Learn learn) {
  {
    std::lock_guard<std::mutex> lock(g_roots_mutex);
    auto it = known.find(root);
    if (it != known.end()) {
      *out = it->second;
      return kErrNone;
    }
  }
  HostPath p{root, {}};
  OwnedHandle h(CreateFileW(long_form(p).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return last_error();
  T value;
  if (HostError err = learn(h.get(), &value)) return err;
  std::lock_guard<std::mutex> lock(g_roots_mutex);
  known[root] = value;
  *out = std::move(value);
  return kErrNone;
}

std::map<std::string, RootPlace> g_roots;

HostError root_place(const std::string& root, RootPlace* out) {
  return learnt_of_root(g_roots, root, out, [](HANDLE h, RootPlace* place) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return last_error();
    place->volume = info.dwVolumeSerialNumber;
    return name_in_volume(h, &place->name);
  });
}

// Where a root lies as final paths say it ("\\?\C:" for C:\, but
// "\\?\UNC\server\share" for a drive letter mapped to a share, and the
// directory a substituted drive stands for), learnt once per root.
std::map<std::string, std::wstring> g_root_finals;

HostError root_final(const std::string& root, std::wstring* out) {
  return learnt_of_root(g_root_finals, root, out, [](HANDLE h, std::wstring* f) {
    if (HostError err = final_path(h, f)) return err;
    while (!f->empty() && f->back() == L'\\') f->pop_back();
    return kErrNone;
  });
}

// The serial number of the volume a final path lies on ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), learnt once per drive or share: asking a
// handle for it costs Wine a look at the disk each time.
std::map<std::wstring, DWORD> g_volume_serials;

bool volume_of(const std::wstring& final, DWORD* serial) {
  std::wstring root;
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    std::size_t server_end = final.find(L'\\', 8);
    std::size_t share_end = server_end == std::wstring::npos ? server_end : final.find(L'\\', server_end + 1);
    if (server_end == std::wstring::npos) return false;
    root = L"\\\\" + final.substr(8, (share_end == std::wstring::npos ? final.size() : share_end) - 8) + L"\\";
  } else if (final.size() >= 6 && final.compare(0, 4, L"\\\\?\\") == 0 && final[5] == L':') {
    root = final.substr(4, 2) + L"\\";
  } else {
    return false;
  }
  std::lock_guard<std::mutex> lock(g_roots_mutex);
  auto it = g_volume_serials.find(root);
  if (it == g_volume_serials.end()) {
    DWORD got = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &got, nullptr, nullptr, nullptr, 0)) return false;
    it = g_volume_serials.emplace(root, got).first;
  }
  *serial = it->second;
  return true;
}

// What GetFileInformationByHandle says of the entry open as `h`, and, under
// Wine, the entry's final path (else empty). Wine looks at the disk for the
// volume's serial at every GetFileInformationByHandle (about 1.5 ms): there
// the same is made of calls that stay cheap, the serial learnt once per
// drive from the final path (which Wine gives up to MAX_PATH only).
HostError entry_information(HANDLE h, BY_HANDLE_FILE_INFORMATION* info, std::wstring* final) {
  final->clear();
  if (!under_wine()) return GetFileInformationByHandle(h, info) ? kErrNone : last_error();
  std::wstring f;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  struct {
    LARGE_INTEGER index;
  } internal{};
  IO_STATUS_BLOCK io{};
  DWORD serial = 0;
  if (final_path(h, &f) != kErrNone || !volume_of(f, &serial) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
      NtQueryInformationFile(h, &io, &internal, sizeof internal, static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) < 0) {
    return GetFileInformationByHandle(h, info) ? kErrNone : last_error();
  }
  auto filetime = [](const LARGE_INTEGER& t) {
    FILETIME out;
    out.dwLowDateTime = t.LowPart;
    out.dwHighDateTime = static_cast<DWORD>(t.HighPart);
    return out;
  };
  info->dwFileAttributes = basic.FileAttributes;
  info->ftCreationTime = filetime(basic.CreationTime);
  info->ftLastAccessTime = filetime(basic.LastAccessTime);
  info->ftLastWriteTime = filetime(basic.LastWriteTime);
  info->dwVolumeSerialNumber = serial;
  info->nFileSizeHigh = static_cast<DWORD>(standard.EndOfFile.HighPart);
  info->nFileSizeLow = standard.EndOfFile.LowPart;
  info->nNumberOfLinks = standard.NumberOfLinks;
  info->nFileIndexHigh = static_cast<DWORD>(internal.index.HighPart);
  info->nFileIndexLow = internal.index.LowPart;
  while (!f.empty() && f.back() == L'\\') f.pop_back();
  *final = std::move(f);
  return kErrNone;
}

// The directory part of a path ("" for none).
std::wstring_view parent_part(std::wstring_view p) {
  auto slash = p.rfind(L'\\');
  return slash == std::wstring_view::npos ? std::wstring_view() : p.substr(0, slash);
}

// What the handle, opened by the path `p`, reached: its final path (or,
// where there is none, its volume and its name there) compared without
// regard to case, as Windows names compare, with where the path leads
// through no link. Another name in the last place only is a link there.
HostError check_reached(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info, const std::wstring& final,
                        const HostPath& p, Reached* reached) {
  std::wstring expected, actual;
  bool other_volume = false;
  if (!final.empty()) {
    if (HostError err = root_final(p.root, &expected)) return err;
    actual = final;
  } else {
    RootPlace root;
    if (HostError err = root_place(p.root, &root)) return err;
    if (HostError err = name_in_volume(h, &actual)) return err;
    expected = root.name;
    other_volume = info.dwVolumeSerialNumber != root.volume;
  }
  for (const std::string& n : p.names) expected += L"\\" + wide(n);
  if (other_volume) {
    *reached = Reached::kThroughLink;
  } else if (same_name(actual, expected)) {
    *reached = Reached::kNamed;
  } else if (!p.names.empty() && same_name(parent_part(actual), parent_part(expected))) {
    *reached = Reached::kLastIsLink;
  } else {
    *reached = Reached::kThroughLink;
  }
  return kErrNone;
}

bool is_reparse_point(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// FILETIME's ticks (100 ns since 1601-01-01) and the layer's times.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

HostTime time_of(int64_t ticks) {
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return HostTime{seconds - kSecondsFrom1601To1970, static_cast<int32_t>(rest * 100)};
}

int64_t ticks_of(const FILETIME& t) {
  return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

FILETIME filetime_of(HostTime t) {
  int64_t ticks = (t.seconds + kSecondsFrom1601To1970) * kTicksPerSecond + t.nanoseconds / 100;
  // Before 1601 Windows has no time; 0 would mean "leave it as it is".
  if (ticks < 1) ticks = 1;
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
  f.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return f;
}

// What the entry open as `h`, whose `info` was just read, is.
HostError stat_of(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info, HostStat* st) {
  *st = HostStat{};
  FILE_BASIC_INFO basic;
  if (HostError err = basic_info(h, &basic)) return err;
  if (is_reparse_point(info)) {
    st->type = HostStat::Type::kOther;
    st->link = true;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    st->type = HostStat::Type::kDirectory;
  } else {
    st->type = HostStat::Type::kRegular;
  }
  st->writable = st->type != HostStat::Type::kRegular || !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  st->id = FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  st->size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  st->mtime = time_of(ticks_of(info.ftLastWriteTime));
  st->ctime = time_of(basic.ChangeTime.QuadPart);
  return kErrNone;
}

HostError stat_handle(HANDLE h, HostStat* st) {
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe: kOther
    *st = HostStat{};
    return kErrNone;
  }
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring final;
  if (HostError err = entry_information(h, &info, &final)) return err;
  return stat_of(h, info, st);
}

HostError error_of_status(NTSTATUS status) { return error_of(RtlNtStatusToDosError(status)); }

// Whether the file system takes the deletion that removes the name at once
// (Windows 10 and later, NTFS); learnt at the first refusal.
std::atomic<bool> g_no_posix_delete{false};

// Deletes the entry open as `h` (opened with DELETE): its name goes at once
// where the file system can, else at the last close of the file.
HostError delete_open_entry(HANDLE h) {
  if (!g_no_posix_delete.load(std::memory_order_relaxed)) {
    FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    if (SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &ex,
                                   sizeof ex)) {
      return kErrNone;
    }
    DWORD err = GetLastError();
    if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION) {
      return error_of(err);
    }
    g_no_posix_delete.store(true, std::memory_order_relaxed);
  }
  FILE_DISPOSITION_INFO info{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) ? kErrNone : last_error();
}

// Hands each entry of the directory open as `dir` (".", ".." left out) to
// `visit`: read from the handle, so the listing is that directory's
// whatever its path leads to meanwhile.
template <typename Visit>
HostError list_directory(HANDLE dir, Visit visit) {
  std::vector<char> buffer(64 * 1024);
  std::string name;
  for (;;) {
    if (!GetFileInformationByHandleEx(dir, FileIdBothDirectoryInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      DWORD err = GetLastError();
      return err == ERROR_NO_MORE_FILES ? kErrNone : error_of(err);
    }
    for (std::size_t at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      std::wstring_view n(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (n != L"." && n != L"..") {
        name = narrow(n);
        if (!visit(name, e->FileAttributes)) return kErrNone;
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

// ---- Work files held for removal ------------------------------------------

// The work files this program made and has not closed. The Ctrl-C handler
// runs on a thread of its own, so a mutex guards the list.
struct WorkFile {
  HANDLE file;
  std::string path;
  FileId id;
};
std::mutex g_work_mutex;
std::vector<WorkFile> g_work_files;
std::atomic<bool> g_any_work_file{false};

void release_work_file(HANDLE file) {
  if (!g_any_work_file.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_work_mutex);
  auto it = std::find_if(g_work_files.begin(), g_work_files.end(), [&](const WorkFile& w) { return w.file == file; });
  if (it != g_work_files.end()) g_work_files.erase(it);
}

// The open flags of the layer's open mode.
struct OpenHow {
  DWORD access = 0;
  DWORD disposition = OPEN_EXISTING;
};

OpenHow open_how(OpenMode mode) {
  OpenHow how;
  if (mode & kOpenRead) how.access |= GENERIC_READ;
  if (mode & kOpenWrite) {
    // Appending: the right to add to the end only, so that every write
    // goes there.
    how.access |= (mode & kOpenAppend) ? (FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL |
                                          SYNCHRONIZE)
                                       : GENERIC_WRITE;
  }
  if (mode & kOpenCreate) how.disposition = (mode & kOpenExclusive) ? CREATE_NEW : OPEN_ALWAYS;
  // A file made here may have to be taken back (made through a link).
  if (how.disposition == CREATE_NEW) how.access |= DELETE;
  return how;
}

class Win32FileSystem final : public FileSystem {
 public:
  using S = const std::string&;

  // Paths are "C:\dir\file" (or "\\server\share\dir\file"); names compare
  // without regard to case.
  std::string root_path() override {
    wchar_t windows[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n >= 3 && n < MAX_PATH && windows[1] == L':') return narrow(std::wstring_view(windows, 2)) + "\\";
    return "C:\\";
  }

  std::string default_drive_root(char letter) override {
    if (letter < 'A' || letter > 'Z') return {};
    if (!(GetLogicalDrives() & (DWORD{1} << (letter - 'A')))) return {};
    return std::string(1, letter) + ":\\";
  }

  std::string child_path(S dir, std::string_view name) override {
    std::string p = dir;
    if (p.empty() || !separator(p.back())) p += '\\';
    p += name;
    return p;
  }

  std::string parent_path(S path) override {
    HostPath p;
    if (!parse(path, &p)) {
      auto slash = path.find_last_of("\\/");
      return slash == std::string::npos ? path : path.substr(0, slash);
    }
    if (!p.names.empty()) p.names.pop_back();
    std::string out = p.root;
    for (std::size_t i = 0; i < p.names.size(); ++i) out += (i ? "\\" : "") + p.names[i];
    return out;
  }

  bool names_below(S root, S path, std::vector<std::string>* names) override {
    HostPath r, p;
    if (!parse(root, &r) || !parse(path, &p)) return false;
    if (!same_name(wide(r.root), wide(p.root)) || p.names.size() < r.names.size()) return false;
    for (std::size_t i = 0; i < r.names.size(); ++i) {
      if (!same_name(wide(r.names[i]), wide(p.names[i]))) return false;
    }
    if (names) names->assign(p.names.begin() + static_cast<std::ptrdiff_t>(r.names.size()), p.names.end());
    return true;
  }

  HostError stat(S path, HostStat* st) override {
    OwnedHandle h;
    Reached reached;
    BY_HANDLE_FILE_INFORMATION info;
    if (HostError err = open_entry(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, &h, &reached, &info)) return err;
    if (reached == Reached::kThroughLink) return kErrLink;
    if (HostError err = stat_of(h.get(), info, st)) return err;
    if (reached == Reached::kLastIsLink) {
      st->type = HostStat::Type::kOther;
      st->link = true;
    }
    return kErrNone;
  }

  // The entry opened relative to the directory's handle, by its name alone:
  // one open, no path resolved again.
  HostError entry_info(HostFile dir, const std::string& name, HostStat* st, uint8_t* attributes,
                       bool* held) override {
    if (name.empty() || name.find_first_of("\\/") != std::string::npos || name == "." || name == "..") {
      return kErrNotFound;
    }
    std::wstring w = wide(name);
    UNICODE_STRING u;
    u.Buffer = w.data();
    u.Length = u.MaximumLength = static_cast<USHORT>(w.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &u, OBJ_CASE_INSENSITIVE, handle_of(dir), nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = NtCreateFile(&h, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &io, nullptr, 0, kShareAll,
                                   FILE_OPEN,
                                   FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
    if (status < 0) return error_of_status(status);
    OwnedHandle entry(h);
    BY_HANDLE_FILE_INFORMATION info, dir_info;
    std::wstring entry_name, dir_name;
    if (HostError err = entry_information(entry.get(), &info, &entry_name)) return err;
    if (HostError err = entry_information(handle_of(dir), &dir_info, &dir_name)) return err;
    if (HostError err = stat_of(entry.get(), info, st)) return err;
    if (!is_reparse_point(info)) {
      // A host link that Windows followed (Wine's): the entry is not in
      // this directory under this name.
      if (entry_name.empty() || dir_name.empty()) {
        if (HostError err = name_in_volume(entry.get(), &entry_name)) return err;
        if (HostError err = name_in_volume(handle_of(dir), &dir_name)) return err;
      }
      if (info.dwVolumeSerialNumber != dir_info.dwVolumeSerialNumber ||
          !same_name(entry_name, dir_name + L"\\" + w)) {
        st->type = HostStat::Type::kOther;
        st->link = true;
      }
    }
    if (attributes) *attributes = dos_attributes_of(info.dwFileAttributes);
    if (held) *held = true;
    return kErrNone;
  }

  HostError read_dir(S path, std::vector<HostDirEntry>* entries) override {
    entries->clear();
    return read_dir_visit(
        path, [](void* ctx, HostDirEntry& e) { static_cast<std::vector<HostDirEntry>*>(ctx)->push_back(std::move(e)); },
        entries);
  }

  HostError read_dir_visit(S path, DirVisitor visit, void* ctx) override {
    OwnedHandle dir;
    if (HostError err = open_directory(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &dir)) return err;
    HostDirEntry entry;
    return list_directory(dir.get(), [&](const std::string& name, DWORD attributes) {
      entry.name = name;
      // A reparse point is for stat to tell (a link). Wine lists a host
      // link to a file as the file it points to: every call on it then
      // refuses it (kErrLink), so nothing is done through it.
      entry.type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? HostStat::Type::kOther
                   : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? HostStat::Type::kDirectory
                                                               : HostStat::Type::kRegular;
      visit(ctx, entry);
      return true;
    });
  }

  HostError open(S path, OpenMode mode, HostFile* file) override {
    const OpenHow how = open_how(mode);
    OwnedHandle h;
    Reached reached;
    BY_HANDLE_FILE_INFORMATION info;
    if (HostError err = open_entry(path, how.access, how.disposition, 0, &h, &reached, &info)) return err;
    const bool created = how.disposition == CREATE_NEW;
    if (reached != Reached::kNamed || is_reparse_point(info)) {
      // Made where the path leads through a link: taken back.
      if (created) delete_open_entry(h.get());
      return kErrLink;
    }
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((mode & kOpenDirectory) && !directory) return kErrNotDirectory;
    if (directory && !(mode & kOpenDirectory) && (mode & kOpenWrite)) return kErrIsDirectory;
    if ((mode & kOpenTruncate) && !directory && (info.nFileSizeHigh || info.nFileSizeLow)) {
      // Emptied in place: the file keeps its attributes (a new one would not).
      FILE_END_OF_FILE_INFO end{};
      if (!SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end)) return last_error();
    }
    *file = file_of(h.release());
    return kErrNone;
  }

  HostError fstat(HostFile file, HostStat* st) override { return stat_handle(handle_of(file), st); }

  HostError read(HostFile file, void* buffer, std::size_t size, std::size_t* count) override {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    if (!ReadFile(handle_of(file), buffer, want, &n, nullptr)) {
      DWORD err = GetLastError();
      // The end of a file or of a pipe's writing.
      if (err != ERROR_HANDLE_EOF && err != ERROR_BROKEN_PIPE) return error_of(err);
      n = 0;
    }
    *count = n;
    return kErrNone;
  }

  HostError write(HostFile file, const void* buffer, std::size_t size, std::size_t* count) override {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    if (!WriteFile(handle_of(file), buffer, want, &n, nullptr)) return last_error();
    *count = n;
    return kErrNone;
  }

  HostError seek(HostFile file, int64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) ? kErrNone : last_error();
  }

  HostError set_size(HostFile file, int64_t size) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end) ? kErrNone : last_error();
  }

  HostError set_mtime(HostFile file, HostTime mtime) override {
    FILETIME t = filetime_of(mtime);
    return SetFileTime(handle_of(file), nullptr, nullptr, &t) ? kErrNone : last_error();
  }

  HostError flush(HostFile file) override {
    if (FlushFileBuffers(handle_of(file))) return kErrNone;
    HostError err = last_error();
    // Windows flushes no directory on its own: its entries are safe in the
    // file system's journal (and a rename here writes through).
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle_of(file), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return kErrNotSupported;
    }
    return err;
  }

  HostError close(HostFile file) override {
    release_work_file(handle_of(file));
    return CloseHandle(handle_of(file)) ? kErrNone : last_error();
  }

  // A lock on one byte far beyond any end of file: Windows locks keep other
  // opens from reading and writing what they cover, and this one covers
  // nothing a program reads or writes, so it only says "held".
  HostError lock_exclusive(HostFile file) override {
    OVERLAPPED at{};
    at.Offset = 0xfffffffeu;
    at.OffsetHigh = 0x7fffffffu;
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return kErrNone;
    }
    DWORD err = GetLastError();
    return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? kErrWouldBlock : error_of(err);
  }

  HostError unlink(S path) override {
    OwnedHandle h;
    BY_HANDLE_FILE_INFORMATION info;
    if (HostError err = open_removable(path, &h, &info)) return err;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !is_reparse_point(info)) return kErrIsDirectory;
    HostError err = delete_open_entry(h.get());
    // The name goes whatever the file's read-only attribute says (as a
    // POSIX unlink ignores the file's mode); the layer refuses read-only
    // files itself where DOS would.
    if (err == kErrAccess && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      if (set_basic_attributes(h.get(), info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == kErrNone) {
        err = delete_open_entry(h.get());
        if (err) set_basic_attributes(h.get(), info.dwFileAttributes);
      }
    }
    return err;
  }

  // The entry is opened by its path and moved by its handle into the
  // target's directory, opened the same way: neither side passes a link.
  HostError rename(S from, S to) override {
    OwnedHandle source;
    if (HostError err = open_removable(from, &source, nullptr)) return err;
    HostPath target;
    if (!parse(to, &target) || target.names.empty()) return kErrNotFound;
    OwnedHandle dir;
    if (HostError err = open_directory(parent_path(to), FILE_READ_ATTRIBUTES | SYNCHRONIZE, &dir)) return err;
    const std::wstring name = wide(target.names.back());
    // FILE_RENAME_INFORMATION: replace, the directory, the name's length
    // in bytes, the name.
    struct RenameInfo {
      BOOLEAN replace;
      HANDLE root;
      ULONG length;
      WCHAR name[1];
    };
    std::vector<char> buffer(sizeof(RenameInfo) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->replace = TRUE;
    info->root = dir.get();
    info->length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->name, name.data(), info->length);
    auto move = [&] {
      IO_STATUS_BLOCK io{};
      NTSTATUS status = NtSetInformationFile(source.get(), &io, info, static_cast<ULONG>(buffer.size()),
                                             static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
      return status < 0 ? error_of_status(status) : kErrNone;
    };
    HostError err = move();
    // A read-only file in the way is replaced all the same (as a POSIX
    // rename replaces it); the layer refuses it itself where DOS would.
    if (err == kErrAccess) {
      OwnedHandle target_file;
      BY_HANDLE_FILE_INFORMATION was;
      if (open_named(to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &target_file, &was) == kErrNone &&
          (was.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && !(was.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          set_basic_attributes(target_file.get(), was.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == kErrNone) {
        // No open of the target may stay while it is replaced.
        target_file.reset();
        err = move();
        if (err && open_named(to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &target_file) == kErrNone) {
          set_basic_attributes(target_file.get(), was.dwFileAttributes);
        }
      }
    }
    return err;
  }

  HostError mkdir(S path) override {
    HostPath p;
    if (!parse(path, &p) || p.names.empty()) return kErrNotFound;
    if (!CreateDirectoryW(long_form(p).c_str(), nullptr)) return last_error();
    // Made where the path leads through a link: taken back.
    OwnedHandle h;
    Reached reached;
    if (HostError err = open_entry(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, &h, &reached)) return err;
    if (reached != Reached::kNamed) {
      if (reached == Reached::kThroughLink) delete_open_entry(h.get());
      return kErrLink;
    }
    return kErrNone;
  }

  HostError rmdir(S path) override {
    OwnedHandle h;
    BY_HANDLE_FILE_INFORMATION info;
    if (HostError err =
            open_named(path, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &h, &info)) {
      return err;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return kErrNotDirectory;
    // Windows refuses a directory that is not empty; Wine would mark it and
    // let it stay at the close.
    bool empty = true;
    if (HostError err = list_directory(h.get(), [&](const std::string&, DWORD) { return empty = false; })) return err;
    if (!empty) return kErrNotEmpty;
    return delete_open_entry(h.get());
  }

  HostError get_attributes(S path, const HostStat& st, uint8_t* attributes, bool* held) override {
    return win32::get_attributes(path, st, attributes, held);
  }
  HostError set_attributes(S path, uint8_t attributes, uint8_t required) override {
    return win32::set_attributes(path, attributes, required);
  }
  HostError allow_writing(S path) override { return win32::allow_writing(path); }
  // Windows keeps no permission bits beside the attributes: a file made
  // here takes its directory's access rules, and read-only is an attribute
  // the layer sets itself.
  HostError copy_permissions(HostFile, S) override { return kErrNone; }

  HostError real_path(S path, std::string* resolved) override {
    std::wstring w = wide(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return last_error();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0) return last_error();
    full.resize(n);
    HostPath p;
    if (!parse(narrow(full), &p)) return kErrNotFound;
    // Links followed: a drive's own root may be one.
    OwnedHandle h(CreateFileW(long_form(p).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return last_error();
    std::wstring f;
    if (HostError err = final_path(h.get(), &f)) return err;
    std::string out = narrow(f);
    if (out.compare(0, 8, "\\\\?\\UNC\\") == 0) {
      out = "\\\\" + out.substr(8);
    } else if (out.compare(0, 4, "\\\\?\\") == 0) {
      out = out.substr(4);
    }
    // "C:\" keeps its separator; no other path ends in one.
    if (out.size() > 3 && out.back() == '\\') out.pop_back();
    *resolved = std::move(out);
    return kErrNone;
  }

  HostError free_space(S path, uint64_t* bytes) override {
    HostPath p;
    if (!parse(path, &p)) return kErrNotFound;
    std::wstring w = long_form(p);
    if (w.back() != L'\\') w += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(w.c_str(), &available, nullptr, nullptr)) return last_error();
    *bytes = available.QuadPart;
    return kErrNone;
  }

  void hold_work_file(HostFile file, S path) override {
    HostStat st;
    if (stat_handle(handle_of(file), &st) != kErrNone) return;
    std::lock_guard<std::mutex> lock(g_work_mutex);
    g_work_files.push_back(WorkFile{handle_of(file), path, st.id});
    g_any_work_file.store(true, std::memory_order_release);
  }

 private:
  // A directory opened by its path, through no link.
  HostError open_directory(S path, DWORD access, OwnedHandle* dir) {
    BY_HANDLE_FILE_INFORMATION info;
    if (HostError err = open_named(path, access, dir, &info)) return err;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return kErrNotDirectory;
    return kErrNone;
  }

  // An entry opened to be deleted or moved: the one the path names, or a
  // reparse point itself (a link is removed or moved, never what it
  // points to); a host link that Windows followed is refused.
  HostError open_removable(S path, OwnedHandle* h, BY_HANDLE_FILE_INFORMATION* info) {
    Reached reached;
    if (HostError err = open_entry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                   OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, h, &reached, info)) {
      return err;
    }
    return reached == Reached::kNamed ? kErrNone : kErrLink;
  }
};

Win32FileSystem g_files;

}  // namespace

HostError open_entry(const std::string& path, DWORD access, DWORD disposition, DWORD flags, OwnedHandle* handle,
                     Reached* reached, BY_HANDLE_FILE_INFORMATION* info) {
  HostPath p;
  if (!parse(path, &p)) return kErrNotFound;
  handle->reset(CreateFileW(long_form(p).c_str(), access, kShareAll, nullptr, disposition,
                            flags | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle->get() == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A component that is a file, or missing: no such path.
    return err == ERROR_DIRECTORY ? kErrNotDirectory : error_of(err);
  }
  BY_HANDLE_FILE_INFORMATION own;
  if (!info) info = &own;
  std::wstring final;
  HostError err = entry_information(handle->get(), info, &final);
  if (!err) err = check_reached(handle->get(), *info, final, p, reached);
  if (err) handle->reset();
  return err;
}

HostError open_named(const std::string& path, DWORD access, OwnedHandle* handle, BY_HANDLE_FILE_INFORMATION* info) {
  Reached reached;
  BY_HANDLE_FILE_INFORMATION own;
  if (!info) info = &own;
  if (HostError err = open_entry(path, access, OPEN_EXISTING, 0, handle, &reached, info)) return err;
  if (reached != Reached::kNamed || is_reparse_point(*info)) {
    handle->reset();
    return kErrLink;
  }
  return kErrNone;
}

// Zero attributes are written as "normal": zero leaves them unchanged.
HostError set_basic_attributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) ? kErrNone : last_error();
}

bool under_wine() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

HostError basic_info(HANDLE h, FILE_BASIC_INFO* info) {
  return GetFileInformationByHandleEx(h, FileBasicInfo, info, sizeof *info) ? kErrNone : last_error();
}

// Each held work file, if its name still denotes it, is deleted. The
// program is ending: the list stays as it is.
void remove_work_files_now() {
  if (!g_any_work_file.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_work_mutex);
  for (const WorkFile& w : g_work_files) {
    OwnedHandle h;
    Reached reached;
    if (open_entry(w.path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, &h, &reached) != kErrNone ||
        reached != Reached::kNamed) {
      continue;
    }
    HostStat st;
    if (stat_handle(h.get(), &st) == kErrNone && st.id == w.id) delete_open_entry(h.get());
  }
}

}  // namespace win32

namespace detail {
FileSystem& real_file_system() { return win32::g_files; }
}  // namespace detail

// The switch chooses between the POSIX host's two ways of resolving names;
// this host has one way only (each handle checked against its path).
void use_openat2(bool) {}

}  // namespace dos
