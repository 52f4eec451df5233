// The telnet layer on a caller's byte stream, fed in pieces of any size (a piece may be repeated,
// so that a run reaches past the subnegotiation buffer), then the data through the key decoder,
// and a data text sent back to the caller. A run fails when
//   - the answers to what the caller sent are more than 9 bytes for each 3 bytes received (one
//     refusal, or an agreement and the terminal-type question, per command) or than the data
//     that came in;
//   - the data holds a line feed or a NUL (line ends reach the host as one CR), or more bytes
//     than came in;
//   - a subnegotiation past 16384 bytes does not end the session (failed(), the line hangs up);
//   - the terminal type is longer than 40 characters or holds anything but printable ASCII;
//   - a key is not a plain key from 0 to 255 or one of the extended Alt keys;
//   - sent data comes out with a lone 0xFF, or does not read back as it was sent: 0xFF doubled,
//     "\n" and CR LF as one CR LF, and before binary a lone CR as CR NUL (never a bare CR).
// The input: the pieces' sizes and repeat counts come from its end, the bytes from its start; the
// first byte chooses raw code page 437 keys and a caller who agreed to binary.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "host/host.h"
#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/line/telnet.h"

namespace {

constexpr unsigned char IAC = 0xFF, SB = 0xFA;
constexpr std::size_t kSubnegotiationMax = 16384;
constexpr std::size_t kFedMax = 2 * kSubnegotiationMax + 64;

// The longest subnegotiation body in the stream so far, read the way the protocol reads it: from
// IAC SB and its option byte to IAC SE, IAC IAC counting once. What the protocol calls broken
// (IAC and another byte inside) fails the session by itself, so the count just starts again.
class SubnegotiationLength {
 public:
  void Feed(std::string_view bytes) {
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      switch (state_) {
        case State::Data: if (c == IAC) state_ = State::Iac; break;
        case State::Iac:
          if (c == SB) state_ = State::Option;
          else if (c >= 0xFB && c <= 0xFE) state_ = State::Verb;
          else state_ = State::Data;
          break;
        case State::Verb: state_ = State::Data; break;
        case State::Option: state_ = State::Body; length_ = 0; break;
        case State::Body:
          if (c == IAC) state_ = State::BodyIac;
          else Grow();
          break;
        case State::BodyIac:
          if (c == IAC) {
            Grow();
            state_ = State::Body;
          } else {
            state_ = State::Data;  // SE, or a broken sequence
          }
          break;
      }
    }
  }
  [[nodiscard]] std::size_t longest() const { return longest_; }

 private:
  void Grow() {
    ++length_;
    if (length_ > longest_) longest_ = length_;
  }
  enum class State { Data, Iac, Verb, Option, Body, BodyIac } state_ = State::Data;
  std::size_t length_ = 0;
  std::size_t longest_ = 0;
};

bool AllowedKey(const bbshost::Key& key) {
  if (!key.extended) return key.code <= 0xFF;
  for (const int alt : {host::kKeyAlt1, host::kKeyAlt2, host::kKeyAlt9, host::kKeyAlt0,
                        host::kKeyAltC}) {
    if (key.code == alt) return true;
  }
  return false;
}

// The data a Send put on the wire, with the escapes undone (CR LF read as "\n"); false for a
// lone 0xFF, or before binary a line feed without its CR or a CR followed by anything but LF or
// NUL.
bool ReadBack(std::string_view wire, bool binary, std::string& data) {
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const auto c = static_cast<unsigned char>(wire[i]);
    const char next = i + 1 < wire.size() ? wire[i + 1] : '\x01';
    if (c == IAC) {
      if (static_cast<unsigned char>(next) != IAC) return false;
      data += wire[i++];
    } else if (c == '\r' && next == '\n') {
      data += '\n';
      ++i;
    } else if (c == '\r' && !binary) {
      if (next != '\0') return false;
      data += '\r';
      ++i;
    } else if (c == '\n' && !binary) {
      return false;
    } else {
      data += wire[i];
    }
  }
  return true;
}

// What the caller should read of a text: its line ends as "\n", whether "\n" or CR LF.
std::string LineEndsAsLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = (bytes[0] & 1) != 0;
  const bool binary = (bytes[0] & 2) != 0;
  FuzzedDataProvider input(bytes + 1, size - 1);

  bbshost::TelnetSession session;
  session.Start();
  (void)session.TakeOutput();
  std::string data;
  std::size_t received = 0;
  std::size_t answered = 0;
  SubnegotiationLength sub;
  if (binary) {
    const std::string agree = "\xff\xfd\x00";  // IAC DO BINARY: the caller takes binary
    session.Receive(std::string_view(agree.data(), 3), data);
    if (!session.TakeOutput().empty()) std::abort();  // agreed to our own offer: no answer
  }

  // The caller's stream.
  std::string text;  // what goes back to the caller: the tail of the input
  while (input.remaining_bytes() > 0) {
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const unsigned repeats = input.ConsumeBool() ? input.ConsumeIntegralInRange<unsigned>(1, 400) : 1;
    const std::string piece = input.ConsumeBytesAsString(length);
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
      text = piece + input.ConsumeRemainingBytesAsString();
      break;
    }
    // Enough to pass the subnegotiation buffer twice; more only slows the run down.
    for (unsigned r = 0; r < repeats && !session.failed() && received < kFedMax; ++r) {
      session.Receive(piece, data);
      received += piece.size();
      sub.Feed(piece);
      answered += session.TakeOutput().size();
      if (answered > 3 * received) std::abort();
    }
  }
  if (data.size() > received) std::abort();
  if (sub.longest() > kSubnegotiationMax && !session.failed()) std::abort();
  if (!session.failed() && data.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
    std::abort();
  }
  if (session.terminalType().size() > 40) std::abort();
  for (const char c : session.terminalType()) {
    if (c <= 0x20 || c >= 0x7F) std::abort();
  }

  // The keys the host would read.
  bbshost::KeyDecoder decoder;
  decoder.SetRawCp437(raw);
  std::vector<bbshost::Key> keys;
  for (const char c : data) decoder.Feed(static_cast<std::uint8_t>(c), keys);
  decoder.Flush(keys);
  for (const bbshost::Key& key : keys) {
    if (!AllowedKey(key)) std::abort();
  }

  // Data back to the caller.
  if (!session.failed()) {
    session.Send(text);
    const std::string wire = session.TakeOutput();
    if (wire.size() > 2 * text.size()) std::abort();
    std::string back;
    if (!ReadBack(wire, session.hostBinary(), back) || back != LineEndsAsLf(text)) std::abort();
  }
  return 0;
}
