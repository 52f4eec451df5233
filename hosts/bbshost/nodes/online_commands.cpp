/*
 * Carries out the callers' commands for seeing and writing to other nodes, asking the listener
 * over link_ and printing the result through host_. Who and Message give the listener at most
 * kAnswerMs to answer, and print kNotAvailable when no answer comes. ToggleMessages reports the
 * caller's choice as a status line. ShowNotes works the other way round and prints what the link
 * has received.
 */
#include "hosts/bbshost/nodes/online_commands.h"

#include <cstdio>
#include <ctime>

#include "host/host.h"
#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/board/board_text.h"

namespace bbshost {

namespace {
// The listener answers within a moment; this is only the bound of a wait that never blocks a
// stop or a hang-up (those end it at once).
constexpr int kAnswerMs = 3000;
constexpr char kNotAvailable[] = "\x04The other nodes can't be reached now.\x07\n";
}  // namespace

void OnlineCommands::Who() {
  const auto nodes = link_.List(kAnswerMs, ending_);
  if (!nodes) {
    host_.Announce(kNotAvailable);
    return;
  }
  host_.Announce("\n\x06Who is on line\x07\n\n\x03Node  Caller                               Since  Doing\x07\n");
  host_.StartPage();
  for (const ListedNode& listed : *nodes) {
    char line[160];
    if (listed.state == 'c') {
      std::tm local{};
      localtime_r(&listed.since, &local);
      char since[8];
      std::strftime(since, sizeof since, "%H:%M", &local);
      // The name is padded or cut to 36 bytes and the activity cut to 28, so a row stays well
      // within the 160 bytes of `line`.
      std::snprintf(line, sizeof line, "%4u  %s%-36.36s\x07 %-5s  %.28s\n", listed.node,
                    listed.node == node_ ? "\x0E" : "\x0F", listed.name.c_str(), since,
                    listed.doing.empty() ? "menu" : listed.doing.c_str());
    } else {
      std::snprintf(line, sizeof line, "%4u  %s\n", listed.node,
                    listed.state == 'l' ? "(a caller logging in)" : "(waiting for a caller)");
    }
    host_.Announce(line);
    if (!host_.MorePrompt()) break;
  }
}

void OnlineCommands::Message() {
  host_.Announce("\x03Send a message to which node (A: every caller, Enter: none)? \x0F");
  const std::string target = host_.InputLine(3, host::kInputText);
  host_.Announce("\x07\n");
  if (target.empty() || ending_()) return;
  // Node 0 stands for every caller: A leaves it in place, and a typed number starts at 1.
  unsigned node = 0;
  if (target != "a" && target != "A") {
    const auto number = ParseNumber(target, 1, 65535);
    // Digits alone are accepted, so "+5" or "5x" is refused whatever ParseNumber makes of it.
    if (!number || target.find_first_not_of("0123456789") != std::string::npos) {
      host_.Announce("\x04That is no node number.\x07\n");
      return;
    }
    node = static_cast<unsigned>(*number);
  }
  char prompt[80];
  std::snprintf(prompt, sizeof prompt, "\x03Message (at most %zu characters):\n\x0F", kNoteTextMax);
  host_.Announce(prompt);
  const std::string text = host_.InputLine(kNoteTextMax, host::kInputText);
  host_.Announce("\x07\n");
  // The call may have begun to end while the caller was typing; nothing is sent then.
  if (ending_()) return;
  if (NoteText(text).empty()) {
    host_.Announce("\x07No message sent.\n");
    return;
  }
  const auto outcome = link_.Send(node, text, kAnswerMs, ending_);
  if (!outcome) {
    host_.Announce(kNotAvailable);
    return;
  }
  host_.Announce("\x0A" + *outcome + "\x07\n");
}

void OnlineCommands::ToggleMessages() {
  // ShowNotes does not consult quiet_ and prints whatever note the link holds.
  quiet_ = !quiet_;
  link_.Status(quiet_ ? "Q 1" : "Q 0");
  host_.Announce(quiet_ ? "\x0AMessages from other callers are off for this call.\x07\n"
                        : "\x0AMessages from other callers are on again.\x07\n");
}

bool OnlineCommands::ShowNotes() {
  link_.Pump();
  if (!link_.HasNote()) return false;
  // Both sides, whatever a module switched off: the message is for the caller.
  const bool local = host_.SetLocalOutput(true);
  // Each setter hands back the earlier setting, and both are put back at the end, so a module's
  // choice survives the note.
  const bool remote = host_.SetRemoteOutput(true);
  host_.SetColour(0x07);
  // Wipes the line the cursor stands on, such as a prompt, before the first note is printed.
  host_.Write("\r");
  host_.ClearEol();
  while (const auto note = link_.TakeNote()) {
    // A note with no sender is printed without the "Message from" heading.
    if (note->from.empty()) {
      host_.Announce("\x0E" + note->text + "\x07\n");
    } else {
      host_.Announce("\x0EMessage from " + note->from + ":\x07\n  \x0F" + note->text + "\x07\n");
    }
  }
  host_.SetLocalOutput(local);
  host_.SetRemoteOutput(remote);
  return true;
}

}  // namespace bbshost
