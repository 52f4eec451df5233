// The host's records as modules see them: the caller's user record, the host's configuration
// record and a message-area record.
//
// Each record is a fixed-size byte block in the host's byte-packed layout. Modules read and change
// only the fields named below; every other byte belongs to the host and is carried unchanged.
// Numbers are little-endian at any offset (many are odd); text fields hold NUL-terminated text
// within their width, and a read never runs past the width even when the NUL is missing.
//
// Record sizes are this host's choice; they cover every named field.
//
// User record (kUserRecordSize = 1024 bytes):
//   OFFSET  WIDTH   FIELD
//   0x004   36      name             empty for a caller not yet registered
//   0x028   36      alias            empty when none
//   0x060   u16     level            security level
//   0x225   u8      dateFormat       nonzero: dates day first; 0: month first
//   0x232   u16     screen length    lines of the caller's screen
//   0x260   u32     flags            see kUserFlag* below
//   0x266   128xu8  mail areas       message-area numbers, 0 marks a free slot
//   0x371   u8      first-call day   1 to 31
//   0x372   u8      first-call month 1 to 12
//   0x378   s32     netmail credit
//   0x37C   s32     pending credit   credit already committed
//
// Configuration record (kConfigRecordSize = 1536 bytes):
//   0x051   36      sysop name
//   0x0EF   61      user-base directory, ends in a backslash (holds USERSIDX.BBS)
//   0x12C   80      upload directory, ends in a backslash
//   0x54A   68      BBS name
//   0x58E   u16     message area for messages to the sysop
//
// Message-area record (kMsgAreaRecordSize = 300 bytes):
//   0x002   31      area name
//   0x021   u8      message kind     0 private or public, 1 private only, 2 public only, 3 "All" only
//   0x022   u8      area type        0 local, 1 netmail, other values further local kinds
//   0x074   u8      alias mode       low two bits: 1 free handle, 2 the caller's alias, 0/3 none
//   0x07B   u16     write level
//   0x07D   u32     write flags
//   0x0C5   u16     AKA index        record number of the area's own address in AKA.COR
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::size_t kUserRecordSize = 1024;
inline constexpr std::size_t kConfigRecordSize = 1536;
inline constexpr std::size_t kMsgAreaRecordSize = 300;

using UserRecord = std::array<std::uint8_t, kUserRecordSize>;
using ConfigRecord = std::array<std::uint8_t, kConfigRecordSize>;
using MsgAreaRecord = std::array<std::uint8_t, kMsgAreaRecordSize>;

// A network address: zone, net, node, point.
struct NodeAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

// ---- little-endian access at any offset -------------------------------------------------------
// The offset and width are checked against the block: a field that does not fit reads as 0 or ""
// and is not written, so a wrong constant can never overrun a record.

[[nodiscard]] std::uint8_t GetU8(std::span<const std::uint8_t> block, std::size_t offset);
[[nodiscard]] std::uint16_t GetU16(std::span<const std::uint8_t> block, std::size_t offset);
[[nodiscard]] std::uint32_t GetU32(std::span<const std::uint8_t> block, std::size_t offset);
[[nodiscard]] std::int32_t GetS32(std::span<const std::uint8_t> block, std::size_t offset);
void PutU8(std::span<std::uint8_t> block, std::size_t offset, std::uint8_t value);
void PutU16(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value);
void PutU32(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value);
void PutS32(std::span<std::uint8_t> block, std::size_t offset, std::int32_t value);

// The text of a field: up to its first NUL, never more than `width` bytes.
[[nodiscard]] std::string GetText(std::span<const std::uint8_t> block, std::size_t offset,
                                  std::size_t width);
// Stores at most width - 1 bytes of `text` and fills the rest of the field with NULs, so the
// field always holds its terminator.
void PutText(std::span<std::uint8_t> block, std::size_t offset, std::size_t width,
             std::string_view text);

// ---- user record ------------------------------------------------------------------------------

namespace user {
inline constexpr std::size_t kName = 0x004, kNameWidth = 36;
inline constexpr std::size_t kAlias = 0x028, kAliasWidth = 36;
inline constexpr std::size_t kLevel = 0x060;
inline constexpr std::size_t kDateFormat = 0x225;
inline constexpr std::size_t kScreenLength = 0x232;
inline constexpr std::size_t kFlags = 0x260;
inline constexpr std::size_t kMailAreas = 0x266, kMailAreaSlots = 128;
inline constexpr std::size_t kFirstCallDay = 0x371;
inline constexpr std::size_t kFirstCallMonth = 0x372;
inline constexpr std::size_t kNetmailCredit = 0x378;
inline constexpr std::size_t kPendingCredit = 0x37C;
static_assert(kPendingCredit + 4 <= kUserRecordSize);
static_assert(kMailAreas + kMailAreaSlots <= kFirstCallDay);
}  // namespace user

