// The header template. Half the inputs are raw lines (only the sanitizers judge them, and a line
// without "%" must come out unchanged); the other half are built from pieces whose expansion is
// known: text without "%", "%%", and "%s" conversions with flags, width and precision, whose
// expected text comes from the C library's own "%*.*s" with the width and precision capped at
// 4096 as the template documents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "programs/quillet/header_template.h"

namespace {

constexpr std::size_t kCap = 4096;
const quillet::HeaderValues kValues = {"Mon Jan 03 14:05:09 1994", "All areas", "New Files"};

std::string Padded(std::string_view value, bool left, std::size_t width, std::size_t precision) {
  std::vector<char> text(width + precision + 2);
  const std::string copy(value);
  const int w = static_cast<int>(width);
  const int p = static_cast<int>(precision);
  if (left) {
    std::snprintf(text.data(), text.size(), "%-*.*s", w, p, copy.c_str());
  } else {
    std::snprintf(text.data(), text.size(), "%*.*s", w, p, copy.c_str());
  }
  return text.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string out;
  if (input.ConsumeBool()) {
    const std::string line = input.ConsumeRemainingBytesAsString();
    quillet::ExpandHeaderLine(line, kValues, out);
    if (line.find('%') == std::string::npos && out != line) std::abort();
    return 0;
  }

  std::string line, expected;
  std::size_t next = 0;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        std::string text = input.ConsumeRandomLengthString(16);
        std::erase(text, '%');
        line += text;
        expected += text;
        break;
      }
      case 1:
        line += "%%";
        expected += '%';
        break;
      default: {
        line += '%';
        bool left = false;
        for (int flags = input.ConsumeIntegralInRange(0, 3); flags > 0; --flags) {
          const char flag = "-+ #0"[input.ConsumeIntegralInRange(0, 4)];
          left = left || flag == '-';
          line += flag;
        }
        std::size_t width = 0;
        if (input.ConsumeBool()) {
          width = input.ConsumeIntegralInRange<std::size_t>(1, 9000);
          line += std::to_string(width);
        }
        std::size_t precision = kCap;  // none given: the whole value
        if (input.ConsumeBool()) {
          line += '.';
          precision = 0;  // "%.s" is precision 0
          if (input.ConsumeBool()) {
            precision = input.ConsumeIntegralInRange<std::size_t>(0, 9000);
            line += std::to_string(precision);
          }
        }
        line += 's';
        const std::string_view value = next < kValues.size() ? kValues[next] : "";
        ++next;
        expected += Padded(value, left, std::min(width, kCap), std::min(precision, kCap));
      }
    }
  }
  quillet::ExpandHeaderLine(line, kValues, out);
  if (out != expected) {
    std::fprintf(stderr, "template \"%s\"\n  gave \"%s\"\n  want \"%s\"\n", line.c_str(), out.c_str(),
                 expected.c_str());
    std::abort();
  }
  return 0;
}
