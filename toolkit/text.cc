// Trimming the blanks and NULs that pad a DOS command tail.
#include "toolkit/text.h"

namespace qn {
namespace {

bool is_blank_or_nul(char c) { return c == ' ' || c == '\0'; }

}  // namespace

std::string trim_start(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_or_nul(text[i])) ++i;
  return text.substr(i);
}

std::string trim_end(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && is_blank_or_nul(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string trim(const std::string& text) { return trim_start(trim_end(text)); }

}  // namespace qn
