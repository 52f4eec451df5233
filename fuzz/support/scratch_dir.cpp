/*
 * Keeps one folder per process, made by whichever read, write or path request comes first, so
 * callers need no set-up step.
 */
#include "fuzz/support/scratch_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzzsupport {

namespace {

std::string MakeScratchDir() {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/corvane-fuzz.XXXXXX";
  // mkdtemp fills in the X's in place and needs them last, so the slash is added afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  return pattern + "/";
}

struct Scratch {
  std::string dir = MakeScratchDir();
  ~Scratch() {
    std::error_code ignored;
    // With an error_code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

const std::string& ScratchDir() {
  static const Scratch scratch;
  return scratch.dir;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  const std::string path = ScratchDir() + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Returning closes the stream, which flushes the bytes before the caller opens the path.
  return path;
}

std::string ReadScratchFile(std::string_view name) {
  std::ifstream in(ScratchDir() + std::string(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzsupport
