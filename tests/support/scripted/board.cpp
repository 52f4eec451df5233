/*
 * Builds a small DOS drive in a temporary folder and the host records that go with it, for module
 * code to run against. Members are made in declaration order: the folder first, then the drive
 * mapping, then the file system that reads it; the constructor body adds directories and default
 * records. Data() hands out a block tied to this object's own records, so it must not be used
 * after the board is gone. InDirectory separately switches the process's current directory for a
 * scope.
 */
#include "tests/support/scripted/board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace scripted {

namespace {

// Drive C: on `drive`, set before the file-system view reads the drive mapping.
std::string MapDrive(const testsupport::TempDir& drive) {
  ::setenv("DOSDRIVE_C", drive.Path().c_str(), 1);
  // The separator at the end lets names be appended directly, as in driveDir_ + "BBS/".
  return drive.Path() + "/";
}

}  // namespace

Board::Board() : driveDir_(MapDrive(drive_)), boardDir_(driveDir_ + "BBS/") {
  // BBS comes first because mkdir makes only one level at a time.
  for (const char* dir : {"BBS", "BBS/NODE1", "BBS/UPLOAD"}) {
    ::mkdir((driveDir_ + dir).c_str(), 0700);
  }
  host::UserView user(user_);
  user.SetName("Test Caller");
  user.SetLevel(10);
  user.SetScreenLength(24);
  host::ConfigView config(config_);
  config.SetSysopName("Sysop Name");
  config.SetBbsName("Test Board");
  config.SetUploadPath("C:\\BBS\\UPLOAD\\");
  config.SetUserBasePath("C:\\BBS\\");
  config.SetSysopArea(1);
  data_.NodeNumber = 1;
}

Board::~Board() = default;

bool Board::WriteFile(const std::string& dosPath, std::string_view bytes) {
  fs_.Refresh();
  dos::File file = fs_.Create(dosPath, dos::Share::DenyNone);
  // A write that moves fewer bytes than asked counts as a failure.
  const bool ok =
      file.ok() && file.Write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  fs_.Refresh();
  return ok;
}

std::optional<std::string> Board::ReadFile(const std::string& dosPath) {
  fs_.Refresh();
  dos::File file = fs_.Open(dosPath, dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) return std::nullopt;
  std::string text;
  char buffer[8192];
  // Ends on 0 and on a negative count alike, returning what was read until then.
  for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string Board::HostPath(std::string_view dosPath) {
  fs_.Refresh();
  // A path without a host counterpart gives an empty string.
  return fs_.HostPath(dosPath).value_or(std::string());
}

const host::DataBlock& Board::Data() {
  // Filled in on every call, because setting a new first name can move its text. Call Data() again
  // after SetCallerFirstName.
  data_.CurrentUser = &user_;
  data_.HostConfig = &config_;
  data_.SystemPath = "C:\\BBS\\";
  data_.WorkPath = "C:\\BBS\\NODE1\\";
  data_.CallerFirstName = firstName_.c_str();
  return data_;
}

host::MsgAreaView Board::AddMsgArea(unsigned number) {
  // Adding a number a second time clears the existing record. The map keeps its records in place,
  // so pointers from MsgArea stay valid when other areas are added.
  auto& record = areas_[number];
  record.fill(0);
  return host::MsgAreaView(record);
}

const host::MsgAreaRecord* Board::MsgArea(unsigned number) const {
  const auto it = areas_.find(number);
  return it == areas_.end() ? nullptr : &it->second;
}

InDirectory::InDirectory(const std::string& dir) {
  // An empty saved_ tells the destructor that there is no directory to return to.
  if (::getcwd(saved_, sizeof saved_) == nullptr) saved_[0] = '\0';
  // A failure is only printed, and the code that follows runs in the old directory.
  if (::chdir(dir.c_str()) != 0) std::perror("scripted host: chdir");
}

InDirectory::~InDirectory() {
  if (saved_[0] != '\0' && ::chdir(saved_) != 0) std::perror("scripted host: chdir back");
}

}  // namespace scripted
