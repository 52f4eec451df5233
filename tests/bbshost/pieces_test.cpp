// The stand-in host's pieces: ANSI renderer, key decoder, board settings, user file and index,
// message base, activity and caller log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "hosts/bbshost/line/ansi.h"
#include "common/caller_log_lock.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/board/caller_log_record.h"
#include "hosts/bbshost/board/login_defence.h"
#include "hosts/bbshost/board/message_base.h"
#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/nodes/node_screen.h"
#include "hosts/bbshost/board/settings.h"
#include "common/name_crc.h"
#include "hosts/bbshost/board/userbase.h"
#include "examples/board/builder/userlist.h"
#include "tests/support/board/temp_dir.h"
#include "record_fields.h"

namespace {

using bbshost::AnsiRenderer;
using bbshost::Key;
using bbshost::KeyDecoder;

// ---- ANSI renderer -----------------------------------------------------------------------------

TEST(AnsiRenderer, MapsPcAttributesToSgr) {
  // The low four bits pick the foreground and bits 4 to 6 the background. Each sequence starts
  // with 0, a reset, so it gives the same colours whatever was set before.
  EXPECT_EQ(bbshost::SgrFor(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(bbshost::SgrFor(0x0C), "\x1b[0;91;40m");  // light red: PC red is bit 2
  // The PC puts blue in bit 0 and red in bit 2, SGR the other way round, so those bits change
  // places: foreground 0xE is bright (90 up) plus 6, which becomes 3, giving 93; background 1
  // becomes 4, giving 44.
  EXPECT_EQ(bbshost::SgrFor(0x1E), "\x1b[0;93;44m");  // yellow on blue
  EXPECT_EQ(bbshost::SgrFor(0x03), "\x1b[0;36;40m");  // cyan
  // Background bits 0xC hold 4, PC red, which becomes 41; the top bit is not a bright background
  // but the 5 at the end.
  EXPECT_EQ(bbshost::SgrFor(0xCF), "\x1b[0;97;41;5m");  // bright white on red, blink bit
}

TEST(AnsiRenderer, SendsAColourOnlyWhenWhatIsDrawnChangesIt) {
  // In the text below, code 2 is replaced by code 3 before a glyph is drawn, so its colour never
  // shows up in the output.
  AnsiRenderer r;
  // The first glyph sends the colour; a repeated or unused colour code sends nothing.
  EXPECT_EQ(r.Text("\x01" "a\x01" "b\x02\x03" "c"),
            "\x1b[0;91;40ma" "b" "\x1b[0;93;40mc");
  // 0x0E is already in force from the text above; 0x1F is only remembered, and goes out with the x
  // two lines on.
  r.SetColour(0x0E);
  r.SetColour(0x1F);
  EXPECT_EQ(r.Text(""), "");                      // nothing drawn, nothing sent
  EXPECT_EQ(r.Text("x"), "\x1b[0;97;44mx");       // only the colour in force when drawing
  r.SetColour(0x1F);
  EXPECT_EQ(r.Text("\n\r\b"), "\n\r\b");          // moves carry no colour
  EXPECT_EQ(r.ClearEol(), "\x1b[K");              // colour already in force
  r.SetColour(0x07);
  // Erasing paints cells in the current background, so unlike a cursor move it has to send a
  // pending colour first.
  EXPECT_EQ(r.ClearEol(), "\x1b[0;37;40m\x1b[K"); // clears in the current colour
  // The call takes column then row, while the terminal's sequence has row first: column 7, row 3
  // becomes 3;7.
  EXPECT_EQ(r.GotoXY(7, 3), "\x1b[3;7H");
}

TEST(AnsiRenderer, ClearsScreenAndShowsCodePage437AsUtf8) {
  AnsiRenderer r;
  // A form feed clears the screen and homes the cursor. A new renderer has sent no colour yet, so
  // the default 0x07 goes out before the erase, which fills with it.
  EXPECT_EQ(r.Text("\x0C"), "\x1b[0;37;40m\x1b[2J\x1b[H");
  // The colour went out with the clear above, so only the translated characters are expected here.
  EXPECT_EQ(r.Text("\xC9\xCD\xBB \x82"), "\u2554\u2550\u2557 \u00e9");
  // TABs (host pauses), ESC and other control bytes never reach the terminal.
  EXPECT_EQ(r.Text(std::string("a\tb\x1b[2Jc\x0e\x7f", 10)), "ab[2Jc");
}

// A module lays out 24 rows: on a taller window the rows below them are cleared at the first
// cursor move after line output, so that old lines do not stand under a full-screen module.
TEST(AnsiRenderer, OnATallWindowTheFirstCursorMoveClearsTheRowsBelowTheLayout) {
  // Go to column 1 of row 25, the first row under the layout, and erase from there to the end of
  // the screen.
  const std::string clearBelow = "\x1b[25;1H\x1b[J";
  struct Case {
    int rows;
    bool cleared;
  };
  // 24 and 25 are the two sides of the limit; 0 rows must act like a window with nothing below the
  // layout.
  for (const Case c : {Case{0, false}, Case{24, false}, Case{25, true}, Case{50, true}}) {
    AnsiRenderer r;
    r.SetWindowRows(c.rows);
    (void)r.Text("old lines\n");
    // The line output before this call is what arms the clear; the cursor move carries it out.
    const std::string first = r.GotoXY(1, 1);
    EXPECT_EQ(first.find(clearBelow) != std::string::npos, c.cleared) << c.rows;
    // The requested move has to come last, since the clear leaves the cursor on row 25.
    EXPECT_TRUE(first.ends_with("\x1b[1;1H")) << c.rows;
    EXPECT_EQ(r.GotoXY(5, 24), "\x1b[24;5H") << c.rows;  // once, until lines are written again
    (void)r.Text("a line\n");
    // New line output arms the clear again, so a module started after more text gets a clean lower
    // part too.
    EXPECT_EQ(r.GotoXY(1, 1).find(clearBelow) != std::string::npos, c.cleared) << c.rows;
  }
}

// ---- key decoder -------------------------------------------------------------------------------

std::vector<Key> Decode(std::string_view bytes, bool flush = true) {
  // Runs a whole input through a new decoder one byte at a time. The flush plays the part of a
  // pause in the input, which is what turns a held Escape into a key.
  KeyDecoder decoder;
  std::vector<Key> keys;
  // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
  for (const char c : bytes) decoder.Feed(static_cast<std::uint8_t>(c), keys);
  if (flush) decoder.Flush(keys);
  return keys;
}

// A plain key: a character code with the extended flag off, so it never equals an Alt key of the
// same code, which X builds.
Key K(int code) { return {static_cast<std::uint16_t>(code), false}; }
Key X(std::uint16_t code) { return {code, true}; }

// A node's screen in the listener is what the host drew, however the rendered bytes were cut
// into reads (a clear, a colour, a cursor move or a UTF-8 character split in two), with either
// character set, and drawing it gives a terminal the same screen again.
TEST(NodeScreen, HoldsWhatTheHostDrewWhereverTheBytesAreCut) {
  // The two character sets cut differently: one byte for each character when raw, several for a
  // box character in UTF-8, so only the second has cuts inside a character.
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "code page 437" : "UTF-8");
    bbshost::AnsiRenderer renderer;
    renderer.SetRawCp437(raw);
    // The reference screen is written directly with the host's text and never sees the rendered
    // bytes. A mistake in either the renderer or the reader therefore shows as a difference.
    hostkit::Screen expected(80, 24);
    std::string bytes;
    // Each step is done twice, once as bytes for the node screen and once on the reference; a step
    // done on one side only would make the comparison fail.
    auto text = [&](std::string_view t) {
      bytes += renderer.Text(t);
      expected.Write(t);
    };
    auto go = [&](int column, int row) {
      bytes += renderer.GotoXY(column, row);
      expected.GotoXY(column, row);
    };
    text("old text that the clear removes\n\x04\xC9\xCD\xBB");
    // Setting a colour yields no bytes by itself; it reaches the node screen with the clear below,
    // so the reference must be told separately.
    renderer.SetColour(0x1E);
    expected.SetAttribute(0x1E);
    text("\x0C");  // clears in yellow on blue
    // The carriage return goes back to the start of the row, so "gr" overwrites the first two
    // letters of "bright" in another colour.
    text("\x06" "Top \xB0\xB1\xB2 line\n\x11" "bright\r\x02" "gr");
    // From column 70 the row has room for 11 characters, so A to K end at column 80 and L, M and N
    // land on row 6.
    go(70, 5);
    text("\x05" "ABCDEFGHIJKLMN");  // wraps onto row 6
    go(3, 10);
    bytes += renderer.ClearEol();
    expected.ClearEol();
    // On the bottom row the line feed scrolls everything up by one, so the rows drawn earlier are
    // compared in their moved places.
    go(1, 24);
    text("\x03last\nscrolled");
    // Two steps back from the end of "scrolled" put XY over its last two letters.
    text("\b\bXY");
    // Compares every cell, the cursor and the current attribute. The attribute can match only
    // because the last step drew text: a colour set after the last glyph would still be waiting in
    // the renderer and be missing from the bytes.
    auto same = [&](const hostkit::Screen& got) {
      for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
          if (!(got.At(column, row) == expected.At(column, row))) return false;
        }
      }
      return got.cursorColumn() == expected.cursorColumn() &&
             got.cursorRow() == expected.cursorRow() && got.attribute() == expected.attribute();
    };
    // Both ends are included, so the first and last rounds feed one empty piece and the full text
    // in the other.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      // Each cut needs a new screen, or cells left from the round before could hide a loss.
      bbshost::NodeScreen screen(raw);
      screen.Feed(std::string_view(bytes).substr(0, cut));
      screen.Feed(std::string_view(bytes).substr(cut));
      ASSERT_TRUE(same(screen.screen())) << "cut at " << cut << ":\n" << screen.screen().Text();
    }
    // Drawn for the sysop's terminal and read back: the same screen.
    bbshost::NodeScreen whole(raw);
    // Fed in one piece here; the loop above has shown that the cuts make no difference.
    whole.Feed(bytes);
    bbshost::NodeScreen again(raw);
    again.Feed(whole.Draw(bbshost::ConsoleLook{true, true, raw}));
    EXPECT_TRUE(same(again.screen())) << again.screen().Text();
    // A sequence under way when the screen is drawn is sent after it, so that its rest completes
    // it on the terminal.
    bbshost::NodeScreen half(raw);
    // The added bytes are the start of a colour sequence whose final letter has not come, so they
    // change no cell and have to be kept as they are.
    half.Feed(bytes + "\x1b[0;9");
    const std::string drawn = half.Draw(bbshost::ConsoleLook{true, true, raw});
    // The unfinished sequence is five bytes long and must be the very end of the drawing; anything
    // after it would be taken as part of it.
    EXPECT_EQ(drawn.substr(drawn.size() - 5), "\x1b[0;9");
  }
}

