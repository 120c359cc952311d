// The host in force (file system, process, console), what a file system
// has by default, and the words of the host's errors.
#include "dos/host.h"

#include "dos/internal.h"

namespace dos {
namespace {

// The installed replacements; each stays null until a set_ call installs one, and while null the
// accessors below hand out the real host.
FileSystem* g_files = nullptr;
Process* g_process = nullptr;
Console* g_console = nullptr;

}  // namespace

FileSystem& file_system() { return g_files ? *g_files : detail::real_file_system(); }
Process& process() { return g_process ? *g_process : detail::real_process(); }
Console& console() { return g_console ? *g_console : detail::real_console(); }

// Nothing learnt through the old host holds: drives and directories (the
// drives come from the environment, directories from the file system), or
// the keys read ahead.
FileSystem* set_file_system(FileSystem* replacement) {
  // Runs before g_files changes, so anything it closes through file_system() goes to the host that
  // opened it.
  detail::close_search_directory();
  // Taken through file_system(), so with nothing installed this is the real host's address, never
  // nullptr; passing it back to set_file_system installs that same object, which acts as restoring
  // the real one.
  FileSystem* previous = &file_system();
  g_files = replacement;
  forget_directory_cache();
  return previous;
}

Process* set_process(Process* replacement) {
  Process* previous = &process();
  g_process = replacement;
  forget_directory_cache();
  return previous;
}

Console* set_console(Console* replacement) {
  Console* previous = &console();
  g_console = replacement;
  detail::forget_keys();
  return previous;
}

// The whole directory is read before the first visit, so this default saves no memory. A read_dir
// error returns before `visit` is called at all.
HostError FileSystem::read_dir_visit(const std::string& path, DirVisitor visit, void* ctx) {
  std::vector<HostDirEntry> entries;
  if (HostError err = read_dir(path, &entries)) return err;
  for (auto& e : entries) visit(ctx, e);
  return kErrNone;
}

// Leaves every output untouched; the caller falls back to asking by path.
HostError FileSystem::entry_info(HostFile, const std::string&, HostStat*, uint8_t*, bool*) { return kErrNotSupported; }

// *taken is set to 0, so the caller reads the whole range itself, from `offset` on.
HostError FileSystem::map_pieces(HostFile, int64_t, int64_t, PieceTaker, void*, int64_t* taken) {
  *taken = 0;
  return kErrNotSupported;
}

// *copied is 0, so the caller reads and writes every byte.
HostError FileSystem::copy_range(HostFile, int64_t, HostFile, int64_t, std::size_t, std::size_t* copied) {
  *copied = 0;
  return kErrNotSupported;
}

// The caller's knowledge that the bits differ is dropped; set_attributes checks them again.
HostError FileSystem::set_changed_attributes(const std::string& path, uint8_t attributes, uint8_t required) {
  return set_attributes(path, attributes, required);
}

// *start and *end are left unset; the caller treats the rest as data.
HostError FileSystem::next_data(HostFile, int64_t, int64_t*, int64_t*) { return kErrNotSupported; }

// Returns string literals, which live for the whole run and are not to be freed. kErrBadName and
// kErrInvalid share one text, and so do kErrNoDevice and kErrEndOfData. kErrOther, and any value
// not named here, gives "Unknown error".
const char* error_text(HostError err) {
  switch (err) {
    case kErrNone: return "Success";
    case kErrNotFound: return "No such file or directory";
    case kErrNotDirectory: return "Not a directory";
    case kErrLink: return "Too many levels of symbolic links";
    case kErrNameTooLong: return "File name too long";
    case kErrBadName: return "Invalid argument";
    case kErrAccess: return "Permission denied";
    case kErrNotPermitted: return "Operation not permitted";
    case kErrIsDirectory: return "Is a directory";
    case kErrExists: return "File exists";
    case kErrBusy: return "Text file busy";
    case kErrDeviceBusy: return "Device or resource busy";
    case kErrTooManyOpen: return "Too many open files";
    case kErrBadHandle: return "Bad file descriptor";
    case kErrNoSpace: return "No space left on device";
    case kErrQuota: return "Disk quota exceeded";
    case kErrTooLarge: return "File too large";
    case kErrReadOnlyDisk: return "Read-only file system";
    case kErrNoMedium: return "No medium found";
    case kErrNoDevice: return "No such device or address";
    case kErrDamaged: return "Bad message";
    case kErrIo: return "Input/output error";
    case kErrWouldBlock: return "Resource temporarily unavailable";
    case kErrNotSupported: return "Operation not supported";
    case kErrNoData: return "No data available";
    case kErrEndOfData: return "No such device or address";
    case kErrNotEmpty: return "Directory not empty";
    case kErrCrossDevice: return "Invalid cross-device link";
    case kErrInvalid: return "Invalid argument";
    case kErrInterrupted: return "Interrupted system call";
    case kErrBrokenPipe: return "Broken pipe";
    case kErrOther: break;
  }
  return "Unknown error";
}

}  // namespace dos
