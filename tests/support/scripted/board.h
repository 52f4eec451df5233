// The scripted host's board: a real temporary directory mapped as drive C: (DOSDRIVE_C) with the
// board directory C:\BBS\, its node work directory C:\BBS\NODE1\ and upload directory
// C:\BBS\UPLOAD\; the host's records (user, configuration, message areas) and the data block that
// points at them. Only one board should be alive at a time: the drive mapping is process-wide.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dos/dos.h"
#include "host/host.h"
#include "tests/support/board/temp_dir.h"

namespace scripted {

class Board {
 public:
  // The user starts with level 10, screen length 24, no flags, name "Test Caller"; the
  // configuration with sysop "Sysop Name", BBS "Test Board", upload directory C:\BBS\UPLOAD\,
  // user base C:\BBS\ and sysop area 1; node 1.
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  [[nodiscard]] const std::string& driveDir() const { return driveDir_; }
  [[nodiscard]] const std::string& boardDir() const { return boardDir_; }
  [[nodiscard]] dos::FileSystem& files() { return fs_; }

  // A file created or replaced with `bytes` at a DOS path; false when it can't be written.
  [[nodiscard]] bool WriteFile(const std::string& dosPath, std::string_view bytes);
  // A whole file by DOS path; nothing when it can't be opened.
  [[nodiscard]] std::optional<std::string> ReadFile(const std::string& dosPath);
  [[nodiscard]] std::string HostPath(std::string_view dosPath);

  [[nodiscard]] host::UserRecord& user() { return user_; }
  [[nodiscard]] host::ConfigRecord& config() { return config_; }
  void SetCallerFirstName(std::string name) { firstName_ = std::move(name); }
  void SetNodeNumber(std::uint16_t node) { data_.NodeNumber = node; }
  void SetUserRecordNumber(std::uint16_t number) { data_.UserRecordNumber = number; }
  [[nodiscard]] const host::DataBlock& Data();

  host::MsgAreaView AddMsgArea(unsigned number);
  [[nodiscard]] const host::MsgAreaRecord* MsgArea(unsigned number) const;

 private:
  testsupport::TempDir drive_{"corvane-scripted"};  // drive C:, removed with the board
  std::string driveDir_;
  std::string boardDir_;
  dos::FileSystem fs_;  // after driveDir_: it reads the drive mapping when made
  host::UserRecord user_{};
  host::ConfigRecord config_{};
  std::string firstName_;
  host::DataBlock data_;
  std::map<unsigned, host::MsgAreaRecord> areas_;
};

// Makes a directory the current one for as long as module code runs.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char saved_[PATH_MAX];
};

}  // namespace scripted
