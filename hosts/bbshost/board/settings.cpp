/*
 * Turns the text of BOARD.INI into a BoardSettings and completes its directory paths. ReadSections
 * hands the lines to one handler, which remembers the open area between them: an area header
 * selects an entry of the area map, "[Board]" deselects it, and a key goes to whichever is open.
 * Numbers are range-checked first and then stored, so a rejected value never reaches its field. A
 * refused line yields an error and no settings at all. ResolvePaths is a step of its own for after
 * the parse, since its defaults build on the parsed system path and node.
 */
#include "hosts/bbshost/board/settings.h"

#include "common/sections.h"
#include "dos/ascii.h"
#include "dos/dos.h"
#include "host/records.h"
#include "hosts/bbshost/board/board_text.h"
#include "hosts/bbshost/board/node_number.h"

namespace bbshost {

namespace {

// A word from `words` (its position is the value) or a number up to `maximum`.
std::optional<long long> WordOrNumber(std::string_view text,
                                      std::initializer_list<const char*> words,
                                      long long maximum) {
  // Only the text is folded, so the entries of `words` must be written in lower case.
  const std::string lower = dos::LowerAscii(text);
  long long index = 0;
  for (const char* word : words) {
    // With the words both, private, public and all, "Public" gives 2, the same value as the number
    // "2".
    if (lower == word) return index;
    ++index;
  }
  // The maximum may lie beyond the word list: an area type has two words, yet numbers up to 255
  // pass.
  return ParseNumber(text, 0, maximum);
}

// Stores a parsed number in its field (whose range the parse has checked); false for none.
template <typename Field>
bool Store(std::optional<long long> number, Field& field) {
  // Without a number the field keeps its earlier value. The cast checks nothing, so the maximum
  // given to the parse must fit the field's type.
  if (number) field = static_cast<Field>(*number);
  return number.has_value();
}

std::string EnsureBackslash(std::string path) {
  // An empty path stays empty, because a lone backslash would mean the root; a path that ends in
  // "/" is taken as complete too.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

}  // namespace

namespace {

// The plain number keys of the login defence and the password cost: name, field and range.
struct NumberKey {
  const char* name;
  // Points into the settings object given to FindNumberKey, so an entry may be used only while
  // that object lives.
  int* field;
  long long minimum;
  long long maximum;
};

// Looks up a key that is already in lower case. The table is built on each call because its
// pointers belong to the settings passed in; writing through the returned copy changes those
// settings directly.
std::optional<NumberKey> FindNumberKey(const std::string& key, BoardSettings& settings) {
  LoginDefenceSettings& d = settings.defence;
  PasswordCost& cost = settings.passwordCost;
  // Windows and lock or ban times start at 1, while counts may be 0 to turn their rule off. The
  // largest bound, 30 days or 2592000 seconds, still fits the int fields.
  const NumberKey keys[] = {
      {"logindelayms", &d.delayMs, 0, 600000},
      {"logindelaymaxms", &d.delayMaxMs, 0, 600000},
      {"banfailures", &d.banFailures, 0, 10000},
      {"banwindowseconds", &d.banWindowSeconds, 1, 86400 * 7},
      {"banseconds", &d.banSeconds, 1, 86400 * 30},
      {"lockfailures", &d.lockFailures, 0, 10000},
      {"lockwindowseconds", &d.lockWindowSeconds, 1, 86400 * 7},
      {"lockseconds", &d.lockSeconds, 1, 86400 * 30},
      {"loginseconds", &d.loginSeconds, 5, 3600},
      {"nodesperaddress", &d.nodesPerAddress, 0, 255},
      {"passwordmemorymib", &cost.memoryMiB, 1, 1024},
      {"passwordpasses", &cost.passes, 1, 100},
  };
  for (const NumberKey& k : keys) {
    if (key == k.name) return k;
  }
  return std::nullopt;
}

}  // namespace

SettingsResult ParseSettings(std::string_view text) {
  BoardSettings settings;
  // Null means that keys belong to the board, which is why keys before any section do. The pointer
  // stays valid while more areas are added, as std::map does not move its entries.
  AreaSettings* area = nullptr;
  std::string message;
  // Returns false so that the handler can record its message and refuse the line in one return
  // statement.
  auto fail = [&](const std::string& what) {
    message = what;
    return false;
  };

  auto handle = [&](const common::SectionsLine& line) {
    if (line.isSection) {
      const std::string name = dos::LowerAscii(line.section);
      if (name == "board") {
        area = nullptr;
        return true;
      }
      // Searching backwards from position 0 tests the prefix alone. "[Area 12]" leaves " 12" after
      // the first four characters, which is trimmed and read as 12.
      if (name.rfind("area", 0) == 0) {
        const auto number =
            ParseNumber(dos::TrimBlanks(std::string_view(name).substr(4)), 0, 65535);
        if (!number || *number == 0) return fail("an area section is [Area N], N from 1 to 65535");
        // The header alone creates the area with default values. A second header with the same
        // number reopens the same entry, so its keys add to or replace the earlier ones.
        area = &settings.areas[static_cast<unsigned>(*number)];
        return true;
      }
      return fail("unknown section [" + Printable(line.section) + "]");
    }

    const std::string_view keyText = line.key;
    const std::string key = dos::LowerAscii(keyText);
    const std::string_view value = line.value;
    auto bad = [&]() { return fail("bad value for " + Printable(keyText)); };

    // This branch always returns, so a board key inside an area section is reported as an unknown
    // area key.
    if (area != nullptr) {
      if (key == "name") {
        if (value.size() > 30) return fail("an area name has at most 30 characters");
        area->name = value;
      } else if (key == "kind") {
        if (!Store(WordOrNumber(value, {"both", "private", "public", "all"}, 3), area->kind)) {
          return bad();
        }
      } else if (key == "type") {
        if (!Store(WordOrNumber(value, {"local", "netmail"}, 255), area->type)) return bad();
      } else if (key == "aliasmode") {
        if (!Store(WordOrNumber(value, {"none", "handle", "alias"}, 3), area->aliasMode)) {
          return bad();
        }
      } else if (key == "writelevel") {
        if (!Store(ParseNumber(value, 0, 65535), area->writeLevel)) return bad();
      } else if (key == "writeflags") {
        if (!Store(ParseNumber(value, 0, 0xFFFFFFFFu), area->writeFlags)) return bad();
      } else if (key == "akaindex") {
        if (!Store(ParseNumber(value, 0, 65535), area->akaIndex)) return bad();
      } else {
        return fail("unknown area key " + Printable(keyText));
      }
      return true;
    }

    // The names go into fixed fields of the configuration record, with their NUL.
    if (key == "bbsname") {
      // The test is >= because one byte of the field is kept for the NUL.
      if (value.size() >= host::config::kBbsNameWidth) {
        return fail("a board name has at most " + std::to_string(host::config::kBbsNameWidth - 1) +
                    " characters");
      }
      settings.bbsName = value;
    } else if (key == "sysopname") {
      if (value.size() >= host::config::kSysopNameWidth) {
        return fail("a sysop name has at most " +
                    std::to_string(host::config::kSysopNameWidth - 1) + " characters");
      }
      settings.sysopName = value;
    } else if (key == "sysoparea") {
      if (!Store(ParseNumber(value, 0, 65535), settings.sysopArea)) return bad();
    } else if (key == "minutespercall") {
      if (!Store(ParseNumber(value, 1, 24 * 60), settings.minutesPerCall)) return bad();
    } else if (key == "newuserlevel") {
      if (!Store(ParseNumber(value, 0, 65535), settings.newUserLevel)) return bad();
    } else if (key == "newuserflags") {
      if (!Store(ParseNumber(value, 0, 0xFFFFFFFFu), settings.newUserFlags)) return bad();
    } else if (key == "newuseraccessflags") {
      if (!Store(ParseNumber(value, 0, 0xFFFFFFFFu), settings.newUserAccessFlags)) return bad();
    } else if (key == "newuserscreenlength") {
      if (!Store(ParseNumber(value, 0, 255), settings.newUserScreenLength)) return bad();
    } else if (key == "newuserdateformat") {
      if (!Store(ParseNumber(value, 0, 1), settings.newUserDateFormat)) return bad();
    } else if (key == "node") {
      if (!Store(ParseNumber(value, 1, 255), settings.node)) return bad();
    } else if (key == "nodes") {
      // The lookup sits inside the chain, so it runs only for keys that no branch above has
      // matched, and `number` carries the range and the target field into the body.
      if (!Store(ParseNumber(value, 1, 255), settings.nodes)) return bad();
    } else if (const auto number = FindNumberKey(key, settings)) {
      if (!Store(ParseNumber(value, number->minimum, number->maximum), *number->field)) {
        return bad();
      }
    } else if (key == "idleminutes") {
      if (!Store(ParseNumber(value, 1, 1440), settings.idleMinutes)) return bad();
    } else if (key == "whonames") {
      if (!Store(WordOrNumber(value, {"name", "alias"}, 1), settings.whoShowsAlias)) return bad();
    } else if (key == "whohidessysop") {
      if (!Store(ParseNumber(value, 0, 1), settings.whoHidesSysop)) return bad();
    } else if (key == "menufile") {
      // A menu file must be named, so an empty value is refused here, whereas an empty upload end
      // mark or ZMODEM receiver is accepted.
      if (value.empty()) return bad();
      settings.menuFile = value;
    } else if (key == "tuneseconds") {
      if (!Store(ParseNumber(value, 0, 600), settings.tuneSeconds)) return bad();
    } else if (key == "tunebell") {
      if (!Store(ParseNumber(value, 0, 1), settings.tuneBell)) return bad();
    } else if (key == "uploadmaxbytes") {
      if (!Store(ParseNumber(value, 1, 64L * 1024 * 1024), settings.uploadMaxBytes)) return bad();
    } else if (key == "uploadseconds") {
      if (!Store(ParseNumber(value, 1, 24 * 3600), settings.uploadSeconds)) return bad();
    } else if (key == "uploadidleseconds") {
      if (!Store(ParseNumber(value, 1, 3600), settings.uploadIdleSeconds)) return bad();
    } else if (key == "uploadendmark") {
      if (value.size() > 40) return fail("an upload end mark has at most 40 characters");
      settings.uploadEndMark = value;
    } else if (key == "zmodemreceiver") {
      settings.zmodemReceiver = value;
    } else if (key == "systempath") {
      // Paths are stored as written. ResolvePaths later completes this one and the next four, but
      // leaves the module directories and the logon command list alone.
      settings.systemPath = value;
    } else if (key == "workpath") {
      settings.workPath = value;
    } else if (key == "userbasepath") {
      settings.userBasePath = value;
    } else if (key == "uploadpath") {
      settings.uploadPath = value;
    } else if (key == "messagebase") {
      settings.messageBase = value;
    } else if (key == "moduledir") {
      settings.moduleDir = value;
    } else if (key == "modulelinks") {
      settings.moduleLinks = value;
    } else if (key == "logoncommands") {
      settings.logonCommands = value;
    } else {
      return fail("unknown key " + Printable(keyText));
    }
    return true;
  };
  const common::SectionsOutcome outcome = common::ReadSections(text, {}, handle);

  SettingsResult result;
  // A fault in the line's form is found by the reader, so its message is made here; when the
  // handler stopped the parse, `message` already holds the reason.
  if (outcome.fault) {
    message = *outcome.fault == common::SectionsFault::UnclosedSection
                  ? "a section needs its closing ]"
                  : "expected Key=Value";
  }
  if (outcome.fault || outcome.stopped) {
    result.error = "line " + std::to_string(outcome.line) + ": " + message;
    return result;
  }
  // Reached only without an error, so the caller gets either complete settings or an error text.
  result.settings = std::move(settings);
  return result;
}

void ResolvePaths(BoardSettings& settings, const std::string& boardDir) {
  // The system path must be settled first, because every fallback below is built on it.
  settings.systemPath =
      settings.systemPath.empty() ? dos::DosPathOf(boardDir) : EnsureBackslash(settings.systemPath);
  auto derive = [&](std::string& path, const std::string& fallback) {
    path = path.empty() ? fallback : EnsureBackslash(path);
  };
  // For system path "C:\BBS\" and node 2 the default is "C:\BBS\NODE2\". SetNodeNumber recognises
  // this ending, so it should run after this step.
  derive(settings.workPath, settings.systemPath + NodeFolder(settings.node));
  derive(settings.userBasePath, settings.systemPath);
  derive(settings.uploadPath, settings.systemPath + "UPLOAD\\");
  derive(settings.messageBase, settings.systemPath + "MSGBASE\\");
}

}  // namespace bbshost
