// The network login's defence against guessing, shared by every node of a board.
//
// Each failed login (a wrong password, or a name the user file does not hold) is recorded with
// the caller's address and, for a user the file holds, the account. From them:
//
//   - the delay before the next try: LoginDelayMs doubled for each earlier failure of the
//     address (within BanWindowSeconds) or of the account (within LockWindowSeconds),
//     whichever has more, at most LoginDelayMaxMs;
//   - an address with BanFailures failures within BanWindowSeconds is banned for BanSeconds:
//     its calls are closed before any login;
//   - an account with LockFailures failures within LockWindowSeconds, from any addresses, is
//     locked for LockSeconds. The sysop lifts bans and locks at once from the console.
//
// The state lies in ATTEMPTS.DAT in the system directory, owner-only (it holds callers'
// addresses), as text lines, the newest last:
//
//   F <time> <address> <account>     a failure; no account for a name the file does not hold
//   B <until> <address>              a ban
//   L <until> <account>              a lock (the account is the rest of the line)
//
// times in seconds since 1970. A change is read, made and written whole (a work file renamed
// over the old one) while ATTEMPTS.LCK is held, so nodes never lose each other's failures, and
// a listener that restarts keeps them. Old failures and ended bans and locks are dropped at
// every write, and at most kMaxFailures failures are kept, so the file stays small whatever a
// caller does. A file that can't be read counts as empty: the defence then starts afresh rather
// than keep callers out.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/board/settings.h"

namespace bbshost {

inline constexpr std::string_view kAttemptsFileName = "ATTEMPTS.DAT";
inline constexpr std::size_t kMaxFailures = 4096;

struct AttemptState {
  struct Failure {
    std::time_t when = 0;
    std::string address;
    std::string account;  // empty: no such user
  };
  struct Until {
    std::time_t until = 0;
    std::string who;  // an address or an account
  };
  std::vector<Failure> failures;  // oldest first
  std::vector<Until> bans;
  std::vector<Until> locks;

  // Reads the file's text; lines it does not know are skipped.
  [[nodiscard]] static AttemptState Parse(std::string_view text);
  [[nodiscard]] std::string Format() const;
  // Drops what no rule looks at any more at `now`, and the oldest failures beyond kMaxFailures.
  void Prune(std::time_t now, const LoginDefenceSettings& settings);

  [[nodiscard]] int FailuresOfAddress(std::string_view address, std::time_t since) const;
  [[nodiscard]] int FailuresOfAccount(std::string_view account, std::time_t since) const;
  [[nodiscard]] std::optional<std::time_t> BannedUntil(std::string_view address,
                                                       std::time_t now) const;
  [[nodiscard]] std::optional<std::time_t> LockedUntil(std::string_view account,
                                                       std::time_t now) const;
};

// What a failed login leads to.
struct FailureVerdict {
  std::chrono::milliseconds delay{0};  // before the caller may try again
  bool banned = false;                 // the address is banned from now on
  bool locked = false;                 // the account is locked from now on
  int addressFailures = 0;             // within the ban window, this one included
  int accountFailures = 0;             // within the lock window, this one included
};

// Records a failure in `state` at `now` and says what follows (the rules above).
[[nodiscard]] FailureVerdict RecordFailure(AttemptState& state, const LoginDefenceSettings& settings,
                                           std::time_t now, std::string_view address,
                                           std::string_view account);

// The board's state file and its lock.
class LoginDefence {
 public:
  LoginDefence(dos::FileSystem& fs, std::string systemPath, const LoginDefenceSettings& settings)
      : fs_(fs), systemPath_(std::move(systemPath)), settings_(settings) {}

  // A failed login of `address` (and of `account`, empty for a name the file does not hold).
  // The verdict holds even when the file could not be written (*saved false).
  [[nodiscard]] FailureVerdict Fail(std::string_view address, std::string_view account,
                                    bool* saved = nullptr);
  // A login with the right password: the account's failures are forgotten (not the address's,
  // so that one known password can't clear a guesser's record).
  void Succeed(std::string_view account);
  // A name the file did not hold has become a new user: the failure its first try recorded for
  // the address was a sign-up, not a guess, and is taken back.
  void Forgive(std::string_view address);
  [[nodiscard]] std::optional<std::time_t> BannedUntil(std::string_view address);
  [[nodiscard]] std::optional<std::time_t> LockedUntil(std::string_view account);
  // The bans and locks in force, for the sysop's console.
  [[nodiscard]] AttemptState Current();
  // Lifts every ban and lock, and forgets the failures behind them; how many were lifted, or
  // nothing when the file could not be written.
  [[nodiscard]] std::optional<std::size_t> LiftAll();

 private:
  // Reads the state under the lock, lets `change` alter it, and writes it back whole when
  // `change` returns true; false when the lock or the write failed.
  template <typename Change>
  bool Update(Change change);
  [[nodiscard]] std::string statePath() const { return systemPath_ + std::string(kAttemptsFileName); }
  [[nodiscard]] std::string lockPath() const { return systemPath_ + "ATTEMPTS.LCK"; }
  [[nodiscard]] AttemptState Load();

  dos::FileSystem& fs_;
  std::string systemPath_;
  const LoginDefenceSettings& settings_;
};

}  // namespace bbshost
