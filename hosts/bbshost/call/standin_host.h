// The stand-in host: the services of the module interface on a board directory, for one call.
//
// StandInHost is a thin facade: each service is handed to the part that does that job.
//   Sides           the two sides: terminals, renderers, output switches
//   KeyInput        keys from both sides, hot-key dispatch, the dialogues
//   Call            login, the caller's time, the user record, the end of the call
//   MenuFunctions   menu functions by number; 60 runs a module (ModuleRunner)
//   MessageService  message areas, posting from MSGTMP
//   TunePlayer      tunes
//   MessageEditor   the caller's line editor for messages (MSGINF in, MSGTMP out)
//   WorkDirectory   the node's work directory as the current directory of the call
//   ActivityLog     the board's activity log
// A call: LogIn, then module commands through menu function 60 (RunCommand, the CommandPrompt),
// then EndCall. Modules that end with -1 stay loaded with their hot-key handlers until the host
// is destroyed. Every file the host touches is reached through dos/ by DOS path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "host/host.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/call/call.h"
#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/line/key_input.h"
#include "hosts/bbshost/services/menu_functions.h"
#include "hosts/bbshost/services/message_editor.h"
#include "hosts/bbshost/services/message_service.h"
#include "hosts/bbshost/call/module_directory.h"
#include "hosts/bbshost/call/module_runner.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/sides.h"
#include "hosts/bbshost/line/terminal.h"
#include "hosts/bbshost/services/tunes.h"
#include "hosts/bbshost/services/upload_service.h"
#include "hosts/bbshost/call/work_directory.h"

namespace bbshost {

class StandInHost final : public host::HostServices {
 public:
  // `settings` with resolved paths (ResolvePaths); `moduleDir` a host directory; `local` the
  // sysop's console.
  StandInHost(dos::FileSystem& fs, BoardSettings settings, std::string moduleDir,
              Terminal& local);
  ~StandInHost() override;
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // Logs `name` in; a name the user file does not hold becomes a new user. The call runs in
  // the node's work directory (WorkPath), made when missing, until it ends.
  [[nodiscard]] bool LogIn(std::string_view name, std::string* error);
  // Runs the board's logon command list (LogonCommands; logon.h), before the caller's commands.
  void RunLogon();
  // Runs one module command through menu function 60; the module's result, -1 when it could not
  // be started.
  int RunCommand(std::string_view command);
  // The same for a command from the command line: false, with *error set, when the module could
  // not be started (no such module, or one that can't be loaded).
  [[nodiscard]] bool RunStartCommand(std::string_view command, std::string* error);
  // Asks for module commands until the sysop enters an empty line or input ends.
  void CommandPrompt();
  // Saves the user record and appends the caller-log record.
  [[nodiscard]] bool EndCall(std::string* error);

  // The caller's line (nullptr: none): output goes to it as the remote switch says, and its
  // keys are read beside the console's until it ends.
  void AttachRemote(Connection* remote);

  // A node's caller: logs in only a user the file holds, or only a new one (call.h); the call
  // runs in the node's work directory, as every call does.
  [[nodiscard]] bool LogIn(std::string_view name, Call::Login kind,
                           const std::function<bool(host::UserRecord&)>& prepare,
                           std::string* error, bool* taken);
  // See KeyInput::SetWatch.
  void SetWatch(int intervalMs, std::function<void()> watch) {
    keys_.SetWatch(intervalMs, std::move(watch));
  }
  // See KeyInput::SetHotKeyReport and SetPromptVisitor.
  void SetHotKeyReport(std::function<void(bool running)> report) {
    keys_.SetHotKeyReport(std::move(report));
  }
  void SetPromptVisitor(std::function<bool()> visit) { keys_.SetPromptVisitor(std::move(visit)); }
  // A key within `timeoutMs`, hot keys handled; nothing when none came. Esc once input has ended.
  [[nodiscard]] std::optional<int> ReadKeyWithin(int timeoutMs) {
    FollowWindow();
    const KeyEvent event = keys_.NextKey(timeoutMs);
    if (event.status == KeyStatus::Timeout) return std::nullopt;
    return event.status == KeyStatus::Key ? event.key.code : host::kKeyEsc;
  }
  // How the caller's side sends and reads characters: code page 437 as raw bytes, or UTF-8.
  void SetRemoteRawCp437(bool raw) { sides_.remote().renderer.SetRawCp437(raw); }
  // How the sysop's side is drawn: escapes, colours, raw code page 437 (terminal.h).
  void SetLocalLook(const ConsoleLook& look);
  // Text for both sides, whatever the output switches say (the host's own messages).
  void Announce(std::string_view text);
  [[nodiscard]] bool inputEnded() const { return keys_.ended(); }
  [[nodiscard]] bool loggedIn() const { return call_.loggedIn(); }
  void SetCallerAddress(std::string address) { log_.SetAddress(std::move(address)); }
  void SetLineSpeed(std::uint32_t baud) { call_.SetLineSpeed(baud); }
  // What the caller's terminal told of itself: its window's rows (when it said) and whether it
  // has cursor addressing. The call follows them; the user file keeps the user's own values.
  void UseCallerTerminal(std::optional<int> rows, bool cursor) {
    if (rows) {
      sides_.remote().renderer.SetWindowRows(*rows);
      call_.UseWindowRows(*rows);
    }
    call_.UseTerminalCursor(cursor);
  }
  [[nodiscard]] const std::string& moduleDirectory() const { return modules_.directory(); }

