#include "hosts/bbshost/nodes/ssh_login.h"

#include <algorithm>

#include "dos/ascii.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/userbase.h"

namespace bbshost {

namespace {
constexpr int kWrongPasswordsMax = 3;
}  // namespace

bool IsSshSignUp(std::string_view user) { return dos::LowerAscii(user) == kSshSignUpName; }

std::string BoardNameOfSshUser(std::string_view user) {
  std::string name(user);
  std::replace(name.begin(), name.end(), '_', ' ');
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

SshLogin::SshLogin(dos::FileSystem& fs, const BoardSettings& settings,
                   std::function<void(const std::string&)> log)
    : fs_(fs), settings_(settings), log_(std::move(log)) {}

SshAuth SshLogin::NoPassword(const std::string& user) const {
  return IsSshSignUp(user) ? SshAuth::Accept : SshAuth::Reject;
}

SshAuth SshLogin::Wrong(const std::string& name) {
  ++wrong_;
  log_("Wrong password " + std::to_string(wrong_) + " of " + std::to_string(kWrongPasswordsMax) +
       " for " + name + " (SSH)");
  if (wrong_ < kWrongPasswordsMax) return SshAuth::Reject;
  log_("Lockout of " + name + ": " + std::to_string(kWrongPasswordsMax) +
       " wrong passwords, call ended");
  return SshAuth::HangUp;
}

SshAuth SshLogin::Password(const std::string& user, const std::string& password) {
  if (IsSshSignUp(user)) return SshAuth::Accept;
  const std::string name = BoardNameOfSshUser(user);
  if (name.empty() || name.size() >= host::user::kNameWidth) return Wrong("an unknown user");
  UserBase users(fs_, settings_.userBasePath);
  bool failed = false;
  const auto number = users.Find(name, &failed);
  if (failed) {
    log_("SSH login of " + name + " failed: the user file can't be read");
    return SshAuth::HangUp;
  }
  host::UserRecord record{};
  if (!number) return Wrong("an unknown user (" + name.substr(0, 40) + ")");
  if (!users.Read(*number, record)) return SshAuth::HangUp;
  const std::string stored = host::ConstUserView(record).Name();
  if (!HasPassword(record)) {
    log_("Login refused for " + stored + ": no password set");
    return SshAuth::HangUp;
  }
  if (CheckPassword(record, password) != PasswordCheck::Right) return Wrong(stored);
  return SshAuth::Accept;
}

}  // namespace bbshost
