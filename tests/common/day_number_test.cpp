#include "common/day_number.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using common::DayNumber;

TEST(DayNumber, FullAndShortYearsCountAlike) {
  EXPECT_EQ(DayNumber(1994, 1, 5), DayNumber(94, 1, 5));
  EXPECT_EQ(DayNumber(2003, 7, 1), DayNumber(103, 7, 1));
  EXPECT_EQ(DayNumber(2003, 7, 1), DayNumber(3, 7, 1));
}

// Every calendar day from 1980 to 2079 gets the next number: checked against the C library's
// own calendar arithmetic, which also covers leap days and month ends.
TEST(DayNumber, CountsEveryDayFrom1980To2079InOrder) {
  std::tm day {};
  day.tm_year = 80;
  day.tm_mon = 0;
  day.tm_mday = 1;
  day.tm_hour = 12;
  std::uint32_t previous = DayNumber(1980, 1, 1) - 1;
  for (int i = 0; i < 36525; ++i) {
    std::tm t = day;
    t.tm_mday += i;
    std::time_t when = timegm(&t);
    std::tm norm {};
    gmtime_r(&when, &norm);
    std::uint32_t n = DayNumber(norm.tm_year + 1900, norm.tm_mon + 1, norm.tm_mday);
    ASSERT_EQ(n, previous + 1) << norm.tm_year + 1900 << "-" << norm.tm_mon + 1 << "-" << norm.tm_mday;
    previous = n;
  }
}

TEST(DayNumber, MonthOutsideTheYearIndexesNoTable) {
  // Counted as a month with no days before it: the same as January, without any leap day.
  EXPECT_EQ(DayNumber(1996, 0, 10), DayNumber(1996, 1, 10));
  EXPECT_EQ(DayNumber(1996, 13, 10), DayNumber(1996, 1, 10));
  EXPECT_EQ(DayNumber(1996, 255, 10), DayNumber(1996, 1, 10));
}

}  // namespace
