// The host's menu functions, by number: each is one registered handler that takes the
// function's data and gives its result. A number without a handler is logged as not available
// in this host and gives 0, and so does a function registered as not available.
#pragma once

#include <functional>
#include <map>
#include <string_view>

#include "hosts/bbshost/board/activity_log.h"

namespace bbshost {

using MenuHandler = std::function<int(std::string_view data)>;

class MenuFunctions {
 public:
  explicit MenuFunctions(ActivityLog& log) : log_(log) {}

  // Gives `number` its handler, in place of any it had.
  void Register(int number, MenuHandler handler);
  // A handler for a function this host knows but does not offer: logged, result 0.
  [[nodiscard]] MenuHandler NotAvailable(int number);

  int Call(int number, std::string_view data);

 private:
  ActivityLog& log_;
  std::map<int, MenuHandler> handlers_;
};

}  // namespace bbshost
