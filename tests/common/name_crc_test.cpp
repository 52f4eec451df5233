// The name checksum against zlib's crc32: the register without the final inversion is the
// complement of zlib's result, over random lengths, bytes and starting registers.
#include "common/name_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::uint32_t ZlibCrc(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(NameCrc, IsTheComplementOfZlibsCrc32OverRandomInputs) {
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 300);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    ASSERT_EQ(common::UpdateCrc32(bytes.data(), bytes.size(), common::kCrc32Start),
              ~ZlibCrc(bytes))
        << "round " << round << ", " << bytes.size() << " bytes";
  }
}

TEST(NameCrc, ContinuesFromAnyRegisterAndLeavesItAloneForNoBytes) {
  const std::vector<std::uint8_t> all = {'A', 'N', 'N', ' ', 'L', 'E', 'E'};
  const std::uint32_t head = common::UpdateCrc32(all.data(), 3, common::kCrc32Start);
  EXPECT_EQ(common::UpdateCrc32(all.data() + 3, all.size() - 3, head), ~ZlibCrc(all));
  EXPECT_EQ(~ZlibCrc(all), 0x007406BDu);  // independent value for "ANN LEE"
  for (std::uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
    EXPECT_EQ(common::UpdateCrc32(nullptr, 0, start), start);
  }
}

}  // namespace
