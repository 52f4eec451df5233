// Board settings of the stand-in host: BOARD.INI in the board directory.
//
// The file is plain text, one "Key=Value" a line; keys compare without regard to case; blanks
// around keys and values are dropped; lines whose first non-blank character is ";" or "#" are
// comments. "[Board]" opens the board's own keys, "[Area N]" (N from 1 to 65535) one message
// area's keys. Numbers are decimal, or hexadecimal with "0x".
//
//   [Board]                          (keys before any section belong to it too)
//   BbsName, SysopName               text
//   SysopArea                        message area for messages to the sysop (default 1)
//   MinutesPerCall                   the caller's time for one call (default 60)
//   NewUserLevel                     security level of a new user (default 10)
//   NewUserFlags                     user flags of a new user (default 0x00000002: cursor addressing)
//   NewUserAccessFlags               access flags of a new user, for write checks (default 0)
//   NewUserScreenLength              screen length of a new user (default 24)
//   NewUserDateFormat                0 month first, 1 day first (default 1)
//   Node                             node (line) number of the local console (default 1)
//   SystemPath                       DOS path of the system directory (default: the board
//                                    directory as an absolute path, "\srv\board\")
//   WorkPath, UserBasePath,          DOS paths; default SystemPath + "NODE<n>\", SystemPath,
//   UploadPath, MessageBase          SystemPath + "UPLOAD\", SystemPath + "MSGBASE\"
//   ModuleDir                        host directory the modules are loaded from (default:
//                                    lib/corvane/modules beside the program's bin/ folder, or
//                                    the program's own folder without it); relative to the board
//   ModuleLinks                      optional board directory that the host fills with links to
//                                    the modules of ModuleDir and loads them from, so that each
//                                    module's own INI file lies in the board
//   TuneSeconds                      the longest a tune plays, in seconds (10)
//   TuneBell                         1: the console's bell rings for each note of a tune; 0: tunes
//                                    play in silence (default 1)
//   LogonCommands                    optional DOS path of the logon command list (relative:
//                                    in SystemPath), run at the start of every call
//   UploadMaxBytes                   largest upload menu function 33 takes (default 1048576)
//   UploadSeconds                    longest an upload may take as a whole (default 600)
//   UploadIdleSeconds                longest the sender may stay silent (default 60)
//   UploadEndMark                    a line holding only this ends an ASCII upload, as Ctrl-Z
//                                    does (default "/END"; empty: Ctrl-Z only)
//   ZmodemReceiver                   the ZMODEM receiving program (default "rz"; empty: none)
//   Nodes                            with --listen: the nodes callers reach, 1 to Nodes (4)
//   IdleMinutes                      a caller who types nothing this long is warned, and the
//                                    call ends a minute later (default 5)
//   MenuFile                         the callers' menus, relative to the board (MENUS.INI)
//   LoginDelayMs, LoginDelayMaxMs,   with --listen: the login defence (login_defence.h): the
//   BanFailures, BanWindowSeconds,   delay after a wrong password, address bans, account locks,
//   BanSeconds, LockFailures,        the time from connect to a finished login, the nodes one
//   LockWindowSeconds, LockSeconds,  address may hold at once
//   LoginSeconds, NodesPerAddress
//   PasswordMemoryMiB,               the cost of a new password hash (default 7 MiB, 5 passes)
//   PasswordPasses
//   WhoNames    name | alias         how callers see each other in the who list and in
//                                    messages: the name, or the alias where a user has one
//   WhoHidesSysop                    1: the call of the user named SysopName is left out of
//                                    the who list and takes no callers' messages (default 0)
//
//   [Area N]
//   Name                             up to 30 characters
//   Kind        both | private | public | all, or 0-3
//   Type        local | netmail, or a number (other local kinds)
//   AliasMode   none | handle | alias, or 0-3
//   WriteLevel, WriteFlags, AkaIndex numbers
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

struct AreaSettings {
  std::string name;
  std::uint8_t kind = 0;
  std::uint8_t type = 0;
  std::uint8_t aliasMode = 0;
  std::uint16_t writeLevel = 0;
  std::uint32_t writeFlags = 0;
  std::uint16_t akaIndex = 0;
};

// What guards the network login; every count of 0 turns its rule off.
struct LoginDefenceSettings {
  int delayMs = 1000;            // after the first wrong password; doubled for each further one
  int delayMaxMs = 30000;
  int banFailures = 10;          // failures of one address within banWindowSeconds ban it
  int banWindowSeconds = 600;
  int banSeconds = 900;
  int lockFailures = 20;         // failures for one account within lockWindowSeconds lock it
  int lockWindowSeconds = 3600;
  int lockSeconds = 1800;
  int loginSeconds = 60;         // from connect to a finished login
  int nodesPerAddress = 2;
};

// The cost of a new password hash (Argon2id).
struct PasswordCost {
  int memoryMiB = 7;
  int passes = 5;
};

struct BoardSettings {
  std::string bbsName = "Corvane Board";
  std::string sysopName = "Sysop";
  std::uint16_t sysopArea = 1;
  int minutesPerCall = 60;
  std::uint16_t newUserLevel = 10;
  std::uint32_t newUserFlags = 0x00000002;
  std::uint32_t newUserAccessFlags = 0;
  std::uint16_t newUserScreenLength = 24;
  std::uint8_t newUserDateFormat = 1;
  std::uint16_t node = 1;
  std::string systemPath;   // empty: derived from the board directory
  std::string workPath;     // empty: derived from systemPath
  std::string userBasePath;
  std::string uploadPath;
  std::string messageBase;
  std::string moduleDir;    // empty: the program's module folder
  std::string moduleLinks;  // empty: load straight from moduleDir
  int tuneSeconds = 10;
  bool tuneBell = true;
  std::string logonCommands;  // empty: no logon commands
  long uploadMaxBytes = 1048576;
  int uploadSeconds = 600;
  int uploadIdleSeconds = 60;
  std::string uploadEndMark = "/END";
  std::string zmodemReceiver = "rz";
  std::uint16_t nodes = 4;
  int idleMinutes = 5;
  std::string menuFile = "MENUS.INI";
  LoginDefenceSettings defence;
  PasswordCost passwordCost;
  bool whoShowsAlias = false;
  bool whoHidesSysop = false;
  std::map<unsigned, AreaSettings> areas;
};

struct SettingsResult {
  std::optional<BoardSettings> settings;
  std::string error;  // "line N: ..." when settings is empty
};

// Parses the text of BOARD.INI. Unknown keys are errors, so that a misspelt key is noticed.
[[nodiscard]] SettingsResult ParseSettings(std::string_view text);

// Fills the empty paths from the board directory (a host path) as documented above; every
// directory string ends in a backslash.
void ResolvePaths(BoardSettings& settings, const std::string& boardDir);

}  // namespace bbshost
