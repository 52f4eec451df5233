// The scripted host's input: one queue of keys, each from the caller or the sysop, that every
// service waiting for input takes from in turn, and the problems of a script that does not fit
// the dialogue (a read with no key left, a TuneEnds mark where no tune plays, keys left over).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "hostkit/dialogue.h"

namespace scripted {

enum class Side { Sysop, Caller };

class Host;
class KeyScript;

// Adds keys to the script, all from one side. Calls chain: host.Caller().Line("Ann").Yes().
class Script {
 public:
  Script& Keys(std::string_view keys);        // each byte one key
  Script& Key(int key);                       // one key, 0 to 255, as a terminal sends it
  Script& Line(std::string_view text);        // the text, then Enter
  Script& Enter() { return Key(host::kKeyEnter); }
  Script& Esc() { return Key(host::kKeyEsc); }
  Script& Yes() { return Key('Y'); }
  Script& No() { return Key('N'); }
  Script& HotKey(std::uint16_t extendedCode); // for the installed hot-key handlers
  Script& TuneEnds();                         // a playing tune reaches its end here

 private:
  friend class Host;
  Script(KeyScript& keys, Side side) : keys_(keys), side_(side) {}
  KeyScript& keys_;
  Side side_;
};

// The dialogues read it as their key source; the host's own waits (HostReadKey, a tune) read it
// with their waiter's name.
class KeyScript final : public hostkit::KeySource {
 public:
  struct Input {
    enum class Kind { Key, HotKey, TuneEnd };
    Kind kind = Kind::Key;
    Side side = Side::Caller;
    int code = 0;
  };
  // Strict: running out is a problem of the script. MayRunOut: running out is fine (a pause).
  // Tune: like MayRunOut, and a TuneEnds mark ends the wait.
  enum class Wait { Strict, MayRunOut, Tune };

  void Add(Input input) { input_.push_back(input); }
  // A typed byte as the key a terminal's decoder makes of it (hostkit::KeyFold, a fold for
  // each side); nothing for the LF of a CR LF.
  std::optional<int> Fold(Side side, int byte) { return folds_[side == Side::Caller].Key(byte); }
  // Where hot keys met on the way to a plain key go.
  void OnHotKey(std::function<void(std::uint16_t code)> dispatch) {
    dispatch_ = std::move(dispatch);
  }

  // The next plain key, after passing hot keys on; nothing when none is left (or, for a tune, at
  // a TuneEnds mark, which is then consumed). `waiter` names the wait in problems.
  std::optional<int> Next(const char* waiter, Wait wait);
  std::optional<int> NextKey(hostkit::Waiter waiter) override;

  [[nodiscard]] bool lastKeyRemote() const { return lastKeyRemote_; }
  void SetLastKeyRemote(bool remote) { lastKeyRemote_ = remote; }
  // True when the last read found no key.
  [[nodiscard]] bool ranOut() const { return ranOut_; }
  [[nodiscard]] std::size_t left() const { return input_.size(); }

  void AddProblem(std::string problem) { problems_.push_back(std::move(problem)); }
  // Reads with no input left, and input left over: "" when the script fitted the dialogue.
  [[nodiscard]] std::string Problems() const;

 private:
  hostkit::KeyFold folds_[2];
  void NoInput(const char* waiter);
  std::deque<Input> input_;
  std::function<void(std::uint16_t)> dispatch_;
  bool lastKeyRemote_ = false;
  bool ranOut_ = false;
  int starvedReads_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace scripted
