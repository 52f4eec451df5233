// The host's other board files: the message base, the activity log and the caller log.
//
// Message base: one store per area, "AREA<n>.MBOX" in the MessageBase directory, in the mbox
// layout that mail readers and pagers know. Each message is a "From " line, header lines, a blank
// line, the text and a blank line:
//
//   From Ann_Lee Tue Dec 22 11:20:05 2026
//   From: Ann Lee
//   To: Sam Sysop
//   Subject: Hello
//   Date: Tue, 22 Dec 2026 11:20:05 +0000
//   X-Area: 1 (Sysop mail)
//   X-Message-Number: 3
//   X-Private: yes
//   X-Netmail-To: 2:250/17.0          (netmail only)
//   X-Netmail-Flags: attach crash kill (netmail only, the flags that are set)
//   Content-Type: text/plain; charset=UTF-8
//   Content-Length: 42                 (the bytes of the text lines)
//
//   text lines
//
// The Content-Length frames each message, so a store cut off inside a message (a writer that
// stopped half way) is found: the next append cuts the partial tail under the store's lock. A
// message of a store from before the field runs to the next "From " line.
// The text is MSGTMP read as DOS text (CR dropped, Ctrl-Z ends it) in code page 437, stored as
// UTF-8; a text line that starts with "From " or with ">"s and "From " gets one more ">" in front,
// so that no text line can pass for the start of a message. Header values hold no line breaks or
// control bytes (they become blanks). Messages are numbered from 1 within their area.
//
// Activity log: ACTIVITY.LOG in the system directory, one line per entry:
//   2026-12-22 11:20:05 1 0 text
// date and time, node, level, then the text (UTF-8, control bytes shown as ^X), LF line ends.
// A line of a network call, or of the listener about a caller, ends with the caller's address in
// brackets: "2026-12-22 11:20:05 2 0 Wrong password 1 of 3 for Ann Lee [127.0.0.2]" (last, so
// that nothing a caller types can stand in its place).
// The file holds callers' names and addresses: it is the owner's alone.
//
// Caller log: BINLOG.CV in the system directory, 200-byte records (common/caller_log.h); the host
// appends one when a call ends, at the first whole-record slot after the existing records.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/caller_log.h"
#include "common/caller_log_lock.h"
#include "host/records.h"
#include "dos/dos.h"

namespace bbshost {

struct MessageHeader {
  std::string from;
  std::string to;
  std::string subject;
  unsigned area = 0;
  std::string areaName;
  bool isPrivate = false;
  bool netmail = false;
  host::NodeAddress destination;
  bool attach = false;
  bool crash = false;
  bool kill = false;
  std::time_t when = 0;
};

// Opens a board file for reading and writing, held exclusively, and creates it (empty, never
// truncating) when it does not exist. The listings are read afresh first, so that a file another
// program made meanwhile is opened, never taken for missing. While another handle (another node)
// holds the file, the open waits for it, up to 5 seconds.
// Who may read a file the host makes: everyone less the umask, as any Unix program's files; or
// the owner alone (the user file, which holds the password hashes), whatever the umask.
enum class Readers { Everyone, OwnerOnly };
[[nodiscard]] dos::File OpenOrCreate(dos::FileSystem& fs, const std::string& path,
                                     Readers readers = Readers::Everyone);
// Opens a board file for reading, shared, waiting up to 5 seconds while a writer holds it.
[[nodiscard]] dos::File OpenShared(dos::FileSystem& fs, const std::string& path);

// The DOS path of an area's store in the message-base directory.
[[nodiscard]] std::string AreaStorePath(std::string_view messageBase, unsigned area);

// One message in the store's layout; `number` is its number in the area, `dosText` MSGTMP's bytes.
[[nodiscard]] std::string FormatMboxMessage(const MessageHeader& header, int number,
                                            std::string_view dosText);

// Appends a message to the store (created when missing, held exclusively while written); the
// message's number, or -1 when the store can't be read or written. A partial message at the end
// is cut first; an append that fails sets the store back to its old length.
[[nodiscard]] int AppendMessage(dos::FileSystem& fs, const std::string& storePath,
                                const MessageHeader& header, std::string_view dosText);

// Writes `bytes` at `at`, the end of `file`, in one piece; when that fails, sets the length back
// to `at`, so that no part of them stays.
[[nodiscard]] bool AppendWhole(dos::File& file, std::uint64_t at, std::string_view bytes);

// `text` with the caller's address after it ("text [::1]"), or as it is without an address.
[[nodiscard]] std::string WithAddress(std::string_view address, std::string_view text);
// One activity-log line without its line end.
[[nodiscard]] std::string FormatLogLine(std::time_t when, unsigned node, int level,
                                        std::string_view text);
// Appends one whole line (a failed append leaves none of it; a partial last line left by a writer
// that stopped half way is ended first).
[[nodiscard]] bool AppendLogLine(dos::FileSystem& fs, const std::string& path, std::time_t when,
                                 unsigned node, int level, std::string_view text);

// The caller-log record of a call; `baud` 0 marks a local login.
[[nodiscard]] common::CallerLogRecord MakeCallerLogRecord(std::string_view name,
                                                          std::time_t login, std::time_t logoff,
                                                          unsigned node, std::uint32_t baud = 0);
// Appends by the log's lock protocol (common/caller_log_lock.h): waits for another program's
// append or compaction step, and keeps the record in the pending file when it cannot go in.
[[nodiscard]] common::AppendResult AppendCallerLogRecord(dos::FileSystem& fs,
                                                         const std::string& path,
                                                         const common::CallerLogRecord& record);

}  // namespace bbshost
