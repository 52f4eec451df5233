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
// waits for input, the way a real host reads its keyboard and line. Typed bytes become keys as
// a terminal's do (hostkit::KeyFold): DEL is Backspace, CR, LF and CR LF one Enter. The dialogues are hostkit's
// (hostkit/dialogue.h), the same code the stand-in host runs, so they answer alike:
//   - HostReadKey returns the next key; HostLastKeyRemote tells its side.
//   - HostInputLine takes keys up to Enter; backspace edits; control keys and keys beyond the
//     maximum are dropped; mode 3 drops everything but digits; mode 1 (names) drops leading and
//     doubled blanks and capitalises each word (" ann  lee" gives "Ann Lee"). It echoes what was
//     typed (no line end after Enter).
//   - HostAskYesNo takes Y, N or Enter (the default), ignoring other keys; it writes " [Y/n]? "
//     or " [y/N]? " and then "Yes" or "No".
//   - HostWaitKeyFrom skips keys outside the set and returns the set's form of the one it takes.
//   - A TAB in output waits for Enter: keys up to the next Enter are consumed. With no keys left
//     the pause passes (recorded as unanswered): a test need not script the final pause.
//   - HostMorePrompt at a full page (the user's screen length - 1 lines; 24 when it is 0) writes
//     "\x07More [Y/n]? ", takes Y, N or Enter, then erases the prompt and gives back the module's
//     colour. N stops.
//   - HostPlayTune: 1 when SystemPath holds no "<name>.MUS"; otherwise it takes keys until one of
//     the stop keys (returned in the set's form) or a TuneEnds() mark (or the end of the script),
//     which gives 0.
//   - A hot key (Sysop().HotKey(code)) met by any of these is offered to the installed handlers,
//     the most recently installed first, then the older ones, until one takes it (returns
//     nonzero); the module never sees it.
// Waiting for input with none left records a problem and returns what the end of input gives
// (Esc, the line so far, the default); after many such reads in a row the host aborts the test,
// since the module would hang.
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
//
// The host is a thin facade over its parts, one job each: the script (script.h: the key queue and
// its problems), the recorder (recorder.h: screens, output calls, events and what the module left
// behind) and the board (board.h: the temporary board, its files and the host's records). A new
// service adds its piece there and one forwarding member here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hostkit/hotkeys.h"
#include "hostkit/screen.h"
#include "tests/support/scripted/board.h"
#include "tests/support/scripted/recorder.h"
#include "tests/support/scripted/script.h"

namespace hostkit {
class ModuleLoader;
}

namespace scripted {

class Host : public host::HostServices {
 public:
  Host();
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- the board -------------------------------------------------------------------------------
  // The host directory mapped as C: and the board directory C:\BBS\ inside it (both end in "/").
  [[nodiscard]] const std::string& DriveDir() const { return board_.driveDir(); }
  [[nodiscard]] const std::string& BoardDir() const { return board_.boardDir(); }
  // Files by their name relative to C:\BBS\ ("INIT.INI", "NODE1\\MSGTMP").
  void WriteBoardFile(std::string_view name, std::string_view bytes);
  [[nodiscard]] std::optional<std::string> ReadBoardFile(std::string_view name);
  [[nodiscard]] bool BoardFileExists(std::string_view name);
  // The host path a DOS path maps to.
  [[nodiscard]] std::string HostPath(std::string_view dosPath);
  [[nodiscard]] dos::FileSystem& Files() { return board_.files(); }

  // ---- the caller and the host's records ------------------------------------------------------
  // The user starts with level 10, screen length 24, no flags, name "Test Caller"; the
  // configuration with sysop "Sysop Name", BBS "Test Board", upload directory C:\BBS\UPLOAD\,
  // user base C:\BBS\ and sysop area 1.
  [[nodiscard]] host::UserView User() { return host::UserView(board_.user()); }
  [[nodiscard]] host::ConfigView Config() { return host::ConfigView(board_.config()); }
  [[nodiscard]] host::UserRecord& UserBytes() { return board_.user(); }
  void SetCallerFirstName(std::string name) { board_.SetCallerFirstName(std::move(name)); }
  void SetNodeNumber(std::uint16_t node) { board_.SetNodeNumber(node); }
  void SetUserRecordNumber(std::uint16_t number) { board_.SetUserRecordNumber(number); }
  [[nodiscard]] const host::DataBlock& Data() { return board_.Data(); }
  // Adds (or replaces) a message area for HostReadMsgArea; fill it through the view.
  host::MsgAreaView AddMsgArea(unsigned number) { return board_.AddMsgArea(number); }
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
  [[nodiscard]] Script Caller() { return Script(script_, Side::Caller); }
  [[nodiscard]] Script Sysop() { return Script(script_, Side::Sysop); }
  [[nodiscard]] std::size_t KeysLeft() const { return script_.left(); }
  // The host's own key source and echo, for host services that take them (a questionnaire).
  hostkit::KeySource& Keys() { return script_; }
  hostkit::EchoSink& Echo() { return recorder_; }

