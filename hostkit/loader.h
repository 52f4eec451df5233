// Module loading, host side (library hostkit_loader; used by hosts and tests, never by modules).
//
// A command such as "PLOVERN F" names a module and its arguments. The loader finds "<name>.so" in
// its module directory without regard to case, loads it (dlopen RTLD_NOW | RTLD_LOCAL), checks
// that it is a module of this interface version, and calls its entry with the host's services,
// the data block and the words of the command, argument 0 being the module's full path.
//   - A module that returns host::kModuleStaysLoaded (-1) stays loaded, with its handlers, until
//     the loader is destroyed.
//   - Any other result unloads it again (unless an earlier run keeps it loaded); before that the
//     host is told the module's address range (HostServices::ForgetHandlersIn).
// Failures are returned with a readable text; nothing is ever thrown or aborted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace hostkit {

enum class LoadStatus {
  Ran,           // the entry was called; `result` holds its return value
  EmptyCommand,  // the command holds no module name
  BadName,       // the name holds a path separator or is otherwise not a plain module name
  NotFound,      // no "<name>.so" in the module directory
  NotAModule,    // the file can't be loaded, or lacks the entry, or has another interface version
  TooDeep,       // modules started modules more than kMaxNesting deep
};

struct LoadResult {
  LoadStatus status = LoadStatus::NotFound;
  int result = 0;      // the module's result when status is Ran
  std::string path;    // the module file, when found
  std::string error;   // a readable description when status is not Ran
  [[nodiscard]] bool ran() const { return status == LoadStatus::Ran; }
};

// The words of a command: split at blanks and tabs, empty words dropped.
[[nodiscard]] std::vector<std::string> SplitCommandWords(std::string_view command);

class ModuleLoader {
 public:
  static constexpr int kMaxNesting = 16;

  explicit ModuleLoader(std::string moduleDirectory);
  // Unloads the modules that stayed loaded: destroy the loader only once none of their handlers
  // will be called any more (the host drops its handler list first).
  ~ModuleLoader();
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // The module file for `name` ("plovern" finds Plovern.so), or nothing.
  [[nodiscard]] std::optional<std::string> FindModule(std::string_view name) const;

  // Loads the module `name` and checks its entry and interface version without running it:
  // status Ran when it would run, else why not.
  [[nodiscard]] LoadResult Check(std::string_view name) const;

  // Runs a command: the module name, then its arguments (what menu function 60 receives).
  [[nodiscard]] LoadResult Run(std::string_view command, host::HostServices& services,
                               const host::DataBlock& data);
  // The same with the words already split: words[0] is the module name.
  [[nodiscard]] LoadResult RunWords(const std::vector<std::string>& words, host::HostServices& services,
                                    const host::DataBlock& data);

  // How many modules currently stay loaded.
  [[nodiscard]] std::size_t residentCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hostkit
