// A terminal the host talks to: bytes out, keys in. The local console is the terminal bbshost
// runs in (or standard input and output when they are no terminal); a caller's line will be
// another Terminal.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include <termios.h>

#include "hosts/bbshost/keys.h"

namespace bbshost {

enum class KeyStatus { Key, Timeout, Ended };

struct KeyEvent {
  KeyStatus status = KeyStatus::Ended;
  Key key;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Queues bytes; they are sent at the latest before the next wait for a key.
  virtual void Send(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // The next key; waits at most `timeoutMs` milliseconds (-1: as long as it takes).
  virtual KeyEvent ReadKey(int timeoutMs) = 0;
};

// The local console on two file descriptors. On a terminal, input is switched to raw mode (no
// line editing, no echo, no signal keys: Ctrl-C is a key like the others) for the object's
// lifetime; output processing stays on, so "\n" starts a new line at column 1.
class LocalConsole final : public Terminal {
 public:
  LocalConsole(int inputFd, int outputFd);
  ~LocalConsole() override;
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  [[nodiscard]] bool inputIsTerminal() const { return inputTty_; }
  // The saved terminal mode, for a signal handler that must put it back.
  [[nodiscard]] const termios* savedMode() const { return raw_ ? &saved_ : nullptr; }

  void Send(std::string_view bytes) override;
  void Flush() override;
  KeyEvent ReadKey(int timeoutMs) override;

 private:
  // One byte, -1 on timeout, -2 at the end of input.
  int ReadByte(int timeoutMs);
  int in_;
  int out_;
  bool inputTty_ = false;
  bool raw_ = false;
  bool ended_ = false;
  termios saved_{};
  std::string pendingOut_;
  std::deque<Key> keys_;
  KeyDecoder decoder_;
};

}  // namespace bbshost
