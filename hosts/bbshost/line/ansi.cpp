/*
 * Builds the byte strings for host text and cursor requests and returns them; nothing is written
 * to a terminal here. Colour codes in the text only change the wanted colour, and Sync emits it
 * just before a glyph or a clear needs it. The colour last sent, the line-start flag and the
 * cleared-rows flag carry over between calls, so the strings must go out in call order.
 */
#include "hosts/bbshost/line/ansi.h"

#include <array>
#include <cstdio>

#include "hostkit/screen.h"
#include "dos/ascii.h"
#include "dos/dos.h"

namespace bbshost {

namespace {
// PC colour number (bit 0 blue, bit 1 green, bit 2 red) to ANSI colour number.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string SgrFor(std::uint8_t attribute) {
  const int foreground = kAnsiColour[attribute & 0x07];
  const bool bright = (attribute & 0x08) != 0;
  const int background = kAnsiColour[(attribute >> 4) & 0x07];
  char text[32];
  // The leading 0 drops a blink left by the attribute before. 0x9C gives foreground 4 -> 1, bright
  // 91, background 1 -> 4, 44, and blink: "0;91;44;5".
  std::snprintf(text, sizeof text, "\x1b[0;%d;%d%sm", (bright ? 90 : 30) + foreground,
                40 + background, (attribute & 0x80) != 0 ? ";5" : "");
  return text;
}

void AnsiRenderer::NewLine(std::string& out) {
  if (!atLineStart_) out += '\n';
  atLineStart_ = true;
}

void AnsiRenderer::Sync(std::string& out) {
  if (!colours()) return;
  // While sent_ is empty the terminal's colour is unknown, so even the default 0x07 is sent.
  if (sent_ && *sent_ == wanted_) return;
  out += SgrFor(wanted_);
  sent_ = wanted_;
}

std::string AnsiRenderer::Text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const auto colour = hostkit::ColourCodeAttribute(byte)) {
      wanted_ = *colour;
      continue;
    }
    switch (byte) {
      case '\n':
        out += '\n';
        atLineStart_ = true;
        belowCleared_ = false;  // line output may reach the rows below, or scroll
        continue;
      case '\r': out += '\r'; continue;
      case 0x08: out += '\b'; continue;
      case 0x0C:
        if (!escapes_) {
          NewLine(out);
          continue;
        }
        Sync(out);  // the screen clears in the current colour
        out += "\x1b[2J\x1b[H";
        continue;
      default: break;
    }
    if (dos::IsControl(c)) continue;  // no glyph on a terminal
    Sync(out);
    atLineStart_ = false;
    if (rawCp437_) {
      out += c;
    } else {
      out += dos::Cp437Glyph(byte);
    }
  }
  return out;
}

std::string AnsiRenderer::GotoXY(int column, int row) {
  if (!escapes_) {
    std::string out;
    NewLine(out);
    return out;
  }
  std::string out;
  // Row 25 is the first below kLaidOutRows. This must come before the requested move, since it
  // leaves the cursor there.
  if (windowRows_ > kLaidOutRows && !belowCleared_) {
    Sync(out);  // cleared in the current colour, as a clear screen is
    out += "\x1b[25;1H\x1b[J";
    belowCleared_ = true;
  }
  char text[32];
  // The sequence takes the row first and counts from 1, so zero or negative positions become 1.
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row < 1 ? 1 : row, column < 1 ? 1 : column);
  return out + text;
}

std::string AnsiRenderer::ClearEol() {
  std::string out;
  if (!escapes_) return out;
  Sync(out);
  out += "\x1b[K";
  return out;
}

std::string AnsiRenderer::Reset() {
  // Forgotten even with colours off, so the next glyph drawn in colour sends its attribute again.
  sent_.reset();
  if (!colours()) return {};
  return "\x1b[0m";
}

}  // namespace bbshost
