/*
 * Turns the text of a user list into user records, reading it line by line. A [User] line appends
 * a record filled with defaults, and the Key=Value lines after it overwrite fields of that last
 * record, so order matters. Records gather in a local vector that moves into the result once the
 * whole text has passed; the first error returns a message and no users at all.
 */
#include "hosts/bbshost/userlist.h"

#include <cstdio>

#include "hosts/bbshost/settings.h"
#include "hosts/bbshost/userbase.h"

namespace bbshost {

UserListResult ParseUserList(std::string_view text) {
  // A Ctrl-Z byte ends the text, as in DOS files; without one, find gives npos and substr keeps
  // everything.
  text = text.substr(0, text.find('\x1a'));
  std::vector<host::UserRecord> users;
  UserListResult result;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    result.error = "line " + std::to_string(lineNumber) + ": " + what;
    return result;
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    auto lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = Trim(text.substr(pos, lf - pos));
    pos = lf + 1;
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the text.
    ++lineNumber;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (Lower(line) != "[user]") return fail("only [User] sections belong here");
      // The defaults of a new user on a board that sets none.
      users.push_back(NewUserRecord(BoardSettings{}));
      continue;
    }
    // Must come before users.back() below, which is undefined on an empty vector.
    if (users.empty()) return fail("a key before the first [User]");
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected Key=Value");
    const std::string_view keyText = Trim(line.substr(0, equals));
    const std::string key = Lower(keyText);
    const std::string_view value = Trim(line.substr(equals + 1));
    host::UserRecord& record = users.back();
    host::UserView user(record);
    // The bounds passed below fit the type each value is cast to, so no cast truncates.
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
      // The %c catches trailing text: 1994-03-07 converts three items and passes, 1994-03-07x
      // converts four and is refused.
      if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
          year < 1980 || month < 1 || month > 12 || day < 1 || day > 31) {
        return fail(bad + " (YYYY-MM-DD)");
      }
      user.SetFirstCallDay(static_cast<std::uint8_t>(day));
      user.SetFirstCallMonth(static_cast<std::uint8_t>(month));
      // Stores the last two digits: 1994 gives 94, 2004 gives 4.
      common::Put(record, hostuser::kFirstCallYear, static_cast<std::uint8_t>(year % 100));
    } else if (key == "mailareas") {
      std::size_t slot = 0;
      std::size_t start = 0;
      // With "3,7" start goes 0, 2, 4 and the loop stops, past size 3. The <= hands the empty
      // piece after a trailing comma to ParseNumber too, while an empty value leaves the slots as
      // they were.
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
    } else {
      return fail("unknown key " + Printable(keyText));
    }
  }
  // Runs after the last line because Name may stand anywhere in its section; the message counts
  // users from 1, since no single line is at fault.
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
