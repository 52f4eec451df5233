// Quillet: builds the all-files list and the new-files list of a Corvane board.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "programs/quillet/quillet.h"

int main(int argc, char** argv) {
  quillet::RunEnvironment env;
  if (const char* corvane = std::getenv("CORVANE")) env.corvane = corvane;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) env.programPath.assign(self, static_cast<std::size_t>(n));
  else if (argc > 0) env.programPath = argv[0];
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillet::RunQuillet(args, env);
}
