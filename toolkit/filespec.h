// Splitting a file specification into drive, path and name, and building
// the directory prefix that addresses found names.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Splits `spec`. Each output receives its whole part (nothing is clipped);
// a part that is absent leaves its output unchanged and gives length 0.
void PARSEFSP(const std::string& spec, std::string& drive, int16_t& drive_length, std::string& path,
              int16_t& path_length, std::string& name, int16_t& name_length);
// Position (from 1) of the last occurrence of `pattern` in `text`, or 0.
void RINSTR(const std::string& text, const std::string& pattern, int16_t& position);
// Reverses `s` in place.
void REVSTR(std::string& s);

// The directory prefix of a specification: drive and ":", then the path and
// "\" unless it ends in one. Empty for a bare name.
std::string directory_prefix(const std::string& spec);

}  // namespace qn
