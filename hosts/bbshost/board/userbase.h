// The user file USERS.BBS and its index USERSIDX.BBS, both in the user-base directory.
//
// USERS.BBS: fixed records of host::kUserRecordSize (1024) bytes, record i at offset i*1024, in
// the order the users first called. Each record is the user record modules see as CurrentUser,
// with the named fields at their offsets (host/records.h); the host keeps a few fields of its own
// in bytes no module reads:
//
//   OFFSET  WIDTH  FIELD
//   0x064   u32    access flags     compared with an area's write flags by HostCheckAccess
//   0x373   u8     first-call year  within its century, 0 to 99
//   0x380   u32    calls            number of calls ended
//   0x384   u8     last-call day
//   0x385   u8     last-call month
//   0x386   u16    last-call year   full year
//
// USERSIDX.BBS: one 8-byte record per user record, in the same order: the checksum of the name
// (u32 at 0) and of the alias (u32 at 4); a user without an alias has the name's checksum in both
// fields, so that an empty name never matches. The checksum is the CRC-32 register (reflected
// polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion) over the name's first 35
// characters with a to z turned into A to Z. Every write of a user record writes its index record
// too, and an index whose length is out of step with the user file is rebuilt whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/user_index.h"
#include "host/records.h"
#include "hosts/bbshost/board/settings.h"
#include "dos/dos.h"

namespace bbshost {

namespace hostuser {
inline constexpr common::Field<std::uint32_t, 0x064> kAccessFlags{};
inline constexpr common::Field<std::uint8_t, 0x373> kFirstCallYear{};
inline constexpr common::Field<std::uint32_t, 0x380> kCalls{};
inline constexpr common::Field<std::uint8_t, 0x384> kLastCallDay{};
inline constexpr common::Field<std::uint8_t, 0x385> kLastCallMonth{};
inline constexpr common::Field<std::uint16_t, 0x386> kLastCallYear{};
static_assert(kAccessFlags.kOffset >= host::user::kLevel.kEnd &&
              kAccessFlags.kEnd <= host::user::kDateFormat.kOffset);
static_assert(kFirstCallYear.kOffset == host::user::kFirstCallMonth.kEnd);
static_assert(kCalls.kOffset >= host::user::kPendingCredit.kEnd);
}  // namespace hostuser

using common::kIndexNameLength;
using common::kIndexRecordSize;
using common::kUserIndexName;
using common::NameChecksum;
namespace index_field = common::index_field;
inline constexpr std::string_view kUserFileName = "USERS.BBS";

// The index record of a user record.
[[nodiscard]] std::array<std::uint8_t, kIndexRecordSize> IndexRecordFor(const host::UserRecord& user);

// A new user's record: zeros but for the level, flags, access flags, screen length and date
// format that `settings` gives new users.
[[nodiscard]] host::UserRecord NewUserRecord(const BoardSettings& settings);

class UserBase {
 public:
  // `directory` is the DOS path of the user-base directory, ending in a backslash.
  UserBase(dos::FileSystem& fs, std::string directory);

  [[nodiscard]] std::string usersPath() const { return directory_ + std::string(kUserFileName); }
  [[nodiscard]] std::string indexPath() const { return directory_ + std::string(kUserIndexName); }

  // The number of the first user whose name equals `name` (byte for byte, a to z matching A to
  // Z, as caller names compare); nothing when there is none, with
  // *failed set when the file could not be read.
  [[nodiscard]] std::optional<std::size_t> Find(std::string_view name, bool* failed);
  // The same for a user whose name or alias equals `name`: a new user may take neither.
  [[nodiscard]] std::optional<std::size_t> FindNameOrAlias(std::string_view name, bool* failed);
  [[nodiscard]] bool Read(std::size_t number, host::UserRecord& user);
  // Appends a user record (creating the files when needed); its number, or nothing.
  [[nodiscard]] std::optional<std::size_t> Append(const host::UserRecord& user);
  // Appends a new user unless a record of the same name or alias is there by now (*taken), both under
  // one lock of the user file, so that two nodes can't register one name twice.
  [[nodiscard]] std::optional<std::size_t> AppendNew(const host::UserRecord& user, bool* taken);
  // Writes the record in its slot and keeps the index in step.
  [[nodiscard]] bool Write(std::size_t number, const host::UserRecord& user);
  // Writes the index afresh from the user file.
  [[nodiscard]] bool RebuildIndex();

 private:
  [[nodiscard]] std::optional<std::size_t> Search(std::string_view name, bool* failed,
                                                  bool aliases);
  // Writes the record to slot `number`, or after the last whole record when there is none, and
  // keeps the index in step; the slot, or nothing.
  [[nodiscard]] std::optional<std::size_t> Store(std::optional<std::size_t> number,
                                                 const host::UserRecord& user, bool* taken);
  // `users` is the user file, held exclusively.
  [[nodiscard]] bool WriteIndexFor(dos::File& users, std::size_t number,
                                   const host::UserRecord& user, std::size_t userCount);
  [[nodiscard]] bool RebuildIndexFrom(dos::File& users);
  dos::FileSystem& fs_;
  std::string directory_;
};

}  // namespace bbshost
