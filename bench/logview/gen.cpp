// logview-bench-gen OUT COUNT: a caller log of COUNT records for the benchmarks. Every tenth
// record (spread through the whole log) is a call of "Bench Purge"; no record belongs to
// "Nobody Here".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/caller_log.h"

// Derives each record's fields from its index i alone, with no random source, so the same COUNT
// gives the same field values on every run. Records gather in a memory block that goes to OUT in
// large writes; a failed open, write or close ends with status 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: logview-bench-gen OUT COUNT\n");
    return 1;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || count < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const char* names[] = {"Ann Reader", "Ivo Brandt", "Rosa Delgado", "Tom Ashby", "Henrik Soll",
                         "Lena Okafor", "Pavel Ruzicka", "Amadou Sy", "Marta Kowal"};
  const std::uint32_t speeds[] = {0, 2400, 9600, 14400, 28800, 33600, 57600, 115200};
  std::vector<std::uint8_t> block;
  for (long i = 0; i < count; ++i) {
    common::CallerLogRecord r;
    // Days stop at 28, so they exist in every month; the month moves on every 28 records and the
    // year every 336 (28 * 12). The two-digit year wraps: i = 1680 gives 95 + 5 = 100, passed as
    // 0.
    r.setDate(static_cast<std::uint8_t>(1 + i % 28), static_cast<std::uint8_t>(1 + (i / 28) % 12),
              static_cast<std::uint8_t>(95 + (i / 336) % 10) % 100);
    r.setLogin(static_cast<std::uint8_t>(i % 24), static_cast<std::uint8_t>(i % 60));
    r.setLogoff(static_cast<std::uint8_t>((i + 1) % 24), static_cast<std::uint8_t>((i * 7) % 60));
    r.setUserName(i % 10 == 3 ? "Bench Purge" : names[i % 9]);
    r.setBaud(speeds[i % 8]);
    r.setLine(static_cast<std::int16_t>(1 + i % 4));
    r.setDownloadK(static_cast<std::uint32_t>(i % 5000));
    r.setUploadK(static_cast<std::uint32_t>(i % 700));
    r.setYl(static_cast<std::int16_t>(i % 10));
    block.insert(block.end(), r.bytes.begin(), r.bytes.end());
    // The second test writes the tail that has not filled 1 MiB.
    if (block.size() >= (1u << 20) || i + 1 == count) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
        std::perror(argv[1]);
        return 1;
      }
      block.clear();
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
