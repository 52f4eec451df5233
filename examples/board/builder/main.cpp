// board_builder SOURCE_DIR OUT_DIR: builds a board from its readable sources.
#include <cstdio>
#include <string>

#include "examples/board/builder/board_build.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: board_builder SOURCE_DIR OUT_DIR\n");
    return 1;
  }
  std::string error;
  if (!board::BuildBoard(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "board_builder: %s\n", error.c_str());
    return 1;
  }
  std::printf("board_builder: built %s (settings in %s/board.env)\n", argv[2], argv[2]);
  return 0;
}
