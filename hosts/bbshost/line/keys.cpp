#include "hosts/bbshost/line/keys.h"

#include <algorithm>
#include <array>

#include "host/host.h"
#include "dos/dos.h"

namespace bbshost {

namespace {

std::uint32_t DecodeUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() == 2) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if (text.size() == 3) return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  return 0;
}

// The code page 437 byte of a code point, from the table dos::Cp437ToUtf8 translates with;
// nothing for ASCII and for characters the code page lacks.
std::optional<std::uint8_t> Cp437ByteFor(std::uint32_t codePoint) {
  static const std::array<std::uint16_t, 128> high = [] {
    std::array<std::uint16_t, 128> table{};
    for (int b = 0x80; b < 0x100; ++b) {
      const char c = static_cast<char>(b);
      table[static_cast<std::size_t>(b - 0x80)] =
          static_cast<std::uint16_t>(DecodeUtf8(dos::Cp437ToUtf8(std::string_view(&c, 1))));
    }
    return table;
  }();
  const auto* found = std::find(high.begin(), high.end(), codePoint);
  if (codePoint < 0x80 || found == high.end()) return std::nullopt;
  return static_cast<std::uint8_t>(0x80 + (found - high.begin()));
}

}  // namespace

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Code page 437 lies within the first 64K code points: two- and three-byte sequences.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    }
    const auto byte = Cp437ByteFor(DecodeUtf8(text.substr(i, length)));
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    i += length;
  }
  return out;
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<Key>& out) {
  const bool wasAfterCr = afterCr_;
  afterCr_ = false;
  if (byte == host::kKeyEsc) {
    state_ = State::Escape;
    return;
  }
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
  if (byte == '\r') {
    afterCr_ = true;
    out.push_back({host::kKeyEnter, false});
    return;
  }
  if (byte == '\n') {
    if (!wasAfterCr) out.push_back({host::kKeyEnter, false});
    return;
  }
  if (byte == 0x7F) byte = host::kKeyBackspace;
  out.push_back({byte, false});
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
      codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
      if (--utf8Left_ > 0) return;
      state_ = State::Ground;
      if (const auto cp437 = Cp437ByteFor(codePoint_)) out.push_back({*cp437, false});
      return;
  }
}

void KeyDecoder::Flush(std::vector<Key>& out) {
  if (state_ == State::Escape) out.push_back({host::kKeyEsc, false});
  state_ = State::Ground;
}

}  // namespace bbshost
