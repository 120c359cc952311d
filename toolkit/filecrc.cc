// CRC-32 of a file: the standard reflected CRC (polynomial EDB88320h) over
// large blocks, computed with libdeflate, which folds the data with
// carry-less multiplies where the processor has them and so runs at about
// the speed memory delivers it.
#include "toolkit/filecrc.h"

#include <libdeflate.h>

#include <memory>

#include "dos/dos.h"
#include "toolkit/search.h"

namespace qn {
namespace {

// One block buffer per thread for the whole run: allocated at the first use,
// never cleared (every byte the CRC sees was read into it first), so no file
// pays for an allocation or for zero-filling. A quarter MiB stays in the
// second-level cache between the read that fills it and the CRC that takes it.
constexpr std::size_t kBlock = 256 * 1024;

unsigned char* block() {
  thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  return buffer.get();
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size) {
  return libdeflate_crc32(crc, data, size);
}

void FILECRC(const std::string& path, int32_t& crc, int16_t& error) {
  CriticalGuard guard;
  std::string name = path.substr(0, path.find('\0'));
  if (name.empty()) {
    error = 2;
    return;
  }
  dos::Handle handle = 0;
  error = guard.judge(dos::open(name, 0x20, &handle));  // read, deny others write access
  if (error != 0) return;  // never opened: crc keeps the caller's value
  unsigned char* buffer = block();
  uint32_t value = 0;
  for (;;) {
    std::size_t got = 0;
    error = guard.judge(dos::read(handle, buffer, kBlock, &got));
    if (error != 0) break;  // a failure: the CRC of the bytes before it
    value = crc32_update(value, buffer, got);
    if (got < kBlock) break;  // the end of the file
  }
  dos::close(handle);
  crc = static_cast<int32_t>(value);
}

}  // namespace qn
