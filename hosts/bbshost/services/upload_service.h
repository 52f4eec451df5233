// Menu function 33, the upload: "/D /F=name /L=logname".
//
// The sender is the caller when a caller's line is attached, else the sysop at the console. A
// caller whose line carries raw bytes chooses ZMODEM (the board's receiving program, `rz`, run
// with its input and output relayed over the line) or an ASCII upload; everyone else sends ASCII:
// the text, ended by Ctrl-Z or by a line holding only the board's end mark. An ASCII upload is
// saved under the /F= name; a ZMODEM upload under the sender's own base name. Either way the file
// lands in the upload directory and the upload log /L= in the work directory gets one line:
//
//   U A VENTAL01.$$$ 1234       "U", a blank, A (ASCII) or Z (ZMODEM), a blank, the name as
//                               saved, a blank, its size in bytes; CR LF
//
// An upload that is aborted, times out, grows past the board's limit or can't be saved leaves
// neither the log nor any part of the file behind: the file is received into a private folder of
// the work directory and moved into the upload directory whole, and the log is written last. An
// upload never replaces a file that is already in the upload directory.
//
// Names: /F= and /L= must be plain names (no "\", "/" or ":", no blanks or control bytes, not
// starting with "."; at most 64 characters), else the request is refused. The sender's name is cut
// to its base name (after the last "\" or "/"); blanks, control bytes, ":" and bytes above 0x7E
// become "_", a leading "." too; an empty name, "." or "..", or one longer than 64 characters, is
// refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/key_input.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/sides.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

struct UploadRequest {
  std::string fileName;  // /F=
  std::string logName;   // /L=
};

// The menu function's data: "/D", "/F=name" and "/L=name" in any order, separated by blanks;
// nothing when a word is unknown, a name is missing or is no plain name.
[[nodiscard]] std::optional<UploadRequest> ParseUploadRequest(std::string_view data);

// True for a name that names a file right in its directory (the rule above).
[[nodiscard]] bool IsPlainFileName(std::string_view name);

// The sender's file name as it is saved (the rule above); nothing when it is refused.
[[nodiscard]] std::optional<std::string> SenderFileName(std::string_view name);

// How an ASCII upload ends.
enum class AsciiEnd { Complete, TooLarge, TimedOut, Ended };

// The text of an ASCII upload from `source`: keys as bytes, Enter as CR LF, Backspace takes back
// the last byte of the line being sent, extended keys are dropped; Ctrl-Z or a line holding only
// `endMark` (when not empty) ends it, neither of them stored. `echo` shows what is sent. `tick`
// runs between waits of at most half a second, so that the call's clocks and a stop reach the
// upload (they end it by hanging the line up).
struct AsciiLimits {
  long maxBytes = 0;
  int totalSeconds = 0;
  int idleSeconds = 0;
  std::string endMark;
};
[[nodiscard]] AsciiEnd ReceiveAscii(Terminal& source, const AsciiLimits& limits,
                                    std::string& text, Sides* echo,
                                    const std::function<void()>& tick = {});

class UploadService {
 public:
  UploadService(dos::FileSystem& fs, const BoardSettings& settings, ActivityLog& log,
                Sides& sides, KeyInput& keys);

  // Runs one upload: 0 when a file was received and logged, -1 otherwise (logged).
  int Run(std::string_view data);

 private:
  // Moves the received file into the upload directory under `name` and writes the log; false
  // (logged, nothing left behind) when either fails.
  bool Store(const std::string& receivedPath, const std::string& name, long size, char protocol,
             const UploadRequest& request);
  int Fail(const std::string& reason);

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  ActivityLog& log_;
  Sides& sides_;
  KeyInput& keys_;
};

}  // namespace bbshost
