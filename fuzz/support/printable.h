// Error texts of the readable board files reach the terminal: they must hold printable ASCII only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzsupport {

inline void RequirePrintable(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
      std::fprintf(stderr, "unprintable byte 0x%02X in an error text\n", b);
      std::abort();
    }
  }
}

}  // namespace fuzzsupport
