// chat-bench [KEYS]: the keystroke cost of Plovern and Gastrell.
//
// One script of KEYS keys (default 100,000): the two sides take turns in runs of a few words,
// with line ends now and then, so that lines wrap and windows scroll, and a backspace here and
// there. Each chat runs it
//   - under the scripted host, which records every call and keeps both screens: the bytes that
//     reach the caller, and the time a key;
//   - under a bare host that sends the caller's side through bbshost's own ANSI renderer and
//     telnet layer: how many bytes each key cost on the wire (a printable key typed by the side
//     that typed last should cost exactly one), and the time a key with the rendering;
//   - under a bare host that drops the output: the module's own time a key.
// The wire is what bbshost sends a telnet caller: the renderer's text, cursor moves, clears and
// colour changes (a change only when the colour drawn next differs from the last one sent), then
// the telnet layer's escapes (0xFF doubled, a lone CR as CR NUL, since the caller is taken not to
// have agreed to binary). Characters go out as UTF-8, as to a plain terminal.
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
#include "hosts/bbshost/line/ansi.h"
#include "hosts/bbshost/line/telnet.h"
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

// The caller's side of bbshost: renderer, then telnet layer; counts what each puts out.
class Wire {
 public:
  void Text(std::string_view text) { Send(renderer_.Text(text)); }
  void Colour(std::uint8_t attribute) { renderer_.SetColour(attribute); }
  void GotoXY(int column, int row) { Send(renderer_.GotoXY(column, row)); }
  void ClearEol() { Send(renderer_.ClearEol()); }
  // Bytes on the wire, and bytes the renderer made (before the telnet escapes).
  [[nodiscard]] std::size_t bytes() const { return wire_; }
  [[nodiscard]] std::size_t rendered() const { return rendered_; }

 private:
  void Send(const std::string& bytes) {
    if (bytes.empty()) return;
    rendered_ += bytes.size();
    session_.Send(bytes);
    wire_ += session_.TakeOutput().size();
  }
  bbshost::AnsiRenderer renderer_;
  bbshost::TelnetSession session_;
  std::size_t wire_ = 0;
  std::size_t rendered_ = 0;
};

// A host that reads the script and, when `render` is set, puts what reaches the caller through
// the wire; nothing else.
class BareHost : public bench::QuietHost {
 public:
  BareHost(const std::vector<Key>& keys, bool render) : keys_(keys), render_(render) {}

  void Write(std::string_view text) override {
    if (remote_ && render_) wire_.Text(text);
  }
  void SetColour(std::uint8_t attribute) override {
    if (remote_ && render_) wire_.Colour(attribute);
  }
  void GotoXY(int column, int row) override {
    if (remote_ && render_) wire_.GotoXY(column, row);
  }
  void ClearEol() override {
    if (remote_ && render_) wire_.ClearEol();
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
    // A key that goes on a run: printable, after a printable key of the same side.
    openInRun_ = key.code >= 0x20 && next_ > 1 && keys_[next_ - 2].code >= 0x20 &&
                 keys_[next_ - 2].fromCaller == key.fromCaller;
    lastRemote_ = key.fromCaller;
    open_ = true;
    openPrintable_ = key.code >= 0x20;
    keyStart_ = wire_.bytes();
    return key.code;
  }
  bool LastKeyRemote() override { return lastRemote_; }
  bool InstallHandler(int, host::HotKeyHandler) override { return true; }

  [[nodiscard]] const Wire& wire() const { return wire_; }
  // Printable keys by what they cost: exactly one byte, more; and the same for the keys that go
  // on a run.
  std::size_t oneByte = 0, more = 0, printable = 0;
  std::size_t inRun = 0, inRunOneByte = 0;

 private:
  void CloseKey() {
    if (!open_) return;
    open_ = false;
    if (!openPrintable_) return;
    ++printable;
    const bool one = wire_.bytes() - keyStart_ == 1;
    (one ? oneByte : more) += 1;
    if (openInRun_) {
      ++inRun;
      if (one) ++inRunOneByte;
    }
  }
  const std::vector<Key>& keys_;
  bool render_;
  std::size_t next_ = 0;
  bool lastRemote_ = false;
  bool remote_ = true, local_ = true;
  bool open_ = false, openPrintable_ = false, openInRun_ = false;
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
  std::size_t scriptedText = 0, scriptedWire = 0, scriptedRendered = 0;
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
    scriptedRendered = wire.rendered();
    if (!host.Problems().empty()) std::fprintf(stderr, "%s: %s", name, host.Problems().c_str());
  }

  // Under the bare hosts: once through the wire, then the best of five runs without it.
  host::UserRecord user{};
  host::ConfigRecord config{};
  host::UserView(user).SetFlags(host::kUserFlagCursorA);
  host::UserView(user).SetScreenLength(24);
  host::ConfigView(config).SetSysopName("Sysop Name");
  host::DataBlock data;
  data.CurrentUser = &user;
  data.HostConfig = &config;
  data.CallerFirstName = "Bench";
  auto run = [&](BareHost& bare) {
    std::string path = ownPath;
    std::string f = "F";
    char* argv[] = {path.data(), f.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    host::RunModuleMain(&bare, &data, 2, argv, moduleMain);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    host::Attach({});
    return seconds;
  };
  BareHost wired(keys, true);
  const double wiredSeconds = run(wired);
  double bareSeconds = 1e9;
  for (int i = 0; i < 5; ++i) {
    BareHost bare(keys, false);
    bareSeconds = std::min(bareSeconds, run(bare));
  }

  auto share = [](std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  };
  std::printf("%-9s %zu keys\n", name, keys.size());
  std::printf("  to the caller per key   %.3f text bytes; rendered %.3f, on the wire %.3f "
              "(bare host: %.3f, %.3f)\n",
              static_cast<double>(scriptedText) / count, static_cast<double>(scriptedRendered) / count,
              static_cast<double>(scriptedWire) / count,
              static_cast<double>(wired.wire().rendered()) / count,
              static_cast<double>(wired.wire().bytes()) / count);
  std::printf("  printable keys          %zu: %zu cost one byte (%.1f%%), %zu more (side changes, wraps, scrolls)\n",
              wired.printable, wired.oneByte, share(wired.oneByte, wired.printable), wired.more);
  std::printf("  keys going on a run     %zu: %zu cost one byte (%.1f%%), the rest wrap or scroll\n",
              wired.inRun, wired.inRunOneByte, share(wired.inRunOneByte, wired.inRun));
  std::printf("  time per key            %.3f us scripted host, %.3f us bare host with the wire, "
              "%.3f us bare host (goal < 2 us)\n",
              scriptedSeconds * 1e6 / count, wiredSeconds * 1e6 / count, bareSeconds * 1e6 / count);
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
