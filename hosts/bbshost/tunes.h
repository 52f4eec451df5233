// Tunes: HostPlayTune. There is no sound yet: a tune that exists rings the console's bell and
// "plays" for the board's TuneSeconds, a stop key ending it early.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/key_input.h"
#include "hosts/bbshost/settings.h"
#include "hosts/bbshost/sides.h"

namespace bbshost {

class TunePlayer {
 public:
  TunePlayer(dos::FileSystem& fs, const BoardSettings& settings, Sides& sides, KeyInput& keys)
      : fs_(fs), settings_(settings), sides_(sides), keys_(keys) {}

  // 1 when the system directory holds no <name>.MUS; the stop key in its form in the set when
  // one ends the tune; else 0.
  int Play(std::string_view name, std::string_view stopKeys);

 private:
  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  Sides& sides_;
  KeyInput& keys_;
};

}  // namespace bbshost
