// The login of an SSH call, checked while the SSH handshake runs: the SSH user name is the
// board's user name ("_" standing for a blank, so that "Ann_Lee" is Ann Lee), its password the
// user's password, checked against the user file's hash. The user name `new` (any case) needs
// no password and leads to the board's own sign-up once the call starts.
//
// As at the telnet login, three wrong passwords end the call (each logged, and the lockout);
// an unknown name counts as a wrong password, so that names can't be told from passwords.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/ssh_connection.h"

namespace bbshost {

// The SSH user name that leads to the sign-up.
inline constexpr char kSshSignUpName[] = "new";
[[nodiscard]] bool IsSshSignUp(std::string_view user);
// The board's user name an SSH user name stands for.
[[nodiscard]] std::string BoardNameOfSshUser(std::string_view user);

class SshLogin {
 public:
  // `log` takes one line for the activity log.
  SshLogin(dos::FileSystem& fs, const BoardSettings& settings,
           std::function<void(const std::string&)> log);
  [[nodiscard]] SshAuth Password(const std::string& user, const std::string& password);
  [[nodiscard]] SshAuth NoPassword(const std::string& user) const;

 private:
  SshAuth Wrong(const std::string& name);

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  std::function<void(const std::string&)> log_;
  int wrong_ = 0;
};

}  // namespace bbshost
