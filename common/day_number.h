// Day counts for dates whose two-digit years lie between 1980 and 2079.
#pragma once

#include <cstdint>

namespace common {

// The day count of a date. The year may be full (1994, 2003) or counted from 1900 (94, 103): only
// its value modulo 100 counts, and years below 80 are read as 2000 to 2079. Within 1980 to 2079
// the difference of two day numbers is the number of days between the dates.
//
// A month outside 1 to 12 (a damaged directory date, a malformed listing line) indexes no table:
// it counts as a month with no days before it and no leap day, so the result stays within the
// year's range and the caller gets a plausible, harmless age.
[[nodiscard]] std::uint32_t DayNumber(unsigned year, unsigned month, unsigned day);

}  // namespace common
