// The login of an SSH call, checked while the SSH handshake runs: the SSH user name is the
// board's user name ("_" standing for a blank, so that "Ann_Lee" is Ann Lee), its password the
// user's password, checked against the user file's hash. The user name `new` (any case) needs
// no password and leads to the board's own sign-up once the call starts.
//
// The login defences are the telnet login's (login_defence.h): each wrong password, and each
// name the file does not hold, is a failure of the caller's address (and of the account) with
// its delay, a ban ends the connection, a locked account is refused; three failed tries end
// the call. The texts in the activity log are the telnet login's, with "(SSH)" on a wrong
// password.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/board/login_defence.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/ssh_connection.h"

namespace bbshost {

// The SSH user name that leads to the sign-up.
inline constexpr char kSshSignUpName[] = "new";
[[nodiscard]] bool IsSshSignUp(std::string_view user);
// The board's user name an SSH user name stands for.
[[nodiscard]] std::string BoardNameOfSshUser(std::string_view user);

// The public keys a user logs in with over SSH: SSHKEYS\U<record, 5 digits>.PUB in the system
// directory, owner-only, one "TYPE BASE64" line a key. Added by the user in a call over SSH (the
// menus' `sshkey`) or by the sysop, who may edit the file.
[[nodiscard]] std::string SshKeyFile(const BoardSettings& settings, std::size_t record);
// Adds `key` (a line PublicKeyLine took) to the user's file; false (with `error`) when it
// can't be written. A key the file holds already is not added twice.
[[nodiscard]] bool AddSshKey(dos::FileSystem& fs, const BoardSettings& settings,
                             std::size_t record, const std::string& key, std::string* error);

class SshLogin {
 public:
  // `log` takes one line for the activity log; `stopped` says when a delay should end early.
  SshLogin(dos::FileSystem& fs, const BoardSettings& settings, std::string address,
           std::function<void(const std::string&)> log, std::function<bool()> stopped);
  [[nodiscard]] SshAuth Password(const std::string& user, const std::string& password);
  [[nodiscard]] SshAuth NoPassword(const std::string& user) const;
  // A key offered for `user`: Accept when the user's key file holds it (a locked account is
  // refused). An unknown key is no failed try: clients offer every key they have.
  [[nodiscard]] SshAuth PublicKey(const std::string& user, const std::string& key,
                                  const std::string& fingerprint, bool proven);

 private:
  // A failed try of `account` (empty: a name the file does not hold): recorded, its delay
  // waited, and the end of the call after the last try or a ban.
  SshAuth Failed(const std::string& account);

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  std::string address_;
  std::function<void(const std::string&)> log_;
  std::function<bool()> stopped_;
  LoginDefence defence_;
  int tries_ = 0;
};

}  // namespace bbshost
