// The toolkit's file routines: block file access, existence and attributes
// under the critical-error guard, and the platform operations with their
// file-error numbers.
#include "toolkit/fileio.h"

#include <cstdio>

#include "dos/dos.h"
#include "toolkit/dryrun.h"
#include "toolkit/filespec.h"
#include "toolkit/report.h"
#include "toolkit/search.h"

namespace qn {
namespace {

// What setting `attributes` on `name` does, in words for a dry run's line:
// "clear the attributes of X" or "set the attributes of X to read-only, hidden".
std::string attributes_action(const std::string& name, uint8_t attributes) {
  // The table's order is the order of the words in the line. Bits not in the table are never
  // named, so a byte holding only such bits reads as "clear the attributes".
  static constexpr struct {
    uint8_t bit;
    const char* word;
  } kWords[] = {{dos::kAttrReadOnly, "read-only"}, {dos::kAttrHidden, "hidden"}, {dos::kAttrSystem, "system"},
                {dos::kAttrArchive, "archive"}};
  std::string words;
  for (const auto& w : kWords) {
    if ((attributes & w.bit) == 0) continue;
    if (!words.empty()) words += ", ";
    words += w.word;
  }
  if (words.empty()) return "clear the attributes of " + name;
  return "set the attributes of " + name + " to " + words;
}

}  // namespace

// find gives npos when there is no NUL, and substr then keeps the whole text. So "A:\X" followed
// by a NUL and more bytes becomes "A:\X", and a leading NUL gives "", which the callers treat as
// not found.
std::string dos_name(const std::string& name) { return name.substr(0, name.find('\0')); }

// A judged value in the critical range (a disk or device failure) passes unchanged. Any other
// value is translated, so DOS code 2 becomes 53.
int file_error(const CriticalGuard& guard, int dos_result) {
  int judged = guard.judge(dos_result);
  return judged >= dos::kFirstCriticalError && judged <= dos::kLastCriticalError ? judged : file_error_from_dos(judged);
}

void FOPEN(const std::string& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& error) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) {
    handle = 0;
    error = dos::kFileNotFound;
    return;
  }
  // DOS 3 and later: sharing code in bits 4-6, access code in bits 0-2.
  auto mode = static_cast<uint8_t>((sharing << 4) | access);
  dos::Handle h = 0;
  error = guard.judge(dos::open(n, mode, &h));
  // On any failure the handle is 0, so a caller never keeps a handle from an earlier call.
  handle = error == 0 ? static_cast<int16_t>(h) : 0;
}

namespace {

// Reads `size` bytes into `buffer` under the guard: the count read, and the
// error number (0 for a full block, -1 for a short one, above 0 on failure).
template <typename Count>
void read_block(int16_t handle, void* buffer, std::size_t size, Count& count, int16_t& error) {
  CriticalGuard guard;
  std::size_t got = 0;
  int16_t e = guard.judge(dos::read(static_cast<dos::Handle>(handle), buffer, size, &got));
  if (e != 0) {
    count = 0;
    error = e;
    return;
  }
  count = static_cast<Count>(got);
  // With a 100-byte buffer and 40 bytes left in the file, count is 40 and error is -1. A failure
  // reports count 0, whatever part of the buffer was filled.
  error = got == size ? 0 : -1;
}

}  // namespace

void FREAD(int16_t handle, std::string& buffer, int16_t& count, int16_t& error) {
  // With an empty buffer, count and error keep whatever the caller held.
  if (!buffer.empty()) read_block(handle, buffer.data(), buffer.size(), count, error);
}

void FREAD(int16_t handle, std::vector<unsigned char>& buffer, int32_t& count, int16_t& error) {
  if (!buffer.empty()) read_block(handle, buffer.data(), buffer.size(), count, error);
}

void FCLOSE(int16_t handle) {
  CriticalGuard guard;
  dos::close(static_cast<dos::Handle>(handle));
}

void SHRLONG(int32_t& value, int16_t count) {
  // Casting to uint16_t turns a negative count into 32768 or more, so it takes the n >= 32 branch.
  // Shifting a 32-bit value by 32 or more is undefined in C++, hence the branch. The shift is
  // logical: -8 shifted by 1 gives 7FFFFFFCh, not -4.
  auto n = static_cast<uint16_t>(count);
  auto v = static_cast<uint32_t>(value);
  value = static_cast<int32_t>(n >= 32 ? 0u : v >> n);
}

int commit_replacement(dos::Handle work, const std::string& name, dos::Replace replace, uint8_t attr) {
  int unflushed = 0, unset = 0;
  int err = dos::commit_work_file(work, name, replace, attr, &unflushed, &unset);
  // These lines are written only when err is 0. The replacement then stands, and 0 is still
  // returned.
  if (err == 0 && unset != 0) report_error(name + " is in place, but its attributes could not be set", unset);
  if (err == 0 && unflushed != 0) report_error(name + " is in place but may not be on the disk yet", unflushed);
  return err;
}

