// A name the user file does not hold, registered as a new user with a password chosen twice.
#include <string>

#include "host/host.h"
#include "common/caller_log.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/nodes/node_call.h"

namespace bbshost {

namespace {

// A new name may not pass for someone here: a user's name or alias, the sysop's name, or the
// word the board's staff go by, all without regard to case.
bool NameTaken(UserBase& users, const BoardSettings& settings, const std::string& name,
               bool* failed) {
  if (common::CallerNamesEqual(name, settings.sysopName) || common::CallerNamesEqual(name, "Sysop")) {
    return true;
  }
  return users.FindNameOrAlias(name, failed).has_value();
}

}  // namespace

bool NodeCall::Register(const std::string& name) {
  UserBase users(fs_, settings_.userBasePath);
  bool failed = false;
  if (NameTaken(users, settings_, name, &failed) || failed) {
    Say("\x04" "That name belongs to someone here already: please choose another.\x07\n");
    Log("Registration refused: " + name + " is taken or the sysop's");
    return false;
  }
  Say("\x03" + name + " is not a user here. Register as a new user");
  if (!host_.AskYesNo(false) || gone()) {
    Say("\n");
    return false;
  }
  Say("\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    Secret first;
    Secret second;
    if (!ReadPassword("\x03" "Choose a password (4 to 32 characters): \x0F", first)) return false;
    if (first.text.size() < kPasswordMinimum) {
      Say("\x04" "A password has at least 4 characters.\x07\n");
      continue;
    }
    if (!ReadPassword("\x03" "The same password once more: \x0F", second)) return false;
    if (first.text != second.text) {
      Say("\x04" "The two passwords differ.\x07\n");
      continue;
    }
    std::string error;
    bool taken = false;
    const bool in = host_.LogIn(
        name, Call::Login::NewUser,
        [&](host::UserRecord& record) {
          return SetPassword(record, first.text, settings_.passwordCost);
        }, &error,
        &taken);
    if (in) {
      // Nobody can have logged in as the new user before this claim but with its password.
      defence_.Forgive(setup_.address);
      if (ClaimUser(host_.data().UserRecordNumber, name) == ClaimOutcome::Claimed) return true;
      line_.HangUp();
      return false;
    }
    if (taken) {
      Say("\x04" "Someone registered that name a moment ago: choose another.\x07\n");
    } else {
      Say("\x04" "The new user can't be added now; please call again later.\x07\n");
      Log("New user " + name + " not added: " + error);
      line_.HangUp();
    }
    return false;
  }
  return false;
}

}  // namespace bbshost
