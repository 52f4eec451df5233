#include "hosts/bbshost/line/connection.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace bbshost {

namespace {
// A line's bytes cross a network: the rest of an escape sequence may come in a later packet.
constexpr int kSequenceWaitLineMs = 200;
}  // namespace

StreamConnection::StreamConnection(int inputFd, int outputFd)
    : stream_(inputFd, outputFd, kSequenceWaitLineMs, true) {}

void StreamConnection::Send(std::string_view bytes) {
  if (connected()) stream_.Send(bytes);
}

// A refused write means the caller is gone: the same as a hang-up.
void StreamConnection::Flush() {
  if (connected() && !stream_.Flush()) stream_.End();
}

KeyEvent StreamConnection::ReadKey(int timeoutMs) {
  Flush();
  if (!connected()) return {KeyStatus::Ended, {}};
  return stream_.ReadKey(timeoutMs);
}

// The descriptor carries the caller's bytes as they are; keys decoded before stay unread.
long StreamConnection::ReadBytes(char* buffer, std::size_t size, int timeoutMs) {
  Flush();
  if (!connected()) return -1;
  pollfd poller{stream_.inputFd(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&poller, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return 0;
    const ssize_t n = ready < 0 ? -1 : ::read(stream_.inputFd(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stream_.End();
      return -1;
    }
    return static_cast<long>(n);
  }
}

}  // namespace bbshost
