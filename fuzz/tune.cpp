// The tune file (.MUS): any text gives a tune or a printable "line N: ..." error. A tune has at
// most 1000 notes, each 1 to 5000 milliseconds long and either a rest or a pitch of octaves 0 to
// 8 (from Cb0 to B#8); and it has exactly one note for each line that is neither blank nor a
// comment, so that no line of the file is silently dropped.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/printable.h"
#include "hosts/bbshost/services/tunes.h"

namespace {

// Lines of the text (up to a Ctrl-Z) that hold a word not starting with ";".
std::size_t NoteLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::size_t lines = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('\r'));
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != ';') ++lines;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bbshost::TuneParse parsed = bbshost::ParseTune(text);
  if (!parsed.tune) {
    if (parsed.error.rfind("line ", 0) != 0) std::abort();
    fuzzsupport::RequirePrintable(parsed.error);
    return 0;
  }
  const auto& notes = parsed.tune->notes;
  if (notes.size() > 1000 || notes.size() != NoteLines(text)) std::abort();
  for (const bbshost::Note& note : notes) {
    if (note.milliseconds < 1 || note.milliseconds > 5000) std::abort();
    // Cb0 is about 15.43 Hz, B#8 about 8372 Hz.
    if (note.frequency != 0 && (note.frequency < 15.4 || note.frequency > 8373)) std::abort();
  }
  return 0;
}
