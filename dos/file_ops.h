// The seam between the DOS file services and the system: every call they make on a file goes
// through a FileOps object, so that a test can put one in front of the real calls and fail the
// N-th write, length setting, sync or close of a whole run (see tests/support/faults/).
//
// Each operation follows the system's convention: it returns what the system call returns, and a
// failure returns -1 with errno set. A short write is a count below the size asked for.
//
// A FileSystem takes the operations installed when it is made (InstalledFileOps()): the system's
// own, unless a test has installed others with ScopedFileOps. Programs and modules make their
// FileSystem themselves, so installing is the one way a test reaches every file of a whole run.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

struct stat;
struct flock;

namespace dos {

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int Open(const char* hostPath, int flags, unsigned mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
  virtual ssize_t WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual ssize_t WriteGatherAt(int fd, const iovec* runs, int count, std::uint64_t offset) = 0;
  virtual std::int64_t Seek(int fd, std::int64_t offset, int whence) = 0;
  virtual int Stat(int fd, struct stat* info) = 0;
  virtual int Lock(int fd, int how) = 0;  // flock()
  // fcntl() with F_OFD_SETLK and the like: a lock on a byte range, owned by the open file
  // description and independent of the flock() locks.
  virtual int LockRange(int fd, int command, struct flock* range) = 0;
  virtual int SetStatusFlags(int fd, int flags) = 0;  // fcntl(F_SETFL)
  virtual int SetLength(int fd, std::uint64_t length) = 0;
  virtual int SetMode(int fd, unsigned mode) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Remove(const char* hostPath) = 0;
};

// The system's own calls.
[[nodiscard]] FileOps& SystemFileOps();

// Forwards every call to another FileOps; a test derives from it and overrides what it fails.
class FileOpsWrapper : public FileOps {
 public:
  explicit FileOpsWrapper(FileOps& target) : target_(target) {}
  [[nodiscard]] FileOps& target() const { return target_; }

  int Open(const char* hostPath, int flags, unsigned mode) override {
    return target_.Open(hostPath, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return target_.Read(fd, buffer, size);
  }
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) override {
    return target_.ReadAt(fd, buffer, size, offset);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return target_.Write(fd, buffer, size);
  }
  ssize_t WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset) override {
    return target_.WriteAt(fd, buffer, size, offset);
  }
  ssize_t WriteGatherAt(int fd, const iovec* runs, int count, std::uint64_t offset) override {
    return target_.WriteGatherAt(fd, runs, count, offset);
  }
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override {
    return target_.Seek(fd, offset, whence);
  }
  int Stat(int fd, struct stat* info) override { return target_.Stat(fd, info); }
  int Lock(int fd, int how) override { return target_.Lock(fd, how); }
  int LockRange(int fd, int command, struct flock* range) override {
    return target_.LockRange(fd, command, range);
  }
  int SetStatusFlags(int fd, int flags) override { return target_.SetStatusFlags(fd, flags); }
  int SetLength(int fd, std::uint64_t length) override { return target_.SetLength(fd, length); }
  int SetMode(int fd, unsigned mode) override { return target_.SetMode(fd, mode); }
  int Sync(int fd) override { return target_.Sync(fd); }
  int Close(int fd) override { return target_.Close(fd); }
  int Rename(const char* from, const char* to) override { return target_.Rename(from, to); }
  int Remove(const char* hostPath) override { return target_.Remove(hostPath); }

 private:
  FileOps& target_;
};

// The operations a FileSystem made now takes.
[[nodiscard]] FileOps& InstalledFileOps();

// Installs `ops` for FileSystems made during its lifetime, and puts back what stood before.
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps& ops);
  ~ScopedFileOps();
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

 private:
  FileOps* previous_;
};

}  // namespace dos
