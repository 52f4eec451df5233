// NEWUSER's texts: the welcome formatter must give the same text however the file is cut into
// pieces, and a level from its INI file must read as the C library reads the number (kept to its
// low 16 bits) whenever the number is short enough for the library to read it exactly.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "modules/newuser/newuser.h"
#include "modules/newuser/welcome_text.h"

namespace {

void CheckLevel(const std::string& text) {
  const std::uint16_t level = newuser::LevelValue(text);
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i + digits < text.size() && text[i + digits] >= '0' && text[i + digits] <= '9') ++digits;
  if (digits > 18) return;
  const long long expected = std::strtoll(text.c_str(), nullptr, 10);
  if (level != static_cast<std::uint16_t>(expected & 0xFFFF)) {
    std::fprintf(stderr, "level \"%s\": %u, want %lld\n", text.c_str(), level, expected);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  CheckLevel(input.ConsumeRandomLengthString(24));
  std::string name = input.ConsumeRandomLengthString(20);
  std::erase(name, '\0');  // the host's first name is a C string
  const std::string cuts = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::string whole = newuser::FormatWelcomeText(text, name);
  newuser::WelcomeFormatter formatter(name);
  std::string pieced;
  std::size_t at = 0;
  for (const char cut : cuts) {
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(cut) % 8, text.size() - at);
    formatter.Add(std::string_view(text).substr(at, length), pieced);
    at += length;
  }
  formatter.Add(std::string_view(text).substr(at), pieced);
  formatter.Finish(pieced);
  if (pieced != whole) std::abort();
  if (whole.find('\0') != std::string::npos) std::abort();
  return 0;
}
