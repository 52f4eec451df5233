/*
 * Selects caller log records by a small table of filters and turns a record's date, times and
 * speed into text columns. Add fills the table, while SetName and SetToday supply the name and day
 * count that some tests read, so both must be set before records are tried. IsSelected walks the
 * table and hands every test but the name to Holds. ParseLinesAnswer packs line numbers in the
 * form the Lines test unpacks. The formatting functions use the record alone.
 */
#include "common/caller_log_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/day_number.h"
#include "common/decimal_text.h"
#include "dos/ascii.h"

namespace common {

CalendarDate TodayLocal() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::int32_t CalendarDayCount(const CalendarDate& date) {
  return static_cast<std::int32_t>(DayNumber(static_cast<unsigned>(date.year),
                                             static_cast<unsigned>(date.month),
                                             static_cast<unsigned>(date.day)));
}

// Today's day count goes back to 0 too, so SetToday is needed again before an age filter is tried.
void CallerLogSelection::Clear() {
  filters_.fill(RecordFilter{});
  name_.fill('\0');
  nameSize_ = 0;
  today_ = 0;
}

bool CallerLogSelection::Add(FilterTest test, std::uint8_t sense, std::uint32_t argument) {
  // Taking the first free slot keeps the used entries together, which matters because IsSelected
  // stops at the first None.
  for (RecordFilter& slot : filters_) {
    if (slot.test != FilterTest::None) continue;
    slot = RecordFilter{test, sense, argument};
    return true;
  }
  return false;
}

void CallerLogSelection::SetName(std::string_view name) {
  name_.fill('\0');
  std::size_t size = std::min(name.size(), kFilterNameMax);
  std::memcpy(name_.data(), name.data(), size);
  nameSize_ = std::strlen(name_.data());  // the name ends at its first NUL, as a C string does
}

// Gives the bare result of the test; IsSelected applies the filter's sense to it.
bool CallerLogSelection::Holds(const RecordFilter& filter, const CallerLogView& record) const {
  switch (filter.test) {
    case FilterTest::Local:
      return record.baud() == filter.argument;
    case FilterTest::Lines: {
      // All four bytes take part, also those left 0 when fewer numbers were given.
      auto low = static_cast<std::uint8_t>(static_cast<std::uint16_t>(record.line()) & 0xFF);
      for (int shift = 0; shift < 32; shift += 8)
        if (static_cast<std::uint8_t>(filter.argument >> shift) == low) return true;
      return false;
    }
    case FilterTest::Name:
      return NameMatches(record);
    case FilterTest::NewerThan: {
      // Subtracted in 64 bits so that extreme day counts cannot overflow. With today 1000 and a
      // record at 995 the age is 5, which passes an argument of 6 but not 5.
      std::int64_t age = static_cast<std::int64_t>(today_) - RecordDayCount(record);
      return static_cast<std::int32_t>(age) < static_cast<std::int32_t>(filter.argument);
    }
    case FilterTest::None:
      break;
  }
  return true;
}

std::uint32_t ParseLinesAnswer(std::string_view answer) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::uint32_t value = 0;
  std::size_t pos = 0;
  while (pos < answer.size()) {
    // Only the number's low byte is kept, so the running value may wrap harmlessly.
    std::uint32_t n = 0;
    while (pos < answer.size() && isDigit(answer[pos]))
      n = n * 10 + static_cast<std::uint32_t>(answer[pos++] - '0');
    n &= 0xFF;
    // Also ends the parse for "256,3", since 256 has low byte 0.
    if (n == 0 && value == 0) break;
    // "3,7" packs as 3 * 256 + 7 = 775; a fifth number shifts the first one out.
    value = (value << 8) + n;
    while (pos < answer.size() && !isDigit(answer[pos])) ++pos;
  }
  return value;
}

std::int32_t RecordDayCount(const CallerLogView& record) {
  // A month outside 1 to 12 adds no days before it and no leap day (see DayNumber).
  return static_cast<std::int32_t>(DayNumber(record.year(), record.month(), record.day()));
}

std::int16_t MinutesOnLine(const CallerLogView& record) {
  int minutes = (record.logoffHour() * 60 + record.logoffMinute()) -
                (record.loginHour() * 60 + record.loginMinute());
  // One day at most is added, so out-of-range hours can still leave a negative result.
  if (minutes < 0) minutes += 24 * 60;
  return static_cast<std::int16_t>(minutes);
}

CallerLogColumns FormatCallerLogColumns(const CallerLogView& record, bool dayFirst) {
  CallerLogColumns c{};
  // "%02d/%02d/%02d", "%02d:%02d" and "%lu", written without printf: a listing formats these
  // for every record it shows.
  auto pair = [](char* p, unsigned a, unsigned b, char separator) {
    p = PutDecimal(p, a, 2, '0');
    *p++ = separator;
    return PutDecimal(p, b, 2, '0');
  };
  char* p = pair(c.date, dayFirst ? record.day() : record.month(),
                 dayFirst ? record.month() : record.day(), '/');
  *p++ = '/';
  *PutDecimal(p, record.year(), 2, '0') = '\0';
  *pair(c.login, record.loginHour(), record.loginMinute(), ':') = '\0';
  *pair(c.logoff, record.logoffHour(), record.logoffMinute(), ':') = '\0';
  if (record.baud() == 0)
    std::memcpy(c.speed, "Local", sizeof "Local");
  else
    *PutDecimal(c.speed, record.baud()) = '\0';
  // A negative result wraps here: -360 shows as 65176.
  c.minutes = static_cast<std::uint16_t>(MinutesOnLine(record));
  return c;
}

}  // namespace common
