/*
 * Lists the modules in a directory and settles which directory a board's modules are taken from:
 * the source directory itself, or a directory of symbolic links to its modules. With links
 * configured, PrepareModuleDirectory first clears dangling links, then links each source module
 * anew, using ModuleNames for both passes. The links on disk are the only state kept.
 */
#include "hosts/bbshost/call/module_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "dos/ascii.h"

namespace bbshost {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && dos::EqualNoCase(text.substr(text.size() - end.size()), end);
}

// With the board in /bbs, "mods" gives "/bbs/mods", while "/mods" stays as it is.
std::string HostDirectory(const std::string& boardDir, const std::string& dir) {
  if (dir.empty()) return boardDir;
  if (dir[0] == '/') return dir;
  return boardDir + "/" + dir;
}

}  // namespace

// A directory that can't be opened gives an empty list, just like one without modules.
std::vector<std::string> ModuleNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > 3 && EndsWithNoCase(name, ".so")) {
      names.emplace_back(name.substr(0, name.size() - 3));
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Empty only when the link directory can't be made; a failed link sets *error but the directory is
// still returned.
std::string PrepareModuleDirectory(const BoardSettings& settings, const std::string& boardDir,
                                   const std::string& programDir, std::string* error) {
  const std::string source =
      settings.moduleDir.empty() ? programDir : HostDirectory(boardDir, settings.moduleDir);
  if (settings.moduleLinks.empty()) return source;
  const std::string links = HostDirectory(boardDir, settings.moduleLinks);
  std::error_code failure;
  std::filesystem::create_directories(links, failure);
  if (failure) {
    if (error != nullptr) *error = "can't make " + links + ": " + failure.message();
    return {};
  }
  // Each module of the source gets a link here; a real file of the same name (a module copied
  // into the board) is left alone, and links whose module is gone are removed.
  for (const std::string& name : ModuleNames(links)) {
    const std::string path = links + "/" + name + ".so";
    struct stat info {};
    // lstat sees the link itself, stat follows it: a link whose stat fails has lost its target.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::stat(path.c_str(), &info) != 0) {
      ::unlink(path.c_str());
    }
  }
  for (const std::string& name : ModuleNames(source)) {
    // A relative target would be resolved from the link's directory, hence the absolute path.
    const std::string target = std::filesystem::absolute(source + "/" + name + ".so").string();
    const std::string path = links + "/" + name + ".so";
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      // symlink fails on an existing name, so an old link goes first.
      if (!S_ISLNK(info.st_mode)) continue;
      ::unlink(path.c_str());
    }
    if (::symlink(target.c_str(), path.c_str()) != 0 && error != nullptr) {
      *error = "can't link " + path;
    }
  }
  return links;
}

}  // namespace bbshost
