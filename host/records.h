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

#include "common/little_endian.h"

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

// Fields are read and written with common::Get, Put, GetText and PutText (common/little_endian.h):
// a field's width is its type, and a field that does not fit its record fails to compile.

// ---- user record ------------------------------------------------------------------------------

namespace user {
inline constexpr std::size_t kNameWidth = 36, kAliasWidth = 36;
inline constexpr common::TextField<0x004, kNameWidth> kName{};
inline constexpr common::TextField<0x028, kAliasWidth> kAlias{};
inline constexpr common::Field<std::uint16_t, 0x060> kLevel{};
inline constexpr common::Field<std::uint8_t, 0x225> kDateFormat{};
inline constexpr common::Field<std::uint16_t, 0x232> kScreenLength{};
inline constexpr common::Field<std::uint32_t, 0x260> kFlags{};
inline constexpr std::size_t kMailAreas = 0x266, kMailAreaSlots = 128;  // one byte a slot
inline constexpr common::Field<std::uint8_t, 0x371> kFirstCallDay{};
inline constexpr common::Field<std::uint8_t, 0x372> kFirstCallMonth{};
inline constexpr common::Field<std::int32_t, 0x378> kNetmailCredit{};
inline constexpr common::Field<std::int32_t, 0x37C> kPendingCredit{};
static_assert(kName.kEnd <= kAlias.kOffset && kAlias.kEnd <= kLevel.kOffset);
static_assert(kMailAreas + kMailAreaSlots <= kFirstCallDay.kOffset);
static_assert(kPendingCredit.kEnd <= kUserRecordSize);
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
  [[nodiscard]] std::string Name() const { return std::string(common::GetText(bytes_, user::kName)); }
  [[nodiscard]] std::string Alias() const { return std::string(common::GetText(bytes_, user::kAlias)); }
  [[nodiscard]] std::uint16_t Level() const { return common::Get(bytes_, user::kLevel); }
  [[nodiscard]] std::uint8_t DateFormat() const { return common::Get(bytes_, user::kDateFormat); }
  [[nodiscard]] bool DatesDayFirst() const { return DateFormat() != 0; }
  [[nodiscard]] std::uint16_t ScreenLength() const { return common::Get(bytes_, user::kScreenLength); }
  [[nodiscard]] std::uint32_t Flags() const { return common::Get(bytes_, user::kFlags); }
  [[nodiscard]] bool HasCursorAddressing() const { return (Flags() & kUserFlagsCursorAddressing) != 0; }
  [[nodiscard]] bool MayPageAnyTime() const { return (Flags() & kUserFlagPageAnyTime) != 0; }
  [[nodiscard]] bool ChatTimeFree() const { return (Flags() & kUserFlagChatTimeFree) != 0; }
  // Slot 0 to 127; a slot out of range reads as 0 (free).
  [[nodiscard]] std::uint8_t MailArea(std::size_t slot) const {
    return slot < user::kMailAreaSlots ? bytes_[user::kMailAreas + slot] : 0;
  }
  [[nodiscard]] std::uint8_t FirstCallDay() const { return common::Get(bytes_, user::kFirstCallDay); }
  [[nodiscard]] std::uint8_t FirstCallMonth() const {
    return common::Get(bytes_, user::kFirstCallMonth);
  }
  [[nodiscard]] std::int32_t NetmailCredit() const {
    return common::Get(bytes_, user::kNetmailCredit);
  }
  [[nodiscard]] std::int32_t PendingCredit() const {
    return common::Get(bytes_, user::kPendingCredit);
  }

 private:
  std::span<const std::uint8_t, kUserRecordSize> bytes_;
};

