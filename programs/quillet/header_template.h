// Header templates: the sysop's header file, expanded line by line in front of a list.
//
// A line is copied unchanged except for its conversions:
//   %s  the next of three values: the start time, the selection title, the list title; with the
//       usual flags ("-" aligns left; "+", " ", "#", "0" change nothing for text), a width and a
//       precision ("%-20s", "%.3s", "%10.4s"). A fourth and later %s give empty text (still
//       padded to their width). Width and precision are capped at 4096.
//   %%  one percent sign.
// Anything else after a percent sign ("%d", "%n", "%*s", "%ls", a percent sign at the end) is
// not a conversion: the percent sign and what follows are copied as they stand. Nothing in a
// template can read a value other than the three given.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>

namespace quillet {

using HeaderValues = std::array<std::string_view, 3>;

// Appends the expansion of `line` to `out`.
void ExpandHeaderLine(std::string_view line, const HeaderValues& values, std::string& out);

// The start time as header files show it: "Mon Jan 03 14:05:09 1994".
[[nodiscard]] std::string StartTimeText(const std::tm& time);

// The month's English abbreviation, "Jan" to "Dec"; "???" for a number outside 1 to 12.
[[nodiscard]] std::string_view MonthAbbreviation(int month);

}  // namespace quillet
