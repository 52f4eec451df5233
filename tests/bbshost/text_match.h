// Looking for text in what a host wrote: a screen, a log, a file.
#pragma once

#include <cstddef>
#include <string>

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How often `part` stands in `text`, overlapping or not.
inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Row `row` (from 1) of a captured screen; empty past its end.
inline std::string Row(const std::string& screen, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row; ++r) {
    at = screen.find('\n', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return screen.substr(at, screen.find('\n', at) - at);
}
