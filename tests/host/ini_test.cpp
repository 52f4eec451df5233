#include "hostkit/ini.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/board/temp_dir.h"
#include "tests/support/faults/fault_injector.h"

namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DOSDRIVE_C", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/BBS");
  }
  void Put(const std::string& bytes) { std::ofstream(root_ + "/BBS/Pager.ini", std::ios::binary) << bytes; }
  std::string Get(const char* name = "Pager.ini") {
    std::ifstream in(root_ + "/BBS/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::optional<std::string> Read(std::string_view key) {
    dos::FileSystem fs;
    return hostkit::ReadIniValue(fs, "C:\\BBS\\PAGER.INI", key);
  }
  bool Write(std::string_view key, std::string_view value) {
    dos::FileSystem fs;
    return hostkit::WriteIniValue(fs, "C:\\BBS\\PAGER.INI", key, value);
  }
  testsupport::TempDir dir_{"ini_test"};
  std::string root_ = dir_.Path();
};

TEST_F(IniTest, KeysMatchWithoutRegardToCaseInDosAndUnixFiles) {
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string e = eol;
    Put("; paging hours" + e + "[hours]" + e + "  Monday = 0800-2200 " + e + "noequals" + e +
        "monday=second" + e + "Empty=" + e + "Last=tail");
    EXPECT_EQ(Read("MONDAY"), "0800-2200") << "line end " << (e.size() == 2 ? "CRLF" : "LF");
    EXPECT_EQ(Read("empty"), "");
    EXPECT_EQ(Read("last"), "tail");  // no line end after the last line
    EXPECT_FALSE(Read("noequals"));
    EXPECT_FALSE(Read("; paging hours"));
    EXPECT_FALSE(Read("Tuesday"));
  }
}

TEST_F(IniTest, MissingFileReadsAsMissingAndIsCreatedOnWrite) {
  EXPECT_FALSE(Read("NewLevel"));
  ASSERT_TRUE(Write("NewLevel", "10"));
  ASSERT_TRUE(Write("RegLevel", "20"));
  EXPECT_EQ(Get("PAGER.INI"), "NewLevel=10\r\nRegLevel=20\r\n");
  EXPECT_EQ(Read("reglevel"), "20");
}

TEST_F(IniTest, WritingKeepsCommentsUnknownLinesAndTheKeysSpelling) {
  Put("; hours per day\r\n[x]\r\n\tMonDay = 1\r\njunk line\r\nmonday=2\r\nFriday=5");
  ASSERT_TRUE(Write("MONDAY", "0900-1700"));
  EXPECT_EQ(Get(), "; hours per day\r\n[x]\r\n\tMonDay=0900-1700\r\njunk line\r\nmonday=2\r\nFriday=5\r\n");
  ASSERT_TRUE(Write("Sunday", "off"));
  EXPECT_EQ(Get(), "; hours per day\r\n[x]\r\n\tMonDay=0900-1700\r\njunk line\r\nmonday=2\r\nFriday=5\r\nSunday=off\r\n");
}

TEST_F(IniTest, UnixFileStaysUnixAndCtrlZEndsTheText) {
  Put("A=1\nB=2\n\x1a" "C=3\n");
  EXPECT_FALSE(Read("C"));
  ASSERT_TRUE(Write("D", "4"));
  EXPECT_EQ(Get(), "A=1\nB=2\nD=4\n");
}

TEST_F(IniTest, RefusesKeysAndValuesThatWouldBreakTheFile) {
  Put("A=1\r\n");
  EXPECT_FALSE(Write("", "x"));
  EXPECT_FALSE(Write("a=b", "x"));
  EXPECT_FALSE(Write("A", "two\r\nB=lines"));
  EXPECT_FALSE(Write("A\n", "x"));
  // A Ctrl-Z would end the text there: the key, and every line after it, would read as missing.
  EXPECT_FALSE(Write("\x1a" "4", "x"));
  EXPECT_FALSE(Write("A", "cut\x1a" "off"));
  // A key that begins a comment would be written as one.
  EXPECT_FALSE(Write("; B", "x"));
  EXPECT_FALSE(Write(" #B", "x"));
  EXPECT_EQ(Get(), "A=1\r\n");
  ASSERT_TRUE(Write("B;#", "x"));  // later in the key they are plain characters
  EXPECT_EQ(Read("b;#"), "x");
}

// A write that fails part of the way (a short write and then a full disk, a failed sync, close
// or rename of the work file) is reported, and the file keeps every line it had: nothing of it
// is lost, and no work file is left beside it.
TEST_F(IniTest, AWriteThatFailsLeavesTheFileAsItWas) {
  using testsupport::FileCall;
  const std::string before = "; paging hours\r\nMonday=0800-2200\r\nTuesday=0900-1700\r\n";
  struct Case {
    FileCall call;
    int error;
    bool shortFirst;
  } cases[] = {
      {FileCall::Write, ENOSPC, true},
      {FileCall::SetMode, EPERM, false},
      {FileCall::Sync, EIO, false},
      {FileCall::Close, EIO, false},
      {FileCall::Rename, EXDEV, false},
  };
  for (const Case& c : cases) {
    Put(before);
    {
      testsupport::FaultInjector faults;
      faults.OnlyFiles(".$$$");  // the work file
      if (c.shortFirst) faults.Short(FileCall::Write, 1, 16);
      faults.Fail(c.call, c.shortFirst ? 2 : 1, c.error);
      EXPECT_FALSE(Write("Wednesday", "1000-1200")) << static_cast<int>(c.call);
      EXPECT_EQ(faults.Count(c.call), c.shortFirst ? 2 : 1);
    }
    EXPECT_EQ(Get(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/BBS"),
                            std::filesystem::directory_iterator()),
              1);
  }
  // Without a fault the same write goes through.
  ASSERT_TRUE(Write("Wednesday", "1000-1200"));
  EXPECT_EQ(Get(), before + "Wednesday=1000-1200\r\n");
}

TEST_F(IniTest, UnwritableFileFails) {
  dos::FileSystem fs;
  EXPECT_FALSE(hostkit::WriteIniValue(fs, "C:\\NO\\SUCH\\DIR\\X.INI", "A", "1"));
}

}  // namespace
