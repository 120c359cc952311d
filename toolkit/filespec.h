// Splitting a file specification into drive, path and name, and building
// the directory prefix that addresses found names.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Splits the file specification `spec` at its drive and its last "\". Each
// output receives its whole part (nothing is clipped); a part that is absent
// leaves its output unchanged and gives length 0. A file specification over
// 32,767 bytes has no parts (all lengths 0). No program calls PARSEFSP
// (nor RINSTR and REVSTR, which it uses) today; the tests keep them working.
void PARSEFSP(const std::string& spec, std::string& drive, int16_t& drive_length, std::string& path,
              int16_t& path_length, std::string& name, int16_t& name_length);
// Position (from 1) of the last occurrence of `pattern` in `text`, or 0.
void RINSTR(const std::string& text, const std::string& pattern, int16_t& position);
// Reverses `s` in place.
void REVSTR(std::string& s);

// The directory part of a file pattern, to put before each name its search
// finds: everything up to its last "\" or "/", or the drive ("D:") when it
// has no path. Empty for a bare name. It cuts the pattern exactly where the
// search does, so "D:/A/*.*" gives "D:/A/" and "SUB/X.TXT" gives "SUB/".
std::string directory_prefix(const std::string& spec);

// A directory as one argument of a batch command: without its closing "\",
// except where that would change what it names. The root stays "\" and a
// drive's root "D:\" (a bare "D:" would mean D:'s current directory), and
// the current directory is "." (an empty argument would shift the others).
std::string directory_argument(const std::string& path);

}  // namespace qn
