// DOS names resolved to host paths: a name taken apart, its directories
// walked from the drive's root, its last component looked up.
#include "dos/resolve.h"

#include <array>
#include <string_view>
#include <vector>

#include "dos/dircache.h"
#include "dos/per_thread.h"

namespace dos::detail {
namespace {

// A directory component a name may have: not empty, no wildcard, no device.
bool usable_part(const std::string& part) {
  return !part.empty() && !has_wildcards(part) && device_named(part) == Device::kNone;
}

// "." stays where it is and ".." climbs one directory, never above the
// drive's root: true when `part` is one of them (applied to *comps).
bool climb(const std::string& part, std::vector<std::string>* comps) {
  if (part == ".") return true;
  if (part != "..") return false;
  if (!comps->empty()) comps->pop_back();
  return true;
}

// A name taken apart without looking at the host: its drive, the host
// components of the directory it starts from, its directory parts as given
// and its last component.
struct SplitName {
  Drive drive;
  bool needs_cwd = false;  // relative to the current directory of the current drive
  bool has_cwd = false;
  std::vector<std::string> start;
  std::vector<std::string> parts;
  std::string last;
};

// 0, or 3 for a bad or unmapped drive. The current place is asked for only
// when the name needs it: it has no drive, or is relative.
int split_name(const std::string& name, SplitName* sn) {
  std::string_view rest = name;
  char letter = 'C';
  bool has_letter = rest.size() >= 2 && rest[1] == ':';
  if (has_letter) {
    letter = upper_ascii(rest[0]);
    if (letter < 'A' || letter > 'Z') return kPathNotFound;
    rest.remove_prefix(2);
  }
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!has_letter || !absolute) {
    CurrentPlace place = current_place();
    if (!has_letter) letter = place.drive;
    if (!absolute && letter == place.drive) {
      sn->needs_cwd = true;
      sn->has_cwd = place.has_directory;
      sn->start = std::move(place.components);
    }
  }
  if (!mapped_drive(letter, &sn->drive)) return kPathNotFound;
  std::string cur;
  for (std::size_t i = absolute ? 1 : 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\' || c == '/') {
      sn->parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  sn->last = std::move(cur);
  return kOk;
}

// ---- Directories remembered ------------------------------------------------------

// The directories a thread resolved last, so that a run of calls on names in
// the same directories (a program acting on each file a search found, or
// copying from one directory to another) looks at the host once per call
// instead of once per component. `key` is what the name said of its
// directory (drive, current directory where it counted, and the parts as
// given); an entry holds while its host path still names a directory (not a
// link) with the same identity, so every call still acts in exactly the
// directory the name denotes.
struct ResolvedDir {
  std::string key;
  std::string root;  // the drive's root when it was resolved
  std::string dir;
  bool dir_is_root = false;
  FileId id;
};
constexpr std::size_t kResolvedDirsKept = 4;
thread_local std::array<ResolvedDir, kResolvedDirsKept>& t_resolved =
    per_thread<std::array<ResolvedDir, kResolvedDirsKept>>();
thread_local std::size_t t_resolved_next = 0;

std::string directory_key(const SplitName& sn) {
  std::string key(1, sn.drive.letter);
  key += '\0';
  if (sn.needs_cwd) {
    for (const auto& c : sn.start) key += c + '/';
  }
  key += '\0';
  for (const auto& p : sn.parts) key += p + '\\';
  return key;
}

// Fills r->dir from the directory remembered under `key` when it is still
// there; false when there is none (one that is gone is forgotten).
bool recall_directory(const std::string& key, Resolved* r) {
  for (ResolvedDir& known : t_resolved) {
    if (known.key != key || known.root != r->drive.root) continue;
    HostStat dst;
    if (file_system().stat(known.dir, &dst) == kErrNone && dst.type == HostStat::Type::kDirectory &&
        dst.id == known.id) {
      r->dir = known.dir;
      r->dir_is_root = known.dir_is_root;
      return true;
    }
    known.key.clear();
    return false;
  }
  return false;
}

void remember_directory(std::string key, const Resolved& r, const HostStat& identity) {
  t_resolved[t_resolved_next] = ResolvedDir{std::move(key), r.drive.root, r.dir, r.dir_is_root, identity.id};
  t_resolved_next = (t_resolved_next + 1) % kResolvedDirsKept;
}

// ---- Walking the directories of a name ---------------------------------------

// A mapped drive whose root is missing or no directory is not ready.
int drive_ready(const Drive& drive, HostStat* root) {
  if (file_system().stat(drive.root, root) != kErrNone || root->type != HostStat::Type::kDirectory) {
    return raise_critical(kCritDriveNotReady);
  }
  return kOk;
}

// Where a walk got: the host names below the drive's root, and the identity
// of the directory reached where a look at the host gave it.
struct Walk {
  std::vector<std::string> comps;
  HostStat reached;
  bool identity_known = false;
};

// The host name of the directory `part` in `here`: the exact name when the
// host has a directory of it, else the one its folded name denotes. 0 or 3
// (or a critical error's answer); *exact tells which of the two it was and
// *st holds the exact one's look.
int directory_named(const std::string& here, const std::string& part, std::string* host_name, bool* exact,
                    HostStat* st) {
  if (file_system().stat(child(here, part), st) == kErrNone && st->type == HostStat::Type::kDirectory) {
    *host_name = part;
    *exact = true;
    return kOk;
  }
  *exact = false;
  std::shared_ptr<const Listing> l;
  int err = listing(here, &l);
  if (err) return err == kFileNotFound ? kPathNotFound : err;
  auto it = l->folded.find(upper_ascii(part));
  if (it == l->folded.end()) return kPathNotFound;
  *host_name = it->second;
  return kOk;
}

// Walks the directory parts of `sn` from where it starts (the drive's root,
// whose look is `root`, or the current directory).
int walk_directories(const std::string& drive_root, const HostStat& root, SplitName& sn, Walk* w) {
  w->comps = std::move(sn.start);
  w->reached = root;
  w->identity_known = !sn.needs_cwd || w->comps.empty();
  for (const auto& part : sn.parts) {
    if (!usable_part(part)) return kPathNotFound;
    if (climb(part, &w->comps)) {
      if (part == "..") {
        w->identity_known = w->comps.empty();  // back at the root, whose look is at hand
        if (w->identity_known) w->reached = root;
      }
      continue;
    }
    std::string host_name;
    bool exact = false;
    HostStat st;
    int err = directory_named(join(drive_root, w->comps), part, &host_name, &exact, &st);
    if (err) return err;
    w->comps.push_back(std::move(host_name));
    w->identity_known = exact;
    if (exact) w->reached = st;
  }
  return kOk;
}

}  // namespace

int resolve_parent(const std::string& name, Resolved* r) {
  if (name.size() > kMaxNameLength) return kPathNotFound;
  SplitName sn;
  int err = split_name(name, &sn);
  if (err) return err;
  r->drive = sn.drive;
  r->last = sn.last;
  std::string key;
  if (!sn.needs_cwd || sn.has_cwd) {
    key = directory_key(sn);
    if (recall_directory(key, r)) return kOk;
  }
  HostStat root;
  err = drive_ready(r->drive, &root);
  if (err) return err;
  // A name that needs the current directory finds nothing when there is none.
  if (sn.needs_cwd && !sn.has_cwd) return kPathNotFound;
  Walk w;
  err = walk_directories(r->drive.root, root, sn, &w);
  if (err) return err;
  r->dir = join(r->drive.root, w.comps);
  r->dir_is_root = w.comps.empty();
  // Remembered with the identity the walk just saw (a directory found
  // through the listing, or climbed back to, is not remembered).
  if (!key.empty() && w.identity_known) remember_directory(std::move(key), *r, w.reached);
  return kOk;
}

void note_directory_removed(const std::string& host_dir, const std::string& host_name) {
  const std::string gone = child(host_dir, host_name);
  drop_removed_directory(host_dir, gone);
  for (ResolvedDir& known : t_resolved) {
    if (inside(known.dir, gone)) known.key.clear();
  }
}

int resolve_file(const std::string& name, Resolved* r) {
  if (name.find_first_of("\\/:") == std::string::npos && device_named(name) != Device::kNone) {
    // A bare device name needs no directory, not even a current one.
    r->last = name;
    r->exists = false;
    r->device = device_named(name);
    r->blocked = true;
    r->host.clear();
    return kOk;
  }
  int err = resolve_parent(name, r);
  if (err) return err;
  r->exists = false;
  r->device = device_named(r->last);
  if (r->device != Device::kNone) {
    // The device, not a host file: nothing of the host is named.
    r->blocked = true;
    r->host.clear();
    return kOk;
  }
  std::string key = upper_ascii(r->last);
  if (!is_dos_name(key)) return kFileNotFound;
  // The exact upper-case host name is the one the DOS name denotes.
  HostStat st;
  HostError e = file_system().stat(child(r->dir, key), &st);
  if (e == 0 && st.type == HostStat::Type::kOther) {
    // A link, FIFO, socket or device: invisible, and nothing may be made in
    // its place.
    r->host = child(r->dir, key);
    r->blocked = true;
    return kOk;
  }
  if (e == 0) {
    r->exists = true;
    r->host = child(r->dir, key);
    r->st = st;
    return kOk;
  }
  if (e != kErrNotFound && e != kErrNotDirectory) return from_host(e, HostOp::kLookup);
  std::shared_ptr<const Listing> l;
  err = listing(r->dir, &l);
  if (err) return err;
  const DosEntry* found = l->find(key);
  if (found && file_system().stat(child(r->dir, found->host_name()), &st) == kErrNone && st.type != HostStat::Type::kOther) {
    r->exists = true;
    r->host = child(r->dir, found->host_name());
    r->st = st;
    return kOk;
  }
  r->host = child(r->dir, key);
  return kOk;
}

bool direct_file_path(const std::string& name, std::string* host_path) {
  if (name.size() > kMaxNameLength) return false;
  SplitName sn;
  if (split_name(name, &sn) != kOk || (sn.needs_cwd && !sn.has_cwd)) return false;
  if (device_named(sn.last) != Device::kNone) return false;
  std::vector<std::string>& comps = sn.start;
  for (const auto& part : sn.parts) {
    if (!usable_part(part)) return false;
    if (!climb(part, &comps)) comps.push_back(part);
  }
  std::string key = upper_ascii(sn.last);
  if (!is_dos_name(key)) return false;
  comps.push_back(std::move(key));
  *host_path = join(sn.drive.root, comps);
  return true;
}

}  // namespace dos::detail

namespace dos {
void forget_directory_cache() {
  detail::forget_listings();
  detail::forget_drives();
  for (auto& known : detail::t_resolved) known.key.clear();
}
}  // namespace dos
