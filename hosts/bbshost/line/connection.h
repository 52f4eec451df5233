// The caller's line: a terminal the host writes the caller's screen to and reads the caller's
// keys from, whatever carries it (a socket, a pipe pair, later a telnet session). A line can
// end: the caller hangs up (the input ends or the output is refused) or the host hangs up. The
// host sees the end as the end of input on the caller's side; output to a line that has ended
// goes nowhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

class Connection : public Terminal {
 public:
  // True until the line has ended.
  [[nodiscard]] virtual bool connected() const = 0;
  // Ends the line from the host's side: later reads give Ended, later output is dropped.
  virtual void HangUp() = 0;

  // Raw bytes for a file transfer, past the key decoder. A line whose carrier has escapes of its
  // own (telnet's 0xFF) undoes them in ReadBytes and adds them in SendBytes, so that a transfer
  // program sees the caller's bytes as they were sent.
  // True when ReadBytes gives the caller's bytes; a line that can't leaves transfers out.
  [[nodiscard]] virtual bool carriesBytes() const { return false; }
  // Up to `size` bytes, waiting at most `timeoutMs` (-1: as long as it takes): the count, 0 when
  // nothing came in time, -1 once the line has ended (or carries no bytes).
  virtual long ReadBytes(char* buffer, std::size_t size, int timeoutMs) {
    (void)buffer;
    (void)size;
    (void)timeoutMs;
    return -1;
  }
  // Sends the bytes at once, after any text queued before them; false once the line has ended.
  virtual bool SendBytes(std::string_view bytes) {
    Send(bytes);
    Flush();
    return connected();
  }
};

// A connection over file descriptors: one socket (inputFd == outputFd) or a pipe pair. The
// object does not own the descriptors; whoever opened them closes them after the call.
class StreamConnection final : public Connection {
 public:
  StreamConnection(int inputFd, int outputFd);

  void Send(std::string_view bytes) override;
  void Flush() override;
  KeyEvent ReadKey(int timeoutMs) override;
  [[nodiscard]] int inputFd() const override { return stream_.inputFd(); }
  [[nodiscard]] bool connected() const override { return !stream_.ended() && !stream_.broken(); }
  void HangUp() override { stream_.End(); }
  [[nodiscard]] bool carriesBytes() const override { return true; }
  long ReadBytes(char* buffer, std::size_t size, int timeoutMs) override;

 private:
  FdStream stream_;
};

}  // namespace bbshost
