// Open files and the operations on whole files, all through the FileOps seam.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "dos/dos.h"
#include "dos/file_system_impl.h"

namespace dos {

// ---------------------------------------------------------------------------------------------
// The seam

namespace {

class SystemOps final : public FileOps {
 public:
  int Open(const char* hostPath, int flags, unsigned mode) override {
    return ::open(hostPath, flags, static_cast<mode_t>(mode));
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) override {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  ssize_t WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset) override {
    return ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
  }
  ssize_t WriteGatherAt(int fd, const iovec* runs, int count, std::uint64_t offset) override {
    return ::pwritev(fd, runs, count, static_cast<off_t>(offset));
  }
  std::int64_t Seek(int fd, std::int64_t offset, int whence) override {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
  }
  int Stat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Lock(int fd, int how) override { return ::flock(fd, how); }
  int LockRange(int fd, int command, struct flock* range) override {
    return ::fcntl(fd, command, range);
  }
  int SetStatusFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int SetLength(int fd, std::uint64_t length) override {
    return ::ftruncate(fd, static_cast<off_t>(length));
  }
  int SetMode(int fd, unsigned mode) override { return ::fchmod(fd, static_cast<mode_t>(mode)); }
  int Sync(int fd) override { return ::fsync(fd); }
  int Close(int fd) override { return ::close(fd); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
  int Remove(const char* hostPath) override { return ::unlink(hostPath); }
};

std::atomic<FileOps*> installed{nullptr};

}  // namespace

FileOps& SystemFileOps() {
  static SystemOps ops;
  return ops;
}

FileOps& InstalledFileOps() {
  FileOps* ops = installed.load();
  return ops ? *ops : SystemFileOps();
}

ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(installed.exchange(&ops)) {}
ScopedFileOps::~ScopedFileOps() { installed.store(previous_); }

// ---------------------------------------------------------------------------------------------
// File

File::File(File&& other) noexcept : ops_(other.ops_), fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    ops_ = other.ops_;
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

namespace {

// Repeats a read or write call until `size` bytes are done, the end of the file is reached (a
// call that moves 0 bytes), or a call fails. A failed read still returns what it read before;
// a failed write returns -1, since a partial write leaves nothing the caller can rely on.
enum class Transfer { Read, Write };

template <typename Call>
long Repeat(Transfer kind, std::size_t size, int& error, Call call) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = call(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return kind == Transfer::Read && done > 0 ? static_cast<long>(done) : -1;
    }
    if (n == 0) {
      // A write that moves nothing would repeat for ever; it is a failure.
      if (kind == Transfer::Write) {
        error = EIO;
        return -1;
      }
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

}  // namespace

long File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<char*>(buffer);
  return Repeat(Transfer::Read, size, error_,
                [&](std::size_t done) { return ops_->Read(fd_, out + done, size - done); });
}

long File::Write(const void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  const auto* in = static_cast<const char*>(buffer);
  return Repeat(Transfer::Write, size, error_,
                [&](std::size_t done) { return ops_->Write(fd_, in + done, size - done); });
}

long File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<char*>(buffer);
  return Repeat(Transfer::Read, size, error_, [&](std::size_t done) {
    return ops_->ReadAt(fd_, out + done, size - done, offset + done);
  });
}

long File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  const auto* in = static_cast<const char*>(buffer);
  return Repeat(Transfer::Write, size, error_, [&](std::size_t done) {
    return ops_->WriteAt(fd_, in + done, size - done, offset + done);
  });
}

std::size_t File::WriteGatherAt(std::uint64_t offset, std::span<iovec> runs) {
  if (fd_ < 0) {
    error_ = EBADF;
    return 0;
  }
  std::size_t done = 0;
  std::size_t first = 0;
  while (first < runs.size()) {
    const std::size_t count = std::min<std::size_t>(runs.size() - first, kMaxGatherRuns);
    ssize_t n = ops_->WriteGatherAt(fd_, runs.data() + first, static_cast<int>(count),
                                    offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return done;
    }
    if (n == 0) {
      error_ = EIO;
      return done;
    }
    done += static_cast<std::size_t>(n);
    // Step over what went out; a run written in part goes on from where it stopped.
    auto left = static_cast<std::size_t>(n);
    while (first < runs.size() && left >= runs[first].iov_len) left -= runs[first++].iov_len;
    if (left > 0) {
      runs[first].iov_base = static_cast<std::uint8_t*>(runs[first].iov_base) + left;
      runs[first].iov_len -= left;
    }
  }
  return done;
}

std::int64_t File::SeekTo(std::int64_t offset, Seek whence) {
  if (fd_ < 0) return -1;
  int how = whence == Seek::Set ? SEEK_SET : whence == Seek::Current ? SEEK_CUR : SEEK_END;
  std::int64_t at = ops_->Seek(fd_, offset, how);
  if (at < 0) error_ = errno;
  return at;
}

