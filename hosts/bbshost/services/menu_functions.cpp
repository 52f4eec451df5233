/*
 * Keeps the handlers in a map and passes each call to the one under its number. A number without
 * an entry gets a fresh NotAvailable handler, which holds `this` and so must not outlive the
 * object.
 */
#include "hosts/bbshost/services/menu_functions.h"

#include <cstdio>
#include <utility>

namespace bbshost {

void MenuFunctions::Register(int number, MenuHandler handler) {
  handlers_[number] = std::move(handler);
}

MenuHandler MenuFunctions::NotAvailable(int number) {
  return [this, number](std::string_view) {
    char text[96];
    std::snprintf(text, sizeof text, "Menu function %d is not available in this host", number);
    log_.Log(0, text);
    return 0;
  };
}

int MenuFunctions::Call(int number, std::string_view data) {
  const auto it = handlers_.find(number);
  if (it == handlers_.end()) return NotAvailable(number)(data);
  return it->second(data);
}

}  // namespace bbshost
