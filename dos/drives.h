// The drive table and the current drive and directory. Not for use outside
// dos/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/host.h"

namespace dos::detail {

struct Drive {
  char letter = 'C';
  std::string root;  // host directory, canonical
  bool write_protected = false;
};

// True when `letter` is mapped; fills *drive when given.
bool mapped_drive(char letter, Drive* drive);

// The current drive, whether it has a current directory, and that
// directory's host names below the drive's root.
struct CurrentPlace {
  char drive = 'C';
  bool has_directory = false;
  std::vector<std::string> components;
};
CurrentPlace current_place();

// Changes the host's current directory to `host_dir`. The layer's only way
// to change it, so that the current place it keeps stays true.
HostError change_current_directory(const std::string& host_dir);

// Forgets the drive table and the current place: both are learnt again
// from the host at their next use.
void forget_drives();

// ---- Host paths below a drive's root ------------------------------------------

// Host paths are made and taken apart by the host (file_system()), in its
// own form; these put its calls together.
// True when `path` is `root` or lies below it.
bool inside(const std::string& path, const std::string& root);
// `root` followed by the host names `comps`.
std::string join(const std::string& root, const std::vector<std::string>& comps);
// The path of `name` in the directory `dir`.
std::string child(const std::string& dir, std::string_view name);
// The last component of a host path.
std::string base_name(const std::string& host_path);

}  // namespace dos::detail
