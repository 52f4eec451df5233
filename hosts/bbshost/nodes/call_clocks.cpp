#include "hosts/bbshost/nodes/call_clocks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "hosts/bbshost/nodes/node_call.h"

namespace bbshost {

namespace {

// How long a module may go on reading after the line has gone before the node ends the call
// itself; well within the listener's wait for its nodes when it stops.
constexpr std::chrono::seconds kGoneGrace{3};

}  // namespace

void NodeCall::Watch() {
  link_.Pump();
  if (ending_ || !line_.connected()) {
    // The line has gone, yet something still waits for keys. Every read now gives Esc, the
    // sysop's, which ends every module of the board in a moment; a module that keeps on
    // reading all the same is left behind: the call is saved and the node ends.
    const auto now = std::chrono::steady_clock::now();
    if (!goneAt_) goneAt_ = now;
    if (now - *goneAt_ >= kGoneGrace) Abandon();
    return;
  }
  auto end = [&](const std::string& text, const std::string& logLine) {
    ending_ = true;
    Say(text);
    Log(logLine);
    line_.HangUp();
  };
  if (setup_.stop != nullptr && *setup_.stop != 0) {
    end("\n\x04The board is closing now. Goodbye!\x07\n", "Call ended: the board is closing");
    return;
  }
  if (!host_.loggedIn() && std::chrono::steady_clock::now() - setup_.connected >=
                               std::chrono::seconds(settings_.defence.loginSeconds)) {
    end("\n\x04The time for the login is up. Goodbye!\x07\n", "Login time is up: call ended");
    return;
  }
  if (host_.loggedIn() && host_.TimeLeft() <= 0) {
    end("\n\x04Your time is up for this call. Goodbye!\x07\n", "Time is up: call ended");
    return;
  }
  // A sysop typing at the node (a chat) keeps the call alive too.
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - std::max(line_.lastKeyTime(), console_.lastKeyTime()));
  switch (IdleCheck(idle, warned_, settings_.idleMinutes)) {
    case IdleStep::Warn:
      warned_ = true;
      Say("\n\x0E\aAre you still there? Press a key, or the call ends in a minute.\x07\n");
      break;
    case IdleStep::HangUp:
      end("\n\x04No key for a while: the call ends. Goodbye!\x07\n", "Idle caller: call ended");
      break;
    case IdleStep::None:
      if (idle < std::chrono::minutes(settings_.idleMinutes)) warned_ = false;
      break;
  }
}

void NodeCall::Abandon() {
  Log("A module went on waiting for keys after the line had gone: call ended");
  std::string error;
  const bool saved = host_.EndCall(&error);
  if (!saved) Log("The call's records were not all saved: " + error);
  console_.Flush();
  // The module never returns: the node's process ends here, its call saved.
  std::_Exit(saved ? 0 : 1);
}

IdleStep IdleCheck(std::chrono::seconds idle, bool warned, int idleMinutes) {
  const std::chrono::minutes limit(idleMinutes);
  if (idle >= limit + std::chrono::minutes(1) && warned) return IdleStep::HangUp;
  if (idle >= limit && !warned) return IdleStep::Warn;
  return IdleStep::None;
}

}  // namespace bbshost