// Terminal kinds with cursor addressing: any one of the three means the caller has it.
inline constexpr std::uint32_t kUserFlagCursorA = 0x00000002;
inline constexpr std::uint32_t kUserFlagCursorB = 0x00002000;
inline constexpr std::uint32_t kUserFlagCursorC = 0x00004000;
inline constexpr std::uint32_t kUserFlagsCursorAddressing =
    kUserFlagCursorA | kUserFlagCursorB | kUserFlagCursorC;
inline constexpr std::uint32_t kUserFlagPageAnyTime = 0x00010000;
inline constexpr std::uint32_t kUserFlagChatTimeFree = 0x00080000;

// Read-only view over a user record.
class ConstUserView {
 public:
  explicit ConstUserView(const UserRecord& record) : bytes_(record) {}
  [[nodiscard]] std::string Name() const { return GetText(bytes_, user::kName, user::kNameWidth); }
  [[nodiscard]] std::string Alias() const { return GetText(bytes_, user::kAlias, user::kAliasWidth); }
  [[nodiscard]] std::uint16_t Level() const { return GetU16(bytes_, user::kLevel); }
  [[nodiscard]] std::uint8_t DateFormat() const { return GetU8(bytes_, user::kDateFormat); }
  [[nodiscard]] bool DatesDayFirst() const { return DateFormat() != 0; }
  [[nodiscard]] std::uint16_t ScreenLength() const { return GetU16(bytes_, user::kScreenLength); }
  [[nodiscard]] std::uint32_t Flags() const { return GetU32(bytes_, user::kFlags); }
  [[nodiscard]] bool HasCursorAddressing() const { return (Flags() & kUserFlagsCursorAddressing) != 0; }
  [[nodiscard]] bool MayPageAnyTime() const { return (Flags() & kUserFlagPageAnyTime) != 0; }
  [[nodiscard]] bool ChatTimeFree() const { return (Flags() & kUserFlagChatTimeFree) != 0; }
  // Slot 0 to 127; a slot out of range reads as 0 (free).
  [[nodiscard]] std::uint8_t MailArea(std::size_t slot) const {
    return slot < user::kMailAreaSlots ? GetU8(bytes_, user::kMailAreas + slot) : 0;
  }
  [[nodiscard]] std::uint8_t FirstCallDay() const { return GetU8(bytes_, user::kFirstCallDay); }
  [[nodiscard]] std::uint8_t FirstCallMonth() const { return GetU8(bytes_, user::kFirstCallMonth); }
  [[nodiscard]] std::int32_t NetmailCredit() const { return GetS32(bytes_, user::kNetmailCredit); }
  [[nodiscard]] std::int32_t PendingCredit() const { return GetS32(bytes_, user::kPendingCredit); }

 private:
  std::span<const std::uint8_t, kUserRecordSize> bytes_;
};

// Read-write view over a user record. After changing the caller's record a module calls
// HostUpdateUser so that the host keeps the change.
class UserView : public ConstUserView {
 public:
  explicit UserView(UserRecord& record) : ConstUserView(record), bytes_(record) {}
  void SetName(std::string_view text) { PutText(bytes_, user::kName, user::kNameWidth, text); }
  void SetAlias(std::string_view text) { PutText(bytes_, user::kAlias, user::kAliasWidth, text); }
  void SetLevel(std::uint16_t value) { PutU16(bytes_, user::kLevel, value); }
  void SetDateFormat(std::uint8_t value) { PutU8(bytes_, user::kDateFormat, value); }
  void SetScreenLength(std::uint16_t value) { PutU16(bytes_, user::kScreenLength, value); }
  void SetFlags(std::uint32_t value) { PutU32(bytes_, user::kFlags, value); }
  void SetMailArea(std::size_t slot, std::uint8_t area) {
    if (slot < user::kMailAreaSlots) PutU8(bytes_, user::kMailAreas + slot, area);
  }
  void SetFirstCallDay(std::uint8_t value) { PutU8(bytes_, user::kFirstCallDay, value); }
  void SetFirstCallMonth(std::uint8_t value) { PutU8(bytes_, user::kFirstCallMonth, value); }
  void SetNetmailCredit(std::int32_t value) { PutS32(bytes_, user::kNetmailCredit, value); }
  void SetPendingCredit(std::int32_t value) { PutS32(bytes_, user::kPendingCredit, value); }

 private:
  std::span<std::uint8_t, kUserRecordSize> bytes_;
};

// ---- configuration record ---------------------------------------------------------------------

namespace config {
inline constexpr std::size_t kSysopName = 0x051, kSysopNameWidth = 36;
inline constexpr std::size_t kUserBasePath = 0x0EF, kUserBasePathWidth = 0x12C - 0x0EF;
inline constexpr std::size_t kUploadPath = 0x12C, kUploadPathWidth = 80;
inline constexpr std::size_t kBbsName = 0x54A, kBbsNameWidth = 0x58E - 0x54A;
inline constexpr std::size_t kSysopArea = 0x58E;
static_assert(kSysopName + kSysopNameWidth <= kUserBasePath);
static_assert(kSysopArea + 2 <= kConfigRecordSize);
}  // namespace config

