// Lines on standard error about failed operations, in the form of
// report_failure (toolkit/program.h): the program, what failed with the file
// it concerns, and why. Standard output keeps DOS's exact bytes.
#pragma once

#include <string>

namespace qn {

// The reason for an error number (DOS's codes, 19..31 for disk and device
// failures) or a file-error number, in a few words.
std::string failure_reason(int error);

// Prints "<program>: <what>: <reason of error>", for instance
// "qncrc: cannot copy D:\SRC\A.TXT to D:\DST\A.TXT: access denied".
void report_error(const std::string& what, int error);

// When the directory that `pattern` searches holds host files that no
// search shows, prints one line on standard error with their count and, by
// reason (not a DOS name; a second host name of one DOS name; a symbolic
// link), the first few names, so a run is never taken to cover them:
//   "qndel: .: 3 host files left out: Readme.Txt, readme.txt (a second host
//   name of one DOS name); NOTES.TXT (a symbolic link)"
// Every program that searches calls it once per directory it searches.
void report_invisible_files(const std::string& pattern);

}  // namespace qn