TEST(KeyDecoder, TurnsTerminalBytesIntoKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
  };
  // An Escape followed by a digit or c is one Alt key, but before x it is a key of its own. A line
  // feed straight after a carriage return adds no second Enter, while two carriage returns are
  // two. The literals are split after \x1b because a following digit or c would be read as part of
  // the hex number.
  const std::vector<Case> cases = {
      {"plain", "aZ5", {K('a'), K('Z'), K('5')}},
      {"alt keys", "\x1b" "1\x1b" "2\x1b" "9\x1b" "0\x1b" "c\x1b" "C",
       {X(host::kKeyAlt1), X(host::kKeyAlt2), X(host::kKeyAlt9), X(host::kKeyAlt0),
        X(host::kKeyAltC), X(host::kKeyAltC)}},
      {"esc then another key", "\x1bx", {K(0x1B), K('x')}},
      {"esc esc", "\x1b\x1b" "1", {K(0x1B), X(host::kKeyAlt1)}},
      {"lone esc at a pause", "\x1b", {K(0x1B)}},
      {"cursor keys dropped", "a\x1b[A\x1b[1;5C\x1bOPb", {K('a'), K('b')}},
      {"one enter for CR LF, LF, CR", "1\r\n2\n3\r\r", {K('1'), K(13), K('2'), K(13), K('3'), K(13), K(13)}},
      {"DEL is backspace", "a\x7f", {K('a'), K(8)}},
      {"UTF-8 to code page 437", "\xc3\xa9\xe2\x95\x94", {K(0x82), K(0xC9)}},
      {"characters outside code page 437 dropped", "\xe2\x82\xac" "a", {K('a')}},
      {"broken UTF-8 dropped", "\xc3" "a\x80" "b", {K('a'), K('b')}},
  };
  // Decode flushes at the end, which only the lone Escape needs: without it that case would give
  // no key.
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, HoldsAnEscapeUntilItsSequenceEndsOrInputPauses) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(0x1B, keys);
  // While this is true the byte may still be the start of a sequence, so the code that reads the
  // input has to flush once it pauses.
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(keys.empty());
  decoder.Flush(keys);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(keys, std::vector<Key>{K(0x1B)});
}

