// The plain text rules of the upload: the area argument, the upload log's first line, the received
// file's base name, the bytes a message may hold, and log-safe text. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talven {

// Largest upload accepted as a message, in bytes as received.
inline constexpr std::int64_t kLargestUpload = 32766;

// The area number of the module's argument: decimal digits at its very start (what follows them
// is ignored), 1 to 65535. Nothing for no digit at the start (a blank or a sign included), for 0,
// and for a number above 65535.
[[nodiscard]] std::optional<std::uint16_t> ParseAreaArgument(std::string_view argument);

// The first line of the upload log: "U", three characters that are not read, the received file's
// name (up to the first white space), white space, its size in decimal (a sign is accepted;
// reading stops at the first non-digit). The line ends at its first line feed or NUL.
struct UploadLogLine {
  std::string name;       // as logged, possibly with a directory part; may be empty
  std::int64_t size = -1; // -1 when nothing follows the name; held within +-4294967295
};
// Nothing when the line does not begin with "U".
[[nodiscard]] std::optional<UploadLogLine> ParseUploadLogLine(std::string_view line);

// The received file's name without any directory part: the text after the last "\" or "/".
[[nodiscard]] std::string_view UploadBaseName(std::string_view loggedName);
// False for a base name that can't name a file of the upload directory: empty, "." or "..".
[[nodiscard]] bool NamesAFile(std::string_view baseName);

// The base name of a DOS path (after the last backslash; the whole text when there is none).
[[nodiscard]] std::string_view DosBaseName(std::string_view path);

// Control bytes a message text may not hold: 0x00 to 0x1F but tab, line feed, form feed, carriage
// return and escape. NUL is refused too: the host's message services read C strings, so a NUL
// would silently cut the posted text.
[[nodiscard]] constexpr bool IsIllegalTextByte(unsigned char c) {
  return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1B;
}

// `text` for a log line: every control byte (0x00 to 0x1F, 0x7F) shown as \xNN, so that text
// from outside can't end a line or forge one.
[[nodiscard]] std::string LogSafe(std::string_view text);

}  // namespace talven