  // Gives a menu function its handler, in place of any it had.
  void RegisterMenuFunction(int number, MenuHandler handler) {
    menus_.Register(number, std::move(handler));
  }

  [[nodiscard]] const host::DataBlock& data() const { return call_.data(); }
  [[nodiscard]] std::size_t handlerCount() const { return keys_.handlerCount(); }
  // The caller for the host's own prompts (the login's password): keys and echo as the
  // dialogues take them.
  [[nodiscard]] CallerIo Caller() {
    FollowWindow();
    return CallerIo(keys_);
  }

  // ---- host::HostServices ----
  void Write(std::string_view text) override { keys_.Write(text); }
  void PutChar(char c) override { keys_.Write(std::string_view(&c, 1)); }
  void SetColour(std::uint8_t attribute) override { sides_.SetColour(attribute); }
  void GotoXY(int column, int row) override { sides_.GotoXY(column, row); }
  void ClearEol() override { sides_.ClearEol(); }
  bool SetRemoteOutput(bool on) override { return sides_.SetRemoteOutput(on); }
  bool SetLocalOutput(bool on) override { return sides_.SetLocalOutput(on); }
  int ReadKey() override {
    FollowWindow();
    return keys_.ReadKey();
  }
  bool LastKeyRemote() override { return keys_.lastKeyRemote(); }
  std::string InputLine(std::size_t maximum, int mode) override {
    FollowWindow();
    return keys_.InputLine(maximum, mode);
  }
  int WaitKeyFrom(std::string_view keys) override {
    FollowWindow();
    return keys_.WaitKeyFrom(keys);
  }
  bool AskYesNo(bool defaultYes) override {
    FollowWindow();
    return keys_.AskYesNo(defaultYes);
  }
  bool StartPage() override {
    FollowWindow();
    return keys_.StartPage();
  }
  bool MorePrompt() override {
    FollowWindow();
    return keys_.MorePrompt();
  }
  void Log(int level, std::string_view line) override { log_.Log(level, line); }
  int MenuFunction(int number, std::string_view data) override {
    FollowWindow();
    return menus_.Call(number, data);
  }
  bool ReadMsgArea(unsigned area, host::MsgAreaRecord& record) override {
    return messages_.ReadMsgArea(area, record);
  }
  bool CheckAccess(std::uint16_t level, std::uint32_t flags) override {
    return call_.CheckAccess(level, flags);
  }
  int PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                  unsigned area, bool isPrivate) override;
  int PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                  unsigned area, const host::NodeAddress& destination, bool attach, bool crash,
                  bool kill) override;
  void MessageEditor() override { editor_.Run(); }
  int TimeLeft() override { return call_.TimeLeft(); }
  void SuspendTimer() override { call_.SuspendTimer(); }
  void RestartTimer() override { call_.RestartTimer(); }
  bool InstallHandler(int kind, host::HotKeyHandler handler) override {
    return keys_.InstallHandler(kind, handler);
  }
  void ForgetHandlersIn(const void* begin, const void* end) override {
    keys_.ForgetHandlersIn(begin, end);
  }
  int PlayTune(std::string_view name, std::string_view stopKeys) override {
    return tunes_.Play(name, stopKeys);
  }
  bool ReadIni(std::string_view file, std::string_view key, std::string& value) override;
  bool WriteIni(std::string_view file, std::string_view key, std::string_view value) override;
  void UpdateUser() override { call_.UpdateUser(); }

 private:
  // The sysop's window rows, when they are new, become the call's screen length (Call).
  void FollowWindow();

  dos::FileSystem& fs_;
  const BoardSettings settings_;  // the parts keep references to it
  WorkDirectory workDir_;  // left last, after everything else has gone
  // Declared first, destroyed last: the terminals get their colours back after the rest.
  Sides sides_;
  ActivityLog log_;
  Call call_;
  KeyInput keys_;
  MessageService messages_;
  TunePlayer tunes_;
  bbshost::MessageEditor editor_;
  MenuFunctions menus_;
  UploadService uploads_;
  // Declared last: the modules are unloaded after their handlers are dropped (destructor).
  ModuleRunner modules_;
};

}  // namespace bbshost
