// The stand-in host: the services of the module interface on a board directory, for one call at
// the local console.
//
// A call: LogIn (finds or creates the user, fills the data block), then module commands through
// menu function 60 (RunCommand, the CommandPrompt), then EndCall (saves the user record, appends
// the caller-log record). Modules that end with -1 stay loaded with their hot-key handlers until
// the host is destroyed. Every file the host touches is reached through dos/ by DOS path.
#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hostkit/hotkeys.h"
#include "hostkit/loader.h"
#include "hosts/bbshost/ansi.h"
#include "hosts/bbshost/boardfiles.h"
#include "hosts/bbshost/settings.h"
#include "hosts/bbshost/terminal.h"
#include "hosts/bbshost/userbase.h"
#include "dos/dos.h"

namespace bbshost {

// Where the modules are loaded from: `ModuleDir` (relative to the board, default `programDir`),
// or the `ModuleLinks` directory after it has been filled with links to ModuleDir's modules.
// Empty with *error set when the links directory can't be made.
[[nodiscard]] std::string PrepareModuleDirectory(const BoardSettings& settings,
                                                 const std::string& boardDir,
                                                 const std::string& programDir, std::string* error);

// The names of the modules in a directory ("INIT" for INIT.so), sorted.
[[nodiscard]] std::vector<std::string> ModuleNames(const std::string& directory);

class StandInHost final : public host::HostServices {
 public:
  // `settings` with resolved paths (ResolvePaths); `moduleDir` a host directory.
  StandInHost(dos::FileSystem& fs, BoardSettings settings, std::string moduleDir,
              Terminal& local);
  ~StandInHost() override;
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // Logs `name` in; a name the user file does not hold becomes a new user.
  [[nodiscard]] bool LogIn(std::string_view name, std::string* error);
  // Runs one module command through menu function 60; the module's result, -1 when it could not
  // be started.
  int RunCommand(std::string_view command);
  // Asks for module commands until the sysop enters an empty line or input ends.
  void CommandPrompt();
  // Saves the user record and appends the caller-log record.
  [[nodiscard]] bool EndCall(std::string* error);

  // The caller's line: output goes to it as the remote switch says (keys from it come later).
  void AttachRemote(Terminal* remote) { remote_.terminal = remote; }

  [[nodiscard]] const host::DataBlock& data() const { return data_; }
  [[nodiscard]] std::size_t handlerCount() const { return handlers_.size(); }

  // ---- host::HostServices ----
  void Write(std::string_view text) override;
  void PutChar(char c) override;
  void SetColour(std::uint8_t attribute) override;
  void GotoXY(int column, int row) override;
  void ClearEol() override;
  bool SetRemoteOutput(bool on) override;
  bool SetLocalOutput(bool on) override;
  int ReadKey() override;
  bool LastKeyRemote() override { return false; }
  std::string InputLine(std::size_t maximum, int mode) override;
  int WaitKeyFrom(std::string_view keys) override;
  bool AskYesNo(bool defaultYes) override;
  bool StartPage() override;
  bool MorePrompt() override;
  void Log(int level, std::string_view line) override;
  int MenuFunction(int number, std::string_view data) override;
  bool ReadMsgArea(unsigned area, host::MsgAreaRecord& record) override;
  bool CheckAccess(std::uint16_t level, std::uint32_t flags) override;
  int PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                  unsigned area, bool isPrivate) override;
  int PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                  unsigned area, const host::NodeAddress& destination, bool attach, bool crash,
                  bool kill) override;
  void MessageEditor() override;
  int TimeLeft() override;
  void SuspendTimer() override;
  void RestartTimer() override;
  bool InstallHandler(int kind, host::HotKeyHandler handler) override;
  void ForgetHandlersIn(const void* begin, const void* end) override;
  int PlayTune(std::string_view name, std::string_view stopKeys) override;
  bool ReadIni(std::string_view file, std::string_view key, std::string& value) override;
  bool WriteIni(std::string_view file, std::string_view key, std::string_view value) override;
  void UpdateUser() override;

 private:
  // The next key with hot keys handled: extended keys go to the handlers and never reach the
  // caller of NextKey. After the end of input every read gives Ended.
  KeyEvent NextKey(int timeoutMs);
  void DispatchHotKey(std::uint16_t code);
  // The dialogues' keys (through NextKey) and echo (to the sides whose output is on).
  class DialogueIo;
  // Module text to each side whose output is on.
  void Emit(std::string_view text);
  // A notice for the sysop: the local screen only, in light red.
  void Notice(std::string_view text);
  // MSGTMP: the newer of WorkPath's and the current directory's.
  [[nodiscard]] std::optional<std::string> MessageText();
  int Post(MessageHeader& header);
  // Makes the directory and its parents, then forgets the listings (it changed one of them).
  bool MakeDirectory(const std::string& dosPath);

  // One side of the call: its terminal, its renderer (each side keeps its own colour state)
  // and its output switch.
  struct Side {
    Terminal* terminal = nullptr;
    AnsiRenderer renderer;
    bool on = true;
  };

  dos::FileSystem& fs_;
  BoardSettings settings_;
  Terminal& console_;
  Side local_;
  Side remote_;
  UserBase users_;
  std::string moduleDirectory_;

  host::UserRecord user_{};
  host::ConfigRecord config_{};
  host::DataBlock data_;
  std::string firstName_;
  std::size_t userNumber_ = 0;
  bool loggedIn_ = false;
  std::time_t loginTime_ = 0;

  hostkit::Pager pager_;
  bool inputEnded_ = false;

  using Clock = std::chrono::steady_clock;
  Clock::time_point timerStart_;
  Clock::duration usedBefore_{};  // time used in earlier running stretches
  bool timerRunning_ = true;

  hostkit::HotKeyHandlers handlers_;
  bool inHandler_ = false;
  // Declared last: destroyed first, after the handlers are dropped in the destructor.
  std::unique_ptr<hostkit::ModuleLoader> loader_;
};

}  // namespace bbshost
