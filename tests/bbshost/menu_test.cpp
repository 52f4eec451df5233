// The menu file, the node's small rules (terminal kinds, the idle clock, its work directory),
// the listen address and the password field.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "hosts/bbshost/nodes/listener.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/nodes/call_clocks.h"
#include "hosts/bbshost/nodes/login.h"
#include "hosts/bbshost/nodes/terminal_choice.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/node_number.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/nodes/listen_address.h"

namespace {

// The tests below find entries by position and spell out the usable keys in file order, so adding,
// removing or moving an entry here means changing those expectations too. Names and keys are in
// mixed case on purpose, and G and R give neither level nor flags.
constexpr char kMenus[] =
    "; menus\n"
    "[Menu main]\n"
    "Title=Main menu \xe2\x95\x90\n"
    "Entry=l | Browse the log | module LOGVIEW BFWD | 10\n"
    "Entry=P | Purge the log  | module LOGVIEW PACK | 100\n"
    "Entry=N | Netmail        | module TALVEN 3 | 20 | 0x5\n"
    "Entry=S | Sysop          | menu sysop | 100\n"
    "Entry=G | Goodbye        | logoff\n"
    "Entry=R | Register       | questionnaire register\n"
    "[Menu SYSOP]\n"
    "Entry=B | Back | back\n";

// One pass over every entry form in kMenus: upper-casing of names and keys, the blanks around the
// bars, the optional level and flags, and a target menu that is defined further down than the
// entry naming it.
TEST(Menus, ParsesMenusAndEntries) {
  const bbshost::MenuSetResult parsed = bbshost::ParseMenus(kMenus);
  ASSERT_TRUE(parsed.menus) << parsed.error;
  // The section is written `main`; menu names are kept in upper case, so the lookup uses that
  // form.
  const bbshost::Menu* main = parsed.menus->Find("MAIN");
  ASSERT_NE(main, nullptr);
  // The title's last character is U+2550, three bytes in UTF-8 (E2 95 90), and comes out as the
  // single byte CD.
  EXPECT_EQ(main->title, "Main menu \xCD");  // code page 437
  ASSERT_EQ(main->entries.size(), 6u);
  const bbshost::MenuEntry& browse = main->entries[0];
  EXPECT_EQ(browse.key, 'L');
  EXPECT_EQ(browse.text, "Browse the log");
  EXPECT_EQ(browse.action, bbshost::MenuAction::Module);
  EXPECT_EQ(browse.argument, "LOGVIEW BFWD");
  EXPECT_EQ(browse.level, 10);
  // Flags may be written in hexadecimal, as with N's `0x5`.
  EXPECT_EQ(main->entries[2].flags, 0x5u);
  EXPECT_EQ(main->entries[3].action, bbshost::MenuAction::Menu);
  EXPECT_EQ(main->entries[3].argument, "SYSOP");
  EXPECT_EQ(main->entries[4].action, bbshost::MenuAction::LogOff);
  EXPECT_EQ(main->entries[5].action, bbshost::MenuAction::Questionnaire);
  EXPECT_EQ(main->entries[5].argument, "REGISTER");
  EXPECT_EQ(parsed.menus->Find("SYSOP")->entries[0].action, bbshost::MenuAction::Back);
}

// Listing and choosing are checked with the same access rule, so a hidden entry can't still be
// reached by pressing its key.
TEST(Menus, EntriesACallerMayNotUseAreNeitherListedNorChosen) {
  const auto parsed = bbshost::ParseMenus(kMenus);
  ASSERT_TRUE(parsed.menus);
  const bbshost::Menu& main = *parsed.menus->Find("MAIN");
  // One caller's rights and the keys expected for them, in the order of the menu file.
  struct Caller {
    std::uint16_t level;
    std::uint32_t flags;
    std::string keys;  // the usable entries' keys
  };
  // N needs level 20 and both bits of 0x5. With flags 0x4 the mask leaves 0x4, so N is hidden;
  // with 0x7 it leaves 0x5, so N shows. Level 100 with no flags gets everything but N, and level 0
  // with every flag gets just G and R, which ask for nothing.
  for (const Caller& caller : {Caller{10, 0, "LGR"}, Caller{20, 0x4, "LGR"},
                               Caller{20, 0x7, "LNGR"}, Caller{100, 0, "LPSGR"},
                               Caller{0, 0xFFFFFFFF, "GR"}}) {
    // Every flag the entry asks for must be held, not just one of them; an entry without flags
    // passes, since masking with 0 gives 0.
    const bbshost::MenuAccess may = [&](std::uint16_t level, std::uint32_t flags) {
      return caller.level >= level && (caller.flags & flags) == flags;
    };
    std::string listed;
    for (const bbshost::MenuEntry* entry : bbshost::UsableEntries(main, may)) listed += entry->key;
    EXPECT_EQ(listed, caller.keys) << "level " << caller.level;
    std::string chosen;
    // Tries codes past 0xFF as well, since a key code is an int and may be wider than a character.
    for (int key = 0; key < 0x200; ++key) {
      if (const bbshost::MenuEntry* entry = bbshost::ChooseEntry(main, key, may)) {
        // Upper-case keys are collected once each; a lower-case key isn't added, but must lead to
        // the entry of its upper-case letter.
        if (std::islower(key) == 0) {
          chosen += entry->key;
        } else {
          EXPECT_EQ(entry->key, std::toupper(key));
        }
      }
    }
    // The loop meets keys in ascending code order, so the expected ones are sorted to match:
    // "LPSGR" becomes "GLPRS".
    std::string sorted = caller.keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(chosen, sorted) << "level " << caller.level;  // upper and lower case alike
  }
}

TEST(Menus, AMenuNameOutsideAsciiIsFoundByTheEntryThatNamesIt) {
  // Section names and entry targets are both UTF-8 in the file, kept in code page 437.
  const auto parsed = bbshost::ParseMenus(
      "[Menu MAIN]\nEntry=C | Caf\xc3\xa9 | menu caf\xc3\xa9\n[Menu Caf\xc3\xa9]\n"
      "Entry=B | Back | back\n");
  ASSERT_TRUE(parsed.menus) << parsed.error;
  // The ASCII letters are upper-cased, while the accented one keeps its lower-case form: C3 A9
  // becomes 82, not the 90 of the capital.
  EXPECT_EQ(parsed.menus->Find("MAIN")->entries[0].argument, "CAF\x82");
  EXPECT_NE(parsed.menus->Find("CAF\x82"), nullptr);
}

// Each text must give no menus at all and exactly this message; the wording is part of what is
// tested.
TEST(Menus, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string main = "[Menu MAIN]\nEntry=G | Bye | logoff\n";
  const Case cases[] = {
      {"[Menu OTHER]\n", "no [Menu MAIN]"},
      {main + "Entry=GG | Two keys | logoff\n", "line 3: an entry's key is one character"},
      {main + "Entry=g | Again | logoff\n", "line 3: key G is taken"},
      {main + "Entry=X | Shell | exec /bin/sh\n",
       "line 3: a command is module NAME ARGS, questionnaire NAME, menu NAME, back, logoff, "
       "who, message or messages"},
      // A questionnaire is named as menu function 12 takes it: never a path.
      {main + "Entry=X | Sneak | questionnaire ..\\BOARD\n",
       "line 3: a command is module NAME ARGS, questionnaire NAME, menu NAME, back, logoff, "
       "who, message or messages"},
      {main + "Entry=X | None | questionnaire\n",
       "line 3: a command is module NAME ARGS, questionnaire NAME, menu NAME, back, logoff, "
       "who, message or messages"},
      {main + "Entry=X | Nowhere | menu NOWHERE\n", "line 3: no menu NOWHERE"},
      {main + "Entry=X | Level | module A | high\n", "line 3: bad level"},
      {main + "Entry=X | Only two\n", "line 3: an entry is KEY | TEXT | COMMAND | LEVEL | FLAGS"},
      {main + "Colour=red\n", "line 3: unknown key Colour"},
      {"[Screens]\n", "line 1: unknown section [Screens]"},
      {"[Logon]\nCommand=INIT\n" + main, "line 1: unknown section [Logon]"},
      {main + "Title=\x1b[2J\n",
       "line 3: the value can't be written in code page 437, or holds a control character"},
      {main + "[Menu main]\n", "line 3: menu MAIN is defined twice"},
      // Names in an error are shown at the sysop's terminal: code page 437 bytes become "?".
      {main + "Entry=X | Caf\xc3\xa9 | menu CAF\xc3\xa9\n", "line 3: no menu CAF?"},
      {main + "[Menu \xc3\xa9]\n[Menu \xc3\xa9]\n", "line 4: menu ? is defined twice"},
      {main + "Entry=\xc3\xa9 | One | logoff\nEntry=\xc3\xa9 | Two | logoff\n",
       "line 4: key ? is taken"},
      {main + "[Menu \xff]\n", "line 3: bad menu name"},  // no UTF-8
  };
  for (const Case& c : cases) {
    const auto parsed = bbshost::ParseMenus(c.text);
    EXPECT_FALSE(parsed.menus) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

// An unknown type gives no value, which differs from `dumb`, a known type with neither ability.
// Letter case doesn't matter, and starting like a known name isn't enough: `ansiterm-x` stays
// unknown.
TEST(NodeRules, TerminalTypesDecideCursorAddressingAndCharacters) {
  struct Case {
    const char* type;
    std::optional<bbshost::TerminalKind> kind;
  };
  const Case cases[] = {
      {"ANSI", bbshost::TerminalKind{true, true}},
      {"syncterm", bbshost::TerminalKind{true, true}},
      {"XTERM-256COLOR", bbshost::TerminalKind{true, false}},
      {"tmux-256color", bbshost::TerminalKind{true, false}},
      {"VT100", bbshost::TerminalKind{true, false}},
      {"dumb", bbshost::TerminalKind{false, false}},
      {"", std::nullopt},
      {"ansiterm-x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto kind = bbshost::TerminalKindFor(c.type);
    // This must stop the test on a mismatch, because the checks below read c.kind whenever kind is
    // set.
    ASSERT_EQ(kind.has_value(), c.kind.has_value()) << c.type;
    if (kind) {
      EXPECT_EQ(kind->cursor, c.kind->cursor) << c.type;
      EXPECT_EQ(kind->rawCp437, c.kind->rawCp437) << c.type;
    }
  }
}

// Blanks inside the name stay, and a name of blanks alone becomes empty.
TEST(NodeRules, TheLoginNameLosesTheBlanksAtItsEnds) {
  // "Ann Lee " (a blank typed before Enter) is Ann Lee, not a new name to register.
  struct Case {
    const char* typed;
    const char* name;
  };
  for (const Case& c : {Case{"Ann Lee ", "Ann Lee"}, Case{"Ann Lee", "Ann Lee"},
                        Case{" Ann  ", "Ann"}, Case{"   ", ""}, Case{"", ""}}) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(bbshost::LoginName(c.typed), c.name) << '"' << c.typed << '"';
  }
}

// The arguments are the idle time, whether the warning has been given, and the limit in minutes.
// With 5 minutes the warning is due at 300 seconds and the hang-up at 360; at 330 an already
// warned caller isn't warned again.
TEST(NodeRules, IdleCallerIsWarnedThenHungUpAMinuteLater) {
  using std::chrono::seconds;
  EXPECT_EQ(bbshost::IdleCheck(seconds(299), false, 5), bbshost::IdleStep::None);
  EXPECT_EQ(bbshost::IdleCheck(seconds(300), false, 5), bbshost::IdleStep::Warn);
  EXPECT_EQ(bbshost::IdleCheck(seconds(330), true, 5), bbshost::IdleStep::None);
  EXPECT_EQ(bbshost::IdleCheck(seconds(360), true, 5), bbshost::IdleStep::HangUp);
  // Never a hang-up without the warning first.
  EXPECT_EQ(bbshost::IdleCheck(seconds(3600), false, 5), bbshost::IdleStep::Warn);
}

// The node's directory is NODE and its number, below the board directory by default or below the
// configured work path. Both come out in DOS form with a closing backslash, ready for a file name
// to be appended.
TEST(NodeRules, EachNodeHasAWorkDirectoryOfItsOwn) {
  bbshost::BoardSettings plain;
  bbshost::ResolvePaths(plain, "/srv/board");
  bbshost::SetNodeNumber(plain, 3);
  EXPECT_EQ(plain.node, 3);
  EXPECT_EQ(plain.workPath, "\\srv\\board\\NODE3\\");
  bbshost::BoardSettings given;
  given.workPath = "C:\\WORK";
  bbshost::ResolvePaths(given, "/srv/board");
  bbshost::SetNodeNumber(given, 2);
  EXPECT_EQ(given.workPath, "C:\\WORK\\NODE2\\");
}

// A bare port leaves the host empty. IPv6 needs brackets, since in `::1:23` the port can't be told
// from the address, and the result holds the host without them but with its `%lo` zone. Port 0 and
// 65535 are accepted; 70000, a sign, hexadecimal and the zero-padded `000023` are refused.
TEST(NodeRules, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    bool bracketed;
  } cases[] = {
      {"2323", "", 2323, false},           {"0", "", 0, false},
      {"0.0.0.0:23", "0.0.0.0", 23, false}, {"localhost:23", "localhost", 23, false},
      {"bbs.example:65535", "bbs.example", 65535, false},
      {"[::1]:2323", "::1", 2323, true},   {"[fe80::1%lo]:23", "fe80::1%lo", 23, true},
      {"", nullptr, 0, false},             {"x", nullptr, 0, false},
      {"70000", nullptr, 0, false},        {"1.2.3:23", nullptr, 0, false},
      {"23:", nullptr, 0, false},          {":23", nullptr, 0, false},
      {"-1", nullptr, 0, false},           {"0x17", nullptr, 0, false},
      {"::1:23", nullptr, 0, false},       {"[::1]", nullptr, 0, false},
      {"[::1]23", nullptr, 0, false},      {"[]:23", nullptr, 0, false},
      {"[::1:23", nullptr, 0, false},      {"000023", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    const auto spec = bbshost::ParseListenSpec(bbshost::LineKind::Telnet, c.text);
    // Refused rows have no result to compare, so their port and bracket columns are just fillers.
    if (c.host == nullptr) {
      EXPECT_FALSE(spec) << c.text;
      continue;
    }
    ASSERT_TRUE(spec) << c.text;
    EXPECT_EQ(spec->host, c.host) << c.text;
    EXPECT_EQ(spec->port, c.port) << c.text;
    EXPECT_EQ(spec->bracketed, c.bracketed) << c.text;
  }
}

// Addresses as callers and logs see them: IPv6 in brackets, an IPv4 caller on an IPv6 socket as
// plain IPv4.
TEST(NodeRules, AddressesInTheirUsualForms) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // Ports are stored in network byte order, so the text must show them converted back.
  v4.sin_port = htons(1023);
  ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr), 1);
  EXPECT_EQ(bbshost::AddressText(reinterpret_cast<sockaddr*>(&v4), sizeof v4), "192.0.2.7:1023");
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(23);
  ASSERT_EQ(::inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr), 1);
  EXPECT_EQ(bbshost::AddressText(reinterpret_cast<sockaddr*>(&v6), sizeof v6), "[2001:db8::1]:23");
  // Only the address is replaced; family and port 23 stay from above. An IPv4-mapped address loses
  // both its `::ffff:` prefix and the brackets.
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:192.0.2.7", &v6.sin6_addr), 1);
  EXPECT_EQ(bbshost::AddressText(reinterpret_cast<sockaddr*>(&v6), sizeof v6), "192.0.2.7:23");
  // A length too short for its family is no address.
  EXPECT_EQ(bbshost::AddressText(reinterpret_cast<sockaddr*>(&v6), sizeof v4), "?");
}

