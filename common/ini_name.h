// The name of a module's or program's own INI file.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The path with everything from its last "." replaced by ".INI", or with ".INI" appended when it
// holds no ".". The last "." may stand in a directory name: C:\BBS.2\INIT gives C:\BBS.INI.
[[nodiscard]] std::string IniNameFor(std::string_view ownPath);

}  // namespace common