// Read-write view over a user record. After changing the caller's record a module calls
// HostUpdateUser so that the host keeps the change.
class UserView : public ConstUserView {
 public:
  explicit UserView(UserRecord& record) : ConstUserView(record), bytes_(record) {}
  // Texts are cut to the field's width less one, so that the field always holds its NUL.
  void SetName(std::string_view text) { common::PutText(bytes_, user::kName, text); }
  void SetAlias(std::string_view text) { common::PutText(bytes_, user::kAlias, text); }
  void SetLevel(std::uint16_t value) { common::Put(bytes_, user::kLevel, value); }
  void SetDateFormat(std::uint8_t value) { common::Put(bytes_, user::kDateFormat, value); }
  void SetScreenLength(std::uint16_t value) { common::Put(bytes_, user::kScreenLength, value); }
  void SetFlags(std::uint32_t value) { common::Put(bytes_, user::kFlags, value); }
  void SetMailArea(std::size_t slot, std::uint8_t area) {
    if (slot < user::kMailAreaSlots) bytes_[user::kMailAreas + slot] = area;
  }
  void SetFirstCallDay(std::uint8_t value) { common::Put(bytes_, user::kFirstCallDay, value); }
  void SetFirstCallMonth(std::uint8_t value) { common::Put(bytes_, user::kFirstCallMonth, value); }
  void SetNetmailCredit(std::int32_t value) { common::Put(bytes_, user::kNetmailCredit, value); }
  void SetPendingCredit(std::int32_t value) { common::Put(bytes_, user::kPendingCredit, value); }

 private:
  std::span<std::uint8_t, kUserRecordSize> bytes_;
};

// ---- configuration record ---------------------------------------------------------------------

namespace config {
inline constexpr std::size_t kSysopNameWidth = 36;
inline constexpr std::size_t kUserBasePathWidth = 0x12C - 0x0EF;
inline constexpr std::size_t kUploadPathWidth = 80;
inline constexpr std::size_t kBbsNameWidth = 0x58E - 0x54A;
inline constexpr common::TextField<0x051, kSysopNameWidth> kSysopName{};
inline constexpr common::TextField<0x0EF, kUserBasePathWidth> kUserBasePath{};
inline constexpr common::TextField<0x12C, kUploadPathWidth> kUploadPath{};
inline constexpr common::TextField<0x54A, kBbsNameWidth> kBbsName{};
inline constexpr common::Field<std::uint16_t, 0x58E> kSysopArea{};
static_assert(kSysopName.kEnd <= kUserBasePath.kOffset && kUserBasePath.kEnd == kUploadPath.kOffset);
static_assert(kBbsName.kEnd == kSysopArea.kOffset && kSysopArea.kEnd <= kConfigRecordSize);
}  // namespace config

class ConstConfigView {
 public:
  explicit ConstConfigView(const ConfigRecord& record) : bytes_(record) {}
  [[nodiscard]] std::string SysopName() const {
    return std::string(common::GetText(bytes_, config::kSysopName));
  }
  [[nodiscard]] std::string UserBasePath() const {
    return std::string(common::GetText(bytes_, config::kUserBasePath));
  }
  [[nodiscard]] std::string UploadPath() const {
    return std::string(common::GetText(bytes_, config::kUploadPath));
  }
  [[nodiscard]] std::string BbsName() const {
    return std::string(common::GetText(bytes_, config::kBbsName));
  }
  [[nodiscard]] std::uint16_t SysopArea() const { return common::Get(bytes_, config::kSysopArea); }

 private:
  std::span<const std::uint8_t, kConfigRecordSize> bytes_;
};

class ConfigView : public ConstConfigView {
 public:
  explicit ConfigView(ConfigRecord& record) : ConstConfigView(record), bytes_(record) {}
  void SetSysopName(std::string_view t) { common::PutText(bytes_, config::kSysopName, t); }
  void SetUserBasePath(std::string_view t) { common::PutText(bytes_, config::kUserBasePath, t); }
  void SetUploadPath(std::string_view t) { common::PutText(bytes_, config::kUploadPath, t); }
  void SetBbsName(std::string_view t) { common::PutText(bytes_, config::kBbsName, t); }
  void SetSysopArea(std::uint16_t value) { common::Put(bytes_, config::kSysopArea, value); }

