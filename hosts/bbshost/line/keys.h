// The one key decoder from terminal bytes to the keys modules read.
//
//   - Plain bytes are keys as they are, DEL and line ends folded as hostkit::KeyFold says (DEL is
//     Backspace; CR, LF and CR LF are one Enter), so that piped "text\n" and "text\r\n" both
//     end in one Enter.
//   - UTF-8 sequences become their code page 437 byte; characters that code page lacks, and
//     broken sequences, are dropped.
//   - ESC followed by 1, 2, 9, 0 or C/c (what a terminal sends for Alt and the key) becomes the
//     extended code of Alt-1, Alt-2, Alt-9, Alt-0 or Alt-C. ESC followed by another key is ESC and
//     then that key. Cursor and function-key sequences (ESC [ ... final byte, ESC O x) are dropped.
//   - An ESC with nothing after it is ESC once the input pauses (Flush).
#pragma once

#include <cstdint>
#include <vector>

#include "hostkit/dialogue.h"

namespace bbshost {

struct Key {
  std::uint16_t code = 0;  // 0-255, or an extended code (scan code in the high byte)
  bool extended = false;
  friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
 public:
  // Feeds one byte; the keys it completes are appended to `out`.
  void Feed(std::uint8_t byte, std::vector<Key>& out);
  // The input paused or ended: a waiting ESC becomes a key; a half sequence is dropped.
  void Flush(std::vector<Key>& out);
  // True while the decoder holds the start of a sequence (the reader should wait briefly for
  // its rest before calling Flush).
  [[nodiscard]] bool pending() const { return state_ != State::Ground; }
  // Bytes from 0x80 up are code page 437 keys as they are (a BBS terminal), not UTF-8.
  void SetRawCp437(bool raw) { rawCp437_ = raw; }

 private:
  enum class State { Ground, Escape, Csi, Ss3, Utf8 };
  void Ground(std::uint8_t byte, std::vector<Key>& out);
  State state_ = State::Ground;
  hostkit::KeyFold fold_;
  bool rawCp437_ = false;
  std::uint32_t codePoint_ = 0;
  int utf8Left_ = 0;
};

}  // namespace bbshost
