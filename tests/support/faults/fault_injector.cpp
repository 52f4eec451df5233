/*
 * Sits in front of the installed file operations, counts calls by kind and changes the outcome of
 * those that match a rule. Fail, Short and HalfThenExit only add rules; each operation asks Next,
 * which counts the call and picks a rule, and then reports an error or forwards the call, possibly
 * cut short, to target(). Open records the path of each descriptor so that later calls on it can
 * be filtered by name, and Close drops it. Counts run from the injector's construction, not from
 * the moment a rule is added.
 */
#include "tests/support/faults/fault_injector.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/ascii.h"

namespace testsupport {

// The base class is built before installed_, so it receives the operations that were in place
// before this object is installed.
FaultInjector::FaultInjector() : dos::FileOpsWrapper(dos::InstalledFileOps()), installed_(*this) {}

FaultInjector::~FaultInjector() = default;

void FaultInjector::OnlyFiles(std::string name) { only_ = std::move(name); }

void FaultInjector::Fail(FileCall call, int nth, int error, Times times) {
  rules_.push_back({call, nth, times, error, 0});
}

void FaultInjector::Short(FileCall call, int nth, std::size_t bytes, Times times) {
  rules_.push_back({call, nth, times, 0, bytes});
}

void FaultInjector::HalfThenExit(FileCall call, int nth, int status) {
  rules_.push_back({call, nth, Times::Once, 0, 0, status});
}

std::size_t FaultInjector::Allowed(const Rule& rule, std::size_t size) {
  // With an exit status, a write of 200 bytes may move 100 and one of 5 bytes 2. Without one, a
  // limit of 100 cuts 200 to 100 but leaves 60 as it is.
  return rule.exitStatus >= 0 ? size / 2 : std::min(size, rule.moveAtMost);
}

void FaultInjector::ExitIfAsked(const Rule* rule) {
  // _exit runs no destructors and flushes no stream buffers, so the files stay as the cut write
  // left them.
  if (rule != nullptr && rule->exitStatus >= 0) ::_exit(rule->exitStatus);
}

int FaultInjector::Count(FileCall call) const {
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

bool FaultInjector::Counts(const char* hostPath) const {
  if (only_.empty()) return true;
  const std::string_view path(hostPath);
  // Compares only the end of the path, so "LOG.CV" selects both "/tmp/a/log.cv" and
  // "/tmp/a/BINLOG.CV".
  return path.size() >= only_.size() &&
         dos::EqualNoCase(path.substr(path.size() - only_.size()), only_);
}

bool FaultInjector::Counts(int fd) const {
  if (only_.empty()) return true;
  // A descriptor that was not opened through this object has no path here, so its calls are left
  // out while a name is set.
  auto it = open_.find(fd);
  return it != open_.end() && Counts(it->second.c_str());
}

const FaultInjector::Rule* FaultInjector::Next(FileCall call, bool counts) {
  if (!counts) return nullptr;
  // Counted before the rules are searched, so failed calls count too. With nth 3, Once matches
  // only call 3, while FromThenOn matches 3, 4 and so on. If several rules match, the one added
  // first wins.
  const int n = ++counts_[call];
  for (const Rule& rule : rules_) {
    if (rule.call != call) continue;
    if (n == rule.nth || (rule.times == Times::FromThenOn && n > rule.nth)) return &rule;
  }
  return nullptr;
}

namespace {

// Applies a failing rule: -1 with errno set.
int Failed(int error) {
  errno = error;
  return -1;
}

}  // namespace

int FaultInjector::Open(const char* hostPath, int flags, unsigned mode) {
  // An injected error returns before the real open, so no file is created or truncated.
  if (const Rule* r = Next(FileCall::Open, Counts(hostPath)); r && r->error) return Failed(r->error);
  const int fd = target().Open(hostPath, flags, mode);
  if (fd >= 0) open_[fd] = hostPath;
  return fd;
}

ssize_t FaultInjector::Read(int fd, void* buffer, std::size_t size) {
  if (const Rule* r = Next(FileCall::Read, Counts(fd))) {
    if (r->error) return Failed(r->error);
    // A rule that allows 0 bytes returns 0 without a real read, which the caller sees as the end
    // of the file.
    size = std::min(size, r->moveAtMost);
    if (size == 0) return 0;
  }
  return target().Read(fd, buffer, size);
}

ssize_t FaultInjector::ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  // Shares its count with Read, so nth runs over both kinds of read together. The three write
  // operations share one count in the same way.
  if (const Rule* r = Next(FileCall::Read, Counts(fd))) {
    if (r->error) return Failed(r->error);
    size = std::min(size, r->moveAtMost);
    if (size == 0) return 0;
  }
  return target().ReadAt(fd, buffer, size, offset);
}

ssize_t FaultInjector::Write(int fd, const void* buffer, std::size_t size) {
  const Rule* r = Next(FileCall::Write, Counts(fd));
  if (r) {
    if (r->error) return Failed(r->error);
    size = Allowed(*r, size);
    // Half of a write of 0 or 1 byte is 0, so the process ends here without a real write.
    if (size == 0) ExitIfAsked(r);
    if (size == 0) return 0;
  }
  const ssize_t n = target().Write(fd, buffer, size);
  // Comes after the real write, so the allowed half has been passed on before the process ends.
  ExitIfAsked(r);
  return n;
}

ssize_t FaultInjector::WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset) {
  const Rule* r = Next(FileCall::Write, Counts(fd));
  if (r) {
    if (r->error) return Failed(r->error);
    size = Allowed(*r, size);
    if (size == 0) ExitIfAsked(r);
    if (size == 0) return 0;
  }
  const ssize_t n = target().WriteAt(fd, buffer, size, offset);
  ExitIfAsked(r);
  return n;
}

