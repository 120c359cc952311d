// DOS attributes as the layer uses them (the host keeps them); DOS date
// and time words.
#include <ctime>

#include "dos/internal.h"

namespace dos::detail {

uint8_t attributes_of(const std::string& host_path, const HostStat& st) {
  uint8_t attr = 0;
  if (file_system().get_attributes(host_path, st, &attr, nullptr) == kErrNone) return attr;
  // Nothing could be read: what a file the host keeps nothing for is.
  if (st.type == HostStat::Type::kDirectory) return kAttrDirectory;
  return static_cast<uint8_t>(kAttrArchive | (st.writable ? 0 : kAttrReadOnly));
}

bool is_read_only(const std::string& host_path, const HostStat& st) {
  return st.type == HostStat::Type::kRegular && (attributes_of(host_path, st) & kAttrReadOnly);
}

HostError open_write_bit(const std::string& host_path, const HostStat& st) {
  if (st.type != HostStat::Type::kRegular || st.writable) return kErrNone;
  forget_found_entry();
  return file_system().allow_writing(host_path);
}

namespace {

constexpr uint8_t kAllRequired = kAttrHidden | kAttrSystem | kAttrArchive;

// A bit the host cannot keep is refused as DOS refuses a change it does
// not allow.
int from_set(HostError err) {
  if (err == kErrNotSupported) return kAccessDenied;
  return err ? from_host(err, HostOp::kModify) : kOk;
}

// Only read-only, hidden, system and archive are kept; `required` are the
// bits that may not be let go where the host cannot keep them.
int set_attributes(const std::string& host_path, uint8_t attr, uint8_t required) {
  forget_found_entry();
  return from_set(file_system().set_attributes(host_path, static_cast<uint8_t>(attr & kAttrChangeable), required));
}

// Nothing is written, not even asked, when the host holds exactly this
// value already: a repeat run changes nothing on the disk. A file without
// the stored attribute is archive, so it is always written.
int store_attributes(const std::string& host_path, const HostStat& st, uint8_t attr, uint8_t required) {
  uint8_t now = 0;
  bool held = false;
  if (file_system().get_attributes(host_path, st, &now, &held) == kErrNone && held &&
      (now & kAttrChangeable) == (attr & kAttrChangeable)) {
    return kOk;
  }
  return set_attributes(host_path, attr, required);
}

}  // namespace

int write_found_attributes(const FoundEntry& found, uint8_t attr) {
  forget_found_entry();
  return from_set(
      file_system().set_changed_attributes(found.host_path, static_cast<uint8_t>(attr & kAttrChangeable), kAllRequired));
}

int write_attributes(const std::string& host_path, const HostStat& st, uint8_t attr) {
  return store_attributes(host_path, st, attr, kAllRequired);
}

// A file without the attribute reads as archive, so a new file may let
// archive go.
int write_new_file_attributes(const std::string& host_path, const HostStat& st, uint8_t attr) {
  return store_attributes(host_path, st, attr, kAttrHidden | kAttrSystem);
}

void dos_time_words(time_t t, uint16_t* time, uint16_t* date) {
  struct tm tm {};
  process().local_time(t, &tm);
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
  return process().from_local_time(&tm);
}

}  // namespace dos::detail