// ---- settings ----------------------------------------------------------------------------------

TEST(Settings, ParsesBoardKeysAndAreas) {
  // Section and key names match in any case, blanks around the equals sign and at the line's end
  // are dropped, and keys before a section header count as board settings. Byte 0x1A ends the
  // text: the Junk line after it would otherwise be refused as an unknown key.
  const auto parsed = bbshost::ParseSettings(
      "; comment\r\n"
      "BbsName = The Board \r\n"
      "[board]\r\n"
      "sysopname=Sam Sysop\r\n"
      "SysopArea=7\r\nMinutesPerCall=30\r\nNewUserLevel=15\r\nNewUserFlags=0x4000\r\n"
      "NewUserAccessFlags=3\r\nNode=4\r\nModuleLinks=MODULES\r\n"
      "[Area 7]\r\nName=Mail\r\nKind=private\r\nType=netmail\r\nAliasMode=alias\r\n"
      "WriteLevel=20\r\nWriteFlags=0x80000001\r\nAkaIndex=2\r\n"
      "[AREA 9]\r\nKind=3\r\nType=5\r\n\x1a" "Junk=after end\r\n");
  ASSERT_TRUE(parsed.settings) << parsed.error;
  const bbshost::BoardSettings& s = *parsed.settings;
  EXPECT_EQ(s.bbsName, "The Board");
  EXPECT_EQ(s.sysopName, "Sam Sysop");
  EXPECT_EQ(s.sysopArea, 7);
  EXPECT_EQ(s.minutesPerCall, 30);
  EXPECT_EQ(s.newUserLevel, 15);
  EXPECT_EQ(s.newUserFlags, 0x4000u);
  EXPECT_EQ(s.newUserAccessFlags, 3u);
  EXPECT_EQ(s.node, 4);
  EXPECT_EQ(s.moduleLinks, "MODULES");
  ASSERT_EQ(s.areas.size(), 2u);
  // Areas are looked up by the number in their section header, not by their order in the file.
  const bbshost::AreaSettings& a = s.areas.at(7);
  EXPECT_EQ(a.name, "Mail");
  // The words become the stored numbers: private is 1, netmail 1 and alias 2. Area 9 shows that
  // Kind and Type can also be given as numbers.
  EXPECT_EQ(a.kind, 1);
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(a.aliasMode, 2);
  EXPECT_EQ(a.writeLevel, 20);
  // The top bit is set here, so the value fits only if it is read and kept as an unsigned 32-bit
  // number.
  EXPECT_EQ(a.writeFlags, 0x80000001u);
  EXPECT_EQ(a.akaIndex, 2);
  EXPECT_EQ(s.areas.at(9).kind, 3);
  EXPECT_EQ(s.areas.at(9).type, 5);
}

