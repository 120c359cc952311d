// The crash-safe copy of one file onto another, under the critical-error
// guard.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Copies source to target with the source's exact modification time and its
// permission bits (the owner write bit set: the copy is not read-only). The
// old target is replaced only when the copy is complete; on any failure it
// stays as it was.
// A read-only target gives 5; a copy of a file onto itself fails with 5.
// A source that changes while it is copied (another program writes it) is
// copied once more from its start; if it changes again, 32, and the target
// stays as it was.
void FCOPY(const std::string& source, const std::string& target, int16_t& error);

}  // namespace qn
