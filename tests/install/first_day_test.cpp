// A sysop's first day with the installed programs only: the board that `bbshost-mkboard
// --sample` made from the installed sources takes a new caller over telnet, who registers from
// the main menu's [R]egister entry on the first day and has the normal level on the next. Every
// line the caller is shown fits 80 columns. The install script passes the prefix and the board:
//   CORVANE_PREFIX=... CORVANE_BOARD=... first_day_test
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/bbshost/listener_process.h"
#include "tests/bbshost/test_caller.h"
#include "tests/bbshost/text_match.h"

namespace {

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::size_t kUser = 1024;
constexpr std::size_t kCy = 3 * kUser;  // the sample's users are records 0 to 2
constexpr int kColumns = 80;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned Level(const std::string& users, std::size_t record) {
  if (users.size() < record + 0x62) return 0;
  return static_cast<unsigned char>(users[record + 0x60]) |
         static_cast<unsigned>(static_cast<unsigned char>(users[record + 0x61])) << 8;
}

// The widest line of what a terminal shows: escape sequences take no room (a cursor move starts
// the column afresh), CR goes back to the first column, a UTF-8 character is one column.
std::string WidestLine(const std::string& text) {
  std::string line;
  std::string widest;
  int column = 0;
  int most = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7e)) ++end;
      if (end < text.size() && (text[end] == 'H' || text[end] == 'f')) column = 0, line.clear();
      i = end;
      continue;
    }
    if (c == '\n') {
      column = 0;
      line.clear();
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c >= 0x20 && (c & 0xC0) != 0x80 && c != 0x7f) {
      ++column;
      line += static_cast<char>(c);
      if (column > most) {
        most = column;
        widest = line;
      }
    } else if ((c & 0xC0) == 0x80) {
      line += static_cast<char>(c);
    }
  }
  return std::to_string(most) + ": " + widest;
}

int Width(const std::string& text) { return std::atoi(WidestLine(text).c_str()); }

class FirstDay : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = Env("CORVANE_PREFIX");
    board_ = Env("CORVANE_BOARD");
    if (prefix_.empty() || board_.empty()) GTEST_SKIP() << "run by install_test.sh";
    if (::access(kFakeTimeLibrary, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
  }
  void TearDown() override { Stop(); }

  // The installed bbshost on the board at local time `when`, its clock running from there.
  void Start(const std::string& when) {
    // A file of its own for each start, so that no earlier start's port is read.
    err_ = board_ + "/listen-" + std::to_string(++starts_) + ".err";
    const std::string fakeTime = "@" + when;
    pid_ = SpawnListener(prefix_ + "/bin/bbshost", board_, err_, kFakeTimeLibrary,
                         fakeTime.c_str());
    ASSERT_GE(pid_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string err = ReadFile(err_);
      const auto at = err.find("listening on 127.0.0.1:");
      if (at != std::string::npos) {
        port_ = std::atoi(err.c_str() + at + std::strlen("listening on 127.0.0.1:"));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the listener did not start: " << ReadFile(err_);
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // Waits for `text`, then sends `keys`.
  static bool Answer(TestCaller& caller, const std::string& text, const std::string& keys) {
    if (!caller.WaitFor(text, 30000)) return false;
    caller.Mark();
    caller.Send(keys);
    return true;
  }

  std::string prefix_;
  std::string board_;
  std::string err_;
  pid_t pid_ = 0;
  int port_ = 0;
  int starts_ = 0;
};

TEST_F(FirstDay, ANewCallerRegistersFromTheMenuAndIsUpgradedTheNextDay) {
  Start("2026-06-01 10:00:00");
  {
    // A terminal type that makes the longest terminal line there is.
    TestCaller caller("TMUX-256COLOR-WITH-A-VERY-LONG-TERMINAL-TYPE-NAME");
    ASSERT_TRUE(caller.Connect(port_));
    for (const auto& [text, keys] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Change it", "n"},
             {"Your name: ", "Cy Newman\r"},
             {"Register as a new user", "y"},
             {"Choose a password", "cy-secret\r"},
             {"once more", "cy-secret\r"},
             // NEWUSER's reminder at the logon points to the menu entry, and waits for Enter.
             {"from the main menu.", "\r"},
             {"Your choice: ", "r"},
             {"Your real name", "Cy Newman\r"},
             {"Where do you call from", "Leeds, UK\r"},
             {"Your year of birth", "1990\r"},
             {"How did you hear of this board", "2\r"},
             {"rules", "y\r"},
             {"Your choice: ", "g"}}) {
      ASSERT_TRUE(Answer(caller, text, keys)) << "waiting for " << text << ":\n" << caller.text();
    }
    ASSERT_TRUE(caller.WaitClosed(30000)) << caller.text();
    EXPECT_TRUE(Has(caller.text(), "Register (the new callers' questionnaire)")) << caller.text();
    EXPECT_FALSE(Has(caller.text(), "The questionnaire is not available.")) << caller.text();
    EXPECT_LE(Width(caller.text()), kColumns) << WidestLine(caller.text());
  }
  Stop();
  const std::string users = ReadFile(board_ + "/USERS.BBS");
  ASSERT_EQ(users.size(), 4 * kUser);
  EXPECT_EQ(Level(users, kCy), 20u);  // the questionnaire's level
  EXPECT_TRUE(Has(ReadFile(board_ + "/ANSWERS/U00003.TXT"), "Location=Leeds, UK\n"));

  Start("2026-06-02 10:00:00");
  {
    TestCaller caller("xterm");
    ASSERT_TRUE(caller.Connect(port_));
    ASSERT_TRUE(Answer(caller, "Change it", "n"));
    ASSERT_TRUE(Answer(caller, "Your name: ", "Cy Newman\r"));
    ASSERT_TRUE(Answer(caller, "Password: ", "cy-secret\r"));
    ASSERT_TRUE(Answer(caller, "Your choice: ", "g")) << caller.text();
    ASSERT_TRUE(caller.WaitClosed(30000)) << caller.text();
    EXPECT_LE(Width(caller.text()), kColumns) << WidestLine(caller.text());
  }
  Stop();
  EXPECT_EQ(Level(ReadFile(board_ + "/USERS.BBS"), kCy), 45u);
  EXPECT_TRUE(Has(ReadFile(board_ + "/ACTIVITY.LOG"), "New user upgraded to level 45"));
}

}  // namespace
