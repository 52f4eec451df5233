// A node's local screen as the listener keeps it: the bytes the node renders for the sysop's
// terminal (ansi.h: text in UTF-8 or raw code page 437, SGR colours, clear screen, cursor moves,
// clear to the end of the line, CR, LF, backspace) interpreted into a screen grid, so that
// switching to the node draws the screen as it stands, however long the call has run and however
// its output was cut into reads: a sequence or a character split across two reads is taken whole.
// Sequences the renderer does not send are skipped whole.
//
// The grid is 80 by 24, the most the modules lay out; what scrolls off it is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostkit/screen.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

class NodeScreen {
 public:
  // `rawCp437`: the node sends characters as code page 437 bytes, not UTF-8.
  NodeScreen() = default;
  explicit NodeScreen(bool rawCp437) : rawCp437_(rawCp437) {}

  void Feed(std::string_view bytes);
  // The bytes that draw the screen on a terminal drawn as `look` says: cleared, the rows, the
  // cursor and the colour where the node left them, then the start of a sequence or character
  // not yet complete, so that the node's next bytes go on from there.
  [[nodiscard]] std::string Draw(const ConsoleLook& look) const;

  [[nodiscard]] const hostkit::Screen& screen() const { return screen_; }

 private:
  void Byte(unsigned char byte);
  void Control(char final);
  void Put(unsigned char cp437);

  enum class State { Text, Escape, Sequence, Character };
  bool rawCp437_ = false;
  hostkit::Screen screen_{80, 24};
  State state_ = State::Text;
  std::string pending_;  // the bytes of the sequence or character under way
  std::size_t need_ = 0;  // a character's bytes still to come
};

}  // namespace bbshost
