// chat-bench [KEYS]: the keystroke cost of Plovern and Gastrell.
//
// One script of KEYS keys (default 100,000): the two sides take turns in runs of a few words,
// with line ends now and then, so that lines wrap and windows scroll, and a backspace here and
// there. Each chat runs it twice:
//   - under the scripted host, which records every call and keeps both screens: the bytes that
//     reach the caller, and the time a key;
//   - under a bare host that only counts what would go on the wire: the module's own time a key,
//     and how many bytes each key cost (a printable key typed by the side that typed last should
//     cost exactly one).
// Wire bytes are the text plus the ANSI sequences a terminal would get for the other calls:
// ESC[row;colH for a cursor move, ESC[K for a clear, and a 10-byte SGR for each colour change that
// reaches text (sent only when the colour differs from the last one sent).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/quiet_host.h"
#include "host/host.h"
#include "modules/chat/gastrell/gastrell.h"
#include "modules/chat/plovern/plovern.h"
#include "scripted_host.h"

namespace {

struct Key {
  int code;
  bool fromCaller;
};

// A small fixed generator, so that every run types the same script.
class Random {
 public:
  unsigned Next(unsigned bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

std::vector<Key> MakeScript(std::size_t count) {
  Random random;
  std::vector<Key> keys;
  bool caller = false;
  while (keys.size() < count) {
    const unsigned words = 2 + random.Next(8);
    for (unsigned w = 0; w < words && keys.size() < count; ++w) {
      const unsigned letters = 2 + random.Next(8);
      for (unsigned l = 0; l < letters; ++l) keys.push_back({'a' + static_cast<int>(random.Next(26)), caller});
      if (random.Next(20) == 0) keys.push_back({host::kKeyBackspace, caller});
      keys.push_back({random.Next(30) == 0 ? host::kKeyEnter : ' ', caller});
    }
    caller = !caller;
  }
  keys.resize(count);
  return keys;
}

// Bytes on the wire for the calls that reach the caller.
class Wire {
 public:
  void Text(std::string_view text) {
    if (!text.empty()) Sync();
    bytes_ += text.size();
  }
  void Colour(std::uint8_t attribute) { wanted_ = attribute; }
  void GotoXY(int column, int row) {
    char sequence[32];
    bytes_ += static_cast<std::size_t>(std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column));
  }
  void ClearEol() {
    Sync();
    bytes_ += 3;
  }
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

 private:
  void Sync() {
    if (sent_ != wanted_) {
      bytes_ += 10;
      sent_ = wanted_;
    }
  }
  std::size_t bytes_ = 0;
  std::uint8_t wanted_ = 0x07;
  std::optional<std::uint8_t> sent_;
};

// A host that reads the script and counts what would reach the caller, nothing else.
class BareHost : public bench::QuietHost {
 public:
  explicit BareHost(const std::vector<Key>& keys) : keys_(keys) {}

  void Write(std::string_view text) override {
    if (remote_) wire_.Text(text);
  }
  void SetColour(std::uint8_t attribute) override {
    if (remote_) wire_.Colour(attribute);
  }
  void GotoXY(int column, int row) override {
    if (remote_) wire_.GotoXY(column, row);
  }
  void ClearEol() override {
    if (remote_) wire_.ClearEol();
  }
  bool SetRemoteOutput(bool on) override { return std::exchange(remote_, on); }
  bool SetLocalOutput(bool on) override { return std::exchange(local_, on); }
  int ReadKey() override {
    CloseKey();
    if (next_ >= keys_.size()) {
      lastRemote_ = false;
      return host::kKeyEsc;
    }
    const Key& key = keys_[next_++];
    lastRemote_ = key.fromCaller;
    open_ = true;
    openPrintable_ = key.code >= 0x20;
    keyStart_ = wire_.bytes();
    return key.code;
  }
  bool LastKeyRemote() override { return lastRemote_; }
  bool InstallHandler(int, host::HotKeyHandler) override { return true; }

  [[nodiscard]] std::size_t bytes() const { return wire_.bytes(); }
  // Printable keys by what they cost: exactly one byte, more.
  std::size_t oneByte = 0, more = 0, printable = 0;

