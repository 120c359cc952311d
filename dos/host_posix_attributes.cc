// DOS attributes on POSIX: user.DOSATTRIB in the text form ("0x22") and in
// Samba's binary forms, with the owner write bit as read-only.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "dos/dos.h"
#include "dos/posix_internal.h"

namespace dos::posix {
namespace {

const char kAttrName[] = "user.DOSATTRIB";
constexpr uint8_t kKeptBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

uint32_t le(const std::string& v, std::size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v[at + i]);
  return x;
}

// Samba's binary form, which follows a NUL-ended text (empty in the forms
// Samba 4 writes, "0x22" in older ones): aligned to 2, a u16 version and a
// u16 level equal to it, aligned to 4, then the record. Version 1 starts with
// the attribute; versions 2 to 5 start with a u32 of flags, then the
// attribute, and in versions 3 to 5 flag 1 says the attribute is valid.
// False when the value holds no such record.
bool parse_binary(const std::string& v, std::size_t nul, uint8_t* attr) {
  std::size_t off = (nul + 1 + 1) & ~std::size_t{1};
  if (off + 4 > v.size()) return false;
  uint32_t version = le(v, off, 2);
  uint32_t level = le(v, off + 2, 2);
  if (version < 1 || version > 5 || level != version) return false;
  off = (off + 4 + 3) & ~std::size_t{3};
  std::size_t at = off + (version == 1 ? 0 : 4);
  if (at + 4 > v.size()) return false;
  if (version >= 3 && !(le(v, off, 4) & 1)) return false;
  *attr = static_cast<uint8_t>(le(v, at, 4) & kKeptBits);
  return true;
}

enum class Form { kNone, kText, kBinary };

// Reads Samba's binary form when the value holds one, else the text form
// ("0x22", with or without a NUL). kNone when neither can be read.
Form parse_attribute(const std::string& v, uint8_t* attr) {
  auto nul = v.find('\0');
  if (nul != std::string::npos && parse_binary(v, nul, attr)) return Form::kBinary;
  std::string text = v.substr(0, nul);
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return Form::kNone;
  char* end = nullptr;
  unsigned long x = std::strtoul(text.c_str() + 2, &end, 16);
  if (end == text.c_str() + 2 || *end != '\0') return Form::kNone;
  *attr = static_cast<uint8_t>(x & kKeptBits);
  return Form::kText;
}

// The stored attribute of `name` in `dir` (AT_FDCWD with `path` for "/"):
// its form, and the value in *attr.
Form stored_attribute(int dir, const std::string& name, const std::string& path, uint8_t* attr) {
  char buf[256];
  ssize_t n = get_xattr_in(dir, name, path, kAttrName, buf, sizeof buf);
  if (n < 0) return Form::kNone;
  return parse_attribute(std::string(buf, static_cast<std::size_t>(n)), attr);
}

// Read-only: whoever wrote last decides. The text form is written only
// together with matching write bits, so with the text form the owner write
// bit is the later word (a chmod after the layer's write wins either way).
// Samba writes the binary form and keeps the mode (a file made writable
// through Samba keeps the mode it had), so there the attribute alone says
// it. Without an attribute, a clear owner write bit means read-only.
// *held: a stored value whose read-only agrees with the owner write bit,
// which is what set_attributes would leave.
uint8_t attributes_from(Form form, uint8_t attr, bool directory, bool writable, bool* held) {
  if (held) *held = form != Form::kNone && (directory || ((attr & kAttrReadOnly) != 0) == !writable);
  if (form != Form::kNone) {
    if (directory) return static_cast<uint8_t>(attr | kAttrDirectory);
    if (form == Form::kText) attr = static_cast<uint8_t>((attr & ~kAttrReadOnly) | (writable ? 0 : kAttrReadOnly));
    return attr;
  }
  if (directory) return kAttrDirectory;
  return static_cast<uint8_t>(kAttrArchive | (writable ? 0 : kAttrReadOnly));
}

// The directory of `path` open with its last component, or for "/" the
// path itself (dir AT_FDCWD): 0 or an errno value.
struct Place {
  InDir in;
  int dir = AT_FDCWD;
  std::string name;
  int open(const std::string& path) {
    if (path == "/") {
      name = path;
      return 0;
    }
    if (int err = in.open(path)) return err;
    dir = in.dir.fd();
    name = in.last;
    return 0;
  }
};

// Writes `a` as the stored attribute of the entry `at` (of `path`). Where
// the file system keeps no extended attributes only read-only is kept (in
// the mode): kErrNotSupported when `required` asks for more.
HostError store_attribute(const Place& at, const std::string& path, uint8_t a, uint8_t required) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", a);
  if (set_xattr_in(at.dir, at.name, path, kAttrName, text) == 0) return kErrNone;
  const int err = errno;
  if (err != ENOTSUP && err != EOPNOTSUPP) return error_of(err);
  return (a & required & ~kAttrReadOnly) ? kErrNotSupported : kErrNone;
}

}  // namespace

