#include "common/ini_name.h"

#include <gtest/gtest.h>

namespace {

TEST(IniName, ReplacesFromTheLastDotOfTheFileNameOrAppends) {
  struct Case { const char* path; const char* ini; };
  const Case cases[] = {
      {"C:\\BBS\\morrick.EXE", "C:\\BBS\\morrick.INI"},
      {"C:\\BBS\\INIT", "C:\\BBS\\INIT.INI"},                     // no dot at all
      {"C:\\BBS.2\\INIT", "C:\\BBS.2\\INIT.INI"},                 // a dot in a folder only
      {"/tmp/tmp.X/board/morrick", "/tmp/tmp.X/board/morrick.INI"},
      {"C:\\BBS.2\\INIT.EXE", "C:\\BBS.2\\INIT.INI"},             // dots in both
      {"/opt/b.d/modules/PAGER.so", "/opt/b.d/modules/PAGER.INI"},
      {"/opt/b.d\\MODULES/NEWUSER", "/opt/b.d\\MODULES/NEWUSER.INI"},  // mixed separators
      {"C:\\x.y/INIT", "C:\\x.y/INIT.INI"},
      {"/a.b\\INIT", "/a.b\\INIT.INI"},
      {"INIT.A.B", "INIT.A.INI"},                                 // only the last dot
      {"INIT", "INIT.INI"},
      {"/a.b/", "/a.b/.INI"},                                     // an empty file name
      {"", ".INI"},
  };
  for (const Case& c : cases) EXPECT_EQ(common::IniNameFor(c.path), c.ini) << c.path;
}

}  // namespace
