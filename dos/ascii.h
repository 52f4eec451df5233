// ASCII case folding, the one rule the whole tree uses to compare names without regard to case:
// only the letters A to Z and a to z fold into each other. Bytes from 0x80 up (code page 437
// letters) and every other byte match only themselves, whatever the process locale says.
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

}  // namespace dos
