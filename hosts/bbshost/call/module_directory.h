// The module directory: where the host loads modules from, and which modules it holds.
#pragma once

#include <string>
#include <vector>

#include "hosts/bbshost/board/settings.h"

namespace bbshost {

// Where the modules are loaded from: `ModuleDir` (relative to the board, default `programDir`),
// or the `ModuleLinks` directory after it has been filled with links to ModuleDir's modules.
// Empty with *error set when the links directory can't be made.
[[nodiscard]] std::string PrepareModuleDirectory(const BoardSettings& settings,
                                                 const std::string& boardDir,
                                                 const std::string& programDir, std::string* error);

// The names of the modules in a directory ("INIT" for INIT.so), sorted.
[[nodiscard]] std::vector<std::string> ModuleNames(const std::string& directory);

}  // namespace bbshost
