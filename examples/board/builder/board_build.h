// The sample-board builder: turns a board kept as readable sources into the host's binary files
// and a file tree. The demo, the tests and the benchmarks all build their boards with it.
//
// A source folder holds:
//   board.txt    where things go: "system = C:\BBS" names the BBS system directory
//   filecfg.txt  the file areas, one [area] block per FILECFG.COR record
//   tree.txt     directories, files of a chosen size and date, and text files copied from sources
// and whatever text files tree.txt copies. The format is described in examples/board/README.md.
//
// The built board folder holds one folder per DOS drive ("C" for C:) and the file board.env,
// which sets DOSDRIVE_X for every drive used and CORVANE to the system directory.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/file_area.h"

namespace board {

// Builds the board described in `sourceDir` into `outDir` (created when missing). Relative dates
// ("today-3") count from `today`, a local calendar date. On failure returns false with a message
// naming the source file and line.
[[nodiscard]] bool BuildBoard(const std::string& sourceDir, const std::string& outDir,
                              std::string* error);

// ---- Pieces for programs that generate boards of their own (the benchmark) -------------------

// A FILECFG.COR record, laid out as in common/file_area.h; the bytes the host keeps for its own
// settings are zero here.
constexpr std::size_t kFileAreaSize = common::kFileAreaRecordSize;
using FileAreaBytes = common::FileAreaBytes;

struct FileArea {
  std::string name;
  std::string listing;
  std::string directory;
  std::uint16_t level = 0;
  std::uint8_t cdrom = 0;
};

// Fails (false) when a text is longer than its 80-byte field; a text of exactly 80 bytes fills
// its field without a terminating zero.
[[nodiscard]] bool EncodeFileArea(const FileArea& area, FileAreaBytes& out, std::string* error);

// Noon, local time, of the local calendar date `days` days after today (negative: before).
[[nodiscard]] std::time_t DaysFromToday(int days);
// Noon, local time, of the given local calendar date.
[[nodiscard]] std::time_t LocalNoon(int year, int month, int day);

// Creates (or truncates) a file of `size` bytes, without writing them (a sparse file), and
// dates it `when`. Creates missing parent folders.
[[nodiscard]] bool MakeSizedFile(const std::string& hostPath, std::uint64_t size, std::time_t when,
                                 std::string* error);
// Writes `bytes` to a file (creating parent folders) and, when `when` is not -1, dates it.
[[nodiscard]] bool WriteWholeFile(const std::string& hostPath, std::string_view bytes,
                                  std::time_t when, std::string* error);

}  // namespace board
