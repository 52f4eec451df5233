// The renderer and the key decoder on bulk input: what a long listing or a pasted text costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hosts/bbshost/line/ansi.h"
#include "hosts/bbshost/line/keys.h"

namespace {

// A listing line as modules print them: colour codes, text and a code page 437 frame.
std::string ListingText(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "\x03" "FILE" + std::to_string(i) + ".ZIP \x07 12345 \x06" "01-02-26 \x11\xB3 A description "
            "of the file with some words in it \xC4\xC4\xC4\n";
  }
  return text;
}

void RenderListing(benchmark::State& state) {
  const std::string text = ListingText(1000);
  for (auto _ : state) {
    bbshost::AnsiRenderer renderer;
    std::string out = renderer.Text(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RenderListing);

void DecodeKeys(benchmark::State& state) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += "Some typed text \xc3\xa9\x1b" "c\r\n\x7f\x1b[A";
  std::vector<bbshost::Key> keys;
  for (auto _ : state) {
    bbshost::KeyDecoder decoder;
    keys.clear();
    for (const char c : bytes) decoder.Feed(static_cast<std::uint8_t>(c), keys);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
