/*
 * Adds whole years, leap days and days before the month into one count.
 */
#include "common/day_number.h"

namespace common {

namespace {
constexpr std::uint32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}

std::uint32_t DayNumber(unsigned year, unsigned month, unsigned day) {
  std::uint32_t y = year % 100;
  if (y < 80) y += 100;
  // (y - 1) / 4 counts earlier leap years: y = 84 gives 20.
  std::uint32_t n = 365 * y + (y - 1) / 4 + day;
  if (month >= 1 && month <= 12) {
    n += kDaysBeforeMonth[month - 1];
    if (y % 4 == 0 && month > 2) n += 1;
  }
  return n;
}

}  // namespace common
