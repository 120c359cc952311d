// The host files of a directory that no search shows.
#include "dos/dircache.h"
#include "dos/resolve.h"

namespace dos {
using namespace detail;

int invisible_files(const std::string& pattern, InvisibleFiles* files) {
  *files = InvisibleFiles{};
  Resolved r;
  int err = resolve_parent(pattern, &r);
  if (err) return err;
  std::shared_ptr<const Listing> shown;
  err = listing(r.dir, &shown);
  if (err) return err;
  *files = shown->invisible;
  return kOk;
}

}  // namespace dos
