// Inside the DOS file services: the state of a FileSystem that files.cpp and paths.cpp share.
// Nothing outside dos/ includes this.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"

namespace dos {

// One directory's names: exact names, and the first name of each case-folded spelling.
struct DirTable {
  bool exists = false;
  std::vector<std::string> names;                      // in directory order
  std::unordered_map<std::string, std::size_t> exact;  // name -> index
  std::unordered_map<std::string, std::size_t> folded; // folded name -> first index
};

struct FileSystem::Impl {
  std::string drives[26];
  bool mapped[26] = {};
  std::unordered_map<std::string, std::unique_ptr<DirTable>> tables;

  const DirTable& Table(const std::string& dir);
  // The host spelling of `component` inside `dir`: an exact match wins, then the first
  // spelling that matches without regard to case, else the component as written.
  std::string Spell(const std::string& dir, std::string_view component);
  void Forget(const std::string& dir) { tables.erase(dir); }
};

// The directory part of a host path: "" for a bare name, "/" for a name on the root.
[[nodiscard]] std::string ParentOf(const std::string& hostPath);

}  // namespace dos
