// Directory search over the 64-byte search record, and the critical-error
// guard.
#include "toolkit/search.h"

#include <cstdio>

#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/report.h"

namespace qn {
namespace {

// A record of any other size is reset to 64 blanks before DOS writes into it. This way find_first
// and find_next always get kSearchRecordSize bytes.
uint8_t* record_bytes(std::string& record) {
  if (record.size() != dos::kSearchRecordSize) record.assign(dos::kSearchRecordSize, ' ');
  return reinterpret_cast<uint8_t*>(record.data());
}

// Offsets past the end read as 0, so the accessors give zeros on a short record instead of reading
// outside it.
unsigned byte_at(const std::string& record, std::size_t i) {
  return i < record.size() ? static_cast<unsigned char>(record[i]) : 0;
}

// Low byte first: bytes 0x34 then 0x12 give 0x1234.
unsigned word_at(const std::string& record, std::size_t i) { return byte_at(record, i) | byte_at(record, i + 1) << 8; }

}  // namespace

// The guard passes itself as the context and keeps the handler it displaced, which the destructor
// puts back.
CriticalGuard::CriticalGuard() { previous_ = dos::set_critical_handler({&CriticalGuard::handler, this}); }

CriticalGuard::~CriticalGuard() { dos::set_critical_handler(previous_); }

// Only the low byte of the code is kept, plus one, so code 0 still marks a failure: flag 1, which
// judge turns into kFirstCriticalError. A later critical error overwrites an earlier one.
void CriticalGuard::handler(void* ctx, int code) { static_cast<CriticalGuard*>(ctx)->flag_ = (code & 0xFF) + 1; }

int16_t CriticalGuard::judge(int dos_result) const {
  // A critical error outranks the call's own result, even a result of success.
  if (flag_ != 0) return static_cast<int16_t>(dos::kFirstCriticalError + flag_ - 1);
  return static_cast<int16_t>(dos_result);
}

SearchLoop::SearchLoop(const std::string& pattern, int16_t attributes) : record_(new_search_record()) {
  FINDFRST(record_, pattern, attributes, error_);
  // Kept apart from error_, which next() overwrites.
  first_error_ = error_;
}

Matches collect_matches(const std::string& pattern, int16_t attributes, MessageTable table) {
  SearchLoop search(pattern, attributes);
  report_invisible_files(pattern);
  // Any positive error ends the program, 18 (no match) included.
  if (search.first_error() > 0) ERREXIT(table, search.first_error(), pattern);
  Matches found;
  for (; search.found(); search.next()) found.names.push_back(FNAME(search.record()));
  found.end_error = search.end_error();
  // A search cut short is reported, but the names found before the failure are still returned.
  if (!found.complete()) report_error("cannot search " + pattern, found.end_error);
  return found;
}

std::string new_search_record() { return std::string(dos::kSearchRecordSize, ' '); }

void FINDFRST(std::string& record, const std::string& pattern, int16_t attributes, int16_t& error) {
  CriticalGuard guard;
  // The pattern ends before its first NUL; it is never cut to a shorter length.
  std::string name = dos_name(pattern);
  if (name.empty()) {
    error = dos::kFileNotFound;
    return;
  }
  error = guard.judge(dos::find_first(name, static_cast<uint16_t>(attributes), record_bytes(record)));
}

void FINDNEXT(std::string& record, int16_t& error) {
  CriticalGuard guard;
  error = guard.judge(dos::find_next(record_bytes(record)));
}

std::string FNAME(const std::string& record) {
  std::string name;
  // The name starts at offset 30 and runs at most 13 bytes, stopping at a NUL. It is then cut to
  // 12.
  for (std::size_t i = 30; i < 43 && i < record.size() && record[i] != '\0'; ++i) name.push_back(record[i]);
  if (name.size() > 12) name.resize(12);
  return name;
}

uint32_t FSIZE(const std::string& record) {
  // The size is two words at offsets 26 and 28, the low word first.
  return static_cast<uint32_t>(word_at(record, 26)) | static_cast<uint32_t>(word_at(record, 28)) << 16;
}

// The attribute byte at 21 is sign-extended: 0x80 gives -128.
int16_t FATTR(const std::string& record) { return static_cast<int8_t>(byte_at(record, 21)); }

uint16_t date_word(const std::string& record) { return static_cast<uint16_t>(word_at(record, 24)); }

std::string FDATE(const std::string& record) {
  unsigned date = word_at(record, 24);
  char text[16];
  // Bits 9-15 hold the years since 1980, bits 5-8 the month and bits 0-4 the day. 0x2A61 gives
  // "03-01-2001".
  std::snprintf(text, sizeof text, "%02u-%02u-%04u", (date >> 5) & 15, date & 31, 1980 + (date >> 9));
  return text;
}

std::string FTIME(const std::string& record) {
  unsigned time = word_at(record, 22);
  char text[16];
  // Bits 11-15 hold the hour, bits 5-10 the minute and bits 0-4 two-second units. 0x6025 gives
  // "12:01:10".
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace qn
