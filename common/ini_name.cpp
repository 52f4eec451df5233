/*
 * Swaps a file name's extension for .INI.
 */
#include "common/ini_name.h"

namespace common {

std::string IniNameFor(std::string_view ownPath) {
  const std::size_t separator = ownPath.find_last_of("\\/");
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = ownPath.rfind('.');
  // In C:\BBS.2\INIT the last dot, at 6, precedes nameStart, 9, so nothing is cut.
  const bool dotInName = dot != std::string_view::npos && dot >= nameStart;
  std::string name(dotInName ? ownPath.substr(0, dot) : ownPath);
  name += ".INI";
  return name;
}

}  // namespace common
