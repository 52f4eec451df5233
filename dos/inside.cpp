#include <filesystem>
#include <system_error>

#include "dos/dos.h"

namespace dos {

bool InsideFolder(FileSystem& fs, std::string_view dosPath, std::string_view dosFolder) {
  fs.Refresh();
  const auto path = fs.HostPath(dosPath);
  const auto folder = fs.HostPath(dosFolder);
  if (!path || !folder || dosPath.empty()) return false;
  // Links and ".." are resolved first, so that neither leads out of the folder.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::weakly_canonical(*path, error);
  if (error) return false;
  const std::filesystem::path root = std::filesystem::weakly_canonical(*folder, error);
  if (error) return false;
  auto inFile = file.begin();
  for (auto part = root.begin(); part != root.end(); ++part, ++inFile) {
    if (part->empty()) continue;  // the folder's trailing separator
    if (inFile == file.end() || *inFile != *part) return false;
  }
  // Something below the folder, not the folder itself.
  return inFile != file.end() && !inFile->empty();
}

}  // namespace dos
