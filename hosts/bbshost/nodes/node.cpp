#include "hosts/bbshost/nodes/node.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sodium.h>

#include "dos/ascii.h"
#include "host/host.h"
#include "hosts/bbshost/nodes/claims.h"
#include "hostkit/dialogue.h"
#include "hosts/bbshost/board/passwords.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/line/telnet.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/nodes/node_link.h"
#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/nodes/online_commands.h"

namespace bbshost {

namespace {

constexpr int kNegotiateMs = 1500;
constexpr int kProbeMs = 700;
constexpr int kWatchMs = 500;
// How long a module may go on reading after the line has gone before the node ends the call
// itself; well within the listener's wait for its nodes when it stops.
constexpr std::chrono::seconds kGoneGrace{3};
constexpr int kWrongPasswordsMax = 3;
// The speed a telnet call has in the caller log: any nonzero speed marks a remote login there,
// and telnet has none of its own.
constexpr std::uint32_t kTelnetBaud = 115200;
constexpr int kEmptyNamesMax = 3;
// Local output from the console's terminal sequences: the same as the caller's.
constexpr int kSequenceWaitMs = 40;

// Wipes a password from memory once it has been used.
struct Secret {
  std::string text;
  ~Secret() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

class NodeCall {
 public:
  NodeCall(dos::FileSystem& fs, const NodeSetup& setup, TelnetConnection& line,
           NodeConsole& console, StandInHost& host)
      : fs_(fs), setup_(setup), settings_(setup.settings), line_(line), console_(console),
        host_(host), link_(setup.statusFd),
        others_(host, link_, setup.settings.node, [this] { return gone() || ending_; }) {}

  int Run();

 private:
  void ChooseTerminal();
  bool LogIn();
  bool Register(const std::string& name);
  // Claims the user for this node, so that no other node logs the user in meanwhile: Taken
  // tells the caller (and the log) where the user is on line.
  ClaimOutcome ClaimUser(std::size_t record, const std::string& name);
  // A password typed without echo (a "*" a character); nothing when the call ended meanwhile.
  bool ReadPassword(const char* prompt, Secret& out);
  void AdjustForTerminal();
  // Tells the other nodes who is on line here, and lets their messages in.
  void JoinOthers();
  // The menu's key; messages that come meanwhile are shown above the prompt drawn again.
  [[nodiscard]] int MenuKey();
  void RunMenus();
  void Watch();
  // Saves the call and ends the node's process (a module that does not leave a gone line).
  [[noreturn]] void Abandon();
  void Say(const std::string& text) { host_.Announce(text); }
  [[nodiscard]] bool gone() const { return !line_.connected() || host_.inputEnded(); }
  void Log(const std::string& text) { host_.Log(0, text); }

