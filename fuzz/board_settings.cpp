// BOARD.INI: any text parses or gives a printable "line N: ..." error; parsed settings resolve
// into directory strings that each end in a separator (a backslash, or a "/" the sysop wrote).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/printable.h"
#include "hosts/bbshost/board/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bbshost::SettingsResult result = bbshost::ParseSettings(text);
  if (!result.settings) {
    if (result.error.rfind("line ", 0) != 0) std::abort();
    fuzzsupport::RequirePrintable(result.error);
    return 0;
  }
  bbshost::BoardSettings& settings = *result.settings;
  bbshost::ResolvePaths(settings, "/srv/board");
  for (const std::string* path : {&settings.systemPath, &settings.workPath, &settings.userBasePath,
                                  &settings.uploadPath, &settings.messageBase}) {
    if (path->empty() || (path->back() != '\\' && path->back() != '/')) std::abort();
  }
  for (const auto& [number, area] : settings.areas) {
    if (number == 0 || number > 65535 || area.name.size() > 30) std::abort();
  }
  return 0;
}
