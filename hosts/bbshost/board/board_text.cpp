/*
 * Turns the text of a number into a range-checked value and makes found text fit to quote; the two
 * functions share no state.
 */
#include "hosts/bbshost/board/board_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "dos/ascii.h"

namespace bbshost {

std::optional<long long> ParseNumber(std::string_view text, long long minimum, long long maximum) {
  std::string_view digits = dos::TrimBlanks(text);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  if (hex) digits.remove_prefix(2);
  const std::string copy(digits);
  const auto first = copy.empty() ? 0 : static_cast<unsigned char>(copy[0]);
  // strtoull would skip blanks and take a sign of its own, so "--5" and "- 5" must end here, as
  // empty text does.
  if (hex ? std::isxdigit(first) == 0 : std::isdigit(first) == 0) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(copy.c_str(), &end, hex ? 16 : 10);
  // A magnitude of 2^63 passes because "-9223372036854775808" needs it; without the "-" the check
  // after the conversion refuses it.
  if (errno != 0 || *end != '\0' || magnitude > (1ULL << 63)) return std::nullopt;
  const long long value = negative ? static_cast<long long>(0 - magnitude)
                                   : static_cast<long long>(magnitude);
  if ((!negative && magnitude > (1ULL << 63) - 1) || value < minimum || value > maximum) {
    return std::nullopt;
  }
  return value;
}

std::string Printable(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (const char c : text.substr(0, kShown)) out += dos::IsPrintableAscii(c) ? c : '?';
  if (text.size() > kShown) out += "...";
  return out;
}

}  // namespace bbshost
