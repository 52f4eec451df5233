// The callers' side of who is on line and of messages between nodes (MENUS.INI's who, message
// and messages commands), over the node's link to the listener (node_link.h).
//
//   who        the nodes: number, the caller's name as the board shows names (WhoNames), since
//              when, and what the caller is doing; free nodes as waiting for a caller
//   message    a one-line message (at most 70 characters) to a node, or A for every other caller
//   messages   turns incoming messages from other callers off, or on again, for this call
//
// Messages are shown by ShowNotes, which the call runs only where the host itself waits for a
// key (the menu, a More prompt), so a message never lands inside a module's screen.
#pragma once

#include <functional>
#include <string>

#include "hosts/bbshost/nodes/node_link.h"
#include "hosts/bbshost/call/standin_host.h"

namespace bbshost {

class OnlineCommands {
 public:
  // `ending` tells whether the call is ending, so that no wait for the listener outlasts it.
  OnlineCommands(StandInHost& host, NodeLink& link, unsigned node, std::function<bool()> ending)
      : host_(host), link_(link), node_(node), ending_(std::move(ending)) {}

  void Who();
  void Message();
  void ToggleMessages();
  // Shows every message waiting, each once, starting on a line of its own; false for none.
  bool ShowNotes();

 private:
  StandInHost& host_;
  NodeLink& link_;
  unsigned node_;
  std::function<bool()> ending_;
  bool quiet_ = false;
};

}  // namespace bbshost