uint8_t attributes_in(int dir, const std::string& name, const std::string& path, const struct stat& s, bool* held) {
  uint8_t attr = 0;
  Form form = stored_attribute(dir, name, path, &attr);
  return attributes_from(form, attr, S_ISDIR(s.st_mode), (s.st_mode & S_IWUSR) != 0, held);
}

HostError get_attributes(const std::string& path, const HostStat& st, uint8_t* attributes, bool* held) {
  Place at;
  uint8_t attr = 0;
  Form form = at.open(path) == 0 ? stored_attribute(at.dir, at.name, path, &attr) : Form::kNone;
  *attributes = attributes_from(form, attr, st.type == HostStat::Type::kDirectory, st.writable, held);
  return kErrNone;
}

HostError set_attributes(const std::string& path, uint8_t attributes, uint8_t required, bool seen_different) {
  Place at;
  if (int err = at.open(path)) return error_of(err);
  struct stat s;
  if (::fstatat(at.dir, at.name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  const bool dir = S_ISDIR(s.st_mode);
  uint8_t a = static_cast<uint8_t>(attributes & kKeptBits);
  if (dir) a |= kAttrDirectory;
  // The mode first, then the attribute: a mode that cannot be changed
  // changes nothing, and an attribute that cannot be written puts the mode
  // back, so the file is left as it was either way. Directories keep their
  // mode.
  const mode_t mode = s.st_mode & 07777;
  const mode_t wanted = (a & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  // Nothing is written when the file already holds exactly this value: a
  // repeat run changes nothing on the disk. A file without the attribute is
  // archive, so it is always written.
  uint8_t held = 0;
  if (!seen_different && (dir || wanted == mode) && stored_attribute(at.dir, at.name, path, &held) != Form::kNone &&
      static_cast<uint8_t>(dir ? held | kAttrDirectory : held) == a) {
    return kErrNone;
  }
  // Never through a link: Linux cannot change a link's own mode, so a link
  // gives EOPNOTSUPP here instead of changing the file it points to.
  bool chmodded = false;
  if (!dir && wanted != mode) {
    if (::fchmodat(at.dir, at.name.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    chmodded = true;
  }
  HostError result = store_attribute(at, path, a, required);
  if (result != kErrNone && chmodded) ::fchmodat(at.dir, at.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
  return result;
}

HostError allow_writing(const std::string& path) {
  Place at;
  if (int err = at.open(path)) return error_of(err);
  struct stat s;
  if (::fstatat(at.dir, at.name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISREG(s.st_mode) || (s.st_mode & S_IWUSR)) return kErrNone;
  if (::fchmodat(at.dir, at.name.c_str(), (s.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  return kErrNone;
}

HostError copy_permissions(int from, const std::string& path) {
  struct stat s;
  if (::fstat(from, &s) != 0) return last_error();
  Place at;
  if (int err = at.open(path)) return error_of(err);
  if (::fchmodat(at.dir, at.name.c_str(), (s.st_mode & 0777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  return kErrNone;
}

}  // namespace dos::posix
