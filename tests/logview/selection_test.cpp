// The filter rules on their own: the packed lines answer and the age test at its boundaries.
#include <gtest/gtest.h>

#include "common/day_number.h"
#include "modules/logview/selection.h"
#include "tests/common/caller_log_fixture.h"

namespace {

TEST(LogviewLinesAnswer, PacksUpToFourNumbersLastLowest) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"3", 0x03},
      {"3,7", 0x0307},
      {"3 7 12 9", 0x03070C09},
      {"1 2 3 4 5", 0x02030405},  // only the last four remain
      {"", 0},
      {"0", 0},
      {"0 5", 0},                 // a leading 0 means all lines
      {"x5", 0},                  // so does an answer that starts with a non-digit
      {"5 0", 0x0500},            // a 0 after another number enters line 0
      {"5 - 7.", 0x0507},
      // Numbers above 255 enter as their low byte instead of carrying into the number before.
      {"257", 0x01},
      {"3 300", 0x032C},
      {"256", 0},                 // low byte 0 first: like 0
      {"99999999999999999999", 0xFF},  // 10^20 - 1 ends in the byte 0xFF; no overflow
  };
  for (const auto& [answer, packed] : cases)
    EXPECT_EQ(logview::ParseLinesAnswer(answer), packed) << '"' << answer << '"';
}

// Ages through the newer-than filter: today minus the record's day count, less than N.
TEST(LogviewAge, DayCountBoundaries) {
  struct Case {
    int todayDay, todayMonth, todayYear;
    std::uint8_t day, month, year;
    int age;
  };
  const Case cases[] = {
      {1, 1, 1996, 31, 12, 95, 1},
      {1, 3, 1996, 28, 2, 96, 2},   // leap year
      {1, 3, 1995, 28, 2, 95, 1},
      {1, 3, 2000, 28, 2, 0, 2},    // 2000 is a leap year
      {1, 1, 2000, 31, 12, 99, 1},  // 99 is 1999, 0 is 2000
      {15, 6, 2026, 15, 6, 26, 0},
      {15, 6, 2026, 16, 6, 26, -1},  // dated later: negative age, newer than any N
      // A month outside 1 to 12 counts as one with no days before it: 5/13/95 is as old as
      // 5/1/95, and so is 5/0/95.
      {5, 1, 1995, 5, 13, 95, 0},
      {5, 2, 1995, 5, 0, 95, 31},
  };
  for (const Case& c : cases) {
    common::CallerLogRecord r = caller_log_fixture::Record("Ann", 3);
    r.setDate(c.day, c.month, c.year);
    const auto today = static_cast<std::int32_t>(common::DayNumber(
        static_cast<unsigned>(c.todayYear), static_cast<unsigned>(c.todayMonth),
        static_cast<unsigned>(c.todayDay)));
    // Newer than age+1 days holds, newer than age days does not (for ages from 0 on).
    for (int n : {c.age, c.age + 1}) {
      if (n < 1) continue;
      logview::Selection s;
      s.SetToday(today);
      s.Add(logview::FilterTest::NewerThan, 1, static_cast<std::uint32_t>(n));
      EXPECT_EQ(s.IsSelected(r.view()), n > c.age)
          << int(c.day) << "/" << int(c.month) << "/" << int(c.year) << " N=" << n;
    }
    if (c.age < 0) {
      logview::Selection s;
      s.SetToday(today);
      s.Add(logview::FilterTest::NewerThan, 1, 1);
      EXPECT_TRUE(s.IsSelected(r.view()));
    }
  }
}

TEST(LogviewSelection, FirstFailedEntryDecidesAndAnEmptyTableSelectsAll) {
  common::CallerLogRecord r = caller_log_fixture::Record("Ann", 1);
  r.setBaud(0);
  r.setLine(0x0305);  // line 773: low byte 5
  logview::Selection s;
  EXPECT_TRUE(s.IsSelected(r.view()));
  s.Add(logview::FilterTest::Local, 1, 0);
  s.Add(logview::FilterTest::Lines, 1, 0x00000905);
  EXPECT_TRUE(s.IsSelected(r.view()));
  s.SetName("ANN");
  s.Add(logview::FilterTest::Name, 0, 0);
  EXPECT_FALSE(s.IsSelected(r.view()));
  s.Clear();
  s.Add(logview::FilterTest::Lines, 1, 0x01020304);  // no byte is 0 or 5
  EXPECT_FALSE(s.IsSelected(r.view()));
}

}  // namespace
