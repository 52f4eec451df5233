/*
 * Keeps one record a node and turns the status lines of each node into changes to that record and
 * into lines for the outboxes. Line is the way in: a message goes from there through Send, which
 * decides whether it may go, to Deliver, which tracks it in the receiver's waiting list until a D
 * line names its id. Ended tells the senders of whatever is still in that list. Index 0 belongs to
 * no node: as a sender it stands for the sysop, as a target for everyone.
 */
#include "hosts/bbshost/nodes/node_relay.h"

#include <algorithm>
#include <cstdio>

#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/board_text.h"
#include "dos/ascii.h"

namespace bbshost {

namespace {

// A field that goes into a line of its own: no line ends, tabs or other control bytes.
std::string Field(std::string_view text, std::size_t width) {
  std::string out;
  // The cut comes first; since each control byte becomes one blank, the length does not change
  // after it.
  for (const char c : text.substr(0, std::min(text.size(), width))) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  return out;
}

std::string NodeText(std::size_t node) { return "node " + std::to_string(node); }

}  // namespace

std::string NoteText(std::string_view text, std::size_t width) {
  // Control bytes turn into blanks before the trim, so that those at the ends go too:
  // "<TAB>Hi<LF>" becomes " Hi " and then "Hi". The width is applied last and so counts only text
  // that stays.
  std::string out = Field(text, text.size());
  const std::string_view trimmed = dos::TrimBlanks(out);
  return std::string(trimmed.substr(0, std::min(trimmed.size(), width)));
}

NodeRelay::NodeRelay(std::size_t nodes) : peers_(nodes + 1) {}

void NodeRelay::Started(std::size_t node, std::time_t since) {
  Peer& peer = peers_[node];
  // The call number outlives the reset. If call 4 sent a message and the node is now in call 5,
  // the numbers differ and the new caller gets no notice about it.
  const unsigned call = peer.call + 1;
  peer = Peer{};
  peer.busy = true;
  peer.call = call;
  peer.since = since;
}

// Runs twice for a call that sends E, once for the line and once when the process has gone. The
// first run empties the waiting list, so the second sends no notices again.
void NodeRelay::Ended(std::size_t node) {
  Peer& peer = peers_[node];
  if (!peer.busy) return;
  // The notices are written before the record is reset, because they need the name of the caller
  // who left.
  for (const Waiting& message : peer.waiting) {
    if (message.from == 0) continue;
    const Peer& sender = peers_[message.from];
    if (!sender.busy || sender.ending || sender.call != message.fromCall) continue;
    Put(message.from, "T 0 \tYour message to " + peer.name + " at " + NodeText(node) +
                          " was not shown: the call ended first.");
  }
  const unsigned call = peer.call;
  peer = Peer{};
  peer.call = call;
}

bool NodeRelay::Reachable(std::size_t node) const {
  const Peer& peer = peers_[node];
  return peer.busy && !peer.ending && !peer.hidden && !peer.name.empty();
}

void NodeRelay::Put(std::size_t to, const std::string& line) {
  peers_[to].outbox += line;
  peers_[to].outbox += '\n';
}

void NodeRelay::Deliver(std::size_t to, std::size_t from, const std::string& header,
                        const std::string& text) {
  const std::uint32_t id = nextId_++;
  // The sender's call number is stored with the message so that Ended can tell whether the same
  // caller is still there.
  peers_[to].waiting.push_back({id, from, from == 0 ? 0u : peers_[from].call});
  Put(to, "T " + std::to_string(id) + " " + header + "\t" + text);
}

std::string NodeRelay::Send(std::size_t from, std::string_view target, std::string_view text,
                            Clock::time_point now) {
  const std::string note = NoteText(text);
  if (note.empty()) return "An empty message is not sent.";
  const auto number = ParseNumber(target, 0, static_cast<long long>(peers_.size()) - 1);
  // Only plain digits count as a node number, whatever else ParseNumber would take.
  if (!number || target.find_first_not_of("0123456789") != std::string_view::npos) {
    return "There is no such node.";
  }
  const auto to = static_cast<std::size_t>(*number);
  if (from != 0) {
    // Times that have aged out leave from the front, as they are stored in order. After messages
    // at 0, 10 and 20 seconds a fourth is refused at 59 and accepted at 60.
    std::deque<Clock::time_point>& sent = peers_[from].sent;
    while (!sent.empty() && now - sent.front() >= kRateWindow) sent.pop_front();
    if (sent.size() >= kRateMessages) {
      char refusal[120];
      std::snprintf(refusal, sizeof refusal,
                    "You have sent %zu messages in the last minute; please wait a little.",
                    kRateMessages);
      return refusal;
    }
  }
  const std::string header =
      from == 0 ? std::string("the sysop") : peers_[from].name + " at " + NodeText(from);
  // The sysop reaches callers who turned messages off; callers do not.
  auto takes = [&](std::size_t node) { return from == 0 || !peers_[node].quiet; };
  std::string outcome;
  bool sent = false;
  // Zero must be tested before the sender's own node, since for a sysop's message to everyone both
  // numbers are 0.
  if (to == 0) {
    std::size_t count = 0;
    for (std::size_t node = 1; node < peers_.size(); ++node) {
      if (node == from || !Reachable(node) || !takes(node)) continue;
      // A full node is passed over without a refusal; the count in the outcome covers only the
      // nodes that got the message.
      if (peers_[node].waiting.size() >= kWaitingMax) continue;
      Deliver(node, from, header, note);
      ++count;
    }
    sent = count > 0;
    outcome = count == 0 ? "Nobody else on line takes messages now."
              : "Message sent to " + std::to_string(count) + (count == 1 ? " caller." : " callers.");
  } else if (to == from) {
    return "That is your own node.";
  } else if (!Reachable(to)) {
    return "Node " + std::to_string(to) + " has no caller.";
  } else if (!takes(to)) {
    return peers_[to].name + " has messages turned off.";
  } else if (peers_[to].waiting.size() >= kWaitingMax) {
    return peers_[to].name + " has " + std::to_string(kWaitingMax) +
           " messages waiting already; please try later.";
  } else {
    Deliver(to, from, header, note);
    sent = true;
    outcome = "Message sent to " + peers_[to].name + " at " + NodeText(to) + ".";
  }
  // Only accepted messages use up the rate, and one to everyone counts once however many receive
  // it.
  if (sent && from != 0) peers_[from].sent.push_back(now);
  return outcome;
}

std::string NodeRelay::SysopMessage(std::size_t node, std::string_view text) {
  return Send(0, std::to_string(node), text, Clock::now());
}

std::vector<NodeRelay::Listed> NodeRelay::List() const {
  std::vector<Listed> out;
  for (std::size_t node = 1; node < peers_.size(); ++node) {
    const Peer& peer = peers_[node];
    if (peer.hidden) continue;
    Listed listed;
    listed.node = node;
    // A call that has ended but whose process remains is already listed as waiting, without name
    // or start time.
    listed.state = !peer.busy || peer.ending ? 'w' : peer.name.empty() ? 'l' : 'c';
    if (listed.state != 'w') listed.since = peer.since;
    if (listed.state == 'c') {
      listed.name = peer.name;
      listed.doing = peer.doing;
    }
    out.push_back(std::move(listed));
  }
  return out;
}

void NodeRelay::SendList(std::size_t to) {
  for (const Listed& listed : List()) {
    Put(to, "L " + std::to_string(listed.node) + " " + listed.state + " " +
                std::to_string(static_cast<long long>(listed.since)) + " " + listed.name + "\t" +
                listed.doing);
  }
  Put(to, "L .");
}

void NodeRelay::Line(std::size_t node, std::string_view line, Clock::time_point now) {
  Peer& peer = peers_[node];
  if (!peer.busy || line.empty()) return;
  // The argument starts at the third byte, after the letter and its blank; a bare letter gives an
  // empty one.
  const std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
  switch (line[0]) {
    case 'N': peer.name = Field(rest, 40); break;
    case 'H': peer.hidden = true; break;
    case 'Q': peer.quiet = rest == "1"; break;
    case 'M': peer.doing = rest == "-" ? std::string() : Field(rest, 40); break;
    case 'W': SendList(node); break;
    case 'E':
      Ended(node);
      // Ended has just cleared the record. Staying busy lets the later Ended do its work, while
      // ending keeps messages away until then.
      peers_[node].busy = true;  // the process is still there until it is reaped
      peers_[node].ending = true;
      break;
    case 'S': {
      // A caller without a name is not logged in yet: the request is dropped without an R line.
      if (peer.name.empty()) break;
      const auto blank = rest.find(' ');
      const std::string_view target = rest.substr(0, blank);
      const std::string_view text =
          blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      Put(node, "R " + Send(node, target, text, now));
      break;
    }
    case 'D': {
      std::vector<Waiting>& waiting = peer.waiting;
      // An id that is unknown or already removed matches nothing and changes nothing.
      std::erase_if(waiting, [&](const Waiting& message) {
        return std::to_string(message.id) == rest;
      });
      break;
    }
    default: break;
  }
}

}  // namespace bbshost
