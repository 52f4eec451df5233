#include "programs/quillet/command_line.h"

#include "programs/quillet/ascii.h"

namespace quillet {

ParseResult ParseArguments(const std::vector<std::string>& args, Settings& settings) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded) {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "--help") return {ParseOutcome::Help, 0};
      if (arg == "--version") return {ParseOutcome::Version, 0};
      if (arg == "--utf8") {
        settings.utf8 = true;
        continue;
      }
    }
    if (optionsEnded || arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
      // While the all-files list path is empty a positional argument sets it; every other one
      // sets the new-files list path, so the last of several wins.
      (settings.allListPath.empty() ? settings.allListPath : settings.newListPath) = arg;
      continue;
    }
    const char option = arg.size() > 1 ? arg[1] : '\0';
    const char* rest = arg.c_str() + (arg.size() > 1 ? 2 : 1);

    // A path value is the rest of the argument, else the next argument whatever it holds.
    auto pathValue = [&](const char* from) -> std::string {
      if (*from) return from;
      if (i + 1 < args.size()) return args[++i];
      return {};
    };
    // A number is the rest of the argument, else the next one if it begins with a digit; one that
    // does not is left to be processed in its own right.
    auto numberValue = [&]() -> std::uint16_t {
      if (*rest) return static_cast<std::uint16_t>(ReadDecimal(rest));
      if (i + 1 < args.size() && IsDigit(args[i + 1][0]))
        return static_cast<std::uint16_t>(ReadDecimal(args[++i]));
      return 0;
    };

    switch (LowerAscii(option)) {
      case 'p':
        settings.systemDirectory = pathValue(rest);
        break;
      case 'n': {
        std::uint16_t n = numberValue();
        settings.newFileAge = n == 0 ? 14 : n;
        break;
      }
      case 's': {
        std::uint16_t s = numberValue();
        settings.maxSecurityLevel = s == 0 ? 65535 : s;
        break;
      }
      case 'h': {
        // "-ha" and "-hn" pick one list; any other character starts the path for both.
        char which = LowerAscii(*rest);
        if (which == 'a') {
          settings.allHeaderPath = pathValue(rest + 1);
        } else if (which == 'n') {
          settings.newHeaderPath = pathValue(rest + 1);
        } else {
          settings.allHeaderPath = pathValue(rest);
          settings.newHeaderPath = settings.allHeaderPath;
        }
        break;
      }
      case 'c':
        settings.cdromMode = static_cast<std::uint16_t>(settings.cdromMode + 1);
        break;
      case 'o':
        settings.cdromMode = static_cast<std::uint16_t>(settings.cdromMode + 2);
        break;
      case '?':
        return {ParseOutcome::Usage, 0};
      default:
        return {ParseOutcome::Invalid, option};
    }
  }
  return {};
}

void FillDefaults(Settings& settings) {
  if (settings.allListPath.empty()) settings.allListPath = "ALLFILES.LST";
  if (settings.newListPath.empty()) settings.newListPath = "NEWFILES.LST";
  if (settings.allHeaderPath.empty()) settings.allHeaderPath = "Quillet.HDR";
  if (settings.newHeaderPath.empty()) settings.newHeaderPath = "Quillet.HDR";
}

std::string ConfigPath(const std::string& systemDirectory) {
  std::string path;
  path.reserve(systemDirectory.size() + 12);
  for (char c : systemDirectory) path += c == '/' ? '\\' : UpperAscii(c);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + "FILECFG.COR";
}

}  // namespace quillet
