// The message base of the stand-in host.
//
// One store per area, "AREA<n>.MBOX" in the MessageBase directory, in the mbox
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
#pragma once

#include <ctime>
#include <string>
#include <string_view>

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

}  // namespace bbshost
