/*
 * Expands header template lines and supplies the date text that goes into them. The expander scans
 * each line itself and never passes template text to printf as a format. Values are taken in order
 * by a counter local to the call, so every line starts again at the first value. Output is
 * appended, so the caller clears the buffer between lines.
 */
#include "programs/quillet/header_template.h"

#include <cstdio>

#include "programs/quillet/ascii.h"

namespace quillet {

namespace {

constexpr std::size_t kMaxWidth = 4096;

constexpr std::string_view kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string_view MonthAbbreviation(int month) {
  if (month < 1 || month > 12) return "???";
  return kMonths[month - 1];
}

std::string StartTimeText(const std::tm& time) {
  std::string_view weekday = (time.tm_wday >= 0 && time.tm_wday <= 6) ? kWeekdays[time.tm_wday] : "???";
  std::string_view month = MonthAbbreviation(time.tm_mon + 1);
  char text[64];
  // Both views point at string literals of three characters, so data() is NUL-terminated here;
  // tm_year counts from 1900.
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %02d:%02d:%02d %04d", weekday.data(), month.data(),
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec, time.tm_year + 1900);
  return text;
}

void ExpandHeaderLine(std::string_view line, const HeaderValues& values, std::string& out) {
  std::size_t next = 0;  // which value the next %s takes
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // Flags, width, precision, then the conversion character.
    std::size_t j = i + 1;
    bool left = false;
    while (j < line.size() && (line[j] == '-' || line[j] == '+' || line[j] == ' ' || line[j] == '#' ||
                               line[j] == '0')) {
      left = left || line[j] == '-';
      ++j;
    }
    std::size_t width = 0;
    while (j < line.size() && IsDigit(line[j])) {
      width = width * 10 + static_cast<std::size_t>(line[j] - '0');
      // Capping after every digit keeps the product at 40969 or less, so a long digit run cannot
      // overflow.
      if (width > kMaxWidth) width = kMaxWidth;
      ++j;
    }
    bool hasPrecision = false;
    std::size_t precision = 0;
    if (j < line.size() && line[j] == '.') {
      // A point without digits means precision 0: "%.s" uses up a value but prints none of it.
      hasPrecision = true;
      ++j;
      while (j < line.size() && IsDigit(line[j])) {
        precision = precision * 10 + static_cast<std::size_t>(line[j] - '0');
        if (precision > kMaxWidth) precision = kMaxWidth;
        ++j;
      }
    }
    if (j >= line.size() || line[j] != 's') {
      out += '%';  // not a conversion: copied as it stands
      // Only the percent sign is consumed; the scan resumes right after it, so "%5d" comes out
      // whole as ordinary characters.
      ++i;
      continue;
    }
    std::string_view value = next < values.size() ? values[next] : std::string_view{};
    ++next;
    if (hasPrecision && value.size() > precision) value = value.substr(0, precision);
    // The comparison keeps the unsigned subtraction from wrapping. "%10.4s" with "New Files" cuts
    // to "New " and pads with 6 blanks.
    std::size_t pad = width > value.size() ? width - value.size() : 0;
    if (!left) out.append(pad, ' ');
    out += value;
    if (left) out.append(pad, ' ');
    i = j + 1;
  }
}

}  // namespace quillet
