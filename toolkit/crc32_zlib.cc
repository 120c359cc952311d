// The portable CRC-32 engine, for a target with no ISA-L built for it:
// zlib's tables, a few times slower than ISA-L, the same values.
#include <zlib.h>

#include "toolkit/filecrc.h"

namespace qn {

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size) {
  // crc32_z takes any size the address space holds, crc32 only 32 bits.
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace qn
