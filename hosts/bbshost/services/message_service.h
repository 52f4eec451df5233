// The message service: the board's message areas as HostReadMsgArea serves them, and posting
// the text of MSGTMP into an area's store (layout in message_base.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "host/host.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/board/message_base.h"
#include "hosts/bbshost/board/settings.h"

namespace bbshost {

class MessageService {
 public:
  // MSGTMP is looked for in the settings' work directory and in the current directory.
  MessageService(dos::FileSystem& fs, const BoardSettings& settings, ActivityLog& log);

  // The 300-byte area record; false when the board has no such area.
  bool ReadMsgArea(unsigned area, host::MsgAreaRecord& record) const;
  // Posts MSGTMP's text under `header` (area, names, subject, flags; the rest is filled in):
  // the message's number in its area, or -1 (logged) when the area does not exist, no MSGTMP
  // is there or the store can't be written.
  int Post(MessageHeader& header);

 private:
  // MSGTMP: the newer of WorkPath's and the current directory's.
  [[nodiscard]] std::optional<std::string> MessageText();

  dos::FileSystem& fs_;
  const BoardSettings& settings_;
  ActivityLog& log_;
};

}  // namespace bbshost
