// The host interface that every module is written against.
//
// Three pieces:
//   - `host::HostServices`: the services a host implements (an abstract class; the stand-in host
//     and the scripted test host derive from it).
//   - `host::DataBlock`: the host variables of the current call, filled by the host.
//   - The `Host*` functions that module code calls. They are thin forwarders, linked into each
//     module (library host_client), to whichever host attached itself. The same module code thus
//     runs inside a test binary under the scripted host and as a loaded .so under the stand-in host.
//
// A module's entry.cpp names its main function once:
//
//     #include "host/host.h"
//     #include "logview.h"
//     CORVANE_MODULE_ENTRY(LogviewMain)
//
// where `int LogviewMain(int argc, char** argv)` is the module's own code: argv[0] is the module's
// full path, then the words that followed its name in the starting command. It returns
// host::kModuleEnded (0) to end, or host::kModuleStaysLoaded (-1) to stay loaded so that its
// installed handlers remain callable. Ending "at once" is a return of that result up the call chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/records.h"

namespace host {

// Bumped whenever HostServices, DataBlock or the entry signature change incompatibly; the loader
// refuses a module built for another version.
inline constexpr int kInterfaceVersion = 1;

// Module results.
inline constexpr int kModuleEnded = 0;
inline constexpr int kModuleStaysLoaded = -1;

// HostInputLine modes.
inline constexpr int kInputText = 0;
inline constexpr int kInputName = 1;    // the mode used for entering names
inline constexpr int kInputNumber = 3;  // digits only

// HostMenuFunction numbers the modules use.
inline constexpr int kMenuQuestionnaire = 12;  // data: the questionnaire name
inline constexpr int kMenuUpload = 33;         // data: "/D /F=%s /L=%s"
inline constexpr int kMenuRunModule = 60;      // data: a module name, then its arguments

// HostInstallHandler kinds.
inline constexpr int kHandlerSysopHotKey = 6;

// Keys as HostReadKey and HostWaitKeyFrom return them (characters, 0 to 255).
inline constexpr int kKeyBackspace = 0x08;
inline constexpr int kKeyTab = 0x09;
inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeyEsc = 0x1B;

// Extended key codes of the local keyboard (scan code in the high byte), as a sysop hot-key
// handler receives them.
inline constexpr std::uint16_t kKeyAlt1 = 0x7800;
inline constexpr std::uint16_t kKeyAlt2 = 0x7900;
inline constexpr std::uint16_t kKeyAlt9 = 0x8000;
inline constexpr std::uint16_t kKeyAlt0 = 0x8100;
inline constexpr std::uint16_t kKeyAltC = 0x2E00;

// A sysop hot-key handler (kind 6): gets the extended key code, returns nonzero when it took the
// key. The host offers a key to the most recently installed handler first, then to the older ones
// in turn, until one takes it; a handler that returns 0 passes the key on.
using HotKeyHandler = int (*)(std::uint16_t keyCode);

// The host variables of the current call. Strings are NUL-terminated and never null; directory
// strings end in a backslash and are joined with file names by plain concatenation. The records
// are the host's own buffers: a module that changes CurrentUser calls HostUpdateUser.
struct DataBlock {
  UserRecord* CurrentUser = nullptr;
  const ConfigRecord* HostConfig = nullptr;
  const char* SystemPath = "";
  const char* WorkPath = "";
  std::uint16_t NodeNumber = 0;
  std::uint16_t UserRecordNumber = 0;  // from 0, in the order of the user index
  const char* CallerFirstName = "";    // may be empty
};

// The services a host implements. Text arrives already formatted; the forwarders do the printf
// work and the bounds on module buffers, so a host never sees a module's format or buffer.
class HostServices {
 public:
  virtual ~HostServices() = default;

  // Output. Text goes to the caller's and the local screen as the two switches say. In text,
  // bytes 0x01-0x07 and 0x11 select colours (ColourCodeAttribute in hostkit/screen.h), 0x0C clears the
  // screen, "\n" moves to column 1 of the next row, a backspace moves one column left, and a TAB
  // makes the host wait until the caller presses Enter.
  virtual void Write(std::string_view text) = 0;
  virtual void PutChar(char c) = 0;
  virtual void SetColour(std::uint8_t attribute) = 0;  // PC attribute: background << 4 | foreground
  virtual void GotoXY(int column, int row) = 0;        // both from 1
  virtual void ClearEol() = 0;
  virtual bool SetRemoteOutput(bool on) = 0;  // returns the previous state
  virtual bool SetLocalOutput(bool on) = 0;   // returns the previous state

  // Input.
  virtual int ReadKey() = 0;          // next key from either side, 0 to 255
  virtual bool LastKeyRemote() = 0;   // true when the last key came from the caller
  // The edited line, at most `maximum` characters; empty when nothing was entered.
  virtual std::string InputLine(std::size_t maximum, int mode) = 0;
  // Waits for a key of `keys` (compared without regard to case) and returns it in its form in
  // the set.
  virtual int WaitKeyFrom(std::string_view keys) = 0;
  virtual bool AskYesNo(bool defaultYes) = 0;
  virtual bool StartPage() = 0;   // restarts the page's line count; false when the caller stops
  virtual bool MorePrompt() = 0;  // one more line; asks at a full page; false when the caller stops

  // The activity log: one line, without line end. Level 0 or 1.
  virtual void Log(int level, std::string_view line) = 0;

  virtual int MenuFunction(int number, std::string_view data) = 0;

