// Every write of a call's board files, failed in turn: the call registers a new user, completes a
// questionnaire, saves a message in the editor and posts it, and ends (user record, caller log,
// activity log). Each write N of the call fails with an error, fills the disk (the write moves
// half its bytes and every later one fails), or stops half way while the process is killed.
// After the next clean call on the same board no file is torn, nothing the faulted call was
// told it did is missing, and its caller-log record is in the log, waits in a pending or
// reserve file, or was reported in full.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "tests/support/board/temp_dir.h"
#include "tests/support/faults/fault_injector.h"

namespace {

namespace fsys = std::filesystem;
using testsupport::FileCall;

constexpr int kKilled = 77;

class KeyTerminal final : public bbshost::Connection {
 public:
  void Send(std::string_view) override {}
  void Flush() override {}
  bbshost::KeyEvent ReadKey(int) override {
    if (keys.empty()) return {bbshost::KeyStatus::Ended, {}};
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  bool connected() const override { return !keys.empty(); }
  void HangUp() override { keys.clear(); }
  std::deque<bbshost::Key> keys;
};

struct Outcome {
  bool login = false;
  int answers = 0;  // menu function 12: 1 when the answers were stored
  int post = -1;    // the message's number
  bool ended = false;
  std::string error;
};

// One call on the board in `dir` by `name`, who posts a message with `subject`.
Outcome RunCall(const std::string& dir, const std::string& name, const std::string& subject) {
  bbshost::BoardSettings settings;
  settings.areas[1].name = "Sysop mail";
  bbshost::ResolvePaths(settings, dir);
  dos::FileSystem fs;
  KeyTerminal local;
  KeyTerminal remote;
  for (const char c : std::string_view("Leeds\rHello there\r/S\r"))
    remote.keys.push_back({static_cast<unsigned char>(c), false});
  Outcome out;
  bbshost::StandInHost host(fs, settings, dir, local);
  host.AttachRemote(&remote);
  std::string error;
  out.login = host.LogIn(name, &error);
  if (!out.login) return out;
  out.answers = host.MenuFunction(12, "TINY");
  host.MessageEditor();
  out.post = host.PostMessage(name, "Sysop", subject, 1, true);
  out.ended = host.EndCall(&out.error);
  return out;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void MakeBoard(const std::string& dir) {
  fsys::create_directories(dir + "/QUESTION");
  std::ofstream(dir + "/QUESTION/TINY.QST", std::ios::binary)
      << "Level=20\r\n[Question]\r\nName=Town\r\nPrompt=Your town?\r\nKind=text\r\n";
}

enum class Mode { Error, DiskFull, HalfThenKill };

// The faulted call in a child process; its outcome, or nothing when it was killed.
std::optional<Outcome> FaultedCall(const std::string& dir, Mode mode, int nth) {
  const std::string report = dir + "/../outcome";
  const pid_t child = ::fork();
  if (child == 0) {
    testsupport::FaultInjector faults;
    switch (mode) {
      case Mode::Error: faults.Fail(FileCall::Write, nth, EIO); break;
      case Mode::DiskFull:
        faults.Short(FileCall::Write, nth, 7);
        faults.Fail(FileCall::Write, nth + 1, ENOSPC, testsupport::Times::FromThenOn);
        break;
      case Mode::HalfThenKill: faults.HalfThenExit(FileCall::Write, nth, kKilled); break;
    }
    const Outcome out = RunCall(dir, "New Caller", "Faulted");
    const std::string text = std::to_string(out.login) + " " + std::to_string(out.answers) + " " +
                             std::to_string(out.post) + " " + std::to_string(out.ended) + "\n" +
                             out.error;
    const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kKilled) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::istringstream in(Read(report));
  Outcome out;
  in >> out.login >> out.answers >> out.post >> out.ended;
  in.ignore(1);
  std::getline(in, out.error, '\0');
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char pair[3];
  for (const char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    out += pair;
  }
  return out;
}

// Every message of a store, whole by its Content-Length, numbered 1, 2, ...; the subjects.
std::vector<std::string> WholeMessages(const std::string& store, const std::string& where) {
  std::vector<std::string> subjects;
  std::size_t pos = 0;
  while (pos < store.size()) {
    EXPECT_EQ(store.compare(pos, 5, "From "), 0) << where << " at " << pos;
    const std::size_t headerEnd = store.find("\n\n", pos);
    const std::size_t field = store.find("\nContent-Length: ", pos);
    const std::size_t number = store.find("\nX-Message-Number: ", pos);
    const std::size_t subject = store.find("\nSubject: ", pos);
    if (headerEnd == std::string::npos || field > headerEnd || number > headerEnd) {
      ADD_FAILURE() << where << ": a torn message at " << pos;
      return subjects;
    }
    EXPECT_EQ(std::stoul(store.substr(number + 19)), subjects.size() + 1) << where;
    subjects.push_back(store.substr(subject + 10, store.find('\n', subject + 1) - subject - 10));
    const std::size_t next = headerEnd + 2 + std::stoul(store.substr(field + 17));
    if (next >= store.size() || store[next] != '\n') {
      ADD_FAILURE() << where << ": message " << subjects.size() << " is cut off";
      return subjects;
    }
    pos = next + 1;
  }
  return subjects;
}

void CheckBoard(const std::string& dir, const std::optional<Outcome>& faulted,
                const std::string& where) {
  const std::string users = Read(dir + "/USERS.BBS");
  EXPECT_EQ(users.size() % 1024, 0u) << where;
  EXPECT_EQ(Read(dir + "/USERSIDX.BBS").size(), users.size() / 1024 * 8) << where;
  EXPECT_EQ(users.find("New Caller"), users.rfind("New Caller")) << where << ": registered twice";

  const std::vector<std::string> subjects = WholeMessages(Read(dir + "/MSGBASE/AREA1.MBOX"), where);
  ASSERT_FALSE(subjects.empty()) << where;
  EXPECT_EQ(subjects.back(), "Clean") << where;
  if (faulted && faulted->post > 0) {
    ASSERT_GE(subjects.size(), static_cast<std::size_t>(faulted->post)) << where;
    EXPECT_EQ(subjects[faulted->post - 1], "Faulted") << where;
  }

  const std::string log = Read(dir + "/ACTIVITY.LOG");
  ASSERT_FALSE(log.empty()) << where;
  EXPECT_EQ(log.back(), '\n') << where;
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d+ \d )");
  std::istringstream lines(log);
  // A line a killed writer left half way stays as it is, ended, and the next line starts afresh.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(std::regex_search(line.substr(1), stamp)) << where << ": glued: " << line;
  }

