// The selection dialogue of LOGVIEW and the record filters it fills.
//
// Browse and purge ask the same four questions (logins, lines, name, age) and then work on the
// records that pass every filter the answers set: browse shows them, purge removes them. The
// filters live in a small table, tried in order; the first filter a record fails ends the trial,
// and an empty table passes every record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/caller_log.h"

namespace logview {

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
// The name question takes up to 36 characters; the buffer holds the longest answer and its NUL.
inline constexpr std::size_t kNameAnswerMax = 36;
inline constexpr std::size_t kLinesAnswerMax = 20;
inline constexpr std::size_t kDaysAnswerMax = 5;

// A local calendar date: full year, month 1 to 12, day of month.
struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Today's local date from the system clock.
[[nodiscard]] CalendarDate TodayLocal();

// The filter table with the name buffer and today's day count that its filters refer to.
class Selection {
 public:
  void Clear();
  // Puts the filter into the first free entry; false when the table is full.
  bool Add(FilterTest test, std::uint8_t sense, std::uint32_t argument);
  void SetName(std::string_view name);
  void SetToday(std::int32_t dayCount) { today_ = dayCount; }

  [[nodiscard]] bool IsSelected(const common::CallerLogView& record) const;

  [[nodiscard]] const std::array<RecordFilter, kFilterSlots>& Filters() const { return filters_; }
  [[nodiscard]] std::string_view Name() const { return std::string_view(name_.data(), nameSize_); }

 private:
  [[nodiscard]] bool Holds(const RecordFilter& filter, const common::CallerLogView& record) const;
  [[nodiscard]] bool NameMatches(const common::CallerLogView& record) const;

  std::array<RecordFilter, kFilterSlots> filters_{};
  std::array<char, kNameAnswerMax + 1> name_{};
  std::size_t nameSize_ = 0;
  std::int32_t today_ = 0;
};

// The lines answer packed into 32 bits, one line number a byte, the last one entered lowest.
// A run of digits is one number; anything else separates numbers. Parsing stops at a number 0
// while nothing has been packed yet (so "0", "" and an answer that starts with a non-digit give
// 0, meaning all lines). A number above 255 enters as its low byte, the byte of a record's line
// that the filter compares, instead of carrying into the number entered before it.
[[nodiscard]] std::uint32_t ParseLinesAnswer(std::string_view answer);

// The leading decimal number of an answer (leading blanks and one sign allowed); 0 when none.
[[nodiscard]] long ParseLeadingNumber(std::string_view answer);

// The day count of a record's date for the age test, as a signed number.
[[nodiscard]] std::int32_t RecordDayCount(const common::CallerLogView& record);

// The minutes between login and logoff. A logoff earlier than the login (by the clock) means the
// call ran past midnight, so a day is added: 23:50 to 00:20 is 30 minutes, 10:50 to 10:20 is
// 1410. Values outside the clock's ranges give what the arithmetic gives.
[[nodiscard]] std::int16_t MinutesOnLine(const common::CallerLogView& record);

// Runs the four questions with the two words ("Select"/"Exclude" for browse, "Kill"/"Leave" for
// purge) and fills `selection`. False when the caller pressed Esc at a key question.
[[nodiscard]] bool SelectionDialogue(std::string_view word1, std::string_view word2,
                                     Selection& selection,
                                     CalendarDate (*today)() = &TodayLocal);

}  // namespace logview
