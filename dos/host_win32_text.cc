// The Windows host's shared pieces: its errors in the layer's words, and
// names between UTF-8 and the wide characters of the Win32 calls.
#include "dos/win32_internal.h"

namespace dos::win32 {

// Several Win32 codes collapse into one layer error (the not-found family, both disk-full codes,
// both already-exists codes), ERROR_SUCCESS gives kErrNone, and any code not listed here becomes
// kErrOther, so a new case must be added before callers can tell it apart.
HostError error_of(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return kErrNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kErrNotFound;
    case ERROR_DIRECTORY: return kErrNotDirectory;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return kErrLink;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return kErrNameTooLong;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return kErrBadName;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return kErrAccess;
    case ERROR_SHARING_VIOLATION: return kErrBusy;
    case ERROR_LOCK_VIOLATION: return kErrWouldBlock;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kErrExists;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrTooManyOpen;
    case ERROR_INVALID_HANDLE: return kErrBadHandle;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kErrNoSpace;
    case ERROR_NOT_ENOUGH_QUOTA: return kErrQuota;
    case ERROR_FILE_TOO_LARGE: return kErrTooLarge;
    case ERROR_WRITE_PROTECT: return kErrReadOnlyDisk;
    case ERROR_NOT_READY: return kErrNoMedium;
    case ERROR_DEV_NOT_EXIST: return kErrNoDevice;
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT: return kErrDamaged;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return kErrIo;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return kErrNotSupported;
    case ERROR_HANDLE_EOF: return kErrEndOfData;
    case ERROR_DIR_NOT_EMPTY: return kErrNotEmpty;
    case ERROR_NOT_SAME_DEVICE: return kErrCrossDevice;
    case ERROR_INVALID_PARAMETER: return kErrInvalid;
    case ERROR_OPERATION_ABORTED: return kErrInterrupted;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return kErrBrokenPipe;
    default: return kErrOther;
  }
}

// GetLastError holds only the thread's most recent failure, so this must run straight after the
// failing Win32 call, before any other call that may overwrite that value.
HostError last_error() { return error_of(GetLastError()); }

// Converts in two passes: the first call, given no output buffer, returns the number of wide
// characters needed, and the second fills a string of exactly that size. The length is passed
// explicitly, so no terminator is counted and the result carries no trailing NUL. Empty input
// returns at once, since a zero length is not a valid input to the call; if the size query fails,
// n is 0 and the result is empty.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The same two-pass conversion in the other direction: the first call returns the byte count
// needed for UTF-8, the second writes into a string of that size.
std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace dos::win32
