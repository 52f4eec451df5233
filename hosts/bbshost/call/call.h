// One call: the login (finds or creates the user, fills the data block), the caller's time, the
// user record while the call lasts, and the end of the call (saves the user record, appends the
// caller-log record).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "host/host.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/userbase.h"

namespace bbshost {

// The caller's time: it runs from the start, stands still between Suspend and Restart.
class CallTimer {
 public:
  void Start();
  void Suspend();
  void Restart();
  // Minutes of `minutesPerCall` not yet used, at least 0.
  [[nodiscard]] int MinutesLeft(int minutesPerCall) const;

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  Clock::duration usedBefore_{};  // time used in earlier running stretches
  bool running_ = true;
};

class Call {
 public:
  // `settings` with resolved paths; the log must outlive the call.
  Call(dos::FileSystem& fs, const BoardSettings& settings, ActivityLog& log);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // How a login treats the name: any name (a new one becomes a new user), only a user the
  // file holds, or only a new user (refused with *taken when the name is in the file by now).
  enum class Login { AnyName, ExistingUser, NewUser };
  // Logs `name` in; a name the user file does not hold becomes a new user.
  [[nodiscard]] bool LogIn(std::string_view name, std::string* error) {
    return LogIn(name, Login::AnyName, nullptr, error, nullptr);
  }
  // `prepare` fills a new user's record before it is first written (its password hash).
  [[nodiscard]] bool LogIn(std::string_view name, Login kind,
                           const std::function<bool(host::UserRecord&)>& prepare,
                           std::string* error, bool* taken);
  [[nodiscard]] bool loggedIn() const { return loggedIn_; }
  // The speed the caller-log record gives the call: 0 (the default) marks a local login.
  void SetLineSpeed(std::uint32_t baud) { baud_ = baud; }
  // Saves the user record and appends the caller-log record; true when there was no call.
  [[nodiscard]] bool EndCall(std::string* error);
  // Keeps the changes to the user record.
  void UpdateUser();
  [[nodiscard]] bool CheckAccess(std::uint16_t level, std::uint32_t flags) const;
  // The rows of the window the call is shown in: they become the call's screen length (at most
  // 24, the most the modules lay out) unless the user chose a screen length of their own (one
  // other than 0 and the board's new-user length). The user file keeps the stored length, and a
  // length a module sets during the call is kept as the module set it.
  void UseWindowRows(int rows);
  // Whether the caller's terminal has cursor addressing: the call's user flags say so (a terminal
  // that has it keeps the user's own kind, or gets the first kind), while the user file keeps the
  // flags the user had.
  void UseTerminalCursor(bool cursor);

  [[nodiscard]] int TimeLeft() const { return timer_.MinutesLeft(settings_.minutesPerCall); }
  void SuspendTimer() { timer_.Suspend(); }
  void RestartTimer() { timer_.Restart(); }

  [[nodiscard]] const host::UserRecord& user() const { return user_; }
  [[nodiscard]] const host::DataBlock& data() const { return data_; }

 private:
  // Makes the directory and its parents, then forgets the listings (it changed one of them).
  bool MakeDirectory(const std::string& dosPath);
  // The user record as the user file gets it: the stored screen length in place of the window's,
  // the stored cursor flags in place of the terminal's.
  [[nodiscard]] host::UserRecord RecordToSave() const;
  // The node's reserve file for its caller-log record (common/caller_log_lock.h).
  [[nodiscard]] std::string ReservePath() const;

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  ActivityLog& log_;
  UserBase users_;

  host::UserRecord user_{};
  host::ConfigRecord config_{};
  host::DataBlock data_;
  std::string firstName_;
  std::size_t userNumber_ = 0;
  bool loggedIn_ = false;
  std::time_t loginTime_ = 0;
  CallTimer timer_;
  std::uint32_t baud_ = 0;
  std::uint16_t storedScreen_ = 0;
  std::optional<std::uint16_t> windowScreen_;  // the length the window gave, while it holds
  bool windowSeen_ = false;
  std::optional<std::uint32_t> storedCursorFlags_;  // once the terminal has been told
  bool followWindow_ = false;
};

}  // namespace bbshost
