// The board's logon: the module commands of the logon command list, run at the start of every
// call before anything the caller chooses. BOARD.INI's LogonCommands names the list (a DOS path;
// a relative one lies in the system directory); without the key a call has no logon.
//
// The list is DOS text, one module command a line, handed to menu function 60 exactly as it
// stands once blanks around it are dropped; empty lines and lines starting with ";" are skipped.
// A line longer than 255 characters is skipped with a log line (no part of it is run), and a list
// that can't be read is logged and the call goes on without it. Once the caller's input has ended
// (the caller hung up) no further command is started.
#pragma once

#include <functional>

#include "dos/dos.h"
#include "host/host.h"
#include "hosts/bbshost/board/settings.h"

namespace bbshost {

// Runs the logon list of `settings` through `host`'s menu function 60; `ended` tells when the
// caller's input has ended. The number of commands run.
int RunLogonCommands(dos::FileSystem& fs, const BoardSettings& settings, host::HostServices& host,
                     const std::function<bool()>& ended);

}  // namespace bbshost
