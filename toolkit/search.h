// Directory search over the caller's 64-byte search record, and the
// critical-error guard that every toolkit routine puts around its DOS calls.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"

namespace qn {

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
