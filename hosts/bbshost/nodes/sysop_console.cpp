/*
 * Draws the sysop's terminal and acts on the keys typed there. view_ decides both: 0 is the node
 * list, any other value the node whose screen is shown. ConsoleKeys reads the keys and passes them
 * to MessageKeys while a message is being typed, to ListKey at the list, or to the viewed node's
 * socket. Those handlers change typed_, notice_, messageOutcome_ and view_, and DrawList paints
 * the whole list again from that state, so a change shows once DrawList has run.
 */
#include "hosts/bbshost/nodes/sysop_console.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "hosts/bbshost/nodes/listener_parts.h"

namespace bbshost {

// Goes on after a short write or an interrupted one; any other failure drops the rest without
// telling the caller.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Does nothing while a node's screen is shown, so it can be called after any change without
// painting over that screen.
void Listener::DrawList() {
  if (!console_ || view_ != 0) return;
  std::string out = std::string(Colour("\x1b[0m")) + "\x1b[2J\x1b[H" + Colour("\x1b[1;36m") +
                    ForTerminal(settings_.bbsName) + Colour("\x1b[0m") + " on " + where_ + "\r\n\r\n" +
                    Colour("\x1b[1m") + "Node  Caller                               On since  Doing" +
                    Colour("\x1b[0m") + "\r\n";
  // Slot 0 is no node: node numbers start at 1, which leaves 0 free to mean the list in view_.
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    const NodeSlot& slot = nodes_[n];
    char line[256];
    if (!slot.busy()) {
      std::snprintf(line, sizeof line, "%4zu  (waiting for a caller)\r\n", n);
    } else {
      std::tm local{};
      localtime_r(&slot.since, &local);
      char since[16];
      std::strftime(since, sizeof since, "%H:%M:%S", &local);
      const std::string who = slot.user.empty() ? "(logging in from " + slot.peer + ")" : slot.user;
      // The name fills at least 36 columns and is cut at 80 bytes, the activity at 60, so a row
      // stays well inside line.
      std::snprintf(line, sizeof line, "%4zu  %-36.80s %-9s %.60s\r\n", n, who.c_str(), since,
                    slot.doing.empty() ? "menu" : slot.doing.c_str());
    }
    out += line;
  }
  const std::size_t last = nodes_.size() - 1;
  char keys[160];
  std::snprintf(keys, sizeof keys, "\r\n1-%zu%s: view that node (its screen, your keys and hot keys go to it)\r\n",
                last, last > 9 ? " (Enter after a number that can go on)" : "");
  out += keys;
  out += "Ctrl-]: back to this list    Q: stop the board (the calls are saved)\r\n";
  out += "M: send the callers a message\r\n";
  out += "U: lift every address ban and account lock";
  const AttemptState held = defence_.Current();
  if (!held.bans.empty() || !held.locks.empty()) {
    out += " (" + std::to_string(held.bans.size()) + " banned, " +
           std::to_string(held.locks.size()) + " locked:";
    for (const auto& lock : held.locks) out += " " + ForTerminal(lock.who);
    out += ")";
  }
  out += "\r\n";
  if (!notice_.empty()) out += notice_ + "\r\n";
  if (!typed_.empty()) out += "\r\nNode: " + typed_;
  if (message_.active()) {
    out += "\r\n" + ForTerminal(message_.Prompt());
  } else if (!messageOutcome_.empty()) {
    out += "\r\n" + ForTerminal(messageOutcome_);
  }
  WriteAll(STDOUT_FILENO, out);
}

// Sets view_ even without a console; only the drawing is left out then.
void Listener::Show(std::size_t view) {
  view_ = view;
  if (!console_) return;
  if (view_ == 0) {
    DrawList();
    return;
  }
  const std::string out =
      nodes_[view_].busy()
          ? nodes_[view_].screen.Draw(look_)
          : std::string(Colour("\x1b[0m")) + "\x1b[2J\x1b[H" + "Node " + std::to_string(view_) +
                " has no caller.\r\n";
  WriteAll(STDOUT_FILENO, out);
}

