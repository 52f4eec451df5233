// bbshost --check: every file a call reads, read the way the call reads it, before any caller
// meets a fault in one. The listener runs the same check at start and refuses to start on an
// error.
//
// Each problem names its file (relative to the board where it lies inside it), the line where
// the file has lines, and whether it is an error or a warning. An error is a file the host can't
// read or finds damaged: a settings or menu line it refuses, a module that does not load, a
// questionnaire or store that does not read. A warning is something the call goes on without:
// a module or questionnaire a command names that is not there (that command fails when chosen),
// a missing address for netmail, a torn user-file tail or an index out of step (the host repairs
// both at the next write). What is
// read: BOARD.INI; the module folder (each module loaded and its entry and interface version
// checked, without running it); MENUS.INI, and the module and questionnaire each entry names;
// the logon command list; every questionnaire QUESTION\*.QST; the user file and its index;
// FILECFG.COR; AKA.COR against the netmail areas; the message areas and their stores; that the
// system directory takes the activity log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/board/settings.h"

namespace bbshost {

enum class Severity { Error, Warning };

struct BoardProblem {
  Severity severity = Severity::Error;
  std::string file;
  int line = 0;  // 0: the file as a whole
  std::string text;
};

struct BoardCheck {
  std::vector<BoardProblem> problems;
  // What was read, for the listener to run on (empty when the file was in error).
  std::optional<BoardSettings> settings;  // paths resolved
  std::optional<MenuSet> menus;
  std::string moduleDir;
  [[nodiscard]] bool failed() const;
};

// Checks the board in `boardDir` (an absolute host path); `programModuleDir` is the module folder
// used when BOARD.INI names none. Fills ModuleLinks' folder when BOARD.INI has one, as the
// listener does.
[[nodiscard]] BoardCheck CheckBoard(dos::FileSystem& fs, const std::string& boardDir,
                                    const std::string& programModuleDir);

// Reads BOARD.INI and MENUS.INI alone (what the listener reads again on SIGHUP); when BOARD.INI
// is in error, the menus are read by the MenuFile of `current`, the settings in use.
[[nodiscard]] BoardCheck CheckSettingsAndMenus(dos::FileSystem& fs, const std::string& boardDir,
                                               const BoardSettings& current);

// "MENUS.INI:12: error: ..." / "USERSIDX.BBS: warning: ...".
[[nodiscard]] std::string FormatProblem(const BoardProblem& problem);

}  // namespace bbshost
