// Drives, path resolution and the cached DOS view of host directories.
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "dos/internal.h"

namespace dos::detail {
namespace {

// ---- Drive table -----------------------------------------------------------

struct DriveTable {
  std::string key;  // the raw settings it was built from
  bool mapped[26] = {};
  Drive drives[26];
  char current = 'C';
  // False when the host's current directory lies inside no mapped drive or
  // cannot be read: then C: is current and has no current directory.
  bool has_cwd = false;
  std::vector<std::string> cwd_components;  // host names below the current drive's root
};

std::vector<std::string> split_host(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

const std::string kHostRoot = "/";

const DriveTable& drive_table() {
  static DriveTable table;
  std::string raw[26];
  std::string cwd;
  bool cwd_known = host().getcwd(&cwd) == 0 && !cwd.empty() && cwd[0] == '/';
  std::string key = cwd_known ? cwd : std::string("\n?");
  for (int i = 0; i < 26; ++i) {
    raw[i] = host().getenv(std::string("DOS_DRIVE_") + static_cast<char>('A' + i));
    key += '\n' + raw[i];
  }
  if (key == table.key) return table;
  table = DriveTable{};
  table.key = key;
  const Drive* holder = nullptr;  // the deepest mapped directory holding the cwd
  for (int i = 0; i < 26; ++i) {
    Drive& d = table.drives[i];
    d.letter = static_cast<char>('A' + i);
    // Without a setting C: is the host root; every other letter is unmapped.
    if (raw[i].empty() && d.letter != 'C') continue;
    const std::string& setting = raw[i].empty() ? kHostRoot : raw[i];
    d.write_protected = setting.compare(0, 3, "ro:") == 0;
    std::string v = d.write_protected ? setting.substr(3) : setting;
    if (v.empty()) continue;
    std::string canonical;
    d.root = host().real_path(v, &canonical) == 0 ? canonical : v;
    while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
    table.mapped[i] = true;
    if (!cwd_known || !inside(cwd, d.root)) continue;
    // Among equally deep drives C: wins, else the first letter.
    if (!holder || d.root.size() > holder->root.size() ||
        (d.root.size() == holder->root.size() && d.letter == 'C')) {
      holder = &d;
    }
  }
  if (holder) {
    table.current = holder->letter;
    table.has_cwd = true;
    table.cwd_components = split_host(holder->root == "/" ? cwd : cwd.substr(holder->root.size()));
  }
  return table;
}

std::string join(const std::string& root, const std::vector<std::string>& comps) {
  std::string p = root == "/" ? "" : root;
  for (const auto& c : comps) p += "/" + c;
  return p.empty() ? "/" : p;
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// ---- Directory cache ---------------------------------------------------------

struct CachedDir {
  Listing listing;
  HostStat st;
  // Every host name that folds to a DOS name, so that removing the visible one
  // brings the next one forward without reading the directory again.
  std::map<std::string, std::vector<std::string>> candidates;
};

std::unordered_map<std::string, CachedDir> g_cache;

bool same_state(const HostStat& a, const HostStat& b) {
  return a.ino == b.ino && a.dev == b.dev && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The denoted host name among candidates: the exact upper-case one, else the
// smallest by bytes.
void choose(CachedDir& c, const std::string& key, const std::string& dir) {
  auto it = c.candidates.find(key);
  if (it == c.candidates.end() || it->second.empty()) {
    c.listing.dos.erase(key);
    if (it != c.candidates.end()) c.candidates.erase(it);
    return;
  }
  const std::string* best = nullptr;
  for (const auto& n : it->second) {
    if (n == key) {
      best = &n;
      break;
    }
    if (!best || n < *best) best = &n;
  }
  HostStat st;
  bool is_dir = host().stat(dir + "/" + *best, &st) == 0 && st.type == HostStat::Type::kDirectory;
  c.listing.dos[key] = DosEntry{*best, is_dir};
}

void add_entry(CachedDir& c, const std::string& name, HostStat::Type type) {
  std::string key = upper_ascii(name);
  if (type == HostStat::Type::kDirectory) {
    auto it = c.listing.folded.find(key);
    if (it == c.listing.folded.end() || name < it->second) c.listing.folded[key] = name;
  }
  if (!is_dos_name(key)) return;
  auto& names = c.candidates[key];
  names.push_back(name);
  if (names.size() == 1) {
    c.listing.dos[key] = DosEntry{name, type == HostStat::Type::kDirectory};
  }
}

int build(const std::string& dir, CachedDir& c) {
  std::vector<HostDirEntry> entries;
  int err = host().read_dir(dir, &entries);
  if (err) return from_errno(err, HostOp::kLookup);
  c.listing = Listing{};
  c.candidates.clear();
  for (auto& e : entries) {
    HostStat::Type type = e.type;
    if (type == HostStat::Type::kOther) {
      // A link or an unknown type: follow it; dangling links, FIFOs, sockets
      // and devices stay invisible.
      HostStat st;
      if (host().stat(dir + "/" + e.name, &st) != 0) continue;
      type = st.type;
    }
    if (type == HostStat::Type::kOther) continue;
    add_entry(c, e.name, type);
  }
  for (auto& [key, names] : c.candidates) {
    if (names.size() > 1) choose(c, key, dir);
  }
  return kOk;
}

void refresh_state(const std::string& dir, CachedDir& c) {
  HostStat st;
  if (host().stat(dir, &st) == 0) c.st = st;
}

}  // namespace

int listing(const std::string& host_dir, const Listing** out) {
  HostStat st;
  int err = host().stat(host_dir, &st);
  if (err) return from_errno(err, HostOp::kLookup);
  if (st.type != HostStat::Type::kDirectory) return kPathNotFound;
  auto it = g_cache.find(host_dir);
  if (it != g_cache.end() && same_state(it->second.st, st)) {
    *out = &it->second.listing;
    return kOk;
  }
  if (g_cache.size() > 256) g_cache.clear();
  CachedDir& c = g_cache[host_dir];
  err = build(host_dir, c);
  if (err) {
    g_cache.erase(host_dir);
    return err;
  }
  c.st = st;
  *out = &c.listing;
  return kOk;
}

void note_created(const std::string& host_dir, const std::string& host_name, bool directory) {
  auto it = g_cache.find(host_dir);
  if (it == g_cache.end()) return;
  add_entry(it->second, host_name, directory ? HostStat::Type::kDirectory : HostStat::Type::kRegular);
  std::string key = upper_ascii(host_name);
  if (it->second.candidates.count(key) && it->second.candidates[key].size() > 1) {
    choose(it->second, key, host_dir);
  }
  refresh_state(host_dir, it->second);
}

void note_removed(const std::string& host_dir, const std::string& host_name) {
  auto it = g_cache.find(host_dir);
  if (it == g_cache.end()) return;
  CachedDir& c = it->second;
  std::string key = upper_ascii(host_name);
  auto cand = c.candidates.find(key);
  if (cand != c.candidates.end()) {
    auto& v = cand->second;
    for (auto n = v.begin(); n != v.end(); ++n) {
      if (*n == host_name) {
        v.erase(n);
        break;
      }
    }
    choose(c, key, host_dir);
  }
  refresh_state(host_dir, c);
}

CurrentPlace current_place() {
  const DriveTable& t = drive_table();
  return CurrentPlace{t.current, t.has_cwd, t.cwd_components};
}

bool mapped_drive(char letter, Drive* drive) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  const DriveTable& t = drive_table();
  if (!t.mapped[letter - 'A']) return false;
  if (drive) *drive = t.drives[letter - 'A'];
  return true;
}

int resolve_parent(const std::string& name, Resolved* r) {
  if (name.size() > kMaxNameLength) return kPathNotFound;
  const DriveTable& t = drive_table();
  std::string rest = name;
  char letter = t.current;
  if (rest.size() >= 2 && rest[1] == ':') {
    char c = upper_ascii(rest.substr(0, 1))[0];
    if (c < 'A' || c > 'Z') return kPathNotFound;
    letter = c;
    rest = rest.substr(2);
  }
  if (!t.mapped[letter - 'A']) return kPathNotFound;
  r->drive = t.drives[letter - 'A'];
  HostStat st;
  if (host().stat(r->drive.root, &st) != 0 || st.type != HostStat::Type::kDirectory) {
    return raise_critical(kCritDriveNotReady);
  }

  std::vector<std::string> comps;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!absolute && letter == t.current) {
    // A name that needs the current directory finds nothing when there is none.
    if (!t.has_cwd) return kPathNotFound;
    comps = t.cwd_components;
  }

  std::vector<std::string> parts;
  std::string cur;
  for (std::size_t i = absolute ? 1 : 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\' || c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  r->last = cur;

  for (const auto& part : parts) {
    if (part.empty() || has_wildcard(part)) return kPathNotFound;
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    std::string here = join(r->drive.root, comps);
    HostStat cst;
    if (host().stat(here + "/" + part, &cst) == 0 && cst.type == HostStat::Type::kDirectory) {
      comps.push_back(part);
      continue;
    }
    const Listing* l = nullptr;
    int err = listing(here, &l);
    if (err) return err == kFileNotFound ? kPathNotFound : err;
    auto it = l->folded.find(upper_ascii(part));
    if (it == l->folded.end()) return kPathNotFound;
    comps.push_back(it->second);
  }
  r->dir = join(r->drive.root, comps);
  r->dir_is_root = comps.empty();
  return kOk;
}

int resolve_file(const std::string& name, Resolved* r) {
  int err = resolve_parent(name, r);
  if (err) return err;
  std::string key = upper_ascii(r->last);
  if (!is_dos_name(key)) return kFileNotFound;
  r->exists = false;
  std::string prefix = r->dir == "/" ? "" : r->dir;
  // The exact upper-case host name is the one the DOS name denotes.
  HostStat st;
  int e = host().stat(prefix + "/" + key, &st);
  if (e == 0 && st.type == HostStat::Type::kOther) {
    // A link, FIFO, socket or device: invisible, and nothing may be made in
    // its place.
    r->host = prefix + "/" + key;
    r->blocked = true;
    return kOk;
  }
  if (e == 0) {
    r->exists = true;
    r->host = prefix + "/" + key;
    r->st = st;
    return kOk;
  }
  if (e != ENOENT && e != ENOTDIR) return from_errno(e, HostOp::kLookup);
  const Listing* l = nullptr;
  err = listing(r->dir, &l);
  if (err) return err;
  auto it = l->dos.find(key);
  if (it != l->dos.end() && host().stat(prefix + "/" + it->second.host_name, &st) == 0 &&
      st.type != HostStat::Type::kOther) {
    r->exists = true;
    r->host = prefix + "/" + it->second.host_name;
    r->st = st;
    return kOk;
  }
  r->host = prefix + "/" + key;
  return kOk;
}

}  // namespace dos::detail

namespace dos {
void forget_directory_cache() { detail::g_cache.clear(); }
}  // namespace dos
