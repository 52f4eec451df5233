/*
 * Turns the console's bytes into a message for one node or for every caller. Start opens the node
 * stage, Feed decodes a batch and hands its keys to Key one by one, and Enter moves on to the text
 * and then ends it. Both ends set the stage to Off but leave node_ and text_ in place, to be read
 * after Send until the next Start.
 */
#include "hosts/bbshost/nodes/console_message.h"

#include <vector>

#include "host/host.h"
#include "hosts/bbshost/nodes/node_relay.h"

namespace bbshost {

void ConsoleMessage::Start() {
  stage_ = Stage::Node;
  digits_.clear();
  text_.clear();
  node_ = 0;
  decoder_ = KeyDecoder{};
}

ConsoleMessage::Step ConsoleMessage::Key(std::uint16_t code) {
  if (code == host::kKeyEsc) {
    stage_ = Stage::Off;
    return Step::Dropped;
  }
  std::string& typed = stage_ == Stage::Node ? digits_ : text_;
  if (code == host::kKeyBackspace) {
    if (!typed.empty()) typed.pop_back();
    return Step::Typing;
  }
  if (code == host::kKeyEnter) {
    if (stage_ == Stage::Node) {
      // digits_ is empty or a number from 1 to nodes_, so stoul can't throw here.
      node_ = digits_.empty() ? 0 : std::stoul(digits_);
      stage_ = Stage::Text;
      return Step::Typing;
    }
    stage_ = Stage::Off;
    // A text of which NoteText leaves nothing is dropped, not sent.
    return NoteText(text_).empty() ? Step::Dropped : Step::Send;
  }
  if (stage_ == Stage::Node) {
    // Only a number that is a node's: a digit that would make it larger is not taken.
    if (code < '0' || code > '9' || (digits_.empty() && code == '0')) return Step::Typing;
    // With 12 nodes, 1 and then 3 would make 13: the 3 is ignored and digits_ stays "1".
    if (std::stoul(digits_ + static_cast<char>(code)) > nodes_) return Step::Typing;
    digits_ += static_cast<char>(code);
  } else if (code >= 0x20 && code != 0x7F && code <= 0xFF && text_.size() < kNoteTextMax) {
    text_ += static_cast<char>(code);
  }
  return Step::Typing;
}

ConsoleMessage::Step ConsoleMessage::Feed(std::string_view bytes) {
  std::vector<bbshost::Key> keys;
  for (const char byte : bytes) decoder_.Feed(static_cast<std::uint8_t>(byte), keys);
  decoder_.Flush(keys);
  for (const bbshost::Key& key : keys) {
    // An extended key's code is no character and must not be typed as one.
    if (key.extended) continue;
    const Step step = Key(key.code);
    // Keys after the one that ended the message are discarded with the rest of the batch.
    if (step != Step::Typing) return step;
  }
  return Step::Typing;
}

std::string ConsoleMessage::Prompt() const {
  if (stage_ == Stage::Node) {
    return "Message to node (1-" + std::to_string(nodes_) + ", Enter: every caller, Esc: none): " +
           digits_;
  }
  if (stage_ == Stage::Text) {
    return "Message to " + (node_ == 0 ? std::string("every caller") : "node " + std::to_string(node_)) +
           ":\r\n" + text_;
  }
  return {};
}

}  // namespace bbshost
