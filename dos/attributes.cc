// DOS attributes in user.DOSATTRIB and the write bits; DOS date and time words.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dos/internal.h"

namespace dos::detail {
namespace {

const char kAttrName[] = "user.DOSATTRIB";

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
  *attr = static_cast<uint8_t>(le(v, at, 4) & 0x27);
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
  *attr = static_cast<uint8_t>(x & 0x27);
  return Form::kText;
}

}  // namespace

// Read-only: whoever wrote last decides. The layer writes the text form only
// together with matching write bits, so with the text form the owner write
// bit is the later word (a chmod after the layer's write wins either way).
// Samba writes the binary form and keeps the mode (a file made writable
// through Samba keeps the mode it had), so there the attribute alone says
// it. Without an attribute, a clear owner write bit means read-only.
uint8_t attributes_of(const std::string& host_path, const HostStat& st) {
  bool dir = st.type == HostStat::Type::kDirectory;
  std::string v;
  uint8_t attr = 0;
  Form form = host().get_xattr(host_path, kAttrName, &v) == 0 ? parse_attribute(v, &attr) : Form::kNone;
  if (form != Form::kNone) {
    if (dir) return static_cast<uint8_t>(attr | kAttrDirectory);
    if (form == Form::kText) {
      attr = static_cast<uint8_t>((attr & ~kAttrReadOnly) | ((st.mode & S_IWUSR) ? 0 : kAttrReadOnly));
    }
    return attr;
  }
  if (dir) return kAttrDirectory;
  attr = kAttrArchive;
  if (!(st.mode & S_IWUSR)) attr |= kAttrReadOnly;
  return attr;
}

bool is_read_only(const std::string& host_path, const HostStat& st) {
  return st.type == HostStat::Type::kRegular && (attributes_of(host_path, st) & kAttrReadOnly);
}

int open_write_bit(const std::string& host_path, const HostStat& st) {
  if (st.type != HostStat::Type::kRegular || (st.mode & S_IWUSR)) return 0;
  return host().chmod(host_path, static_cast<mode_t>((st.mode & 07777) | S_IWUSR));
}

namespace {

enum class Kept { kAsGiven, kArchiveWithoutAttribute };

int store_attributes(const std::string& host_path, const HostStat& st, uint8_t attr, Kept kept) {
  bool dir = st.type == HostStat::Type::kDirectory;
  uint8_t a = static_cast<uint8_t>(attr & 0x27);
  if (dir) a |= kAttrDirectory;
  // The mode first, then the attribute: a mode that cannot be changed
  // changes nothing, and an attribute that cannot be written puts the mode
  // back, so the file is left as it was either way. Directories are never
  // chmodded.
  mode_t mode = st.mode & 07777;
  mode_t wanted = (a & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  // Nothing is written when the file already holds exactly this value: a
  // repeat run changes nothing on the disk. A file without the attribute is
  // archive, so it is always written.
  std::string stored;
  uint8_t held = 0;
  if ((dir || wanted == mode) && host().get_xattr(host_path, kAttrName, &stored) == 0 &&
      parse_attribute(stored, &held) != Form::kNone && static_cast<uint8_t>(dir ? held | kAttrDirectory : held) == a) {
    return kOk;
  }
  bool chmodded = false;
  if (!dir && wanted != mode) {
    int err = host().chmod(host_path, wanted);
    if (err) return from_errno(err, HostOp::kModify);
    chmodded = true;
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", a);
  int err = host().set_xattr(host_path, kAttrName, text);
  int result = kOk;
  if (err == ENOTSUP || err == EOPNOTSUPP) {
    // Without extended attributes only read-only can be kept (in the mode),
    // and archive is what a file without the attribute reads as.
    uint8_t unkept = kept == Kept::kAsGiven ? (kAttrHidden | kAttrSystem | kAttrArchive) : (kAttrHidden | kAttrSystem);
    if (a & unkept) result = kAccessDenied;
  } else if (err) {
    result = from_errno(err, HostOp::kModify);
  }
  if (result != kOk && chmodded) host().chmod(host_path, mode);
  return result;
}

}  // namespace

int write_attributes(const std::string& host_path, const HostStat& st, uint8_t attr) {
  return store_attributes(host_path, st, attr, Kept::kAsGiven);
}

int write_new_file_attributes(const std::string& host_path, const HostStat& st, uint8_t attr) {
  return store_attributes(host_path, st, attr, Kept::kArchiveWithoutAttribute);
}

void dos_time_words(time_t t, uint16_t* time, uint16_t* date) {
  struct tm tm {};
  host().local_time(t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    tm = {};
    year = 1980;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
  } else if (year > 2107) {
    year = 2107;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
  }
  *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t host_time(uint16_t time, uint16_t date) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return host().from_local_time(&tm);
}

}  // namespace dos::detail
