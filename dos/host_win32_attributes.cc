// DOS attributes on Windows: the file's own read-only, hidden, system and
// archive, read and written through a handle opened through no link.
#include "dos/dos.h"
#include "dos/win32_internal.h"

namespace dos::win32 {
namespace {

constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
// The other attributes a program may set, kept as they are.
constexpr DWORD kOtherSettable = FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
static_assert(kDosBits == (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive), "DOS and Windows share the bits");
static_assert(FILE_ATTRIBUTE_DIRECTORY == kAttrDirectory, "DOS and Windows share the bits");

}  // namespace

HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes, bool* held) {
  OwnedHandle h;
  BY_HANDLE_FILE_INFORMATION info;
  if (HostError err = open_named(path, FILE_READ_ATTRIBUTES, &h, &info)) return err;
  uint8_t a = static_cast<uint8_t>(info.dwFileAttributes & kDosBits);
  if (st.type == HostStat::Type::kDirectory || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) a |= kAttrDirectory;
  *attributes = a;
  // The file system holds them as they are: nothing stands in for them.
  if (held) *held = true;
  return kErrNone;
}

HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required) {
  (void)required;  // Windows keeps every one of them
  OwnedHandle h;
  BY_HANDLE_FILE_INFORMATION info;
  if (HostError err = open_named(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &h, &info)) return err;
  const DWORD wanted = (info.dwFileAttributes & kOtherSettable) | (attributes & kDosBits);
  // Nothing is written when the file already holds exactly these.
  if ((info.dwFileAttributes & (kDosBits | kOtherSettable)) == wanted) return kErrNone;
  return set_basic_attributes(h.get(), wanted);
}

HostError allow_writing(const std::string& path) {
  OwnedHandle h;
  BY_HANDLE_FILE_INFORMATION info;
  if (HostError err = open_named(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &h, &info)) return err;
  const DWORD now = info.dwFileAttributes;
  if ((now & FILE_ATTRIBUTE_DIRECTORY) || !(now & FILE_ATTRIBUTE_READONLY)) return kErrNone;
  return set_basic_attributes(h.get(), now & (kDosBits | kOtherSettable) & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace dos::win32
