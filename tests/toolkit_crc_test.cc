// The CRC-32 routine against zlib's on random data of many lengths and
// alignments, and the standard check value.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/filecrc.h"

namespace {

TEST(Crc32, CheckValueOfTheNineDigits) {
  EXPECT_EQ(qn::crc32_update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(qn::crc32_update(0, "", 0), 0u);
}

// Random bytes, each case a start offset (alignment) and a length, computed
// in one piece and in two pieces split at a random point: every result equals
// zlib's.
TEST(Crc32, SameAsZlibOnRandomLengthsAndAlignments) {
  std::mt19937 random(20261212);  // fixed seed: the same cases every run
  std::vector<unsigned char> data(1 << 20);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  struct Case {
    std::size_t max_length;
    int count;
  } cases[] = {
      {16, 200},       // below one folding step: byte-wise tails only
      {256, 200},      // a few folding steps
      {70000, 50},     // many steps
      {1u << 19, 5},   // large blocks
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.count; ++i) {
      std::size_t offset = random() % 64;
      std::size_t length = random() % (c.max_length + 1);
      const unsigned char* p = data.data() + offset;
      uLong want = crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(length));
      ASSERT_EQ(qn::crc32_update(0, p, length), want) << "offset " << offset << " length " << length;
      std::size_t split = length ? random() % length : 0;
      ASSERT_EQ(qn::crc32_update(qn::crc32_update(0, p, split), p + split, length - split), want)
          << "offset " << offset << " length " << length << " split " << split;
    }
  }
}

}  // namespace
