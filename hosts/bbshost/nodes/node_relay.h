// Callers who see each other: the who-is-on-line list and short messages between nodes, kept by
// the listener and carried over each node's status socket pair. No I/O here: the listener feeds
// in the lines a node sends and writes out what each node's outbox holds.
//
// Lines from a node (besides "U name", "M what" and "E", which the console's node list reads):
//   N name        the name other callers are shown (BOARD.INI's WhoNames), once logged in
//   H             the call is left out of the list (the sysop's own, with WhoHidesSysop=1)
//   Q 1, Q 0      the caller turned messages from other callers off, on
//   W             asks for the list
//   S node text   a message to a node, 0 for every other caller who takes messages
//   D id          the message with this id has been shown to the caller
// Lines to a node:
//   L n state since name<TAB>doing   one a node in order, state w (waiting for a caller),
//                                    l (a caller logging in) or c; since in seconds of the epoch;
//                                    then "L ." ends the list
//   R text        the outcome of the node's last S
//   T id from<TAB>text   a message for the caller; from empty: a notice of the board's (id 0)
//
// A message is tracked from the moment it is accepted until its node says it was shown; a call
// that ends first leaves none behind (its socket goes with it) and the sender, still on line in
// the same call, gets a notice that it was not shown. Each node has at most kWaitingMax messages
// waiting, and a caller may send kRateMessages in kRateWindow; the sysop at the console may send
// at any rate and reaches callers who turned messages off.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

inline constexpr std::size_t kNoteTextMax = 70;
inline constexpr std::size_t kWaitingMax = 10;
inline constexpr std::size_t kRateMessages = 3;
inline constexpr std::chrono::seconds kRateWindow{60};
// What a caller is doing while the sysop's hot key (a chat) runs at the node.
inline constexpr std::string_view kChattingText = "chatting with the sysop";

// A message's text as it is carried and shown: control bytes (colour codes among them) become
// blanks, blanks at both ends go, and at most `width` characters stay (the board's own notices
// are longer than a caller's message may be).
[[nodiscard]] std::string NoteText(std::string_view text, std::size_t width = kNoteTextMax);

class NodeRelay {
 public:
  using Clock = std::chrono::steady_clock;
  explicit NodeRelay(std::size_t nodes);

  // A caller got the node (its process started) at `since`.
  void Started(std::size_t node, std::time_t since);
  // The node's call is over ("E", or its process has gone): what waited for it is dropped and
  // the senders still on line are told.
  void Ended(std::size_t node);
  // One status line from a node (without its "\n").
  void Line(std::size_t node, std::string_view line, Clock::time_point now);
  // The sysop's message from the console to `node`, 0 for every caller; the outcome's text.
  [[nodiscard]] std::string SysopMessage(std::size_t node, std::string_view text);

  // The who list as callers see it: every node in order, the hidden call left out.
  struct Listed {
    std::size_t node = 0;
    char state = 'w';  // w, l or c, as in the L lines
    std::time_t since = 0;  // 0 while waiting
    std::string name;       // code page 437; with state c only
    std::string doing;      // code page 437; with state c only
  };
  [[nodiscard]] std::vector<Listed> List() const;

  // Bytes waiting to go to a node; the listener sends what it can and erases that.
  [[nodiscard]] std::string& Outbox(std::size_t node) { return peers_[node].outbox; }

 private:
  struct Waiting {
    std::uint32_t id = 0;
    std::size_t from = 0;  // 0: the sysop
    unsigned fromCall = 0;
  };
  struct Peer {
    bool busy = false;
    bool ending = false;
    bool hidden = false;
    bool quiet = false;
    unsigned call = 0;  // counts the node's calls, so that a notice finds the sender's own call
    std::time_t since = 0;
    std::string name;   // code page 437; empty while logging in
    std::string doing;  // code page 437; empty: at the menu
    std::deque<Clock::time_point> sent;
    std::vector<Waiting> waiting;
    std::string outbox;
  };
  // Whether a message may go to `node` at all: a caller logged in and listed.
  [[nodiscard]] bool Reachable(std::size_t node) const;
  // Puts one message into the node's outbox and tracks it.
  void Deliver(std::size_t to, std::size_t from, const std::string& header, const std::string& text);
  [[nodiscard]] std::string Send(std::size_t from, std::string_view target, std::string_view text,
                                 Clock::time_point now);
  void SendList(std::size_t to);
  void Put(std::size_t to, const std::string& line);

  std::vector<Peer> peers_;  // index = node number; 0 unused
  std::uint32_t nextId_ = 1;
};

}  // namespace bbshost
