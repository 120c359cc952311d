// Directory search over the caller's 64-byte search record, and the
// critical-error guard that every toolkit routine puts around its DOS calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace qn {

// Attribute masks of the searches the programs make.
constexpr int16_t kSearchFilesOnly = 7;   // read-only, hidden and system files; no directories
constexpr int16_t kSearchEveryFile = 39;  // the same and archive: every file, no directory
// Added to a mask: the search fills in no attribute byte beyond read-only and
// directory, so it reads no extended attribute per file (names, sizes and
// dates only).
constexpr int16_t kSearchNoAttributes = static_cast<int16_t>(dos::kSearchNoAttributes);
// Added to a mask: names only. The search answers from the directory listing
// with no look at each file; attribute byte, time, date and size are 0.
constexpr int16_t kSearchNamesOnly = static_cast<int16_t>(dos::kSearchNoAttributes | dos::kSearchNamesOnly);
constexpr int16_t kSearchEveryFileNamesOnly = kSearchEveryFile | kSearchNamesOnly;
constexpr int16_t kSearchFilesOnlyNamesOnly = kSearchFilesOnly | kSearchNamesOnly;
constexpr int16_t kSearchFilesOnlyNoAttributes = kSearchFilesOnly | kSearchNoAttributes;
// Search errors the programs tell apart.
constexpr int16_t kSearchBadName = 2;    // a name or pattern that can match nothing
constexpr int16_t kSearchNoMore = 18;    // no (more) matching files

// A new search record: 64 blanks.
std::string new_search_record();

// Starts a search for `pattern` with the attribute mask `attributes`.
// error: 0 found, 2 empty or bad pattern, 3 bad path, 18 no match,
// 19..31 disk or device failure. The pattern is never cut.
void FINDFRST(std::string& record, const std::string& pattern, int16_t attributes, int16_t& error);
// Next entry; 18 after the last.
void FINDNEXT(std::string& record, int16_t& error);

// The entry the last successful call found.
std::string FNAME(const std::string& record);  // 1..12 characters
uint32_t FSIZE(const std::string& record);
int16_t FATTR(const std::string& record);      // sign-extended byte
std::string FDATE(const std::string& record);  // mm-dd-yyyy
std::string FTIME(const std::string& record);  // hh:mm:ss
// The DOS date word itself: equal words, equal FDATE texts.
uint16_t date_word(const std::string& record);

// The FINDFRST / FINDNEXT loop over one pattern:
//   SearchLoop search(pattern, kSearchEveryFile);
//   if (search.first_error() > 0) ERREXIT(...);
//   for (; search.found(); search.next()) use(FNAME(search.record()));
//   if (!search.ran_to_end()) ...  // cut short by a disk failure
class SearchLoop {
 public:
  SearchLoop(const std::string& pattern, int16_t attributes);
  // The error of the first call: 0 when it found an entry.
  int16_t first_error() const { return first_error_; }
  // True while the record holds an entry.
  bool found() const { return error_ == 0; }
  void next() { FINDNEXT(record_, error_); }
  const std::string& record() const { return record_; }
  // The error that ended the search (kSearchNoMore at a normal end).
  int16_t end_error() const { return error_; }
  bool ran_to_end() const { return error_ == kSearchNoMore; }

 private:
  std::string record_;
  int16_t first_error_ = 0;
  int16_t error_ = 0;
};

enum class MessageTable;

// Every name that a search for `pattern` finds, in search order. Host files
// of its directory that no search shows are named on standard error
// (report_invisible_files). A first search that fails ends the program
// through the reporter (ERREXIT with `table`) before anything is done; a search cut short by a disk failure is
// said on standard error and leaves `end_error` other than kSearchNoMore.
struct Matches {
  std::vector<std::string> names;
  int16_t end_error = kSearchNoMore;
  bool complete() const { return end_error == kSearchNoMore; }
};
Matches collect_matches(const std::string& pattern, int16_t attributes, MessageTable table);

// The critical-error guard: in place for the life of the object (one
// toolkit routine), restoring the previous handler when it ends.
class CriticalGuard {
 public:
  CriticalGuard();
  ~CriticalGuard();
  CriticalGuard(const CriticalGuard&) = delete;
  CriticalGuard& operator=(const CriticalGuard&) = delete;

  // Judges one DOS call: 19 + the critical code once a critical error has
  // happened under this guard, else the call's own code (0 on success).
  int16_t judge(int dos_result) const;

 private:
  static void handler(void* ctx, int code);
  int flag_ = 0;  // 0, or the critical code + 1
  dos::CriticalHandler previous_;
};

}  // namespace qn