class ConstConfigView {
 public:
  explicit ConstConfigView(const ConfigRecord& record) : bytes_(record) {}
  [[nodiscard]] std::string SysopName() const {
    return GetText(bytes_, config::kSysopName, config::kSysopNameWidth);
  }
  [[nodiscard]] std::string UserBasePath() const {
    return GetText(bytes_, config::kUserBasePath, config::kUserBasePathWidth);
  }
  [[nodiscard]] std::string UploadPath() const {
    return GetText(bytes_, config::kUploadPath, config::kUploadPathWidth);
  }
  [[nodiscard]] std::string BbsName() const {
    return GetText(bytes_, config::kBbsName, config::kBbsNameWidth);
  }
  [[nodiscard]] std::uint16_t SysopArea() const { return GetU16(bytes_, config::kSysopArea); }

 private:
  std::span<const std::uint8_t, kConfigRecordSize> bytes_;
};

class ConfigView : public ConstConfigView {
 public:
  explicit ConfigView(ConfigRecord& record) : ConstConfigView(record), bytes_(record) {}
  void SetSysopName(std::string_view t) { PutText(bytes_, config::kSysopName, config::kSysopNameWidth, t); }
  void SetUserBasePath(std::string_view t) {
    PutText(bytes_, config::kUserBasePath, config::kUserBasePathWidth, t);
  }
  void SetUploadPath(std::string_view t) {
    PutText(bytes_, config::kUploadPath, config::kUploadPathWidth, t);
  }
  void SetBbsName(std::string_view t) { PutText(bytes_, config::kBbsName, config::kBbsNameWidth, t); }
  void SetSysopArea(std::uint16_t value) { PutU16(bytes_, config::kSysopArea, value); }

 private:
  std::span<std::uint8_t, kConfigRecordSize> bytes_;
};

// ---- message-area record ----------------------------------------------------------------------

namespace area {
inline constexpr std::size_t kName = 0x002, kNameWidth = 0x021 - 0x002;
inline constexpr std::size_t kMessageKind = 0x021;
inline constexpr std::size_t kAreaType = 0x022;
inline constexpr std::size_t kAliasMode = 0x074;
inline constexpr std::size_t kWriteLevel = 0x07B;
inline constexpr std::size_t kWriteFlags = 0x07D;
inline constexpr std::size_t kAkaIndex = 0x0C5;
static_assert(kAkaIndex + 2 <= kMsgAreaRecordSize);
}  // namespace area

enum class MessageKind : std::uint8_t { PrivateOrPublic = 0, PrivateOnly = 1, PublicOnly = 2, AllOnly = 3 };
inline constexpr std::uint8_t kAreaTypeLocal = 0;
inline constexpr std::uint8_t kAreaTypeNetmail = 1;
inline constexpr std::uint8_t kAliasModeFreeHandle = 1;
inline constexpr std::uint8_t kAliasModeOwnAlias = 2;

class ConstMsgAreaView {
 public:
  explicit ConstMsgAreaView(const MsgAreaRecord& record) : bytes_(record) {}
  [[nodiscard]] std::string Name() const { return GetText(bytes_, area::kName, area::kNameWidth); }
  // The raw byte: 0 to 3 as MessageKind, other values as the host stored them.
  [[nodiscard]] std::uint8_t MessageKindByte() const { return GetU8(bytes_, area::kMessageKind); }
  [[nodiscard]] std::uint8_t AreaType() const { return GetU8(bytes_, area::kAreaType); }
  // Only the low two bits carry the mode.
  [[nodiscard]] std::uint8_t AliasMode() const { return GetU8(bytes_, area::kAliasMode) & 0x03; }
  [[nodiscard]] std::uint16_t WriteLevel() const { return GetU16(bytes_, area::kWriteLevel); }
  [[nodiscard]] std::uint32_t WriteFlags() const { return GetU32(bytes_, area::kWriteFlags); }
  [[nodiscard]] std::uint16_t AkaIndex() const { return GetU16(bytes_, area::kAkaIndex); }

 private:
  std::span<const std::uint8_t, kMsgAreaRecordSize> bytes_;
};

class MsgAreaView : public ConstMsgAreaView {
 public:
  explicit MsgAreaView(MsgAreaRecord& record) : ConstMsgAreaView(record), bytes_(record) {}
  void SetName(std::string_view t) { PutText(bytes_, area::kName, area::kNameWidth, t); }
  void SetMessageKind(std::uint8_t value) { PutU8(bytes_, area::kMessageKind, value); }
  void SetAreaType(std::uint8_t value) { PutU8(bytes_, area::kAreaType, value); }
  // Writes the whole byte; readers look at its low two bits only.
  void SetAliasModeByte(std::uint8_t value) { PutU8(bytes_, area::kAliasMode, value); }
  void SetWriteLevel(std::uint16_t value) { PutU16(bytes_, area::kWriteLevel, value); }
  void SetWriteFlags(std::uint32_t value) { PutU32(bytes_, area::kWriteFlags, value); }
  void SetAkaIndex(std::uint16_t value) { PutU16(bytes_, area::kAkaIndex, value); }

 private:
  std::span<std::uint8_t, kMsgAreaRecordSize> bytes_;
};

}  // namespace host