TEST(Settings, NamesTheLineOfAMistake) {
  // The length cases are each one over the limit: 31 for 30, 36 for 35 and 68 for 67. In a quoted
  // key or section name, control and non-ASCII bytes become question marks, and a key is cut to 40
  // characters plus three dots.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BbsName=x\nSysopNmae=y\n", "line 2: unknown key SysopNmae"},
      {"MinutesPerCall=0\n", "line 1: bad value for MinutesPerCall"},
      {"NewUserLevel=70000\n", "line 1: bad value for NewUserLevel"},
      {"Node=-1\n", "line 1: bad value for Node"},
      {"[Area 0]\n", "line 1: an area section is [Area N], N from 1 to 65535"},
      {"[Files]\n", "line 1: unknown section [Files]"},
      {"[Area 2]\nKind=sometimes\n", "line 2: bad value for Kind"},
      {"[Area 2]\nName=" + std::string(31, 'n') + "\n", "line 2: an area name has at most 30 characters"},
      {"just words\n", "line 1: expected Key=Value"},
      {"SysopName=" + std::string(36, 's') + "\n", "line 1: a sysop name has at most 35 characters"},
      {"BbsName=" + std::string(68, 'b') + "\n", "line 1: a board name has at most 67 characters"},
      // A binary file shows no terminal controls and no endless key in the message.
      {"\x1b[2J\x07\xffKey=1\n", "line 1: unknown key ?[2J??Key"},
      {std::string(200, 'k') + "=1\n", "line 1: unknown key " + std::string(40, 'k') + "..."},
      {"[\x1b]\n", "line 1: unknown section [?]"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = bbshost::ParseSettings(text);
    // One mistake leaves no settings at all, so a caller cannot go on with the half that was read
    // before it.
    EXPECT_FALSE(parsed.settings) << text;
    EXPECT_EQ(parsed.error, error) << text;
  }
}

TEST(Settings, NumbersAreDecimalUnlessTheyStartWith0x) {
  // A leading zero is a habit of aligned files, not a base: 010 is ten, 090 ninety.
  const auto parsed = bbshost::ParseSettings(
      "Node=010\nMinutesPerCall=090\nNewUserFlags=0X10\n[Area 2]\nWriteLevel=020\n");
  // Read as octal, 010 would be 8 and 090 no number at all.
  ASSERT_TRUE(parsed.settings) << parsed.error;
  EXPECT_EQ(parsed.settings->node, 10);
  EXPECT_EQ(parsed.settings->minutesPerCall, 90);
  EXPECT_EQ(parsed.settings->newUserFlags, 0x10u);
  EXPECT_EQ(parsed.settings->areas.at(2).writeLevel, 20);
  // No digits after the prefix, a blank inside the number, a binary prefix and a sign after the
  // prefix: each refuses the whole text, and none is read up to the odd character.
  for (const char* text : {"Node=0x\n", "Node=1 0\n", "Node=0b1\n", "Node= 0x-1\n"}) {
    EXPECT_FALSE(bbshost::ParseSettings(text).settings) << text;
  }

  // The user list follows the same number rule, in its comma-separated area numbers as well: 08
  // and 09 would fail as octal.
  const auto users = bbshost::ParseUserList("[User]\nName=A\nLevel=020\nMailAreas=08,09\n");
  ASSERT_TRUE(users.users) << users.error;
  EXPECT_EQ(U16At<0x60>((*users.users)[0]), 20);
  // The mail areas are stored one byte each, in the order given, from offset 0x266.
  EXPECT_EQ((*users.users)[0][0x266], 8);
  EXPECT_EQ((*users.users)[0][0x267], 9);
}

