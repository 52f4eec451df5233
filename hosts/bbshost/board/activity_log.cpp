#include "hosts/bbshost/board/activity_log.h"

#include <cstdio>
#include <ctime>

#include "dos/ascii.h"
#include "hosts/bbshost/board/board_file.h"

namespace bbshost {

std::string WithAddress(std::string_view address, std::string_view text) {
  if (address.empty()) return std::string(text);
  return std::string(text) + " [" + std::string(address) + "]";
}

std::string FormatLogLine(std::time_t when, unsigned node, int level, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %u %d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, node,
                level);
  std::string shown;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (dos::IsControl(c)) {
      shown += '^';
      shown += static_cast<char>(b == 0x7F ? '?' : b + 0x40);
    } else {
      shown += c;
    }
  }
  return stamp + dos::Cp437ToUtf8(shown);
}

bool AppendLogLine(dos::FileSystem& fs, const std::string& path, std::time_t when, unsigned node,
                   int level, std::string_view text) {
  dos::File file = OpenOrCreate(fs, path, Readers::OwnerOnly);
  if (!file.ok()) return false;
  const std::int64_t end = file.Length();
  if (end < 0) return false;
  std::string line = FormatLogLine(when, node, level, text) + "\n";
  // A last line without its line end (a writer that stopped half way) is ended first, in the same
  // write, so that the new line starts a line of its own.
  char last = '\n';
  if (end > 0 && file.ReadAt(static_cast<std::uint64_t>(end) - 1, &last, 1) != 1) return false;
  if (last != '\n') line.insert(0, "\n");
  return AppendWhole(file, static_cast<std::uint64_t>(end), line) && file.Close();
}

ActivityLog::ActivityLog(dos::FileSystem& fs, const std::string& systemPath, unsigned node,
                         Sides& sides)
    : fs_(fs), path_(systemPath + "ACTIVITY.LOG"), node_(node), sides_(sides) {}

void ActivityLog::Log(int level, std::string_view line) {
  const std::string text = WithAddress(address_, line);
  if (!AppendLogLine(fs_, path_, std::time(nullptr), node_, level, text)) {
    // No log to write to: the sysop at least sees the line.
    const bool local = sides_.SetLocalOutput(true);
    sides_.Notice("log: " + text);
    sides_.SetLocalOutput(local);
  }
}

}  // namespace bbshost
