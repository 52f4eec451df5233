// Quillet's run settings and its command line.
//
// Options begin with "-" or "/" and are selected by the next character without regard to case;
// every other argument is a list path (the all-files list first, then the new-files list, of which
// the last one given wins). Arguments are processed from left to right. Besides these, the whole
// arguments "--help", "--version" and "--utf8" are options, and "--" ends the options: every
// argument after it is a list path, also one that begins with "/" (an absolute host path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

struct Settings {
  std::string systemDirectory;
  std::uint16_t newFileAge = 30;         // days
  std::uint16_t maxSecurityLevel = 60;
  std::uint16_t cdromMode = 0;           // -c adds 1, -o adds 2
  std::string allHeaderPath;             // empty: the default applies
  std::string newHeaderPath;
  std::string allListPath;
  std::string newListPath;
  bool utf8 = false;                     // --utf8: lists in UTF-8 with LF line ends
};

// Usage: "-?" (the usage text on standard error, exit code 1). Help, Version: "--help",
// "--version" (on standard output, exit code 0).
enum class ParseOutcome { Run, Usage, Invalid, Help, Version };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  char invalidOption = 0;  // the character after the sign, as typed (Invalid)
};

// Applies `args` (without the program name) over `settings`. Stops at "-?" (Usage), "--help",
// "--version" or at an option character that is not known (Invalid); nothing has been opened then.
[[nodiscard]] ParseResult ParseArguments(const std::vector<std::string>& args, Settings& settings);

// Fills every path still empty with its default: ALLFILES.LST, NEWFILES.LST, Quillet.HDR.
void FillDefaults(Settings& settings);

// The path of FILECFG.COR built from the system directory: slashes become backslashes, letters
// are upper-cased, a backslash is added unless the text is empty or ends with one.
[[nodiscard]] std::string ConfigPath(const std::string& systemDirectory);

}  // namespace quillet
