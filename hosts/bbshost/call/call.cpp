#include "hosts/bbshost/call/call.h"

#include <algorithm>
#include <filesystem>

#include "common/caller_log_filter.h"
#include "dos/ascii.h"
#include "common/caller_log_lock.h"
#include "hosts/bbshost/board/caller_log_record.h"

namespace bbshost {

namespace {

// The terminal kind a caller's terminal with cursor addressing gets when the user has none.
constexpr std::uint32_t kFirstCursorKind = 0x00000002;

// Why a call can't start for the (trimmed) name with these settings; empty when it can.
std::string LogInRefusal(std::string_view name, const BoardSettings& settings) {
  if (name.empty()) return "the user name is empty";
  // Control bytes would be colour codes and cursor moves wherever the name is shown.
  if (dos::HasControl(name)) {
    return "the user name holds a control character";
  }
  if (name.size() >= host::user::kNameWidth) {
    return "a user name has at most " + std::to_string(host::user::kNameWidth - 1) +
           " characters";
  }
  // Modules reach these two through the configuration record: a path cut to fit its field would
  // send them to another directory.
  struct PathField {
    const char* what;
    const std::string& path;
    std::size_t width;
  };
  for (const PathField& field :
       {PathField{"user-base", settings.userBasePath, host::config::kUserBasePathWidth},
        PathField{"upload", settings.uploadPath, host::config::kUploadPathWidth}}) {
    if (field.path.size() >= field.width) {
      return std::string("the ") + field.what + " directory " + field.path +
             " is longer than the " + std::to_string(field.width - 1) +
             " characters the configuration record holds";
    }
  }
  return {};
}

}  // namespace

// ---- the caller's time -------------------------------------------------------------------------

void CallTimer::Start() {
  start_ = Clock::now();
  usedBefore_ = {};
  running_ = true;
}

void CallTimer::Suspend() {
  if (!running_) return;
  usedBefore_ += Clock::now() - start_;
  running_ = false;
}

void CallTimer::Restart() {
  if (running_) return;
  start_ = Clock::now();
  running_ = true;
}

int CallTimer::MinutesLeft(int minutesPerCall) const {
  Clock::duration used = usedBefore_;
  if (running_) used += Clock::now() - start_;
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(used).count();
  return std::max(0, minutesPerCall - static_cast<int>(minutes));
}

// ---- the call ----------------------------------------------------------------------------------

Call::Call(dos::FileSystem& fs, const BoardSettings& settings, ActivityLog& log)
    : fs_(fs), settings_(settings), log_(log), users_(fs, settings_.userBasePath) {
  host::ConfigView config(config_);
  config.SetSysopName(settings_.sysopName);
  config.SetBbsName(settings_.bbsName);
  config.SetUserBasePath(settings_.userBasePath);
  config.SetUploadPath(settings_.uploadPath);
  config.SetSysopArea(settings_.sysopArea);
  data_.CurrentUser = &user_;
  data_.HostConfig = &config_;
  data_.SystemPath = settings_.systemPath.c_str();
  data_.WorkPath = settings_.workPath.c_str();
  data_.NodeNumber = settings_.node;
  data_.CallerFirstName = "";
}

bool Call::MakeDirectory(const std::string& dosPath) {
  const auto path = fs_.HostPath(dosPath);
  if (!path) return false;
  std::error_code failure;
  std::filesystem::create_directories(*path, failure);
  fs_.Refresh();
  return !failure;
}

bool Call::LogIn(std::string_view name, Login kind,
                 const std::function<bool(host::UserRecord&)>& prepare, std::string* error,
                 bool* taken) {
  if (taken != nullptr) *taken = false;
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  std::string trimmed(name);
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  if (const std::string refusal = LogInRefusal(trimmed, settings_); !refusal.empty()) {
    return fail(refusal);
  }
  fs_.Refresh();
  for (const std::string* dir : {&settings_.workPath, &settings_.userBasePath,
                                 &settings_.uploadPath, &settings_.messageBase}) {
    if (!MakeDirectory(*dir)) return fail("can't make the directory " + *dir);
  }

  loginTime_ = std::time(nullptr);
  bool failed = false;
  const auto found = users_.Find(trimmed, &failed);
  if (failed) return fail("can't read the user file " + users_.usersPath());
  if (found && kind == Login::NewUser) {
    if (taken != nullptr) *taken = true;
    return fail("the name is taken");
  }
  if (!found && kind == Login::ExistingUser) return fail("no such user");
  if (found) {
    if (!users_.Read(*found, user_)) return fail("can't read user " + std::to_string(*found));
    userNumber_ = *found;
  } else {
    std::tm today{};
    localtime_r(&loginTime_, &today);
    user_ = NewUserRecord(settings_);
    host::UserView user(user_);
    user.SetName(trimmed);
    user.SetFirstCallDay(static_cast<std::uint8_t>(today.tm_mday));
    user.SetFirstCallMonth(static_cast<std::uint8_t>(today.tm_mon + 1));
    common::Put(user_, hostuser::kFirstCallYear, static_cast<std::uint8_t>(today.tm_year % 100));
    if (prepare && !prepare(user_)) return fail("can't prepare the new user's record");
    // Taken under the user file's lock: another node may register the same name meanwhile.
    bool nameTaken = false;
    const auto number = users_.AppendNew(user_, &nameTaken);
    if (nameTaken) {
      if (taken != nullptr) *taken = true;
      if (kind == Login::NewUser) return fail("the name is taken");
      return LogIn(name, Login::ExistingUser, prepare, error, taken);
    }
    if (!number) return fail("can't add the new user to " + users_.usersPath());
    userNumber_ = *number;
  }
  const std::string fullName = host::ConstUserView(user_).Name();
  firstName_ = fullName.substr(0, fullName.find(' '));
  data_.CallerFirstName = firstName_.c_str();
  data_.UserRecordNumber = static_cast<std::uint16_t>(userNumber_);
  loggedIn_ = true;
  timer_.Start();
  // Room for the call's caller-log record, made now, while the disk may still have some: should
  // the log and its pending file both be out of room when the call ends, the record goes here.
  (void)common::ReserveCallerLogRoom(fs_, ReservePath());
  log_.Log(0, (found ? "Call from " : "New user ") + fullName + ", record " +
                  std::to_string(userNumber_));
  return true;
}

bool Call::EndCall(std::string* error) {
  if (!loggedIn_) return true;
  const std::time_t logoff = std::time(nullptr);
  std::tm today{};
  localtime_r(&logoff, &today);
  common::Put(user_, hostuser::kCalls, common::Get(user_, hostuser::kCalls) + 1);
  common::Put(user_, hostuser::kLastCallDay, static_cast<std::uint8_t>(today.tm_mday));
  common::Put(user_, hostuser::kLastCallMonth, static_cast<std::uint8_t>(today.tm_mon + 1));
  common::Put(user_, hostuser::kLastCallYear, static_cast<std::uint16_t>(today.tm_year + 1900));
  bool ok = true;
  if (!users_.Write(userNumber_, RecordToSave())) {
    ok = false;
    if (error != nullptr) *error = "can't save the user record in " + users_.usersPath();
  }
  const common::CallerLogRecord record =
      MakeCallerLogRecord(host::ConstUserView(user_).Name(), loginTime_, logoff, settings_.node,
                          baud_);
  const std::string logPath = common::CallerLogPath(settings_.systemPath);
  const common::AppendResult appended =
      common::AppendCallerLogRecord(fs_, logPath, record, common::kCallerLogLockWait, ReservePath());
  if (appended.outcome != common::AppendOutcome::Appended) {
    ok = false;
    if (error != nullptr) *error = common::DescribeAppendFailure(logPath, appended);
  } else {
    // Records another node left pending while this call's append could not wait for them go
    // in now, so that none waits while the board is idle.
    (void)common::DrainCallerLogPending(fs_, logPath);
  }
  // The minutes are the caller log's: from the login's clock minute to the logoff's, so that
  // the activity log and every reader of BINLOG.CV give a call the same length.
  log_.Log(0, "End of call, " + std::to_string(common::MinutesOnLine(record.view())) + " min");
  loggedIn_ = false;
  return ok;
}

std::string Call::ReservePath() const {
  return common::CallerLogReservePath(common::CallerLogPath(settings_.systemPath), settings_.node);
}

host::UserRecord Call::RecordToSave() const {
  host::UserRecord record = user_;
  host::UserView view(record);
  if (windowScreen_ && view.ScreenLength() == *windowScreen_) view.SetScreenLength(storedScreen_);
  if (storedCursorFlags_) {
    view.SetFlags((view.Flags() & ~host::kUserFlagsCursorAddressing) | *storedCursorFlags_);
  }
  return record;
}

void Call::UseTerminalCursor(bool cursor) {
  if (!loggedIn_) return;
  host::UserView user(user_);
  if (!storedCursorFlags_) storedCursorFlags_ = user.Flags() & host::kUserFlagsCursorAddressing;
  std::uint32_t flags = user.Flags() & ~host::kUserFlagsCursorAddressing;
  if (cursor) flags |= *storedCursorFlags_ != 0 ? *storedCursorFlags_ : kFirstCursorKind;
  user.SetFlags(flags);
}

void Call::UseWindowRows(int rows) {
  if (!loggedIn_ || rows <= 0) return;
  constexpr int kLongestScreen = 24;
  host::UserView user(user_);
  if (!windowSeen_) {
    windowSeen_ = true;
    storedScreen_ = user.ScreenLength();
    followWindow_ = storedScreen_ == 0 || storedScreen_ == settings_.newUserScreenLength;
  } else if (windowScreen_ && user.ScreenLength() != *windowScreen_) {
    // A module chose a length: it stays for the rest of the call, and goes into the user file.
    windowScreen_.reset();
    followWindow_ = false;
  }
  if (!followWindow_) return;
  windowScreen_ = static_cast<std::uint16_t>(std::min(rows, kLongestScreen));
  user.SetScreenLength(*windowScreen_);
}

void Call::UpdateUser() {
  if (!loggedIn_) return;
  if (!users_.Write(userNumber_, RecordToSave())) {
    log_.Log(0, "Can't save the user record in " + users_.usersPath());
  }
}

bool Call::CheckAccess(std::uint16_t level, std::uint32_t flags) const {
  const std::uint32_t have = common::Get(user_, hostuser::kAccessFlags);
  return host::ConstUserView(user_).Level() >= level && (have & flags) == flags;
}

}  // namespace bbshost
