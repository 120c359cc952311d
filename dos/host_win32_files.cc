// The real file system on Windows: the Win32 calls, wide-character names,
// DOS attributes as the file system keeps them.
#include "dos/internal.h"
#include "dos/win32_internal.h"

namespace dos {
namespace win32 {
namespace {

// Calls this host does not make yet answer kErrNotSupported.
class Win32FileSystem : public FileSystem {
 public:
  using S = const std::string&;
  std::string root_path() override { return "C:\\"; }
  std::string child_path(S dir, std::string_view name) override {
    std::string p = dir;
    if (p.empty() || p.back() != '\\') p += '\\';
    p += name;
    return p;
  }
  std::string parent_path(S path) override {
    auto slash = path.rfind('\\');
    if (slash == std::string::npos || slash < 3) return path.substr(0, 3);
    return path.substr(0, slash);
  }
  bool names_below(S, S, std::vector<std::string>*) override { return false; }
  HostError stat(S, HostStat*) override { return kErrNotSupported; }
  HostError read_dir(S, std::vector<HostDirEntry>*) override { return kErrNotSupported; }
  HostError open(S, OpenMode, HostFile*) override { return kErrNotSupported; }
  HostError fstat(HostFile, HostStat*) override { return kErrNotSupported; }
  HostError read(HostFile, void*, std::size_t, std::size_t*) override { return kErrNotSupported; }
  HostError write(HostFile, const void*, std::size_t, std::size_t*) override { return kErrNotSupported; }
  HostError seek(HostFile, int64_t) override { return kErrNotSupported; }
  HostError set_size(HostFile, int64_t) override { return kErrNotSupported; }
  HostError set_mtime(HostFile, HostTime) override { return kErrNotSupported; }
  HostError flush(HostFile) override { return kErrNotSupported; }
  HostError close(HostFile file) override { return CloseHandle(handle_of(file)) ? kErrNone : last_error(); }
  HostError lock_exclusive(HostFile) override { return kErrNotSupported; }
  HostError unlink(S) override { return kErrNotSupported; }
  HostError rename(S, S) override { return kErrNotSupported; }
  HostError mkdir(S) override { return kErrNotSupported; }
  HostError rmdir(S) override { return kErrNotSupported; }
  HostError get_attributes(S, const HostStat&, uint8_t*, bool*) override { return kErrNotSupported; }
  HostError set_attributes(S, uint8_t, uint8_t) override { return kErrNotSupported; }
  HostError allow_writing(S) override { return kErrNotSupported; }
  HostError copy_permissions(HostFile, S) override { return kErrNotSupported; }
  HostError real_path(S, std::string*) override { return kErrNotSupported; }
  HostError free_space(S, uint64_t*) override { return kErrNotSupported; }
};

Win32FileSystem g_files;

}  // namespace

void remove_work_files_now() {}
}  // namespace win32

namespace detail {
FileSystem& real_file_system() { return win32::g_files; }
}  // namespace detail

// Windows has no links to race through in the POSIX sense; the switch the
// tests turn on the POSIX host has nothing to change here.
void use_openat2(bool) {}

}  // namespace dos
