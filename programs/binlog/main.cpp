// binlog: prints the caller log BINLOG.CV for the shell (see binlog.h and binlog(1)).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "programs/binlog/binlog.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return binlog::Run(args, std::getenv("CORVANE"), STDOUT_FILENO, stderr);
}
