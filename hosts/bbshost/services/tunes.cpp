/*
 * Turns a tune's text into timed notes and waits them out one after another on the console's keys.
 * ParseTune gives back either a whole tune or the first line at fault, so Play never starts a tune
 * that turns out bad halfway. Play spends a time budget note by note, and PlayNote answers with
 * one int: 0 to go on, -1 when the input has ended, the stop key otherwise. The pitch decides only
 * whether the bell rings.
 */
#include "hosts/bbshost/services/tunes.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "hostkit/hotkeys.h"
#include "dos/small_file.h"
#include "hosts/bbshost/board/board_text.h"

namespace bbshost {

namespace {

constexpr std::size_t kMaxTuneBytes = 65536;
constexpr std::size_t kMaxNotes = 1000;
constexpr int kMaxNoteMs = 5000;
constexpr int kMaxOctave = 8;

// The pitch of a note word ("C5", "F#4", "Bb3"); nothing when it is none.
std::optional<double> PitchOf(std::string_view word) {
  // Values count up from C because the octave number changes at C, not at A: A4 and B4 lie above
  // C4.
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
  if (word.size() < 2 || word.size() > 3) return std::nullopt;
  // Only the letter may be in either case. The flat sign has to be a small b, so "bb3" is B flat
  // and "BB3" is refused.
  const char letter = static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = kSemitones[letter - 'A'];
  std::size_t at = 1;
  if (word.size() == 3) {
    if (word[1] == '#') semitone += 1;
    else if (word[1] == 'b') semitone -= 1;
    else return std::nullopt;
    at = 2;
  }
  if (word[at] < '0' || word[at] > '0' + kMaxOctave) return std::nullopt;
  const int octave = word[at] - '0';
  // Semitones from A4, 440 Hz.
  const int fromA4 = (octave - 4) * 12 + semitone - 9;
  // C5 gives (5 - 4) * 12 + 0 - 9 = 3 semitones above A4, about 523.25 Hz; Bb3 gives -12 + 10 - 9
  // = -11, about 233.08 Hz.
  return 440.0 * std::pow(2.0, fromA4 / 12.0);
}

// The words are views into `line`, so they hold only as long as the text behind it.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    // Trailing blanks leave an empty stretch at the end, which must not count as a word.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

}  // namespace

TuneParse ParseTune(std::string_view text) {
  TuneParse result;
  Tune tune;
  if (const auto end = text.find('\x1a'); end != std::string_view::npos) text = text.substr(0, end);
  std::size_t lineNumber = 0;
  auto bad = [&](const std::string& why) {
    result.error = "line " + std::to_string(lineNumber) + ": " + why;
    return result;
  };
  while (!text.empty()) {
    ++lineNumber;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto words = Words(line.substr(0, line.find('\r')));
    // A comment has to start its line: in "C5 120 ;x" the ";x" is a third word and the line is
    // refused.
    if (words.empty() || words[0][0] == ';') continue;
    if (words.size() != 2) return bad("a note and its length, e.g. \"C5 120\"");
    Note note;
    if (words[0] != "R" && words[0] != "r") {
      const auto pitch = PitchOf(words[0]);
      if (!pitch) return bad("no note " + Printable(words[0]));
      note.frequency = *pitch;
    }
    const auto length = ParseNumber(words[1], 1, kMaxNoteMs);
    if (!length) return bad("the length is 1 to 5000 milliseconds");
    note.milliseconds = static_cast<int>(*length);
    // Tested before the note is added, so the 1000th is still taken and the 1001st refused.
    if (tune.notes.size() == kMaxNotes) return bad("a tune has at most 1000 notes");
    tune.notes.push_back(note);
  }
  result.tune = std::move(tune);
  return result;
}

int TunePlayer::Play(std::string_view name, std::string_view stopKeys) {
  // A plain name: the tune is looked for in the system directory and nowhere else.
  if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos) return 1;
  const std::string file = std::string(name) + ".MUS";
  fs_.Refresh();
  const dos::SmallFile read =
      dos::ReadSmallFile(fs_, settings_.systemPath + file, kMaxTuneBytes);
  if (read.status == dos::SmallFileStatus::Missing) return 1;
  std::string fault;
  TuneParse parsed;
  if (read.status == dos::SmallFileStatus::TooLarge) {
    fault = "longer than 65536 bytes";
  } else if (read.status == dos::SmallFileStatus::Failed) {
    fault = "can't be read";
  } else {
    parsed = ParseTune(read.bytes);
    fault = parsed.error;
  }
  // An unreadable or too long file leaves `parsed` untouched, so this one test covers those faults
  // as well as a bad line.
  if (!parsed.tune) {
    log_.Log(0, "Tune " + Printable(file) + " not played: " + fault);
    return 1;
  }

  // The board's limit counts the notes' time, not the time a chat inside the tune takes.
  int budget = settings_.tuneSeconds * 1000;
  for (const Note& note : parsed.tune->notes) {
    if (budget <= 0) break;
    // With a limit of 2 seconds, notes of 1500 and 1000 ms play for 1500 and 500, and a third
    // isn't started.
    const int length = std::min(note.milliseconds, budget);
    budget -= length;
    const int outcome = PlayNote(note, length, stopKeys);
    if (outcome < 0) return 0;
    if (outcome > 0) return outcome;
  }
  return 0;
}

int TunePlayer::PlayNote(const Note& note, int milliseconds, std::string_view stopKeys) {
  using Clock = std::chrono::steady_clock;
  if (note.frequency > 0 && settings_.tuneBell) {
    sides_.Bell();
    sides_.console().Flush();
  }
  // The end is fixed once, so keys skipped during the note don't lengthen it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the note early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    bool hotKey = false;
    const KeyEvent event = keys_.NextLocalKey(static_cast<int>(left), hotKey);
    if (hotKey) return 0;  // a handler ran (a chat, perhaps): on with the next note
    if (event.status == KeyStatus::Ended) return -1;
    if (event.status != KeyStatus::Key) continue;
    if (const auto stop = hostkit::KeyInSet(stopKeys, event.key.code)) return *stop;
  }
}

}  // namespace bbshost