TEST(Settings, DerivesPathsFromTheBoardDirectory) {
  bbshost::BoardSettings s;
  s.node = 3;
  s.uploadPath = "C:\\UP";
  // Slashes become backslashes and each directory ends in one, so a file name can be put straight
  // after it. The work path contains the node number, so node must be set before this call.
  bbshost::ResolvePaths(s, "/srv/my board");
  EXPECT_EQ(s.systemPath, "\\srv\\my board\\");
  EXPECT_EQ(s.workPath, "\\srv\\my board\\NODE3\\");
  EXPECT_EQ(s.userBasePath, "\\srv\\my board\\");
  // A path that was set is kept and only gets its closing backslash; it is not moved under the
  // board directory.
  EXPECT_EQ(s.uploadPath, "C:\\UP\\");
  EXPECT_EQ(s.messageBase, "\\srv\\my board\\MSGBASE\\");
}

// ---- user file and index -----------------------------------------------------------------------

class TempDir : public ::testing::Test {
 protected:
  // A missing file reads as an empty string, so the size checks in the tests also catch a file
  // that was never written.
  std::string Bytes(const std::string& name) { return temp_.Read(name).value_or(""); }
  void Put(const std::string& name, const std::string& bytes) {
    // An existing file is replaced. The stream is a temporary, so the file is closed at the end of
    // this statement and the code under test sees all its bytes.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // Reads four bytes, lowest first, by going from the last to the first. An offset past the end
  // throws from at() and fails the test.
  static std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
  }
  testsupport::TempDir temp_{"bbshost-test"};
  // Initialised from temp_, so it has to stay declared after it.
  std::string dir_ = temp_.Path();
};

// A record zeroed except for name and alias. The view writes through to the record it was made
// from, so the record can be returned as it stands.
host::UserRecord UserNamed(std::string_view name, std::string_view alias = "") {
  host::UserRecord record{};
  host::UserView user(record);
  user.SetName(name);
  user.SetAlias(alias);
  return record;
}

// Independent values: the complement of the usual CRC-32 of the upper-cased names.
constexpr std::uint32_t kAnnLee = 0x007406BDu;     // "ANN LEE"
constexpr std::uint32_t kSamSysop = 0x2EA822FAu;   // "SAM SYSOP"
constexpr std::uint32_t kSysop = 0x821B6F06u;      // "SYSOP"

// The constants above come from outside the code under test: the CRC-32 register without its final
// inversion, which is the complement of the usual result.
TEST(UserIndex, ChecksumIsTheUnfinishedCrcOfTheUpperCasedName) {
  EXPECT_EQ(bbshost::NameChecksum("Ann Lee"), kAnnLee);
  EXPECT_EQ(bbshost::NameChecksum("ann lee"), kAnnLee);
  EXPECT_EQ(bbshost::NameChecksum("ANN LEE"), kAnnLee);
  // With no bytes the start value comes back unchanged, so nothing is inverted on the way in or
  // out and a sum can be carried on from call to call.
  EXPECT_EQ(common::UpdateCrc32("", 0, 0x12345678u), 0x12345678u);
  // Only the first 35 characters count.
  const std::string base(35, 'q');
  EXPECT_EQ(bbshost::NameChecksum(base + "12345"), bbshost::NameChecksum(base));
  // 34 times q and then x: the same length, with only the 35th character different, so that last
  // one still counts.
  EXPECT_NE(bbshost::NameChecksum(base.substr(1) + "x"), bbshost::NameChecksum(base));
}

TEST_F(TempDir, UserFileAndIndexStayInStep) {
  dos::FileSystem fs;
  bbshost::UserBase base(fs, dos::DosPathOf(dir_));
  // Append returns the new record's number, counted from 0.
  ASSERT_EQ(base.Append(UserNamed("Sam Sysop", "Sysop")), 0u);
  ASSERT_EQ(base.Append(UserNamed("Ann Lee")), 1u);
  std::string index = Bytes("USERSIDX.BBS");
  // The index holds eight bytes for each user, the name's checksum and then the alias's, in the
  // order of the user file: two users make 16.
  ASSERT_EQ(index.size(), 16u);
  EXPECT_EQ(U32At(index, 0), kSamSysop);
  EXPECT_EQ(U32At(index, 4), kSysop);
  EXPECT_EQ(U32At(index, 8), kAnnLee);
  EXPECT_EQ(U32At(index, 12), kAnnLee);  // no alias: the name's checksum in both fields
  EXPECT_EQ(Bytes("USERS.BBS").size(), 2 * host::kUserRecordSize);

  EXPECT_EQ(base.Find("ANN LEE", nullptr), 1u);
  // Case is ignored but a trailing blank is not: this name differs from the stored one.
  EXPECT_EQ(base.Find("Ann Lee ", nullptr), std::nullopt);
  EXPECT_EQ(base.Find("Sysop", nullptr), std::nullopt);  // logins go by name, not alias

  // A changed name is written to its slot and its index record follows.
  host::UserRecord ann{};
  // Write replaces the whole record, so the old one is read first and only the alias and level are
  // changed.
  ASSERT_TRUE(base.Read(1, ann));
  host::UserView(ann).SetAlias("Sysop");
  host::UserView(ann).SetLevel(33);
  ASSERT_TRUE(base.Write(1, ann));
  index = Bytes("USERSIDX.BBS");
  // Ann's alias checksum is the second field of the second index record, at 8 + 4. Sam already has
  // the same alias, and the write goes through all the same.
  EXPECT_EQ(U32At(index, 12), kSysop);
  EXPECT_EQ(U32At(index, 0), kSamSysop);
  const std::string users = Bytes("USERS.BBS");
  EXPECT_EQ(static_cast<unsigned char>(users[host::kUserRecordSize + 0x60]), 33);
  // Two users fill slots 0 and 1, so writing slot 5 would leave slots 2 to 4 without a user.
  EXPECT_FALSE(base.Write(5, ann));  // no gaps in the user file
}

