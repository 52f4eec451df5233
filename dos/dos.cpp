/*
 * Gives DOS-style file access on a POSIX system: paths with drive letters and either separator
 * become host paths, and names are found without regard to case. Split cuts a path into a base and
 * components, and HostPath respells the components through directory listings that FileSystem
 * caches. Open and Create then return a File, which owns a descriptor and its advisory lock, or
 * carries an errno value. TextReader takes over a File and reads DOS text lines from it, and
 * Cp437ToUtf8 converts code page 437 text.
 */
#include "dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

namespace dos {

// ---------------------------------------------------------------------------------------------
// File

File::File(File&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

// The descriptor held so far is closed first, which also gives up its lock. Without the self
// check, assigning a File to itself would close the descriptor it is meant to keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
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
      // A signal interrupted the call before it moved any bytes, so the same step is tried again
      // with `done` unchanged.
      if (errno == EINTR) continue;
      // Recorded even when a short count is returned below, so after a partial read the error is
      // known only from error_.
      error = errno;
      return kind == Transfer::Read && done > 0 ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

}  // namespace

long File::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  return Repeat(Transfer::Read, size, error_,
                [&](std::size_t done) { return ::read(fd_, out + done, size - done); });
}

long File::Write(const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  return Repeat(Transfer::Write, size, error_,
                [&](std::size_t done) { return ::write(fd_, in + done, size - done); });
}

// pread takes its own offset and leaves the file position alone, so ReadAt can be mixed with Read
// and SeekTo. Each repeat moves the offset on by what is already done.
long File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  return Repeat(Transfer::Read, size, error_, [&](std::size_t done) {
    return ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
  });
}

long File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  return Repeat(Transfer::Write, size, error_, [&](std::size_t done) {
    return ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
  });
}

std::int64_t File::SeekTo(std::int64_t offset, Seek whence) {
  int how = whence == Seek::Set ? SEEK_SET : whence == Seek::Current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), how);
  if (at < 0) error_ = errno;
  return at;
}

// Returns -1 on failure; being const, it leaves error_ as it was.
std::int64_t File::Length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

// A longer length extends the file with zero bytes, and the file position stays where it was in
// either case.
bool File::SetLength(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);  // closing also drops any advisory lock this handle held
  // Cleared before the result is looked at, so a failed close is not repeated on a number the
  // system may have given to another file. A second Close returns true.
  fd_ = -1;
  if (rc != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Path mapping

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string FoldedKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = FoldCase(c);
  return key;
}

// DOS wildcard match of one name component, without regard to case: "*" matches any run of
// characters, "?" any one character. "*.*" matches every name, with or without a dot.
bool WildMatch(std::string_view pattern, std::string_view name) {
  // Matched character by character, this pattern would demand a dot and miss a name such as
  // README.
  if (pattern == "*.*") return true;
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest "*" takes one more character and matching resumes after it. With
      // *.TXT and A.B.TXT the first dot matches, B fails against T, and the star grows until it
      // covers A.B.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing; any other pattern character left over means the name was too
  // short.
  return p == pattern.size();
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// One directory's names: exact names, and the first name of each case-folded spelling.
struct DirTable {
  // Stays false when the directory could not be opened. That result is cached as well, so a
  // directory made later is not seen until its table is dropped.
  bool exists = false;
  std::vector<std::string> names;                     // in directory order
  std::unordered_map<std::string, std::size_t> exact;  // name -> index
  std::unordered_map<std::string, std::size_t> folded; // folded name -> first index
};

struct FileSystem::Impl {
  std::string drives[26];
  bool mapped[26] = {};
  std::unordered_map<std::string, std::unique_ptr<DirTable>> tables;

  // Reads a directory on its first use and answers from the cache after that. The reference stays
  // valid until Forget or Refresh removes the table.
  const DirTable& Table(const std::string& dir) {
    auto it = tables.find(dir);
    if (it != tables.end()) return *it->second;
    auto table = std::make_unique<DirTable>();
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
      table->exists = true;
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::size_t index = table->names.size();
        table->exact.emplace(name, index);
        // emplace leaves an existing key alone, so if readme.txt is read before README.TXT, the
        // folded name keeps pointing to readme.txt.
        table->folded.emplace(FoldedKey(name), index);
        table->names.push_back(std::move(name));
      }
      ::closedir(d);
    }
    return *tables.emplace(dir, std::move(table)).first->second;
  }

  // The host spelling of `component` inside `dir`: an exact match wins, then the first
  // spelling that matches without regard to case, else the component as written.
  std::string Spell(const std::string& dir, std::string_view component) {
    const DirTable& t = Table(dir);
    std::string name(component);
    if (!t.exists || t.exact.count(name)) return name;
    auto f = t.folded.find(FoldedKey(component));
    return f == t.folded.end() ? name : t.names[f->second];
  }

  // Dropping a directory that was never read does nothing; the next Table call reads it afresh.
  void Forget(const std::string& dir) { tables.erase(dir); }
};

