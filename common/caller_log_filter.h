// Selecting and showing caller log records: the record filters that LOGVIEW's selection dialogue
// fills and that binlog takes from its command line, and the columns both show for a record.
//
// A selection is a small table of filters, tried in order; the first filter a record fails ends
// the trial, and an empty table passes every record. The filters refer to a name buffer and to
// today's day count that live beside the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/caller_log.h"
#include "dos/ascii.h"

namespace common {

enum class FilterTest : std::uint8_t {
  None,       // ends the used part of the table
  Local,      // the record's baud equals the argument (0): a local login
  Lines,      // the low byte of the record's line equals any of the argument's four bytes
  Name,       // the record's name equals the name buffer, A-Z without regard to case
  NewerThan,  // today's day count minus the record's is less than the argument (days)
};

struct RecordFilter {
  FilterTest test = FilterTest::None;
  std::uint8_t sense = 1;  // 1: passes when the test holds; 0: passes when it does not
  std::uint32_t argument = 0;
};

inline constexpr std::size_t kFilterSlots = 8;
// The name buffer holds the longest name a record's field can hold: all 88 bytes when the host
// left no NUL in it.
inline constexpr std::size_t kFilterNameMax = caller_log_field::kUserNameSize;

// A local calendar date: full year, month 1 to 12, day of month.
struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Today's local date from the system clock.
[[nodiscard]] CalendarDate TodayLocal();

// The day count of a calendar date, as the age test subtracts it.
[[nodiscard]] std::int32_t CalendarDayCount(const CalendarDate& date);

// The filter table with the name buffer and today's day count that its filters refer to.
class CallerLogSelection {
 public:
  void Clear();
  // Puts the filter into the first free entry; false when the table is full.
  bool Add(FilterTest test, std::uint8_t sense, std::uint32_t argument);
  // Keeps at most kFilterNameMax characters, up to the first NUL.
  void SetName(std::string_view name);
  void SetToday(std::int32_t dayCount) { today_ = dayCount; }

  [[nodiscard]] bool IsSelected(const CallerLogView& record) const;

  [[nodiscard]] const std::array<RecordFilter, kFilterSlots>& Filters() const { return filters_; }
  [[nodiscard]] std::string_view Name() const { return std::string_view(name_.data(), nameSize_); }

 private:
  [[nodiscard]] bool Holds(const RecordFilter& filter, const CallerLogView& record) const;
  [[nodiscard]] bool NameMatches(const CallerLogView& record) const;

  std::array<RecordFilter, kFilterSlots> filters_{};
  std::array<char, kFilterNameMax + 1> name_{};
  std::size_t nameSize_ = 0;
  std::int32_t today_ = 0;
};

// Line numbers packed into 32 bits, one a byte, the last one given lowest: "3", "3,7",
// "3 7 12 9". A run of digits is one number; anything else separates numbers; with more than
// four only the last four remain. Parsing stops at a number 0 while nothing has been packed yet
// (so "0", "" and a text that starts with a non-digit give 0, meaning all lines). A number above
// 255 enters as its low byte, the byte of a record's line that the filter compares, instead of
// carrying into the number given before it.
[[nodiscard]] std::uint32_t ParseLinesAnswer(std::string_view answer);

// The day count of a record's date for the age test, as a signed number.
[[nodiscard]] std::int32_t RecordDayCount(const CallerLogView& record);

// The minutes between login and logoff. A logoff earlier than the login (by the clock) means the
// call ran past midnight, so a day is added: 23:50 to 00:20 is 30 minutes, 10:50 to 10:20 is
// 1410. Values outside the clock's ranges give what the arithmetic gives.
[[nodiscard]] std::int16_t MinutesOnLine(const CallerLogView& record);

// The formatted columns of a record's line in a listing (Date, Login, Logof, OLn, Baud); the
// other columns are plain numbers and the name. Each buffer holds the widest value the
// record's bytes can give ("255/255/255", "4294967295").
struct CallerLogColumns {
  char date[12];    // "%02d/%02d/%02d": day first, or month first
  char login[8];    // "%02d:%02d"
  char logoff[8];
  char speed[11];   // "Local" for baud 0, else the baud
  unsigned minutes; // the minutes on line as an unsigned 16-bit number
};

[[nodiscard]] CallerLogColumns FormatCallerLogColumns(const CallerLogView& record, bool dayFirst);

// Defined here so that a pass over a large log runs the test in its own loop, without a call
// for each record.
// The same as CallerNamesEqual(record.userName(), Name()), without looking for the record
// name's end first: the names are equal when the record's name field holds the buffer's
// characters (A to Z without regard to case) followed by its NUL, or fills the whole field. The
// buffer holds no NUL, so a shorter record name fails the character comparison. It runs once for
// every record of a listing or purge, where the search for the NUL was a measurable part of a
// pass over a large log.
inline bool CallerLogSelection::NameMatches(const CallerLogView& record) const {
  const std::uint8_t* field = record.bytes().data() + caller_log_field::kUserName.kOffset;
  if (nameSize_ < caller_log_field::kUserNameSize && field[nameSize_] != 0) return false;
  for (std::size_t i = 0; i < nameSize_; ++i)
    if (dos::UpperAscii(static_cast<char>(field[i])) != dos::UpperAscii(name_[i]))
      return false;
  return true;
}

inline bool CallerLogSelection::IsSelected(const CallerLogView& record) const {
  // The name test is by far the most common one, and runs for every record of a long pass: it
  // is tried here directly, without the general dispatch.
  for (const RecordFilter& filter : filters_) {
    if (filter.test == FilterTest::None) break;
    const bool holds =
        filter.test == FilterTest::Name ? NameMatches(record) : Holds(filter, record);
    if (holds != (filter.sense != 0)) return false;
  }
  return true;
}

}  // namespace common
