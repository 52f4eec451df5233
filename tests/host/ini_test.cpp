#include "hostkit/ini.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ini_test.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("DOSDRIVE_C", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/BBS");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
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
  std::string root_;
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

// A write that fails part of the way (here the file-size limit of a child process stops it after
// 16 bytes) is reported, and the file keeps every line it had: nothing of it is lost.
TEST_F(IniTest, AWriteThatFailsLeavesTheFileAsItWas) {
  const std::string before = "; paging hours\r\nMonday=0800-2200\r\nTuesday=0900-1700\r\n";
  Put(before);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    ::_exit(Write("Wednesday", "1000-1200") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
  EXPECT_EQ(Get(), before);
  // No work file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/BBS"),
                          std::filesystem::directory_iterator()),
            1);
  // Without the limit the same write goes through.
  ASSERT_TRUE(Write("Wednesday", "1000-1200"));
  EXPECT_EQ(Get(), before + "Wednesday=1000-1200\r\n");
}

TEST_F(IniTest, UnwritableFileFails) {
  dos::FileSystem fs;
  EXPECT_FALSE(hostkit::WriteIniValue(fs, "C:\\NO\\SUCH\\DIR\\X.INI", "A", "1"));
}

}  // namespace