TEST_F(TempDir, AnIndexOutOfStepIsRebuilt) {
  dos::FileSystem fs;
  bbshost::UserBase base(fs, dos::DosPathOf(dir_));
  ASSERT_TRUE(base.Append(UserNamed("Sam Sysop")));
  ASSERT_TRUE(base.Append(UserNamed("Ann Lee")));
  // Seven bytes, where two users need 16.
  Put("USERSIDX.BBS", "garbage");
  ASSERT_TRUE(base.Write(0, UserNamed("Sam Sysop")));
  const std::string index = Bytes("USERSIDX.BBS");
  ASSERT_EQ(index.size(), 16u);
  // Only user 0 was written, yet user 1's checksum is back: the index was made again from the
  // whole user file, not patched in one place.
  EXPECT_EQ(U32At(index, 8), kAnnLee);
}

TEST_F(TempDir, AppendSkipsAPartialRecordAtTheEnd) {
  Put("USERS.BBS", std::string(host::kUserRecordSize + 10, '\0'));
  dos::FileSystem fs;
  bbshost::UserBase base(fs, dos::DosPathOf(dir_));
  // The ten stray bytes are not counted as a user: the new record takes slot 1 and overwrites
  // them, which leaves a file of exactly two records.
  EXPECT_EQ(base.Append(UserNamed("Ann Lee")), 1u);
  EXPECT_EQ(Bytes("USERS.BBS").size(), 2 * host::kUserRecordSize);
  EXPECT_EQ(Bytes("USERSIDX.BBS").size(), 16u);  // rebuilt for both records
}

TEST_F(TempDir, AUserFileAnotherProgramMadeMeanwhileIsKept) {
  dos::FileSystem fs;
  bbshost::UserBase base(fs, dos::DosPathOf(dir_));
  // This look comes first on purpose of the test's order: the same object has met the directory
  // without a user file before one appears.
  EXPECT_EQ(base.Find("Ann Lee", nullptr), std::nullopt);  // the listing without a user file
  const host::UserRecord sam = UserNamed("Sam Sysop");
  Put("users.bbs", std::string(sam.begin(), sam.end()));
  // Number 1 shows that Sam's record was found in the lower-case file and the new one put after
  // it; a new file would have started at 0.
  EXPECT_EQ(base.Append(UserNamed("Ann Lee")), 1u);
  EXPECT_EQ(Bytes("users.bbs").size(), 2 * host::kUserRecordSize);
  // On a file system that tells case apart, a second file could stand beside the first and split
  // the users between them.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/USERS.BBS"));
}

TEST(UserList, BuildsRecordsAtTheirOffsets) {
  const auto parsed = bbshost::ParseUserList(
      "[User]\nName=Ann Lee\nAlias=Annie\nLevel=20\nFlags=0x00010002\nAccessFlags=5\n"
      "ScreenLength=30\nDateFormat=0\nFirstCall=2026-03-14\nMailAreas=2, 7\n"
      "NetmailCredit=-5\nPendingCredit=9\nCalls=3\n[user]\nName=Bob\n");
  ASSERT_TRUE(parsed.users) << parsed.error;
  ASSERT_EQ(parsed.users->size(), 2u);
  const host::UserRecord& r = (*parsed.users)[0];
  const host::ConstUserView u(r);
  EXPECT_EQ(u.Name(), "Ann Lee");
  EXPECT_EQ(u.Alias(), "Annie");
  EXPECT_EQ(U16At<0x60>(r), 20);
  EXPECT_EQ(U32At<0x260>(r), 0x00010002u);
  EXPECT_EQ(U32At<0x64>(r), 5u);
  EXPECT_EQ(U16At<0x232>(r), 30);
  EXPECT_EQ(r[0x225], 0);
  // The date is stored as day, month and year within the century, one byte each: 2026-03-14 gives
  // 14, 3 and 26.
  EXPECT_EQ(r[0x371], 14);
  EXPECT_EQ(r[0x372], 3);
  EXPECT_EQ(r[0x373], 26);
  EXPECT_EQ(r[0x266], 2);
  EXPECT_EQ(r[0x267], 7);
  // The list has two areas, and the place after them stays 0.
  EXPECT_EQ(r[0x268], 0);
  EXPECT_EQ(S32At<0x378>(r), -5);
  EXPECT_EQ(S32At<0x37C>(r), 9);
  EXPECT_EQ(U32At<0x380>(r), 3u);
  // The second user gives only a name, so the level of 10 and the 24 screen lines come from the
  // parser.
  EXPECT_EQ(U16At<0x60>((*parsed.users)[1]), 10);  // defaults
  EXPECT_EQ(U16At<0x232>((*parsed.users)[1]), 24);

  EXPECT_EQ(bbshost::ParseUserList("Name=x\n").error, "line 1: a key before the first [User]");
  EXPECT_EQ(bbshost::ParseUserList("[User]\n\x1b]0;x\x07=1\n").error, "line 2: unknown key ?]0;x?");
  // A missing name is known only once the section is over, so the message gives the user's number
  // in place of a line.
  EXPECT_EQ(bbshost::ParseUserList("[User]\nLevel=5\n").error, "user 1 has no Name");
  EXPECT_EQ(bbshost::ParseUserList("[User]\nName=A\nFirstCall=14.3.2026\n").error,
            "line 3: bad value for FirstCall (YYYY-MM-DD)");
}

