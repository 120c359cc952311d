// The CRC-32 engine where ISA-L is built for the target: it folds the data
// with carry-less multiplies (on 512-bit registers where the processor has
// them), faster than memory delivers the bytes, and several times faster
// than a copy out of the cache.
#include <isa-l/crc.h>

#include "toolkit/filecrc.h"

namespace qn {

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

}  // namespace qn