  // Messages. The text is taken from the hand-over file MSGTMP. Result: -1 on failure.
  virtual bool ReadMsgArea(unsigned area, MsgAreaRecord& record) = 0;  // false: no such area
  virtual bool CheckAccess(std::uint16_t level, std::uint32_t flags) = 0;
  virtual int PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                          unsigned area, bool isPrivate) = 0;
  virtual int PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                          unsigned area, const NodeAddress& destination, bool attach, bool crash,
                          bool kill) = 0;
  // Reads MSGINF (current directory) and writes MSGTMP (current directory) when the caller saves.
  virtual void MessageEditor() = 0;

  // The caller's time.
  virtual int TimeLeft() = 0;  // minutes
  virtual void SuspendTimer() = 0;
  virtual void RestartTimer() = 0;

  // False for a kind this host does not know.
  virtual bool InstallHandler(int kind, HotKeyHandler handler) = 0;
  // Before a module that ended with 0 is unloaded, the loader passes the address range of its
  // image here, so that the host drops every handler that lies inside it.
  virtual void ForgetHandlersIn(const void* begin, const void* end) { (void)begin; (void)end; }

  // name without ".MUS"; result 0 played, 1 tune file missing, else the stop key pressed.
  virtual int PlayTune(std::string_view name, std::string_view stopKeys) = 0;

  // INI files (see hostkit/ini.h for the syntax). Read: the value, or nothing when the file or the
  // key is missing. Write: creates the file when needed; false when it can't be written.
  virtual bool ReadIni(std::string_view file, std::string_view key, std::string& value) = 0;
  virtual bool WriteIni(std::string_view file, std::string_view key, std::string_view value) = 0;

  // Keeps the changes the module made to CurrentUser.
  virtual void UpdateUser() = 0;
};

// ---- attaching a host to this module's forwarders ---------------------------------------------

struct Attachment {
  HostServices* services = nullptr;
  const DataBlock* data = nullptr;
};

// Attaches `services` and `data` to the forwarders of the module this code is linked into and
// returns what was attached before. Each .so holds its own attachment.
Attachment Attach(Attachment attachment);
[[nodiscard]] Attachment Attached();

// The host variables of the attached host. Without a host, an empty block (no records).
[[nodiscard]] const DataBlock& Data();
// Views over the attached host's records. Only valid while a host with records is attached.
[[nodiscard]] UserView User();
[[nodiscard]] ConstConfigView Config();

// What CORVANE_MODULE_ENTRY expands to: attach, then run the module's main function.
using ModuleMain = int (*)(int argc, char** argv);
int RunModuleMain(HostServices* services, const DataBlock* data, int argc, char** argv,
                  ModuleMain moduleMain);

// The exported C symbols of a module, and their types, for the loader.
inline constexpr const char* kEntrySymbol = "CorvaneModuleEntry";
inline constexpr const char* kVersionSymbol = "CorvaneModuleInterfaceVersion";
using ModuleEntry = int (*)(HostServices* services, const DataBlock* data, int argc, char** argv);
using ModuleVersion = int (*)();

}  // namespace host

#define CORVANE_MODULE_ENTRY(moduleMain)                                                          \
  extern "C" __attribute__((visibility("default"))) int CorvaneModuleInterfaceVersion() {         \
    return ::host::kInterfaceVersion;                                                             \
  }                                                                                               \
  extern "C" __attribute__((visibility("default"))) int CorvaneModuleEntry(                       \
      ::host::HostServices* services, const ::host::DataBlock* data, int argc, char** argv) {     \
    return ::host::RunModuleMain(services, data, argc, argv, (moduleMain));                       \
  }

// ---- the services as module code calls them ---------------------------------------------------
// Without an attached host, output is dropped and input returns "nothing" (0, false, empty).

void HostPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostPutChar(char c);
void HostSetColour(std::uint8_t attribute);
void HostGotoXY(int column, int row);
void HostClearEol();
bool HostSetRemoteOutput(bool on);  // returns the previous state
bool HostSetLocalOutput(bool on);   // returns the previous state

int HostReadKey();
bool HostLastKeyRemote();
// Reads at most `maximum` characters (and never more than the buffer holds with its NUL) into
// `buffer`, NUL-terminated; an answer of just Enter leaves it empty. Modes: host::kInput*.
void HostInputLine(std::span<char> buffer, std::size_t maximum, int mode);
int HostWaitKeyFrom(std::string_view keys);
bool HostAskYesNo(int defaultAnswer);  // 1 yes, 0 no; true for yes
bool HostStartPage();
bool HostMorePrompt();

void HostLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

int HostMenuFunction(int number, std::string_view data);

bool HostReadMsgArea(unsigned area, host::MsgAreaRecord& record);
bool HostCheckAccess(std::uint16_t level, std::uint32_t flags);
int HostPostMessage(std::string_view from, std::string_view to, std::string_view subject,
                    unsigned area, bool isPrivate);
int HostPostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                    unsigned area, const host::NodeAddress& destination, bool attach, bool crash,
                    bool kill);
void HostMessageEditor();

int HostTimeLeft();
void HostSuspendTimer();
void HostRestartTimer();

bool HostInstallHandler(int kind, host::HotKeyHandler handler);
int HostPlayTune(std::string_view name, std::string_view stopKeys);

// The value, cut to fit `buffer` with its NUL; false (buffer emptied) when the file or key is
// missing.
bool HostReadIni(std::string_view file, std::string_view key, std::span<char> buffer);
bool HostWriteIni(std::string_view file, std::string_view key, std::string_view value);

void HostUpdateUser();
