/*
 * Renders text, cursor moves and line clears once for each side, and sends the bytes to that
 * side's terminal if it has one and its switch is on.
 */
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

Sides::Sides(Terminal& console) : console_(console) { local_.terminal = &console_; }

// Goes to a switched-off side as well. Neither terminal is owned here, so both have to outlive
// this object.
Sides::~Sides() {
  for (Side* side : {&local_, &remote_}) {
    if (side->terminal == nullptr) continue;
    side->terminal->Send(side->renderer.Reset());
    side->terminal->Flush();
  }
}

void Sides::AttachRemote(Connection* remote) {
  line_ = remote;
  remote_.terminal = remote;
}

void Sides::Emit(std::string_view text) {
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) side->terminal->Send(side->renderer.Text(text));
  }
}

// Ignores the switches, so the two renderers agree on the colour when a side comes back on.
void Sides::SetColour(std::uint8_t attribute) {
  local_.renderer.SetColour(attribute);
  remote_.renderer.SetColour(attribute);
}

void Sides::GotoXY(int column, int row) {
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) {
      side->terminal->Send(side->renderer.GotoXY(column, row));
    }
  }
}

void Sides::ClearEol() {
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) side->terminal->Send(side->renderer.ClearEol());
  }
}

bool Sides::SetRemoteOutput(bool on) {
  const bool previous = remote_.on;
  remote_.on = on;
  return previous;
}

bool Sides::SetLocalOutput(bool on) {
  const bool previous = local_.on;
  local_.on = on;
  return previous;
}

void Sides::Notice(std::string_view text) {
  const bool remote = SetRemoteOutput(false);
  // Read before any text goes out, as the text may change it.
  const std::uint8_t colour = local_.renderer.colour();
  Emit("\x01");
  Emit(text);
  Emit("\n");
  local_.renderer.SetColour(colour);
  // Puts the old state back, not plain true: a side that was off stays off.
  SetRemoteOutput(remote);
}

void Sides::Bell() {
  if (local_.on) console_.Send("\a");
}

}  // namespace bbshost
