// The node's WebSocket framing (WebSocketFrames) on a caller's bytes, fed in pieces of any size.
// Two kinds of input, chosen by the first byte:
//   - any bytes: a run fails when more payload comes out than bytes went in, or payload comes
//     out after the framing has started to close;
//   - masked frames built from the input (binary messages in one frame or in fragments, pings,
//     pongs between fragments): a run fails when the payload that comes out is not the
//     messages' bytes in order, or the framing closes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "hosts/bbshost/line/websocket_frames.h"

namespace {

std::string Frame(int opcode, bool fin, std::string_view payload, std::uint8_t maskSeed) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  const char mask[4] = {static_cast<char>(maskSeed), static_cast<char>(maskSeed * 3 + 1),
                        static_cast<char>(maskSeed * 5 + 2), static_cast<char>(maskSeed * 7 + 3)};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool built = input.ConsumeBool();
  std::string wire;
  std::string expected;
  if (built) {
    const int messages = input.ConsumeIntegralInRange(0, 8);
    for (int m = 0; m < messages; ++m) {
      const int fragments = input.ConsumeIntegralInRange(1, 4);
      for (int f = 0; f < fragments; ++f) {
        if (input.ConsumeBool()) {
          const int control = input.ConsumeBool() ? 0x9 : 0xA;  // ping or pong
          wire += Frame(control, true, input.ConsumeRandomLengthString(125),
                        input.ConsumeIntegral<std::uint8_t>());
        }
        const std::string payload = input.ConsumeRandomLengthString(600);
        expected += payload;
        wire += Frame(f == 0 ? 0x2 : 0x0, f == fragments - 1, payload,
                      input.ConsumeIntegral<std::uint8_t>());
      }
    }
  }
  // The rest of the input says where the stream is cut (built frames) or is the stream itself.
  const std::string rest = input.ConsumeRemainingBytesAsString();
  if (!built) wire = rest;

  bbshost::WebSocketFrames frames;
  std::string out;
  std::size_t at = 0;
  std::size_t cut = 0;
  while (at < wire.size()) {
    std::size_t piece = wire.size() - at;
    if (cut < rest.size()) piece = std::min<std::size_t>(piece, 1 + static_cast<std::uint8_t>(rest[cut++]));
    const bool wasClosing = frames.closing();
    const std::size_t before = out.size();
    frames.Receive(std::string_view(wire).substr(at, piece), out);
    if (wasClosing && out.size() != before) std::abort();
    at += piece;
    (void)frames.TakeOutput();
  }
  if (out.size() > wire.size()) std::abort();
  if (built && (out != expected || frames.closing())) std::abort();
  frames.Send(out.substr(0, 100));
  (void)frames.TakeOutput();
  return 0;
}
