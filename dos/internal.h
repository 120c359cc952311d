// Shared pieces of the DOS layer: names, drives and paths, the directory
// cache, critical errors and attributes. Not for use outside dos/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/names.h"

namespace dos::detail {

// ---- The real host ---------------------------------------------------------

// The host's own file system, process and console (the host's files make
// them; dos/host.cc installs them unless a replacement is in force).
FileSystem& real_file_system();
Process& real_process();
Console& real_console();

// ---- Names -----------------------------------------------------------------

// True for an upper-case 8.3 DOS name ("A.TXT", "README").
bool is_dos_name(const std::string& name);
// The device a path component names: NUL, CON, PRN, AUX, COM1-COM4 or
// LPT1-LPT3 in any case, with any extension or none. Devices are in every
// directory; a host file of such a name is never shown or touched.
enum class Device { kNone, kNul, kCon, kAbsent };
Device device_named(std::string_view component);
// Builds the 11-byte template of a search pattern component; false when the
// component is not a DOS pattern. An empty component gives false too.
bool make_template(const std::string& component, std::string* templ);
// True when the DOS name (or "." / "..") matches the 11-byte template.
bool template_matches(const std::string& templ, const std::string& name);

// ---- Critical errors -------------------------------------------------------

// Calls the installed handler with `code`; returns kFailOnCritical.
int raise_critical(int code);
// Maps the host's error of a failed call to a DOS error, raising a critical
// error where the failure is one of the disk or device (I/O, a read-only
// disk, ...).
enum class HostOp { kLookup, kOpen, kRead, kWrite, kModify };
int from_host(HostError err, HostOp op);

// ---- Directory cache ---------------------------------------------------------

// One visible entry: its host name (the DOS name is that name in upper case,
// so the host name has a DOS name's length, at most 12 bytes, and is kept in
// the entry itself: 15 bytes an entry, no allocation of its own).
struct DosEntry {
  char name_bytes[12] = {};
  uint8_t name_size = 0;
  bool directory = false;
  bool removed = false;  // deleted by the layer since the directory was read

  DosEntry() = default;
  DosEntry(std::string_view host_name, bool is_directory) : directory(is_directory) {
    name_size = static_cast<uint8_t>(host_name.size() < sizeof name_bytes ? host_name.size() : sizeof name_bytes);
    for (std::size_t i = 0; i < name_size; ++i) name_bytes[i] = host_name[i];
  }
  std::string_view host_name() const { return {name_bytes, name_size}; }
};

// Byte order of two names folded to upper case (ASCII letters only): the
// order of their DOS names.
int compare_folded(std::string_view a, std::string_view b);

// The DOS view of one host directory: the visible entries in a vector sorted
// once by DOS name, plus what the layer itself changed since it read the
// directory (removals marked in place, new names beside the vector), and
// every directory's host name folded to upper case for lookups of directory
// components.
struct Listing {
  std::vector<DosEntry> entries;
  std::map<std::string, DosEntry> added;  // by DOS name
  std::map<std::string, std::string> folded;
  // The regular host files that no search shows, noted as the directory was
  // read (see dos::invisible_files).
  InvisibleFiles invisible;

