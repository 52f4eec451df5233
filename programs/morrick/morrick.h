// The stripper's run: find the system directory and the name list, strip the listed callers'
// calls from the caller log and compact it in place.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace morrick {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSetup = 1;     // no name list (silent), or the log cannot be opened
inline constexpr int kExitRewrite = 3;   // the log could not be rewritten; its length is unchanged

// The system directory: CORVANE when it is set, else the program's directory (its path cut just
// before the last separator); a separator is appended unless it is empty or ends with one.
[[nodiscard]] std::string SystemDirectory(const char* corvane, std::string_view ownPath);

// The whole run; messages go to `err`.
[[nodiscard]] int Run(const char* corvane, std::string_view ownPath, std::FILE* err);

}  // namespace morrick
