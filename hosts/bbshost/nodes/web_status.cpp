/*
 * Builds the status body by joining pieces of JSON text. NodesJson and LastCallersJson each return
 * a finished array, and StatusJson sets both into the outer object as they are, so it must be
 * handed valid JSON. Board, caller and activity names go through JsonText, which adds the quotes
 * and escapes. Node times are written in UTC, while the last callers' dates and times are the
 * log's own figures with no zone.
 */
#include "hosts/bbshost/nodes/web_status.h"

#include <cstdio>
#include <ctime>

#include "common/caller_log.h"
#include "dos/ascii.h"

namespace bbshost {

namespace {

// The result is 20 characters for a four-digit year, so 32 bytes are enough: 0 gives
// 1970-01-01T00:00:00Z. A time that gmtime_r can't convert gives an empty string.
std::string IsoTime(std::time_t when) {
  std::tm utc{};
  char text[32] = "";
  if (::gmtime_r(&when, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string JsonText(std::string_view cp437) {
  const std::string utf8 = dos::Cp437ToUtf8(cp437);
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping runs on the UTF-8 bytes; those of 0x80 and up pass through unchanged, so multi-byte
    // characters stay whole.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string NodesJson(const std::vector<NodeRelay::Listed>& nodes) {
  std::string out = "[";
  for (const NodeRelay::Listed& node : nodes) {
    // `out` starts as "[", so a size above 1 means a node has been written and a comma is due.
    if (out.size() > 1) out += ",";
    out += "{\"node\":" + std::to_string(node.node) + ",\"state\":";
    // A 'w' node ends here with its number and state; 'c' adds the user, and other states show as
    // "login" without one.
    if (node.state == 'w') {
      out += "\"free\"}";
      continue;
    }
    out += node.state == 'c' ? "\"on\"" : "\"login\"";
    if (node.state == 'c') out += ",\"user\":" + JsonText(node.name);
    out += ",\"since\":\"" + IsoTime(node.since) + "\"";
    if (!node.doing.empty()) out += ",\"doing\":" + JsonText(node.doing);
    out += "}";
  }
  return out + "]";
}

std::string LastCallersJson(dos::FileSystem& fs, const BoardSettings& settings) {
  dos::File log = fs.Open(common::CallerLogPath(settings.systemPath), dos::Access::Read,
                          dos::Share::DenyNone);
  if (!log.ok()) return "[]";
  const auto count = common::CountCallerLogRecords(log);
  if (!count) return "[]";
  const std::string sysop = dos::LowerAscii(settings.sysopName);
  std::string out = "[";
  std::size_t listed = 0;
  // Hidden sysop calls don't raise `listed`, so older calls fill their places.
  for (std::int64_t index = *count - 1; index >= 0 && listed < kLastCallersMax; --index) {
    common::CallerLogRecord record;
    // A record that can't be read ends the list but keeps the calls already in it.
    if (common::ReadCallerLogRecord(log, index, record) != common::ReadRecordResult::Ok) break;
    const std::string_view name = record.userName();
    if (settings.whoHidesSysop && dos::LowerAscii(name) == sysop) continue;
    char when[96];
    // The log keeps the year within its century: 80 to 99 are the 1980s and 1990s.
    const int year = record.year() >= 80 ? 1900 + record.year() : 2000 + record.year();
    // The % 100 holds each field to two digits whatever the record contains (123 prints as 23),
    // which bounds the text in `when`. It also carries the object's closing brace.
    std::snprintf(when, sizeof when,
                  ",\"date\":\"%04d-%02u-%02u\",\"on\":\"%02u:%02u\",\"off\":\"%02u:%02u\"}", year,
                  record.month() % 100u, record.day() % 100u, record.loginHour() % 100u,
                  record.loginMinute() % 100u, record.logoffHour() % 100u,
                  record.logoffMinute() % 100u);
    if (listed++ > 0) out += ",";
    out += "{\"name\":" + JsonText(name) + ",\"node\":" + std::to_string(record.line()) + when;
  }
  return out + "]";
}

std::string StatusJson(const BoardSettings& settings, std::string_view nodesJson,
                       std::string_view lastCallersJson) {
  return "{\"board\":" + JsonText(settings.bbsName) + ",\"nodes\":" + std::string(nodesJson) +
         ",\"lastCallers\":" + std::string(lastCallersJson) + "}\n";
}

}  // namespace bbshost