 private:
  std::span<std::uint8_t, kConfigRecordSize> bytes_;
};

// ---- message-area record ----------------------------------------------------------------------

namespace area {
inline constexpr std::size_t kNameWidth = 0x021 - 0x002;
inline constexpr common::TextField<0x002, kNameWidth> kName{};
inline constexpr common::Field<std::uint8_t, 0x021> kMessageKind{};
inline constexpr common::Field<std::uint8_t, 0x022> kAreaType{};
inline constexpr common::Field<std::uint8_t, 0x074> kAliasMode{};
inline constexpr common::Field<std::uint16_t, 0x07B> kWriteLevel{};
inline constexpr common::Field<std::uint32_t, 0x07D> kWriteFlags{};
inline constexpr common::Field<std::uint16_t, 0x0C5> kAkaIndex{};
static_assert(kName.kEnd == kMessageKind.kOffset && kWriteLevel.kEnd == kWriteFlags.kOffset);
static_assert(kAkaIndex.kEnd <= kMsgAreaRecordSize);
}  // namespace area

enum class MessageKind : std::uint8_t { PrivateOrPublic = 0, PrivateOnly = 1, PublicOnly = 2, AllOnly = 3 };
inline constexpr std::uint8_t kAreaTypeLocal = 0;
inline constexpr std::uint8_t kAreaTypeNetmail = 1;
inline constexpr std::uint8_t kAliasModeFreeHandle = 1;
inline constexpr std::uint8_t kAliasModeOwnAlias = 2;

class ConstMsgAreaView {
 public:
  explicit ConstMsgAreaView(const MsgAreaRecord& record) : bytes_(record) {}
  [[nodiscard]] std::string Name() const { return std::string(common::GetText(bytes_, area::kName)); }
  // The raw byte: 0 to 3 as MessageKind, other values as the host stored them.
  [[nodiscard]] std::uint8_t MessageKindByte() const {
    return common::Get(bytes_, area::kMessageKind);
  }
  [[nodiscard]] std::uint8_t AreaType() const { return common::Get(bytes_, area::kAreaType); }
  // Only the low two bits carry the mode.
  [[nodiscard]] std::uint8_t AliasMode() const {
    return static_cast<std::uint8_t>(common::Get(bytes_, area::kAliasMode) & 0x03);
  }
  [[nodiscard]] std::uint16_t WriteLevel() const { return common::Get(bytes_, area::kWriteLevel); }
  [[nodiscard]] std::uint32_t WriteFlags() const { return common::Get(bytes_, area::kWriteFlags); }
  [[nodiscard]] std::uint16_t AkaIndex() const { return common::Get(bytes_, area::kAkaIndex); }

 private:
  std::span<const std::uint8_t, kMsgAreaRecordSize> bytes_;
};

class MsgAreaView : public ConstMsgAreaView {
 public:
  explicit MsgAreaView(MsgAreaRecord& record) : ConstMsgAreaView(record), bytes_(record) {}
  void SetName(std::string_view t) { common::PutText(bytes_, area::kName, t); }
  void SetMessageKind(std::uint8_t value) { common::Put(bytes_, area::kMessageKind, value); }
  void SetAreaType(std::uint8_t value) { common::Put(bytes_, area::kAreaType, value); }
  // Writes the whole byte; readers look at its low two bits only.
  void SetAliasModeByte(std::uint8_t value) { common::Put(bytes_, area::kAliasMode, value); }
  void SetWriteLevel(std::uint16_t value) { common::Put(bytes_, area::kWriteLevel, value); }
  void SetWriteFlags(std::uint32_t value) { common::Put(bytes_, area::kWriteFlags, value); }
  void SetAkaIndex(std::uint16_t value) { common::Put(bytes_, area::kAkaIndex, value); }

 private:
  std::span<std::uint8_t, kMsgAreaRecordSize> bytes_;
};

}  // namespace host
