// Text files by number, as the programs keep their maps, listings and
// stamps: lines ending CR LF, Ctrl-Z ending the data, an output that takes
// its name's place only once it is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace qn {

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
                  uint8_t attributes = dos::kAttrArchive);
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
  // Checks the number and the name of a file to open: 0 and the new file's
  // record (named, not yet in the table), or the file-error number.
  int start_open(const std::string& name, int number, bool output, std::unique_ptr<File>* file) const;
  std::vector<std::unique_ptr<File>> files_;
};

}  // namespace qn
