/*
 * Serves area records from the board's settings and turns the text left in MSGTMP into a stored
 * message. Post works in a fixed order: find the area, fetch the text, complete the header, append
 * to the area's store. Each failure is logged and ends the post with -1. Settings, file system and
 * log are held by reference and must outlive the service.
 */
#include "hosts/bbshost/services/message_service.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace bbshost {

MessageService::MessageService(dos::FileSystem& fs, const BoardSettings& settings,
                               ActivityLog& log)
    : fs_(fs), settings_(settings), log_(log) {}

bool MessageService::ReadMsgArea(unsigned area, host::MsgAreaRecord& record) const {
  const auto it = settings_.areas.find(area);
  if (it == settings_.areas.end()) return false;
  // Cleared first so that bytes no setter below touches read as zero; for an unknown area the
  // caller's record is left as it was.
  record.fill(0);
  host::MsgAreaView view(record);
  view.SetName(it->second.name);
  view.SetMessageKind(it->second.kind);
  view.SetAreaType(it->second.type);
  view.SetAliasModeByte(it->second.aliasMode);
  view.SetWriteLevel(it->second.writeLevel);
  view.SetWriteFlags(it->second.writeFlags);
  view.SetAkaIndex(it->second.akaIndex);
  return true;
}

std::optional<std::string> MessageService::MessageText() {
  // TALVEN leaves MSGTMP in the work directory, the editor and other modules in the current one,
  // and posting leaves it in place: the newer file is the one just written.
  std::optional<std::string> best;
  std::int64_t bestTime = 0;
  fs_.Refresh();
  for (const std::string& dosPath : {settings_.workPath + "MSGTMP", std::string("MSGTMP")}) {
    const auto path = fs_.HostPath(dosPath);
    struct stat info {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Whole nanoseconds, so two files written within the same second can still be told apart.
    const std::int64_t when =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // On equal times the first one read, WorkPath's, is kept.
    if (best && when <= bestTime) continue;
    // A newer file that can't be read changes nothing, so the older text remains the result.
    if (auto text = fs_.ReadWholeFile(dosPath)) {
      best = std::move(text);
      bestTime = when;
    }
  }
  return best;
}

int MessageService::Post(MessageHeader& header) {
  const auto area = settings_.areas.find(header.area);
  if (area == settings_.areas.end()) {
    log_.Log(0, "Message not posted: no message area " + std::to_string(header.area));
    return -1;
  }
  const auto text = MessageText();
  if (!text) {
    log_.Log(0, "Message not posted: no MSGTMP");
    return -1;
  }
  // The caller's header is changed from here on, even when the append below then fails.
  header.areaName = area->second.name;
  header.when = std::time(nullptr);
  const std::string store = AreaStorePath(settings_.messageBase, header.area);
  const int number = AppendMessage(fs_, store, header, *text);
  if (number < 0) {
    log_.Log(0, "Message not posted: can't write " + store);
    return -1;
  }
  log_.Log(0, "Message " + std::to_string(number) + " posted in area " +
                  std::to_string(header.area) + " to " + header.to);
  return number;
}

}  // namespace bbshost