 private:
  void CloseKey() {
    if (!open_) return;
    open_ = false;
    if (!openPrintable_) return;
    ++printable;
    (wire_.bytes() - keyStart_ == 1 ? oneByte : more) += 1;
  }
  const std::vector<Key>& keys_;
  std::size_t next_ = 0;
  bool lastRemote_ = false;
  bool remote_ = true, local_ = true;
  bool open_ = false, openPrintable_ = false;
  std::size_t keyStart_ = 0;
  Wire wire_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void Report(const char* name, host::ModuleMain moduleMain, const char* ownPath,
            const std::vector<Key>& keys) {
  const double count = static_cast<double>(keys.size());

  // Under the scripted host.
  double scriptedSeconds = 0;
  std::size_t scriptedText = 0, scriptedWire = 0;
  {
    scripted::Host host;
    host.SetCallerFirstName("Bench");
    host.User().SetFlags(host::kUserFlagCursorA);
    for (const Key& key : keys) (key.fromCaller ? host.Caller() : host.Sysop()).Key(key.code);
    host.Sysop().Esc();
    const auto start = std::chrono::steady_clock::now();
    host.Run(moduleMain, {ownPath, "F"});
    scriptedSeconds = Seconds(std::chrono::steady_clock::now() - start);
    Wire wire;
    for (const scripted::OutputCall& call : host.Output()) {
      if (!call.remote) continue;
      switch (call.kind) {
        case scripted::OutputCall::Kind::Write:
        case scripted::OutputCall::Kind::PutChar:
          scriptedText += call.text.size();
          wire.Text(call.text);
          break;
        case scripted::OutputCall::Kind::SetColour: wire.Colour(static_cast<std::uint8_t>(call.a)); break;
        case scripted::OutputCall::Kind::GotoXY: wire.GotoXY(call.a, call.b); break;
        case scripted::OutputCall::Kind::ClearEol: wire.ClearEol(); break;
      }
    }
    scriptedWire = wire.bytes();
    if (!host.Problems().empty()) std::fprintf(stderr, "%s: %s", name, host.Problems().c_str());
  }

  // Under the bare host: the best of five runs.
  double bareSeconds = 1e9;
  BareHost* last = nullptr;
  std::vector<std::unique_ptr<BareHost>> hosts;
  host::UserRecord user{};
  host::ConfigRecord config{};
  host::UserView(user).SetFlags(host::kUserFlagCursorA);
  host::UserView(user).SetScreenLength(24);
  host::ConfigView(config).SetSysopName("Sysop Name");
  host::DataBlock data;
  data.CurrentUser = &user;
  data.HostConfig = &config;
  data.CallerFirstName = "Bench";
  for (int run = 0; run < 5; ++run) {
    hosts.push_back(std::make_unique<BareHost>(keys));
    last = hosts.back().get();
    std::string path = ownPath;
    std::string f = "F";
    char* argv[] = {path.data(), f.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    host::RunModuleMain(last, &data, 2, argv, moduleMain);
    bareSeconds = std::min(bareSeconds, Seconds(std::chrono::steady_clock::now() - start));
    host::Attach({});
  }

  std::printf("%-9s %zu keys\n", name, keys.size());
  std::printf("  to the caller per key   %.3f text bytes, %.3f wire bytes (bare host: %.3f)\n",
              static_cast<double>(scriptedText) / count, static_cast<double>(scriptedWire) / count,
              static_cast<double>(last->bytes()) / count);
  std::printf("  printable keys          %zu: %zu cost one byte (%.1f%%), %zu more (side changes, wraps, scrolls)\n",
              last->printable, last->oneByte,
              100.0 * static_cast<double>(last->oneByte) / static_cast<double>(last->printable),
              last->more);
  std::printf("  time per key            %.3f us scripted host, %.3f us bare host (goal < 2 us)\n",
              scriptedSeconds * 1e6 / count, bareSeconds * 1e6 / count);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: chat-bench [KEYS]\n");
    return 1;
  }
  const std::vector<Key> keys = MakeScript(static_cast<std::size_t>(count));
  Report("Plovern", PlovernMain, "C:\\BBS\\Plovern", keys);
  Report("Gastrell", GastrellMain, "C:\\BBS\\Gastrell", keys);
  return 0;
}
