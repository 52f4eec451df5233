/*
 * Turns bytes from a descriptor into keys, and gathers output until there is enough to write or a
 * key is awaited. ReadKey sends the queued output, then feeds bytes from ReadByte to the decoder;
 * decoded keys wait in keys_ and are handed out one per call. The end or failure of input is
 * remembered in ended_, so later reads report it without touching the descriptor again.
 */
#include "hosts/bbshost/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace bbshost {

namespace {
// How long the rest of an escape sequence may take to arrive: a terminal sends Alt-1 as ESC and
// 1 in one write, a person pressing ESC and then 1 is far slower.
constexpr int kSequenceWaitTerminalMs = 40;
constexpr int kSequenceWaitPipeMs = 200;
}  // namespace

LocalConsole::LocalConsole(int inputFd, int outputFd) : in_(inputFd), out_(outputFd) {
  inputTty_ = ::isatty(in_) == 1;
  if (inputTty_ && ::tcgetattr(in_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // raw_ records that the switch took effect; the destructor restores the saved mode only then.
    raw_ = ::tcsetattr(in_, TCSAFLUSH, &raw) == 0;
  }
}

LocalConsole::~LocalConsole() {
  Flush();
  if (raw_) ::tcsetattr(in_, TCSAFLUSH, &saved_);
}

void LocalConsole::Send(std::string_view bytes) {
  pendingOut_.append(bytes);
  if (pendingOut_.size() >= 16384) Flush();
}

void LocalConsole::Flush() {
  std::size_t done = 0;
  while (done < pendingOut_.size()) {
    const ssize_t n = ::write(out_, pendingOut_.data() + done, pendingOut_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the console is gone; nothing more can be shown
    done += static_cast<std::size_t>(n);
  }
  // After a failed write the unsent rest is dropped as well, so the queue cannot grow against a
  // dead console.
  pendingOut_.clear();
}

int LocalConsole::ReadByte(int timeoutMs) {
  if (ended_) return -2;
  pollfd poller{in_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&poller, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ended_ = true;
      return -2;
    }
    if (ready == 0) return -1;
    unsigned char byte = 0;
    const ssize_t n = ::read(in_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return -2;
    }
    return byte;
  }
}

KeyEvent LocalConsole::ReadKey(int timeoutMs) {
  Flush();
  std::vector<Key> decoded;
  while (keys_.empty()) {
    // While a sequence is unfinished the short wait replaces the caller's timeout, so even
    // ReadKey(-1) waits at most 40 ms on a terminal for its next byte.
    const int byte = ReadByte(decoder_.pending()
                                  ? (inputTty_ ? kSequenceWaitTerminalMs : kSequenceWaitPipeMs)
                                  : timeoutMs);
    decoded.clear();
    if (byte >= 0) {
      decoder_.Feed(static_cast<std::uint8_t>(byte), decoded);
    } else if (decoder_.pending()) {
      // Silence and end of input both close the unfinished sequence, so its keys come out before
      // Ended is reported.
      decoder_.Flush(decoded);
    } else if (byte == -1) {
      return {KeyStatus::Timeout, {}};
    } else {
      return {KeyStatus::Ended, {}};
    }
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return {KeyStatus::Key, key};
}

}  // namespace bbshost
