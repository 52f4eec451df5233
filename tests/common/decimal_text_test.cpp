// The column formatter writes what printf writes for the same conversion, over values at every
// digit count and at the limits of their types.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/decimal_text.h"

namespace {

// Neighbours such as 99 and 100, or 9999 and 10000, catch a digit count that is off by one at a
// power of ten.
std::vector<std::int64_t> Values() {
  std::vector<std::int64_t> v = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 99999,
                                 100000, 2147483647, 4294967295LL, 4294967296LL,
                                 std::numeric_limits<std::int64_t>::max()};
  // Taken before the loop, because each push_back grows the vector and a live size() would never
  // be reached.
  const std::size_t positives = v.size();
  for (std::size_t i = 0; i < positives; ++i) v.push_back(-v[i]);
  // Added by itself because negation cannot produce it: the negated maximum is one above the
  // minimum, and negating the minimum would overflow.
  v.push_back(std::numeric_limits<std::int64_t>::min());
  return v;
}

// `put` gets the start of the buffer and returns the position after its last character, so the
// length comes from the two pointers and no terminator is needed.
template <typename Put>
std::string Written(Put put) {
  char buffer[64];
  char* end = put(buffer);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

// What printf writes for `format`.
__attribute__((format(printf, 1, 2))) std::string Printed(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Every width, both fills and the precisions the columns use ("%.2d"; a precision of 0, which
// prints nothing for 0 in printf, is never asked for).
TEST(DecimalText, NumbersMatchPrintfForEveryWidthFillAndPrecision) {
  for (std::int64_t v : Values()) {
    // Negative values serve again as huge unsigned ones: -1 becomes 18446744073709551615, whose 20
    // digits overrun each width here except 25.
    const auto u = static_cast<std::uint64_t>(v);
    for (unsigned width : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 25u}) {
      const int w = static_cast<int>(width);
      EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, u, width); }),
                Printed("%*" PRIu64, w, u));
      EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, u, width, '0'); }),
                Printed("%0*" PRIu64, w, u));
      EXPECT_EQ(Written([&](char* p) { return common::PutSignedDecimal(p, v, width); }),
                Printed("%*" PRId64, w, v));
      // Zero fill goes between the sign and the digits: -9 in width 4 must come out as -009.
      EXPECT_EQ(Written([&](char* p) { return common::PutSignedDecimal(p, v, width, '0'); }),
                Printed("%0*" PRId64, w, v));
      for (unsigned digits : {2u, 3u}) {
        const int d = static_cast<int>(digits);
        // The precision is a minimum digit count, and blanks fill the rest: 9 with two digits in
        // width 4 is two blanks, then 09.
        EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, u, width, ' ', digits); }),
                  Printed("%*.*" PRIu64, w, d, u));
        EXPECT_EQ(Written([&](char* p) {
                    return common::PutSignedDecimal(p, v, width, ' ', digits);
                  }),
                  Printed("%*.*" PRId64, w, d, v));
      }
    }
  }
}

TEST(DecimalText, TextIsPaddedToItsWidthAndNeverCut) {
  struct Case {
    const char* text;
    unsigned width;
  };
  // A text longer than its width must come out whole: 255/255/255 has 11 characters against a
  // width of 8.
  for (const Case c : {Case{"", 0}, Case{"", 5}, Case{"Local", 5}, Case{"Local", 6},
                       Case{"12/31/99", 8}, Case{"255/255/255", 8}, Case{"x", 1}}) {
    const int w = static_cast<int>(c.width);
    EXPECT_EQ(Written([&](char* p) { return common::PutLeft(p, c.text, c.width); }),
              Printed("%-*s", w, c.text));
    EXPECT_EQ(Written([&](char* p) { return common::PutRight(p, c.text, c.width); }),
              Printed("%*s", w, c.text));
  }
}

}  // namespace
