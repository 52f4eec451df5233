/*
 * Ties the parts of one call together and does the work that needs several of them at once. A
 * module command goes through the menu functions to the module runner, which gets this object as
 * its services, so what the module asks for comes back here. Logging in enters the work directory
 * and ending the call leaves it, so the commands between them share that current directory. Window
 * sizes are picked up on the way, before commands start and keys are awaited.
 */
#include "hosts/bbshost/call/standin_host.h"

#include <cstdio>
#include <utility>

#include "hostkit/ini.h"
#include "hosts/bbshost/call/logon.h"
#include "hosts/bbshost/services/questionnaire.h"

namespace bbshost {

// Members are set up in the order the header declares them. The parts take settings_ rather than
// the parameter, which has been moved from, so settings_ must come before them.
StandInHost::StandInHost(dos::FileSystem& fs, BoardSettings settings, std::string moduleDir,
                         Terminal& local)
    : fs_(fs),
      settings_(std::move(settings)),
      sides_(local),
      log_(fs, settings_.systemPath, settings_.node, sides_),
      call_(fs, settings_, log_),
      keys_(sides_, call_.user()),
      messages_(fs, settings_, log_),
      tunes_(fs, settings_, sides_, keys_, log_),
      editor_(fs, keys_, log_, call_.user()),
      menus_(log_),
      uploads_(fs, settings_, log_, sides_, keys_),
      modules_(std::move(moduleDir), log_, sides_) {
  // The folders above the board are read once for the call: the many refreshes of a call (each
  // file that another node may have made) then read only the board's own folders again.
  fs_.KeepParentsOf(settings_.systemPath);
  // The handlers hold this and use the parts at the time of the call, so data() is read afresh for
  // each command.
  menus_.Register(host::kMenuRunModule, [this](std::string_view command) {
    return modules_.Run(command, *this, call_.data());
  });
  menus_.Register(host::kMenuQuestionnaire, [this](std::string_view name) {
    // The questionnaire is the caller's: a line that has gone leaves it.
    CallerIo io(keys_, CallerIo::Ends::WithLine);
    return QuestionnaireService(fs_, *this, call_.data(), io, io).Run(name);
  });
  menus_.Register(host::kMenuUpload,
                  [this](std::string_view data) { return uploads_.Run(data); });
}

StandInHost::~StandInHost() {
  // Handlers point into modules that stay loaded: drop them before the modules go.
  keys_.ClearHandlers();
  // Members are destroyed only after this body, so the other parts still exist while the modules
  // unload.
  modules_.UnloadAll();
}

void StandInHost::SetLocalLook(const ConsoleLook& look) {
  AnsiRenderer& renderer = sides_.local().renderer;
  renderer.SetEscapes(look.escapes);
  renderer.SetColours(look.colours);
  renderer.SetRawCp437(look.rawCp437);
}

// Each side's renderer gets its own rows, but the call has one length and the caller's is applied
// last: with 50 new rows on the console and 24 on the line, the call ends up with 24.
void StandInHost::FollowWindow() {
  if (const auto rows = sides_.console().TakeWindowRows()) {
    sides_.local().renderer.SetWindowRows(*rows);
    call_.UseWindowRows(*rows);
  }
  // The caller's window (NAWS) counts the same way, from the next key the host waits for.
  if (Connection* line = sides_.remoteLine()) {
    if (const auto rows = line->TakeWindowRows()) {
      sides_.remote().renderer.SetWindowRows(*rows);
      call_.UseWindowRows(*rows);
    }
  }
}

bool StandInHost::LogIn(std::string_view name, std::string* error) {
  return LogIn(name, Call::Login::AnyName, nullptr, error, nullptr);
}

bool StandInHost::LogIn(std::string_view name, Call::Login kind,
                        const std::function<bool(host::UserRecord&)>& prepare, std::string* error,
                        bool* taken) {
  // Cleared first, so that a failure to enter the work directory can't leave an old true behind.
  if (taken != nullptr) *taken = false;
  if (!workDir_.Enter(fs_, settings_.workPath, error)) return false;
  if (call_.LogIn(name, kind, prepare, error, taken)) {
    FollowWindow();
    return true;
  }
  // A refused login puts the process back where it stood before Enter.
  workDir_.Leave();
  return false;
}

bool StandInHost::EndCall(std::string* error) {
  // The record is saved while the work directory is still current; the directory is then left even
  // when saving failed.
  const bool ended = call_.EndCall(error);
  workDir_.Leave();
  return ended;
}

void StandInHost::AttachRemote(Connection* remote) {
  // The line must be in sides_ first, because the key reader looks it up there.
  sides_.AttachRemote(remote);
  keys_.RemoteAttached();
}

void StandInHost::Announce(std::string_view text) {
  // Each setter returns the switch's former state. A module that had turned the remote side off
  // finds it off again after the text.
  const bool local = SetLocalOutput(true);
  const bool remote = SetRemoteOutput(true);
  sides_.Emit(text);
  SetLocalOutput(local);
  SetRemoteOutput(remote);
}

void StandInHost::RunLogon() {
  // Passes a check rather than a value, so input that ends during the list can be noticed.
  RunLogonCommands(fs_, settings_, *this, [this] { return keys_.ended(); });
}

int StandInHost::RunCommand(std::string_view command) {
  return MenuFunction(host::kMenuRunModule, command);
}

// Goes past the menu table, so it calls FollowWindow itself, and a handler registered over
// function 60 has no part in it. A module that ran counts as a success even when its result is -1.
bool StandInHost::RunStartCommand(std::string_view command, std::string* error) {
  FollowWindow();
  const hostkit::LoadResult run = modules_.RunReporting(command, *this, call_.data());
  if (run.ran()) return true;
  if (error != nullptr) *error = run.error;
  return false;
}

void StandInHost::CommandPrompt() {
  // The host's own prompt goes to both sides, whatever switches a module left behind.
  SetLocalOutput(true);
  SetRemoteOutput(true);
  char banner[160];
  // The precisions bound the line: with the longest name, caller, node and time it takes 149
  // characters and the closing zero, within the 160.
  std::snprintf(banner, sizeof banner, "\n\x06%.67s\x07: %.35s on node %u, %d min left\n",
                settings_.bbsName.c_str(), host::ConstUserView(call_.user()).Name().c_str(),
                settings_.node, TimeLeft());
  sides_.Emit(banner);
  for (;;) {
    // Set again on every round, since the command just run may have turned a side off.
    SetLocalOutput(true);
    SetRemoteOutput(true);
    SetColour(0x07);
    sides_.Emit("\n\x03Module command (? lists them, Enter ends the call): \x11");
    const std::string line = InputLine(200, host::kInputText);
    sides_.Emit("\x07\n");
    const auto first = line.find_first_not_of(' ');
    // A line of blanks counts as empty. Ended input gives an empty line too, so the loop can't
    // spin on it.
    if (first == std::string::npos) return;
    if (line.substr(first) == "?") {
      sides_.Emit("\x06Modules:");
      for (const std::string& name : ModuleNames(modules_.directory())) sides_.Emit(" " + name);
      sides_.Emit("\x07\n");
      continue;
    }
    RunCommand(line);
    if (keys_.ended()) return;
  }
}

int StandInHost::PostMessage(std::string_view from, std::string_view to,
                             std::string_view subject, unsigned area, bool isPrivate) {
  MessageHeader header;
  header.from = from;
  header.to = to;
  header.subject = subject;
  header.area = area;
  header.isPrivate = isPrivate;
  return messages_.Post(header);
}

int StandInHost::PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                             unsigned area, const host::NodeAddress& destination, bool attach,
                             bool crash, bool kill) {
  // The subject of an attach names the file sent with the message: only an upload may go.
  if (attach && !dos::InsideFolder(fs_, subject, settings_.uploadPath)) {
    log_.Log(0, "Netmail not posted: the attached file is not in the upload folder");
    return -1;
  }
  MessageHeader header;
  header.from = from;
  header.to = to;
  header.subject = subject;
  header.area = area;
  // There is no parameter for this: netmail is posted as private in every case.
  header.isPrivate = true;
  header.netmail = true;
  header.destination = destination;
  header.attach = attach;
  header.crash = crash;
  header.kill = kill;
  return messages_.Post(header);
}

bool StandInHost::ReadIni(std::string_view file, std::string_view key, std::string& value) {
  // Another node may have changed the file since the last look. When the key is not found, value
  // keeps what the caller put in it.
  fs_.Refresh();
  const auto found = hostkit::ReadIniValue(fs_, file, key);
  if (!found) return false;
  value = *found;
  return true;
}

bool StandInHost::WriteIni(std::string_view file, std::string_view key, std::string_view value) {
  fs_.Refresh();
  return hostkit::WriteIniValue(fs_, file, key, value);
}

}  // namespace bbshost
