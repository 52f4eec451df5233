// Keys as hosts handle them: the key sets of HostWaitKeyFrom and HostPlayTune, and the sysop
// hot-key handlers a host keeps for the modules that installed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace hostkit {

// The set's own form of `key` (letters compared without regard to case), or nothing when the
// set does not hold it.
[[nodiscard]] std::optional<int> KeyInSet(std::string_view keys, int key);

class HotKeyHandlers {
 public:
  // Adds a handler of kind 6; the same handler installed twice is kept once. False for another
  // kind or no handler.
  bool Install(int kind, host::HotKeyHandler handler);
  // Drops every handler whose code lies in [begin, end): the image of a module being unloaded.
  void ForgetIn(const void* begin, const void* end);
  // Offers the key to the handlers, the most recently installed first, then the older ones,
  // until one takes it (returns nonzero); true when one did. So a module that installs a handler
  // for a key another one already watches gets it first, and passes it on by returning 0. A
  // handler may install another meanwhile: the key goes to those installed before the offer.
  bool Offer(std::uint16_t keyCode) const;

  [[nodiscard]] std::size_t size() const { return handlers_.size(); }
  void clear() { handlers_.clear(); }

 private:
  std::vector<host::HotKeyHandler> handlers_;
};

}  // namespace hostkit
