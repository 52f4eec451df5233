#include "modules/logview/selection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "common/day_number.h"
#include "host/host.h"
#include "dos/ascii.h"

namespace logview {

CalendarDate TodayLocal() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void Selection::Clear() {
  filters_.fill(RecordFilter{});
  name_.fill('\0');
  nameSize_ = 0;
  today_ = 0;
}

bool Selection::Add(FilterTest test, std::uint8_t sense, std::uint32_t argument) {
  for (RecordFilter& slot : filters_) {
    if (slot.test != FilterTest::None) continue;
    slot = RecordFilter{test, sense, argument};
    return true;
  }
  return false;
}

void Selection::SetName(std::string_view name) {
  name_.fill('\0');
  std::size_t size = std::min(name.size(), kNameAnswerMax);
  std::memcpy(name_.data(), name.data(), size);
  nameSize_ = std::strlen(name_.data());  // the name ends at its first NUL, as a C string does
}

// The same as CallerNamesEqual(record.userName(), Name()), without looking for the record
// name's end first: the names are equal when the record's name field holds the buffer's
// characters (A to Z without regard to case) followed by its NUL. The buffer holds no NUL, so a
// shorter record name fails the character comparison. It runs once for every record of a browse
// or purge, where the search for the NUL was a measurable part of a pass over a large log.
bool Selection::NameMatches(const common::CallerLogView& record) const {
  const std::uint8_t* field = record.bytes().data() + common::caller_log_field::kUserName.kOffset;
  if (nameSize_ < common::caller_log_field::kUserNameSize && field[nameSize_] != 0) return false;
  for (std::size_t i = 0; i < nameSize_; ++i)
    if (dos::UpperAscii(static_cast<char>(field[i])) !=
        dos::UpperAscii(name_[i]))
      return false;
  return true;
}

bool Selection::Holds(const RecordFilter& filter, const common::CallerLogView& record) const {
  switch (filter.test) {
    case FilterTest::Local:
      return record.baud() == filter.argument;
    case FilterTest::Lines: {
      // All four bytes take part, also those left 0 when fewer numbers were entered.
      auto low = static_cast<std::uint8_t>(static_cast<std::uint16_t>(record.line()) & 0xFF);
      for (int shift = 0; shift < 32; shift += 8)
        if (static_cast<std::uint8_t>(filter.argument >> shift) == low) return true;
      return false;
    }
    case FilterTest::Name:
      return NameMatches(record);
    case FilterTest::NewerThan: {
      std::int64_t age = static_cast<std::int64_t>(today_) - RecordDayCount(record);
      return static_cast<std::int32_t>(age) < static_cast<std::int32_t>(filter.argument);
    }
    case FilterTest::None:
      break;
  }
  return true;
}

bool Selection::IsSelected(const common::CallerLogView& record) const {
  for (const RecordFilter& filter : filters_) {
    if (filter.test == FilterTest::None) break;
    bool holds = Holds(filter, record);
    if (holds != (filter.sense != 0)) return false;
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
    if (n == 0 && value == 0) break;
    value = (value << 8) + n;
    while (pos < answer.size() && !isDigit(answer[pos])) ++pos;
  }
  return value;
}

long ParseLeadingNumber(std::string_view answer) {
  std::size_t pos = 0;
  while (pos < answer.size() && (answer[pos] == ' ' || answer[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < answer.size() && (answer[pos] == '-' || answer[pos] == '+')) {
    negative = answer[pos] == '-';
    ++pos;
  }
  long n = 0;
  // The answer is at most a few characters; the bound keeps a longer one from overflowing.
  for (; pos < answer.size() && answer[pos] >= '0' && answer[pos] <= '9'; ++pos)
    if (n < 100000000L) n = n * 10 + (answer[pos] - '0');
  return negative ? -n : n;
}

std::int32_t RecordDayCount(const common::CallerLogView& record) {
  // A month outside 1 to 12 adds no days before it and no leap day (see DayNumber).
  return static_cast<std::int32_t>(common::DayNumber(record.year(), record.month(), record.day()));
}

std::int16_t MinutesOnLine(const common::CallerLogView& record) {
  int minutes = (record.logoffHour() * 60 + record.logoffMinute()) -
                (record.loginHour() * 60 + record.loginMinute());
  if (minutes < 0) minutes += 24 * 60;
  return static_cast<std::int16_t>(minutes);
}

namespace {

char Upper(char c) { return dos::UpperAscii(c); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace

bool SelectionDialogue(std::string_view word1, std::string_view word2, Selection& selection,
                       CalendarDate (*today)()) {
  const std::string w1(word1);
  const std::string w2(word2);
  const char first = w1.empty() ? '\0' : w1[0];
  const char second = w2.empty() ? '\0' : w2[0];
  const char shown1 = Upper(first);
  const char shown2 = Upper(second);
  const bool selectMode = EqualsIgnoringCase(word1, "Select");
  const char keySet[] = {first, second, '\x1b', '\r', '\0'};
  const std::string_view keys(keySet);

  // Sense of a two-way answer: word2's letter gives 0, word1's letter or Enter 1.
  auto ask = [&](int& key) {
    key = HostWaitKeyFrom(keys);
    return key != host::kKeyEsc;
  };

  selection.Clear();

  HostPrintf("\n\x07%s Local, Remote or All logins ? [l,r,A,ESC] ", w1.c_str());
  int key = HostWaitKeyFrom("LRA\r\x1b");
  if (key == host::kKeyEsc) return false;
  if (key == 'L') selection.Add(FilterTest::Local, 1, 0);
  if (key == 'R') selection.Add(FilterTest::Local, 0, 0);

  HostPrintf("\n\x07%s 1 to 4 line numbers (0 for all) ? ", w1.c_str());
  char lines[kLinesAnswerMax + 1] = {};
  HostInputLine(lines, kLinesAnswerMax, host::kInputText);
  if (std::uint32_t packed = ParseLinesAnswer(lines); packed != 0) {
    HostPrintf("\n\x07%s or %s these lines ? [%c,%c,ESC] ", w1.c_str(), w2.c_str(), shown1,
               shown2);
    if (!ask(key)) return false;
    selection.Add(FilterTest::Lines, key == second ? 0 : 1, packed);
  }

  HostPrintf("\n\x07%s/%s by which name (Blank=All) ? ", w1.c_str(), w2.c_str());
  char name[kNameAnswerMax + 1] = {};
  HostInputLine(name, kNameAnswerMax, host::kInputName);
  if (name[0] != '\0') {
    HostPrintf("\n\x07%s or %s this name ? [%c,%c,ESC] ", w1.c_str(), w2.c_str(), shown1, shown2);
    if (!ask(key)) return false;
    selection.SetName(name);
    selection.Add(FilterTest::Name, key == second ? 0 : 1, 0);
  }

  HostPrintf("\n\x07%s/%s records %s than how many days old (0 for all) ? ", w1.c_str(),
             w2.c_str(), selectMode ? "newer" : "older");
  char days[kDaysAnswerMax + 1] = {};
  HostInputLine(days, kDaysAnswerMax, host::kInputNumber);
  if (days[0] == '\0') return true;
  long n = ParseLeadingNumber(days);
  if (n <= 0) return true;
  CalendarDate now = today();
  HostPrintf("\n\x07%s or %s ? [%c,%c,ESC] ", w1.c_str(), w2.c_str(), shown1, shown2);
  if (!ask(key)) return false;
  std::uint8_t sense = selectMode ? 1 : 0;
  if (key == second) sense = static_cast<std::uint8_t>(1 - sense);
  selection.Add(FilterTest::NewerThan, sense, static_cast<std::uint32_t>(n));
  selection.SetToday(static_cast<std::int32_t>(common::DayNumber(
      static_cast<unsigned>(now.year), static_cast<unsigned>(now.month),
      static_cast<unsigned>(now.day))));
  return true;
}

}  // namespace logview
