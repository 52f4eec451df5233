// SIGHUP: the board's files read again for the calls that start after it.
#include <string>
#include <utility>

#include "hosts/bbshost/nodes/board_check.h"
#include "hosts/bbshost/nodes/listener_parts.h"
#include "hosts/bbshost/nodes/socket_activation.h"

namespace bbshost {

void Listener::Reload() {
  NotifyReloading();
  BoardCheck check = CheckSettingsAndMenus(fs_, boardDir_, settings_);
  for (const BoardProblem& problem : check.problems) {
    Log(0, FormatProblem(problem) + "; the file in use stays");
  }
  if (check.settings) {
    // The node table and the module folder are the listener's own from its start.
    check.settings->nodes = settings_.nodes;
    settings_ = std::move(*check.settings);
  }
  if (check.menus) menus_ = std::move(*check.menus);
  Log(0, std::string("Board files read again: ") + (check.settings ? "BOARD.INI" : "BOARD.INI kept") +
             ", " + (check.menus ? settings_.menuFile : settings_.menuFile + " kept") +
             ", for the calls that start now");
  NotifyReady("callers on " + where_);
}

}  // namespace bbshost
