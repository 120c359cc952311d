// Shared pieces of the DOS layer: names, drives and paths, the directory
// cache, critical errors and attributes. Not for use outside dos/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"

namespace dos::detail {

// ---- Names -----------------------------------------------------------------

// ASCII a-z to A-Z, nothing else.
std::string upper_ascii(const std::string& s);
// True for an upper-case 8.3 DOS name ("A.TXT", "README").
bool is_dos_name(const std::string& name);
// Builds the 11-byte template of a search pattern component; false when the
// component is not a DOS pattern. An empty component gives false too.
bool make_template(const std::string& component, std::string* templ);
// True when the DOS name (or "." / "..") matches the 11-byte template.
bool template_matches(const std::string& templ, const std::string& name);

// ---- Critical errors -------------------------------------------------------

// Calls the installed handler with `code`; returns kFailOnCritical.
int raise_critical(int code);
// Maps a host errno of a failed call to a DOS error, raising a critical error
// where the failure is one of the disk or device (EIO, EROFS, ...).
enum class HostOp { kLookup, kOpen, kRead, kWrite, kModify };
int from_errno(int err, HostOp op);

// ---- Directory cache ---------------------------------------------------------

struct DosEntry {
  std::string host_name;
  bool directory = false;
};

// The DOS view of one host directory: visible entries keyed by DOS name (so
// in ascending order), and every host name folded to upper case for lookups
// of directory components.
struct Listing {
  std::map<std::string, DosEntry> dos;
  std::map<std::string, std::string> folded;
};

// The listing of a host directory, rebuilt when the directory changed since
// it was read. Returns 0 or a DOS error (critical errors already raised).
int listing(const std::string& host_dir, const Listing** out);
// Keeps a cached listing in step with a change the layer made itself.
void note_created(const std::string& host_dir, const std::string& host_name, bool directory);
void note_removed(const std::string& host_dir, const std::string& host_name);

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
int resolve_file(const std::string& name, Resolved* r);

// ---- Attributes and dates ------------------------------------------------------

// The DOS attribute byte of a host file.
uint8_t attributes_of(const std::string& host_path, const HostStat& st);
bool is_read_only(const std::string& host_path, const HostStat& st);
// Gives a file that is not read-only by its stored attribute (made writable
// through Samba, which leaves the mode alone) its owner write bit back, so
// it can be opened for writing; 0 or an errno value.
int open_write_bit(const std::string& host_path, const HostStat& st);
// Writes the attribute (and the write bits); 0 or a DOS error.
int write_attributes(const std::string& host_path, const HostStat& st, uint8_t attr);
void dos_time_words(time_t t, uint16_t* time, uint16_t* date);
time_t host_time(uint16_t time, uint16_t date);

}  // namespace dos::detail
