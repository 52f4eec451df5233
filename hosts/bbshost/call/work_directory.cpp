#include "hosts/bbshost/call/work_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace bbshost {

bool WorkDirectory::Enter(dos::FileSystem& fs, const std::string& dosPath, std::string* error) {
  auto fail = [&](int why) {
    if (error != nullptr) {
      *error = "can't enter the work directory " + dosPath + " - " + dos::ErrorText(why);
    }
    return false;
  };
  fs.Refresh();
  int mapError = 0;
  const auto path = fs.HostPath(dosPath, &mapError);
  if (!path) return fail(mapError);
  std::error_code made;
  std::filesystem::create_directories(*path, made);
  fs.Refresh();
  if (made) return fail(made.value());
  // A call's work files (MSGTMP, MSGINF: the text of a message, private mail too) are the
  // owner's alone, whatever the umask lets other files be.
  (void)::chmod(path->c_str(), 0700);
  Leave();
  // Kept open: a descriptor still leads back when the old directory's path has changed.
  previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::chdir(path->c_str()) != 0) {
    const int why = errno;
    Leave();
    return fail(why);
  }
  fs.Refresh();
  return true;
}

void WorkDirectory::Leave() {
  if (previous_ < 0) return;
  // A failure leaves the process in the work directory, where it was all along.
  (void)::fchdir(previous_);
  ::close(previous_);
  previous_ = -1;
}

}  // namespace bbshost
