// The caller's line: a terminal the host writes the caller's screen to and reads the caller's
// keys from, whatever carries it (a socket, a pipe pair, later a telnet session). A line can
// end: the caller hangs up (the input ends or the output is refused) or the host hangs up. The
// host sees the end as the end of input on the caller's side; output to a line that has ended
// goes nowhere.
#pragma once

#include <string_view>

#include "hosts/bbshost/terminal.h"

namespace bbshost {

class Connection : public Terminal {
 public:
  // True until the line has ended.
  [[nodiscard]] virtual bool connected() const = 0;
  // Ends the line from the host's side: later reads give Ended, later output is dropped.
  virtual void HangUp() = 0;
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

 private:
  FdStream stream_;
};

}  // namespace bbshost
