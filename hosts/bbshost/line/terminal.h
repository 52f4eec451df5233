// A terminal the host talks to: bytes out, keys in. The local console is the terminal bbshost
// runs in (or standard input and output when they are no terminal); a caller's line is a
// Connection (connection.h), a terminal that can hang up.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <csignal>


#include "hosts/bbshost/line/keys.h"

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
  // A descriptor that becomes readable when a key may be there, so that a host can wait on
  // several terminals at once; -1 when the terminal has none (ReadKey(0) is then the only way
  // to ask).
  [[nodiscard]] virtual int inputFd() const { return -1; }
  // The rows of the terminal's window: when first asked and once after each change of size;
  // nothing in between, and nothing ever for a terminal whose size is unknown.
  virtual std::optional<int> TakeWindowRows() { return std::nullopt; }
};

// How the sysop's terminal is written to.
struct ConsoleLook {
  bool escapes = true;    // cursor and screen sequences: off when the output is no terminal
  bool colours = true;    // colour sequences: off without escapes, or with NO_COLOR set
  bool rawCp437 = false;  // code page 437 as raw bytes (a BBS terminal program), not UTF-8
};
// The look for output on `outputFd`: escapes only on a terminal, colours unless `noColour` (the
// NO_COLOR variable's value, nullptr when unset) is set and not empty.
[[nodiscard]] ConsoleLook ConsoleLookFor(int outputFd, const char* noColour, bool rawCp437);

// Keys in and bytes out over a pair of file descriptors: output is buffered until the next wait
// for a key, input bytes go through one KeyDecoder. `sequenceWaitMs` is how long the rest of an
// escape sequence may take to arrive. With `noSignal` the output is sent without SIGPIPE (on a
// socket), so that a peer that went away is a failed write, not the end of the program.
class FdStream {
 public:
  FdStream(int inputFd, int outputFd, int sequenceWaitMs, bool noSignal);

  void Send(std::string_view bytes);
  // Sends what is queued; false when the output refused it (what was queued is dropped).
  bool Flush();
  KeyEvent ReadKey(int timeoutMs);
  // True once the input has ended (end of file or a read error): every read gives Ended.
  [[nodiscard]] bool ended() const { return ended_; }
  // Ends the input now: keys not yet read are dropped.
  void End() {
    ended_ = true;
    keys_.clear();
  }
  // True once a write has been refused (by Flush, or when Send flushed a full buffer).
  [[nodiscard]] bool broken() const { return broken_; }
  [[nodiscard]] int inputFd() const { return in_; }
  // Keys typed as code page 437 bytes instead of UTF-8.
  void SetRawCp437(bool raw) { decoder_.SetRawCp437(raw); }

 private:
  // One byte, -1 on timeout, -2 at the end of input.
  int ReadByte(int timeoutMs);
  long WriteSome(const char* data, std::size_t size);
  int in_;
  int out_;
  int sequenceWaitMs_;
  bool noSignal_;
  bool ended_ = false;
  bool broken_ = false;
  std::string pendingOut_;
  std::deque<Key> keys_;
  KeyDecoder decoder_;
};

// The one console guard: the terminal on `fd` in raw mode (no line editing, no echo, no signal
// keys: Ctrl-C is a key like the others; output processing stays on, so "\n" starts a new line
// at column 1) for the guard's lifetime, and back in its own mode afterwards. One guard lives at
// a time. A process that ends without unwinding (a signal, a module's exit()) calls RestoreNow,
// which is safe in a signal handler; a process forked while the guard lives leaves the mode to
// the guard's own process.
class RawMode {
 public:
  // Nothing happens when `fd` is -1 or no terminal.
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  [[nodiscard]] bool on() const { return on_; }
  // Puts the live guard's terminal back in its own mode now (once); true when it did.
  static bool RestoreNow();

 private:
  bool on_ = false;
};

// The local console on two file descriptors. On a terminal, input is switched to raw mode (no
// line editing, no echo, no signal keys: Ctrl-C is a key like the others) for the object's
// lifetime; output processing stays on, so "\n" starts a new line at column 1. When the output
// is a terminal its window size is read (TIOCGWINSZ) and followed: SIGWINCH, caught while the
// object lives, marks it changed.
class LocalConsole final : public Terminal {
 public:
  LocalConsole(int inputFd, int outputFd);
  ~LocalConsole() override;
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  [[nodiscard]] bool inputIsTerminal() const { return inputTty_; }

  void Send(std::string_view bytes) override;
  void Flush() override;
  KeyEvent ReadKey(int timeoutMs) override;
  [[nodiscard]] int inputFd() const override { return stream_.inputFd(); }
  std::optional<int> TakeWindowRows() override;
  // Keys typed as code page 437 bytes (a BBS terminal program) instead of UTF-8.
  void SetRawCp437(bool raw) { stream_.SetRawCp437(raw); }

 private:
  LocalConsole(int inputFd, int outputFd, bool inputTty);
  bool inputTty_ = false;
  RawMode raw_;
  int outputFd_;
  bool followsWindow_ = false;  // the output is a terminal and SIGWINCH is caught
  bool windowAsked_ = false;
  unsigned long resizesSeen_ = 0;
  struct sigaction previousWinch_ {};
  FdStream stream_;
};

}  // namespace bbshost
