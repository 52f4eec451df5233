/*
 * Keeps a file of fixed-size user records and an index whose entry at the same number holds
 * checksums of that user's name and alias. Append and Write both go through Store, which writes
 * and closes the user file first and then brings the index in step. WriteIndexFor patches one
 * entry when the index length fits the user count, and otherwise has the whole index rebuilt from
 * the user file. Find and Read work on the user file alone.
 */
#include "hosts/bbshost/userbase.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/caller_log.h"
#include "common/name_crc.h"
#include "hosts/bbshost/boardfiles.h"
#include "dos/ascii.h"

namespace bbshost {

std::uint32_t UpdateCrc32(const void* bytes, std::size_t length, std::uint32_t crc) {
  return common::UpdateCrc32(bytes, length, crc);
}

// The name is cut at kIndexNameLength and upper-cased first, so names differing only in ASCII
// case, or only past the cut, share a checksum.
std::uint32_t NameChecksum(std::string_view name) {
  char buffer[kIndexNameLength];
  const std::size_t length = std::min(name.size(), kIndexNameLength);
  for (std::size_t i = 0; i < length; ++i) buffer[i] = dos::UpperAscii(name[i]);
  return UpdateCrc32(buffer, length, 0xFFFFFFFFu);
}

std::array<std::uint8_t, kIndexRecordSize> IndexRecordFor(const host::UserRecord& user) {
  const host::ConstUserView view(user);
  const std::uint32_t name = NameChecksum(view.Name());
  const std::string alias = view.Alias();
  std::array<std::uint8_t, kIndexRecordSize> record{};
  common::Put(record, index_field::kName, name);
  // Without an alias both fields carry the name's checksum.
  common::Put(record, index_field::kAlias, alias.empty() ? name : NameChecksum(alias));
  return record;
}

host::UserRecord NewUserRecord(const BoardSettings& settings) {
  host::UserRecord record{};
  host::UserView user(record);
  user.SetLevel(settings.newUserLevel);
  user.SetFlags(settings.newUserFlags);
  user.SetScreenLength(settings.newUserScreenLength);
  user.SetDateFormat(settings.newUserDateFormat);
  common::Put(record, hostuser::kAccessFlags, settings.newUserAccessFlags);
  return record;
}

UserBase::UserBase(dos::FileSystem& fs, std::string directory)
    : fs_(fs), directory_(std::move(directory)) {}

std::optional<std::size_t> UserBase::Find(std::string_view name, bool* failed) {
  if (failed != nullptr) *failed = false;
  fs_.Refresh();
  dos::File file = fs_.Open(usersPath(), dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) {
    // A missing user file means there are no users yet, so it is not reported as a failure.
    if (failed != nullptr) *failed = file.error() != ENOENT;
    return std::nullopt;
  }
  host::UserRecord record;
  for (std::size_t number = 0;; ++number) {
    const long n = file.Read(record.data(), record.size());
    if (n < 0 && failed != nullptr) *failed = true;
    // A clean end, a partial last record and a read error all stop the search here; only the error
    // sets *failed.
    if (n != static_cast<long>(record.size())) return std::nullopt;
    if (common::CallerNamesEqual(host::ConstUserView(record).Name(), name)) return number;
  }
}

bool UserBase::Read(std::size_t number, host::UserRecord& user) {
  fs_.Refresh();
  dos::File file = fs_.Open(usersPath(), dos::Access::Read, dos::Share::DenyNone);
  return file.ok() && file.ReadAt(number * host::kUserRecordSize, user.data(), user.size()) ==
                          static_cast<long>(user.size());
}

std::optional<std::size_t> UserBase::Append(const host::UserRecord& user) {
  return Store(std::nullopt, user);
}

bool UserBase::Write(std::size_t number, const host::UserRecord& user) {
  return Store(number, user).has_value();
}

std::optional<std::size_t> UserBase::Store(std::optional<std::size_t> number,
                                           const host::UserRecord& user) {
  std::size_t slot = 0;
  std::size_t count = 0;
  {
    dos::File file = OpenOrCreate(fs_, usersPath());
    if (!file.ok()) return std::nullopt;
    const std::int64_t length = file.Length();
    if (length < 0) return std::nullopt;
    // A partial record at the end is no user: an appended record takes the next whole slot,
    // which covers those bytes.
    count = static_cast<std::size_t>(length) / host::kUserRecordSize;
    // With two and a half records on file count is 2, so an append goes to slot 2, over the half
    // record.
    slot = number.value_or(count);
    // A slot equal to count is allowed and extends the file by one record, for Write as for
    // Append.
    if (slot > count) return std::nullopt;  // no gaps in the user file
    if (file.WriteAt(slot * host::kUserRecordSize, user.data(), user.size()) !=
            static_cast<long>(user.size()) ||
        !file.Close()) {
      return std::nullopt;
    }
  }
  if (slot == count) ++count;
  // The user record is already on file at this point; a failure from here on concerns the index
  // only.
  if (!WriteIndexFor(slot, user, count)) return std::nullopt;
  return slot;
}

bool UserBase::WriteIndexFor(std::size_t number, const host::UserRecord& user,
                             std::size_t userCount) {
  {
    dos::File index = OpenOrCreate(fs_, indexPath());
    if (!index.ok()) return false;
    const std::int64_t length = index.Length();
    if (length < 0) return false;
    const auto expected = static_cast<std::int64_t>(userCount * kIndexRecordSize);
    // In step when it holds a record for every user (this one possibly still missing).
    if (length == expected ||
        (length + static_cast<std::int64_t>(kIndexRecordSize) == expected &&
         number + 1 == userCount)) {
      const auto record = IndexRecordFor(user);
      return index.WriteAt(number * kIndexRecordSize, record.data(), record.size()) ==
                 static_cast<long>(record.size()) &&
             index.Close();
    }
  }
  // The inner scope has ended the index handle's life by now, as the rebuild opens the same file
  // exclusively.
  return RebuildIndex();
}

bool UserBase::RebuildIndex() {
  fs_.Refresh();
  std::vector<std::uint8_t> out;
  {
    dos::File users = fs_.Open(usersPath(), dos::Access::Read, dos::Share::DenyNone);
    if (users.ok()) {
      host::UserRecord record;
      // A partial last record gets no entry, which agrees with the whole-record count in Store.
      while (users.Read(record.data(), record.size()) == static_cast<long>(record.size())) {
        const auto entry = IndexRecordFor(record);
        out.insert(out.end(), entry.begin(), entry.end());
      }
    } else if (users.error() != ENOENT) {
      return false;
    }
  }
  dos::File index = fs_.Create(indexPath(), dos::Share::Exclusive);
  // With no users there is nothing to write, and creating the empty index already counts as
  // success.
  return index.ok() &&
         (out.empty() || index.Write(out.data(), out.size()) == static_cast<long>(out.size())) &&
         index.Close();
}

}  // namespace bbshost