  for (const auto& entry : fsys::directory_iterator(dir + "/ANSWERS")) {
    const std::string answers = Read(entry.path());
    if (answers.empty()) continue;  // an append that was taken back
    EXPECT_TRUE(answers.ends_with("\n\n") && answers.starts_with("[TINY] ")) << where;
  }
  if (faulted && faulted->answers == 1) {
    const std::string answers = Read(dir + "/ANSWERS/U00000.TXT");
    EXPECT_NE(answers.find("\n\n[TINY] "), std::string::npos) << where << ": answers said kept";
  }

  const std::string callers = Read(dir + "/BINLOG.CV");
  const std::string pending = Read(dir + "/BINLOG.PND");
  const std::string reserve = Read(dir + "/BINLOG.R01");
  EXPECT_EQ(callers.size() % 200, 0u) << where;
  EXPECT_EQ(pending.size() % 200, 0u) << where;
  EXPECT_EQ(reserve.size() % 200, 0u) << where;
  // The clean call's record and, before it, the faulted call's.
  std::size_t inLogCount = 0;
  for (std::size_t at = callers.find("New Caller"); at != std::string::npos;
       at = callers.find("New Caller", at + 1)) {
    ++inLogCount;
  }
  EXPECT_GE(inLogCount, 1u) << where;
  if (faulted && faulted->login) {
    const bool inLog = inLogCount >= 2;
    if (faulted->ended) {
      EXPECT_TRUE(inLog) << where << ": a call said saved is not in the log";
    }
    const bool kept = inLog || pending.find("New Caller") != std::string::npos ||
                      reserve.find("New Caller") != std::string::npos ||
                      faulted->error.find(Hex("New Caller")) != std::string::npos;
    EXPECT_TRUE(kept) << where << ": the call's record is lost (" << faulted->error << ")";
  }
}

TEST(FaultSweep, NoWriteOfACallLeavesATornFileAFalseSuccessOrALostCallerLogRecord) {
  // The writes a clean call makes on a new board.
  int writes = 0;
  {
    testsupport::TempDir temp("bbshost-sweep");
    const std::string dir = temp.Path() + "/board";
    MakeBoard(dir);
    testsupport::FaultInjector count;
    const Outcome out = RunCall(dir, "New Caller", "Faulted");
    ASSERT_TRUE(out.login && out.answers == 1 && out.post == 1 && out.ended) << out.error;
    writes = count.Count(FileCall::Write);
  }
  ASSERT_GT(writes, 10);
  for (const Mode mode : {Mode::Error, Mode::DiskFull, Mode::HalfThenKill}) {
    for (int nth = 1; nth <= writes; ++nth) {
      const std::string where = "mode " + std::to_string(static_cast<int>(mode)) + ", write " +
                                std::to_string(nth);
      testsupport::TempDir temp("bbshost-sweep");
      const std::string dir = temp.Path() + "/board";
      MakeBoard(dir);
      const std::optional<Outcome> faulted = FaultedCall(dir, mode, nth);
      // The same caller again: a user's own files (the answers) are mended by the next writer.
      const Outcome clean = RunCall(dir, "New Caller", "Clean");
      ASSERT_TRUE(clean.login && clean.answers == 1 && clean.post > 0 && clean.ended)
          << where << ": " << clean.error;
      CheckBoard(dir, faulted, where);
      if (::testing::Test::HasFailure()) return;  // one case's report is enough
    }
  }
}

}  // namespace
