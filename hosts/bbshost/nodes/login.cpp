#include "hosts/bbshost/nodes/login.h"

#include <string>

#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/nodes/node_call.h"

namespace bbshost {

namespace {

constexpr int kWrongPasswordsMax = 3;
constexpr int kEmptyNamesMax = 3;

}  // namespace

bool NodeCall::ReadPassword(const char* prompt, Secret& out) {
  Say(prompt);
  CallerIo io = host_.Caller();
  // The typed text moves into `out`, whose buffer is wiped after use.
  out.text = *hostkit::EditLine(io, io, {kPasswordMaximum, host::kInputText, '*'});
  if (gone()) return false;
  Say("\x07\n");
  return true;
}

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

bool NodeCall::LogIn() {
  UserBase users(fs_, settings_.userBasePath);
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
      if (Register(name)) return true;
      continue;
    }
    host::UserRecord record{};
    if (!users.Read(*number, record)) return false;
    const std::string stored = host::ConstUserView(record).Name();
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
        const ClaimOutcome claim = ClaimUser(*number, stored);
        if (claim == ClaimOutcome::Taken) break;  // another name, or the same one later
        if (claim == ClaimOutcome::Failed) return false;
        std::string error;
        if (host_.LogIn(stored, Call::Login::ExistingUser, nullptr, &error, nullptr)) return true;
        Say("\x04" "The login failed; please call again later.\x07\n");
        Log("Login of " + stored + " failed: " + error);
        return false;
      }
      ++wrong;
      Log("Wrong password " + std::to_string(wrong) + " of " +
          std::to_string(kWrongPasswordsMax) + " for " + stored);
      if (wrong == kWrongPasswordsMax) {
        Log("Lockout of " + stored + ": " + std::to_string(kWrongPasswordsMax) +
            " wrong passwords, call ended");
        Say("\x04" "Three wrong passwords. Goodbye.\x07\n");
        return false;
      }
      Say("\x04" "Wrong password.\x07\n");
    }
  }
  return false;
}

std::string LoginName(std::string_view typed) {
  const auto first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(typed.substr(first, typed.find_last_not_of(' ') + 1 - first));
}

}  // namespace bbshost
