#include "hosts/bbshost/line/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace bbshost {

namespace {
// How long the rest of an escape sequence may take to arrive: a terminal sends Alt-1 as ESC and
// 1 in one write, a person pressing ESC and then 1 is far slower.
constexpr int kSequenceWaitTerminalMs = 40;
constexpr int kSequenceWaitPipeMs = 200;

// Window changes seen since the program started; the console compares it with what it saw.
volatile std::sig_atomic_t windowChanges = 0;

extern "C" void OnWindowChange(int) { windowChanges = windowChanges + 1; }

// The live RawMode guard's terminal and its own mode, where a signal handler finds them.
termios savedMode;
int rawFd = -1;
pid_t rawOwner = 0;
volatile std::sig_atomic_t rawOn = 0;
}  // namespace

RawMode::RawMode(int fd) {
  if (fd < 0 || rawOn != 0 || ::isatty(fd) != 1 || ::tcgetattr(fd, &savedMode) != 0) return;
  termios raw = savedMode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSAFLUSH, &raw) != 0) return;
  rawFd = fd;
  rawOwner = ::getpid();
  rawOn = 1;
  on_ = true;
}

RawMode::~RawMode() {
  if (on_) (void)RestoreNow();
}

bool RawMode::RestoreNow() {
  if (rawOn == 0 || ::getpid() != rawOwner) return false;
  rawOn = 0;
  ::tcsetattr(rawFd, TCSAFLUSH, &savedMode);
  return true;
}

ConsoleLook ConsoleLookFor(int outputFd, const char* noColour, bool rawCp437) {
  ConsoleLook look;
  look.escapes = ::isatty(outputFd) == 1;
  look.colours = look.escapes && (noColour == nullptr || noColour[0] == '\0');
  look.rawCp437 = rawCp437;
  return look;
}

// ---- FdStream ----------------------------------------------------------------------------------

FdStream::FdStream(int inputFd, int outputFd, int sequenceWaitMs, bool noSignal)
    : in_(inputFd), out_(outputFd), sequenceWaitMs_(sequenceWaitMs), noSignal_(noSignal) {}

void FdStream::Send(std::string_view bytes) {
  pendingOut_.append(bytes);
  if (pendingOut_.size() >= 16384) Flush();
}

long FdStream::WriteSome(const char* data, std::size_t size) {
  if (noSignal_) {
    const ssize_t n = ::send(out_, data, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) return n;
    noSignal_ = false;  // a pipe or a file after all: plain writes from now on
  }
  return ::write(out_, data, size);
}

bool FdStream::Flush() {
  std::size_t done = 0;
  bool ok = true;
  while (done < pendingOut_.size()) {
    const long n = WriteSome(pendingOut_.data() + done, pendingOut_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the other end is gone; nothing more can be shown
      ok = false;
      broken_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  pendingOut_.clear();
  return ok;
}

int FdStream::ReadByte(int timeoutMs) {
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

KeyEvent FdStream::ReadKey(int timeoutMs) {
  Flush();
  std::vector<Key> decoded;
  while (keys_.empty()) {
    const int byte = ReadByte(decoder_.pending() ? sequenceWaitMs_ : timeoutMs);
    decoded.clear();
    if (byte >= 0) {
      decoder_.Feed(static_cast<std::uint8_t>(byte), decoded);
    } else if (decoder_.pending()) {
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

// ---- LocalConsole ------------------------------------------------------------------------------

LocalConsole::LocalConsole(int inputFd, int outputFd)
    : LocalConsole(inputFd, outputFd, ::isatty(inputFd) == 1) {}

LocalConsole::LocalConsole(int inputFd, int outputFd, bool inputTty)
    : inputTty_(inputTty),
      raw_(inputTty ? inputFd : -1),
      outputFd_(outputFd),
      stream_(inputFd, outputFd, inputTty ? kSequenceWaitTerminalMs : kSequenceWaitPipeMs,
              false) {
  if (::isatty(outputFd) == 1) {
    struct sigaction action {};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    followsWindow_ = ::sigaction(SIGWINCH, &action, &previousWinch_) == 0;
  }
}

LocalConsole::~LocalConsole() {
  Flush();
  if (followsWindow_) ::sigaction(SIGWINCH, &previousWinch_, nullptr);
}

std::optional<int> LocalConsole::TakeWindowRows() {
  if (!followsWindow_) return std::nullopt;
  const auto seen = static_cast<unsigned long>(windowChanges);
  if (windowAsked_ && seen == resizesSeen_) return std::nullopt;
  windowAsked_ = true;
  resizesSeen_ = seen;
  winsize size {};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return std::nullopt;
  return static_cast<int>(size.ws_row);
}

void LocalConsole::Send(std::string_view bytes) { stream_.Send(bytes); }

// A console that refuses output is simply not shown any more; the call goes on.
void LocalConsole::Flush() { (void)stream_.Flush(); }

KeyEvent LocalConsole::ReadKey(int timeoutMs) { return stream_.ReadKey(timeoutMs); }

}  // namespace bbshost
