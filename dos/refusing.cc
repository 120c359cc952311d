// A host that lets a program look at everything and change nothing: the
// layer under a run that only shows what it would do.
#include <optional>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"

namespace dos {
namespace {

// Forwards every call that only reads or asks; refuses, with "not
// permitted" and a word to `say_`, every call that would change a file, a
// directory, an attribute or a time, and every start of a program. Reading,
// searching, the console and the clock go on as usual, so the program
// decides as a real run would.
class RefusingFileSystem : public ProxyFileSystem {
 public:
  RefusingFileSystem(FileSystem& inner, RefusedCall say) : ProxyFileSystem(inner), say_(say) {}

  HostError open(const std::string& p, OpenMode mode, HostFile* file) override {
    if ((mode & kOpenWrite) || (mode & (kOpenCreate | kOpenTruncate | kOpenAppend))) {
      return refuse(say_, "open for writing", p);
    }
    return inner_files_.open(p, mode, file);
  }
  HostError write(HostFile, const void*, std::size_t, std::size_t*) override { return refuse(say_, "write", ""); }
  // Flushing a directory changes nothing; a file's flush follows a write.
  HostError flush(HostFile file) override {
    HostStat st;
    if (inner_files_.fstat(file, &st) == kErrNone && st.type == HostStat::Type::kDirectory) {
      return inner_files_.flush(file);
    }
    return refuse(say_, "flush", "");
  }
  HostError unlink(const std::string& p) override { return refuse(say_, "unlink", p); }
  HostError rename(const std::string& f, const std::string&) override { return refuse(say_, "rename", f); }
  HostError set_mtime(HostFile, HostTime) override { return refuse(say_, "set_mtime", ""); }
  HostError set_attributes(const std::string& p, uint8_t, uint8_t) override {
    return refuse(say_, "set_attributes", p);
  }
  HostError allow_writing(const std::string& p) override { return refuse(say_, "allow_writing", p); }
  HostError copy_permissions(HostFile, const std::string& p) override { return refuse(say_, "copy_permissions", p); }
  HostError mkdir(const std::string& p) override { return refuse(say_, "mkdir", p); }
  HostError rmdir(const std::string& p) override { return refuse(say_, "rmdir", p); }
  // The layer maps the file from its own read path; a proxy does not pass
  // that on by default, so it is passed on here to read as fast as ever.
  HostError map_pieces(HostFile f, int64_t offset, int64_t size, PieceTaker take, void* ctx, int64_t* taken) override {
    return inner_files_.map_pieces(f, offset, size, take, ctx, taken);
  }
  // And each entry's information, to search as fast.
  HostError entry_info(HostFile dir, const std::string& name, HostStat* st, uint8_t* a, bool* held) override {
    return inner_files_.entry_info(dir, name, st, a, held);
  }
  // And the listing as the host reads it.
  HostError read_dir_visit(const std::string& p, DirVisitor visit, void* ctx) override {
    return inner_files_.read_dir_visit(p, visit, ctx);
  }

  static HostError refuse(RefusedCall say, const char* call, const std::string& path) {
    say(call, path);
    return kErrNotPermitted;
  }

 private:
  RefusedCall say_;
};

class RefusingProcess : public ProxyProcess {
 public:
  RefusingProcess(Process& inner, RefusedCall say) : ProxyProcess(inner), say_(say) {}
  HostError spawn_wait(const std::string& p, const std::vector<std::string>&) override {
    return RefusingFileSystem::refuse(say_, "spawn", p);
  }
  HostError spawn_status(const std::string& p, const std::vector<std::string>&, int*) override {
    return RefusingFileSystem::refuse(say_, "spawn", p);
  }

 private:
  RefusedCall say_;
};

std::optional<RefusingFileSystem> g_refusing_files;
std::optional<RefusingProcess> g_refusing_process;
FileSystem* g_files_before = nullptr;
Process* g_process_before = nullptr;

}  // namespace

void refuse_changes(RefusedCall say) {
  if (g_refusing_files) return;
  g_refusing_files.emplace(file_system(), say);
  g_refusing_process.emplace(process(), say);
  g_files_before = set_file_system(&*g_refusing_files);
  g_process_before = set_process(&*g_refusing_process);
}

void allow_changes() {
  if (!g_refusing_files) return;
  set_file_system(g_files_before);
  set_process(g_process_before);
  g_refusing_files.reset();
  g_refusing_process.reset();
  g_files_before = nullptr;
  g_process_before = nullptr;
}

}  // namespace dos
