// Path mapping and the plain-file directory search.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "dos/file_system_impl.h"

namespace dos {

// ---------------------------------------------------------------------------------------------
// Path mapping

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

constexpr char FoldCase(char c) { return UpperAscii(c); }

// DOS wildcard match of one name component, without regard to case: "*" matches any run of
// characters, "?" any one character. "*.*" matches every name, with or without a dot.
bool WildMatch(std::string_view pattern, std::string_view name) {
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
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasWildcards(std::string_view s) {
  for (const char c : s)
    if (c == '*' || c == '?') return true;
  return false;
}

}  // namespace

void DirTable::Add(std::string_view name) {
  if (starts_.empty()) starts_.push_back(0);
  text_.append(name);
  text_.push_back('\0');
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void DirTable::Seal() {
  std::size_t capacity = 16;
  while (capacity < 2 * size()) capacity *= 2;  // at most half full: probe sequences stay short
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::uint32_t hash = FoldedHash(Name(i));
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = std::uint64_t{hash} << 32 | (i + 1);
  }
}

const DirTable& FileSystem::Impl::Table(const std::string& dir, bool fresh) {
  auto it = tables.find(dir);
  if (it != tables.end()) {
    if (!fresh || !it->second->stale) return *it->second;
    DropSearchFolder();  // it may hold the table being replaced
    tables.erase(it);
  }
  auto table = std::make_unique<DirTable>();
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    table->exists = true;
    while (dirent* e = ::readdir(d)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      table->Add(name);
    }
    ::closedir(d);
    table->Seal();
  }
  return *tables.emplace(dir, std::move(table)).first->second;
}

std::string FileSystem::Impl::Spell(const std::string& dir, std::string_view component) {
  for (bool fresh : {false, true}) {
    const DirTable& t = Table(dir, fresh);
    if (!t.exists || t.Exact(component)) return std::string(component);
    if (auto f = t.FirstNoCase(component)) return std::string(t.Name(*f));
    if (!t.stale) break;  // a stale table that lacks the name is read again, once
  }
  return std::string(component);
}

FileSystem::FileSystem() : FileSystem(InstalledFileOps()) {}

FileSystem::FileSystem(FileOps& ops) : ops_(ops), impl_(new Impl) {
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

void FileSystem::Refresh() { impl_->ForgetAll(); }


void FileSystem::Impl::DropSearchFolder() {
  if (search.fd >= 0) ::close(search.fd);
  search = SearchFolder{};
}

namespace {

// Splits a DOS path into its base host directory and its components.
struct SplitPath {
  std::string base;  // "", "/", or a drive's host directory
  std::vector<std::string_view> parts;
};

}  // namespace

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
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> FileSystem::HostPath(std::string_view dosPath, int* error) {
  auto split = Split(dosPath, impl_->drives, impl_->mapped, error);
  if (!split) return std::nullopt;
  std::string dir = split->base;
  for (std::string_view part : split->parts) {
    if (part == "." || part == "..") {
      dir = Join(dir, part);
      continue;
    }
    dir = Join(dir, impl_->Spell(dir, part));
  }
  if (dir.empty()) dir.push_back('.');
  return dir;
}

void FileSystem::KeepParentsOf(std::string_view dosPath) {
  auto split = Split(dosPath, impl_->drives, impl_->mapped, nullptr);
  if (!split) return;
  std::string dir = split->base;
  for (std::string_view part : split->parts) {
    if (part == "." || part == "..") {
      dir = Join(dir, part);
      continue;
    }
    impl_->kept.insert(dir);
    dir = Join(dir, impl_->Spell(dir, part));
  }
}

std::optional<char> FileSystem::UnmappedDrive(std::string_view dosPath) const {
  if (dosPath.size() < 2 || dosPath[1] != ':') return std::nullopt;
  const char letter = FoldCase(dosPath[0]);
  if (letter < 'A' || letter > 'Z' || impl_->mapped[letter - 'A']) return std::nullopt;
  return letter;
}

std::string FileSystem::ErrorTextFor(std::string_view dosPath, int error) const {
  if (const auto drive = UnmappedDrive(dosPath); drive && error == ENOENT) {
    char text[48];
    std::snprintf(text, sizeof text, "drive %c: is not mapped (set DOSDRIVE_%c)", *drive, *drive);
    return text;
  }
  return ErrorText(error);
}

std::string ParentOf(const std::string& hostPath) {
  auto slash = hostPath.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

void FileSystem::Impl::LocalDate(std::time_t when, DirEntry& entry) {
  if (!days) days = std::make_unique<KnownDay[]>(kKnownDays);
  const std::time_t utcDay = when >= 0 ? when / 86400 : (when + 1) / 86400 - 1;
  KnownDay& day = days[static_cast<std::size_t>(utcDay) % kKnownDays];
  if (when < day.from || when >= day.to) {
    std::tm local{};
    ::localtime_r(&when, &local);
    day.date[0] = local.tm_mday;
    day.date[1] = local.tm_mon + 1;
    day.date[2] = local.tm_year + 1900;
    // The local calendar day around `when`, as the wall clock counts it. It is taken as known
    // only when both its ends give the same date and the same offset from UTC, so that a day
    // with a clock change (or a zone that changes at midnight) is never assumed 24 hours long:
    // such days are simply converted file by file.
    const long intoDay = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
    const std::time_t from = when - intoDay;
    const std::time_t to = when + (86400 - intoDay);
    std::tm first{}, lastSecond{};
    const std::time_t lastOne = to - 1;
    ::localtime_r(&from, &first);
    ::localtime_r(&lastOne, &lastSecond);
    auto sameDay = [&](const std::tm& t) {
      return t.tm_mday == local.tm_mday && t.tm_mon == local.tm_mon &&
             t.tm_year == local.tm_year && t.tm_gmtoff == local.tm_gmtoff;
    };
    if (sameDay(first) && sameDay(lastSecond)) {
      day.from = from;
      day.to = to;
    } else {
      day.from = day.to = 0;
    }
  }
  entry.day = day.date[0];
  entry.month = day.date[1];
  entry.year = day.date[2];
}

void FileSystem::Release(std::string_view dosDir) {
  if (auto host = HostPath(dosDir)) impl_->Forget(*host);
}

namespace {

// The directory part of a search pattern: up to and including its last separator, or the drive
// of "C:NAME"; empty for a bare name.
std::string_view DirectoryPart(std::string_view pattern) {
  for (std::size_t i = pattern.size(); i > 0; --i)
    if (IsSeparator(pattern[i - 1])) return pattern.substr(0, i);
  if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2);
  return {};
}

}  // namespace

std::optional<DirEntry> FileSystem::FindFirstPlainFile(std::string_view dosPattern) {
  const std::string_view dosDir = DirectoryPart(dosPattern);
  const std::string_view last = dosPattern.substr(dosDir.size());
  // A pattern that ends in a separator names its last folder: the plain path takes it apart.
  if (last.empty()) {
    std::string_view trimmed = dosPattern;
    while (!trimmed.empty() && IsSeparator(trimmed.back())) trimmed.remove_suffix(1);
    if (trimmed.size() == dosPattern.size()) return std::nullopt;  // a bare drive: no name
    return FindFirstPlainFile(trimmed);
  }
  if (!HasWildcards(last)) return FindPlainFile(dosDir, last);
  const SearchFolder* folder = impl_->OpenSearchFolder(dosDir);
  if (folder == nullptr) return std::nullopt;
  const DirTable& table = *folder->table;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!WildMatch(last, table.Name(i))) continue;
    if (auto found = impl_->PlainFile(table.CName(i), table.Name(i).size())) return found;
  }
  return std::nullopt;
}

