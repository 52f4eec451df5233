// Quillet: builds the all-files list and the new-files list of a Corvane board.
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "programs/quillet/quillet.h"

int main(int argc, char** argv) {
  quillet::RunEnvironment env;
  if (const char* corvane = std::getenv("CORVANE")) env.corvane = corvane;
  env.programPath = dos::OwnProgramPath(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillet::RunQuillet(args, env);
}