  // ---- running --------------------------------------------------------------------------------
  // Runs linked module code with the given arguments (argv[0] is the module path, e.g.
  // "C:\\BBS\\INIT"), attached to this host, with C:\BBS\ as the current directory.
  int Run(host::ModuleMain moduleMain, std::vector<std::string> args);
  // The local keyboard's hot-key handling between module runs: true when a handler took it.
  bool PressHotKey(std::uint16_t extendedCode);

  // ---- what was recorded -----------------------------------------------------------------------
  [[nodiscard]] const hostkit::Screen& Remote() const { return recorder_.remote(); }
  [[nodiscard]] const hostkit::Screen& Local() const { return recorder_.local(); }
  [[nodiscard]] const std::vector<OutputCall>& Output() const { return recorder_.output(); }
  // All text written (Write and PutChar) in order, whatever the switches; and the same for the
  // text that reached the caller only.
  [[nodiscard]] std::string AllText() const { return recorder_.TextWritten(false); }
  [[nodiscard]] std::string RemoteTextWritten() const { return recorder_.TextWritten(true); }
  [[nodiscard]] const std::vector<std::string>& Events() const { return recorder_.events(); }
  [[nodiscard]] const std::vector<LogLine>& LogLines() const { return recorder_.records().log; }
  [[nodiscard]] const std::vector<MenuCall>& MenuCalls() const {
    return recorder_.records().menuCalls;
  }
  [[nodiscard]] const std::vector<PostedMessage>& Posted() const {
    return recorder_.records().posted;
  }
  [[nodiscard]] const std::vector<TuneCall>& Tunes() const { return recorder_.records().tunes; }
  // MSGINF's text at each editor run (nothing when it was missing).
  [[nodiscard]] const std::vector<std::optional<std::string>>& EditorRuns() const {
    return recorder_.records().editorRuns;
  }
  [[nodiscard]] const std::vector<host::UserRecord>& UserUpdates() const {
    return recorder_.records().userUpdates;
  }
  // The loader's texts for menu-60 commands it could not run (RunModulesWith).
  [[nodiscard]] const std::vector<std::string>& LoaderFailures() const {
    return recorder_.records().loaderFailures;
  }
  [[nodiscard]] bool RemoteOutput() const { return recorder_.remoteOn(); }
  [[nodiscard]] bool LocalOutput() const { return recorder_.localOn(); }
  [[nodiscard]] bool TimerSuspended() const { return timerSuspended_; }
  [[nodiscard]] int Pauses() const { return recorder_.pauses(); }
  [[nodiscard]] int UnansweredPauses() const { return recorder_.unansweredPauses(); }
  // Reads with no input left, and input left over: "" when the script fitted the dialogue.
  [[nodiscard]] std::string Problems() const { return script_.Problems(); }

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
  bool DispatchHotKey(std::uint16_t code);
  std::optional<std::string> MessageText();  // MSGTMP in WorkPath, else the current directory
  int PostResult();  // the set result, else the next message number

  Board board_;
  KeyScript script_;
  Recorder recorder_;
  hostkit::Pager pager_;
  hostkit::HotKeyHandlers handlers_;

  std::function<bool(std::uint16_t, std::uint32_t)> accessRule_;
  int timeLeft_ = 60;
  std::optional<int> postResult_;
  int nextMessageNumber_ = 1;
  bool timerSuspended_ = false;
  std::map<int, MenuBehaviour> menuBehaviour_;
  std::vector<std::pair<std::string, host::ModuleMain>> linkedModules_;
  std::function<void()> editorBehaviour_;
};

}  // namespace scripted
