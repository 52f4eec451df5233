// talven-bench-gen FILE RECORDS NAME: a user index of RECORDS records in which only the last one
// holds NAME's checksum (as its alias); every other field is a pseudo-random value that differs
// from it.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/little_endian.h"
#include "modules/talven/user_index.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: talven-bench-gen FILE RECORDS NAME\n");
    return 1;
  }
  const long records = std::strtol(argv[2], nullptr, 10);
  const std::uint32_t wanted = talven::NameChecksum(argv[3]);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || records <= 0) {
    std::fprintf(stderr, "talven-bench-gen: can't write %s\n", argv[1]);
    return 1;
  }
  std::mt19937 random(1994);
  std::vector<std::uint8_t> block;
  for (long i = 0; i < records; ++i) {
    std::uint8_t record[talven::kIndexRecordSize];
    for (int field = 0; field < 2; ++field) {
      std::uint32_t value = static_cast<std::uint32_t>(random());
      if (value == wanted) ++value;
      if (i == records - 1 && field == 1) value = wanted;
      const std::span<std::uint8_t, talven::kIndexRecordSize> bytes(record, sizeof record);
      field == 0 ? common::Put(bytes, talven::index_field::kName, value)
                 : common::Put(bytes, talven::index_field::kAlias, value);
    }
    block.insert(block.end(), record, record + sizeof record);
    if (block.size() >= (1u << 20) || i == records - 1) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 1;
      block.clear();
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