// Looks up DOSDRIVE_A to DOSDRIVE_Z once, at construction, by overwriting the X at index 9. A
// variable that is set but empty still counts as a mapped drive.
FileSystem::FileSystem() : impl_(new Impl) {
  for (int i = 0; i < 26; ++i) {
    char var[] = "DOSDRIVE_X";
    var[9] = static_cast<char>('A' + i);
    if (const char* value = std::getenv(var)) {
      impl_->drives[i] = value;
      impl_->mapped[i] = true;
    }
  }
}

FileSystem::~FileSystem() { delete impl_; }

// Needed to see names that were added or removed other than through this object, since cached
// listings do not expire.
void FileSystem::Refresh() { impl_->tables.clear(); }

namespace {

// Splits a DOS path into its base host directory and its components.
struct SplitPath {
  std::string base;  // "", "/", or a drive's host directory
  // Views into the path given to Split, so that text must outlive this object.
  std::vector<std::string_view> parts;
};

}  // namespace

// A drive's base takes the place of its root, and C:FILE and C:\FILE give the same result: no
// current directory is kept per drive. A path with neither drive nor leading separator gets an
// empty base and stays relative.
static std::optional<SplitPath> Split(std::string_view path, const std::string* drives,
                                      const bool* mapped, int* error) {
  SplitPath out;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    int drive = FoldCase(path[0]) - 'A';
    if (!mapped[drive]) {
      if (error) *error = ENOENT;
      return std::nullopt;
    }
    out.base = drives[drive];
    // An empty mapping stands for the process's current directory.
    if (out.base.empty()) out.base.push_back('.');
    path.remove_prefix(2);
  } else if (!path.empty() && IsSeparator(path[0])) {
    out.base = "/";
  }
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    if (j > i) out.parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

