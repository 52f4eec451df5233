// The login's name as a caller over telnet types it: the bytes through the telnet session and
// the key decoder, the keys into the line editor in name mode (what "Your name:" reads), and
// the result through LoginName. The name the login looks up must be the name a user record
// would hold: empty, or 1 to 35 characters without a control byte, without a blank at either
// end or two in a row, each word starting with a capital when it starts with a letter; and the
// echo must hold no control byte but the backspaces that take a character back.
// The first input byte chooses raw code page 437 keys; the rest is the caller's stream.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/records.h"
#include "hostkit/dialogue.h"
#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/nodes/login.h"
#include "hosts/bbshost/line/telnet.h"

namespace {

// Plain keys in order; extended keys are the host's hot keys and never reach a dialogue.
class Keys final : public hostkit::KeySource {
 public:
  explicit Keys(const std::vector<bbshost::Key>& keys) : keys_(keys) {}
  std::optional<int> NextKey(hostkit::Waiter) override {
    while (next_ < keys_.size()) {
      const bbshost::Key& key = keys_[next_++];
      if (!key.extended) return key.code;
    }
    return std::nullopt;
  }

 private:
  const std::vector<bbshost::Key>& keys_;
  std::size_t next_ = 0;
};

class Echo final : public hostkit::EchoSink {
 public:
  void Text(std::string_view text) override { text_ += text; }
  void ClearEol() override {}
  [[nodiscard]] hostkit::ColourState Colours() const override { return {}; }
  void GiveBackColours(hostkit::ColourState) override {}
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  bbshost::TelnetSession session;
  session.Start();
  std::string data;
  session.Receive(std::string_view(reinterpret_cast<const char*>(bytes) + 1, size - 1), data);
  bbshost::KeyDecoder decoder;
  decoder.SetRawCp437((bytes[0] & 1) != 0);
  std::vector<bbshost::Key> keys;
  for (const char c : data) decoder.Feed(static_cast<std::uint8_t>(c), keys);
  decoder.Flush(keys);

  Keys source(keys);
  Echo echo;
  constexpr std::size_t kWidth = host::user::kNameWidth - 1;
  const std::string typed = hostkit::InputLine(source, echo, kWidth, host::kInputName);
  const std::string name = bbshost::LoginName(typed);

  if (name.size() > kWidth) std::abort();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    const bool wordStart = i == 0 || name[i - 1] == ' ';
    if (c == ' ' && (wordStart || i + 1 == name.size())) std::abort();
    if (wordStart && c >= 'a' && c <= 'z') std::abort();
  }
  for (const char c : echo.text_) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\b') || b == 0x7F) std::abort();
  }
  return 0;
}