std::int64_t File::Length() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (ops_->Stat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::SetLength(std::uint64_t length) {
  if (fd_ < 0) return false;
  if (ops_->SetLength(fd_, length) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool File::ReadToEnd(std::string& out) {
  char buffer[16384];
  for (;;) {
    const long n = Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool File::Sync() {
  if (fd_ < 0) return false;
  if (ops_->Sync(fd_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int rc = ops_->Close(fd_);  // closing also drops any advisory lock this handle held
  fd_ = -1;
  if (rc != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

int File::TryLockRange(std::uint64_t start, std::uint64_t length) {
  if (fd_ < 0) return EBADF;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  for (;;) {
    if (ops_->LockRange(fd_, F_OFD_SETLK, &range) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? EACCES : errno;
  }
}

void File::UnlockRange(std::uint64_t start, std::uint64_t length) {
  if (fd_ < 0) return;
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  (void)ops_->LockRange(fd_, F_OFD_SETLK, &range);
}

// ---------------------------------------------------------------------------------------------
// Opening, creating, removing

namespace {

// Takes the advisory lock of `share` on a newly opened descriptor: a shared lock for DenyNone,
// so that the open is refused while another handle holds the file exclusively. Returns 0, or
// the errno of the refusal (EACCES when another handle's lock stands in the way).
int Lock(FileOps& ops, int fd, Share share) {
  if (ops.Lock(fd, (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? EACCES : errno;
}

}  // namespace

namespace {

// Opens a host path without blocking on a FIFO, and keeps it only when it is a regular file (or,
// where `allowDirectory`, a directory, which the caller refuses itself). O_NONBLOCK is cleared
// again once the file is known to be regular. Returns the descriptor, or -1 with *error set.
// A file the layer makes: read and write for everyone less the process's umask, as any Unix
// program's files are (so that a web or FTP server may publish a list).
constexpr unsigned kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

int OpenRegular(FileOps& ops, const char* hostPath, int flags, unsigned mode, int* error) {
  int fd = ops.Open(hostPath, flags | O_NONBLOCK, mode);
  if (fd < 0) {
    // ENXIO: a FIFO opened for writing with no reader, a socket, a device with nothing behind it.
    *error = errno == ENXIO ? kNotRegularFile : errno;
    return -1;
  }
  struct stat st {};
  if (ops.Stat(fd, &st) != 0) {
    *error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    *error = EACCES;  // DOS opens no directory as a file
  } else if (!S_ISREG(st.st_mode)) {
    *error = kNotRegularFile;
  } else if (ops.SetStatusFlags(fd, flags & ~O_NONBLOCK & ~O_CREAT & ~O_CLOEXEC) != 0) {
    *error = errno;
  } else {
    return fd;
  }
  ops.Close(fd);
  return -1;
}

int AccessFlags(Access access) {
  return access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
}

}  // namespace

File FileSystem::Open(std::string_view dosPath, Access access, Share share) {
  int error = 0;
  auto host = HostPath(dosPath, &error);
  if (!host) return File::Failed(error);
  int fd = OpenRegular(ops_, host->c_str(), O_CLOEXEC | AccessFlags(access), 0, &error);
  if (fd < 0) return File::Failed(error);
  File file = Adopt(fd);
  if (int e = Lock(ops_, fd, share)) return File::Failed(e);
  return file;
}

File FileSystem::OpenOrMake(std::string_view dosPath, Share share) {
  int error = 0;
  auto host = HostPath(dosPath, &error);
  if (!host) return File::Failed(error);
  int fd = OpenRegular(ops_, host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode, &error);
  if (fd < 0) return File::Failed(error);
  File file = Adopt(fd);
  if (int e = Lock(ops_, fd, share)) return File::Failed(e);
  impl_->Forget(ParentOf(*host));
  return file;
}

File FileSystem::Create(std::string_view dosPath, Share share) {
  // Open without truncating first, so that a file another program holds exclusively is refused
  // before anything of it is lost; truncate once the lock is ours.
  File file = OpenOrMake(dosPath, share);
  if (file.ok() && !file.SetLength(0)) return File::Failed(file.error());
  return file;
}

bool FileSystem::Remove(std::string_view dosPath, int* error) {
  auto host = HostPath(dosPath, error);
  if (!host) return false;
  if (ops_.Remove(host->c_str()) != 0) {
    if (error) *error = errno;
    return false;
  }
  impl_->Forget(ParentOf(*host));
  return true;
}

std::optional<std::string> FileSystem::ReadWholeFile(std::string_view dosPath, Share share,
                                                     int* error) {
  File file = Open(dosPath, Access::Read, share);
  std::string text;
  if (file.ok() && file.ReadToEnd(text)) return text;
  if (error) *error = file.error() != 0 ? file.error() : EIO;
  return std::nullopt;
}

bool FileSystem::ReplaceContents(std::string_view dosPath, std::string_view bytes, int* error) {
  int e = 0;
  auto fail = [&](int why) {
    if (error) *error = why != 0 ? why : EIO;
    return false;
  };
  const std::optional<std::string> mapped = HostPath(dosPath, &e);
  if (!mapped) return fail(e);
  std::string target = *mapped;
  File held = Open(dosPath, Access::ReadWrite, Share::Exclusive);
  const bool exists = held.ok();
  if (!exists && held.error() != ENOENT) return fail(held.error());
  struct stat info {};
  if (exists) {
    if (ops_.Stat(held.fd_, &info) != 0) return fail(errno);
    // Through a link, the file it names is replaced, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string work = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".$$$";

  File out = Create(work, Share::Exclusive);
  if (!out.ok()) return fail(out.error());
  bool ok = out.Write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  if (ok && exists && ops_.SetMode(out.fd_, info.st_mode & 07777) != 0) {
    out.error_ = errno;
    ok = false;
  }
  if (ok) ok = out.Sync();
  if (!out.Close()) ok = false;
  e = out.error();
  if (ok && ops_.Rename(work.c_str(), target.c_str()) != 0) {
    e = errno;
    ok = false;
  }
  if (!ok) ops_.Remove(work.c_str());
  Refresh();  // the directory changed under the cached listing
  return ok || fail(e);
}

}  // namespace dos