TEST(Passwords, HashedInTheHostFieldAndChecked) {
  // Starts all zero: an empty field means no password is set, and the byte check further down
  // relies on the zeros.
  host::UserRecord user{};
  EXPECT_EQ(bbshost::CheckPassword(user, ""), bbshost::PasswordCheck::NoneSet);
  ASSERT_TRUE(bbshost::SetPassword(user, "open sesame"));
  // The string ends at the first NUL, so this reads the stored hash as text from the field's start
  // at 0xA0.
  const std::string field(reinterpret_cast<const char*>(user.data()) + 0xA0);
  // The hash carries its algorithm's name in front, as Argon2's encoded form does.
  EXPECT_EQ(field.rfind("$argon2id$", 0), 0u) << field;
  EXPECT_EQ(field.find("open sesame"), std::string::npos);
  EXPECT_EQ(bbshost::CheckPassword(user, "open sesame"), bbshost::PasswordCheck::Right);
  // Differs from the right password just in the case of its last letter.
  EXPECT_EQ(bbshost::CheckPassword(user, "open sesamE"), bbshost::PasswordCheck::Wrong);
  // Only the field's bytes changed.
  for (std::size_t i = 0; i < user.size(); ++i) {
    // The field is 128 bytes, 0xA0 up to but not including 0x120. Anything other than zero outside
    // it would mean SetPassword had overwritten a neighbouring part of the user record.
    if (i < 0xA0 || i >= 0x120) {
      ASSERT_EQ(user[i], 0) << i;
    }
  }
  // A field with no NUL in its 128 bytes is read within its width.
  std::fill(user.begin() + 0xA0, user.begin() + 0x120, 'x');
  // A filled field that isn't a valid hash counts as a wrong password, not as none set, so a
  // damaged record doesn't open the account.
  EXPECT_EQ(bbshost::CheckPassword(user, "open sesame"), bbshost::PasswordCheck::Wrong);
}

}  // namespace
