/*
 * Splits the listener's byte stream into lines and writes requests back over the same socket. Pump
 * reads without waiting and hands whole lines to TakeLine, which queues them either as answers to
 * a request or as messages for the caller. List and Send clear the answer queue, write their
 * request and then sit in Await, which keeps pumping, so a message arriving during the wait is
 * queued and not lost. The clearing matters because an answer carries no mark of the request it
 * belongs to.
 */
#include "hosts/bbshost/nodes/node_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/board_text.h"

namespace bbshost {

namespace {
// A line from the listener longer than this is no line of ours: it is dropped.
constexpr std::size_t kLineMax = 512;
// Bounds one poll, so that Await asks `cancelled` again after about 100 ms of silence.
constexpr int kAwaitSliceMs = 100;
// A notice of the board's (a message that was not shown) is at most two lines.
constexpr std::size_t kNoticeMax = 150;
}  // namespace

// MSG_DONTWAIT drops the line when the socket's buffer is full instead of stalling the call, and
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void NodeLink::Status(std::string_view line) {
  if (fd_ < 0) return;
  std::string out(line);
  out += '\n';
  (void)::send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string NodeLink::Doing(std::string what) {
  std::string before = std::move(doing_);
  doing_ = std::move(what);
  Status("M " + (doing_.empty() ? std::string("-") : doing_));
  return before;
}

void NodeLink::TakeLine(std::string_view line) {
  if (line.size() < 2) return;
  if (line[0] == 'R' || line[0] == 'L') {
    answers_.emplace_back(line);
  } else if (line[0] == 'T') {
    // "T id from<TAB>text"
    const std::string_view rest = line.substr(2);
    const auto blank = rest.find(' ');
    const auto tab = rest.find('\t');
    // With "T 7 Ann at node 2<TAB>Hi" the blank is at 1 and the tab at 15, which gives id "7" and
    // from "Ann at node 2". A notice has its tab right after the blank, so its from is empty and
    // the wider limit applies.
    if (blank == std::string_view::npos || tab == std::string_view::npos || tab < blank) return;
    Waiting waiting;
    waiting.id = std::string(rest.substr(0, blank));
    waiting.note.from = std::string(rest.substr(blank + 1, tab - blank - 1));
    waiting.note.text =
        NoteText(rest.substr(tab + 1), waiting.note.from.empty() ? kNoticeMax : kNoteTextMax);
    notes_.push_back(std::move(waiting));
  }
}

void NodeLink::Pump() {
  if (fd_ < 0) return;
  for (;;) {
    char block[1024];
    const ssize_t n = ::recv(fd_, block, sizeof block, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed; a negative result here is mostly just an empty socket. Either
    // way the lines already read stay queued.
    if (n <= 0) break;
    buffer_.append(block, static_cast<std::size_t>(n));
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
      if (end <= kLineMax) TakeLine(std::string_view(buffer_).substr(0, end));
      buffer_.erase(0, end + 1);
    }
    // What is left has no line end yet; the limit keeps it from growing without bound.
    if (buffer_.size() > kLineMax) buffer_.clear();
  }
}

std::optional<NodeNote> NodeLink::TakeNote() {
  if (notes_.empty()) return std::nullopt;
  Waiting waiting = std::move(notes_.front());
  notes_.pop_front();
  // The mark lets the relay stop tracking the message, which frees a waiting place. Notices have
  // id 0 and are not tracked.
  if (waiting.id != "0") Status("D " + waiting.id);
  return std::move(waiting.note);
}

// On true the matching line is still at the front of answers_, and the caller of Await takes it
// off.
bool NodeLink::Await(char kind, int timeoutMs, const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump();
    if (!answers_.empty() && answers_.front()[0] == kind) return true;
    // An answer of the other kind is one a request gave up on: it is of no use now.
    if (!answers_.empty()) {
      answers_.pop_front();
      continue;
    }
    if (cancelled && cancelled()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd poller{fd_, POLLIN, 0};
    (void)::poll(&poller, 1, static_cast<int>(std::min<long long>(left, kAwaitSliceMs)));
  }
}

std::optional<std::vector<ListedNode>> NodeLink::List(int timeoutMs,
                                                      const std::function<bool()>& cancelled) {
  if (fd_ < 0) return std::nullopt;
  Pump();
  answers_.clear();
  Status("W");
  std::vector<ListedNode> nodes;
  for (;;) {
    // The time-out starts again for each line, so it limits the gap between lines and not the
    // whole list.
    if (!Await('L', timeoutMs, cancelled)) return std::nullopt;
    const std::string line = std::move(answers_.front());
    answers_.pop_front();
    if (line == "L .") return nodes;
    // "L n state since name<TAB>doing"
    const std::string_view rest = std::string_view(line).substr(2);
    const auto first = rest.find(' ');
    const auto second = rest.find(' ', first == std::string_view::npos ? first : first + 1);
    const auto third = second == std::string_view::npos ? second : rest.find(' ', second + 1);
    const auto tab = rest.find('\t');
    if (third == std::string_view::npos || tab == std::string_view::npos || tab < third) continue;
    const auto node = ParseNumber(rest.substr(0, first), 1, 65535);
    const auto since = ParseNumber(rest.substr(second + 1, third - second - 1), 0, 1LL << 40);
    // For "3 c 1700 Ann<TAB>chat" the blanks are at 1, 3 and 8: the state is exactly one
    // character, and the name runs from the third blank to the tab, so it may hold blanks itself.
    // A malformed line is skipped and the list goes on.
    if (!node || !since || second != first + 2) continue;
    ListedNode listed;
    listed.node = static_cast<unsigned>(*node);
    listed.state = rest[first + 1];
    listed.since = static_cast<std::time_t>(*since);
    listed.name = std::string(rest.substr(third + 1, tab - third - 1));
    listed.doing = std::string(rest.substr(tab + 1));
    nodes.push_back(std::move(listed));
  }
}

std::optional<std::string> NodeLink::Send(unsigned node, std::string_view text, int timeoutMs,
                                          const std::function<bool()>& cancelled) {
  if (fd_ < 0) return std::nullopt;
  Pump();
  answers_.clear();
  Status("S " + std::to_string(node) + " " + NoteText(text));
  if (!Await('R', timeoutMs, cancelled)) return std::nullopt;
  std::string outcome = answers_.front().substr(2);
  answers_.pop_front();
  return outcome;
}

}  // namespace bbshost