static std::string Join(const std::string& dir, std::string_view name) {
  // Adding a slash to an empty directory would turn a relative name into one under the root.
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Components are resolved from left to right, because each is looked up in the directory spelled
// so far. One that is not found is kept as written, so a path to a file yet to be created still
// maps.
std::optional<std::string> FileSystem::HostPath(std::string_view dosPath, int* error) {
  auto split = Split(dosPath, impl_->drives, impl_->mapped, error);
  if (!split) return std::nullopt;
  std::string dir = split->base;
  for (std::string_view part : split->parts) {
    // Table leaves these two names out of its listings, so they are passed on for the system to
    // resolve.
    if (part == "." || part == "..") {
      dir = Join(dir, part);
      continue;
    }
    dir = Join(dir, impl_->Spell(dir, part));
  }
  if (dir.empty()) dir.push_back('.');
  return dir;
}

// An empty result means the current directory, the same form Table accepts; a file directly under
// the root gives "/".
static std::string ParentOf(const std::string& hostPath) {
  auto slash = hostPath.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// Takes the advisory lock of `share` on a newly opened descriptor: a shared lock for DenyNone,
// so that the open is refused while another handle holds the file exclusively. Returns 0, or
// the errno of the refusal (EACCES when another handle's lock stands in the way).
static int Lock(int fd, Share share) {
  // LOCK_NB makes a conflict fail at once instead of waiting for the other holder.
  if (::flock(fd, (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? EACCES : errno;
}

File FileSystem::Open(std::string_view dosPath, Access access, Share share) {
  int error = 0;
  auto host = HostPath(dosPath, &error);
  if (!host) return File(-1, error);
  int flags = O_CLOEXEC | (access == Access::Read ? O_RDONLY
                           : access == Access::Write ? O_WRONLY
                                                     : O_RDWR);
  int fd = ::open(host->c_str(), flags);
  if (fd < 0) return File(-1, errno);
  struct stat st {};
  // POSIX lets a directory be opened for reading, so the open alone does not rule one out.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File(-1, EACCES);  // DOS opens no directory as a file
  }
  // The lock belongs to the open descriptor and lasts until File closes it; on refusal the
  // descriptor is closed here, as no File owns it yet.
  if (int e = Lock(fd, share)) {
    ::close(fd);
    return File(-1, e);
  }
  return File(fd);
}

File FileSystem::Create(std::string_view dosPath, Share share) {
  int error = 0;
  // An existing file whose name differs only in case is found here, so it is emptied and reused
  // rather than joined by a second spelling.
  auto host = HostPath(dosPath, &error);
  if (!host) return File(-1, error);
  // Open without truncating first, so that a file another program holds exclusively is refused
  // before anything of it is lost; truncate once the lock is ours.
  int fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return File(-1, errno);
  if (int e = Lock(fd, share)) {
    ::close(fd);
    return File(-1, e);
  }
  if (::ftruncate(fd, 0) != 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    return File(-1, e);
  }
  // The cached listing of the parent may lack the new name, and later look-ups would then miss it.
  impl_->Forget(ParentOf(*host));
  return File(fd);
}

// `error` may be null and is written only on failure. On success the parent's listing is dropped
// so that the removed name is no longer offered.
bool FileSystem::Remove(std::string_view dosPath, int* error) {
  auto host = HostPath(dosPath, error);
  if (!host) return false;
  if (::unlink(host->c_str()) != 0) {
    if (error) *error = errno;
    return false;
  }
  impl_->Forget(ParentOf(*host));
  return true;
}

// Resolves all components but the last as directories, then matches the last against the listing.
// A bad drive, an empty path and an unreadable directory all give no entry, without telling which
// it was.
std::optional<DirEntry> FileSystem::FindFirstPlainFile(std::string_view dosPattern) {
  auto split = Split(dosPattern, impl_->drives, impl_->mapped, nullptr);
  if (!split || split->parts.empty()) return std::nullopt;
  std::string dir = split->base;
  for (std::size_t i = 0; i + 1 < split->parts.size(); ++i)
    dir = Join(dir, impl_->Spell(dir, split->parts[i]));
  std::string_view last = split->parts.back();
  const DirTable& table = impl_->Table(dir);
  if (!table.exists) return std::nullopt;

  auto plainFile = [&](const std::string& name) -> std::optional<DirEntry> {
    // This holds for an exact name as well as for a wildcard.
    if (name.empty() || name[0] == '.') return std::nullopt;  // dot-files are our hidden files
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts. A name still cached after
    // its file has gone fails here and is passed over.
    if (::stat(Join(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    DirEntry entry;
    entry.name = name;
    // The entry's size has 32 bits, so larger files are capped: one of 5 GiB is reported as
    // 0xFFFFFFFE instead of wrapping round to 1 GiB.
    entry.size = st.st_size > 0xFFFFFFFEll ? 0xFFFFFFFEu : static_cast<std::uint32_t>(st.st_size);
    std::tm local {};
    time_t when = st.st_mtime;
    ::localtime_r(&when, &local);
    entry.day = local.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, hence the two adjustments.
    entry.month = local.tm_mon + 1;
    entry.year = local.tm_year + 1900;
    return entry;
  };

  if (!HasWildcards(last)) {
    // An exact spelling first; otherwise every spelling that differs only in case, in
    // directory order, until one of them is a plain file.
    if (auto it = table.exact.find(std::string(last)); it != table.exact.end())
      if (auto entry = plainFile(table.names[it->second])) return entry;
    // A single hash look-up settles the case where no spelling exists, before the whole listing is
    // scanned.
    if (table.folded.find(FoldedKey(last)) == table.folded.end()) return std::nullopt;
    for (const std::string& name : table.names)
      if (EqualNoCase(name, last))
        if (auto entry = plainFile(name)) return entry;
    return std::nullopt;
  }
  // The first match in directory order wins; the names are not sorted.
  for (const std::string& name : table.names)
    if (WildMatch(last, name))
      if (auto entry = plainFile(name)) return entry;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// DOS text

TextReader::TextReader(File file) : file_(std::move(file)) {}

// Called once the buffer is used up, since it overwrites it from the start. A read error ends the
// text just as the end of the file does, and eof_ then blocks further reads.
bool TextReader::Fill() {
  if (eof_) return false;
  long n = file_.Read(buffer_, sizeof buffer_);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

// The line keeps its "\n", so a blank line comes back as "\n" and is not mistaken for the end. A
// line longer than maxChars continues in the next call: with maxChars 5, HELLO and its "\n" arrive
// as two pieces.
bool TextReader::ReadLine(std::string& line, std::size_t maxChars) {
  line.clear();
  if (!file_.ok()) return false;
  while (line.size() < maxChars) {
    if (pos_ == end_ && !Fill()) break;
    char c = buffer_[pos_];
    if (c == 0x1A) {  // Ctrl-Z ends the text for good
      eof_ = true;
      // Throws away what is buffered after the Ctrl-Z; with eof_ set, later calls find an empty
      // buffer and return false.
      pos_ = end_ = 0;
      break;
    }
    ++pos_;
    // CRs are dropped wherever they stand and do not count towards maxChars.
    if (c == '\r') continue;
    line += c;
    if (c == '\n') break;
  }
  // A last line without "\n" is still returned.
  return !line.empty();
}

// ---------------------------------------------------------------------------------------------
// Code page 437

std::string Cp437ToUtf8(std::string_view text) {
  // Indexed by the byte minus 0x80; the lower half needs no table because ASCII bytes are the same
  // in UTF-8.
  static constexpr char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char16_t u = kHigh[c - 0x80];
    // Below 0x800 two bytes are enough: byte 0x80 maps to 0x00C7 and is written as C3 87.
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // The rest take three bytes: 0x20A7 becomes E2 82 A7. No entry lies above 0xFFFF, so a
      // four-byte form is not needed.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string OwnProgramPath(const char* fallback) {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL and cuts a long path without an error, so a completely filled buffer may
  // hold only part of the path and the fallback is used instead.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
    return std::string(buffer, static_cast<std::size_t>(n));
  return fallback ? fallback : "";
}

}  // namespace dos
