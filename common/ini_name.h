// The name of a module's or program's own INI file.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The path with everything from the last "." of its file name replaced by ".INI", or with ".INI"
// appended when the file name holds no ".". Only the file name counts: a "." in a directory name
// is never taken, so C:\BBS.2\INIT gives C:\BBS.2\INIT.INI and the INI file always lies beside
// the program or module, never in a folder above it. Both "\" and "/" separate.
[[nodiscard]] std::string IniNameFor(std::string_view ownPath);

}  // namespace common
