// The callers' menus: MENUS.INI of the board (BOARD.INI's MenuFile), a readable file the sysop
// writes. Lines as in BOARD.INI ("Key=Value", ";" or "#" starts a comment line, keys without
// regard to case, blanks around keys and values dropped); text in UTF-8. (What runs once after
// the login, before the first menu, is the board's logon command list: logon.h.)
//
//   [Menu MAIN]              a menu; MAIN is the first one a caller sees
//   Title=Main menu
//   Entry=L | Read the caller log | module LOGVIEW BFWD | 10 | 0x0
//   Entry=M | Messages            | menu MESSAGES
//   Entry=G | Goodbye             | logoff
//
// An entry is KEY | TEXT | COMMAND | LEVEL | FLAGS; LEVEL (default 0) is the lowest security
// level and FLAGS (default 0) the access flags that the entry needs (HostCheckAccess's rule).
// A COMMAND is "module NAME ARGS" (menu function 60), "questionnaire NAME" (menu function 12: the
// questionnaire QUESTION\NAME.QST, a plain name of 1 to 8 letters, digits, "_" or "-"),
// "menu NAME" (another menu), "back" (the menu this one was entered from), "logoff" (ends the
// call), "who" (who is on line), "message" (a message to another node or all) or "messages"
// (messages from other callers off or on for the call). The KEY is one printable
// character, unique within its menu without regard to case. An entry the caller may not use is
// neither shown nor chosen. Errors name the line: an unknown key or section, a bad entry, a menu
// that is named but not defined, no MAIN.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

enum class MenuAction { Module, Questionnaire, Menu, Back, LogOff, Who, Message, ToggleMessages };

struct MenuEntry {
  char key = 0;            // upper case for letters
  std::string text;        // code page 437
  MenuAction action = MenuAction::LogOff;
  std::string argument;    // the module command, the questionnaire's or the menu's name (upper case)
  std::uint16_t level = 0;
  std::uint32_t flags = 0;
  int line = 0;            // where it stands in the file
};

struct Menu {
  std::string name;   // upper case
  std::string title;  // code page 437
  std::vector<MenuEntry> entries;
};

inline constexpr std::string_view kFirstMenu = "MAIN";
inline constexpr std::size_t kMenuTextWidth = 60;
inline constexpr std::size_t kMenuEntriesMax = 40;

struct MenuSet {
  std::map<std::string, Menu, std::less<>> menus;
  [[nodiscard]] const Menu* Find(std::string_view name) const;
};

struct MenuSetResult {
  std::optional<MenuSet> menus;
  std::string error;  // "line N: ..." when menus is empty
};

[[nodiscard]] MenuSetResult ParseMenus(std::string_view text);

// Whether the caller may use an entry of this level and these flags.
using MenuAccess = std::function<bool(std::uint16_t level, std::uint32_t flags)>;

// The entries of `menu` the caller may use, in file order.
[[nodiscard]] std::vector<const MenuEntry*> UsableEntries(const Menu& menu, const MenuAccess& may);
// The usable entry a key chooses (letters without regard to case); nullptr for none.
[[nodiscard]] const MenuEntry* ChooseEntry(const Menu& menu, int key, const MenuAccess& may);

}  // namespace bbshost
