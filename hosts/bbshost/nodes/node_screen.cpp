/*
 * Follows the bytes sent to a caller's terminal and keeps the resulting screen, so that it can be
 * drawn afresh at any moment. Feed passes each byte to a small state machine that collects escape
 * sequences and UTF-8 characters in pending_, which may span several calls of Feed. Finished
 * sequences go to Control and finished characters to Put, and both change screen_. Draw writes out
 * that screen and then the unfinished bytes in pending_, so that the stream can go on from the
 * same point.
 */
#include "hosts/bbshost/nodes/node_screen.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/line/ansi.h"

namespace bbshost {

namespace {

// A longer sequence is none the renderer sends: it is skipped, and not replayed.
constexpr std::size_t kSequenceMax = 32;
// ANSI colour number (red-green-blue) to PC colour number (blue-green-red).
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits at semicolons: "1;31" gives 1 and 31, and empty text gives a single 0. Digits are ignored
// once a value reaches 10000, so it stays below 100000 and cannot overflow.
[[nodiscard]] std::vector<int> Parameters(std::string_view text) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(';', start);
    const std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    int value = 0;
    for (const char c : part) {
      if (c >= '0' && c <= '9' && value < 10000) value = value * 10 + (c - '0');
    }
    out.push_back(value);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// In the attribute byte the low three bits are the foreground, 0x08 is bright, 0x70 the background
// and 0x80 blinking. Starting from 0x07, "1;31;44" gives 0x0F, then 0x0C, then 0x1C. Codes 30 to
// 37 keep the bright bit, 90 to 97 set it and 39 clears it.
[[nodiscard]] std::uint8_t Sgr(std::uint8_t attribute, const std::vector<int>& parameters) {
  for (const int p : parameters) {
    if (p == 0) attribute = hostkit::kDefaultAttribute;
    else if (p == 1) attribute |= 0x08;
    else if (p == 22) attribute &= 0xF7;
    else if (p == 5) attribute |= 0x80;
    else if (p == 25) attribute &= 0x7F;
    else if (p >= 30 && p <= 37) attribute = static_cast<std::uint8_t>((attribute & 0xF8) | kPcColour[p - 30]);
    else if (p == 39) attribute = static_cast<std::uint8_t>((attribute & 0xF0) | 0x07);
    else if (p >= 90 && p <= 97) attribute = static_cast<std::uint8_t>((attribute & 0xF0) | 0x08 | kPcColour[p - 90]);
    else if (p >= 40 && p <= 47) attribute = static_cast<std::uint8_t>((attribute & 0x8F) | (kPcColour[p - 40] << 4));
    else if (p == 49) attribute &= 0x8F;
  }
  return attribute;
}

}  // namespace

void NodeScreen::Feed(std::string_view bytes) {
  for (const char c : bytes) Byte(static_cast<unsigned char>(c));
}

void NodeScreen::Put(unsigned char cp437) {
  // Control bytes are the screen's own codes (colours, clear): never drawn as characters.
  if (cp437 < 0x20 || cp437 == 0x7F) return;
  screen_.PutChar(static_cast<char>(cp437));
}

void NodeScreen::Byte(unsigned char byte) {
  switch (state_) {
    case State::Escape:
      if (byte == '[') {
        state_ = State::Sequence;
        pending_ += static_cast<char>(byte);
      } else {
        state_ = State::Text;  // a two-byte sequence: nothing the screen shows
        pending_.clear();
      }
      return;
    case State::Sequence:
      // A byte from 0x40 to 0x7E ends the sequence and names its function; the others are
      // collected as parameters.
      if (byte >= 0x40 && byte <= 0x7E) {
        const bool whole = pending_.size() <= kSequenceMax;
        const std::string parameters = whole ? pending_.substr(2) : std::string();
        state_ = State::Text;
        pending_.clear();
        if (whole) {
          pending_ = parameters;  // Control reads them from here
          Control(static_cast<char>(byte));
          pending_.clear();
        }
      } else if (pending_.size() <= kSequenceMax) {
        // Collecting stops at 33 bytes, one over the limit, and that extra byte is what marks the
        // sequence as too long when its final byte comes.
        pending_ += static_cast<char>(byte);
      }
      return;
    case State::Character:
      if ((byte & 0xC0) != 0x80) {
        // Not a continuation: the character is broken; take this byte afresh.
        state_ = State::Text;
        pending_.clear();
        // The state is Text again by now, so this call goes no deeper than one level.
        Byte(byte);
        return;
      }
      pending_ += static_cast<char>(byte);
      if (--need_ == 0) {
        state_ = State::Text;
        // A character without a single code page 437 byte is left out, and the cursor does not
        // move for it.
        if (const auto cp437 = dos::Utf8ToCp437(pending_); cp437 && cp437->size() == 1) {
          Put(static_cast<unsigned char>((*cp437)[0]));
        }
        pending_.clear();
      }
      return;
    case State::Text:
      break;
  }
  if (byte == 0x1B) {
    state_ = State::Escape;
    pending_.assign(1, '\x1b');
  } else if (byte == '\n' || byte == '\r' || byte == '\b') {
    const char c = static_cast<char>(byte);
    // These move the cursor and so go through Write; Put would discard them as control bytes.
    screen_.Write(std::string_view(&c, 1));
  } else if (byte >= 0x80 && !rawCp437_) {
    // The lead byte tells how many bytes follow: 0xC3 0xA9 needs one more and becomes 0x82 in code
    // page 437.
    need_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (need_ == 0) return;  // a stray continuation byte
    state_ = State::Character;
    pending_.assign(1, static_cast<char>(byte));
  } else {
    Put(byte);
  }
}

void NodeScreen::Control(char final) {
  const std::vector<int> p = Parameters(pending_);
  auto at = [&](std::size_t i, int fallback) {
    // A missing parameter and a 0 both mean the default, so a bare "H" goes to column 1, row 1.
    return i < p.size() && p[i] != 0 ? p[i] : fallback;
  };
  const int column = screen_.cursorColumn();
  const int row = screen_.cursorRow();
  switch (final) {
    case 'm':
      screen_.SetAttribute(Sgr(screen_.attribute(), p));
      break;
    case 'J':
      if (at(0, 0) == 2) {
        // The whole screen, in the current colour; the cursor stays (the renderer homes it).
        screen_.Clear();
        screen_.GotoXY(column, row);
      }
      break;
    case 'H':
    case 'f':
      // The sequence gives the row first and GotoXY takes the column first: "5;10H" becomes
      // GotoXY(10, 5).
      screen_.GotoXY(at(1, 1), at(0, 1));
      break;
    case 'K':
      if (at(0, 0) == 0) screen_.ClearEol();
      break;
    case 'A': screen_.GotoXY(column, row - at(0, 1)); break;
    case 'B': screen_.GotoXY(column, row + at(0, 1)); break;
    case 'C': screen_.GotoXY(column + at(0, 1), row); break;
    case 'D': screen_.GotoXY(column - at(0, 1), row); break;
    default: break;
  }
}

std::string NodeScreen::Draw(const ConsoleLook& look) const {
  std::string out = look.colours ? "\x1b[0m\x1b[2J\x1b[H" : "\x1b[2J\x1b[H";
  AnsiRenderer renderer;
  renderer.SetRawCp437(look.rawCp437);
  renderer.SetColours(look.colours);
  // The terminal has just been cleared, so blank cells at the end of a row need not be sent: a row
  // holding only "Hi" ends at column 2.
  const hostkit::Cell blank{};
  for (int row = 1; row <= screen_.rows(); ++row) {
    int last = screen_.columns();
    while (last > 0 && screen_.At(last, row) == blank) --last;
    if (last == 0) continue;
    out += renderer.GotoXY(1, row);
    for (int column = 1; column <= last; ++column) {
      const hostkit::Cell cell = screen_.At(column, row);
      renderer.SetColour(cell.attribute);
      out += renderer.Text(std::string_view(&cell.ch, 1));
    }
  }
  out += renderer.GotoXY(screen_.cursorColumn(), screen_.cursorRow());
  // The renderer was left in the colour of the last cell drawn, which may differ from the one the
  // next text is to have.
  if (look.colours) out += SgrFor(screen_.attribute());
  // An overlong sequence was not kept whole, so its stored start is left out.
  if (state_ == State::Sequence && pending_.size() > kSequenceMax) return out;
  // In the middle of a sequence or character this sends its first bytes, and the bytes that come
  // next complete it. Between them pending_ is empty and adds nothing.
  return out + pending_;
}

}  // namespace bbshost
