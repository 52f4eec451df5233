/*
 * Creates a uniquely named folder under /tmp, deletes it with its contents on destruction, and
 * supplies the whole-file read and write functions that the other test helpers share. TempDir's
 * own Read and Write only put the folder's path in front and call those functions.
 */
#include "tests/support/board/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X's in the buffer itself, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("TempDir: mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempDir::Write(std::string_view relative, std::string_view bytes) const {
  WriteHostFile(Join(relative), bytes);
}

std::optional<std::string> TempDir::Read(std::string_view relative) const {
  return ReadHostFile(Join(relative));
}

std::optional<std::string> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets only the failure state of `s`, so the result is an empty string, not
  // nullopt.
  s << in.rdbuf();
  return s.str();
}

bool WriteHostFile(const std::string& hostPath, std::string_view bytes) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors in buffered bytes. A failed open also ends up false here,
  // which is why the folder error above can be ignored.
  return static_cast<bool>(out.flush());
}

}  // namespace testsupport
