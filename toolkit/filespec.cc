// Splitting a file specification into drive, path and name.
#include "toolkit/filespec.h"

#include <cstdint>
#include <utility>

namespace qn {

void REVSTR(std::string& s) {
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n / 2; ++i) std::swap(s[i], s[n - 1 - i]);
}

void RINSTR(const std::string& text, const std::string& pattern, int16_t& position) {
  // A position past 32,767 has no 16-bit form: such a text is not searched.
  if (text.size() > static_cast<std::size_t>(INT16_MAX)) {
    position = 0;
    return;
  }
  std::string t = text, p = pattern;
  REVSTR(t);
  REVSTR(p);
  std::size_t c = t.empty() ? std::string::npos : t.find(p);
  if (c == std::string::npos) {
    position = 0;
    return;
  }
  // Position of the first character of the last occurrence, counted from 1.
  position = static_cast<int16_t>(text.size() - pattern.size() - (c + 1) + 2);
}

void PARSEFSP(const std::string& spec, std::string& drive, int16_t& drive_length, std::string& path,
              int16_t& path_length, std::string& name, int16_t& name_length) {
  // A length past 32,767 has no 16-bit form: such a file pattern has no parts.
  if (spec.size() > static_cast<std::size_t>(INT16_MAX)) {
    drive_length = path_length = name_length = 0;
    return;
  }
  std::string rest = spec;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest.substr(0, 1);
    drive_length = 1;
    rest = rest.substr(2);
  } else {
    drive_length = 0;
  }
  int16_t p = 0;
  RINSTR(rest, "\\", p);
  if (p == 0) {
    path_length = 0;
    name = rest;
    name_length = static_cast<int16_t>(rest.size());
    return;
  }
  // Every part is taken whole: a clipped path would name another directory.
  if (p == 1) {
    path = "\\";
    path_length = 1;
  } else {
    path.assign(rest, 0, static_cast<std::size_t>(p - 1));
    path_length = static_cast<int16_t>(p - 1);
  }
  name.assign(rest, static_cast<std::size_t>(p));
  name_length = static_cast<int16_t>(name.size());
}

std::string directory_prefix(const std::string& spec) {
  // "\" and "/" both end a directory, as in the search that finds the names.
  std::size_t cut = spec.find_last_of("\\/");
  if (cut == std::string::npos && spec.size() >= 2 && spec[1] == ':') cut = 1;  // "D:X.TXT"
  return cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
}

std::string directory_argument(const std::string& path) {
  if (path.empty()) return ".";
  if (path.back() != '\\' && path.back() != '/') return path;
  std::string cut = path.substr(0, path.size() - 1);
  if (cut.empty() || cut.back() == ':') return path;
  return cut;
}

}  // namespace qn
