// The host files of a directory that no search shows.
#include <algorithm>

#include "dos/internal.h"

namespace dos {
using namespace detail;

int invisible_files(const std::string& pattern, std::vector<std::string>* names) {
  names->clear();
  Resolved r;
  int err = resolve_parent(pattern, &r);
  if (err) return err;
  const Listing* shown = nullptr;
  err = listing(r.dir, &shown);
  if (err) return err;
  std::vector<HostDirEntry> entries;
  err = host().read_dir(r.dir, &entries);
  if (err) return from_errno(err, HostOp::kLookup);
  std::string prefix = r.dir == "/" ? "" : r.dir;
  for (const HostDirEntry& e : entries) {
    if (e.name.compare(0, kWorkFilePrefix.size(), kWorkFilePrefix) == 0) continue;
    HostStat::Type type = e.type;
    if (type == HostStat::Type::kOther) {
      HostStat st;
      if (host().stat(prefix + "/" + e.name, &st) != 0) continue;
      type = st.type;
    }
    if (type != HostStat::Type::kRegular) continue;
    // Shown when its DOS name denotes exactly this host file.
    auto it = shown->dos.find(upper_ascii(e.name));
    if (it != shown->dos.end() && it->second.host_name == e.name) continue;
    names->push_back(e.name);
  }
  std::sort(names->begin(), names->end());
  return kOk;
}

}  // namespace dos