  dos::FileSystem& fs_;
  const NodeSetup& setup_;
  const BoardSettings& settings_;
  TelnetConnection& line_;
  NodeConsole& console_;
  StandInHost& host_;
  NodeLink link_;
  OnlineCommands others_;
  std::string doingBeforeHotKey_;
  TerminalKind terminal_;
  OnlineClaim online_;
  bool warned_ = false;
  bool ending_ = false;
  std::optional<std::chrono::steady_clock::time_point> goneAt_;  // the line seen gone
};

void NodeCall::Watch() {
  link_.Pump();
  if (ending_ || !line_.connected()) {
    // The line has gone, yet something still waits for keys. Every read now gives Esc, the
    // sysop's, which ends every module of the board in a moment; a module that keeps on
    // reading all the same is left behind: the call is saved and the node ends.
    const auto now = std::chrono::steady_clock::now();
    if (!goneAt_) goneAt_ = now;
    if (now - *goneAt_ >= kGoneGrace) Abandon();
    return;
  }
  auto end = [&](const std::string& text, const std::string& logLine) {
    ending_ = true;
    Say(text);
    Log(logLine);
    line_.HangUp();
  };
  if (setup_.stop != nullptr && *setup_.stop != 0) {
    end("\n\x04The board is closing now. Goodbye!\x07\n", "Call ended: the board is closing");
    return;
  }
  if (host_.loggedIn() && host_.TimeLeft() <= 0) {
    end("\n\x04Your time is up for this call. Goodbye!\x07\n", "Time is up: call ended");
    return;
  }
  // A sysop typing at the node (a chat) keeps the call alive too.
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - std::max(line_.lastKeyTime(), console_.lastKeyTime()));
  switch (IdleCheck(idle, warned_, settings_.idleMinutes)) {
    case IdleStep::Warn:
      warned_ = true;
      Say("\n\x0E\aAre you still there? Press a key, or the call ends in a minute.\x07\n");
      break;
    case IdleStep::HangUp:
      end("\n\x04No key for a while: the call ends. Goodbye!\x07\n", "Idle caller: call ended");
      break;
    case IdleStep::None:
      if (idle < std::chrono::minutes(settings_.idleMinutes)) warned_ = false;
      break;
  }
}

void NodeCall::Abandon() {
  Log("A module went on waiting for keys after the line had gone: call ended");
  std::string error;
  const bool saved = host_.EndCall(&error);
  if (!saved) Log("The call's records were not all saved: " + error);
  console_.Flush();
  // The module never returns: the node's process ends here, its call saved.
  std::_Exit(saved ? 0 : 1);
}

void NodeCall::ChooseTerminal() {
  const std::string& type = line_.session().terminalType();
  if (const auto known = TerminalKindFor(type)) {
    terminal_ = *known;
  } else {
    terminal_.cursor = line_.ProbeCursor(kProbeMs);
    terminal_.rawCp437 = false;
  }
  auto apply = [&] {
    host_.SetRemoteRawCp437(terminal_.rawCp437);
    line_.SetRawCp437(terminal_.rawCp437);
  };
  apply();
  // Two lines, each within 80 columns whatever type the terminal gives (at most 40 shown).
  char text[200];
  const auto size = line_.session().windowSize();
  std::snprintf(text, sizeof text, "\x07Your terminal: %.40s, %dx%d\n%s, characters %s.\n",
                type.empty() ? "no type given" : type.c_str(), size ? size->columns : 0,
                size ? size->rows : 0,
                terminal_.cursor ? "ANSI with cursor addressing" : "A line terminal",
                terminal_.rawCp437 ? "as code page 437" : "as UTF-8");
  Say(text);
  Say("\x03" "Change it");
  if (!host_.AskYesNo(false) || gone()) {
    Say("\n");
    return;
  }
  Say("\n\x03" "Cursor addressing (ANSI)");
  terminal_.cursor = host_.AskYesNo(terminal_.cursor);
  Say("\n\x03" "Characters as code page 437 bytes (a BBS terminal)");
  terminal_.rawCp437 = host_.AskYesNo(terminal_.rawCp437);
  Say("\n");
  apply();
}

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

bool NodeCall::Register(const std::string& name) {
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
        [&](host::UserRecord& record) { return SetPassword(record, first.text); }, &error,
        &taken);
    if (in) {
      // Nobody can have logged in as the new user before this claim but with its password.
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

void NodeCall::AdjustForTerminal() {
  const auto size = line_.session().windowSize();
  host_.UseCallerTerminal(size ? std::optional<int>(size->rows) : std::nullopt, terminal_.cursor);
}

void NodeCall::JoinOthers() {
  const host::ConstUserView user(*host_.data().CurrentUser);
  const std::string alias = user.Alias();
  link_.Status("N " + (settings_.whoShowsAlias && !alias.empty() ? alias : user.Name()));
  if (settings_.whoHidesSysop && dos::LowerAscii(user.Name()) == dos::LowerAscii(settings_.sysopName)) {
    link_.Status("H");
  }
  // The sysop's hot keys start the chats: while one runs, the caller is chatting with the sysop.
  host_.SetHotKeyReport([this](bool running) {
    if (running) {
      doingBeforeHotKey_ = link_.Doing(std::string(kChattingText));
    } else {
      link_.Doing(doingBeforeHotKey_);
    }
  });
  host_.SetPromptVisitor([this] { return others_.ShowNotes(); });
}

int NodeCall::MenuKey() {
  for (;;) {
    if (others_.ShowNotes()) Say("\n\x03" "Your choice: \x0F");
    if (const auto key = host_.ReadKeyWithin(kWatchMs)) return *key;
    if (gone()) return host::kKeyEsc;
  }
}

void NodeCall::RunMenus() {
  const MenuAccess may = [this](std::uint16_t level, std::uint32_t flags) {
    return host_.CheckAccess(level, flags);
  };
  std::vector<const Menu*> path{setup_.menus->Find(kFirstMenu)};
  bool show = true;
  while (!gone() && !path.empty()) {
    const Menu& menu = *path.back();
    host_.SetLocalOutput(true);
    host_.SetRemoteOutput(true);
    host_.SetColour(0x07);
    if (show) {
      Say("\n\x06" + (menu.title.empty() ? menu.name : menu.title) + "\x07\n\n");
      for (const MenuEntry* entry : UsableEntries(menu, may)) {
        Say(std::string("  \x05") + entry->key + "\x07  " + entry->text + "\n");
      }
      Say("\n\x03" "Your choice: \x0F");
      show = false;
    }
    const int key = MenuKey();
    if (gone()) return;
    const MenuEntry* entry = ChooseEntry(menu, key, may);
    if (entry == nullptr) {
      // Enter or "?" shows the menu again (after a sysop's chat cleared the screen, say); any
      // other key no usable entry has does nothing.
      if (key == host::kKeyEnter || key == '?') {
        Say("\n");
        show = true;
      }
      continue;
    }
    Say(std::string(1, entry->key) + "\x07\n");
    show = true;
    switch (entry->action) {
      case MenuAction::Module:
        link_.Doing(entry->argument);
        host_.RunCommand(entry->argument);
        link_.Doing("");
        break;
      case MenuAction::Questionnaire:
        link_.Doing("questionnaire " + entry->argument);
        (void)host_.MenuFunction(12, entry->argument);
        link_.Doing("");
        break;
      case MenuAction::Menu:
        if (const Menu* next = setup_.menus->Find(entry->argument)) path.push_back(next);
        break;
      case MenuAction::Back:
        if (path.size() > 1) path.pop_back();
        break;
      case MenuAction::Who:
        others_.Who();
        break;
      case MenuAction::Message:
        others_.Message();
        break;
      case MenuAction::ToggleMessages:
        others_.ToggleMessages();
        break;
      case MenuAction::LogOff:
        Say("\x06" "Goodbye, and thanks for calling!\x07\n");
        return;
    }
  }
}

int NodeCall::Run() {
  host_.SetWatch(kWatchMs, [this] { Watch(); });
  host_.SetLineSpeed(kTelnetBaud);
  char banner[160];
  std::snprintf(banner, sizeof banner, "\x0C\x06%.67s\x07, node %u\n\n", settings_.bbsName.c_str(),
                settings_.node);
  Say(banner);
  ChooseTerminal();
  if (gone() || !LogIn()) {
    link_.Status("E");
    line_.HangUp();
    return 0;
  }
  link_.Status("U " + host::ConstUserView(*host_.data().CurrentUser).Name());
  JoinOthers();
  AdjustForTerminal();
  link_.Doing("logon commands");
  host_.RunLogon();
  link_.Doing("");
  RunMenus();
  // The caller has gone or is going: the listener may keep a new caller waiting for this node.
  link_.Status("E");
  std::string error;
  const bool saved = host_.EndCall(&error);
  if (!saved) {
    Log("The call's records were not all saved: " + error);
    // Also on standard error (the listener's journal): the activity log may be what failed.
    std::fprintf(stderr, "bbshost: node %u: %s\n", setup_.settings.node, error.c_str());
  }
  line_.HangUp();
  return saved ? 0 : 1;
}

}  // namespace

NodeConsole::NodeConsole(int fd, const Connection& line)
    : stream_(fd, fd, kSequenceWaitMs, true), line_(line),
      lastKey_(std::chrono::steady_clock::now()) {}

KeyEvent NodeConsole::ReadKey(int timeoutMs) {
  if (!line_.connected()) return {KeyStatus::Ended, {}};
  const KeyEvent event = stream_.ReadKey(timeoutMs);
  if (event.status == KeyStatus::Key) lastKey_ = std::chrono::steady_clock::now();
  // The listener going away leaves the call to the caller: no keys, but no end either.
  if (event.status == KeyStatus::Ended) return {KeyStatus::Timeout, {}};
  return event;
}

IdleStep IdleCheck(std::chrono::seconds idle, bool warned, int idleMinutes) {
  const std::chrono::minutes limit(idleMinutes);
  if (idle >= limit + std::chrono::minutes(1) && warned) return IdleStep::HangUp;
  if (idle >= limit && !warned) return IdleStep::Warn;
  return IdleStep::None;
}

std::string LoginName(std::string_view typed) {
  const auto first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(typed.substr(first, typed.find_last_not_of(' ') + 1 - first));
}

std::optional<TerminalKind> TerminalKindFor(std::string_view terminalType) {
  const std::string type = dos::LowerAscii(terminalType);
  auto starts = [&](std::string_view prefix) { return type.rfind(prefix, 0) == 0; };
  // Terminals made for boards: they draw code page 437 themselves.
  for (const char* bbs : {"ansi", "pc-ansi", "ansi-bbs", "scoansi", "cterm", "qodem", "netrunner",
                          "mtelnet"}) {
    if (type == bbs) return TerminalKind{true, true};
  }
  if (starts("syncterm")) return TerminalKind{true, true};
  for (const char* plain : {"xterm", "vt1", "vt2", "vt3", "vt4", "vt5", "linux", "screen",
                            "tmux", "rxvt", "putty", "konsole", "gnome", "alacritty", "kitty",
                            "foot", "wezterm", "st-", "eterm", "cygwin"}) {
    if (starts(plain)) return TerminalKind{true, false};
  }
  for (const char* line : {"dumb", "tty33", "glass", "network"}) {
    if (type == line) return TerminalKind{false, false};
  }
  return std::nullopt;
}

int RunNode(dos::FileSystem& fs, const NodeSetup& setup) {
  TelnetConnection line(setup.socketFd);
  line.Negotiate(kNegotiateMs);
  NodeConsole console(setup.consoleFd, line);
  console.SetRawCp437(setup.look.rawCp437);
  int status = 0;
  {
    StandInHost host(fs, setup.settings, setup.moduleDir, console);
    // The listener keeps the screen by its clear sequence: the local side always has escapes.
    ConsoleLook local = setup.look;
    local.escapes = true;
    host.SetLocalLook(local);
    host.AttachRemote(&line);
    NodeCall call(fs, setup, line, console, host);
    status = call.Run();
  }
  console.Flush();
  return status;
}

}  // namespace bbshost
