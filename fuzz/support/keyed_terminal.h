// A terminal whose keys are typed in advance, for targets that drive the host's input: output is
// dropped, and input ends once the keys run out.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/line/terminal.h"

namespace fuzzsupport {

class KeyedTerminal final : public bbshost::Terminal {
 public:
  void Send(std::string_view) override {}
  void Flush() override {}
  bbshost::KeyEvent ReadKey(int) override {
    if (keys.empty()) return {bbshost::KeyStatus::Ended, {}};
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  // Fuzzed bytes as typed keys: 0xFF and the two bytes after it are an extended (hot) key; every
  // other byte goes through the host's key decoder, as a terminal's bytes do.
  void TypeBytes(std::string_view bytes) {
    bbshost::KeyDecoder decoder;
    std::vector<bbshost::Key> decoded;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0xFF && i + 2 < bytes.size()) {
        decoder.Flush(decoded);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        const auto low = static_cast<unsigned char>(bytes[i + 2]);
        decoded.push_back({static_cast<std::uint16_t>(high << 8 | low), true});
        i += 2;
        continue;
      }
      decoder.Feed(b, decoded);
    }
    decoder.Flush(decoded);
    keys.insert(keys.end(), decoded.begin(), decoded.end());
  }

  std::deque<bbshost::Key> keys;
};

}  // namespace fuzzsupport
