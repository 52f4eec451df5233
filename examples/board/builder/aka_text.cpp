/*
 * Turns text lines of the form zone:net/node.point into 8-byte records of four little-endian
 * words. Lines are trimmed, parsed and appended one after another, and the first bad line discards
 * the records collected so far.
 */
#include "examples/board/builder/aka_text.h"

#include <cctype>

#include "hosts/bbshost/board/board_text.h"
#include "dos/ascii.h"

namespace bbshost {

std::optional<std::string> BuildAkaFile(std::string_view text, std::string& error) {
  std::string records;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto lf = text.find('\n', pos);
    const std::string_view raw =
        text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    ++lineNumber;
    const std::string_view line = dos::TrimBlanks(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    unsigned values[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    bool ok = true;
    // Each pass reads digits and then the separator due after them. A line may end after part 2,
    // leaving the point at 0, or after part 3; "1:2" ends at part 1 and fails.
    for (int part = 0; part < 4 && ok; ++part) {
      const std::size_t start = at;
      while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0) ++at;
      const auto number = ParseNumber(line.substr(start, at - start), 0, 65535);
      ok = number.has_value();
      if (ok) values[part] = static_cast<unsigned>(*number);
      const char separator = part == 0 ? ':' : part == 1 ? '/' : '.';
      if (part == 3 || at == line.size()) {
        ok = ok && at == line.size() && part >= 2;
        break;
      }
      ok = ok && line[at] == separator;
      ++at;
    }
    if (!ok) {
      error = "line " + std::to_string(lineNumber) + ": expected zone:net/node.point";
      return std::nullopt;
    }
    // Low byte first: 280 is written as 0x18, 0x01.
    for (const unsigned value : values) {
      records += static_cast<char>(value & 0xFF);
      records += static_cast<char>(value >> 8);
    }
  }
  return records;
}

}  // namespace bbshost
