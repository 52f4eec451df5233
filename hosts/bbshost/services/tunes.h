// Tunes: HostPlayTune. A tune is a file <name>.MUS in the system directory, a text of notes
// (pitch and length, format below). It plays on the sysop's console only: the console's bell
// rings at the start of each note (nothing with the board's TuneBell=0), and the host waits out
// the note's length while it watches the console's keys. The caller's side sees and hears
// nothing of it, and the caller's keys stay waiting for whatever reads keys next.
//
//   - A stop key (compared without regard to case) ends the tune: the result is the key in its
//     form in the set.
//   - A hot key goes to the installed handlers as anywhere else, so a chat started by one runs
//     inside the tune; the tune goes on with its next note after it.
//   - Other keys are skipped. The result is 0 when the tune has played to its end, after at most
//     the board's TuneSeconds of notes, or at once when the console's input has ended (nobody
//     can answer any more).
//   - 1 when there is no <name>.MUS, when the name is no plain file name, or when the file is no
//     tune (logged with the line at fault).
//
// The file: DOS text (a Ctrl-Z ends it), at most 65536 bytes and 1000 notes, one note a line:
//
//   ; the page tune           a ";" starts a comment line; blank lines are skipped
//   C5 120                    a note and its length in milliseconds (1 to 5000)
//   F#4 240                   notes C D E F G A B, then # (sharp) or b (flat), then the octave
//   Bb3 60                    0 to 8; A4 is 440 Hz, C4 the middle C
//   R 300                     R: a rest, silent
//
// Blanks or tabs separate the two words. A bell has no pitch, so the console plays each note
// alike; the pitch is checked all the same, so that a tune written for the board stays valid
// wherever it is played.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/key_input.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

struct Note {
  double frequency = 0;  // Hz; 0 for a rest
  int milliseconds = 0;
};

struct Tune {
  std::vector<Note> notes;
};

struct TuneParse {
  std::optional<Tune> tune;
  std::string error;  // "line N: ..." when tune is empty
};

// The notes of a tune file's text.
[[nodiscard]] TuneParse ParseTune(std::string_view text);

class TunePlayer {
 public:
  TunePlayer(dos::FileSystem& fs, const BoardSettings& settings, Sides& sides, KeyInput& keys,
             ActivityLog& log)
      : fs_(fs), settings_(settings), sides_(sides), keys_(keys), log_(log) {}

  int Play(std::string_view name, std::string_view stopKeys);

 private:
  // Plays one note; the stop key that ended the tune, 0 when it goes on, -1 when the console's
  // input has ended.
  int PlayNote(const Note& note, int milliseconds, std::string_view stopKeys);

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  Sides& sides_;
  KeyInput& keys_;
  ActivityLog& log_;
};

}  // namespace bbshost
