// A terminal whose keys are typed in advance, for targets that drive the host's input: output is
// dropped, and input ends once the keys run out.
#pragma once

#include <deque>
#include <string_view>

#include "hosts/bbshost/line/terminal.h"

namespace fuzzsupport {

class KeyedTerminal final : public bbshost::Terminal {
 public:
  void Send(std::string_view) override {}
  void Flush() override {}
  bbshost::KeyEvent ReadKey(int) override {
    if (keys.empty()) return {bbshost::KeyStatus::Ended, {}};
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  std::deque<bbshost::Key> keys;
};

}  // namespace fuzzsupport