std::optional<DirEntry> FileSystem::FindPlainFile(std::string_view dosDir, std::string_view name) {
  // A plain name has no separator: nothing but the folder's own files can be reached.
  if (name.empty() || name.find_first_of("\\/") != std::string_view::npos) return std::nullopt;
  const SearchFolder* folder = impl_->OpenSearchFolder(dosDir);
  if (folder == nullptr) return std::nullopt;
  // The name as written first: an exact spelling wins, and it is usually there. Stat'ed at
  // once, it costs no look-up in a large folder's name table, whose memory the system call in
  // between would have pushed out of the processor's caches each time.
  char exact[256];
  if (name.size() < sizeof exact && std::memchr(name.data(), '\0', name.size()) == nullptr) {
    std::memcpy(exact, name.data(), name.size());
    exact[name.size()] = '\0';
    if (auto found = impl_->PlainFile(exact, name.size())) return found;
  }
  // Otherwise every spelling that differs only in case, in directory order, until one of them
  // is a plain file.
  const DirTable& table = *folder->table;
  std::optional<DirEntry> found;
  (void)table.FindNoCase(name, [&](std::size_t i) {
    return table.Name(i) != name && (found = impl_->PlainFile(table.CName(i), table.Name(i).size()));
  });
  return found;
}

const SearchFolder* FileSystem::Impl::OpenSearchFolder(std::string_view dosDir) {
  if (search.table != nullptr && search.dosDir == dosDir) return &search;
  DropSearchFolder();
  auto split = Split(dosDir, drives, mapped, nullptr);
  if (!split) return nullptr;
  std::string dir = split->base;
  for (std::string_view part : split->parts) dir = Join(dir, Spell(dir, part));
  const DirTable& table = Table(dir, /*fresh=*/true);  // a search sees what is there now
  if (!table.exists) return nullptr;
  search.fd = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  search.dosDir.assign(dosDir);
  search.hostDir = std::move(dir);
  search.table = &table;
  return &search;
}

std::optional<DirEntry> FileSystem::Impl::PlainFile(const char* name, std::size_t size) {
  if (name[0] == '\0' || name[0] == '.') return std::nullopt;  // dot-files are our hidden files
  struct stat st;
  const int got = search.fd >= 0 ? ::fstatat(search.fd, name, &st, 0)
                                 : ::stat(Join(search.hostDir, {name, size}).c_str(), &st);
  if (got != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  DirEntry entry;
  entry.name.assign(name, size);
  entry.size = st.st_size > 0xFFFFFFFEll ? 0xFFFFFFFEu : static_cast<std::uint32_t>(st.st_size);
  LocalDate(st.st_mtime, entry);
  return entry;
}

std::string DosPathOf(std::string_view hostDir) {
  std::string out(hostDir);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

}  // namespace dos
