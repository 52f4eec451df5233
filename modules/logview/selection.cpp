/*
 * Asks four questions in turn and turns each answer that narrows the choice into one filter of the
 * selection. All, 0 or a blank answer adds none, so a finished dialogue may leave the table empty.
 * Esc at a key question returns false at once with the filters added so far still in place, so the
 * selection is to be used only after true.
 */
#include "modules/logview/selection.h"

#include <algorithm>
#include <string>

#include "dos/ascii.h"
#include "host/host.h"

namespace logview {

long ParseLeadingNumber(std::string_view answer) {
  std::size_t pos = 0;
  while (pos < answer.size() && (answer[pos] == ' ' || answer[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < answer.size() && (answer[pos] == '-' || answer[pos] == '+')) {
    negative = answer[pos] == '-';
    ++pos;
  }
  // The bound is tested before each step, so n stays at or below 999999999, which fits a 32-bit
  // long. Later digits are passed over: 1234567890 gives 123456789.
  long n = 0;
  // The answer is at most a few characters; the bound keeps a longer one from overflowing.
  for (; pos < answer.size() && answer[pos] >= '0' && answer[pos] <= '9'; ++pos)
    if (n < 100000000L) n = n * 10 + (answer[pos] - '0');
  return negative ? -n : n;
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
  // Copied because a string_view need not end in a NUL, which the %s prints below rely on.
  const std::string w1(word1);
  const std::string w2(word2);
  const char first = w1.empty() ? '\0' : w1[0];
  const char second = w2.empty() ? '\0' : w2[0];
  const char shown1 = Upper(first);
  const char shown2 = Upper(second);
  const bool selectMode = EqualsIgnoringCase(word1, "Select");
  // The two words need different first letters, since an answer is judged by comparing it with the
  // second one alone.
  const char keySet[] = {first, second, '\x1b', '\r', '\0'};
  const std::string_view keys(keySet);

  // Sense of a two-way answer: word2's letter gives 0, word1's letter or Enter 1.
  auto ask = [&](int& key) {
    key = HostWaitKeyFrom(keys);
    return key != host::kKeyEsc;
  };

  selection.Clear();

  HostPrintf("\n\x07%s Local, Remote or All logins ? [l,r,A,ESC] ", w1.c_str());
  // A and Enter match neither test below, so they add no filter.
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
    // The name is kept in the selection itself, so its filter carries the value 0.
    selection.SetName(name);
    selection.Add(FilterTest::Name, key == second ? 0 : 1, 0);
  }

  HostPrintf("\n\x07%s/%s records %s than how many days old (0 for all) ? ", w1.c_str(),
             w2.c_str(), selectMode ? "newer" : "older");
  char days[kDaysAnswerMax + 1] = {};
  HostInputLine(days, kDaysAnswerMax, host::kInputNumber);
  if (days[0] == '\0') return true;
  long n = ParseLeadingNumber(days);
  // A negative number, or an answer with no leading number, counts as no age limit; the earlier
  // filters still stand.
  if (n <= 0) return true;
  CalendarDate now = today();
  HostPrintf("\n\x07%s or %s ? [%c,%c,ESC] ", w1.c_str(), w2.c_str(), shown1, shown2);
  if (!ask(key)) return false;
  // The filter tests for newer records, so "older" is its sense 0. Kill with 10 days gives 0 and
  // selects the older records; Leave flips it to 1, so the newer ones are selected and the older
  // stay.
  std::uint8_t sense = selectMode ? 1 : 0;
  if (key == second) sense = static_cast<std::uint8_t>(1 - sense);
  selection.Add(FilterTest::NewerThan, sense, static_cast<std::uint32_t>(n));
  selection.SetToday(common::CalendarDayCount(now));
  return true;
}

}  // namespace logview
