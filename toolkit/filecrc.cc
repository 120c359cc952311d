// CRC-32 of a file: the standard reflected CRC (polynomial EDB88320h) over
// large blocks, computed with zlib.
#include "toolkit/filecrc.h"

#include <zlib.h>

#include <vector>

#include "toolkit/fileio.h"

namespace qn {

void FILECRC(const std::string& path, int32_t& crc, int16_t& error) {
  int16_t handle = 0;
  FOPEN(path, 0, 2, handle, error);  // read, deny others write access
  if (error != 0) return;            // never opened: crc keeps the caller's value
  uLong value = crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> block(256 * 1024);
  for (;;) {
    int32_t count = 0;
    FREAD(handle, block, count, error);
    if (count > 0) value = crc32(value, block.data(), static_cast<uInt>(count));
    if (error != 0) break;  // -1 at the end of the file; above 0 for a failure
  }
  FCLOSE(handle);
  if (error < 0) error = 0;
  crc = static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace qn
