/*
 * Takes a caller from the connection to a logged-in user, or ends the call. LogIn branches first:
 * a caller whom SSH has already let in by name goes straight to LogInSshUser, the others are asked
 * for a name and then a password. Both paths claim the user record for this node before the host
 * logs the user in, so a claim that isn't won stops the login. Each wrong password or unknown name
 * passes through Failed, which records it with the login defence and makes the caller wait.
 * AddSshKey stands apart: it serves a user who is already on line.
 */
#include "hosts/bbshost/nodes/login.h"

#include <algorithm>
#include <string>

#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/nodes/node_call.h"
#include "hosts/bbshost/line/ssh_server.h"
#include "hosts/bbshost/nodes/ssh_login.h"

namespace bbshost {

namespace {

// Unknown names, locked accounts and wrong passwords all draw on this one count, which runs for
// the whole call and does not start again with another name.
constexpr int kWrongPasswordsMax = 3;
constexpr int kEmptyNamesMax = 3;
// The longest public key line a caller may paste (Ed25519 and ECDSA keys with a comment).
constexpr std::size_t kSshKeyLineMax = 255;

}  // namespace

// False means the caller went while typing, so that the cut-off text is not checked and counted as
// a wrong password.
bool NodeCall::ReadPassword(const char* prompt, Secret& out) {
  Say(prompt);
  CallerIo io = host_.Caller();
  // The typed text moves into `out`, whose buffer is wiped after use.
  out.text = *hostkit::EditLine(io, io, {kPasswordMaximum, host::kInputText, '*'});
  if (gone()) return false;
  Say("\x07\n");
  return true;
}

// Tells the caller and the log why a claim was not won; the calling method only decides whether to
// ask again or give up. The node number is used just for Taken, the error text just for Failed.
ClaimOutcome NodeCall::ClaimUser(std::size_t record, const std::string& name) {
  unsigned node = 0;
  std::string error;
  const ClaimOutcome outcome =
      online_.Claim(fs_, settings_.systemPath, record, settings_.node, &node, &error);
  if (outcome == ClaimOutcome::Taken) {
    const std::string where = "already on line at node " + std::to_string(node);
    Say("\x04" + name + " is " + where + ".\x07\n");
    Log("Login refused for " + name + ": " + where);
  } else if (outcome == ClaimOutcome::Failed) {
    Say("\x04" "The login failed; please call again later.\x07\n");
    Log("Login of " + name + " failed: " + error);
  }
  return outcome;
}

// No password is asked here, as the SSH login came before the call. The name is looked up again
// because the record number is needed for the claim, and a user who can't be found now is handled
// like a file that can't be read.
bool NodeCall::LogInSshUser(UserBase& users) {
  const std::string name = BoardNameOfSshUser(sshUser_);
  bool failed = false;
  const auto number = users.Find(name, &failed);
  host::UserRecord record{};
  if (failed || !number || !users.Read(*number, record)) {
    Say("\x04" "The user file can't be read now; please call again later.\x07\n");
    return false;
  }
  const std::string stored = host::ConstUserView(record).Name();
  if (ClaimUser(*number, stored) != ClaimOutcome::Claimed) return false;
  std::string error;
  if (host_.LogIn(stored, Call::Login::ExistingUser, nullptr, &error, nullptr)) return true;
  Say("\x04" "The login failed; please call again later.\x07\n");
  Log("Login of " + stored + " failed: " + error);
  return false;
}

// Needs a call that came over SSH under a user's own name: a telnet call has an empty sshUser_,
// and a sign-up call is refused too. An empty line leaves without a message.
void NodeCall::AddSshKey() {
  if (sshUser_.empty() || IsSshSignUp(sshUser_)) {
    Say("\x04" "Keys are added in a call over SSH, logged in by name.\x07\n");
    return;
  }
  Say("\x03" "Your public key (one line, as in your .pub file):\n\x0F");
  const std::string typed = host_.InputLine(kSshKeyLineMax, host::kInputText);
  Say("\x07\n");
  if (gone() || typed.empty()) return;
  const auto key = PublicKeyLine(typed);
  if (!key) {
    Say("\x04" "That is no Ed25519 or ECDSA public key.\x07\n");
    return;
  }
  std::string error;
  // The qualifier is needed: inside this method the plain name would find the member itself, not
  // the function of the namespace.
  if (!bbshost::AddSshKey(fs_, settings_, host_.data().UserRecordNumber, *key, &error)) {
    Say("\x04" "The key can't be added now.\x07\n");
    Log("SSH key not added: " + error);
    return;
  }
  // The literal is split after the colour code because a hex escape takes in every hex digit that
  // follows, and the A of "Added" is one.
  Say("\x06" "Added: from now on SSH takes this key for your login.\x07\n");
  // The fingerprint is the one `ssh-keygen -l` shows for the caller's .pub file.
  Log("SSH key added: " + PublicKeyLineFingerprint(*key) + " (" + key->substr(0, key->find(' ')) +
      ")");
}

bool NodeCall::LogIn() {
  UserBase users(fs_, settings_.userBasePath);
  const bool signUp = !sshUser_.empty() && IsSshSignUp(sshUser_);
  if (!sshUser_.empty() && !signUp) return LogInSshUser(users);
  if (signUp) Say("\x03" "A new user: choose the name you will be known by here.\n");
  int wrong = 0;
  int empty = 0;
  while (!gone()) {
    host_.SetColour(0x07);
    Say("\n\x03" "Your name: \x0F");
    const std::string name =
        LoginName(host_.InputLine(host::user::kNameWidth - 1, host::kInputName));
    Say("\x07\n");
    if (gone()) return false;
    if (name.empty()) {
      // Empty names have a count of their own and cost no password try; the third in a call ends
      // it.
      if (++empty == kEmptyNamesMax) return false;
      continue;
    }
    bool failed = false;
    const auto number = users.Find(name, &failed);
    if (failed) {
      Say("\x04" "The user file can't be read now; please call again later.\x07\n");
      return false;
    }
    if (!number) {
      // A name the file does not hold costs a guesser what a wrong password costs: the time of
      // a hash, the delay, and one of the call's tries, so names are found no faster than
      // passwords.
      CheckNoOnesPassword(name, settings_.passwordCost);
      // The account is empty because no user has this name, so the failure is recorded with the
      // address alone to go by.
      if (!Failed("")) return false;
      if (++wrong == kWrongPasswordsMax) return EndTries("");
      // Registration is offered only while tries are left: with a limit of 3, a first and a second
      // unknown name get here, a third ends the call above.
      if (Register(name)) return true;
      continue;
    }
    if (signUp) {
      // The SSH login checks the passwords: a user calls with the name as the SSH user.
      Say("\x04" + name.substr(0, 40) + " is a user here already: choose another name.\x07\n");
      continue;
    }
    host::UserRecord record{};
    if (!users.Read(*number, record)) return false;
    const std::string stored = host::ConstUserView(record).Name();
    // Checked before the password prompt, so even the right password does not get in while the
    // lock lasts.
    if (defence_.LockedUntil(stored)) {
      Say("\x04" + stored + " is locked after too many wrong passwords; please call again later.\x07\n");
      Log("Login refused for " + stored + ": locked after wrong passwords");
      if (++wrong == kWrongPasswordsMax) return EndTries("");
      continue;
    }
    if (!HasPassword(record)) {
      Say("\x04" "This user has no password for calls from outside; ask the sysop for one.\x07\n");
      Log("Login refused for " + stored + ": no password set");
      return false;
    }
    // A wrong password asks for the password again, not for the name: the caller mistyped it.
    for (;;) {
      Secret password;
      if (!ReadPassword("\x03" "Password: \x0F", password)) return false;
      if (CheckPassword(record, password.text) == PasswordCheck::Right) {
        defence_.Succeed(stored);
        const ClaimOutcome claim = ClaimUser(*number, stored);
        if (claim == ClaimOutcome::Taken) break;  // another name, or the same one later
        if (claim == ClaimOutcome::Failed) return false;
        // Only here is the plain password at hand and known to be right, which a new hash needs.
        Rehash(users, *number, record, password.text);
        std::string error;
        if (host_.LogIn(stored, Call::Login::ExistingUser, nullptr, &error, nullptr)) return true;
        Say("\x04" "The login failed; please call again later.\x07\n");
        Log("Login of " + stored + " failed: " + error);
        return false;
      }
      ++wrong;
      Log("Wrong password " + std::to_string(wrong) + " of " +
          std::to_string(kWrongPasswordsMax) + " for " + stored);
      // Comes before the limit is tested, so the last wrong password is also recorded and delayed.
      if (!Failed(stored)) return false;
      if (wrong == kWrongPasswordsMax) return EndTries(stored);
      Say("\x04" "Wrong password.\x07\n");
    }
  }
  return false;
}

// False means the call is over, by a ban or because the caller went during the delay, and LogIn
// must return at once. A ban hangs up without the delay.
bool NodeCall::Failed(const std::string& account) {
  bool saved = true;
  const FailureVerdict verdict = defence_.Fail(setup_.address, account, &saved);
  if (!saved) Log("The login defence's state can't be written: " + std::string(kAttemptsFileName));
  if (verdict.locked) {
    Log("Account " + account + " locked: " + std::to_string(verdict.accountFailures) +
        " wrong passwords");
  }
  if (verdict.banned) {
    Log("Address " + setup_.address + " banned: " + std::to_string(verdict.addressFailures) +
        " failed logins");
    Say("\x04" "Too many failed logins from your address. Please call again later.\x07\n");
    line_.HangUp();
    return false;
  }
  return Pause(verdict.delay);
}

// Waits in slices of at most 100 ms, so a hang-up is noticed soon: 250 ms becomes about 100, 100
// and 50. Both outputs are flushed first, so that earlier text does not sit out the wait. Keys
// typed meanwhile are dropped, and since one may end a slice early, the time left is worked out
// anew from the fixed end.
bool NodeCall::Pause(std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  console_.Flush();
  line_.Flush();
  for (;;) {
    Watch();
    if (gone()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    (void)line_.ReadKey(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

// Returns false in every case, so that LogIn can return its result directly.
bool NodeCall::EndTries(const std::string& account) {
  const std::string tries = std::to_string(kWrongPasswordsMax);
  Log(account.empty() ? "Lockout: " + tries + " failed logins, call ended"
                      : "Lockout of " + account + ": " + tries + " wrong passwords, call ended");
  Say("\x04" "Three failed logins. Goodbye.\x07\n");
  return false;
}

// A failure is only logged, and the login goes on.
void NodeCall::Rehash(UserBase& users, std::size_t number, host::UserRecord& record,
                      const std::string& password) {
  if (!NeedsRehash(record, settings_.passwordCost)) return;
  const std::string name = host::ConstUserView(record).Name();
  if (!SetPassword(record, password, settings_.passwordCost) || !users.Write(number, record)) {
    Log("The password hash of " + name + " was not renewed");
    return;
  }
  Log("Password hash of " + name + " renewed at the board's cost");
}

std::string LoginName(std::string_view typed) {
  const auto first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  Ann Lee " the first non-blank is at 2 and the last at 8, so 8 + 1 - 2 = 7 characters
  // are kept; the blank inside the name stays.
  return std::string(typed.substr(first, typed.find_last_not_of(' ') + 1 - first));
}

}  // namespace bbshost