  // The entry a DOS name denotes, or nullptr.
  const DosEntry* find(const std::string& key) const;
  // The first entry whose DOS name is above `after` and starts with `prefix`;
  // *position (the index in `entries` after the one last returned, 0 when
  // unknown) lets a search go on without looking its place up again, and is
  // updated. nullptr when there is none.
  const DosEntry* next(const std::string& after, const std::string& prefix, std::size_t* position) const;
};

// The listing of a host directory, rebuilt when the directory changed since
// it was read; `recheck` false takes a cached listing without asking the host
// (a search going on in a directory it has just looked at). The listing stays
// valid while the pointer is held, whatever other threads do. Returns 0 or a
// DOS error (critical errors already raised).
int listing(const std::string& host_dir, std::shared_ptr<const Listing>* out, bool recheck = true);
// The last component of a host path: what follows its last "/".
inline std::string base_name(const std::string& host_path) { return host_path.substr(host_path.rfind('/') + 1); }
// Keeps a cached listing in step with a change the layer made itself.
// Both first drop the listing this thread's search holds (drop_held_listing).
void drop_held_listing();
void note_created(const std::string& host_dir, const std::string& host_name, bool directory);
void note_removed(const std::string& host_dir, const std::string& host_name);
// A directory the layer removed: the parent's listing, the listings of the
// directory and of everything below it, and the directories this thread
// remembers at or below it are forgotten.
void note_directory_removed(const std::string& host_dir, const std::string& host_name);

// ---- Console input -------------------------------------------------------------

// Reads from the keyboard as the CON device does: the keys already read
// first, lines as typed on a terminal (ending CR LF). A Ctrl-Z, the end of
// the input or an interrupt sets *ended; the bytes before it are in *count.
int console_read(char* buffer, std::size_t size, std::size_t* count, bool* ended);
// Forgets the keys read ahead and the end of the input: they were the old
// host's (a host installed in its place reads its own).
void forget_keys();

// ---- Drives and paths ----------------------------------------------------------

struct Drive {
  char letter = 'C';
  std::string root;  // host directory, canonical
  bool write_protected = false;
};

// A name resolved up to its last component.
struct Resolved {
  Drive drive;
  std::string dir;       // host path of the directory holding the last component
  bool dir_is_root = false;
  std::string last;      // the last component as given (not upper-cased)
  // Set by resolve_file when the last component names an entry:
  bool exists = false;
  bool blocked = false;  // not a file: a link or a device holds the name
  Device device = Device::kNone;  // the last component names a DOS device
  std::string host;      // host path of that entry, or where a new file goes
  HostStat st;
};

// The current drive, whether it has a current directory, and that
// directory's host names below the drive's root.
struct CurrentPlace {
  char drive = 'C';
  bool has_directory = false;
  std::vector<std::string> components;
};
CurrentPlace current_place();
// True when `letter` is mapped; fills *drive when given.
bool mapped_drive(char letter, Drive* drive);

// Resolves drive and directories of `name`. Returns 0, 3 (bad drive or path)
// or kFailOnCritical (drive not ready).
int resolve_parent(const std::string& name, Resolved* r);
// resolve_parent, then looks the last component up as a DOS file name: 2 when
// it is not a DOS name. A missing entry is not an error here (exists=false).
// A device name sets `device` (and blocked), names no host path, and needs
// no directory at all when it stands alone.
int resolve_file(const std::string& name, Resolved* r);

// The host path a name denotes when every directory part is the exact host
// name and the last component's host name is its DOS name in upper case, as
// worked out without asking the host; false when the name is not of that
// simple form. Opening that path through no link, as a regular file, proves
// the whole resolution in one host call.
bool direct_file_path(const std::string& name, std::string* host_path);

// ---- Attributes and dates ------------------------------------------------------

// The attribute bits a program may set.
constexpr uint8_t kAttrChangeable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
// The DOS attribute byte of a host file.
uint8_t attributes_of(const std::string& host_path, const HostStat& st);
bool is_read_only(const std::string& host_path, const HostStat& st);
// Gives a file that is not read-only by its stored attribute (made writable
// through Samba, which leaves the mode alone) its owner write bit back, so
// it can be opened for writing.
HostError open_write_bit(const std::string& host_path, const HostStat& st);
// Writes the attribute (and the write bits); 0 or a DOS error.
int write_attributes(const std::string& host_path, const HostStat& st, uint8_t attr);
// The same for a file the layer has just written, which is archive: where
// the host keeps no extended attributes, archive (and read-only) need none,
// as a file without the attribute reads as archive.
int write_new_file_attributes(const std::string& host_path, const HostStat& st, uint8_t attr);
void dos_time_words(time_t t, uint16_t* time, uint16_t* date);
time_t host_time(uint16_t time, uint16_t date);

}  // namespace dos::detail
