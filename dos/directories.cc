// The current drive and directory, directories made, removed and renamed
// files: what the command interpreter asks of DOS besides files.

#include "dos/dircache.h"
#include "dos/resolve.h"

namespace dos {
namespace {
using namespace detail;

// The host directory a name addresses as a directory: "D:", "D:\", "\",
// "..", "SUB\" and "SUB" alike. 3 when it is none.
int resolve_directory(const std::string& name, std::string* host_dir) {
  // An empty name addresses no directory and gives 3 (path not found).
  if (name.empty()) return kPathNotFound;
  // A made-up last component lets resolve_parent walk every given one.
  char last = name.back();
  // A made-up last component is added, so the parent that resolve_parent finds is the named
  // directory itself: "SUB" becomes "SUB\X", while "D:" and "D:\" become "D:X" and "D:\X".
  std::string probe = name + (last == '\\' || last == '/' || last == ':' ? "X" : "\\X");
  Resolved r;
  int err = resolve_parent(probe, &r);
  if (err) return err;
  *host_dir = r.dir;
  return kOk;
}

}  // namespace

char current_drive() { return current_place().drive; }

bool drive_mapped(char letter) { return mapped_drive(letter, nullptr); }

bool drive_is_default_host_root(char letter, std::string* root) {
  letter = upper_ascii(letter);
  // A letter outside A..Z is never a default root. A letter with its own DOS_DRIVE_<L> setting is
  // mapped by the user, so it is not a default root either.
  if (letter < 'A' || letter > 'Z' || !process().getenv(std::string("DOS_DRIVE_") + letter).empty()) return false;
  std::string where = file_system().default_drive_root(letter);
  if (root) *root = where;
  return !where.empty();
}

int current_directory(char letter, std::string* path) {
  letter = upper_ascii(letter);
  if (!mapped_drive(letter, nullptr)) return kPathNotFound;
  CurrentPlace place = current_place();
  // Only the current drive keeps directory components. Any other mapped drive reports its root.
  if (letter != place.drive) {
    *path = "\\";
    return kOk;
  }
  if (!place.has_directory) return kPathNotFound;
  std::string p;
  // Components "sub" and "dir" give "\SUB\DIR". No components give "\".
  for (const auto& c : place.components) p += "\\" + upper_ascii(c);
  *path = p.empty() ? "\\" : p;
  return kOk;
}

int change_directory(const std::string& name) {
  std::string dir;
  int err = resolve_directory(name, &dir);
  if (err) return err;
  HostError changed = change_current_directory(dir);
  return changed ? from_host(changed, HostOp::kLookup) : kOk;
}

bool is_directory(const std::string& name) {
  std::string dir;
  return resolve_directory(name, &dir) == kOk;
}

int make_directory(const std::string& name) {
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  // A taken name or a device name gives 5 before the write-protect check. So on a write-protected
  // drive, such a name raises no critical error.
  if (r.exists || r.device != Device::kNone) return kAccessDenied;
  if (r.drive.write_protected) return raise_critical(kCritWriteProtected);
  if (HostError made = file_system().mkdir(r.host)) return from_host(made, HostOp::kModify);
  // The parent's cached listing is told only after the host made the directory, so a failed mkdir
  // leaves the cache as it was.
  note_directory_created(r.dir);
  return kOk;
}

int remove_directory(const std::string& name) {
  Resolved r;
  int err = resolve_file(name, &r);
  if (err) return err;
  if (!r.exists || r.st.type != HostStat::Type::kDirectory) return kPathNotFound;
  // The current directory stays: removing it would leave no current directory.
  std::string cwd, here, host_cwd;
  // Real paths are compared, so another spelling of the current directory still matches. If any of
  // the three host calls fails, the check is skipped and the removal goes ahead.
  if (process().getcwd(&host_cwd) == kErrNone && file_system().real_path(r.host, &here) == kErrNone &&
      file_system().real_path(host_cwd, &cwd) == kErrNone && here == cwd) {
    return kAccessDenied;
  }
  if (r.drive.write_protected) return raise_critical(kCritWriteProtected);
  HostError removed = file_system().rmdir(r.host);
  // Not empty, exists and busy all mean the directory cannot go now, and each is reported as 5.
  if (removed == kErrNotEmpty || removed == kErrExists || removed == kErrDeviceBusy) return kAccessDenied;
  if (removed) return from_host(removed, HostOp::kModify);
  note_directory_removed(r.dir, base_name(r.host));
  return kOk;
}

int rename_file(const std::string& from, const std::string& to) {
  Resolved a, b;
  int err = resolve_file(from, &a);
  if (err) return err;
  if (!a.exists) return kFileNotFound;
  if (a.st.type == HostStat::Type::kDirectory) return kAccessDenied;
  err = resolve_file(to, &b);
  if (err) return err;
  // Renames stay within one directory: a target in another directory, a taken name or a device
  // name gives 5.
  if (b.exists || b.device != Device::kNone || b.dir != a.dir) return kAccessDenied;
  if (a.drive.write_protected) return raise_critical(kCritWriteProtected);
  if (HostError renamed = file_system().rename(a.host, b.host)) return from_host(renamed, HostOp::kModify);
  // The cache sees the rename as one removal plus one creation, recorded only after the host
  // rename succeeded.
  note_removed(a.dir, base_name(a.host));
  note_created(b.dir, base_name(b.host));
  return kOk;
}

int true_name(const std::string& name, std::string* canonical) {
  // ".", ".." and a name ending in "\" or ":" denote a directory: a made-up
  // last component lets resolve_parent walk them all.
  std::size_t cut = name.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  // A trailing separator leaves the last component empty: "D:" cuts at ':' and gives "".
  bool directory = last.empty() || last == "." || last == "..";
  std::string probe = name;
  // "D:\SUB\" becomes "D:\SUB\X", and "D:\SUB\.." becomes "D:\SUB\..\X".
  if (directory) probe += last.empty() ? "X" : "\\X";
  Resolved r;
  int err = resolve_parent(probe, &r);
  if (err) return err;
  std::string path(1, r.drive.letter);
  path += ':';
  std::vector<std::string> names;
  // A root directory has no components below the drive, so names stays empty.
  if (!r.dir_is_root) file_system().names_below(r.drive.root, r.dir, &names);
  std::string below;
  for (const std::string& n : names) below.append("\\").append(upper_ascii(n));
  path += below;
  if (directory) {
    *canonical = below.empty() ? path + "\\" : path;
    return kOk;
  }
  if (device_named(r.last) != Device::kNone) {
    *canonical = path.substr(0, 2) + "/" + device_name(r.last);
    return kOk;
  }
  std::string templ;
  if (!make_template(r.last, &templ)) return kFileNotFound;
  // The field lambda trims trailing blanks. An all-blank field has no last non-blank, so npos + 1
  // wraps to 0 and the result is "".
  auto field = [&](std::size_t from, std::size_t width) {
    std::string f = templ.substr(from, width);
    return f.substr(0, f.find_last_not_of(' ') + 1);
  };
  // A template of 8 name and 3 extension characters such as "A       TXT" gives base "A" and ext
  // "TXT".
  std::string base = field(0, 8), ext = field(8, 3);
  *canonical = path + "\\" + base + (ext.empty() ? "" : "." + ext);
  return kOk;
}

int free_space(char letter, uint64_t* bytes) {
  Drive d;
  if (!mapped_drive(letter, &d)) return kPathNotFound;
  HostError err = file_system().free_space(d.root, bytes);
  return err ? from_host(err, HostOp::kLookup) : kOk;
}

}  // namespace dos
