/*
 * Decides whether an SSH client gets in, and keeps the users' public keys on disk. The client's
 * user name is turned into a board name and looked up in the user file, and the answer goes back
 * as an SshAuth verdict. Wrong passwords and unknown names pass through Failed, which records them
 * in defence_ and holds back or ends the login, while a proven key or right password is reported
 * with Succeed. AddSshKey writes the file that PublicKey reads; both find it by record number
 * through SshKeyFile.
 */
#include "hosts/bbshost/nodes/ssh_login.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "dos/ascii.h"
#include "hosts/bbshost/board/board_file.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/line/ssh_server.h"

namespace bbshost {

namespace {
// The limit for tries_, which is not reset here: wrong passwords, unknown names and passwords
// offered for a locked account all count towards it.
constexpr int kTriesMax = 3;
// Bounds how long a stop can go unnoticed while Failed holds back its answer.
constexpr auto kPauseSlice = std::chrono::milliseconds(100);
}  // namespace

bool IsSshSignUp(std::string_view user) { return dos::LowerAscii(user) == kSshSignUpName; }

std::string BoardNameOfSshUser(std::string_view user) {
  std::string name(user);
  // Underscores stand in for the spaces of board names: "_john_smith_" becomes " john smith " and,
  // trimmed, "john smith". A name of nothing but underscores or spaces comes out empty.
  std::replace(name.begin(), name.end(), '_', ' ');
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

std::string SshKeyFile(const BoardSettings& settings, std::size_t record) {
  char name[32];
  // Record 7 gives SSHKEYS\U00007.PUB below the system path.
  std::snprintf(name, sizeof name, "SSHKEYS\\U%05zu.PUB", record);
  return settings.systemPath + name;
}

bool AddSshKey(dos::FileSystem& fs, const BoardSettings& settings, std::size_t record,
               const std::string& key, std::string* error) {
  if (const auto folder = fs.HostPath(settings.systemPath + "SSHKEYS")) {
    std::error_code failure;
    // A failure here is not reported by itself; it shows when the key file can't be opened.
    std::filesystem::create_directories(*folder, failure);
  }
  // The folder was made directly on the host and not through fs, so fs has to look again before
  // the path is opened.
  fs.Refresh();
  const std::string path = SshKeyFile(settings, record);
  dos::File file = OpenOrCreate(fs, path, Readers::OwnerOnly);
  std::string before;
  if (!file.ok() || !file.ReadToEnd(before)) {
    *error = "can't open " + path;
    return false;
  }
  for (std::size_t at = 0; at < before.size();) {
    const auto end = before.find('\n', at);
    // Whole lines are compared, so a key that merely begins like another is still added. One
    // already there counts as success and is not written twice.
    if (before.compare(at, (end == std::string::npos ? before.size() : end) - at, key) == 0) {
      return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // If the last line lacks its newline, one is written first so that two keys don't run together:
  // "A" followed by key B becomes "A\nB\n".
  const std::string line = (before.empty() || before.back() == '\n' ? "" : "\n") + key + "\n";
  // The result of Close counts too, since a write error may only show there.
  if (file.WriteAt(before.size(), line.data(), line.size()) != static_cast<long>(line.size()) ||
      !file.Close()) {
    *error = "can't write " + path;
    return false;
  }
  return true;
}

SshLogin::SshLogin(dos::FileSystem& fs, const BoardSettings& settings, std::string address,
                   std::function<void(const std::string&)> log, std::function<bool()> stopped)
    : fs_(fs), settings_(settings), address_(std::move(address)), log_(std::move(log)),
      stopped_(std::move(stopped)), defence_(fs, settings.systemPath, settings.defence) {}

SshAuth SshLogin::NoPassword(const std::string& user) const {
  return IsSshSignUp(user) ? SshAuth::Accept : SshAuth::Reject;
}

SshAuth SshLogin::PublicKey(const std::string& user, const std::string& key,
                            const std::string& /*fingerprint*/, bool proven) {
  // The sign-up name stands for no user record, so there are no keys to compare; it gets in
  // through NoPassword or Password.
  if (IsSshSignUp(user)) return SshAuth::Reject;
  const std::string name = BoardNameOfSshUser(user);
  if (name.empty() || name.size() >= host::user::kNameWidth) return SshAuth::Reject;
  UserBase users(fs_, settings_.userBasePath);
  bool failed = false;
  const auto number = users.Find(name, &failed);
  host::UserRecord record{};
  // An unreadable user file, an unknown name and an unreadable record give the client the same
  // plain refusal.
  if (failed || !number || !users.Read(*number, record)) return SshAuth::Reject;
  // The defence is asked under the name as the record spells it, so that different spellings by
  // the client share one count.
  const std::string stored = host::ConstUserView(record).Name();
  const auto keys = fs_.ReadWholeFile(SshKeyFile(settings_, *number));
  if (!keys) return SshAuth::Reject;
  bool known = false;
  for (std::size_t at = 0; at < keys->size() && !known;) {
    const auto end = keys->find('\n', at);
    const std::string_view line = std::string_view(*keys).substr(
        at, (end == std::string::npos ? keys->size() : end) - at);
    known = PublicKeyLine(line) == key;
    // Without a final newline the last line is still compared, and setting `at` to the size then
    // ends the loop.
    at = end == std::string::npos ? keys->size() : end + 1;
  }
  if (!known) return SshAuth::Reject;
  // A lock shuts out keys as well as passwords. It is tested after the match, so a client without
  // a matching key gets the same refusal whether or not the account is locked.
  if (defence_.LockedUntil(stored)) {
    log_("Login refused for " + stored + ": locked after wrong passwords");
    return SshAuth::HangUp;
  }
  // Unproven, the client has only asked whether this key would do. Accept lets it go on to sign,
  // but the success is not recorded before the proof.
  if (proven) defence_.Succeed(stored);
  return SshAuth::Accept;
}

SshAuth SshLogin::Failed(const std::string& account) {
  bool saved = true;
  // `account` is empty for an unknown name, so that the failure is not booked under any user.
  const FailureVerdict verdict = defence_.Fail(address_, account, &saved);
  if (!saved) log_("The login defence's state can't be written: " + std::string(kAttemptsFileName));
  if (verdict.locked) {
    log_("Account " + account + " locked: " + std::to_string(verdict.accountFailures) +
         " wrong passwords");
  }
  // A ban ends the connection at once; a lock alone does not, and the tries below still run.
  if (verdict.banned) {
    log_("Address " + address_ + " banned: " + std::to_string(verdict.addressFailures) +
         " failed logins");
    return SshAuth::HangUp;
  }
  const std::string tries = std::to_string(kTriesMax);
  // The first and second failures wait out the delay and may try again; the third hangs up without
  // waiting.
  if (++tries_ == kTriesMax) {
    log_(account.empty() ? "Lockout: " + tries + " failed logins, call ended"
                         : "Lockout of " + account + ": " + tries + " wrong passwords, call ended");
    return SshAuth::HangUp;
  }
  // The delay holds the answer back: the client can't try again before it is over.
  const auto until = std::chrono::steady_clock::now() + verdict.delay;
  // An empty stopped_ would throw when called, hence the test before it. A delay of 250 ms is
  // slept as about 100, 100 and 50 ms.
  while (std::chrono::steady_clock::now() < until && !(stopped_ && stopped_())) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kPauseSlice, until - std::chrono::steady_clock::now()));
  }
  return SshAuth::Reject;
}

SshAuth SshLogin::Password(const std::string& user, const std::string& password) {
  // There is no account to check against, so whatever password the client sends for the sign-up
  // name is accepted.
  if (IsSshSignUp(user)) return SshAuth::Accept;
  const std::string name = BoardNameOfSshUser(user);
  UserBase users(fs_, settings_.userBasePath);
  bool failed = false;
  // A name that is empty or too long is not looked up; it leaves `failed` false and is handled
  // like an unknown user.
  const auto number = name.empty() || name.size() >= host::user::kNameWidth
                          ? std::nullopt
                          : users.Find(name, &failed);
  if (failed) {
    log_("SSH login of " + name + " failed: the user file can't be read");
    return SshAuth::HangUp;
  }
  host::UserRecord record{};
  if (!number) {
    // As at the telnet login: a name the file does not hold costs what a wrong password does.
    CheckNoOnesPassword(password, settings_.passwordCost);
    // The name comes from the client and may be long, so the log gets 40 bytes of it at most.
    log_("Wrong password for an unknown user (" + name.substr(0, 40) + ") (SSH)");
    return Failed("");
  }
  if (!users.Read(*number, record)) return SshAuth::HangUp;
  const std::string stored = host::ConstUserView(record).Name();
  if (defence_.LockedUntil(stored)) {
    log_("Login refused for " + stored + ": locked after wrong passwords");
    // The password is not checked and defence_ records no failure, but the try counts: the third
    // one ends the connection.
    return ++tries_ == kTriesMax ? SshAuth::HangUp : SshAuth::Reject;
  }
  if (!HasPassword(record)) {
    log_("Login refused for " + stored + ": no password set");
    return SshAuth::HangUp;
  }
  if (CheckPassword(record, password) != PasswordCheck::Right) {
    // Failed raises tries_ only afterwards, so the first wrong password is logged as 1 of 3.
    log_("Wrong password " + std::to_string(tries_ + 1) + " of " + std::to_string(kTriesMax) +
         " for " + stored + " (SSH)");
    return Failed(stored);
  }
  defence_.Succeed(stored);
  // A new hash needs the clear password, which is at hand only now that it has proved right. If
  // the renewal fails, that is logged and the login still succeeds.
  if (NeedsRehash(record, settings_.passwordCost)) {
    const bool renewed = SetPassword(record, password, settings_.passwordCost) &&
                         users.Write(*number, record);
    log_(renewed ? "Password hash of " + stored + " renewed at the board's cost"
                 : "The password hash of " + stored + " was not renewed");
  }
  return SshAuth::Accept;
}

}  // namespace bbshost
