// A host that lets a program look at everything and change nothing: the
// layer under a run that only shows what it would do.
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"

namespace dos {
namespace {

// Forwards every call that only reads or asks; refuses, with EPERM and a word
// to `say_`, every call that would change a file, a directory, an attribute
// or a time, and every start of a program. Reading, searching, the console
// and the clock go on as usual, so the program decides as a real run would.
class RefusingHost : public ProxyHost {
 public:
  RefusingHost(Host& inner, RefusedCall say) : ProxyHost(inner), say_(say) {}

  int open(const std::string& p, int flags, mode_t mode, int* fd) override {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0) {
      return refuse("open for writing", p);
    }
    return inner_.open(p, flags, mode, fd);
  }
  int write(int, const void*, std::size_t, std::size_t*) override { return refuse("write", ""); }
  // Flushing a directory changes nothing; a file's flush follows a write.
  int fsync(int fd) override {
    HostStat st;
    if (inner_.fstat(fd, &st) == 0 && st.type == HostStat::Type::kDirectory) return inner_.fsync(fd);
    return refuse("fsync", "");
  }
  int unlink(const std::string& p) override { return refuse("unlink", p); }
  int rename(const std::string& f, const std::string&) override { return refuse("rename", f); }
  int chmod(const std::string& p, mode_t) override { return refuse("chmod", p); }
  int set_mtime(int, timespec) override { return refuse("set_mtime", ""); }
  int set_xattr(const std::string& p, const std::string&, const std::string&) override {
    return refuse("set_xattr", p);
  }
  int spawn_wait(const std::string& p, const std::vector<std::string>&) override { return refuse("spawn", p); }
  int spawn_status(const std::string& p, const std::vector<std::string>&, int*) override {
    return refuse("spawn", p);
  }
  int mkdir(const std::string& p) override { return refuse("mkdir", p); }
  int rmdir(const std::string& p) override { return refuse("rmdir", p); }
  // The layer maps the file from its own read path; a proxy does not pass
  // that on by default, so it is passed on here to read as fast as ever.
  int map_pieces(int fd, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) override {
    return inner_.map_pieces(fd, offset, size, take, ctx, taken);
  }

 private:
  int refuse(const char* call, const std::string& path) {
    say_(call, path);
    return EPERM;
  }
  RefusedCall say_;
};

std::optional<RefusingHost> g_refusing;
Host* g_before = nullptr;

}  // namespace

void refuse_changes(RefusedCall say) {
  if (g_refusing) return;
  g_refusing.emplace(host(), say);
  g_before = set_host(&*g_refusing);
}

void allow_changes() {
  if (!g_refusing) return;
  set_host(g_before);
  g_refusing.reset();
  g_before = nullptr;
}

}  // namespace dos
