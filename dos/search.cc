// Find first / find next over the caller's 64-byte search record.
//
// The whole state of a search lives in the record: the reserved bytes hold
// the template, the mask and the number of the directory searched, and the
// name field holds the last name returned. Each step looks for the next DOS
// name after that one, so any number of searches may be under way, files
// deleted or created during a search do not disturb it, and nothing is held
// between calls but the table of directory paths (one entry per directory).

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dircache.h"
#include "dos/per_thread.h"
#include "dos/resolve.h"

namespace dos {
namespace {
using namespace detail;

struct SearchState {
  std::string dir;
  std::string templ;
  uint16_t mask = 0;
  bool at_root = false;
  bool no_attributes = false;  // the attribute byte is never looked at
  bool names_only = false;     // nor the time, date and size
  std::string last;  // DOS name last returned; "" before the first
  std::size_t position = 0;  // where the listing goes on after it; 0 unknown
  uint32_t number = 0;       // the directory's number
};

// Directories searched so far, numbered from 1; shared by every thread, so
// each look at the table takes the mutex.
std::mutex g_dirs_mutex;
std::vector<std::string> g_dirs;
std::unordered_map<std::string, uint32_t> g_dir_numbers;

uint32_t dir_number(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  auto [it, added] = g_dir_numbers.emplace(dir, static_cast<uint32_t>(g_dirs.size() + 1));
  if (added) g_dirs.push_back(dir);
  return it->second;
}

// The directory numbered `n`; false for a number never given.
bool dir_of_number(uint32_t n, std::string* dir) {
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  if (n == 0 || n > g_dirs.size()) return false;
  *dir = g_dirs[n - 1];
  return true;
}

// The search this thread is going on with: its directory's number and path
// and the listing it took last, so that each step of one search takes no
// lock and looks nothing up. A change the layer notes drops it (see
// drop_held_listing), so that a listing being changed is never copied for
// the sake of a search that will take the changed one anyway.
//
// It also keeps the directory open while its entries are looked at, so
// that each entry's information is read relative to it (no path resolved
// again): reading only, nothing is ever changed through it. And the name
// under which a caller names the file found last (the pattern's directory
// part and the name), with what was read of it, so that setting its
// attributes right after knows them already.
struct HeldSearch {
  uint32_t number = 0;
  std::string dir;
  std::shared_ptr<const Listing> listing;
  HostFile dir_file;                 // `dir` open for reading its entries
  FileSystem* dir_files = nullptr;   // the file system that opened it
  bool no_entry_info = false;        // that one reads entries by path only
  const uint8_t* record = nullptr;   // the record of the search begun last
  std::string name_prefix;           // its pattern's directory part
  bool write_protected = false;      // its drive is
  ~HeldSearch() { close_dir(); }
  void close_dir() {
    if (dir_files && dir_file.valid()) dir_files->close(dir_file);
    dir_file = HostFile{};
    dir_files = nullptr;
    no_entry_info = false;
  }
};
thread_local HeldSearch& t_held = per_thread<HeldSearch>();
thread_local FoundEntry& t_found = per_thread<FoundEntry>();

// What the host says of the entry `host_name` of the search's directory:
// read relative to the directory held open where the host can, else by
// path. kErrNotSupported never comes back.
HostError entry_info(const SearchState& s, std::string_view host_name, const std::string& path, HostStat* st,
                     uint8_t* attributes, bool* held) {
  if (!t_held.no_entry_info) {
    if (!t_held.dir_file.valid()) {
      t_held.close_dir();
      if (file_system().open(s.dir, kOpenRead | kOpenDirectory, &t_held.dir_file) == kErrNone) {
        t_held.dir_files = &file_system();
      } else {
        t_held.no_entry_info = true;
      }
    }
    if (t_held.dir_file.valid()) {
      HostError err = file_system().entry_info(t_held.dir_file, std::string(host_name), st, attributes, held);
      if (err != kErrNotSupported) return err;
      t_held.close_dir();
      t_held.no_entry_info = true;
    }
  }
  if (HostError err = file_system().stat(path, st)) return err;
  if (attributes && file_system().get_attributes(path, *st, attributes, held) != kErrNone) {
    *attributes = attributes_of(path, *st);
    if (held) *held = false;
  }
  return kErrNone;
}

// Reserved bytes: 0 'Q', 1-11 template, 12 mask, 13 at root, 14-17 directory,
// 18-20 the position in the directory's listing after the last name (0 when
// unknown or too large), a hint that is checked before it is used.
constexpr uint8_t kMagic = 'Q';

void store_state(uint8_t* record, SearchState& s) {
  std::memset(record, 0, 21);
  record[0] = kMagic;
  std::memcpy(record + 1, s.templ.data(), 11);
  record[12] = static_cast<uint8_t>(s.mask);
  record[13] = static_cast<uint8_t>((s.at_root ? 1 : 0) | (s.no_attributes ? 2 : 0) | (s.names_only ? 4 : 0));
  uint32_t n = dir_number(s.dir);
  for (int i = 0; i < 4; ++i) record[14 + i] = static_cast<uint8_t>(n >> (8 * i));
  s.number = n;
}

void store_position(uint8_t* record, std::size_t position) {
  if (position > 0xFFFFFF) position = 0;
  for (int i = 0; i < 3; ++i) record[18 + i] = static_cast<uint8_t>(position >> (8 * i));
}

bool load_state(const uint8_t* record, SearchState* s) {
  if (record[0] != kMagic) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(record[14 + i]) << (8 * i);
  if (n != 0 && n == t_held.number) {
    s->dir = t_held.dir;
  } else if (!dir_of_number(n, &s->dir)) {
    return false;
  }
  s->number = n;
  s->templ.assign(reinterpret_cast<const char*>(record + 1), 11);
  s->mask = record[12];
  s->position = 0;
  for (int i = 0; i < 3; ++i) s->position |= static_cast<std::size_t>(record[18 + i]) << (8 * i);
  s->at_root = (record[13] & 1) != 0;
  s->no_attributes = (record[13] & 2) != 0;
  s->names_only = (record[13] & 4) != 0;
  s->last.assign(reinterpret_cast<const char*>(record + 30), strnlen(reinterpret_cast<const char*>(record + 30), 12));
  return true;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void fill(uint8_t* record, uint8_t attr, uint16_t time, uint16_t date, uint32_t size,
          const std::string& name) {
  record[21] = attr;
  put16(record + 22, time);
  put16(record + 24, date);
  for (int i = 0; i < 4; ++i) record[26 + i] = static_cast<uint8_t>(size >> (8 * i));
  std::memset(record + 30, 0, 13);
  std::memcpy(record + 30, name.data(), name.size() < 12 ? name.size() : 12);
}

// The fixed start that every name matching the template has: the name
// field's characters before its first wildcard or blank.
std::string fixed_prefix(const std::string& templ) {
  std::string p;
  for (std::size_t i = 0; i < 8 && templ[i] != '?' && templ[i] != ' '; ++i) p.push_back(templ[i]);
  return p;
}

// The next DOS name after `last`, the "." and ".." entries included where
// they are shown.
bool next_name(const Listing& l, SearchState& s, bool dots, std::string* name, const DosEntry** entry) {
  // Names that match start with the template's fixed part: begin there and
  // stop past them, so a search for one name costs no walk of the directory.
  std::string prefix = fixed_prefix(s.templ);
  std::size_t position = s.position;
  const DosEntry* found = l.next(s.last, prefix, &position);
  std::string candidate = found ? upper_ascii(std::string(found->host_name())) : std::string();
  static const std::string kDot = ".", kDotDot = "..";
  if (dots) {
    for (const std::string* d : {&kDot, &kDotDot}) {
      if (*d > s.last && (!found || *d < candidate)) {
        *name = *d;
        *entry = nullptr;
        s.position = 0;
        return true;
      }
    }
  }
  if (!found) return false;
  *name = std::move(candidate);
  *entry = found;
  s.position = position;
  return true;
}

// What the host's file mode says of the attributes: read-only, directory.
uint8_t mode_attributes(const HostStat& st) {
  if (st.type == HostStat::Type::kDirectory) return kAttrDirectory;
  return st.writable ? 0 : kAttrReadOnly;
}

int advance(SearchState& s, uint8_t* record) {
  std::shared_ptr<const Listing> l;
  // A search going on takes the listing it has just used as it stands;
  // entries gone since are passed over by the look at each one below.
  bool going_on = !s.last.empty();
  if (going_on && s.number == t_held.number && t_held.listing) {
    l = t_held.listing;
  } else {
    int err = listing(s.dir, &l, !going_on);
    if (err) return err == kFileNotFound ? kPathNotFound : err;
    if (s.number != t_held.number || !going_on) t_held.close_dir();
    t_held.number = s.number;
    t_held.dir = s.dir;
    t_held.listing = l;
  }
  bool dots = (s.mask & kAttrDirectory) && !s.at_root;
  std::string name;
  const DosEntry* entry = nullptr;
  while (next_name(*l, s, dots, &name, &entry)) {
    s.last = name;
    if (!template_matches(s.templ, name)) continue;
    uint8_t attr;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    if (s.names_only) {
      // The listing says all that is asked: the name and whether it is a
      // directory.
      attr = !entry || entry->directory ? kAttrDirectory : 0;
    } else {
      HostStat st;
      std::string path;
      if (entry) {
        path = child(s.dir, entry->host_name());
      } else {
        // ".." is the directory's parent, named as the host takes names:
        // without a ".." component (there is one only below a drive's root).
        path = name == "." ? s.dir : file_system().parent_path(s.dir);
      }
      uint8_t read_attr = 0;
      bool held = false;
      HostError gone = entry ? entry_info(s, entry->host_name(), path, &st, s.no_attributes ? nullptr : &read_attr, &held)
                             : file_system().stat(path, &st);
      if (gone == kErrNotFound || gone == kErrNotDirectory) continue;  // gone since the listing was read
      if (gone) return from_host(gone, HostOp::kLookup);  // the disk fails: the search ends here
      attr = !entry ? static_cast<uint8_t>(kAttrDirectory) : s.no_attributes ? mode_attributes(st) : read_attr;
      if (entry && !s.no_attributes && st.type == HostStat::Type::kRegular && t_held.record == record) {
        t_found = FoundEntry{t_held.name_prefix + name, std::move(path), attr, held, t_held.write_protected, true};
      }
      dos_time_words(st.mtime.seconds, &time, &date);
      if (st.type == HostStat::Type::kRegular) {
        size = st.size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size);
      }
    }
    if ((attr & kAttrHidden) && !(s.mask & kAttrHidden)) continue;
    if ((attr & kAttrSystem) && !(s.mask & kAttrSystem)) continue;
    if ((attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) continue;
    fill(record, attr, time, date, size, name);
    store_position(record, s.position);
    return kOk;
  }
  t_held.listing.reset();  // the search is over: its listing is not kept alive
  t_held.close_dir();
  return kNoMoreFiles;
}

}  // namespace

namespace detail {
void drop_held_listing() {
  t_held.listing.reset();
  t_held.close_dir();
  t_found = FoundEntry{};
}
void forget_found_entry() { t_found = FoundEntry{}; }
void close_search_directory() { t_held.close_dir(); }
FoundEntry take_found_entry() {
  FoundEntry found = std::move(t_found);
  t_found = FoundEntry{};
  return found;
}
}  // namespace detail

int find_first(const std::string& pattern, uint16_t mask, uint8_t* record) {
  Resolved r;
  int err = resolve_parent(pattern, &r);
  if (err) return err;
  if (r.last.empty()) return kNoMoreFiles;  // a pattern ending in "\" or ":" names no file
  SearchState s;
  if (!make_template(r.last, &s.templ)) return kFileNotFound;
  s.dir = r.dir;
  s.mask = mask;
  s.at_root = r.dir_is_root;
  s.no_attributes = (mask & kSearchNoAttributes) && (mask & kAttrHidden) && (mask & kAttrSystem);
  s.names_only = s.no_attributes && (mask & kSearchNamesOnly);
  store_state(record, s);
  // The directory part of the pattern as the caller wrote it: "\" and "/"
  // end a directory, as does the colon of a bare drive ("D:X.TXT").
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  t_held.record = record;
  t_held.name_prefix = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  t_held.write_protected = r.drive.write_protected;
  return advance(s, record);
}

int find_next(uint8_t* record) {
  SearchState s;
  if (!load_state(record, &s)) return kNoMoreFiles;
  return advance(s, record);
}

}  // namespace dos
