// Menu function 60: runs a module command ("PLOVERN F") through the module loader. Modules that
// end with -1 stay loaded until the runner goes; drop their hot-key handlers before that.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"
#include "hostkit/loader.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

class ModuleRunner {
 public:
  ModuleRunner(std::string moduleDirectory, ActivityLog& log, Sides& sides);

  // The module's result; -1, logged and shown to the sysop, when it could not be started.
  int Run(std::string_view command, host::HostServices& services, const host::DataBlock& data);
  // The same, with the loader's whole answer, for a caller that must tell a failed start from a
  // module's own result.
  hostkit::LoadResult RunReporting(std::string_view command, host::HostServices& services,
                                   const host::DataBlock& data);
  // Unloads the modules that stayed loaded.
  void UnloadAll() { loader_.reset(); }

  [[nodiscard]] const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  ActivityLog& log_;
  Sides& sides_;
  std::unique_ptr<hostkit::ModuleLoader> loader_;
};

}  // namespace bbshost
