#include "hosts/bbshost/key_input.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "hostkit/screen.h"

namespace bbshost {

namespace {

bool SameKey(int a, int b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// How long one wait on both sides lasts when a side has no descriptor to wait on: that side is
// asked again after it.
constexpr int kNoDescriptorSliceMs = 10;

// Waits until either terminal may have a key, at most `timeoutMs` (-1: no limit).
void WaitForEither(const Terminal& local, const Terminal& caller, int timeoutMs) {
  pollfd fds[2];
  nfds_t count = 0;
  bool blind = false;
  for (const Terminal* side : {&local, &caller}) {
    if (side->inputFd() < 0) {
      blind = true;
    } else {
      fds[count++] = pollfd{side->inputFd(), POLLIN, 0};
    }
  }
  int wait = timeoutMs;
  if (blind) wait = timeoutMs < 0 ? kNoDescriptorSliceMs : std::min(timeoutMs, kNoDescriptorSliceMs);
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    return;
  }
  // An interrupted or failed wait only means the sides are asked again.
  (void)::poll(fds, count, wait);
}

}  // namespace

KeyInput::KeyInput(Sides& sides, const host::UserRecord& user)
    : sides_(sides), local_(sides.local()), remote_(sides.remote()), user_(user) {}

// ---- keys from both sides ----------------------------------------------------------------------

KeyEvent KeyInput::ReadSides(int timeoutMs, bool& remote) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    Terminal* local = localEnded_ ? nullptr : &sides_.console();
    Connection* line = sides_.remoteLine();
    Terminal* caller = line == nullptr || remoteEnded_ ? nullptr : line;
    int left = timeoutMs;
    if (timeoutMs >= 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      left = std::max(0, timeoutMs - static_cast<int>(spent));
    }
    if (local == nullptr || caller == nullptr) {
      // One side left: wait on it alone.
      if (line != nullptr && caller == nullptr) line->Flush();
      Terminal* only = local != nullptr ? local : caller;
      if (only == nullptr) return {KeyStatus::Ended, {}};
      remote = only == caller;
      const KeyEvent event = only->ReadKey(left);
      if (event.status != KeyStatus::Ended) return event;
      (remote ? remoteEnded_ : localEnded_) = true;
      continue;
    }
    // Both sides: what either has now, the sysop's first; otherwise wait on both.
    for (Terminal* side : {local, caller}) {
      const KeyEvent event = side->ReadKey(0);
      if (event.status == KeyStatus::Key) {
        remote = side == caller;
        return event;
      }
      if (event.status == KeyStatus::Ended) (side == caller ? remoteEnded_ : localEnded_) = true;
    }
    if (localEnded_ || remoteEnded_) continue;
    if (left == 0) return {KeyStatus::Timeout, {}};
    WaitForEither(*local, *caller, left);
  }
}

void KeyInput::DispatchHotKey(std::uint16_t code) {
  if (inHandler_) return;  // a handler's own key loop gets no nested hot keys
  inHandler_ = true;
  handlers_.Offer(code);
  inHandler_ = false;
}

KeyEvent KeyInput::NextKey(int timeoutMs) {
  if (inputEnded_) return {KeyStatus::Ended, {}};
  for (;;) {
    bool remote = false;
    const KeyEvent event = ReadSides(timeoutMs, remote);
    if (event.status == KeyStatus::Ended) inputEnded_ = true;
    if (event.status != KeyStatus::Key) return event;
    if (!event.key.extended) {
      lastKeyRemote_ = remote;
      return event;
    }
    if (!remote) DispatchHotKey(event.key.code);
  }
}

// ---- dialogues ---------------------------------------------------------------------------------

void KeyInput::Write(std::string_view text) {
  const auto pieces = hostkit::SplitAtPauses(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Emit(pieces[i]);
    if (i + 1 == pieces.size()) break;
    for (;;) {
      const KeyEvent event = NextKey(-1);
      if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) break;
    }
  }
}

int KeyInput::ReadKey() {
  const KeyEvent event = NextKey(-1);
  // With input at its end, Esc: the usual way out of a module's key loop.
  return event.status == KeyStatus::Key ? event.key.code : host::kKeyEsc;
}

std::string KeyInput::InputLine(std::size_t maximum, int mode) {
  std::string line;
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) break;
    int c = event.key.code;
    if (c == host::kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        Emit("\b \b");
      }
      continue;
    }
    if (c < 0x20 || line.size() >= maximum) continue;
    if (mode == host::kInputNumber && !std::isdigit(c)) continue;
    if (mode == host::kInputName) {
      // Names: no leading or doubled blanks, each word starts with a capital.
      const bool wordStart = line.empty() || line.back() == ' ';
      if (c == ' ' && wordStart) continue;
      if (wordStart && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    }
    line += static_cast<char>(c);
    Emit(std::string_view(&line.back(), 1));
  }
  return line;
}

int KeyInput::WaitKeyFrom(std::string_view keys) {
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key) {
      return hostkit::KeyInSet(keys, host::kKeyEsc).value_or(keys.empty() ? 0 : static_cast<unsigned char>(keys[0]));
    }
    if (const auto taken = hostkit::KeyInSet(keys, event.key.code)) return *taken;
  }
}

std::optional<bool> KeyInput::YesNoKey() {
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) return std::nullopt;
    if (SameKey(event.key.code, 'y')) return true;
    if (SameKey(event.key.code, 'n')) return false;
  }
}

bool KeyInput::AskYesNo(bool defaultYes) {
  Emit(defaultYes ? " [Y/n]? " : " [y/N]? ");
  const bool yes = YesNoKey().value_or(defaultYes);
  Emit(yes ? "Yes" : "No");
  return yes;
}

bool KeyInput::StartPage() {
  pageLines_ = 0;
  return true;
}

bool KeyInput::MorePrompt() {
  const int length = host::ConstUserView(user_).ScreenLength();
  const int perPage = (length == 0 ? 24 : length) - 1;
  if (++pageLines_ < perPage) return true;
  pageLines_ = 0;
  const std::uint8_t localColour = local_.renderer.colour();
  const std::uint8_t remoteColour = remote_.renderer.colour();
  Emit("\x07More [Y/n]? ");
  const bool more = YesNoKey().value_or(true);
  Emit("\r");
  ClearEol();
  // The module's colour is in force again for its next line.
  local_.renderer.SetColour(localColour);
  remote_.renderer.SetColour(remoteColour);
  return more;
}

}  // namespace bbshost
