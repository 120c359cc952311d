// Shared pieces of the Windows host (host_win32_*.cc): handles as the
// layer's open files, Windows errors as the layer's errors, and UTF-8 (the
// layer's names) to and from the wide characters of the Win32 calls. Only
// the Windows host's files (and its own tests) include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/host.h"

namespace dos::win32 {

inline HANDLE handle_of(HostFile file) { return reinterpret_cast<HANDLE>(file.id); }
inline HostFile file_of(HANDLE handle) { return HostFile{reinterpret_cast<intptr_t>(handle)}; }

// The layer's error for a Windows error code.
HostError error_of(DWORD err);
// The same for the error of the call that just failed (GetLastError).
HostError last_error();

// UTF-8 to wide characters and back; a byte sequence that is not UTF-8
// comes back as U+FFFD, so no name is ever cut short.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// ---- Host paths and handles checked against them (host_win32_files.cc) ----

// A handle closed at the end of its scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// What an open by path reached, by the handle's own final path: the entry
// the path names; a link in the last component (Wine shows a host link so;
// Windows opens a reparse point itself, which says so in its attributes);
// or somewhere else, through a link in an earlier component.
enum class Reached { kNamed, kLastIsLink, kThroughLink };

// Opens the entry `path` (the layer's absolute, canonical form: "C:\dir\f"
// or "\\server\share\dir\f") with `access` and `disposition`, never
// following a reparse point in the last component, and tells what it
// reached. kErrNotFound for a path of another form.
// *info, when asked, is what GetFileInformationByHandle says of it.
HostError open_entry(const std::string& path, DWORD access, DWORD disposition, DWORD flags, OwnedHandle* handle,
                     Reached* reached, BY_HANDLE_FILE_INFORMATION* info = nullptr);
// The same, where only the entry the path names will do: anything else is
// closed and refused (kErrLink).
HostError open_named(const std::string& path, DWORD access, OwnedHandle* handle,
                     BY_HANDLE_FILE_INFORMATION* info = nullptr);

// Whether the program runs under Wine, whose file calls differ from
// Windows' in what they cost and in how they show a host's links.
bool under_wine();

// FILE_BASIC_INFO of an open entry (times, attributes).
HostError basic_info(HANDLE h, FILE_BASIC_INFO* info);
// Gives the entry open as `h` (with FILE_WRITE_ATTRIBUTES) the attributes
// `attributes`; its times stay.
HostError set_basic_attributes(HANDLE h, DWORD attributes);

// The DOS attributes as the file system keeps them (host_win32_attributes.cc);
// the contracts are those of FileSystem.
HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes, bool* held);
// The DOS attribute byte of Windows' attributes.
uint8_t dos_attributes_of(DWORD attributes);
HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required);
HostError allow_writing(const std::string& path);

// For the Ctrl-C and close handlers: the held work files removed
// (host_win32_files.cc), the console put back as it was
// (host_win32_console.cc).
void remove_work_files_now();
void restore_console_now();

// The interrupt state (host_win32_process.cc): whether Ctrl-C sets a flag
// instead of ending the program, the flag, and the event it signals. A key
// wait waits on that event beside the input; wake_key_wait
// (host_win32_console.cc) also ends a read of a pipe or a console line under
// way.
extern std::atomic<bool> g_catching;
extern std::atomic<bool> g_interrupted;
extern HANDLE g_interrupt_event;
void wake_key_wait();

// A key event of the console as the bytes a Linux terminal sends for that
// key, appended to `out`: characters as UTF-8 (Enter CR, Backspace DEL, as
// a terminal without line editing sends them), extended keys as their
// escape sequences, repeated as often as the key repeated. Releases, and
// keys of neither kind (Shift alone), give nothing. (host_win32_console.cc;
// its test calls it directly, for Wine gives no console without a display.)
void translate_key(const KEY_EVENT_RECORD& key, std::string& out);

}  // namespace dos::win32
