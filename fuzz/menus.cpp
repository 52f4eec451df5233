// The callers' menu file (MENUS.INI): any text gives menus or a "line N: ..." error (or "no [Menu
// MAIN]") in printable ASCII, since it is shown at the sysop's terminal. Parsed menus must keep
// their bounds: a MAIN menu; menu names of 1 to 32 upper-case printable characters; titles of
// at most 60 and entry texts of 1 to 60 printable characters; at most 40 entries a menu, each
// key one printable character other than a blank, letters upper case, unique in its menu; a
// module command that is not empty; a menu entry naming a menu that exists. And a key chooses
// only an entry the caller may use, the one with that key (letters without regard to case).
// The caller's level and flags for the key check come from the input's last bytes.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/support/printable.h"
#include "hosts/bbshost/board/menus.h"

namespace {

void RequireText(std::string_view text, std::size_t minimum, std::size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) std::abort();
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto level = input.ConsumeIntegral<std::uint16_t>();
  const auto flags = input.ConsumeIntegral<std::uint32_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  const bbshost::MenuSetResult parsed = bbshost::ParseMenus(text);
  if (!parsed.menus) {
    if (parsed.error.rfind("line ", 0) != 0 && parsed.error != "no [Menu MAIN]") std::abort();
    fuzzsupport::RequirePrintable(parsed.error);
    return 0;
  }
  const bbshost::MenuSet& set = *parsed.menus;
  if (set.Find(bbshost::kFirstMenu) == nullptr) std::abort();
  const bbshost::MenuAccess may = [&](std::uint16_t needLevel, std::uint32_t needFlags) {
    return level >= needLevel && (flags & needFlags) == needFlags;
  };
  for (const auto& [name, menu] : set.menus) {
    if (name != menu.name) std::abort();
    RequireText(name, 1, 32);
    for (const char c : name) {
      if (std::islower(static_cast<unsigned char>(c))) std::abort();
    }
    RequireText(menu.title, 0, bbshost::kMenuTextWidth);
    if (menu.entries.size() > bbshost::kMenuEntriesMax) std::abort();
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
      const bbshost::MenuEntry& entry = menu.entries[i];
      const auto key = static_cast<unsigned char>(entry.key);
      if (key <= 0x20 || key == 0x7F || std::islower(key)) std::abort();
      for (std::size_t j = 0; j < i; ++j) {
        if (menu.entries[j].key == entry.key) std::abort();
      }
      RequireText(entry.text, 1, bbshost::kMenuTextWidth);
      if (entry.action == bbshost::MenuAction::Module) RequireText(entry.argument, 1, 4096);
      if (entry.action == bbshost::MenuAction::Menu && set.Find(entry.argument) == nullptr) {
        std::abort();
      }
    }
    for (int k = 0; k <= 0x1FF; ++k) {
      const bbshost::MenuEntry* chosen = bbshost::ChooseEntry(menu, k, may);
      if (chosen == nullptr) continue;
      if (k > 0xFF || !may(chosen->level, chosen->flags)) std::abort();
      if (static_cast<unsigned char>(chosen->key) != std::toupper(k)) std::abort();
    }
  }
  return 0;
}