ssize_t FaultInjector::WriteGatherAt(int fd, const iovec* runs, int count, std::uint64_t offset) {
  if (const Rule* r = Next(FileCall::Write, Counts(fd))) {
    if (r->error) return Failed(r->error);
    // A short gather write: the runs cut off after the bytes the rule allows.
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += runs[i].iov_len;
    std::vector<iovec> cut;
    // The limit applies to the sum of the runs. For runs of 100 and 60 bytes and an exit rule, 80
    // of 160 are allowed: the first run is cut to 80 and the second dropped. A limit of 120 keeps
    // the first whole and 20 bytes of the second.
    std::size_t left = Allowed(*r, total);
    for (int i = 0; i < count && left > 0; ++i) {
      const std::size_t n = std::min(left, runs[i].iov_len);
      cut.push_back({runs[i].iov_base, n});
      left -= n;
    }
    if (cut.empty()) ExitIfAsked(r);
    if (cut.empty()) return 0;
    const ssize_t n = target().WriteGatherAt(fd, cut.data(), static_cast<int>(cut.size()), offset);
    ExitIfAsked(r);
    return n;
  }
  return target().WriteGatherAt(fd, runs, count, offset);
}

std::int64_t FaultInjector::Seek(int fd, std::int64_t offset, int whence) {
  // Only a rule with an error has an effect here; a short-transfer rule for this kind is counted
  // but the call goes through unchanged.
  if (const Rule* r = Next(FileCall::Seek, Counts(fd)); r && r->error) return Failed(r->error);
  return target().Seek(fd, offset, whence);
}

int FaultInjector::Stat(int fd, struct stat* info) {
  if (const Rule* r = Next(FileCall::Stat, Counts(fd)); r && r->error) return Failed(r->error);
  return target().Stat(fd, info);
}

int FaultInjector::Lock(int fd, int how) {
  if (const Rule* r = Next(FileCall::Lock, Counts(fd)); r && r->error) return Failed(r->error);
  return target().Lock(fd, how);
}

int FaultInjector::SetLength(int fd, std::uint64_t length) {
  if (const Rule* r = Next(FileCall::SetLength, Counts(fd)); r && r->error) return Failed(r->error);
  return target().SetLength(fd, length);
}

int FaultInjector::SetMode(int fd, unsigned mode) {
  if (const Rule* r = Next(FileCall::SetMode, Counts(fd)); r && r->error) return Failed(r->error);
  return target().SetMode(fd, mode);
}

int FaultInjector::Sync(int fd) {
  if (const Rule* r = Next(FileCall::Sync, Counts(fd)); r && r->error) return Failed(r->error);
  return target().Sync(fd);
}

int FaultInjector::Close(int fd) {
  // Looked up before the erase, because the name filter needs the descriptor's path.
  const Rule* r = Next(FileCall::Close, Counts(fd));
  open_.erase(fd);
  // A failed close still releases the descriptor, as the system's does.
  const int rc = target().Close(fd);
  if (r && r->error) return Failed(r->error);
  return rc;
}

int FaultInjector::Rename(const char* from, const char* to) {
  // Counts once even if both names match. Paths in open_ are not changed, so a descriptor opened
  // earlier is still filtered by its old name.
  if (const Rule* r = Next(FileCall::Rename, Counts(from) || Counts(to)); r && r->error)
    return Failed(r->error);
  return target().Rename(from, to);
}

int FaultInjector::Remove(const char* hostPath) {
  if (const Rule* r = Next(FileCall::Remove, Counts(hostPath)); r && r->error) return Failed(r->error);
  return target().Remove(hostPath);
}

}  // namespace testsupport
