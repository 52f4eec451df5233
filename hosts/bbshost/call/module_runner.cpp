/*
 * Starts module commands through the loader and turns a start that failed into a log line and a
 * notice on the sides.
 */
#include "hosts/bbshost/call/module_runner.h"

#include <utility>

namespace bbshost {

// The loader is built from directory_, not from the parameter, which has been moved from by then;
// directory_ must stay declared before loader_.
ModuleRunner::ModuleRunner(std::string moduleDirectory, ActivityLog& log, Sides& sides)
    : directory_(std::move(moduleDirectory)),
      log_(log),
      sides_(sides),
      loader_(std::make_unique<hostkit::ModuleLoader>(directory_)) {}

int ModuleRunner::Run(std::string_view command, host::HostServices& services,
                      const host::DataBlock& data) {
  const hostkit::LoadResult run = RunReporting(command, services, data);
  return run.ran() ? run.result : -1;
}

hostkit::LoadResult ModuleRunner::RunReporting(std::string_view command,
                                               host::HostServices& services,
                                               const host::DataBlock& data) {
  // UnloadAll empties loader_ and nothing fills it again, so a later command ends here with a
  // failed result, without a log line or notice.
  if (!loader_) {
    hostkit::LoadResult none;
    none.status = hostkit::LoadStatus::NotAModule;
    none.error = "the modules are unloaded";
    return none;
  }
  hostkit::LoadResult run = loader_->Run(command, services, data);
  if (!run.ran()) {
    log_.Log(0, "Module command \"" + std::string(command) + "\" failed: " + run.error);
    sides_.Notice(run.error);
  }
  return run;
}

}  // namespace bbshost
