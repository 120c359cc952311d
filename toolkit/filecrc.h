// CRC-32 of a file's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

// The standard CRC-32 (reflected, polynomial EDB88320h) of `size` bytes
// continuing `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size);

// The standard CRC-32 of the file's bytes as a signed 32-bit value.
// error: 0, or the FOPEN/FREAD error number (above 0). When the open fails
// `crc` is not written; when a read fails it gets the CRC of the bytes read
// before the failure. A file that changes while it is read (another program
// writes it) is read once more; if it changes again, the error is 32.
void FILECRC(const std::string& path, int32_t& crc, int16_t& error);

}  // namespace qn
