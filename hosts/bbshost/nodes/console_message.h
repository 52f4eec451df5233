// The sysop's message from the console's node list (the M key): the node to send it to (Enter
// alone: every caller), then the line, each ended by Enter; Esc drops it. The console's bytes
// are decoded as the nodes decode keys (UTF-8, or raw code page 437 for a BBS terminal), so the
// text is code page 437 like every message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hosts/bbshost/line/keys.h"

namespace bbshost {

class ConsoleMessage {
 public:
  enum class Step { Typing, Send, Dropped };

  ConsoleMessage(std::size_t nodes, bool rawCp437) : nodes_(nodes) { decoder_.SetRawCp437(rawCp437); }

  void Start();
  [[nodiscard]] bool active() const { return stage_ != Stage::Off; }
  // The console's bytes, as many as came at once.
  [[nodiscard]] Step Feed(std::string_view bytes);
  // What stands below the list while the message is typed (code page 437).
  [[nodiscard]] std::string Prompt() const;
  // Once Feed said Send: the node (0: every caller) and the text.
  [[nodiscard]] std::size_t node() const { return node_; }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  enum class Stage { Off, Node, Text };
  [[nodiscard]] Step Key(std::uint16_t code);

  std::size_t nodes_;
  KeyDecoder decoder_;
  Stage stage_ = Stage::Off;
  std::string digits_;
  std::size_t node_ = 0;
  std::string text_;
};

}  // namespace bbshost
