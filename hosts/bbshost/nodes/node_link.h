// The node's end of its status socket pair (node_relay.h has the lines): status lines out, and
// in, the listener's answers and the messages for the caller. Messages wait here until the call
// reaches a point where the host itself waits for a key (a menu, a More prompt); each is handed
// out once and its shown mark goes back at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

struct NodeNote {
  std::string from;  // empty: a notice of the board's
  std::string text;
};

struct ListedNode {
  unsigned node = 0;
  char state = 'w';  // w waiting for a caller, l logging in, c a caller
  std::time_t since = 0;
  std::string name;   // code page 437
  std::string doing;  // empty: at the menu
};

class NodeLink {
 public:
  // `fd` the status socket, -1 for none (the console's own call: no other nodes).
  explicit NodeLink(int fd) : fd_(fd) {}

  [[nodiscard]] bool connected() const { return fd_ >= 0; }
  // One status line (without "\n").
  void Status(std::string_view line);
  // What the caller is doing, for the list: "" for the menu. Gives back what it was before.
  std::string Doing(std::string what);
  // Reads what the listener has sent so far, without waiting.
  void Pump();

  [[nodiscard]] bool HasNote() const { return !notes_.empty(); }
  // The next waiting message, marked as shown.
  [[nodiscard]] std::optional<NodeNote> TakeNote();

  // The list of nodes; nothing when the listener does not answer within `timeoutMs`, or when
  // `cancelled` says the call is ending.
  [[nodiscard]] std::optional<std::vector<ListedNode>> List(int timeoutMs,
                                                            const std::function<bool()>& cancelled);
  // Sends a message to `node` (0: all); the listener's outcome, nothing as for List.
  [[nodiscard]] std::optional<std::string> Send(unsigned node, std::string_view text, int timeoutMs,
                                                const std::function<bool()>& cancelled);

 private:
  struct Waiting {
    std::string id;
    NodeNote note;
  };
  // Waits for an answer line starting with `kind`; false on time-out or cancellation.
  bool Await(char kind, int timeoutMs, const std::function<bool()>& cancelled);
  void TakeLine(std::string_view line);

  int fd_;
  std::string buffer_;
  std::string doing_;
  std::deque<Waiting> notes_;
  std::deque<std::string> answers_;  // R and L lines, in order
};

}  // namespace bbshost
