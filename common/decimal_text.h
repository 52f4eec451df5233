// Fixed-width text for the columns of listings, written straight into a buffer.
//
// The listings (the caller log's lines, the files lists) put out a handful of numbers per line,
// millions of lines in a run; formatting them through printf cost most of the time of such a
// run. These write the same characters as the printf conversion named at each one, for the
// value types given, without parsing a format. Each returns the end of what it wrote; the caller
// provides room for the larger of the width and the longest value (20 digits and a sign).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace common {

// `value` in decimal, at least `minDigits` digits (zeros in front), right-aligned in `width`
// characters filled with `fill`: "%*lu" with fill ' ', "%0*lu" with fill '0', "%.*lu" through
// `minDigits` (printf drops the 0 flag when a precision is given: pass fill ' ' with minDigits).
// A longer number is never cut.
inline char* PutDecimal(char* p, std::uint64_t value, unsigned width = 0, char fill = ' ',
                        unsigned minDigits = 1) {
  // Two digits a division: "00" to "99" one after another.
  static constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
      pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  char digits[20];
  unsigned first = sizeof digits;  // the digits fill `digits` from its end
  while (value >= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    digits[--first] = kPairs[pair + 1];
    digits[--first] = kPairs[pair];
  }
  if (value >= 10) {
    digits[--first] = kPairs[static_cast<std::size_t>(value) * 2 + 1];
    digits[--first] = kPairs[static_cast<std::size_t>(value) * 2];
  } else {
    digits[--first] = static_cast<char>('0' + value);
  }
  const unsigned n = static_cast<unsigned>(sizeof digits) - first;
  const unsigned shown = n < minDigits ? minDigits : n;
  for (unsigned i = shown; i < width; ++i) *p++ = fill;
  for (unsigned i = n; i < shown; ++i) *p++ = '0';
  std::memcpy(p, digits + first, n);
  return p + n;
}

// A signed `value` the same way: "%*ld", "%0*ld" (the zeros go between the sign and the
// digits), "%.*ld" (at least `minDigits` digits after the sign).
inline char* PutSignedDecimal(char* p, std::int64_t value, unsigned width = 0, char fill = ' ',
                              unsigned minDigits = 1) {
  if (value >= 0) return PutDecimal(p, static_cast<std::uint64_t>(value), width, fill, minDigits);
  const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
  const unsigned digitsWidth = width > 0 ? width - 1 : 0;
  if (fill == '0') {
    *p++ = '-';
    return PutDecimal(p, magnitude, digitsWidth, '0', minDigits);
  }
  // Blanks before the sign: count the digits first.
  unsigned n = 0;
  for (std::uint64_t v = magnitude; n == 0 || v != 0; v /= 10) ++n;
  const unsigned shown = (n < minDigits ? minDigits : n) + 1;
  for (unsigned i = shown; i < width; ++i) *p++ = ' ';
  *p++ = '-';
  return PutDecimal(p, magnitude, 0, '0', minDigits);
}

// `text` left-aligned in `width` characters, blanks after it: "%-*s". Not cut.
inline char* PutLeft(char* p, std::string_view text, unsigned width) {
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  for (std::size_t i = text.size(); i < width; ++i) *p++ = ' ';
  return p;
}

// `text` right-aligned in `width` characters, blanks before it: "%*s". Not cut.
inline char* PutRight(char* p, std::string_view text, unsigned width) {
  for (std::size_t i = text.size(); i < width; ++i) *p++ = ' ';
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

}  // namespace common
