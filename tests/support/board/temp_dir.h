// A temporary folder for one test, removed with everything in it when the object goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  // A new folder under /tmp named after `prefix`; a failure to make one ends the test run.
  explicit TempDir(std::string_view prefix = "corvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's host path, without a separator at the end.
  [[nodiscard]] const std::string& Path() const { return path_; }
  // A host path inside it: Join("BBS/FILE.INI").
  [[nodiscard]] std::string Join(std::string_view relative) const;

  // Writes a file below the folder (making its parent folders), byte for byte.
  void Write(std::string_view relative, std::string_view bytes) const;
  // The whole file below the folder, or nothing when it can't be read.
  [[nodiscard]] std::optional<std::string> Read(std::string_view relative) const;

 private:
  std::string path_;
};

// A whole host file, byte for byte; nothing when it can't be read.
[[nodiscard]] std::optional<std::string> ReadHostFile(const std::string& hostPath);
// Writes a host file byte for byte, making its parent folders; false when that fails.
bool WriteHostFile(const std::string& hostPath, std::string_view bytes);

}  // namespace testsupport
