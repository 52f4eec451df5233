// The node's work directory as the current directory of a call. Modules name hand-over files
// such as MSGINF and MSGTMP by their bare names, others find them in WorkPath: with the call
// running in the work directory both are the same file. The directory the process stood in
// before is taken back when the call ends, so that a host object that goes away leaves the
// process where it found it.
#pragma once

#include <string>

#include "dos/dos.h"

namespace bbshost {

class WorkDirectory {
 public:
  WorkDirectory() = default;
  ~WorkDirectory() { Leave(); }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // Makes the directory `dosPath` when it is missing and enters it; false, with the reason in
  // *error, when it can't.
  [[nodiscard]] bool Enter(dos::FileSystem& fs, const std::string& dosPath, std::string* error);
  // Back to where the process stood before Enter; nothing when it did not enter.
  void Leave();

 private:
  int previous_ = -1;  // a descriptor of the directory to go back to
};

}  // namespace bbshost
