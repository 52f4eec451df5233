#include "common/ini_name.h"

#include <gtest/gtest.h>

namespace {

TEST(IniName, ReplacesFromTheLastDotOrAppends) {
  struct Case { const char* path; const char* ini; };
  const Case cases[] = {
      {"C:\\BBS\\morrick.EXE", "C:\\BBS\\morrick.INI"},
      {"C:\\BBS\\INIT", "C:\\BBS\\INIT.INI"},
      {"C:\\BBS.2\\INIT", "C:\\BBS.INI"},  // the last "." stands in a directory name
      {"/opt/board/modules/INIT.so", "/opt/board/modules/INIT.INI"},
      {"", ".INI"},
  };
  for (const Case& c : cases) EXPECT_EQ(common::IniNameFor(c.path), c.ini) << c.path;
}

}  // namespace
