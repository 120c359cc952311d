// DOS names resolved to host paths. Not for use outside dos/.
#pragma once

#include <string>

#include "dos/drives.h"
#include "dos/internal.h"

namespace dos::detail {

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

// A directory the layer removed from `host_dir`: the cached listings of the
// parent, of the directory and of everything below it, and the directories
// this thread remembers at or below it are forgotten.
void note_directory_removed(const std::string& host_dir, const std::string& host_name);

}  // namespace dos::detail
