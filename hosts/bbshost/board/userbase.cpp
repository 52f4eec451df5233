#include "hosts/bbshost/board/userbase.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/caller_log.h"
#include "hosts/bbshost/board/board_file.h"

namespace bbshost {

std::array<std::uint8_t, kIndexRecordSize> IndexRecordFor(const host::UserRecord& user) {
  const host::ConstUserView view(user);
  const std::uint32_t name = NameChecksum(view.Name());
  const std::string alias = view.Alias();
  std::array<std::uint8_t, kIndexRecordSize> record{};
  common::Put(record, index_field::kName, name);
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

namespace {

// The number of the first record in `file` whose name equals `name`; *failed on a read error.
// The first record whose name (or, with `aliases`, whose alias) equals `name`.
std::optional<std::size_t> FindIn(dos::File& file, std::string_view name, bool* failed,
                                  bool aliases = false) {
  host::UserRecord record;
  for (std::size_t number = 0;; ++number) {
    const long n = file.ReadAt(number * record.size(), record.data(), record.size());
    if (n < 0 && failed != nullptr) *failed = true;
    if (n != static_cast<long>(record.size())) return std::nullopt;
    const host::ConstUserView user(record);
    if (common::CallerNamesEqual(user.Name(), name)) return number;
    if (aliases && !user.Alias().empty() && common::CallerNamesEqual(user.Alias(), name)) {
      return number;
    }
  }
}

}  // namespace

std::optional<std::size_t> UserBase::Search(std::string_view name, bool* failed, bool aliases) {
  if (failed != nullptr) *failed = false;
  dos::File file = OpenShared(fs_, usersPath());
  if (!file.ok()) {
    if (failed != nullptr) *failed = file.error() != ENOENT;
    return std::nullopt;
  }
  return FindIn(file, name, failed, aliases);
}

std::optional<std::size_t> UserBase::Find(std::string_view name, bool* failed) {
  return Search(name, failed, false);
}

std::optional<std::size_t> UserBase::FindNameOrAlias(std::string_view name, bool* failed) {
  return Search(name, failed, true);
}

bool UserBase::Read(std::size_t number, host::UserRecord& user) {
  dos::File file = OpenShared(fs_, usersPath());
  return file.ok() && file.ReadAt(number * host::kUserRecordSize, user.data(), user.size()) ==
                          static_cast<long>(user.size());
}

std::optional<std::size_t> UserBase::Append(const host::UserRecord& user) {
  return Store(std::nullopt, user, nullptr);
}

std::optional<std::size_t> UserBase::AppendNew(const host::UserRecord& user, bool* taken) {
  *taken = false;
  return Store(std::nullopt, user, taken);
}

bool UserBase::Write(std::size_t number, const host::UserRecord& user) {
  return Store(number, user, nullptr).has_value();
}

// The user file stays held exclusively until the index record is written too, so that the two
// files are in step whenever another node gets at them (the lock order is always USERS.BBS,
// then USERSIDX.BBS). A new user's slot is the record count read under that lock: no other
// node can take the same number.
std::optional<std::size_t> UserBase::Store(std::optional<std::size_t> number,
                                           const host::UserRecord& user, bool* taken) {
  dos::File file = OpenOrCreate(fs_, usersPath(), Readers::OwnerOnly);
  if (!file.ok()) return std::nullopt;
  if (taken != nullptr) {
    bool failed = false;
    if (FindIn(file, host::ConstUserView(user).Name(), &failed, true)) {
      *taken = true;
      return std::nullopt;
    }
    if (failed) return std::nullopt;
  }
  const std::int64_t length = file.Length();
  if (length < 0) return std::nullopt;
  // A partial record at the end is no user (a writer that stopped half way): it is cut under
  // the lock, so the file holds whole records only.
  std::size_t count = static_cast<std::size_t>(length) / host::kUserRecordSize;
  const std::uint64_t whole = count * host::kUserRecordSize;
  if (static_cast<std::uint64_t>(length) != whole && !file.SetLength(whole)) return std::nullopt;
  const std::size_t slot = number.value_or(count);
  if (slot > count) return std::nullopt;  // no gaps in the user file
  const bool appended = slot == count;
  if (appended) {
    // A new record: whole or not there.
    if (!AppendWhole(file, whole, std::string_view(reinterpret_cast<const char*>(user.data()),
                                                   user.size()))) {
      return std::nullopt;
    }
    ++count;
  } else if (file.WriteAt(slot * host::kUserRecordSize, user.data(), user.size()) !=
             static_cast<long>(user.size())) {
    return std::nullopt;
  }
  if (!WriteIndexFor(file, slot, user, count)) {
    // A new user without an index record would be refused as a failure and found as a user:
    // the record goes again, and the index is rebuilt whenever its length is out of step.
    if (appended) (void)file.SetLength(whole);
    return std::nullopt;
  }
  if (!file.Close()) return std::nullopt;
  return slot;
}

bool UserBase::WriteIndexFor(dos::File& users, std::size_t number, const host::UserRecord& user,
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
      const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
      const std::uint64_t at = number * kIndexRecordSize;
      if (at == static_cast<std::uint64_t>(length)) return AppendWhole(index, at, bytes) && index.Close();
      return index.WriteAt(at, record.data(), record.size()) == static_cast<long>(record.size()) &&
             index.Close();
    }
  }
  return RebuildIndexFrom(users);
}

bool UserBase::RebuildIndex() {
  dos::File users = OpenOrCreate(fs_, usersPath(), Readers::OwnerOnly);
  return users.ok() && RebuildIndexFrom(users) && users.Close();
}

bool UserBase::RebuildIndexFrom(dos::File& users) {
  std::vector<std::uint8_t> out;
  host::UserRecord record;
  for (std::size_t number = 0;; ++number) {
    const long n = users.ReadAt(number * record.size(), record.data(), record.size());
    if (n < 0) return false;
    if (n != static_cast<long>(record.size())) break;
    const auto entry = IndexRecordFor(record);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  dos::File index = OpenOrCreate(fs_, indexPath());
  return index.ok() && index.SetLength(0) &&
         (out.empty() || index.WriteAt(0, out.data(), out.size()) == static_cast<long>(out.size())) &&
         index.Close();
}

}  // namespace bbshost
