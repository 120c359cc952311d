// Small text helpers of the command lines: trimming blanks and NULs. Case
// is folded by dos::upper_ascii (dos/names.h), as DOS folds it.
#pragma once

#include <string>

#include "dos/names.h"

namespace qn {

// Blanks and NULs trimmed at both ends / at the start only / at the end only.
std::string trim(const std::string& text);
std::string trim_start(const std::string& text);
std::string trim_end(const std::string& text);

using dos::upper_ascii;

}  // namespace qn