// ---- message base ------------------------------------------------------------------------------

bbshost::MessageHeader Header() {
  bbshost::MessageHeader h;
  h.from = "Ann Lee";
  h.to = "Sam Sysop";
  // The carriage return and the line feed must each become a blank, or the rest would stand as a
  // header line of its own.
  h.subject = "Hi\r\nBcc: evil";  // no header injection
  h.area = 1;
  h.areaName = "Sysop mail";
  h.isPrivate = true;
  h.when = 0;
  return h;
}

TEST(MessageBase, FormatsOneMboxMessage) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Expected below: line ends become a bare line feed, text after byte 0x1A is dropped, and a line
  // starting with From, with or without > before it, gets one more >, so that it is not taken for
  // the start of a message. The length counts converted bytes without the closing blank line: 9 +
  // 14 + 14 + 6 = 43, the u umlaut taking two.
  const std::string text = bbshost::FormatMboxMessage(
      Header(), 4, "Line one\r\nFrom here on\r\n>From quoted\r\n\x81" "ber\r\n\x1a" "after end");
  EXPECT_EQ(text,
            "From Ann_Lee Thu Jan  1 00:00:00 1970\n"
            "From: Ann Lee\n"
            "To: Sam Sysop\n"
            "Subject: Hi  Bcc: evil\n"
            "Date: Thu, 01 Jan 1970 00:00:00 +0000\n"
            "X-Area: 1 (Sysop mail)\n"
            "X-Message-Number: 4\n"
            "X-Private: yes\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Length: 43\n"
            "\n"
            "Line one\n"
            ">From here on\n"
            ">>From quoted\n"
            "\u00fcber\n"
            "\n");
  bbshost::MessageHeader net = Header();
  net.subject = "S";
  net.netmail = true;
  // Zone, net, node and point, written as 2:250/17.3.
  net.destination = {2, 250, 17, 3};
  net.crash = true;
  net.kill = true;
  const std::string netText = bbshost::FormatMboxMessage(net, 1, "x");
  EXPECT_NE(netText.find("X-Netmail-To: 2:250/17.3\nX-Netmail-Flags: crash kill\n"),
            std::string::npos);
}

TEST_F(TempDir, MessagesAreNumberedWithinTheirStore) {
  dos::FileSystem fs;
  const std::string store = bbshost::AreaStorePath(dos::DosPathOf(dir_), 5);
  EXPECT_EQ(store, dos::DosPathOf(dir_) + "AREA5.MBOX");
  // Numbers start at 1 in a store that does not exist yet, and the first message creates it.
  EXPECT_EQ(bbshost::AppendMessage(fs, store, Header(), "From me\r\n"), 1);
  EXPECT_EQ(bbshost::AppendMessage(fs, store, Header(), "second\r\n"), 2);
  const std::string bytes = Bytes("AREA5.MBOX");
  // The last number header in the file is the one that says 2, and no earlier message has that
  // number.
  EXPECT_EQ(bytes.find("X-Message-Number: 2\n"), bytes.rfind("X-Message-Number"));
  // The body line is quoted, and a blank line stands between it and the next message's opening
  // line.
  EXPECT_NE(bytes.find("\n>From me\n\nFrom Ann_Lee "), std::string::npos);
  // The missing directories are not created; the failure comes back as -1, which is no message
  // number.
  EXPECT_EQ(bbshost::AppendMessage(fs, dos::DosPathOf(dir_) + "NO\\SUCH\\AREA1.MBOX", Header(),
                                   "x"),
            -1);
}

// ---- activity and caller log -------------------------------------------------------------------

