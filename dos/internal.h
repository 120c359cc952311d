// Shared pieces of the DOS layer: names, critical errors, console input,
// attributes and dates. Drives, the directory cache and name resolution have
// their own headers (drives.h, dircache.h, resolve.h). Not for use outside
// dos/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// ---- The file a search found last ---------------------------------------------

// What this thread's search read of the regular file it found last, under
// the name its caller gives it (the pattern's directory part and the name
// found); `valid` false when the search read nothing of it (names only).
struct FoundEntry {
  std::string dos_name;
  std::string host_path;
  uint8_t attributes = 0;
  bool held = false;  // the host holds exactly these (see get_attributes)
  bool write_protected = false;
  bool valid = false;
};
// Hands it over once: a later call finds nothing until the search finds
// another file.
FoundEntry take_found_entry();
// Forgets it: the layer or a program it ran may have changed the file's
// attributes or mode since.
void forget_found_entry();
// Closes the directory this thread's search keeps open (the file system
// that opened it is about to be replaced).
void close_search_directory();

// ---- Console input -------------------------------------------------------------

// Reads from the keyboard as the CON device does: the keys already read
// first, lines as typed on a terminal (ending CR LF). A Ctrl-Z, the end of
// the input or an interrupt sets *ended; the bytes before it are in *count.
int console_read(char* buffer, std::size_t size, std::size_t* count, bool* ended);
// Forgets the keys read ahead and the end of the input: they were the old
// host's (a host installed in its place reads its own).
void forget_keys();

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
// The same for a file whose attributes were just read and do not hold `attr`.
int write_found_attributes(const FoundEntry& found, uint8_t attr);
// The same for a file the layer has just written, which is archive: where
// the host keeps no extended attributes, archive (and read-only) need none,
// as a file without the attribute reads as archive.
int write_new_file_attributes(const std::string& host_path, const HostStat& st, uint8_t attr);
void dos_time_words(time_t t, uint16_t* time, uint16_t* date);
time_t host_time(uint16_t time, uint16_t date);

}  // namespace dos::detail
