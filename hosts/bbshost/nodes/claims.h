// Claims on a board held by locks for the life of a process: which listener serves the board,
// and which node a user is on line at. A lock goes with the process that holds it however that
// ends (a crash too), so a claim is never left behind; the bytes under a lock only say who holds
// it, for the message of the one refused.
//
// LISTENER.LCK in the system directory: one lock over the whole file while a listener runs. Its
// nodes hold it with it (a node is a fork of the listener), so a board whose listener went away
// stays claimed until the last of its calls has ended; a new listener would hand out the same
// node numbers. The text is "process PID on ADDR:PORT" and a line end ("process PID" until the
// listener has its address).
//
// ONLINE.LCK in the system directory: a lock on two bytes per user record while the user is on
// line, and there the node number (u16, little-endian). The first two bytes are the gate: a
// node holds them while it tries a claim and writes its number, and while it reads the number of
// a claim it was refused, so that it never reads a number not yet written.
//
//   OFFSET      SIZE  DESCRIPTION
//   0x00        2     the gate (no data)
//   2 + 2 * r   2     user record r: the node it is on line at, while locked
#pragma once

#include <cstddef>
#include <string>

#include "dos/dos.h"

namespace bbshost {

enum class ClaimOutcome { Claimed, Taken, Failed };

// The board's listener.
class ListenerClaim {
 public:
  // Claims the board for this process; `who` is what another listener is shown ("process PID").
  // Taken: *holder is the text of the listener that has it. Failed: *holder is why the file
  // can't be used.
  [[nodiscard]] ClaimOutcome Claim(dos::FileSystem& fs, const std::string& systemPath,
                                   const std::string& who, std::string* holder);
  // Once claimed: what another listener is shown from now on ("process PID on ADDR:PORT").
  void Announce(const std::string& who);

 private:
  bool Write(const std::string& who);
  dos::File file_;
};

// The users on line. One claim for a process's call; it ends with the process.
class OnlineClaim {
 public:
  // Claims user record `record` for `node`. Taken: *holder is the node the user is on line at.
  // Failed: *error says why the file can't be used.
  [[nodiscard]] ClaimOutcome Claim(dos::FileSystem& fs, const std::string& systemPath,
                                   std::size_t record, unsigned node, unsigned* holder,
                                   std::string* error);

 private:
  dos::File file_;
};

}  // namespace bbshost
