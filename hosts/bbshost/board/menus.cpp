/*
 * Turns the text of the board's menu file into a checked set of menus, and tells which entries a
 * caller may see or choose. ParseMenus hands each line to one handler, which fills the current
 * menu and stops at the first fault. Links between menus are checked after the last line, since an
 * entry may name a menu defined further down. The result holds either a complete set or an error
 * text. ChooseEntry picks from what UsableEntries lets through, so an entry that is not shown
 * can't be reached by its key.
 */
#include "hosts/bbshost/board/menus.h"


#include "common/sections.h"
#include "dos/ascii.h"
#include "dos/dos.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/board_text.h"
#include "hosts/bbshost/board/questionnaire_name.h"

namespace bbshost {

namespace {

// Splits at "|" into trimmed fields.
std::vector<std::string_view> Fields(std::string_view text) {
  // The fields are views into `text`, which must outlive them. Empty fields are kept: "A||B" gives
  // three, and an empty text gives one.
  std::vector<std::string_view> out;
  for (;;) {
    const auto bar = text.find('|');
    out.push_back(dos::TrimBlanks(text.substr(0, bar)));
    if (bar == std::string_view::npos) return out;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace

// The name must be in upper case, as the keys are stored; no case is folded here.
const Menu* MenuSet::Find(std::string_view name) const {
  const auto found = menus.find(name);
  return found == menus.end() ? nullptr : &found->second;
}

MenuSetResult ParseMenus(std::string_view text) {
  MenuSetResult result;
  MenuSet set;
  enum class Section { None, Menu } section = Section::None;
  // Points into set.menus. A std::map does not move its elements when others are added, so the
  // pointer stays good. It is null until the first section, hence the test of `section` before
  // each use.
  Menu* menu = nullptr;
  int lineNumber = 0;
  std::string problem;
  // Notes the fault of the line being read and stops the reading there.
  auto fail = [&](const std::string& what) {
    problem = what;
    return false;
  };
  std::vector<std::pair<int, std::string>> targets;  // menus named by entries, with their line
  const auto handle = [&](const common::SectionsLine& line) {
    lineNumber = line.number;
    if (line.isSection) {
      const std::string name = dos::LowerAscii(line.section);
      // rfind from position 0 tests the start of the name only; the 5 below is the length of "menu
      // ".
      if (name.rfind("menu ", 0) != 0) {
        return fail("unknown section " + Printable("[" + std::string(line.section) + "]"));
      }
      // In code page 437 like the names that entries give ("menu NAME"), so that the two match.
      const auto cp437 = dos::Utf8ToCp437(dos::TrimBlanks(std::string_view(name).substr(5)));
      // A name that code page 437 can't express becomes empty here and is refused with the other
      // bad names. "[Menu main]" ends up as "MAIN".
      const std::string menuName = cp437 ? dos::UpperAscii(*cp437) : std::string();
      if (menuName.empty() || dos::HasControl(menuName) || menuName.size() > 32) {
        return fail("bad menu name");
      }
      if (set.menus.count(menuName) != 0) {
        return fail("menu " + Printable(menuName) + " is defined twice");
      }
      menu = &set.menus[menuName];
      menu->name = menuName;
      section = Section::Menu;
      return true;
    }
    const std::string key = dos::LowerAscii(line.key);
    // Converted before any length is checked: code page 437 has one byte for each character, so
    // the limits count characters, where UTF-8 would count an accented letter twice.
    const auto value = dos::Utf8ToCp437(line.value);
    if (!value || dos::HasControl(*value)) {
      return fail("the value can't be written in code page 437, or holds a control character");
    }
    if (section == Section::Menu && key == "title") {
      if (value->size() > kMenuTextWidth) return fail("a title has at most 60 characters");
      menu->title = *value;
    } else if (section == Section::Menu && key == "entry") {
      const std::vector<std::string_view> fields = Fields(*value);
      if (fields.size() < 3 || fields.size() > 5) {
        return fail("an entry is KEY | TEXT | COMMAND | LEVEL | FLAGS");
      }
      MenuEntry entry;
      entry.line = line.number;
      // Since "|" separates the fields, it can't itself be a key or stand in a text.
      if (fields[0].size() != 1 || fields[0][0] == ' ') return fail("an entry's key is one character");
      entry.key = dos::UpperAscii(fields[0][0]);
      for (const MenuEntry& other : menu->entries) {
        if (other.key == entry.key) {
          return fail("key " + Printable(std::string_view(&entry.key, 1)) + " is taken");
        }
      }
      if (fields[1].empty() || fields[1].size() > kMenuTextWidth) {
        return fail("an entry's text has 1 to 60 characters");
      }
      entry.text = fields[1];
      const std::string_view command = fields[2];
      // "module LOGVIEW BFWD" splits into the verb "module" and the rest "LOGVIEW BFWD". Without a
      // blank the whole command is the verb and the rest is empty, which the verbs without an
      // argument insist on.
      const auto blank = command.find(' ');
      const std::string verb = dos::LowerAscii(command.substr(0, blank));
      const std::string_view rest =
          blank == std::string_view::npos ? std::string_view() : dos::TrimBlanks(command.substr(blank + 1));
      if (verb == "module" && !rest.empty()) {
        entry.action = MenuAction::Module;
        // Kept as the sysop wrote it, while questionnaire and menu names are put in upper case.
        entry.argument = rest;
      } else if (verb == "questionnaire" && QuestionnaireName(rest)) {
        entry.action = MenuAction::Questionnaire;
        entry.argument = dos::UpperAscii(rest);
      } else if (verb == "menu" && !rest.empty()) {
        entry.action = MenuAction::Menu;
        entry.argument = dos::UpperAscii(rest);
        targets.emplace_back(line.number, entry.argument);
      } else if (verb == "back" && rest.empty()) {
        entry.action = MenuAction::Back;
      } else if (verb == "logoff" && rest.empty()) {
        entry.action = MenuAction::LogOff;
      } else if (verb == "who" && rest.empty()) {
        entry.action = MenuAction::Who;
      } else if (verb == "message" && rest.empty()) {
        entry.action = MenuAction::Message;
      } else if (verb == "messages" && rest.empty()) {
        entry.action = MenuAction::ToggleMessages;
      } else {
        return fail("a command is module NAME ARGS, questionnaire NAME, menu NAME, back, logoff, "
                    "who, message or messages");
      }
      if (fields.size() > 3) {
        // The limits here and for the flags are those of the 16-bit and 32-bit fields, so the
        // casts lose nothing.
        const auto level = ParseNumber(fields[3], 0, 0xFFFF);
        if (!level) return fail("bad level");
        entry.level = static_cast<std::uint16_t>(*level);
      }
      if (fields.size() > 4) {
        const auto flags = ParseNumber(fields[4], 0, 0xFFFFFFFFLL);
        if (!flags) return fail("bad flags");
        entry.flags = static_cast<std::uint32_t>(*flags);
      }
      if (menu->entries.size() == kMenuEntriesMax) return fail("a menu has at most 40 entries");
      menu->entries.push_back(std::move(entry));
    } else {
      return fail("unknown key " + Printable(line.key));
    }
    return true;
  };
  const common::SectionsOutcome read = common::ReadSections(text, {}, handle);
  // A fault in a line's form is found by ReadSections itself, so its line and text come from there
  // and not from `handle`.
  if (read.fault) {
    lineNumber = read.line;
    problem = *read.fault == common::SectionsFault::UnclosedSection ? "a section line ends with ]"
                                                                    : "a line is Key=Value";
  }
  // An empty `problem` is the sign of success, so a fault must always have a text.
  if (!problem.empty()) {
    result.error = "line " + std::to_string(lineNumber) + ": " + problem;
    return result;
  }
  for (const auto& [line, name] : targets) {
    if (set.menus.count(name) == 0) {
      result.error = "line " + std::to_string(line) + ": no menu " + Printable(name);
      return result;
    }
  }
  // An empty file ends up here too, and the error then names no line.
  if (set.menus.count(std::string(kFirstMenu)) == 0) {
    result.error = "no [Menu MAIN]";
    return result;
  }
  result.menus = std::move(set);
  return result;
}

// The pointers aim into menu.entries, so they last only while `menu` lives and its entries are not
// changed. `may` must hold a function, as calling an empty one throws.
std::vector<const MenuEntry*> UsableEntries(const Menu& menu, const MenuAccess& may) {
  std::vector<const MenuEntry*> out;
  for (const MenuEntry& entry : menu.entries) {
    if (may(entry.level, entry.flags)) out.push_back(&entry);
  }
  return out;
}

const MenuEntry* ChooseEntry(const Menu& menu, int key, const MenuAccess& may) {
  // Checked before the cast to char, which would otherwise fold larger codes onto real keys: 0x141
  // would become 0x41, "A".
  if (key <= 0 || key > 0xFF) return nullptr;
  const char wanted = dos::UpperAscii(static_cast<char>(key));
  for (const MenuEntry* entry : UsableEntries(menu, may)) {
    if (entry->key == wanted) return entry;
  }
  return nullptr;
}

}  // namespace bbshost
