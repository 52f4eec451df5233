// StandInHost with a caller on the line: the console on a pipe, the caller's line on a socket
// pair, so that keys from both sides, hang-ups and refused output go through real descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/line/terminal.h"
#include "tests/support/board/temp_dir.h"

namespace {

void Put(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What has arrived on `fd` so far.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  pollfd poller{fd, POLLIN, 0};
  while (::poll(&poller, 1, 0) == 1 && (poller.revents & POLLIN) != 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

class CallerLineTest : public ::testing::Test {
 public:  // the case table below ends the line through the fixture
  void SetUp() override {
    temp_.emplace("bbshost-line");
    dir_ = temp_->Path();
    ASSERT_EQ(::pipe(keys_), 0);
    ASSERT_EQ(::pipe(screen_), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, line_), 0);
    bbshost::ResolvePaths(settings_, dir_);
    console_ = std::make_unique<bbshost::LocalConsole>(keys_[0], screen_[1]);
    caller_ = std::make_unique<bbshost::StreamConnection>(line_[0], line_[0]);
    host_ = std::make_unique<bbshost::StandInHost>(fs_, settings_, dir_, *console_);
    host_->AttachRemote(caller_.get());
  }
  void TearDown() override {
    host_.reset();
    caller_.reset();
    console_.reset();
    for (int* fd : {&keys_[0], &keys_[1], &screen_[0], &screen_[1], &line_[0], &line_[1]}) {
      if (*fd >= 0) ::close(*fd);
    }
    std::filesystem::remove_all(dir_);
  }
  void CloseFd(int& fd) {
    ::close(fd);
    fd = -1;
  }

  std::optional<testsupport::TempDir> temp_;
  std::string dir_;
  int keys_[2] = {-1, -1};    // the sysop types into [1]
  int screen_[2] = {-1, -1};  // the console shows on [1]
  int line_[2] = {-1, -1};    // the caller's end is [1]
  dos::FileSystem fs_;
  bbshost::BoardSettings settings_;
  std::unique_ptr<bbshost::LocalConsole> console_;
  std::unique_ptr<bbshost::StreamConnection> caller_;
  std::unique_ptr<bbshost::StandInHost> host_;
};

TEST_F(CallerLineTest, KeysFromBothSidesAreMarkedWithTheirSide) {
  // The sysop types nothing: a host that waited on the console alone would take the late
  // console key below instead of the caller's.
  std::thread late([fd = keys_[1]] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    (void)::write(fd, "L", 1);
  });
  Put(line_[1], "r");
  EXPECT_EQ(host_->ReadKey(), 'r');
  EXPECT_TRUE(host_->LastKeyRemote());
  late.join();
  EXPECT_EQ(host_->ReadKey(), 'L');
  EXPECT_FALSE(host_->LastKeyRemote());

  // Both sides have keys waiting: the sysop's come first.
  Put(keys_[1], "s");
  Put(line_[1], "c");
  EXPECT_EQ(host_->ReadKey(), 's');
  EXPECT_FALSE(host_->LastKeyRemote());
  EXPECT_EQ(host_->ReadKey(), 'c');
  EXPECT_TRUE(host_->LastKeyRemote());

  // The caller types a line: the editor's echo reaches both screens.
  Put(line_[1], " ann lee\r");
  EXPECT_EQ(host_->InputLine(20, host::kInputName), "Ann Lee");
  EXPECT_TRUE(host_->LastKeyRemote());
  const std::string callerScreen = Drain(line_[1]);
  EXPECT_NE(callerScreen.find("Ann Lee"), std::string::npos) << callerScreen;
  host_->Write("\n");
  console_->Flush();
  EXPECT_NE(Drain(screen_[0]).find("Ann Lee"), std::string::npos);
}

TEST_F(CallerLineTest, HotKeysAreTheSysopsOnly) {
  static std::vector<std::uint16_t> taken;
  taken.clear();
  ASSERT_TRUE(host_->InstallHandler(host::kHandlerSysopHotKey, [](std::uint16_t code) -> int {
    taken.push_back(code);
    return 1;
  }));
  // The caller's Alt-C (ESC c) reaches neither the handler nor the module.
  Put(line_[1], "\x1b" "cZ");
  EXPECT_EQ(host_->ReadKey(), 'Z');
  EXPECT_TRUE(taken.empty());
  Put(keys_[1], "\x1b" "cY");
  EXPECT_EQ(host_->ReadKey(), 'Y');
  EXPECT_EQ(taken, std::vector<std::uint16_t>{host::kKeyAltC});
}

TEST_F(CallerLineTest, AnEndedLineEndsTheCallersInputOnlyAndOutputToItGoesNowhere) {
  struct Case {
    const char* how;
    std::function<void(CallerLineTest&)> end;
  };
  const Case cases[] = {
      {"the caller hangs up", [](CallerLineTest& t) { t.CloseFd(t.line_[1]); }},
      {"the caller's end stops reading",
       [](CallerLineTest& t) { ASSERT_EQ(::shutdown(t.line_[1], SHUT_RD), 0); }},
      {"the host hangs up", [](CallerLineTest& t) { t.caller_->HangUp(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TearDown();
    SetUp();
    c.end(*this);
    // Output after the end must neither stop the host (no SIGPIPE) nor count as a key.
    host_->Write("are you there?");
    Put(keys_[1], "q");
    EXPECT_EQ(host_->ReadKey(), 'q');
    EXPECT_FALSE(host_->LastKeyRemote());
    host_->Write("still nobody");
    // With the console's input ended too, input as a whole has ended; the line is seen as
    // ended once the host has looked at it.
    CloseFd(keys_[1]);
    EXPECT_EQ(host_->ReadKey(), host::kKeyEsc);
    EXPECT_FALSE(caller_->connected());
    EXPECT_EQ(host_->InputLine(10, host::kInputText), "");
  }
}

TEST_F(CallerLineTest, TheCallersKeysGoOnAfterTheConsoleInputEnds) {
  CloseFd(keys_[1]);
  Put(line_[1], "ab");
  EXPECT_EQ(host_->ReadKey(), 'a');
  EXPECT_EQ(host_->ReadKey(), 'b');
  EXPECT_TRUE(host_->LastKeyRemote());
  CloseFd(line_[1]);
  EXPECT_EQ(host_->ReadKey(), host::kKeyEsc);
}

}  // namespace