TEST(ActivityLog, OneTimestampedLinePerEntry) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 86399 is the last second of the first day. A line feed in the text is written as ^J, since a
  // real one would split the entry in two.
  EXPECT_EQ(bbshost::FormatLogLine(86399, 2, 1, "New user \x82ric\nnext"),
            "1970-01-01 23:59:59 2 1 New user \u00e9ric^Jnext");
}

TEST_F(TempDir, CallerLogRecordsGoToWholeSlots) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-12-22 23:58:07 to 2026-12-23 00:03:09: a call past midnight.
  const std::time_t login = 1797983887;
  // 302 seconds are five minutes and two seconds, which takes 23:58:07 to 00:03:09.
  const common::CallerLogRecord record =
      bbshost::MakeCallerLogRecord("Ann Lee", login, login + 302, 2);
  // The nine bytes are day, month, two-digit year, login time and logoff time. There is one date
  // only, the login's, so after midnight the logoff time is smaller than the login time.
  const auto& b = record.bytes;
  EXPECT_EQ(std::vector<int>(b.begin(), b.begin() + 9),
            (std::vector<int>{22, 12, 26, 23, 58, 7, 0, 3, 9}));
  // The name starts right after those nine bytes and is read up to its zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 9), "Ann Lee");
  EXPECT_EQ(record.view().loginSecond(), 7);
  EXPECT_EQ(record.view().logoffSecond(), 9);
  EXPECT_EQ(record.baud(), 0u);
  EXPECT_EQ(record.line(), 2);

  // A record is 200 bytes, so 50 are left over at the end.
  Put("BINLOG.CV", std::string(250, 'x'));  // one record and a partial one
  dos::FileSystem fs;
  ASSERT_EQ(common::AppendCallerLogRecord(fs, dos::DosPathOf(dir_) + "BINLOG.CV", record)
                .outcome,
            common::AppendOutcome::Appended);
  const std::string log = Bytes("BINLOG.CV");
  // The new record starts at 200, over the partial one. Put at 250, it would be out of step for a
  // reader that goes by whole records.
  ASSERT_EQ(log.size(), 400u);
  EXPECT_EQ(log.substr(0, 200), std::string(200, 'x'));
  EXPECT_EQ(log.substr(200), std::string(b.begin(), b.end()));
}

// ---- Login defence state (ATTEMPTS.DAT) ---------------------------------------------------------

TEST(LoginDefenceState, ReadsBackWhatItWrote) {
  bbshost::AttemptState state;
  // These accounts are hard to keep in a text line: an empty one and one with a leading blank. The
  // lock below has two blanks inside its name, and none may be trimmed or joined.
  state.failures = {{100, "10.0.0.1", "Ann Lee"}, {101, "::1", ""}, {102, "10.0.0.1", " Lead Blank"}};
  state.bans = {{900, "10.0.0.2"}};
  state.locks = {{950, "Bob  Roe"}};
  const auto back = bbshost::AttemptState::Parse(state.Format());
  ASSERT_EQ(back.failures.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.failures[i].when, state.failures[i].when);
    EXPECT_EQ(back.failures[i].address, state.failures[i].address);
    EXPECT_EQ(back.failures[i].account, state.failures[i].account);
  }
  ASSERT_EQ(back.bans.size(), 1u);
  EXPECT_EQ(back.bans[0].who, "10.0.0.2");
  ASSERT_EQ(back.locks.size(), 1u);
  EXPECT_EQ(back.locks[0].who, "Bob  Roe");
  // Writing the state that was read back gives the same text, so repeated loads and saves do not
  // change the file.
  EXPECT_EQ(back.Format(), state.Format());
}

// An address or an account the file could not give back is recorded nowhere: a line feed in a
// name must not become a ban or lock line of its own.
TEST(LoginDefenceState, RecordsNothingTheFileCouldNotGiveBack) {
  bbshost::LoginDefenceSettings settings;
  // With both limits at 1, a single recorded failure bans and locks at once, so a missing verdict
  // below means that nothing was counted.
  settings.banFailures = 1;
  settings.lockFailures = 1;
  // An empty address, a blank inside one, a line feed in the account and a line feed in the
  // address. The third would put a line in the file that reads as a ban on another address.
  const struct {
    const char* address;
    const char* account;
  } cases[] = {{"", "Ann Lee"}, {"10.0.0.1 x", "Ann Lee"}, {"10.0.0.1", "Ann\nB 9999999999 10.0.0.9"},
               {"10.0.0.1\n", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    bbshost::AttemptState state;
    const auto verdict = bbshost::RecordFailure(state, settings, 1000, c.address, c.account);
    EXPECT_FALSE(verdict.banned);
    EXPECT_FALSE(verdict.locked);
    EXPECT_EQ(state.Format(), "");
  }
  bbshost::AttemptState state;
  // The same settings with an ordinary address and name do ban, so the refusals above come from
  // the input and not from the limits.
  EXPECT_TRUE(bbshost::RecordFailure(state, settings, 1000, "10.0.0.1", "Ann Lee").banned);
}

}  // namespace
