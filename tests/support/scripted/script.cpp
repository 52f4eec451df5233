/*
 * Builds the queue of scripted input and hands it out a key at a time. The builders append to one
 * shared KeyScript, so caller and sysop input is read in the order the test wrote it. Next takes
 * from the front, deals with hot keys and tune marks on the way, and stops at a plain key.
 * Whatever does not fit is collected as text for Problems, to be read once the module has run.
 */
#include "tests/support/scripted/script.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/scripted/recorder.h"

namespace scripted {

namespace {

// A module that keeps reading after the script has run out would hang a real host; this many
// reads in a row with nothing to give end the test instead.
constexpr int kStarvedReadLimit = 200;

const char* WaiterName(hostkit::Waiter waiter) {
  switch (waiter) {
    case hostkit::Waiter::Line: return "HostInputLine";
    case hostkit::Waiter::KeyFromSet: return "HostWaitKeyFrom";
    case hostkit::Waiter::YesNo: return "HostAskYesNo";
    case hostkit::Waiter::More: return "HostMorePrompt";
    case hostkit::Waiter::Pause: return "a pause";
  }
  return "a dialogue";
}

}  // namespace

Script& Script::Keys(std::string_view keys) {
  for (const char k : keys) Key(static_cast<unsigned char>(k));
  return *this;
}

Script& Script::Key(int key) {
  // Folding happens as the key is queued, with the state of its own side, so a caller's CR
  // followed by a sysop's LF is not taken for one pair.
  if (const auto folded = keys_.Fold(side_, key & 0xFF)) {
    keys_.Add({KeyScript::Input::Kind::Key, side_, *folded});
  }
  return *this;
}

Script& Script::Line(std::string_view text) { return Keys(text).Enter(); }

Script& Script::HotKey(std::uint16_t extendedCode) {
  keys_.Add({KeyScript::Input::Kind::HotKey, side_, extendedCode});
  return *this;
}

Script& Script::TuneEnds() {
  keys_.Add({KeyScript::Input::Kind::TuneEnd, side_, 0});
  return *this;
}

void KeyScript::NoInput(const char* waiter) {
  problems_.push_back(std::string(waiter) + " found no scripted key left");
  // With the limit at 200, the 201st starved read in a row aborts. Only strict reads get here, so
  // pauses and tunes at the end of the script do not count.
  if (++starvedReads_ > kStarvedReadLimit) {
    std::fprintf(stderr,
                 "scripted host: %s keeps waiting with no scripted input; the module would "
                 "hang here\n",
                 waiter);
    std::abort();
  }
}

std::optional<int> KeyScript::Next(const char* waiter, Wait wait) {
  ranOut_ = false;
  while (!input_.empty()) {
    const Input input = input_.front();
    // Taken off before it is acted on: a hot-key handler may read keys itself, and must find the
    // input after this one.
    input_.pop_front();
    switch (input.kind) {
      case Input::Kind::HotKey:
        if (dispatch_) dispatch_(static_cast<std::uint16_t>(input.code));
        continue;
      case Input::Kind::TuneEnd:
        // The mark is already consumed and ranOut_ stays false, which tells this end from an empty
        // script.
        if (wait == Wait::Tune) return std::nullopt;
        problems_.push_back(std::string("a TuneEnds mark reached ") + waiter);
        continue;
      case Input::Kind::Key:
        // A plain key breaks the run of starved reads; hot keys and tune marks do not.
        starvedReads_ = 0;
        lastKeyRemote_ = input.side == Side::Caller;
        return input.code;
    }
  }
  ranOut_ = true;
  if (wait == Wait::Strict) NoInput(waiter);
  return std::nullopt;
}

std::optional<int> KeyScript::NextKey(hostkit::Waiter waiter) {
  // A test need not script the final pause: a script that ends there lets it pass.
  const Wait wait = waiter == hostkit::Waiter::Pause ? Wait::MayRunOut : Wait::Strict;
  return Next(WaiterName(waiter), wait);
}

std::string KeyScript::Problems() const {
  std::string text;
  for (const std::string& problem : problems_) text += problem + "\n";
  // Leftovers are counted as queued inputs, hot keys and marks included, and only the first is
  // described.
  if (!input_.empty()) {
    text += std::to_string(input_.size()) + " scripted input(s) left unused, starting with ";
    const Input& next = input_.front();
    text += next.kind == Input::Kind::Key      ? KeyText(next.code)
            : next.kind == Input::Kind::HotKey ? "a hot key"
                                               : "a TuneEnds mark";
    text += "\n";
  }
  return text;
}

}  // namespace scripted
