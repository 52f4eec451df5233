// The INI component on a scratch file: a fuzzed file, a key and a value. Reading must never fail
// on any file; a write that reports success must be read back (trimmed, as values are read), and
// must leave every other key that was there reading as before; a refused write leaves the file
// byte for byte.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "dos/dos.h"
#include "fuzz/support/scratch_dir.h"
#include "hostkit/ini.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void Fail(const char* what, std::string_view key) {
  std::fprintf(stderr, "%s (key \"%.*s\")\n", what, static_cast<int>(key.size()), key.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string key = input.ConsumeRandomLengthString(24);
  const std::string value = input.ConsumeRandomLengthString(40);
  const std::string other = input.ConsumeRandomLengthString(24);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string file = fuzzsupport::WriteScratchFile("FUZZ.INI", text);

  dos::FileSystem fs;
  const std::optional<std::string> otherBefore = hostkit::ReadIniValue(fs, file, other);
  (void)hostkit::ReadIniValue(fs, file, key);

  if (!hostkit::WriteIniValue(fs, file, key, value)) {
    if (fuzzsupport::ReadScratchFile("FUZZ.INI") != text) Fail("a refused write changed the file", key);
    return 0;
  }
  const std::optional<std::string> read = hostkit::ReadIniValue(fs, file, key);
  if (!read) Fail("a written key is not found", key);
  if (*read != Trimmed(value)) Fail("a written value reads back otherwise", key);
  // Another key keeps its value, unless it is the written key under another spelling.
  const bool sameKey = [&] {
    const std::string_view a = Trimmed(key), b = Trimmed(other);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }();
  if (!sameKey && hostkit::ReadIniValue(fs, file, other) != otherBefore)
    Fail("a write changed another key", other);
  return 0;
}
