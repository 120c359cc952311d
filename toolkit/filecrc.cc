// CRC-32 of a file: the standard reflected CRC (polynomial EDB88320h),
// computed with ISA-L, which folds the data with carry-less multiplies (on
// 512-bit registers where the processor has them): faster than memory
// delivers the bytes, and several times faster than a copy out of the cache.
#include "toolkit/filecrc.h"

#include <isa-l/crc.h>

#include "dos/dos.h"
#include "toolkit/fileio.h"
#include "toolkit/progress.h"
#include "toolkit/search.h"

namespace qn {

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

namespace {

void crc_of_file(const std::string& name, int32_t& crc, int16_t& error) {
  CriticalGuard guard;
  dos::Handle handle = 0;
  error = guard.judge(dos::open(name, kOpenReadDenyWrite, &handle));
  if (error != 0) return;  // never opened: crc keeps the caller's value
  // The value changes only when a piece has been taken whole, as the layer
  // asks: a piece it gives up midway leaves it as it was.
  uint32_t value = 0;
  error = guard.judge(dos::read_through(
      handle,
      [](void* ctx, const void* data, std::size_t size) {
        auto* v = static_cast<uint32_t*>(ctx);
        *v = crc32_update(*v, data, size);
        progress_bytes(size);
      },
      &value));
  dos::close(handle);
  crc = static_cast<int32_t>(value);  // after a failure: the CRC of the bytes before it
}

}  // namespace

// A file that another program changes while it is read has no CRC: it is
// read once more from its start, and that counts only if the file held
// still then; else the error is 32.
void FILECRC(const std::string& path, int32_t& crc, int16_t& error) {
  std::string name = dos_name(path);
  if (name.empty()) {
    error = dos::kFileNotFound;
    return;
  }
  crc_of_file(name, crc, error);
  if (error == dos::kSharingViolation) crc_of_file(name, crc, error);
}

}  // namespace qn
