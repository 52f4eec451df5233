// talven-bench-lookup DIR NAME: LookUpUser for NAME in DIR/USERSIDX.BBS, attached to a data block
// with no host services (nothing is shown). Prints the record number found on standard error.
#include <cstdio>
#include <string>

#include "host/host.h"
#include "modules/talven/user_index.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talven-bench-lookup DIR NAME\n");
    return 1;
  }
  static host::ConfigRecord config{};
  std::string directory = argv[1];
  if (directory.empty() || directory.back() != '/') directory += '/';
  host::ConfigView(config).SetUserBasePath(directory);
  static host::DataBlock data;
  data.HostConfig = &config;
  host::Attach({nullptr, &data});
  const int record = talven::LookUpUser(argv[2]);
  std::fprintf(stderr, "record %d\n", record);
  return record >= 0 ? 0 : 2;
}
