// Block file access, copy, existence and attributes (each under the
// critical-error guard), and the platform operations with their file-error
// numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace qn {

// ---- Toolkit routines: error numbers as DOS gives them, 19..31 for disk and
// device failures, -1 from FREAD for a short read.

void FOPEN(const std::string& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& error);
// Reads buffer.size() bytes into the buffer's own storage. count is the
// number read; error 0 when the buffer was filled, -1 for a short read (the
// end of the file), else the failure's number with count 0. An empty buffer
// reads nothing and writes neither count nor error. For buffers of at most
// 32767 bytes, as count is 16 bits; larger blocks take the overload below.
void FREAD(int16_t handle, std::string& buffer, int16_t& count, int16_t& error);
// The same for large blocks: count may exceed 16 bits.
void FREAD(int16_t handle, std::vector<unsigned char>& buffer, int32_t& count, int16_t& error);
void FCLOSE(int16_t handle);
void SHRLONG(int32_t& value, int16_t count);
// Copies source to target with the source's exact modification time and its
// permission bits (the owner write bit set: the copy is not read-only). The
// old target is replaced only when the copy is complete; on any failure it
// stays as it was.
// A read-only target gives 5; a copy of a file onto itself fails with 5.
// A source that changes while it is copied (another program writes it) is
// copied once more from its start; if it changes again, 32, and the target
// stays as it was.
void FCOPY(const std::string& source, const std::string& target, int16_t& error);
// result -1 when the file can be opened for reading, else 0.
void FEXIST(const std::string& name, int16_t& result);
// Sets the attribute byte; the outcome is returned for callers that report it
// (0, or the error number).
int16_t SETATTR(const std::string& name, int16_t attributes);

// Puts the work file `work` in place of `name` with the attributes `attr`
// (dos::commit_work_file): 0 or the DOS error that kept the old file. Once
// the new file is in place the replacement is done; a failure to flush it to
// the disk after that is told in a line on standard error.
int commit_replacement(dos::Handle work, const std::string& name, dos::Replace replace, uint8_t attr);

// ---- Platform operations: each returns its file-error number (0 success).

// File-error numbers the programs tell apart.
constexpr int kFileErrorNotFound = 53;     // no such file
constexpr int kFileErrorNothingLeft = 62;  // a read past the end: no line left

// DOS error code to file-error number (1->54, 2->53, 3->76, 4->67, 5->75,
// 6->52, 15->68, others unchanged).
int file_error_from_dos(int dos_error);

// Deletes every file that matches `pattern` (mask 27h), each addressed by
// the pattern's directory part and the found name, in search order; stops at
// the first file that cannot be deleted. 53 when nothing matches.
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

// How an output text file reaches its name.
enum class OutputMode {
  kDirect,          // created (or emptied) at once and written in place
  kReplaceOnClose,  // written beside it; replaces it at close_all only if every write succeeded
  kReplaceOnCloseAlsoReadOnly,  // the same, and a read-only file of that name is replaced too
};

// Text files by number (1..15).
class TextFiles {
 public:
  TextFiles();
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Creates or empties the file (archive attribute), for writing. A file
  // that replaces its name at close_all takes `attributes` there, before it
  // takes the name: a failure to set them keeps the old file.
  int open_output(const std::string& name, int number, OutputMode mode = OutputMode::kDirect,
                  uint8_t attributes = 0x20);
  // Opens an existing file for reading; 53 when it is missing.
  int open_input(const std::string& name, int number);
  // Writes the text and CR LF; 61 when the disk took only part.
  int write_line(int number, const std::string& text);
  // The text up to the next CR (an LF right after it skipped) or lone LF;
  // Ctrl-Z or the end of the file ends the data. Empty text and 62 when nothing is left; a
  // failed read gives empty text and its file-error number (19..31 for a
  // device failure), never a part of a line.
  int read_line(int number, std::string& line);
  // True when no byte is left or the next byte is Ctrl-Z.
  bool end_of_file(int number);
  // Closes every file; the first failure's file-error number. A file opened
  // with kReplaceOnClose takes its name's place here, unless a write failed.
  // Files still open when the object ends are closed, and a kReplaceOnClose
  // file is then discarded: only close_all completes an output.
  int close_all();

 private:
  static constexpr int kLastFileNumber = 15;
  static bool valid(int number);
  struct File;
  std::vector<std::unique_ptr<File>> files_;
};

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
