// Drives, path resolution and the cached DOS view of host directories.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/internal.h"

namespace dos::detail {
namespace {

// ---- Drive table -----------------------------------------------------------

// The drives as the environment maps them. The environment does not change
// during a run, so the table is built once, at the first name resolved, and
// only forget_directory_cache() or a new host (tests that change the
// mapping between cases) makes it be built again. Built under a mutex, read
// without one once `built` is set (the release store publishes the table).
struct DriveTable {
  std::atomic<bool> built{false};
  std::mutex building;
  bool mapped[26] = {};
  Drive drives[26];
};

DriveTable g_drives;

// The current drive and directory, from the host's current directory: read
// once for each call that needs them (a relative name, or one without a
// drive), never kept, so a change of directory is seen at once.
struct CurrentDir {
  char current = 'C';
  // False when the host's current directory lies inside no mapped drive or
  // cannot be read: then C: is current and has no current directory.
  bool has_cwd = false;
  std::vector<std::string> components;  // host names below the current drive's root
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
  if (g_drives.built.load(std::memory_order_acquire)) return g_drives;
  std::lock_guard<std::mutex> lock(g_drives.building);
  if (g_drives.built.load(std::memory_order_relaxed)) return g_drives;
  for (int i = 0; i < 26; ++i) {
    Drive& d = g_drives.drives[i];
    d = Drive{};
    g_drives.mapped[i] = false;
    d.letter = static_cast<char>('A' + i);
    std::string raw = process().getenv(std::string("DOS_DRIVE_") + d.letter);
    // Without a setting C: is the host root; every other letter is unmapped.
    if (raw.empty() && d.letter != 'C') continue;
    const std::string& setting = raw.empty() ? kHostRoot : raw;
    d.write_protected = setting.compare(0, 3, "ro:") == 0;
    std::string v = d.write_protected ? setting.substr(3) : setting;
    if (v.empty()) continue;
    std::string canonical;
    d.root = file_system().real_path(v, &canonical) == kErrNone ? canonical : v;
    while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
    g_drives.mapped[i] = true;
  }
  g_drives.built.store(true, std::memory_order_release);
  return g_drives;
}

CurrentDir current_dir(const DriveTable& t) {
  CurrentDir c;
  std::string cwd;
  if (process().getcwd(&cwd) != kErrNone || cwd.empty() || cwd[0] != '/') return c;
  const Drive* holder = nullptr;  // the deepest mapped directory holding the cwd
  for (int i = 0; i < 26; ++i) {
    const Drive& d = t.drives[i];
    if (!t.mapped[i] || !inside(cwd, d.root)) continue;
    // Among equally deep drives C: wins, else the first letter.
    if (!holder || d.root.size() > holder->root.size() ||
        (d.root.size() == holder->root.size() && d.letter == 'C')) {
      holder = &d;
    }
  }
  if (holder) {
    c.current = holder->letter;
    c.has_cwd = true;
    c.components = split_host(holder->root == "/" ? cwd : cwd.substr(holder->root.size()));
  }
  return c;
}

std::string join(const std::string& root, const std::vector<std::string>& comps) {
  std::string p = root == "/" ? "" : root;
  for (const auto& c : comps) p.append("/").append(c);
  return p.empty() ? "/" : p;
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// ---- Directory cache ---------------------------------------------------------

struct CachedDir {
  std::shared_ptr<Listing> listing;
  HostStat st;
  // The other host names that fold to a shown DOS name (rare), so that
  // removing the shown one brings the next one forward without reading the
  // directory again.
  std::map<std::string, std::vector<DosEntry>> others;
};

// The cache is shared by every thread: each call takes the mutex to find or
// build a listing, and leaves with a shared pointer to it. A listing a caller
// holds is never changed under it: a change the layer notes is made in place
// only when no caller holds the listing, else on a copy that replaces it.
// The map is never destroyed, so the process ends without freeing its
// listings name by name.
std::mutex g_cache_mutex;
auto& g_cache = *new std::unordered_map<std::string, CachedDir>;

bool same_state(const HostStat& a, const HostStat& b) {
  return a.id == b.id && a.size == b.size && a.mtime == b.mtime;
}

unsigned char fold(char c) {
  return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool less_folded(const DosEntry& a, const DosEntry& b) { return compare_folded(a.host_name(), b.host_name()) < 0; }

// Of two host names with the same DOS name, the one it denotes: the exact
// upper-case one, else the smaller by bytes.
bool is_upper(std::string_view name) {
  for (char ch : name) {
    if (ch >= 'a' && ch <= 'z') return false;
  }
  return true;
}

bool denotes_rather(std::string_view a, std::string_view b) {
  bool a_upper = is_upper(a), b_upper = is_upper(b);
  if (a_upper != b_upper) return a_upper;
  return a < b;
}

// The entry for `key` in the sorted vector (removed or not), or nullptr.
DosEntry* vector_slot(Listing& l, const std::string& key) {
  auto it = std::lower_bound(l.entries.begin(), l.entries.end(), key, [](const DosEntry& e, const std::string& k) {
    return compare_folded(e.host_name(), k) < 0;
  });
  if (it == l.entries.end() || compare_folded(it->host_name(), key) != 0) return nullptr;
  return &*it;
}

void note_folded(Listing& l, const std::string& name) {
  std::string key = upper_ascii(name);
  auto it = l.folded.find(key);
  if (it == l.folded.end() || name < it->second) l.folded[key] = name;
}

// Counts a host file that no search shows under its reason, keeping the
// first few names by bytes.
void note_invisible(InvisibleFiles& files, InvisibleFiles::Reason reason, std::string_view name) {
  auto& group = files.by_reason[reason];
  ++group.count;
  auto& first = group.first;
  auto at = std::lower_bound(first.begin(), first.end(), name);
  if (at == first.end() && first.size() == kInvisibleNamesKept) return;
  first.insert(at, std::string(name));
  if (first.size() > kInvisibleNamesKept) first.pop_back();
}

// Reading a directory keeps only its visible entries, gathered in blocks
// (no block is ever copied to grow) and then moved into one vector of
// exactly their number: a directory of many invisible names costs memory
// for the visible ones only, and the peak stays near two entries' worth per
// visible name.
struct Gathering {
  const std::string* dir;
  Listing* listing;
  std::vector<std::vector<DosEntry>> blocks;
  std::size_t count = 0;
  static constexpr std::size_t kBlock = 16384;
};

void gather(void* ctx, HostDirEntry& e) {
  auto& g = *static_cast<Gathering*>(ctx);
  if (e.type == HostStat::Type::kOther) {
    // A link or an unknown type: ask the host, which follows no link. Links,
    // FIFOs, sockets and devices stay invisible; links are counted among the
    // files left out, as a user may take one for a file.
    HostStat st;
    if (file_system().stat(*g.dir + "/" + e.name, &st) != kErrNone) return;
    e.type = st.type;
    if (st.link) note_invisible(g.listing->invisible, InvisibleFiles::kSymbolicLink, e.name);
  }
  if (e.type == HostStat::Type::kOther) return;
  // A host entry named like a device is never shown: the name is the device's.
  bool device = device_named(e.name) != Device::kNone;
  if (e.type == HostStat::Type::kDirectory && !device) note_folded(*g.listing, e.name);
  if (device || !is_dos_name(upper_ascii(e.name))) {
    if (e.type == HostStat::Type::kRegular && !is_work_file_name(e.name)) {
      note_invisible(g.listing->invisible, device ? InvisibleFiles::kDeviceName : InvisibleFiles::kNotDosName, e.name);
    }
    return;
  }
  if (g.blocks.empty() || g.blocks.back().size() == Gathering::kBlock) {
    g.blocks.emplace_back();
    g.blocks.back().reserve(Gathering::kBlock);
  }
  g.blocks.back().emplace_back(e.name, e.type == HostStat::Type::kDirectory);
  ++g.count;
}

int build(const std::string& dir, CachedDir& c) {
  auto l = std::make_shared<Listing>();
  Gathering g{&dir, l.get(), {}, 0};
  HostError err = file_system().read_dir_visit(dir, gather, &g);
  if (err) return from_host(err, HostOp::kLookup);
  c.others.clear();
  l->entries.reserve(g.count);
  for (auto& block : g.blocks) {
    for (auto& e : block) l->entries.push_back(std::move(e));
    std::vector<DosEntry>().swap(block);
  }
  std::sort(l->entries.begin(), l->entries.end(), less_folded);
  // Host names that fold to one DOS name: the one it denotes stays, the
  // others are kept aside.
  auto& v = l->entries;
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i + 1;
    while (j < v.size() && compare_folded(v[i].host_name(), v[j].host_name()) == 0) ++j;
    std::size_t best = i;
    for (std::size_t k = i + 1; k < j; ++k) {
      if (denotes_rather(v[k].host_name(), v[best].host_name())) best = k;
    }
    if (j - i > 1) {
      auto& aside = c.others[upper_ascii(std::string(v[i].host_name()))];
      for (std::size_t k = i; k < j; ++k) {
        if (k == best) continue;
        aside.push_back(v[k]);
        if (!v[k].directory) note_invisible(l->invisible, InvisibleFiles::kSecondName, v[k].host_name());
      }
    }
    if (out != best) v[out] = std::move(v[best]);
    ++out;
    i = j;
  }
  v.resize(out);
  c.listing = std::move(l);
  return kOk;
}

void refresh_state(const std::string& dir, CachedDir& c) {
  HostStat st;
  if (file_system().stat(dir, &st) == kErrNone) c.st = st;
}

// The listing of `c` for a change: copied first when a caller holds it.
Listing& writable(CachedDir& c) {
  if (c.listing.use_count() > 1) c.listing = std::make_shared<Listing>(*c.listing);
  return *c.listing;
}

}  // namespace

int compare_folded(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

const DosEntry* Listing::find(const std::string& key) const {
  const DosEntry* e = vector_slot(const_cast<Listing&>(*this), key);
  if (e && !e->removed) return e;
  auto it = added.find(key);
  return it == added.end() ? nullptr : &it->second;
}

const DosEntry* Listing::next(const std::string& after, const std::string& prefix, std::size_t* position) const {
  // Where the last entry returned stood, if it is still there; else a binary
  // search. Names that match start with `prefix`: begin there.
  std::size_t i = *position;
  if (!(i > 0 && i <= entries.size() && compare_folded(entries[i - 1].host_name(), after) == 0)) {
    bool at_prefix = !prefix.empty() && compare_folded(after, prefix) < 0;
    std::string_view from = at_prefix ? std::string_view(prefix) : std::string_view(after);
    auto it = std::lower_bound(entries.begin(), entries.end(), from, [](const DosEntry& e, std::string_view k) {
      return compare_folded(e.host_name(), k) < 0;
    });
    if (!at_prefix) {
      while (it != entries.end() && compare_folded(it->host_name(), after) <= 0) ++it;
    }
    i = static_cast<std::size_t>(it - entries.begin());
  }
  while (i < entries.size() && entries[i].removed) ++i;
  const DosEntry* best = i < entries.size() ? &entries[i] : nullptr;
  auto a = added.upper_bound(after);
  if (a != added.end() && !prefix.empty() && a->first < prefix) a = added.lower_bound(prefix);
  bool from_added = false;
  if (a != added.end() && (!best || compare_folded(a->first, best->host_name()) < 0)) {
    best = &a->second;
    from_added = true;
  }
  if (!best || compare_folded(std::string_view(best->host_name()).substr(0, prefix.size()), prefix) != 0) {
    return nullptr;
  }
  *position = from_added ? 0 : i + 1;
  return best;
}

int listing(const std::string& host_dir, std::shared_ptr<const Listing>* out, bool recheck) {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto it = g_cache.find(host_dir);
  if (!recheck && it != g_cache.end()) {
    *out = it->second.listing;
    return kOk;
  }
  HostStat st;
  HostError err = file_system().stat(host_dir, &st);
  if (err) return from_host(err, HostOp::kLookup);
  if (st.type != HostStat::Type::kDirectory) return kPathNotFound;
  if (it != g_cache.end() && same_state(it->second.st, st)) {
    *out = it->second.listing;
    return kOk;
  }
  if (g_cache.size() > 256) g_cache.clear();
  CachedDir& c = g_cache[host_dir];
  if (int built = build(host_dir, c)) {
    g_cache.erase(host_dir);
    return built;
  }
  c.st = st;
  *out = c.listing;
  return kOk;
}

void note_created(const std::string& host_dir, const std::string& host_name, bool directory) {
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto it = g_cache.find(host_dir);
  if (it == g_cache.end()) return;
  CachedDir& c = it->second;
  Listing& l = writable(c);
  if (directory) note_folded(l, host_name);
  std::string key = upper_ascii(host_name);
  if (is_dos_name(key)) {
    DosEntry entry(host_name, directory);
    DosEntry* slot = vector_slot(l, key);
    if (!slot || slot->removed) {
      auto a = l.added.find(key);
      if (a != l.added.end()) slot = &a->second;
    }
    if (!slot) {
      l.added.emplace(key, std::move(entry));
    } else if (slot->removed) {
      *slot = std::move(entry);
    } else if (denotes_rather(host_name, slot->host_name())) {
      c.others[key].push_back(std::move(*slot));
      *slot = std::move(entry);
    } else {
      c.others[key].push_back(std::move(entry));
    }
  }
  refresh_state(host_dir, c);
}

void note_removed(const std::string& host_dir, const std::string& host_name) {
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto it = g_cache.find(host_dir);
  if (it == g_cache.end()) return;
  CachedDir& c = it->second;
  Listing& l = writable(c);
  std::string key = upper_ascii(host_name);
  auto others = c.others.find(key);
  DosEntry* slot = vector_slot(l, key);
  bool in_added = false;
  if (!slot || slot->removed) {
    auto a = l.added.find(key);
    slot = a == l.added.end() ? nullptr : &a->second;
    in_added = slot != nullptr;
  }
  if (slot && slot->host_name() == host_name) {
    if (others != c.others.end() && !others->second.empty()) {
      // The next host name with this DOS name comes forward.
      auto& v = others->second;
      auto best = v.begin();
      for (auto o = v.begin(); o != v.end(); ++o) {
        if (denotes_rather(o->host_name(), best->host_name())) best = o;
      }
      *slot = std::move(*best);
      v.erase(best);
    } else if (in_added) {
      l.added.erase(key);
    } else {
      slot->removed = true;
    }
  } else if (others != c.others.end()) {
    auto& v = others->second;
    for (auto o = v.begin(); o != v.end(); ++o) {
      if (o->host_name() == host_name) {
        v.erase(o);
        break;
      }
    }
  }
  if (others != c.others.end() && others->second.empty()) c.others.erase(others);
  refresh_state(host_dir, c);
}

namespace {

// A name taken apart without looking at the host: its drive, the host
// components of the directory it starts from, its directory parts as given
// and its last component.
struct SplitName {
  char letter = 'C';
  bool needs_cwd = false;  // relative to the current directory of the current drive
  bool has_cwd = false;
  std::vector<std::string> start;
  std::vector<std::string> parts;
  std::string last;
};

// 0, or 3 for a bad or unmapped drive. The host's current directory is read
// only when the name needs it: it has no drive, or is relative.
int split_name(const std::string& name, const DriveTable& t, SplitName* sn) {
  std::string_view rest = name;
  bool has_letter = rest.size() >= 2 && rest[1] == ':';
  if (has_letter) {
    char c = rest[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return kPathNotFound;
    sn->letter = c;
    rest.remove_prefix(2);
  }
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!has_letter || !absolute) {
    CurrentDir cd = current_dir(t);
    if (!has_letter) sn->letter = cd.current;
    if (!absolute && sn->letter == cd.current) {
      sn->needs_cwd = true;
      sn->has_cwd = cd.has_cwd;
      sn->start = std::move(cd.components);
    }
  }
  if (!t.mapped[sn->letter - 'A']) return kPathNotFound;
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

}  // namespace

CurrentPlace current_place() {
  CurrentDir cd = current_dir(drive_table());
  return CurrentPlace{cd.current, cd.has_cwd, std::move(cd.components)};
}

bool mapped_drive(char letter, Drive* drive) {
  letter = upper_ascii(std::string(1, letter))[0];
  if (letter < 'A' || letter > 'Z') return false;
  const DriveTable& t = drive_table();
  if (!t.mapped[letter - 'A']) return false;
  if (drive) *drive = t.drives[letter - 'A'];
  return true;
}

namespace {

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
thread_local ResolvedDir t_resolved[kResolvedDirsKept];
thread_local std::size_t t_resolved_next = 0;

std::string directory_key(const SplitName& sn) {
  std::string key(1, sn.letter);
  key += '\0';
  if (sn.needs_cwd) {
    for (const auto& c : sn.start) key += c + '/';
  }
  key += '\0';
  for (const auto& p : sn.parts) key += p + '\\';
  return key;
}

}  // namespace

int resolve_parent(const std::string& name, Resolved* r) {
  if (name.size() > kMaxNameLength) return kPathNotFound;
  const DriveTable& t = drive_table();
  SplitName sn;
  int split = split_name(name, t, &sn);
  if (split) return split;
  r->drive = t.drives[sn.letter - 'A'];
  std::string key;
  if (!sn.needs_cwd || sn.has_cwd) {
    key = directory_key(sn);
    for (ResolvedDir& known : t_resolved) {
      if (known.key != key || known.root != r->drive.root) continue;
      HostStat dst;
      if (file_system().stat(known.dir, &dst) == kErrNone && dst.type == HostStat::Type::kDirectory &&
          dst.id == known.id) {
        r->dir = known.dir;
        r->dir_is_root = known.dir_is_root;
        r->last = sn.last;
        return kOk;
      }
      known.key.clear();
      break;
    }
  }
  HostStat st;
  if (file_system().stat(r->drive.root, &st) != kErrNone || st.type != HostStat::Type::kDirectory) {
    return raise_critical(kCritDriveNotReady);
  }
  // A name that needs the current directory finds nothing when there is none.
  if (sn.needs_cwd && !sn.has_cwd) return kPathNotFound;
  // The identity of the directory reached, where a look at the host gave it.
  HostStat reached = st;
  bool identity_known = !sn.needs_cwd || sn.start.empty();
  std::vector<std::string>& comps = sn.start;
  std::vector<std::string>& parts = sn.parts;
  r->last = sn.last;

  for (const auto& part : parts) {
    if (part.empty() || has_wildcard(part) || device_named(part) != Device::kNone) return kPathNotFound;
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      identity_known = comps.empty();  // back at the root, whose look is at hand
      if (identity_known) reached = st;
      continue;
    }
    std::string here = join(r->drive.root, comps);
    HostStat cst;
    if (file_system().stat(here + "/" + part, &cst) == kErrNone && cst.type == HostStat::Type::kDirectory) {
      comps.push_back(part);
      reached = cst;
      identity_known = true;
      continue;
    }
    identity_known = false;
    std::shared_ptr<const Listing> l;
    int err = listing(here, &l);
    if (err) return err == kFileNotFound ? kPathNotFound : err;
    auto it = l->folded.find(upper_ascii(part));
    if (it == l->folded.end()) return kPathNotFound;
    comps.push_back(it->second);
  }
  r->dir = join(r->drive.root, comps);
  r->dir_is_root = comps.empty();
  // Remembered with the identity the lookup just saw (a directory found
  // through the listing, or climbed back to, is not remembered).
  if (!key.empty() && identity_known) {
    t_resolved[t_resolved_next] = ResolvedDir{std::move(key), r->drive.root, r->dir, r->dir_is_root, reached.id};
    t_resolved_next = (t_resolved_next + 1) % kResolvedDirsKept;
  }
  return kOk;
}

void note_directory_removed(const std::string& host_dir, const std::string& host_name) {
  drop_held_listing();
  const std::string gone = (host_dir == "/" ? "" : host_dir) + "/" + host_name;
  {
    // The parent's listing is read again rather than patched: its names of
    // directories and the entries kept aside are dropped with it. Listings
    // of the directory gone and of any below it go too.
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache.erase(host_dir);
    for (auto it = g_cache.begin(); it != g_cache.end();) {
      it = inside(it->first, gone) ? g_cache.erase(it) : std::next(it);
    }
  }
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
  std::string prefix = r->dir == "/" ? "" : r->dir;
  // The exact upper-case host name is the one the DOS name denotes.
  HostStat st;
  HostError e = file_system().stat(prefix + "/" + key, &st);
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
  if (e != kErrNotFound && e != kErrNotDirectory) return from_host(e, HostOp::kLookup);
  std::shared_ptr<const Listing> l;
  err = listing(r->dir, &l);
  if (err) return err;
  const DosEntry* found = l->find(key);
  if (found && file_system().stat(prefix + "/" + std::string(found->host_name()), &st) == kErrNone && st.type != HostStat::Type::kOther) {
    r->exists = true;
    r->host = prefix + "/" + std::string(found->host_name());
    r->st = st;
    return kOk;
  }
  r->host = prefix + "/" + key;
  return kOk;
}

bool direct_file_path(const std::string& name, std::string* host_path) {
  if (name.size() > kMaxNameLength) return false;
  const DriveTable& t = drive_table();
  SplitName sn;
  if (split_name(name, t, &sn) != kOk || (sn.needs_cwd && !sn.has_cwd)) return false;
  if (device_named(sn.last) != Device::kNone) return false;
  std::vector<std::string>& comps = sn.start;
  for (const auto& part : sn.parts) {
    if (part.empty() || has_wildcard(part) || device_named(part) != Device::kNone) return false;
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    comps.push_back(part);
  }
  std::string key = upper_ascii(sn.last);
  if (!is_dos_name(key)) return false;
  comps.push_back(std::move(key));
  *host_path = join(t.drives[sn.letter - 'A'].root, comps);
  return true;
}

}  // namespace dos::detail

namespace dos {
void forget_directory_cache() {
  {
    std::lock_guard<std::mutex> lock(detail::g_cache_mutex);
    detail::g_cache.clear();
  }
  detail::g_drives.built.store(false);
  for (auto& known : detail::t_resolved) known.key.clear();
  detail::drop_held_listing();
}
}  // namespace dos
