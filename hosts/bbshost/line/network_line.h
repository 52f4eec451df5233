// A caller's line from the network, whatever protocol carries it (telnet, SSH): what a node
// needs beyond a Connection to choose the caller's terminal and to watch for an idle caller.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "hosts/bbshost/line/connection.h"

namespace bbshost {

struct WindowSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Takes a cursor-position report (ESC [ row ; column R) out of the caller's bytes; true when
// there was one. Whatever else came stays for the key decoder.
[[nodiscard]] bool TakeCursorReport(std::string& data);

class NetworkLine : public Connection {
 public:
  // The terminal's name as the caller's program gave it (printable ASCII, at most 40
  // characters); empty when it gave none.
  [[nodiscard]] virtual std::string terminalType() const = 0;
  // The caller's window as last reported; nothing when the caller never said.
  [[nodiscard]] virtual std::optional<WindowSize> windowSize() const = 0;
  // Asks the caller's terminal for its cursor position and waits up to `waitMs` for the report;
  // true when one came (the terminal has cursor addressing). Keys typed meanwhile are kept.
  [[nodiscard]] virtual bool ProbeCursor(int waitMs) = 0;
  // Code page 437 is typed as raw bytes, not UTF-8.
  virtual void SetRawCp437(bool raw) = 0;
  // When the caller last typed a key or sent bytes of a file (the start of the call before).
  [[nodiscard]] virtual std::chrono::steady_clock::time_point lastKeyTime() const = 0;
};

}  // namespace bbshost
