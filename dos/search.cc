// Find first / find next over the caller's 64-byte search record.
//
// The record's reserved bytes hold a search number; the layer keeps, per
// number, the directory, the template, the mask and the last name returned
// (a bounded table: an abandoned search costs nothing after it falls out).
// Each step looks for the next DOS name after the last one, so files deleted
// or created during a search do not disturb it.
#include <cstring>

#include "dos/internal.h"

namespace dos {
namespace {
using namespace detail;

struct SearchState {
  uint32_t id = 0;
  std::string dir;
  std::string templ;
  uint16_t mask = 0;
  bool at_root = false;
  std::string last;  // DOS name last returned; "" before the first
};

constexpr std::size_t kSlots = 64;
SearchState g_searches[kSlots];
uint32_t g_next_id = 1;

constexpr uint8_t kMagic0 = 'Q', kMagic1 = 'N';

void store_id(uint8_t* record, uint32_t id) {
  std::memset(record, 0, 21);
  record[0] = kMagic0;
  record[1] = kMagic1;
  for (int i = 0; i < 4; ++i) record[2 + i] = static_cast<uint8_t>(id >> (8 * i));
}

SearchState* find_state(const uint8_t* record) {
  if (record[0] != kMagic0 || record[1] != kMagic1) return nullptr;
  uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id |= static_cast<uint32_t>(record[2 + i]) << (8 * i);
  SearchState& s = g_searches[id % kSlots];
  return s.id == id && id != 0 ? &s : nullptr;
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

// The next DOS name after `last`, the "." and ".." entries included where
// they are shown.
bool next_name(const Listing& l, const SearchState& s, bool dots, std::string* name,
               const DosEntry** entry) {
  auto it = l.dos.upper_bound(s.last);
  const std::string* candidate = it == l.dos.end() ? nullptr : &it->first;
  static const std::string kDot = ".", kDotDot = "..";
  if (dots) {
    for (const std::string* d : {&kDot, &kDotDot}) {
      if (*d > s.last && (!candidate || *d < *candidate)) {
        *name = *d;
        *entry = nullptr;
        return true;
      }
    }
  }
  if (!candidate) return false;
  *name = *candidate;
  *entry = &it->second;
  return true;
}

int advance(SearchState& s, uint8_t* record) {
  const Listing* l = nullptr;
  int err = listing(s.dir, &l);
  if (err) return err == kFileNotFound ? kPathNotFound : err;
  bool dots = (s.mask & kAttrDirectory) && !s.at_root;
  std::string prefix = s.dir == "/" ? "" : s.dir;
  std::string name;
  const DosEntry* entry = nullptr;
  while (next_name(*l, s, dots, &name, &entry)) {
    s.last = name;
    if (!template_matches(s.templ, name)) continue;
    HostStat st;
    std::string path = entry ? prefix + "/" + entry->host_name : (name == "." ? s.dir : s.dir + "/..");
    if (host().stat(path, &st) != 0) continue;  // gone since the listing was read
    uint8_t attr = entry ? attributes_of(path, st) : static_cast<uint8_t>(kAttrDirectory);
    if ((attr & kAttrHidden) && !(s.mask & kAttrHidden)) continue;
    if ((attr & kAttrSystem) && !(s.mask & kAttrSystem)) continue;
    if ((attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) continue;
    uint16_t time = 0, date = 0;
    dos_time_words(st.mtime.tv_sec, &time, &date);
    uint32_t size = st.type == HostStat::Type::kRegular
                        ? (st.size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size))
                        : 0;
    fill(record, attr, time, date, size, name);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace

int find_first(const std::string& pattern, uint16_t mask, uint8_t* record) {
  Resolved r;
  int err = resolve_parent(pattern, &r);
  if (err) return err;
  if (r.last.empty()) return kNoMoreFiles;  // a pattern ending in "\" or ":" names no file
  std::string templ;
  if (!make_template(r.last, &templ)) return kFileNotFound;
  uint32_t id = g_next_id++;
  if (id == 0) id = g_next_id++;
  SearchState& s = g_searches[id % kSlots];
  s = SearchState{};
  s.id = id;
  s.dir = r.dir;
  s.templ = templ;
  s.mask = mask;
  s.at_root = r.dir_is_root;
  store_id(record, id);
  return advance(s, record);
}

int find_next(uint8_t* record) {
  SearchState* s = find_state(record);
  if (!s) return kNoMoreFiles;
  return advance(*s, record);
}

}  // namespace dos
