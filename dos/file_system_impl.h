// Inside the DOS file services: the state of a FileSystem that files.cpp and paths.cpp share.
// Nothing outside dos/ includes this.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"

namespace dos {

// One directory's names, found by their case-folded spelling: `folded` leads to the first name
// of each spelling, and the rare later names that fold the same way (in a folder that holds
// both "a.zip" and "A.ZIP") are kept in `others` by their exact spelling. One map entry a name
// in all, as a large folder's table is most of what a run over it holds.
struct DirTable {
  bool exists = false;
  std::vector<std::string> names;                       // in directory order
  std::unordered_map<std::string, std::size_t> folded;  // folded name -> first index
  std::unordered_map<std::string, std::size_t> others;  // name -> index, for folded repeats
  // The index of the name spelled exactly so, found through its folded spelling `key`.
  [[nodiscard]] std::optional<std::size_t> Exact(std::string_view name,
                                                 const std::string& key) const {
    if (auto f = folded.find(key); f != folded.end() && names[f->second] == name) return f->second;
    if (others.empty()) return std::nullopt;
    if (auto o = others.find(std::string(name)); o != others.end()) return o->second;
    return std::nullopt;
  }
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
  std::string scratch;  // a name being looked up

  const DirTable& Table(const std::string& dir);
  // The host spelling of `component` inside `dir`: an exact match wins, then the first
  // spelling that matches without regard to case, else the component as written.
  std::string Spell(const std::string& dir, std::string_view component);
  void Forget(const std::string& dir) {
    DropSearchFolder();
    tables.erase(dir);
  }
  void ForgetAll() {
    DropSearchFolder();
    tables.clear();
  }
  void DropSearchFolder();
};

// The directory part of a host path: "" for a bare name, "/" for a name on the root.
[[nodiscard]] std::string ParentOf(const std::string& hostPath);

}  // namespace dos
