/*
 * Matches keys against a set without regard to case, and keeps a list of handler pointers whose
 * order of installation decides which of them is offered a key first.
 */
#include "hostkit/hotkeys.h"

#include <algorithm>

#include "dos/ascii.h"

namespace hostkit {

std::optional<int> KeyInSet(std::string_view keys, int key) {
  // The key's low byte is compared, as a character.
  const auto fold = [](int c) { return dos::LowerAscii(static_cast<char>(static_cast<unsigned char>(c))); };
  for (const char k : keys) {
    // The set's character is returned, not the caller's: key 'y' against the set "YN" gives 'Y'.
    if (fold(static_cast<unsigned char>(k)) == fold(key)) return static_cast<unsigned char>(k);
  }
  return std::nullopt;
}

bool HotKeyHandlers::Install(int kind, host::HotKeyHandler handler) {
  if (kind != host::kHandlerSysopHotKey || handler == nullptr) return false;
  if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) {
    handlers_.push_back(handler);
  }
  return true;
}

void HotKeyHandlers::ForgetIn(const void* begin, const void* end) {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto to = reinterpret_cast<std::uintptr_t>(end);
  std::erase_if(handlers_, [&](host::HotKeyHandler handler) {
    const auto at = reinterpret_cast<std::uintptr_t>(handler);
    return at >= from && at < to;
  });
}

bool HotKeyHandlers::Offer(std::uint16_t keyCode) const {
  // The walk runs over a copy, because a handler that installs another may make handlers_
  // reallocate and leave its iterators invalid.
  const std::vector<host::HotKeyHandler> handlers = handlers_;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    if ((*it)(keyCode) != 0) return true;
  }
  return false;
}

}  // namespace hostkit
