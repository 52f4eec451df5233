#include "hosts/bbshost/board/board_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace bbshost {

namespace {

// How long an open waits for another node's lock: whole records and lines are written under
// it, which takes milliseconds, so a lock held longer than this is a stuck node.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(2);

// Opens `path` as `open` does, trying again while another handle's lock refuses it (EACCES).
template <typename OpenFn>
dos::File WaitForLock(dos::FileSystem& fs, OpenFn open) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    fs.Refresh();
    dos::File file = open();
    if (file.ok() || file.error() != EACCES || std::chrono::steady_clock::now() >= deadline) {
      return file;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

namespace {

// A private file that some other way left readable to others (an older board) is closed to them.
void KeepPrivate(dos::FileSystem& fs, const std::string& path) {
  const auto host = fs.HostPath(path);
  struct stat info {};
  if (!host || ::stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & 0777) != 0600 && info.st_uid == ::geteuid()) ::chmod(host->c_str(), 0600);
}

}  // namespace

dos::File OpenOrCreate(dos::FileSystem& fs, const std::string& path, Readers readers) {
  dos::File file = WaitForLock(
      fs, [&] { return fs.Open(path, dos::Access::ReadWrite, dos::Share::Exclusive); });
  if (file.ok() && readers == Readers::OwnerOnly) KeepPrivate(fs, path);
  if (file.ok() || file.error() != ENOENT) return file;
  // A missing file is made empty without truncating: another node may make it at the same
  // moment and have written its first record by the time this one opens it.
  const auto host = fs.HostPath(path);
  if (!host) return file;
  // (When the file can't be made, the open below fails with the reason.) A private file is
  // set to owner read and write explicitly: the umask may take away more than the group's and
  // others' bits, and the host must still write it.
  const bool owner = readers == Readers::OwnerOnly;
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner ? 0600 : 0666);
  if (fd >= 0) {
    if (owner) (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  return WaitForLock(
      fs, [&] { return fs.Open(path, dos::Access::ReadWrite, dos::Share::Exclusive); });
}

dos::File OpenShared(dos::FileSystem& fs, const std::string& path) {
  return WaitForLock(fs, [&] { return fs.Open(path, dos::Access::Read, dos::Share::DenyNone); });
}

bool AppendWhole(dos::File& file, std::uint64_t at, std::string_view bytes) {
  if (file.WriteAt(at, bytes.data(), bytes.size()) == static_cast<long>(bytes.size())) return true;
  // Half of it must not stay behind: the file is set back to where it ended. (Should that fail
  // too, the next writer finds the partial tail and cuts or ends it.)
  (void)file.SetLength(at);
  return false;
}

}  // namespace bbshost