void FEXIST(const std::string& name, int16_t& result) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  result = 0;
  if (n.empty()) return;
  dos::Handle h = 0;
  // result is set to -1 only after an open succeeds, and that handle is closed at once.
  if (guard.judge(dos::open(n, kOpenReadDenyNone, &h)) != 0) return;
  dos::close(h);
  result = -1;
}

int16_t SETATTR(const std::string& name, int16_t attributes) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) return 0;
  // In a dry run nothing is set and 0 comes back, as if it had worked.
  if (would(attributes_action(n, static_cast<uint8_t>(attributes)))) return 0;
  return guard.judge(dos::set_attr(n, static_cast<uint8_t>(attributes)));
}

int file_error_from_dos(int dos_error) {
  switch (dos_error) {
    case 1: return 54;
    case 2: return 53;
    case 3: return 76;
    case 4: return 67;
    case 5: return 75;
    case 6: return 52;
    case 15: return 68;
    default: return dos_error;
  }
}

namespace {

int delete_one(const std::string& name, int (*remove)(const std::string&)) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  // An empty name gives 53 without any host call.
  if (n.empty()) return kFileErrorNotFound;
  if (would("delete " + n)) return 0;
  int err = remove(n);
  return err ? file_error(guard, err) : 0;
}

}  // namespace

int delete_file(const std::string& name) { return delete_one(name, dos::remove); }

int delete_file_forced(const std::string& name) { return delete_one(name, dos::remove_forced); }

bool same_file(const std::string& a, const std::string& b) {
  CriticalGuard guard;
  return dos::same_file(dos_name(a), dos_name(b));
}

int delete_files(const std::string& pattern) {
  CriticalGuard guard;
  std::string p = dos_name(pattern);
  if (p.empty()) return kFileErrorNotFound;
  std::string dir = directory_prefix(p);
  std::string record = new_search_record();
  auto* bytes = reinterpret_cast<uint8_t*>(record.data());
  int err = dos::find_first(p, kSearchEveryFile, bytes);
  // A search that matches nothing gives 53, not 0: deleting nothing counts as a failure.
  if (guard.judge(err) == dos::kNoMoreFiles) return kFileErrorNotFound;
  if (guard.judge(err) != 0) return file_error(guard, err);
  while (err == 0) {
    // Stop at the first file that cannot be deleted, as DOS does.
    int del = would("delete " + dir + FNAME(record)) ? 0 : dos::remove(dir + FNAME(record));
    if (guard.judge(del) != 0) return file_error(guard, del);
    err = dos::find_next(bytes);
  }
  // 18 is the normal end; anything else (a drive failing part-way) is reported.
  return guard.judge(err) == dos::kNoMoreFiles ? 0 : file_error(guard, err);
}

int run_command(const std::string& command) {
  if (would("run " + command)) return 0;
  CriticalGuard guard;
  // Any nonzero judged result becomes 53, whatever the layer's reason.
  return guard.judge(dos::run_command(command)) == 0 ? 0 : kFileErrorNotFound;
}

std::string today_date() {
  dos::Date d = dos::today();
  char text[16];
  // snprintf writes at most 16 bytes, so an unexpected year width cannot overrun the buffer.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.month, d.day, d.year);
  return text;
}

std::string NameFinder::next(const std::string& pattern) {
  CriticalGuard guard;
  auto* bytes = [this] {
    // The record is made fresh whenever its size is not the layer's search-record size, which
    // includes the first call with an empty record.
    if (record_.size() != dos::kSearchRecordSize) record_ = new_search_record();
    return reinterpret_cast<uint8_t*>(record_.data());
  }();
  int err;
  if (!pattern.empty()) {
    std::string p = dos_name(pattern);
    // A pattern that is empty after the NUL cut ends the search as a failure without calling
    // find_first.
    err = p.empty() ? int{dos::kFileNotFound} : dos::find_first(p, kSearchEveryFileNamesOnly, bytes);
  } else if (active_) {
    err = dos::find_next(bytes);
  } else {
    // An empty pattern with no search running returns "" and leaves end_error_ as the last search
    // left it.
    return "";
  }
  // A new pattern clears the previous search's end error. It is set again only if this search
  // fails at once.
  if (!pattern.empty()) end_error_ = 0;
  int16_t judged = guard.judge(err);
  // Any failure, 18 included, ends the search. A later empty call then returns "" without calling
  // find_next.
  active_ = judged == 0;
  if (!active_) end_error_ = judged;
  return active_ ? FNAME(record_) : "";
}

}  // namespace qn
