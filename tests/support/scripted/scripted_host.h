// The scripted host: a host that tests drive and read back.
//
//   scripted::Host host;                       // a temporary board: C:\BBS\ (node work dir C:\BBS\NODE1\)
//   host.User().SetName("Ann Reader");
//   host.AddMsgArea(5).SetName("Local chat");
//   host.WriteBoardFile("INIT.INI", "PLOVERN\r\n");
//   host.Caller().Line("3,7").Keys("S");       // what the caller will type, in order
//   host.Sysop().Keys("\x1b");                 // ... and the sysop, interleaved as scripted
//   int result = host.Run(LogviewMain, {"C:\\BBS\\LOGVIEW", "BFWD"});
//   EXPECT_EQ(host.Remote().Row(1), "...");    // the caller's screen as a character grid
//   EXPECT_EQ(host.Problems(), "");            // no input was missing and none was left over
//
// Input is one stream of keys, each from the caller or the sysop, consumed by every service that
// waits for input, the way a real host reads its keyboard and line:
//   - HostReadKey returns the next key; HostLastKeyRemote tells its side.
//   - HostInputLine takes keys up to Enter; backspace edits; keys beyond the maximum are dropped;
//     mode 3 drops everything but digits. It echoes what was typed (no line end after Enter).
//   - HostAskYesNo takes Y, N or Enter (the default), ignoring other keys; it writes " [Y/n]? "
//     or " [y/N]? " and then "Yes" or "No".
//   - HostWaitKeyFrom skips keys outside the set and returns the set's form of the one it takes.
//   - A TAB in output waits for Enter: keys up to the next Enter are consumed. With no keys left
//     the pause passes (recorded as unanswered): a test need not script the final pause.
//   - HostMorePrompt at a full page (the user's screen length - 1 lines; 24 when it is 0) writes
//     "\x07More [Y/n]? ", takes Y, N or Enter, then erases the prompt. N stops.
//   - HostPlayTune: 1 when SystemPath holds no "<name>.MUS"; otherwise it takes keys until one of
//     the stop keys (returned in the set's form) or a TuneEnds() mark (or the end of the script),
//     which gives 0.
//   - A hot key (Sysop().HotKey(code)) met by any of these is passed to the installed handlers
//     in install order until one takes it, and is not seen by the module otherwise.
// Waiting for input with none left records a problem and returns Esc / an empty line / the
// default; after many such reads in a row the host aborts the test, since the module would hang.
//
// Recorded: every service call as a readable event line (Events()), every output call with the
// output switches in force (Output()), the local and the remote screen (Screen grids), log lines
// (also appended to C:\BBS\ACTIVITY.LOG), menu function calls, posted messages with the text of
// MSGTMP at posting time (MSGTMP is looked for in WorkPath, then in the current directory), tunes,
// message-editor runs with the MSGINF text, and snapshots of the user record at HostUpdateUser.
//
// The board directory is a real temporary directory, mapped as drive C: (DOSDRIVE_C); only one
// scripted host should be alive at a time. Run() makes the board directory C:\BBS\ the current
// directory while the module runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "hostkit/hotkeys.h"
#include "hostkit/screen.h"
#include "dos/dos.h"

namespace hostkit {
class ModuleLoader;
}

namespace scripted {

enum class Side { Sysop, Caller };

struct OutputCall {
  enum class Kind { Write, PutChar, SetColour, GotoXY, ClearEol };
  Kind kind = Kind::Write;
  std::string text;        // Write: the text; PutChar: the one character
  int a = 0;               // SetColour: the attribute; GotoXY: the column
  int b = 0;               // GotoXY: the row
  bool remote = true;      // the output switches in force at the call
  bool local = true;
};

struct LogLine {
  int level = 0;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

struct MenuCall {
  int number = 0;
  std::string data;
  friend bool operator==(const MenuCall&, const MenuCall&) = default;
};

// Readable failure messages in tests.
inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.level << ", \"" << line.text << "\"}";
}
inline std::ostream& operator<<(std::ostream& out, const MenuCall& call) {
  return out << "{" << call.number << ", \"" << call.data << "\"}";
}

struct PostedMessage {
  std::string from, to, subject;
  unsigned area = 0;
  bool isPrivate = false;
  bool netmail = false;
  host::NodeAddress destination{};  // netmail only
  bool attach = false, crash = false, kill = false;
  std::optional<std::string> text;  // MSGTMP's bytes at posting time; nothing when it was missing
};

struct TuneCall {
  std::string name, stopKeys;
  int result = 0;
};

class Host;

// Adds keys to the script, all from one side. Calls chain: host.Caller().Line("Ann").Yes().
class Script {
 public:
  Script& Keys(std::string_view keys);        // each byte one key
  Script& Key(int key);                       // one key, 0 to 255
  Script& Line(std::string_view text);        // the text, then Enter
  Script& Enter() { return Key(host::kKeyEnter); }
  Script& Esc() { return Key(host::kKeyEsc); }
  Script& Yes() { return Key('Y'); }
  Script& No() { return Key('N'); }
  Script& HotKey(std::uint16_t extendedCode); // for the installed hot-key handlers
  Script& TuneEnds();                         // a playing tune reaches its end here

