// CRC-32 of a file: the standard reflected CRC (polynomial EDB88320h) of
// the bytes as the layer hands them over, by the engine the build chose
// (crc32_isal.cc or crc32_zlib.cc).
#include "toolkit/filecrc.h"

#include "dos/dos.h"
#include "toolkit/fileio.h"
#include "toolkit/progress.h"
#include "toolkit/search.h"

namespace qn {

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