// Takes what one read gives, up to 256 bytes. view_ and message_ are looked at again for each
// byte, since a key may change them: in "2x" typed at the list of a nine-node board, the 2 opens
// node 2 and the x already goes to it.
void Listener::ConsoleKeys() {
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The sysop's terminal hung up (a raw terminal reads no end of file otherwise): the board
    // stops as Q stops it, every call saved.
    console_ = false;
    stopping_ = true;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const auto key = static_cast<unsigned char>(buffer[i]);
    if (view_ == 0 && message_.active()) {
      // The message takes the rest of the read in one piece, so the loop must end here or those
      // bytes would be handled twice.
      MessageKeys(std::string_view(buffer + i, static_cast<std::size_t>(n - i)));
      return;
    }
    if (view_ == 0) {
      ListKey(key);
    } else if (key == kBackToList) {
      Show(0);
    } else if (nodes_[view_].busy() && nodes_[view_].console >= 0) {
      // The sysop's keys, hot keys included (ESC and the key), go to the node's local side.
      (void)::send(nodes_[view_].console, &buffer[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
}

// Collects a node number in typed_ or runs a command letter. The letters count only while no
// number is begun; Escape clears the number and Backspace takes back a digit.
void Listener::ListKey(unsigned char key) {
  const std::size_t last = nodes_.size() - 1;
  const std::size_t before = typed_.size();
  // At most three digits and no leading zero, so std::stoul below gets a short number that is at
  // least 1.
  if (key >= '0' && key <= '9' && typed_.size() < 3 && !(typed_.empty() && key == '0')) {
    typed_ += static_cast<char>(key);
    const std::size_t number = std::stoul(typed_);
    // A number no further digit can make a node number views the node at once (every digit
    // when there are at most nine nodes); another waits for Enter or its next digit.
    if (number > last) {
      // With 12 nodes, 1 waits (10 is still possible), 1 then 2 shows node 12 at once, 2 shows
      // node 2 at once (20 is too high), and 1 then 5 is dropped here.
      typed_.clear();
    } else if (number * 10 > last) {
      typed_.clear();
      Show(number);
      return;
    }
  } else if ((key == '\r' || key == '\n') && !typed_.empty()) {
    const std::size_t number = std::stoul(typed_);
    typed_.clear();
    Show(number);
    return;
  } else if ((key == 0x7F || key == 0x08) && !typed_.empty()) {
    typed_.pop_back();
  } else if (key == 0x1B) {
    typed_.clear();
  } else if ((key == 'q' || key == 'Q') && typed_.empty()) {
    stopping_ = true;
  } else if ((key == 'u' || key == 'U') && typed_.empty()) {
    LiftDefence();
    DrawList();
    return;
  } else if ((key == 'm' || key == 'M') && typed_.empty()) {
    message_.Start();
    DrawList();
    return;
  }
  // Draws again when the typed number changed or is still on the screen; a key that means nothing
  // at an empty prompt causes no redraw.
  if (typed_.size() != before || !typed_.empty()) DrawList();
}

// Feeds the typed bytes to the message and keeps the result in messageOutcome_, which the list
// shows once the message is no longer active.
void Listener::MessageKeys(std::string_view bytes) {
  switch (message_.Feed(bytes)) {
    case ConsoleMessage::Step::Typing: break;
    case ConsoleMessage::Step::Dropped: messageOutcome_.clear(); break;
    case ConsoleMessage::Step::Send:
      messageOutcome_ = relay_.SysopMessage(message_.node(), message_.text());
      Log(0, "Sysop's message: " + messageOutcome_);
      FlushRelay();
      break;
  }
  DrawList();
}

// An empty result means that the attempts file could not be written; the notice then says so and
// nothing is logged. Drawing is left to the caller.
void Listener::LiftDefence() {
  const auto lifted = defence_.LiftAll();
  notice_ = lifted ? "Lifted " + std::to_string(*lifted) + " bans and locks."
                   : "The bans and locks can't be lifted: " + std::string(kAttemptsFileName) +
                         " can't be written.";
  if (lifted) Log(0, "The sysop lifted " + std::to_string(*lifted) + " bans and locks");
}

}  // namespace bbshost
