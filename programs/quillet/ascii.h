// Character classes and decimal numbers as the C library reads them in its default locale: the
// command line and the area listings are read with these.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/ascii.h"

namespace quillet {

[[nodiscard]] constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
[[nodiscard]] constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool IsLetterOrDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Case: dos::UpperAscii and dos::LowerAscii (dos/ascii.h).
using dos::LowerAscii;
using dos::UpperAscii;

// atoi as Quillet reads numbers: leading white space, an optional sign, digits up to the first
// non-digit (none gives 0); returned modulo 2^32 rather than overflowing, so that its low 16
// bits are exact.
[[nodiscard]] constexpr std::uint32_t ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  while (i < text.size() && IsDigit(text[i]))
    value = value * 10u + static_cast<std::uint32_t>(text[i++] - '0');
  return negative ? 0u - value : value;
}

}  // namespace quillet
