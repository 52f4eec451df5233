// The plain parsers: node addresses, AKA.COR records, the upload log line, base names, the area
// argument, the bytes a message may hold, and log-safe text.
#include <gtest/gtest.h>

#include "modules/talven/node_address.h"
#include "modules/talven/upload_text.h"
#include "talven_board.h"

namespace {

using talven::AddressParse;

// A lone number is the node, one before a slash the net, one before a colon the zone, so "2:5"
// gives 2:632/5 but "2:5/10" gives 2:5/10. A question mark browses zones at the start, nets after
// a colon, nodes after a slash and points after a dot; straight after a digit, as in "5?", it is
// invalid.
TEST(ParseNodeAddress, FillsLeftOutPartsFromTheDefaultAndRefusesWhatIsNoAddress) {
  // Zone, net and node differ from one another, so an expected address shows which default was
  // filled in: ".2" becomes 3:632/100.2.
  const host::NodeAddress own{3, 632, 100, 0};
  const struct {
    const char* text;
    AddressParse result;
    host::NodeAddress address;  // compared for Complete only
  } cases[] = {
      {"3:632/5", AddressParse::Complete, {3, 632, 5, 0}},
      {"5", AddressParse::Complete, {3, 632, 5, 0}},
      {"700/5", AddressParse::Complete, {3, 700, 5, 0}},
      {"2:5", AddressParse::Complete, {2, 632, 5, 0}},
      {"5.2", AddressParse::Complete, {3, 632, 5, 2}},
      {".2", AddressParse::Complete, {3, 632, 100, 2}},
      {"3:632/", AddressParse::Complete, {3, 632, 100, 0}},
      {"2:5/10", AddressParse::Complete, {2, 5, 10, 0}},
      {"1:2/3.4", AddressParse::Complete, {1, 2, 3, 4}},
      {"4/9/7", AddressParse::Complete, {3, 9, 7, 0}},  // a later separator overwrites
      {"0:0/0", AddressParse::Complete, {0, 0, 0, 0}},
      {"65534:65534/65534.65534", AddressParse::Complete, {65534, 65534, 65534, 65534}},
      {"?", AddressParse::BrowseZones, {}},
      {"3:?", AddressParse::BrowseNets, {}},
      {"3:632/?", AddressParse::BrowseNodes, {}},
      {"632/?", AddressParse::BrowseNodes, {}},
      {"3:632/5.?", AddressParse::BrowsePoints, {}},
      {"?junk after", AddressParse::BrowseZones, {}},
      {"2 :5", AddressParse::Invalid, {}},
      {" 5", AddressParse::Invalid, {}},
      {"-5", AddressParse::Invalid, {}},
      {"+5", AddressParse::Invalid, {}},
      {"5a", AddressParse::Invalid, {}},
      {"5?", AddressParse::Invalid, {}},
      // 65535 would be the "not given" mark; larger numbers would wrap at 16 bits.
      {"65535", AddressParse::Invalid, {}},
      {"3:65535/5", AddressParse::Invalid, {}},
      {"65536", AddressParse::Invalid, {}},
      {"70000:1/1", AddressParse::Invalid, {}},
      {"1/2.99999999999999999999", AddressParse::Invalid, {}},
  };
  for (const auto& c : cases) {
    // No row expects four nines, so a parser that answers Complete without storing its result
    // fails the comparison.
    host::NodeAddress address{9, 9, 9, 9};
    EXPECT_EQ(talven::ParseNodeAddress(c.text, own, address), c.result) << c.text;
    // For browse and invalid results the content of the address is left open.
    if (c.result == AddressParse::Complete) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

// A record is eight bytes, four 16-bit numbers with the low byte first, so index 1 starts at byte
// 8.
TEST(AkaAddress, TakesTheIndexedRecordOrTheFirstWhenTheIndexIsPastTheEnd) {
  const std::string two = talventest::AkaRecord(3, 632, 100, 7) + talventest::AkaRecord(2, 5, 10, 1);
  EXPECT_EQ(talven::AkaAddress(two, 1), (host::NodeAddress{2, 5, 10, 1}));
  EXPECT_EQ(talven::AkaAddress(two, 2), (host::NodeAddress{3, 632, 100, 7}));
  // Index 2 would start at byte 16, where three bytes remain; a partial record counts as past the
  // end.
  EXPECT_EQ(talven::AkaAddress(two + "\x01\x02\x03", 2), (host::NodeAddress{3, 632, 100, 7}));
  EXPECT_EQ(talven::AkaAddress(two, 0xFFFF), (host::NodeAddress{3, 632, 100, 7}));
  // Without a whole first record there is nothing to fall back on, so no address comes back; the
  // seven bytes below are one short.
  EXPECT_FALSE(talven::AkaAddress("", 0));
  EXPECT_FALSE(talven::AkaAddress("\x01\x02\x03\x04\x05\x06\x07", 0));
}

// The name runs from the fifth character to the next white space, and the size is read from what
// follows. Size -1 means the line ends with the name, 0 that blanks follow but no number, and a
// number that is too large is held at 0xFFFFFFFF.
TEST(ParseUploadLogLine, ReadsNameAndSizeAfterTheFirstFourCharacters) {
  const struct {
    // A std::string and not a C string, because one row holds a NUL inside its 17 bytes, and the
    // number has to end there.
    std::string line;
    bool valid;
    std::string name;
    std::int64_t size;
  } cases[] = {
      {"U   C:\\UP\\NOTE.TXT 1234 2400 cps\n", true, "C:\\UP\\NOTE.TXT", 1234},
      {"Uab NOTE.TXT\t\t77", true, "NOTE.TXT", 77},
      {"U   \tNOTE.TXT 8", true, "", 0},  // white space at the fifth character: no name
      {"U   NOTE.TXT -5\n", true, "NOTE.TXT", -5},
      {"U   NOTE.TXT +5", true, "NOTE.TXT", 5},
      {"U   NOTE.TXT\n", true, "NOTE.TXT", -1},       // nothing after the name
      {"U   NOTE.TXT   \n", true, "NOTE.TXT", 0},     // blanks, then no number
      {"U   NOTE.TXT 12abc", true, "NOTE.TXT", 12},
      {"U   NOTE.TXT 99999999999999999999", true, "NOTE.TXT", 0xFFFFFFFF},
      {"U   NOTE.TXT 12\n345", true, "NOTE.TXT", 12},   // cut at the line feed
      {std::string("U   NOTE.TXT 1\0" "99", 17), true, "NOTE.TXT", 1},
      {"U", true, "", -1},
      {"Uab\n", true, "", -1},
      {"Uabc", true, "", -1},
      {"", false, "", 0},
      {"D   NOTE.TXT 12", false, "", 0},
      {"u   NOTE.TXT 12", false, "", 0},
      {" U  NOTE.TXT 12", false, "", 0},
  };
  for (const auto& c : cases) {
    const auto entry = talven::ParseUploadLogLine(c.line);
    // A mismatch ends the test here, before an empty entry could be dereferenced.
    ASSERT_EQ(entry.has_value(), c.valid) << c.line;
    if (!entry) continue;
    EXPECT_EQ(entry->name, c.name) << c.line;
    EXPECT_EQ(entry->size, c.size) << c.line;
  }
}

// Slash and backslash both separate, so "a/b\c" gives "c". An empty name, "." and ".." name no
// file, while three dots do.
TEST(UploadBaseName, KeepsOnlyTheTextAfterTheLastSeparatorAndRefusesDots) {
  const struct {
    const char* logged;
    const char* base;
    bool namesAFile;
  } cases[] = {
      {"C:\\BBS\\UPLOAD\\NOTE.TXT", "NOTE.TXT", true},
      {"../../etc/passwd", "passwd", true},
      {"..\\..\\NODE1\\MSGTMP", "MSGTMP", true},
      {"a/b\\c", "c", true},
      {"NOTE.TXT", "NOTE.TXT", true},
      {"C:\\BBS\\", "", false},
      {"", "", false},
      {".", ".", false},
      {"..", "..", false},
      {"x/..", "..", false},
      {"...", "...", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(talven::UploadBaseName(c.logged), c.base) << c.logged;
    EXPECT_EQ(talven::NamesAFile(talven::UploadBaseName(c.logged)), c.namesAFile) << c.logged;
  }
}

// Numbers beyond 16 bits have to be refused, not narrowed: 65541 would wrap to area 5 and 65536 to
// 0.
TEST(ParseAreaArgument, TakesLeadingDigitsFromOneTo65535) {
  const struct {
    const char* argument;
    std::optional<std::uint16_t> area;
  } cases[] = {
      {"5", 5}, {"005", 5}, {"12abc", 12}, {"65535", 65535}, {"0", std::nullopt},
      {"00", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {" 5", std::nullopt},
      {"+5", std::nullopt}, {"-5", std::nullopt}, {"65536", std::nullopt},
      {"65541", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(talven::ParseAreaArgument(c.argument), c.area) << c.argument;
}

TEST(IllegalTextBytes, AreTheControlBytesButTabLineFeedFormFeedReturnAndEscape) {
  std::string illegal;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    if (talven::IsIllegalTextByte(static_cast<unsigned char>(b))) illegal += static_cast<char>(b);
  }
  std::string expected;
  // The 32 control bytes less the five allowed ones leave 27; 0x7F is not among them, though
  // LogSafe escapes it.
  for (int b = 0; b < 0x20; ++b) {
    if (b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D && b != 0x1B) expected += static_cast<char>(b);
  }
  EXPECT_EQ(illegal, expected);  // NUL included, nothing from 0x20 up
}

TEST(LogSafe, ShowsEveryControlByteEscapedAndKeepsTheRest) {
  EXPECT_EQ(talven::LogSafe("C:\\BBS\\X.LOG"), "C:\\BBS\\X.LOG");
  // Two upper-case hex digits follow the \x; 0x7F is escaped like the bytes below 0x20, while 0xC4
  // passes unchanged.
  EXPECT_EQ(talven::LogSafe("a\nb\r\x1b[2J\x7f\xC4"), "a\\x0Ab\\x0D\\x1B[2J\\x7F\xC4");
  // The length is passed because a plain literal would end at the leading NUL.
  EXPECT_EQ(talven::LogSafe(std::string("\0z", 2)), "\\x00z");
}

}  // namespace
