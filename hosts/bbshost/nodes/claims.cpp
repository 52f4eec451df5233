/*
 * Claims the board or a user record by locking bytes of a shared file and reports Claimed, Taken
 * or Failed. Both claims open or make their file without denying others, try the lock without
 * blocking, and then either write who holds it or, refused with EACCES, read who does. A claimed
 * file stays open in file_, so the claim objects must live as long as the claim is meant to last.
 * OnlineClaim also takes the gate around its slot work, so the claims of all nodes pass through it
 * one at a time.
 */
#include "hosts/bbshost/nodes/claims.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/little_endian.h"

namespace bbshost {

namespace {

constexpr char kListenerFile[] = "LISTENER.LCK";
constexpr char kOnlineFile[] = "ONLINE.LCK";
constexpr std::size_t kHolderTextMax = 200;
// The gate is held for a lock and a two-byte write; the listener's text is written right after
// its lock. Either is waited for this long at most.
constexpr auto kWait = std::chrono::seconds(3);
constexpr auto kRetry = std::chrono::milliseconds(2);
constexpr std::uint64_t kGate = 0;
constexpr std::uint64_t kSlotSize = 2;
constexpr common::Field<std::uint16_t, 0> kSlotNode{};

[[nodiscard]] std::uint64_t SlotOffset(std::size_t record) {
  // Skips the gate's two bytes: record 0 is at offset 2, record 5 at 2 + 2 * 5 = 12.
  return kSlotSize + kSlotSize * static_cast<std::uint64_t>(record);
}

[[nodiscard]] std::string Why(dos::FileSystem& fs, const std::string& path, int error) {
  return path + ": " + fs.ErrorTextFor(path, error);
}

}  // namespace

ClaimOutcome ListenerClaim::Claim(dos::FileSystem& fs, const std::string& systemPath,
                                  const std::string& who, std::string* holder) {
  const std::string path = systemPath + kListenerFile;
  file_ = fs.OpenOrMake(path, dos::Share::DenyNone);
  if (!file_.ok()) {
    *holder = Why(fs, path, file_.error());
    return ClaimOutcome::Failed;
  }
  const int locked = file_.TryLockRange(0, 0);
  if (locked == 0) {
    if (!Write(who)) {
      *holder = Why(fs, path, file_.error());
      return ClaimOutcome::Failed;
    }
    return ClaimOutcome::Claimed;
  }
  // EACCES alone means that another process holds the lock; other codes are trouble with the file
  // itself.
  if (locked != EACCES) {
    *holder = Why(fs, path, locked);
    return ClaimOutcome::Failed;
  }
  // The holder writes its text right after its lock: wait for the whole line.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  std::string text;
  for (;;) {
    char buffer[kHolderTextMax];
    const long n = file_.ReadAt(0, buffer, sizeof buffer);
    // A failed or empty read counts as no text yet, so the loop tries again until the deadline.
    text.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto end = text.find('\n');
    if (end != std::string::npos) {
      text.resize(end);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      text = "(it has not said who it is)";
      break;
    }
    std::this_thread::sleep_for(kRetry);
  }
  *holder = text;
  // Lets go of the refused file, so that a later Announce finds file_ not ok and can't write over
  // the holder's text.
  file_ = dos::File();
  return ClaimOutcome::Taken;
}

bool ListenerClaim::Write(const std::string& who) {
  // The new line over the old one, then the length: a reader always finds a whole line.
  const std::string text = who + "\n";
  // When 12 bytes go over an old text of 30, the 18 left over stand after the new line end, where
  // a reader no longer looks, until SetLength cuts them off.
  return file_.WriteAt(0, text.data(), text.size()) == static_cast<long>(text.size()) &&
         file_.SetLength(text.size());
}

void ListenerClaim::Announce(const std::string& who) {
  if (file_.ok()) (void)Write(who);
}

ClaimOutcome OnlineClaim::Claim(dos::FileSystem& fs, const std::string& systemPath,
                                std::size_t record, unsigned node, unsigned* holder,
                                std::string* error) {
  const std::string path = systemPath + kOnlineFile;
  if (!file_.ok()) file_ = fs.OpenOrMake(path, dos::Share::DenyNone);
  if (!file_.ok()) {
    *error = Why(fs, path, file_.error());
    return ClaimOutcome::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    const int gate = file_.TryLockRange(kGate, kSlotSize);
    if (gate == 0) break;
    // A gate still busy at the deadline is reported as EAGAIN, since the usual text of EACCES
    // would speak of permissions.
    if (gate != EACCES || std::chrono::steady_clock::now() >= deadline) {
      *error = Why(fs, path, gate == EACCES ? EAGAIN : gate);
      return ClaimOutcome::Failed;
    }
    std::this_thread::sleep_for(kRetry);
  }
  const std::uint64_t at = SlotOffset(record);
  std::array<std::uint8_t, kSlotSize> slot{};
  ClaimOutcome outcome = ClaimOutcome::Claimed;
  const int locked = file_.TryLockRange(at, kSlotSize);
  if (locked == 0) {
    common::Put(slot, kSlotNode, static_cast<std::uint16_t>(node));
    if (file_.WriteAt(at, slot.data(), slot.size()) != static_cast<long>(slot.size())) {
      // Without its number the claim is given up, or others would be refused with a wrong node.
      file_.UnlockRange(at, kSlotSize);
      *error = Why(fs, path, file_.error());
      outcome = ClaimOutcome::Failed;
    }
  } else if (locked == EACCES) {
    // A short read that sets no error is reported as EIO, so the message doesn't describe error 0.
    if (file_.ReadAt(at, slot.data(), slot.size()) == static_cast<long>(slot.size())) {
      *holder = common::Get(slot, kSlotNode);
      outcome = ClaimOutcome::Taken;
    } else {
      *error = Why(fs, path, file_.error() != 0 ? file_.error() : EIO);
      outcome = ClaimOutcome::Failed;
    }
  } else {
    *error = Why(fs, path, locked);
    outcome = ClaimOutcome::Failed;
  }
  // The branches above set outcome and don't return, so that the gate is freed on each path. The
  // slot's own lock stays held after Claimed.
  file_.UnlockRange(kGate, kSlotSize);
  return outcome;
}

}  // namespace bbshost
