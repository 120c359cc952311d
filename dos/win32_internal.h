// Shared pieces of the Windows host (host_win32_*.cc): handles as the
// layer's open files, Windows errors as the layer's errors, and UTF-8 (the
// layer's names) to and from the wide characters of the Win32 calls. Only
// the Windows host's files include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

// For the Ctrl-C and close handlers: the held work files removed
// (host_win32_files.cc), the console put back as it was
// (host_win32_console.cc).
void remove_work_files_now();
void restore_console_now();

}  // namespace dos::win32
