// The words the DOS layer and its host share: open files, open modes, file
// identity, times, errors and what a directory entry says. Nothing here is
// any one host's: each host turns its own into these.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace dos {

// Why a host call failed: the conditions the layer tells apart. kErrNone
// (zero, false) is success, so `if (HostError err = ...)` reads as a failure.
enum HostError : int {
  kErrNone = 0,
  kErrNotFound,        // no such file or directory
  kErrNotDirectory,    // a component that should be a directory is not one
  kErrLink,            // a symbolic link met where the layer follows none
  kErrNameTooLong,
  kErrBadName,         // a name the host does not take at all
  kErrAccess,          // the host's permissions refuse it
  kErrNotPermitted,    // the operation is not allowed on this file
  kErrIsDirectory,
  kErrExists,
  kErrBusy,            // a running program's file
  kErrDeviceBusy,      // in use by the system (a mount point)
  kErrTooManyOpen,
  kErrBadHandle,
  kErrNoSpace,
  kErrQuota,
  kErrTooLarge,        // the file can grow no further
  kErrReadOnlyDisk,
  kErrNoMedium,
  kErrNoDevice,        // the device behind the name is gone
  kErrDamaged,         // the file system found its own data damaged
  kErrIo,
  kErrWouldBlock,      // a lock another open holds
  kErrNotSupported,    // the host or its file system has no such way
  kErrNoData,          // no such attribute; or the data went away meanwhile
  kErrEndOfData,       // nothing but a hole up to the end of the file
  kErrNotEmpty,
  kErrCrossDevice,
  kErrInvalid,
  kErrInterrupted,
  kErrBrokenPipe,
  kErrOther,
};

// The words the standard-error lines show for an error (the C library's
// own, so that they read as users know them).
const char* error_text(HostError err);

// An open file of the host. Opaque to the layer: only the host that made it
// knows what the number stands for.
struct HostFile {
  intptr_t id = -1;
  bool valid() const { return id >= 0; }
  friend auto operator<=>(const HostFile&, const HostFile&) = default;
};

// How a file is opened: one of the access modes, and any of the others.
// A name's last component is never followed as a link: such a name is
// refused (kErrLink).
using OpenMode = unsigned;
constexpr OpenMode kOpenRead = 1;
constexpr OpenMode kOpenWrite = 2;
constexpr OpenMode kOpenBoth = kOpenRead | kOpenWrite;
constexpr OpenMode kOpenAccess = kOpenBoth;  // the mask of the access modes
constexpr OpenMode kOpenCreate = 4;          // made when missing, as the host makes new files
constexpr OpenMode kOpenExclusive = 8;       // with kOpenCreate: fails (kErrExists) when there
constexpr OpenMode kOpenTruncate = 16;       // emptied at the open
constexpr OpenMode kOpenAppend = 32;         // every write goes to the end
constexpr OpenMode kOpenDirectory = 64;      // a directory, opened to flush it
constexpr OpenMode kOpenNoWait = 128;        // a device or pipe does not hold the open up

// Which file an entry is, whatever its names: equal for two names of one file.
struct FileId {
  uint64_t device = 0;
  uint64_t number = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// A point in time: seconds since 1970-01-01 00:00 UTC and the nanoseconds
// after that second.
struct HostTime {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  friend bool operator==(const HostTime&, const HostTime&) = default;
};

struct HostStat {
  enum class Type { kRegular, kDirectory, kOther };
  Type type = Type::kOther;
  bool link = false;      // kOther because it is a symbolic link
  bool writable = true;   // the host lets its owner write it
  FileId id;
  int64_t size = 0;
  HostTime mtime;
  // The change time: moves with every write, truncation, attribute or link
  // change, and cannot be set back by a program.
  HostTime ctime;
};

struct HostDirEntry {
  std::string name;
  // kRegular or kDirectory when the host said so without following a link;
  // kOther means "ask stat".
  HostStat::Type type = HostStat::Type::kOther;
};

}  // namespace dos
