// ASCII case folding, the one rule the whole tree uses to compare names without regard to case:
// only the letters A to Z and a to z fold into each other. Bytes from 0x80 up (code page 437
// letters) and every other byte match only themselves, whatever the process locale says.
// Beside it the other small text rules every layer shares: which bytes are control bytes, which
// are printable ASCII, and trimming blanks.
#pragma once

#include <string>
#include <string_view>

namespace dos {

[[nodiscard]] constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The text with a to z turned into A to Z: two texts are EqualNoCase exactly when these agree.
[[nodiscard]] inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}
[[nodiscard]] inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// A control byte: below 0x20, or DEL. Shown on a screen it would move the cursor, select a
// colour or do nothing visible; code page 437 glyphs from 0x80 up are no control bytes.
[[nodiscard]] constexpr bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}
[[nodiscard]] constexpr bool HasControl(std::string_view text) {
  for (const char c : text)
    if (IsControl(c)) return true;
  return false;
}

// Printable ASCII: the blank and the visible characters 0x21 to 0x7E. Text made only of them
// shows the same on every terminal, whatever its code page, which control bytes and code page
// 437 glyphs do not.
[[nodiscard]] constexpr bool IsPrintableAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b < 0x7F;
}

// The text without the bytes of `blanks` at either end (by default blanks, tabs and CRs, the
// blanks of the board's readable files).
[[nodiscard]] constexpr std::string_view TrimBlanks(std::string_view text,
                                                    std::string_view blanks = " \t\r") {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace dos
