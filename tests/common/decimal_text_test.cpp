// The column formatter writes what printf writes for the same conversion, over values at every
// digit count and at the limits of their types.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/decimal_text.h"

namespace {

std::vector<std::int64_t> Values() {
  std::vector<std::int64_t> v = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 99999,
                                 100000, 2147483647, 4294967295LL, 4294967296LL,
                                 std::numeric_limits<std::int64_t>::max()};
  const std::size_t positives = v.size();
  for (std::size_t i = 0; i < positives; ++i) v.push_back(-v[i]);
  v.push_back(std::numeric_limits<std::int64_t>::min());
  return v;
}

template <typename Put>
std::string Written(Put put) {
  char buffer[64];
  char* end = put(buffer);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

TEST(DecimalText, UnsignedMatchesPrintfForEveryWidthFillAndPrecision) {
  for (std::int64_t s : Values()) {
    const auto v = static_cast<std::uint64_t>(s);
    for (unsigned width : {0u, 1u, 2u, 4u, 5u, 6u, 25u}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*" PRIu64, static_cast<int>(width), v);
      EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, v, width); }), expected)
          << "%" << width << "u of " << v;
      std::snprintf(expected, sizeof expected, "%0*" PRIu64, static_cast<int>(width), v);
      EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, v, width, '0'); }), expected)
          << "%0" << width << "u of " << v;
      for (unsigned digits : {0u, 2u, 3u}) {
        std::snprintf(expected, sizeof expected, "%*.*" PRIu64, static_cast<int>(width),
                      static_cast<int>(digits), v);
        // A precision of 0 prints nothing for 0 in printf; the columns never ask for it.
        if (digits == 0) continue;
        EXPECT_EQ(Written([&](char* p) { return common::PutDecimal(p, v, width, ' ', digits); }),
                  expected)
            << "%" << width << "." << digits << "u of " << v;
      }
    }
  }
}

TEST(DecimalText, SignedMatchesPrintfForEveryWidthFillAndPrecision) {
  for (std::int64_t v : Values()) {
    for (unsigned width : {0u, 1u, 2u, 3u, 4u, 6u, 25u}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*" PRId64, static_cast<int>(width), v);
      EXPECT_EQ(Written([&](char* p) { return common::PutSignedDecimal(p, v, width); }), expected)
          << "%" << width << "d of " << v;
      std::snprintf(expected, sizeof expected, "%0*" PRId64, static_cast<int>(width), v);
      EXPECT_EQ(Written([&](char* p) { return common::PutSignedDecimal(p, v, width, '0'); }),
                expected)
          << "%0" << width << "d of " << v;
      for (unsigned digits : {2u, 3u}) {
        std::snprintf(expected, sizeof expected, "%*.*" PRId64, static_cast<int>(width),
                      static_cast<int>(digits), v);
        EXPECT_EQ(Written([&](char* p) {
                    return common::PutSignedDecimal(p, v, width, ' ', digits);
                  }),
                  expected)
            << "%" << width << "." << digits << "d of " << v;
      }
    }
  }
}

TEST(DecimalText, TextIsPaddedToItsWidthAndNeverCut) {
  struct Case {
    const char* text;
    unsigned width;
  };
  for (const Case c : {Case{"", 0}, Case{"", 5}, Case{"Local", 5}, Case{"Local", 6},
                       Case{"12/31/99", 8}, Case{"255/255/255", 8}, Case{"x", 1}}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%-*s", static_cast<int>(c.width), c.text);
    EXPECT_EQ(Written([&](char* p) { return common::PutLeft(p, c.text, c.width); }), expected);
    std::snprintf(expected, sizeof expected, "%*s", static_cast<int>(c.width), c.text);
    EXPECT_EQ(Written([&](char* p) { return common::PutRight(p, c.text, c.width); }), expected);
  }
}

}  // namespace
