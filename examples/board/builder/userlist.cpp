/*
 * Turns the text of a user list into user records in memory, stopping at the first line it can't
 * accept. The section reader hands lines to a callback, which appends a record for a [User] header
 * and otherwise writes the key's value into the newest record. A refusal stores its reason in the
 * shared message and returns false; the line number is added once reading has ended. The records
 * are handed over only after the last check has passed, so an error never comes with a partial
 * list.
 */
#include "examples/board/builder/userlist.h"

#include <cstdio>

#include "common/sections.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/board/board_text.h"
#include "dos/ascii.h"

namespace bbshost {

UserListResult ParseUserList(std::string_view text) {
  std::vector<host::UserRecord> users;
  UserListResult result;
  std::string message;
  auto fail = [&](const std::string& what) {
    message = what;
    return false;
  };

  auto handle = [&](const common::SectionsLine& line) {
    if (line.isSection) {
      if (dos::LowerAscii(line.section) != "user") return fail("only [User] sections belong here");
      // The defaults of a new user on a board that sets none.
      users.push_back(NewUserRecord(BoardSettings{}));
      return true;
    }
    // users.back() below needs at least one record, so a key can't come before its section.
    if (users.empty()) return fail("a key before the first [User]");
    const std::string_view keyText = line.key;
    const std::string key = dos::LowerAscii(keyText);
    const std::string_view value = line.value;
    // Fetched anew for each line, since the push_back for a later section may move the records.
    // The view and common::Put both write into this same record.
    host::UserRecord& record = users.back();
    host::UserView user(record);
    auto number = [&](long long minimum, long long maximum) { return ParseNumber(value, minimum, maximum); };
    const std::string bad = "bad value for " + Printable(keyText);

    if (key == "name" || key == "alias") {
      if (value.size() >= host::user::kNameWidth) return fail("a name has at most 35 characters");
      key == "name" ? user.SetName(value) : user.SetAlias(value);
    } else if (key == "level") {
      const auto v = number(0, 65535);
      if (!v) return fail(bad);
      user.SetLevel(static_cast<std::uint16_t>(*v));
    } else if (key == "flags") {
      const auto v = number(0, 0xFFFFFFFFLL);
      if (!v) return fail(bad);
      user.SetFlags(static_cast<std::uint32_t>(*v));
    } else if (key == "accessflags") {
      const auto v = number(0, 0xFFFFFFFFLL);
      if (!v) return fail(bad);
      common::Put(record, hostuser::kAccessFlags, static_cast<std::uint32_t>(*v));
    } else if (key == "screenlength") {
      const auto v = number(0, 255);
      if (!v) return fail(bad);
      user.SetScreenLength(static_cast<std::uint16_t>(*v));
    } else if (key == "dateformat") {
      const auto v = number(0, 1);
      if (!v) return fail(bad);
      user.SetDateFormat(static_cast<std::uint8_t>(*v));
    } else if (key == "firstcall") {
      int year = 0, month = 0, day = 0;
      char tail = 0;
      const std::string copy(value);
      // The trailing %c catches leftover text: 2026-01-15 converts three items, while 2026-01-155
      // converts a fourth and is refused.
      if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
          year < 1980 || month < 1 || month > 12 || day < 1 || day > 31) {
        return fail(bad + " (YYYY-MM-DD)");
      }
      user.SetFirstCallDay(static_cast<std::uint8_t>(day));
      user.SetFirstCallMonth(static_cast<std::uint8_t>(month));
      // Only the last two digits are kept: 2026 is stored as 26.
      common::Put(record, hostuser::kFirstCallYear, static_cast<std::uint8_t>(year % 100));
    } else if (key == "mailareas") {
      std::size_t slot = 0;
      std::size_t start = 0;
      // For 1,2 the first pass takes 1 and moves start to 2; the second finds no comma, takes 2
      // and moves start to 4, past the size of 3, which ends the loop. An empty value sets no
      // slot.
      while (start <= value.size() && !value.empty()) {
        auto comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const auto area = ParseNumber(value.substr(start, comma - start), 1, 255);
        if (!area || slot >= host::user::kMailAreaSlots) return fail(bad);
        user.SetMailArea(slot++, static_cast<std::uint8_t>(*area));
        start = comma + 1;
      }
    } else if (key == "netmailcredit" || key == "pendingcredit") {
      const auto v = number(-2147483647LL - 1, 2147483647LL);
      if (!v) return fail(bad);
      key == "netmailcredit" ? user.SetNetmailCredit(static_cast<std::int32_t>(*v))
                             : user.SetPendingCredit(static_cast<std::int32_t>(*v));
    } else if (key == "calls") {
      const auto v = number(0, 0xFFFFFFFFLL);
      if (!v) return fail(bad);
      common::Put(record, hostuser::kCalls, static_cast<std::uint32_t>(*v));
    } else if (key == "password") {
      if (value.size() < kPasswordMinimum || value.size() > kPasswordMaximum) {
        return fail("a password has " + std::to_string(kPasswordMinimum) + " to " +
                    std::to_string(kPasswordMaximum) + " characters");
      }
      if (!SetPassword(record, value)) return fail("can't hash the password");
    } else {
      return fail("unknown key " + Printable(keyText));
    }
    return true;
  };
  const common::SectionsOutcome outcome = common::ReadSections(text, {}, handle);
  // A fault comes from the reader itself and needs its text set here; when the callback stopped
  // the reading, message already holds the reason.
  if (outcome.fault) {
    message = *outcome.fault == common::SectionsFault::UnclosedSection
                  ? "only [User] sections belong here"
                  : "expected Key=Value";
  }
  if (outcome.fault || outcome.stopped) {
    result.error = "line " + std::to_string(outcome.line) + ": " + message;
    return result;
  }
  // Name may stand anywhere in its section, so its absence shows only after the last line. The
  // error counts users from 1, while record indexes start at 0.
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (host::ConstUserView(users[i]).Name().empty()) {
      result.error = "user " + std::to_string(i + 1) + " has no Name";
      return result;
    }
  }
  result.users = std::move(users);
  return result;
}

}  // namespace bbshost
