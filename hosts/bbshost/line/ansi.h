// The one renderer from host output to ANSI terminal bytes.
//
// Module text arrives in code page 437 with the host's control bytes: colour codes (0x01-0x07,
// 0x11, see hostkit/screen.h), 0x0C clear screen, "\n", "\r" and backspace. The renderer turns it
// into UTF-8 with SGR colour sequences, "ESC[2J ESC[H" for a clear, and cursor sequences for
// HostGotoXY and HostClearEol. A colour change is sent only when the colour of what is drawn
// next differs from the colour last sent, so repeated or unused changes cost nothing. TABs are no
// screen bytes (the host waits for Enter at them) and other control bytes are not sent.
//
// PC attributes map to SGR as: foreground bits 0-2 -> 30-37 (90-97 when bit 3, "bright", is set),
// background bits 4-6 -> 40-47, bit 7 -> 5 (blink); PC colour order blue-green-red is turned into
// ANSI's red-green-blue order.
//
// Two switches thin the output for terminals and readers that want less: without colour no SGR
// sequence is sent (the NO_COLOR convention); without escapes (output into a pipe or a file)
// nothing but text goes out: a clear screen or a cursor move starts a new line unless one has
// just started, and a clear to the end of the line sends nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

// The SGR sequence that selects a PC attribute, e.g. 0x1E -> "\x1b[0;93;44m".
[[nodiscard]] std::string SgrFor(std::uint8_t attribute);

class AnsiRenderer {
 public:
  [[nodiscard]] std::string Text(std::string_view text);
  // The colour for what is drawn next; sends nothing by itself.
  void SetColour(std::uint8_t attribute) { wanted_ = attribute; }
  [[nodiscard]] std::string GotoXY(int column, int row);
  [[nodiscard]] std::string ClearEol();
  // Back to the terminal's own colours, e.g. when the program ends.
  [[nodiscard]] std::string Reset();

  [[nodiscard]] std::uint8_t colour() const { return wanted_; }

  // Characters as code page 437 bytes (a BBS terminal draws them itself) instead of UTF-8.
  void SetRawCp437(bool raw) { rawCp437_ = raw; }
  [[nodiscard]] bool rawCp437() const { return rawCp437_; }

  // Colour sequences on or off; with escapes off there are none either.
  void SetColours(bool on) { colours_ = on; }
  // Every escape sequence on or off: off gives plain text.
  void SetEscapes(bool on) { escapes_ = on; }
  // The rows of the window the output is shown in (0: not known). Modules lay out at most
  // kLaidOutRows rows; on a taller window the first cursor move after line output clears the rows
  // below them, so that a full-screen module (the split-screen chat) is not drawn over old lines.
  static constexpr int kLaidOutRows = 24;
  void SetWindowRows(int rows) { windowRows_ = rows; }
  [[nodiscard]] bool colours() const { return colours_ && escapes_; }
  [[nodiscard]] bool escapes() const { return escapes_; }

 private:
  void Sync(std::string& out);
  // Plain text: a new line in place of a screen clear or a cursor move, unless one just began.
  void NewLine(std::string& out);
  std::uint8_t wanted_ = 0x07;
  std::optional<std::uint8_t> sent_;  // unknown until the first change is sent
  bool rawCp437_ = false;
  bool colours_ = true;
  bool escapes_ = true;
  int windowRows_ = 0;
  bool belowCleared_ = false;  // the rows below kLaidOutRows are clear since the last line output
  bool atLineStart_ = true;  // in plain text: the last byte sent ended a line (or none was sent)
};

}  // namespace bbshost
