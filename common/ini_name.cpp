#include "common/ini_name.h"

namespace common {

std::string IniNameFor(std::string_view ownPath) {
  std::string name(ownPath.substr(0, ownPath.rfind('.')));
  name += ".INI";
  return name;
}

}  // namespace common
