#include "hosts/bbshost/line/key_input.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "hostkit/dialogue.h"

namespace bbshost {

namespace {

// How long one wait on both sides lasts when a side has no descriptor to wait on: that side is
// asked again after it.
constexpr int kNoDescriptorSliceMs = 10;
// Reads after the end of input give Ended at once; a module that keeps on reading after so many
// (one that waits for a key the end does not give) waits this long a read, so that it can't
// spin while the watch decides.
constexpr long kFreeReadsAfterEnd = 100;
constexpr int kReadAfterEndPauseMs = 20;
// How often a wait for the caller's key looks whether the caller's line is still there.
constexpr int kLineCheckMs = 250;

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
  if (hotKeyReport_) hotKeyReport_(true);
  handlers_.Offer(code);
  if (hotKeyReport_) hotKeyReport_(false);
  inHandler_ = false;
}

void KeyInput::Tick() {
  if (!watch_ || inWatch_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastWatch_ < std::chrono::milliseconds(watchIntervalMs_)) return;
  lastWatch_ = now;
  inWatch_ = true;
  watch_();
  inWatch_ = false;
}

KeyEvent KeyInput::NextKey(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    if (inputEnded_) {
      lastKeyRemote_ = false;
      if (++readsAfterEnd_ > kFreeReadsAfterEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadAfterEndPauseMs));
      }
      Tick();
      return {KeyStatus::Ended, {}};
    }
    // With a watch, no wait lasts longer than its interval: it looks at the clocks between.
    int wait = timeoutMs;
    if (watch_) {
      int left = watchIntervalMs_;
      if (timeoutMs >= 0) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        left = std::min<int>(left, static_cast<int>(std::max<long long>(0, rest)));
      }
      wait = left;
    }
    bool remote = false;
    const KeyEvent event = ReadSides(wait, remote);
    if (event.status == KeyStatus::Ended) {
      inputEnded_ = true;
      lastKeyRemote_ = false;
    }
    if (event.status == KeyStatus::Timeout && watch_) {
      Tick();
      if (timeoutMs < 0 || Clock::now() < deadline) continue;
    }
    if (event.status != KeyStatus::Key) return event;
    if (!event.key.extended) {
      lastKeyRemote_ = remote;
      return event;
    }
    if (!remote) DispatchHotKey(event.key.code);
  }
}

KeyEvent KeyInput::NextLocalKey(int timeoutMs, bool& hotKeyRan) {
  hotKeyRan = false;
  if (inputEnded_ || localEnded_) return {KeyStatus::Ended, {}};
  // What the caller sees must be on its way before the host waits on the console alone.
  if (Connection* line = sides_.remoteLine()) line->Flush();
  // No wait outlasts the watch's interval: the clocks and a stop reach the tune as well.
  const int wait = watch_ && (timeoutMs < 0 || timeoutMs > watchIntervalMs_) ? watchIntervalMs_
                                                                              : timeoutMs;
  const KeyEvent event = sides_.console().ReadKey(wait);
  if (event.status == KeyStatus::Ended) localEnded_ = true;
  if (event.status == KeyStatus::Timeout) Tick();
  if (event.status != KeyStatus::Key) return event;
  if (event.key.extended) {
    DispatchHotKey(event.key.code);
    hotKeyRan = true;
    return {KeyStatus::Timeout, {}};
  }
  lastKeyRemote_ = false;
  return event;
}

// ---- dialogues ---------------------------------------------------------------------------------

std::optional<int> CallerIo::NextKey(hostkit::Waiter waiter) {
  if (waiter == hostkit::Waiter::More && input_.promptVisitor_) {
    // What the visitor draws while the More prompt waits goes above the prompt, drawn again.
    while (!Gone()) {
      if (input_.promptVisitor_()) Text(hostkit::kMorePromptText);
      const KeyEvent event = input_.NextKey(input_.watchIntervalMs_);
      if (event.status == KeyStatus::Key) return event.key.code;
      if (event.status == KeyStatus::Ended) gone_ = true;
    }
    return std::nullopt;
  }
  if (ends_ == Ends::WithInput) {
    const KeyEvent event = input_.NextKey(-1);
    if (event.status != KeyStatus::Key) return std::nullopt;
    return event.key.code;
  }
  // The line is looked at now and again, since the sysop's console may still give keys.
  while (!Gone()) {
    const KeyEvent event = input_.NextKey(kLineCheckMs);
    if (event.status == KeyStatus::Key) return event.key.code;
    if (event.status == KeyStatus::Ended) gone_ = true;
  }
  return std::nullopt;
}

hostkit::ColourState CallerIo::Colours() const {
  return {input_.local_.renderer.colour(), input_.remote_.renderer.colour()};
}

void CallerIo::GiveBackColours(hostkit::ColourState colours) {
  input_.local_.renderer.SetColour(colours.local);
  input_.remote_.renderer.SetColour(colours.remote);
}

bool CallerIo::Gone() {
  if (!gone_ && input_.ended()) gone_ = true;
  const Connection* line = input_.sides_.remoteLine();
  if (!gone_ && ends_ == Ends::WithLine && line != nullptr && !line->connected()) gone_ = true;
  return gone_;
}

void KeyInput::Write(std::string_view text) {
  CallerIo io(*this);
  hostkit::WriteWithPauses(io, io, text);
}

int KeyInput::ReadKey() {
  const KeyEvent event = NextKey(-1);
  // With input at its end, Esc (the sysop's): the usual way out of a module's key loop.
  return event.status == KeyStatus::Key ? event.key.code : host::kKeyEsc;
}

std::string KeyInput::InputLine(std::size_t maximum, int mode) {
  CallerIo io(*this);
  return hostkit::InputLine(io, io, maximum, mode);
}

int KeyInput::WaitKeyFrom(std::string_view keys) {
  CallerIo io(*this);
  return hostkit::WaitKeyFrom(io, keys);
}

bool KeyInput::AskYesNo(bool defaultYes) {
  CallerIo io(*this);
  return hostkit::AskYesNo(io, io, defaultYes);
}

bool KeyInput::StartPage() {
  pager_.StartPage();
  return true;
}

bool KeyInput::MorePrompt() {
  CallerIo io(*this);
  return pager_.MorePrompt(io, io, host::ConstUserView(user_).ScreenLength());
}

}  // namespace bbshost
