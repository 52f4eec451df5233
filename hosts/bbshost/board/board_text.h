// Small text rules of the board's readable files (BOARD.INI, MENUS.INI, USERS.TXT, AKA.TXT, the
// questionnaires, the tunes): their numbers, and how an error message quotes what it found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

// Decimal with an optional "-", or hexadecimal after "0x"; blanks around it are dropped, and a
// leading zero is no octal mark (010 is ten). Nothing when the text is no such number or lies
// outside [minimum, maximum].
[[nodiscard]] std::optional<long long> ParseNumber(std::string_view text, long long minimum,
                                                   long long maximum);

// A name from a board file as an error message quotes it: what is not printable ASCII as "?",
// at most 40 characters (then "..."), so that a binary file can't drive the terminal.
[[nodiscard]] std::string Printable(std::string_view text);

}  // namespace bbshost
