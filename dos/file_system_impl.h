// Inside the DOS file services: the state of a FileSystem that files.cpp and paths.cpp share.
// Nothing outside dos/ includes this.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace dos {

// One directory's names, found by their case-folded spelling. The names sit one after another
// in one block of text (each ended by a NUL, ready for a system call), and an open-addressed
// index leads from a name's folded spelling to its number. Every name is in the index, and
// names that fold the same way share one probe sequence in directory order, so that the first
// one met is the first in the folder. A table costs about 40 bytes a name and no allocation per
// name: a large folder's table is most of what a run over it holds.
class DirTable {
 public:
  bool exists = false;
  // A kept folder's table after a Refresh: its names still lead on, but a name it lacks has the
  // folder read again, as a new file may have come since.
  bool stale = false;

  // Adds a name (in directory order); Seal then builds the index, after the last name.
  void Add(std::string_view name);
  void Seal();

  [[nodiscard]] std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  [[nodiscard]] std::string_view Name(std::size_t index) const {
    return {text_.data() + starts_[index], starts_[index + 1] - starts_[index] - 1};
  }
  [[nodiscard]] const char* CName(std::size_t index) const { return text_.data() + starts_[index]; }

  // Calls `visit(index)` for each name that matches `name` without regard to case, in directory
  // order, until `visit` returns true; returns that index, or nothing.
  template <typename Visit>
  std::optional<std::size_t> FindNoCase(std::string_view name, Visit&& visit) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t hash = FoldedHash(name);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t entry = slots_[slot];
      if (entry == 0) return std::nullopt;
      if (static_cast<std::uint32_t>(entry >> 32) != hash) continue;
      const std::size_t index = static_cast<std::uint32_t>(entry) - 1;
      const std::string_view candidate = Name(index);
      if ((candidate == name || EqualNoCase(candidate, name)) && visit(index)) return index;
    }
  }
  // The first name that matches without regard to case, in directory order.
  [[nodiscard]] std::optional<std::size_t> FirstNoCase(std::string_view name) const {
    return FindNoCase(name, [](std::size_t) { return true; });
  }
  // The name spelled exactly so.
  [[nodiscard]] std::optional<std::size_t> Exact(std::string_view name) const {
    return FindNoCase(name, [&](std::size_t i) { return Name(i) == name; });
  }

  // A hash that names equal without regard to case share: it reads eight bytes at a time with
  // the bit that tells a lower-case letter from its capital cleared (which also pairs a few
  // signs, as "@" and "`": they only share a hash, and names are compared in full).
  [[nodiscard]] static std::uint32_t FoldedHash(std::string_view name) {
    constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
    std::uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + i, 8);
      h = (h ^ (word & ~kCaseBits)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    if (i < name.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, name.data() + i, name.size() - i);
      h = (h ^ (word & ~kCaseBits)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return static_cast<std::uint32_t>(h);
  }

 private:
  std::string text_;                  // the names, each followed by a NUL
  std::vector<std::uint32_t> starts_; // where each name begins, then the end of the text
  // The index: the name's hash in the high half, its number + 1 in the low half (0 marks a free
  // slot), so that a probe passes other names without comparing them. A power of two in size.
  std::vector<std::uint64_t> slots_;
};

// The folder the last directory search looked in: a run over an area's listing asks for one
// name after another in the same folder, and the folder's DOS spelling, host path, name table
// and an open handle on it (for stat relative to the folder, without a path walk per file) serve
// every one of them. Dropped whenever a name table is forgotten.
struct SearchFolder {
  std::string dosDir;  // the DOS path up to and including its last separator (or the drive)
  std::string hostDir;
  const DirTable* table = nullptr;
  int fd = -1;         // O_PATH handle on hostDir, or -1 when it could not be opened
};

struct FileSystem::Impl {
  ~Impl() { DropSearchFolder(); }
  std::string drives[26];
  bool mapped[26] = {};
  std::unordered_map<std::string, std::unique_ptr<DirTable>> tables;
  SearchFolder search;
  // The local date of a file time, for the directory search. Each local day converted is kept
  // as a span of file times, in a slot chosen by the UTC day, so that a folder's files, dated
  // over a few years, cost a look-up each rather than a time-zone conversion.
  struct KnownDay {
    std::time_t from = 0, to = 0;  // [from, to): times of this date; empty when from == to
    int date[3] = {};              // day, month, year
  };
  static constexpr std::size_t kKnownDays = 1024;
  std::unique_ptr<KnownDay[]> days;
  void LocalDate(std::time_t when, DirEntry& entry);

  // Folders whose tables Refresh marks stale instead of dropping (KeepParentsOf).
  std::unordered_set<std::string> kept;

  // The folder's table, read when it is not known (or known only as stale and `fresh` is asked).
  const DirTable& Table(const std::string& dir, bool fresh = false);
  // The host spelling of `component` inside `dir`: an exact match wins, then the first
  // spelling that matches without regard to case, else the component as written.
  std::string Spell(const std::string& dir, std::string_view component);
  void Forget(const std::string& dir) {
    DropSearchFolder();
    tables.erase(dir);
  }
  void ForgetAll() {
    DropSearchFolder();
    for (auto it = tables.begin(); it != tables.end();) {
      if (kept.count(it->first) != 0) {
        it->second->stale = true;
        ++it;
      } else {
        it = tables.erase(it);
      }
    }
  }
  void DropSearchFolder();
  // The search folder for `dosDir`, opened when it is not the one open already; null when the
  // folder does not exist.
  const SearchFolder* OpenSearchFolder(std::string_view dosDir);
  // The directory entry of `name` (NUL-ended, `size` bytes) in the search folder, when it is a
  // plain file: not hidden (a dot-file), a regular file.
  std::optional<DirEntry> PlainFile(const char* name, std::size_t size);
};

// The directory part of a host path: "" for a bare name, "/" for a name on the root.
[[nodiscard]] std::string ParentOf(const std::string& hostPath);

}  // namespace dos