 private:
  friend class Host;
  Script(Host& host, Side side) : host_(host), side_(side) {}
  Host& host_;
  Side side_;
};

class Host : public host::HostServices {
 public:
  Host();
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- the board -------------------------------------------------------------------------------
  // The host directory mapped as C: and the board directory C:\BBS\ inside it (both end in "/").
  [[nodiscard]] const std::string& DriveDir() const { return driveDir_; }
  [[nodiscard]] const std::string& BoardDir() const { return boardDir_; }
  // Files by their name relative to C:\BBS\ ("INIT.INI", "NODE1\\MSGTMP").
  void WriteBoardFile(std::string_view name, std::string_view bytes);
  [[nodiscard]] std::optional<std::string> ReadBoardFile(std::string_view name);
  [[nodiscard]] bool BoardFileExists(std::string_view name);
  // The host path a DOS path maps to.
  [[nodiscard]] std::string HostPath(std::string_view dosPath);
  [[nodiscard]] dos::FileSystem& Files() { return fs_; }

  // ---- the caller and the host's records ------------------------------------------------------
  // The user starts with level 10, screen length 24, no flags, name "Test Caller"; the
  // configuration with sysop "Sysop Name", BBS "Test Board", upload directory C:\BBS\UPLOAD\,
  // user base C:\BBS\ and sysop area 1.
  [[nodiscard]] host::UserView User() { return host::UserView(user_); }
  [[nodiscard]] host::ConfigView Config() { return host::ConfigView(config_); }
  [[nodiscard]] host::UserRecord& UserBytes() { return user_; }
  void SetCallerFirstName(std::string name) { firstName_ = std::move(name); }
  void SetNodeNumber(std::uint16_t node) { data_.NodeNumber = node; }
  void SetUserRecordNumber(std::uint16_t number) { data_.UserRecordNumber = number; }
  [[nodiscard]] const host::DataBlock& Data();
  // Adds (or replaces) a message area for HostReadMsgArea; fill it through the view.
  host::MsgAreaView AddMsgArea(unsigned number);
  // HostCheckAccess; by default allowed when `level` is at most the user's level.
  void SetAccessRule(std::function<bool(std::uint16_t level, std::uint32_t flags)> rule);
  void SetTimeLeft(int minutes) { timeLeft_ = minutes; }
  // HostPostMessage / HostPostNetmail result; by default 1, 2, 3, ... (message numbers).
  void SetPostResult(int result) { postResult_ = result; }

  // ---- behaviour of menu functions and the message editor ------------------------------------
  using MenuBehaviour = std::function<int(std::string_view data)>;
  // Without a behaviour a menu function is recorded and returns 0, except 60, which runs a
  // linked module of that name when there is one (AddLinkedModule).
  void OnMenuFunction(int number, MenuBehaviour behaviour);
  // Module code linked into the test binary, runnable by name through menu function 60.
  void AddLinkedModule(std::string name, host::ModuleMain moduleMain);
  // Menu function 60 through a real loader: the command's module is loaded from the loader's
  // directory and run attached to this host. Failures are kept in LoaderFailures().
  void RunModulesWith(hostkit::ModuleLoader& loader);
  // Runs on HostMessageEditor after MSGINF has been recorded; by default the caller saves nothing.
  void OnMessageEditor(std::function<void()> behaviour);
  // An editor run in which the caller saves `text` (MSGTMP in the current directory).
  void EditorSaves(std::string text);

  // ---- the script -----------------------------------------------------------------------------
  [[nodiscard]] Script Caller() { return Script(*this, Side::Caller); }
  [[nodiscard]] Script Sysop() { return Script(*this, Side::Sysop); }
  [[nodiscard]] std::size_t KeysLeft() const { return input_.size(); }

  // ---- running --------------------------------------------------------------------------------
  // Runs linked module code with the given arguments (argv[0] is the module path, e.g.
  // "C:\\BBS\\INIT"), attached to this host, with C:\BBS\ as the current directory.
  int Run(host::ModuleMain moduleMain, std::vector<std::string> args);
  // The local keyboard's hot-key handling between module runs: true when a handler took it.
  bool PressHotKey(std::uint16_t extendedCode);

