// Faults on demand for the DOS file services: a FileOps in front of the real calls that counts
// each kind of call and fails the ones a test names. It is installed while it lives, so every
// FileSystem made meanwhile (those a program or a module makes for itself included) goes
// through it:
//
//   testsupport::FaultInjector faults;
//   faults.OnlyFiles("BINLOG.CV");                      // other files are left alone
//   faults.Fail(testsupport::FileCall::Write, 3, ENOSPC);  // the third write fails
//   ... run the program or module ...
//   EXPECT_EQ(faults.Count(testsupport::FileCall::Write), 3);
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "dos/file_ops.h"

namespace testsupport {

enum class FileCall { Open, Read, Write, Seek, Stat, Lock, SetLength, SetMode, Sync, Close, Rename, Remove };

// Once: only the nth call; FromThenOn: the nth and every later one.
enum class Times { Once, FromThenOn };

class FaultInjector : public dos::FileOpsWrapper {
 public:
  FaultInjector();  // in front of the operations installed until now
  ~FaultInjector() override;
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Only calls on files whose host name ends in `name` (without regard to case) count and fail;
  // with an empty name (the default) every file's calls do.
  void OnlyFiles(std::string name);
  // The nth call of the kind (counting from 1) fails with `error`.
  void Fail(FileCall call, int nth, int error, Times times = Times::Once);
  // The nth read or write moves at most `bytes` bytes: a short read or write. A read cut to 0
  // bytes finds the end of the file.
  void Short(FileCall call, int nth, std::size_t bytes, Times times = Times::Once);
  // The nth write moves half of its bytes (a write stopped half way) and then the process ends at
  // once with `status` (_exit), as a node that is killed or crashes in the middle of a write.
  void HalfThenExit(FileCall call, int nth, int status);
  // Calls of the kind made so far (on the files that count).
  [[nodiscard]] int Count(FileCall call) const;

  int Open(const char* hostPath, int flags, unsigned mode) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) override;
  ssize_t Write(int fd, const void* buffer, std::size_t size) override;
  ssize_t WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset) override;
  ssize_t WriteGatherAt(int fd, const iovec* runs, int count, std::uint64_t offset) override;
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override;
  int Stat(int fd, struct stat* info) override;
  int Lock(int fd, int how) override;
  int SetLength(int fd, std::uint64_t length) override;
  int SetMode(int fd, unsigned mode) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* hostPath) override;

 private:
  struct Rule {
    FileCall call;
    int nth;
    Times times;
    int error;               // 0 for a short transfer
    std::size_t moveAtMost;  // for a short transfer
    int exitStatus = -1;     // >= 0: half the bytes, then _exit with it
  };
  // What the write of `size` bytes may move under `rule`.
  static std::size_t Allowed(const Rule& rule, std::size_t size);
  // Ends the process when the rule says so, once its write is made.
  static void ExitIfAsked(const Rule* rule);
  // What happens to this call: nothing (nullptr), or the rule that applies.
  const Rule* Next(FileCall call, bool counts);
  [[nodiscard]] bool Counts(int fd) const;
  [[nodiscard]] bool Counts(const char* hostPath) const;

  dos::ScopedFileOps installed_;
  std::string only_;
  std::vector<Rule> rules_;
  std::map<FileCall, int> counts_;
  std::map<int, std::string> open_;  // descriptor -> host path
};

}  // namespace testsupport
