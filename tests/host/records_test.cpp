/*
 * Checks the views over the host's binary records against the raw bytes. Values go in through a
 * view's setters and are looked up in the array at fixed offsets, so a setter and getter that
 * agree on a wrong place would still fail. A view writes straight into the record it is laid over,
 * which is why a second view or a plain index sees the change at once. The tests also hold the
 * byte order of numbers, the width limit of texts and the reading of flag bits.
 */
#include "host/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Records, UserFieldsSitAtTheirOffsetsLittleEndian) {
  host::UserRecord record{};
  host::UserView user(record);
  user.SetName("Ann Reader");
  user.SetAlias("Annie");
  user.SetLevel(0x1234);
  user.SetDateFormat(1);
  user.SetScreenLength(0x0019);
  // The set bits lie in three different bytes, so a wrong byte order shows: in memory the value
  // must read 02 40 08 00.
  user.SetFlags(0x00084002);
  user.SetMailArea(0, 2);
  // 127 is the last slot: one byte each from 0x266 puts it at 0x2E5.
  user.SetMailArea(127, 9);
  user.SetFirstCallDay(31);
  user.SetFirstCallMonth(12);
  user.SetNetmailCredit(-2);
  user.SetPendingCredit(0x01020304);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[0x004])), "Ann Reader");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[0x028])), "Annie");
  EXPECT_EQ(record[0x060], 0x34);
  EXPECT_EQ(record[0x061], 0x12);
  EXPECT_EQ(record[0x225], 1);
  EXPECT_EQ(record[0x232], 0x19);
  EXPECT_EQ(record[0x233], 0x00);
  const std::uint8_t flags[4] = {0x02, 0x40, 0x08, 0x00};
  EXPECT_EQ(0, std::memcmp(&record[0x260], flags, 4));
  EXPECT_EQ(record[0x266], 2);
  EXPECT_EQ(record[0x266 + 127], 9);
  EXPECT_EQ(record[0x371], 31);
  EXPECT_EQ(record[0x372], 12);
  // -2 as a 32-bit two's complement number is 0xFFFFFFFE, stored low byte first.
  const std::uint8_t credit[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(&record[0x378], credit, 4));
  const std::uint8_t pending[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(0, std::memcmp(&record[0x37C], pending, 4));

  const host::ConstUserView read(record);
  EXPECT_EQ(read.Level(), 0x1234);
  EXPECT_EQ(read.NetmailCredit(), -2);
  EXPECT_TRUE(read.DatesDayFirst());
  EXPECT_TRUE(read.ChatTimeFree());
  EXPECT_FALSE(read.MayPageAnyTime());
  EXPECT_EQ(read.MailArea(127), 9);
  EXPECT_EQ(read.MailArea(128), 0);  // out of range reads as a free slot
}

TEST(Records, AnyOneOfTheThreeTerminalFlagsMeansCursorAddressing) {
  // The three flags are 0x00000002, 0x00002000 and 0x00004000, together 0x00006002. 0xFFFF9FFD
  // sets every bit except these, so no other flag may count.
  const struct {
    std::uint32_t flags;
    bool cursor;
  } cases[] = {{0, false},          {0x00000002, true}, {0x00002000, true},
               {0x00004000, true},  {0x00010000, false}, {0x00080001, false},
               {0xFFFF9FFD, false}, {0x00006002, true}};
  for (const auto& c : cases) {
    host::UserRecord record{};
    host::UserView(record).SetFlags(c.flags);
    EXPECT_EQ(host::ConstUserView(record).HasCursorAddressing(), c.cursor) << std::hex << c.flags;
  }
}

TEST(Records, TextFieldsStayWithinTheirWidth) {
  host::UserRecord record;
  // A filler other than zero shows which bytes a setter wrote; in a zeroed record a forgotten NUL
  // would pass unnoticed.
  record.fill(0xAA);
  host::UserView user(record);
  user.SetName(std::string(50, 'N'));
  // 35 characters and the NUL; the alias field right after it is untouched.
  EXPECT_EQ(user.Name(), std::string(35, 'N'));
  EXPECT_EQ(record[0x004 + 35], 0);
  EXPECT_EQ(record[0x028], 0xAA);

  // A field without its NUL reads up to its width only.
  std::fill(record.begin() + 0x004, record.begin() + 0x028, 'x');
  // The field runs from 0x004 to 0x027, which is 36 bytes: 35 characters and a NUL when written by
  // the setter, 36 characters when filled to the brim.
  EXPECT_EQ(user.Name(), std::string(36, 'x'));

  // A shorter text clears the rest of the field.
  user.SetName("Bo");
  EXPECT_EQ(record[0x004 + 2], 0);
  // The last byte held 'x' until now, so the zero shows that the setter cleared the field to its
  // end, not just after "Bo".
  EXPECT_EQ(record[0x004 + 35], 0);

  // So does an empty view without data, as trimming a blank value gives ("Alias=" in USERS.TXT).
  user.SetAlias(std::string_view{});
  EXPECT_EQ(user.Alias(), "");
  // This byte still had the 0xAA filler before SetAlias, so the zero must come from that call.
  EXPECT_EQ(record[0x028], 0);
}

TEST(Records, ConfigAndMessageAreaFields) {
  host::ConfigRecord config{};
  host::ConfigView view(config);
  view.SetSysopName("Sam Sysop");
  view.SetUserBasePath("C:\\BBS\\USERS\\");
  view.SetUploadPath("C:\\BBS\\UP\\");
  view.SetBbsName("The Board");
  view.SetSysopArea(0x0102);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[0x051])), "Sam Sysop");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[0x0EF])), "C:\\BBS\\USERS\\");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[0x12C])), "C:\\BBS\\UP\\");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[0x54A])), "The Board");
  EXPECT_EQ(config[0x58E], 0x02);
  EXPECT_EQ(config[0x58F], 0x01);
  // The user-base directory may not run into the upload directory.
  view.SetUserBasePath(std::string(100, 'd'));
  // From 0x0EF to 0x12C there are 61 bytes. An uncut text of 100 characters would run 39 bytes
  // into the upload path.
  EXPECT_EQ(view.UploadPath(), "C:\\BBS\\UP\\");

  host::MsgAreaRecord area{};
  host::MsgAreaView a(area);
  a.SetName("Local");
  a.SetMessageKind(3);
  a.SetAreaType(1);
  a.SetAliasModeByte(0xFE);  // only the low two bits count: mode 2
  a.SetWriteLevel(0x0A0B);
  a.SetWriteFlags(0x11223344);
  a.SetAkaIndex(0x0203);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[0x02])), "Local");
  EXPECT_EQ(area[0x21], 3);
  EXPECT_EQ(area[0x22], 1);
  EXPECT_EQ(a.AliasMode(), 2);
  // The two-byte level starts at the odd offset 0x7B and the flags follow at 0x7D without padding,
  // so fields can't be reached by way of aligned integers.
  EXPECT_EQ(area[0x7B], 0x0B);
  EXPECT_EQ(area[0x7C], 0x0A);
  const std::uint8_t flags[4] = {0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(&area[0x7D], flags, 4));
  EXPECT_EQ(area[0xC5], 0x03);
  EXPECT_EQ(area[0xC6], 0x02);
}

}  // namespace