  // ---- what was recorded -----------------------------------------------------------------------
  [[nodiscard]] const hostkit::Screen& Remote() const { return remote_; }
  [[nodiscard]] const hostkit::Screen& Local() const { return local_; }
  [[nodiscard]] const std::vector<OutputCall>& Output() const { return output_; }
  // All text written (Write and PutChar) in order, whatever the switches; and the same for the
  // text that reached the caller only.
  [[nodiscard]] std::string AllText() const;
  [[nodiscard]] std::string RemoteTextWritten() const;
  [[nodiscard]] const std::vector<std::string>& Events() const { return events_; }
  [[nodiscard]] const std::vector<LogLine>& LogLines() const { return log_; }
  [[nodiscard]] const std::vector<MenuCall>& MenuCalls() const { return menuCalls_; }
  [[nodiscard]] const std::vector<PostedMessage>& Posted() const { return posted_; }
  [[nodiscard]] const std::vector<TuneCall>& Tunes() const { return tunes_; }
  // MSGINF's text at each editor run (nothing when it was missing).
  [[nodiscard]] const std::vector<std::optional<std::string>>& EditorRuns() const { return editorRuns_; }
  [[nodiscard]] const std::vector<host::UserRecord>& UserUpdates() const { return userUpdates_; }
  // The loader's texts for menu-60 commands it could not run (RunModulesWith).
  [[nodiscard]] const std::vector<std::string>& LoaderFailures() const { return loaderFailures_; }
  [[nodiscard]] bool RemoteOutput() const { return remoteOn_; }
  [[nodiscard]] bool LocalOutput() const { return localOn_; }
  [[nodiscard]] bool TimerSuspended() const { return timerSuspended_; }
  [[nodiscard]] int Pauses() const { return pauses_; }
  [[nodiscard]] int UnansweredPauses() const { return unansweredPauses_; }
  // Reads with no input left, and input left over: "" when the script fitted the dialogue.
  [[nodiscard]] std::string Problems() const;

  // ---- host::HostServices ---------------------------------------------------------------------
  void Write(std::string_view text) override;
  void PutChar(char c) override;
  void SetColour(std::uint8_t attribute) override;
  void GotoXY(int column, int row) override;
  void ClearEol() override;
  bool SetRemoteOutput(bool on) override;
  bool SetLocalOutput(bool on) override;
  int ReadKey() override;
  bool LastKeyRemote() override;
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
  friend class Script;
  struct Input {
    enum class Kind { Key, HotKey, TuneEnd };
    Kind kind = Kind::Key;
    Side side = Side::Caller;
    int code = 0;
  };
  // Strict: running out is a problem of the script. MayRunOut: running out is fine (a pause).
  // Tune: like MayRunOut, and a TuneEnds mark ends the wait.
  enum class KeyWait { Strict, MayRunOut, Tune };
  // The next plain key, after passing hot keys on to the handlers; nothing when none is left
  // (or, for a tune, at a TuneEnds mark, which is then consumed).
  std::optional<Input> NextKey(const char* waiter, KeyWait wait);
  void NoInput(const char* waiter);
  // Y / N as true / false; Enter or no key left as nothing (the caller's default).
  std::optional<bool> YesNoKey(const char* waiter);
  bool DispatchHotKey(std::uint16_t code);
  void Emit(std::string_view text);  // to the screens as the switches say, no TAB handling
  void Event(std::string line);
  std::optional<std::string> ReadHostFile(const std::string& dosPath);
  std::optional<std::string> MessageText();  // MSGTMP in WorkPath, else the current directory
  int PostResult();  // the set result, else the next message number

  std::string driveDir_;
  std::string boardDir_;
  dos::FileSystem fs_;
  host::UserRecord user_{};
  host::ConfigRecord config_{};
  std::string firstName_;
  host::DataBlock data_;
  std::map<unsigned, host::MsgAreaRecord> areas_;
  std::function<bool(std::uint16_t, std::uint32_t)> accessRule_;
  int timeLeft_ = 60;
  std::optional<int> postResult_;
  int nextMessageNumber_ = 1;
  std::map<int, MenuBehaviour> menuBehaviour_;
  std::vector<std::pair<std::string, host::ModuleMain>> linkedModules_;
  std::function<void()> editorBehaviour_;

  std::deque<Input> input_;
  bool lastKeyRemote_ = false;
  int starvedReads_ = 0;
  std::vector<std::string> problems_;

  hostkit::Screen remote_;
  hostkit::Screen local_;
  bool remoteOn_ = true;
  bool localOn_ = true;
  int pageLines_ = 0;
  int pauses_ = 0;
  int unansweredPauses_ = 0;
  bool timerSuspended_ = false;
  hostkit::HotKeyHandlers handlers_;

  std::vector<OutputCall> output_;
  std::vector<std::string> events_;
  std::vector<LogLine> log_;
  std::vector<MenuCall> menuCalls_;
  std::vector<PostedMessage> posted_;
  std::vector<TuneCall> tunes_;
  std::vector<std::optional<std::string>> editorRuns_;
  std::vector<host::UserRecord> userUpdates_;
  std::vector<std::string> loaderFailures_;
};

}  // namespace scripted
