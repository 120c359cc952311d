// The cached DOS view of host directories.
#include "dos/dircache.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "dos/drives.h"
#include "dos/internal.h"

namespace dos::detail {
namespace {

struct CachedDir {
  std::shared_ptr<Listing> listing;
  HostStat st;  // the directory as it was when the listing was last right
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

unsigned char fold(char c) { return static_cast<unsigned char>(upper_ascii(c)); }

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
  HostError error = kErrNone;  // the first entry the host could not tell
  static constexpr std::size_t kBlock = 16384;
};

void gather(void* ctx, HostDirEntry& e) {
  auto& g = *static_cast<Gathering*>(ctx);
  if (e.type == HostStat::Type::kOther) {
    // A link or an unknown type: ask the host, which follows no link. Links,
    // FIFOs, sockets and devices stay invisible; links are counted among the
    // files left out, as a user may take one for a file.
    // One gone meanwhile is left out; one the host cannot tell fails the
    // reading, so that no file is passed over unseen as if it were not there.
    HostStat st;
    if (HostError err = file_system().stat(child(*g.dir, e.name), &st)) {
      if (err != kErrNotFound && !g.error) g.error = err;
      return;
    }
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

// Keeps, of each run of host names that fold to one DOS name, the one that
// name denotes; the others are invisible.
void keep_denoted_names(Listing& l) {
  auto& v = l.entries;
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i + 1;
    while (j < v.size() && compare_folded(v[i].host_name(), v[j].host_name()) == 0) ++j;
    std::size_t best = i;
    for (std::size_t k = i + 1; k < j; ++k) {
      if (denotes_rather(v[k].host_name(), v[best].host_name())) best = k;
    }
    if (j - i > 1) {
      l.shared_names.insert(upper_ascii(v[i].host_name()));
      for (std::size_t k = i; k < j; ++k) {
        if (k != best && !v[k].directory) note_invisible(l.invisible, InvisibleFiles::kSecondName, v[k].host_name());
      }
    }
    if (out != best) v[out] = std::move(v[best]);
    ++out;
    i = j;
  }
  v.resize(out);
}

int build(const std::string& dir, CachedDir& c) {
  auto l = std::make_shared<Listing>();
  Gathering g{&dir, l.get(), {}, 0};
  HostError err = file_system().read_dir_visit(dir, gather, &g);
  if (!err) err = g.error;
  if (err) return from_host(err, HostOp::kLookup);
  l->entries.reserve(g.count);
  for (auto& block : g.blocks) {
    for (auto& e : block) l->entries.push_back(std::move(e));
    std::vector<DosEntry>().swap(block);
  }
  std::sort(l->entries.begin(), l->entries.end(), less_folded);
  keep_denoted_names(*l);
  c.listing = std::move(l);
  return kOk;
}

// The cached directory a change of the layer patches, or nullptr when the
// directory is not cached.
CachedDir* cached(const std::string& host_dir) {
  auto it = g_cache.find(host_dir);
  return it == g_cache.end() ? nullptr : &it->second;
}

// After a patch the listing is right again for the directory as it now is.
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

// Files made and deleted by the layer are patched into the cached listing
// rather than dropping it: a program that creates or deletes many files in
// one directory (a copy into it, a delete pass) looks each next name up in
// that listing (a new name, a name whose host name is not upper case, a
// search going on), and reading the directory again after each change would
// make the run quadratic in the directory's files. The rare cases that a
// patch would have to work out (a DOS name that several host names fold to)
// drop the listing instead.

void note_created(const std::string& host_dir, const std::string& host_name) {
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  CachedDir* c = cached(host_dir);
  if (!c) return;
  std::string key = upper_ascii(host_name);
  if (is_dos_name(key)) {
    if (c->listing->shared_names.count(key) || c->listing->find(key)) {
      // A second host name for a DOS name shown: which one it denotes is
      // worked out by reading the directory again.
      g_cache.erase(host_dir);
      return;
    }
    Listing& l = writable(*c);
    if (DosEntry* slot = vector_slot(l, key)) {
      *slot = DosEntry(host_name, false);  // deleted before, made again
    } else {
      l.added.emplace(key, DosEntry(host_name, false));
    }
  }
  refresh_state(host_dir, *c);
}

void note_removed(const std::string& host_dir, const std::string& host_name) {
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  CachedDir* c = cached(host_dir);
  if (!c) return;
  std::string key = upper_ascii(host_name);
  if (c->listing->shared_names.count(key)) {
    // Another host name may come forward in its place: read again.
    g_cache.erase(host_dir);
    return;
  }
  Listing& l = writable(*c);
  DosEntry* slot = vector_slot(l, key);
  auto added = l.added.find(key);
  if (slot && !slot->removed && slot->host_name() == host_name) {
    slot->removed = true;
  } else if (added != l.added.end() && added->second.host_name() == host_name) {
    l.added.erase(added);
  }
  refresh_state(host_dir, *c);
}

void note_directory_created(const std::string& host_dir) {
  // Rare (one command makes one directory), and a new directory changes the
  // folded names of directories too: the listing is read again.
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  g_cache.erase(host_dir);
}

void drop_removed_directory(const std::string& parent, const std::string& gone) {
  drop_held_listing();
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  g_cache.erase(parent);
  for (auto it = g_cache.begin(); it != g_cache.end();) {
    it = inside(it->first, gone) ? g_cache.erase(it) : std::next(it);
  }
}

void forget_listings() {
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache.clear();
  }
  drop_held_listing();
}

}  // namespace dos::detail
