#include "hosts/bbshost/connection.h"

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

}  // namespace bbshost
