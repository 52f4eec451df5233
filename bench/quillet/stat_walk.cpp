// quillet_bench_walk DIR: the bare walk that Quillet's run is measured against. It reads each
// folder below DIR once and stats each of its entries once, relative to the open folder, and
// prints the number of files and their total size; a lower bound for any files list of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Walk(int parent, const char* name, std::uint64_t& files, std::uint64_t& bytes) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(e->d_name);
    } else if (S_ISREG(st.st_mode)) {
      ++files;
      bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  for (const std::string& folder : folders) Walk(fd, folder.c_str(), files, bytes);
  ::closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillet_bench_walk DIR\n");
    return 1;
  }
  std::uint64_t files = 0, bytes = 0;
  Walk(AT_FDCWD, argv[1], files, bytes);
  std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(bytes));
  return 0;
}
