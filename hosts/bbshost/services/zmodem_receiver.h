// A ZMODEM upload over the caller's line: the receiving program (`rz` from lrzsz) runs in a
// folder of its own with its input and output on a socket pair, and every byte is relayed
// between that socket and the line (Connection::ReadBytes / SendBytes, so a line that escapes
// bytes of its own carrier undoes that on the way). rz runs restricted (no paths in names) and
// keeps the sender's name as sent; the relay holds it to a size, a whole time and a silence
// limit, and stops it (and tells the sender's program to stop) when one is passed.
#pragma once

#include <functional>
#include <string>

#include "hosts/bbshost/line/connection.h"

namespace bbshost {

struct ZmodemLimits {
  long maxBytes = 0;      // largest file
  int totalSeconds = 0;   // the whole transfer
  int idleSeconds = 0;    // longest silence of the sender
};

enum class ZmodemStatus {
  Received,         // exactly one file, within the limits: `name`, `size`
  NothingReceived,  // the program ended well without a file (the sender skipped it)
  TooLarge,
  TimedOut,
  LineEnded,        // the caller hung up
  Failed,           // the program failed, could not be started, or more than one file came
};

struct ZmodemResult {
  ZmodemStatus status = ZmodemStatus::Failed;
  std::string name;    // the received file's name in `folder`
  long size = 0;
  std::string detail;  // for the activity log
};

// Runs `program` in the host folder `folder` (empty, private to this transfer) and relays. The
// files it leaves in `folder` are the caller's to remove. `tick` runs at every turn of the relay
// (a tenth of a second at most apart): the call's clocks and a stop end the transfer by hanging
// the line up.
[[nodiscard]] ZmodemResult ReceiveZmodem(Connection& line, const std::string& program,
                                         const std::string& folder, const ZmodemLimits& limits,
                                         const std::function<void()>& tick = {});

}  // namespace bbshost
