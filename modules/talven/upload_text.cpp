/*
 * Turns text from outside into checked values: the area argument into a 16-bit number, the upload
 * log's first line into a name and a size, a path into its last part. The functions share no
 * state. Cutting a logged name at its last separator can leave nothing or "..", which is why
 * NamesAFile judges the result of UploadBaseName and not the logged name itself.
 */
#include "modules/talven/upload_text.h"

#include <cstdio>

#include "dos/ascii.h"

namespace talven {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// White space as the C library's isspace sees it in the "C" locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::int64_t kLargestLoggedSize = 0xFFFFFFFF;

}  // namespace

std::optional<std::uint16_t> ParseAreaArgument(std::string_view argument) {
  std::uint32_t number = 0;
  std::size_t i = 0;
  for (; i < argument.size() && IsDigit(argument[i]); ++i) {
    // Here number is at most 65535, so 655350 + 9 still fits 32 bits; testing inside the loop
    // keeps a long run of digits from wrapping back into range.
    number = number * 10 + static_cast<std::uint32_t>(argument[i] - '0');
    if (number > 0xFFFF) return std::nullopt;
  }
  if (i == 0 || number == 0) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

std::optional<UploadLogLine> ParseUploadLogLine(std::string_view line) {
  // The length 2 is explicit because a view of the literal alone would stop at its NUL.
  if (const auto end = line.find_first_of(std::string_view("\n\0", 2)); end != std::string_view::npos) {
    line = line.substr(0, end);
  }
  if (line.empty() || line[0] != 'U') return std::nullopt;
  UploadLogLine entry;
  if (line.size() <= 4) return entry;  // no name, no size
  // "U 1 NOTE.TXT 120" leaves "NOTE.TXT 120": name NOTE.TXT, size 120. Blanks with no digit after
  // them give size 0, not -1.
  std::string_view rest = line.substr(4);
  std::size_t i = 0;
  while (i < rest.size() && !IsBlank(rest[i])) ++i;
  entry.name = std::string(rest.substr(0, i));
  if (i == rest.size()) return entry;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  std::int64_t size = 0;
  for (; i < rest.size() && IsDigit(rest[i]); ++i) {
    size = size * 10 + (rest[i] - '0');
    if (size > kLargestLoggedSize) size = kLargestLoggedSize;  // far past the limit: stays so
  }
  entry.size = negative ? -size : size;
  return entry;
}

std::string_view UploadBaseName(std::string_view loggedName) {
  const auto cut = loggedName.find_last_of("\\/");
  return cut == std::string_view::npos ? loggedName : loggedName.substr(cut + 1);
}

bool NamesAFile(std::string_view baseName) {
  return !baseName.empty() && baseName != "." && baseName != "..";
}

std::string_view DosBaseName(std::string_view path) {
  const auto cut = path.rfind('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string LogSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    if (dos::IsControl(c)) {
      // Backslash, x, two hex digits and the closing NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      safe += escaped;
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace talven
