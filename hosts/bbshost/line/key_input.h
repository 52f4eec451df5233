// Key input for a call: keys from both sides, hot-key dispatch, and the dialogues over them
// (hostkit/dialogue.h: the line editor, key sets, yes/no, the More prompt, the TAB pause in module
// text), with the sides as their echo.
//
// Keys come from the sysop's console and, while a caller's line is attached and connected, from
// the caller; each key is marked with its side (LastKeyRemote). When both sides have keys the
// sysop's go first. A side whose input ends (the console's end of file, the caller's hang-up)
// gives no more keys; input as a whole ends when no side can give keys any more, and from then
// on every read gives Ended: HostReadKey gives Esc, and the Esc counts as the sysop's, so that a
// module's way out (a chat ends on the sysop's Esc alone) is taken whoever typed last. Extended keys are hot keys: the sysop's go to the installed
// handlers and never reach a module; the caller's reach nobody (hot keys are the sysop's).
// Keys come folded by the key decoder (DEL as Backspace, one Enter a line end).
//
// CallerIo is the one way a host service reaches the caller: the dialogues' key source and echo
// over the call's keys and sides, so that a service shows text with Text and asks with the
// hostkit dialogues (InputLine, EditLine, AskYesNo, ...), as module calls do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hostkit/hotkeys.h"
#include "hosts/bbshost/line/sides.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

class KeyInput {
 public:
  // `user` is the call's user record (its screen length sets the page for MorePrompt).
  KeyInput(Sides& sides, const host::UserRecord& user);
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  // A new line was attached on the caller's side: its keys count from now on.
  void RemoteAttached() { remoteEnded_ = false; }

  // The next key with hot keys handled, waiting at most `timeoutMs` (-1: as long as it takes).
  // After the end of input every read gives Ended.
  KeyEvent NextKey(int timeoutMs);
  [[nodiscard]] bool ended() const { return inputEnded_; }
  // The next key from the sysop's console alone, waiting at most `timeoutMs`; the caller's keys
  // stay waiting. A hot key goes to the handlers and the call returns at once with Timeout and
  // `hotKeyRan` set, so that the reader learns that time has passed in a handler. Ended once
  // the console's input has ended.
  KeyEvent NextLocalKey(int timeoutMs, bool& hotKeyRan);
  // Called at most every `intervalMs` while the host waits (not from within itself): the place
  // for clocks that end a call (the caller's idle time, the time of the call, a stop), inside a
  // module as well as at a menu, in every wait for a key, the tune's and the upload's too, and
  // also while a module goes on reading after the end of input.
  void SetWatch(int intervalMs, std::function<void()> watch) {
    watchIntervalMs_ = intervalMs;
    watch_ = std::move(watch);
  }
  // For a wait that reads the line itself (an upload): runs the watch when it is due, so that
  // its clocks and a stop reach that wait as well.
  void Tick();
  [[nodiscard]] bool lastKeyRemote() const { return lastKeyRemote_; }
  // Told when a sysop's hot key goes to the handlers (true) and when they are done (false).
  void SetHotKeyReport(std::function<void(bool running)> report) {
    hotKeyReport_ = std::move(report);
  }
  // Asked at each More prompt while it waits: it may show what waits for the caller (a
  // message from another node) and says whether it drew anything, so that the prompt is drawn
  // again below it.
  void SetPromptVisitor(std::function<bool()> visit) { promptVisitor_ = std::move(visit); }

  bool InstallHandler(int kind, host::HotKeyHandler handler) {
    return handlers_.Install(kind, handler);
  }
  void ForgetHandlersIn(const void* begin, const void* end) { handlers_.ForgetIn(begin, end); }
  [[nodiscard]] std::size_t handlerCount() const { return handlers_.size(); }
  void ClearHandlers() { handlers_.clear(); }

  // Module text to the sides; a TAB in it waits for Enter.
  void Write(std::string_view text);
  int ReadKey();
  std::string InputLine(std::size_t maximum, int mode);
  int WaitKeyFrom(std::string_view keys);
  bool AskYesNo(bool defaultYes);
  bool StartPage();
  bool MorePrompt();

 private:
  // One key from whichever side has one; `remote` tells whose it is.
  KeyEvent ReadSides(int timeoutMs, bool& remote);
  void DispatchHotKey(std::uint16_t code);
  friend class CallerIo;

  Sides& sides_;
  Side& local_;
  Side& remote_;
  const host::UserRecord& user_;

  hostkit::Pager pager_;
  bool inputEnded_ = false;
  bool localEnded_ = false;
  bool remoteEnded_ = false;
  bool lastKeyRemote_ = false;

  hostkit::HotKeyHandlers handlers_;
  bool inHandler_ = false;
  std::function<void()> watch_;
  std::function<void(bool)> hotKeyReport_;
  std::function<bool()> promptVisitor_;
  int watchIntervalMs_ = 1000;
  bool inWatch_ = false;
  std::chrono::steady_clock::time_point lastWatch_ = std::chrono::steady_clock::now();
  long readsAfterEnd_ = 0;
};

// The dialogues' keys (KeyInput::NextKey) and echo (to the sides whose output is on).
class CallerIo final : public hostkit::KeySource, public hostkit::EchoSink {
 public:
  // WithLine: the keys also end when the caller's line, once attached, has dropped, although
  // the sysop's console could still give keys; for a service that is the caller's alone (the
  // message editor, the questionnaire).
  enum class Ends { WithInput, WithLine };

  explicit CallerIo(KeyInput& input, Ends ends = Ends::WithInput) : input_(input), ends_(ends) {}

  std::optional<int> NextKey(hostkit::Waiter waiter) override;
  void Text(std::string_view text) override { input_.sides_.Emit(text); }
  void ClearEol() override { input_.sides_.ClearEol(); }
  [[nodiscard]] hostkit::ColourState Colours() const override;
  void GiveBackColours(hostkit::ColourState colours) override;
  // True once the keys have ended for good (see Ends).
  [[nodiscard]] bool Gone();

 private:
  KeyInput& input_;
  Ends ends_;
  bool gone_ = false;
};

}  // namespace bbshost
