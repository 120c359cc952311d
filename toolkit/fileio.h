// The toolkit's file routines: block file access, existence and attributes
// (each under the critical-error guard), putting a finished work file in
// place, and the platform operations with their file-error numbers. The
// copy is in toolkit/copy.h, the text files by number in toolkit/textfiles.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace qn {

// ---- Toolkit routines: error numbers as DOS gives them, 19..31 for disk and
// device failures, -1 from FREAD for a short read.

// Open modes of the toolkit's reads: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kOpenReadDenyWrite = dos::kAccessRead | dos::kDenyWrite;
constexpr uint8_t kOpenReadDenyNone = dos::kAccessRead | dos::kDenyNone;

// A name as DOS is handed it: up to its first NUL, never cut shorter.
std::string dos_name(const std::string& name);

// Opens `name` with an access code (dos::kAccessRead ...) and a sharing code
// (the mode's bits 4-6, as kShareDenyNone).
void FOPEN(const std::string& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& error);
constexpr int16_t kShareDenyNone = dos::kDenyNone >> 4;
// Reads buffer.size() bytes into the buffer's own storage. count is the
// number read; error 0 when the buffer was filled, -1 for a short read (the
// end of the file), else the failure's number with count 0. An empty buffer
// reads nothing and writes neither count nor error. For buffers of at most
// 32767 bytes, as count is 16 bits; larger blocks take the overload below.
// No program calls FREAD today; the tests keep it working.
void FREAD(int16_t handle, std::string& buffer, int16_t& count, int16_t& error);
// The same for large blocks: count may exceed 16 bits.
void FREAD(int16_t handle, std::vector<unsigned char>& buffer, int32_t& count, int16_t& error);
void FCLOSE(int16_t handle);
// value shifted right by count bits as an unsigned 32-bit number; a count
// of 32 or more, or below 0, gives 0. No program calls SHRLONG today; the tests keep it working.
void SHRLONG(int32_t& value, int16_t count);
// result -1 when the file can be opened for reading, else 0. No program
// calls FEXIST today; the tests keep it working.
void FEXIST(const std::string& name, int16_t& result);
// Sets the attribute byte; the outcome is returned for callers that report it
// (0, or the error number).
int16_t SETATTR(const std::string& name, int16_t attributes);

// Puts the work file `work` in place of `name` with the attributes `attr`
// (dos::commit_work_file): 0 or the DOS error that kept the old file. Once
// the new file is in place the replacement is done; a failure to flush it to
// the disk after that, or to give it read-only, hidden or system, is told
// in a line on standard error.
int commit_replacement(dos::Handle work, const std::string& name, dos::Replace replace, uint8_t attr);

// ---- Platform operations: each returns its file-error number (0 success).

// File-error numbers the programs tell apart.
constexpr int kFileErrorNotFound = 53;     // no such file
constexpr int kFileErrorNothingLeft = 62;  // a read past the end: no line left

class CriticalGuard;
// The file-error number of a failed DOS call judged under `guard`: 19..31
// for a disk or device failure, else the translated DOS code.
int file_error(const CriticalGuard& guard, int dos_result);

// DOS error code to file-error number (1->54, 2->53, 3->76, 4->67, 5->75,
// 6->52, 15->68, others unchanged).
int file_error_from_dos(int dos_error);

// Deletes every file that matches `pattern` (mask 27h), each addressed by
// the pattern's directory part and the found name, in search order; stops at
// the first file that cannot be deleted. 53 when nothing matches. No
// program calls delete_files today; the tests keep it working.
int delete_files(const std::string& pattern);

// Deletes one file by its name (no wildcards, no search); a read-only file
// gives 75, a missing one 53.
int delete_file(const std::string& name);
// The same for a file of any attributes, read-only included. Neither its
// mode nor its attributes are changed first: a file with other names (hard
// links) keeps them there.
int delete_file_forced(const std::string& name);

// True when both names address one existing host file, whatever their forms
// ("KEEP.MAP", "D:\INBOX\KEEP.MAP", "d:/inbox/keep.map", a second hard link).
bool same_file(const std::string& a, const std::string& b);

// Runs COMSPEC /C command; waits, ignores its result. 53 when COMSPEC is
// missing or cannot be started.
int run_command(const std::string& command);

// Today's date as mm-dd-yyyy.
std::string today_date();

// Find names by pattern: a call with a pattern starts a search (mask 27h)
// and gives the first name; each call with an empty text gives the next one;
// the empty text when no name is left or the search failed.
class NameFinder {
 public:
  std::string next(const std::string& pattern);
  // What ended the search once next gave the empty text: 18 when no name is
  // left (or none matched), else the failure's error number (2, 3, 19..31).
  int16_t end_error() const { return end_error_; }

 private:
  std::string record_;
  bool active_ = false;
  int16_t end_error_ = 0;
};

}  // namespace qn
