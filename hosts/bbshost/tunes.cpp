/*
 * Rings the bell once for a tune that exists, then waits out its length on the key input.
 */
#include "hosts/bbshost/tunes.h"

#include <chrono>

#include "hostkit/hotkeys.h"

namespace bbshost {

int TunePlayer::Play(std::string_view name, std::string_view stopKeys) {
  using Clock = std::chrono::steady_clock;
  fs_.Refresh();
  if (!fs_.FindFirstPlainFile(settings_.systemPath + std::string(name) + ".MUS")) return 1;
  sides_.Bell();
  const auto deadline = Clock::now() + std::chrono::seconds(settings_.tuneSeconds);
  for (;;) {
    // Worked out anew after each key, so other keys do not lengthen the tune: of 10 seconds, a key
    // at 4 leaves 6.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    const KeyEvent event = keys_.NextKey(static_cast<int>(left.count()));
    if (event.status != KeyStatus::Key) return 0;
    if (const auto stop = hostkit::KeyInSet(stopKeys, event.key.code)) return *stop;
  }
}

}  // namespace bbshost
