/*
 * Decodes terminal bytes one at a time with a state machine, so a sequence may be split over
 * several reads. Ground takes the bytes outside a sequence and is entered again with a byte that
 * breaks one off, so that this byte still counts. The state lasts between Feed calls until Flush
 * ends it.
 */
#include "hosts/bbshost/line/keys.h"

#include "dos/dos.h"
#include "host/host.h"

namespace bbshost {

void KeyDecoder::Ground(std::uint8_t byte, std::vector<Key>& out) {
  // Every byte counts for the fold's CR LF, also one that starts a sequence.
  const auto folded = fold_.Key(byte);
  if (byte == host::kKeyEsc) {
    state_ = State::Escape;
    return;
  }
  // Tested after ESC and before the UTF-8 lead bytes: raw mode keeps escape sequences but never
  // enters Utf8.
  if (byte >= 0x80 && rawCp437_) {
    out.push_back({byte, false});
    return;
  }
  if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::Utf8;
    utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    codePoint_ = byte & (byte >= 0xF0 ? 0x07u : byte >= 0xE0 ? 0x0Fu : 0x1Fu);
    return;
  }
  if (byte >= 0x80) return;  // a stray continuation or invalid lead byte
  if (folded) out.push_back({static_cast<std::uint16_t>(*folded), false});
}

void KeyDecoder::Feed(std::uint8_t byte, std::vector<Key>& out) {
  switch (state_) {
    case State::Ground:
      Ground(byte, out);
      return;
    case State::Escape:
      state_ = State::Ground;
      switch (byte) {
        case '1': out.push_back({host::kKeyAlt1, true}); return;
        case '2': out.push_back({host::kKeyAlt2, true}); return;
        case '9': out.push_back({host::kKeyAlt9, true}); return;
        case '0': out.push_back({host::kKeyAlt0, true}); return;
        case 'c':
        case 'C': out.push_back({host::kKeyAltC, true}); return;
        case '[': state_ = State::Csi; return;
        case 'O': state_ = State::Ss3; return;
        default:
          // For ESC ESC the first becomes a key and Ground makes the second wait in Escape again.
          out.push_back({host::kKeyEsc, false});
          Ground(byte, out);
          return;
      }
    case State::Csi:
      // Parameter and intermediate bytes go on; a final byte ends the sequence.
      if (byte >= 0x40 && byte <= 0x7E) state_ = State::Ground;
      else if (byte < 0x20 || byte > 0x3F) state_ = State::Ground;  // broken: drop it
      return;
    case State::Ss3:
      state_ = State::Ground;
      return;
    case State::Utf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::Ground;
        Ground(byte, out);
        return;
      }
      // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9.
      codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
      if (--utf8Left_ > 0) return;
      state_ = State::Ground;
      if (const auto cp437 = dos::Cp437ByteOf(codePoint_)) out.push_back({*cp437, false});
      return;
  }
}

void KeyDecoder::Flush(std::vector<Key>& out) {
  // Only a lone ESC is a key by itself; an unfinished Csi, Ss3 or Utf8 sequence yields nothing.
  if (state_ == State::Escape) out.push_back({host::kKeyEsc, false});
  state_ = State::Ground;
}

}  // namespace bbshost
