// binlog-build SRC OUT: builds a caller log (BINLOG.CV) from its readable source.
//
// The source holds one call a line (see calls.txt for the fields); lines that start with '#'
// and blank lines are skipped. Every call becomes one 200-byte record, in the order of the
// source. Bytes that no field covers are zero, except the third byte of each time, which holds
// its seconds.
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/caller_log.h"
#include "examples/board/builder/board_build.h"
#include "dos/dos.h"

namespace {

constexpr std::size_t kLoginThird = 0x05;
constexpr std::size_t kLogoffThird = 0x08;

// Succeeds only if the whole text is one decimal number within the bounds. Empty text, a leading
// plus sign, trailing characters and values too big for long long all fail, and value then keeps
// what it had. The bounds must fit T, since the cast doesn't check.
template <typename T>
bool Number(std::string_view text, T& value, long long lowest, long long highest) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lowest || v > highest)
    return false;
  value = static_cast<T>(v);
  return true;
}

// "A/B/C" or "A:B:C" into three numbers within their bounds.
bool Triple(std::string_view text, char separator, const int (&lowest)[3], const int (&highest)[3],
            int (&out)[3]) {
  for (int i = 0; i < 3; ++i) {
    // The last part takes everything left, so 05/01/26/7 fails because 26/7 is no number. Digits
    // aren't counted: 5/1/26 passes as well as 05/01/26.
    std::size_t cut = i < 2 ? text.find(separator) : text.size();
    if (cut == std::string_view::npos) return false;
    if (!Number(text.substr(0, cut), out[i], lowest[i], highest[i])) return false;
    text.remove_prefix(i < 2 ? cut + 1 : cut);
  }
  return true;
}

// Cuts the next blank-separated field off the front of rest. At the end of the line it returns an
// empty field, which the checks in ParseCall refuse, so a missing field is reported as a bad one.
std::string_view NextField(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = rest.find_first_of(" \t");
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

// "today", "today-N" or "today+N": the local date that many days from the day of the build.
bool RelativeDate(std::string_view text, int (&out)[3]) {
  if (!text.starts_with("today")) return false;
  text.remove_prefix(5);
  int offset = 0;
  if (!text.empty()) {
    if (text[0] != '-' && text[0] != '+') return false;
    // The sign is already read, so a second one, as in today--3, gives a value below 0 and fails.
    if (!Number(text.substr(1), offset, 0, 36500)) return false;
    if (text[0] == '-') offset = -offset;
  }
  const std::time_t when = board::DaysFromToday(offset);
  std::tm t{};
  if (when == -1 || !localtime_r(&when, &t)) return false;
  out[0] = t.tm_mday;
  // tm_mon counts from 0 and tm_year from 1900, so January 2026 arrives as 0 and 126 and leaves as
  // 1 and 26.
  out[1] = t.tm_mon + 1;
  out[2] = t.tm_year % 100;
  return true;
}

// One call line into a record, or the reason it is not one.
std::optional<std::string> ParseCall(std::string_view line, common::CallerLogRecord& record) {
  int date[3], login[3], logoff[3];
  // NextField shortens line each time, so the order of these calls is the order of the fields in
  // the source. A returned text means failure; nullopt means that record is filled in.
  std::string_view dateField = NextField(line);
  if (!RelativeDate(dateField, date) && !Triple(dateField, '/', {1, 1, 0}, {31, 12, 99}, date))
    return "bad date (DD/MM/YY, today, today-N or today+N)";
  if (!Triple(NextField(line), ':', {0, 0, 0}, {23, 59, 59}, login))
    return "bad login time (HH:MM:SS)";
  if (!Triple(NextField(line), ':', {0, 0, 0}, {23, 59, 59}, logoff))
    return "bad logoff time (HH:MM:SS)";
  std::int16_t lineNumber = 0;
  if (!Number(NextField(line), lineNumber, -32768, 32767)) return "bad line number";
  std::uint32_t baud = 0;
  std::string_view speed = NextField(line);
  // Local keeps baud at 0, which can't be given as a number since the minimum is 1.
  if (speed != "Local" && (!Number(speed, baud, 1, 0xFFFFFFFF))) return "bad speed";
  std::uint32_t downloadK = 0, uploadK = 0;
  if (!Number(NextField(line), downloadK, 0, 0xFFFFFFFF)) return "bad download amount";
  if (!Number(NextField(line), uploadK, 0, 0xFFFFFFFF)) return "bad upload amount";
  std::int16_t yl = 0;
  if (!Number(NextField(line), yl, -32768, 32767)) return "bad Yl value";

  // The name is the rest of the line, so it may hold spaces even without quotes.
  std::size_t start = line.find_first_not_of(" \t");
  std::string_view name = start == std::string_view::npos ? std::string_view() : line.substr(start);
  if (!name.empty() && name.front() == '"') {
    std::size_t close = name.find('"', 1);
    // The closing quote must be the last character: in "Ann Lee" it stands at index 8 of 9
    // characters, and substr(1, 7) gives the bare name.
    if (close == std::string_view::npos || close + 1 != name.size()) return "unclosed quote";
    name = name.substr(1, close - 1);
  }
  if (name.empty()) return "no name";
  if (name.size() >= common::caller_log_field::kUserNameSize) return "name too long";

  // Reached only when the whole line has passed, so a refused line leaves record as it was.
  record = common::CallerLogRecord{};
  record.setDate(static_cast<std::uint8_t>(date[0]), static_cast<std::uint8_t>(date[1]),
                 static_cast<std::uint8_t>(date[2]));
  record.setLogin(static_cast<std::uint8_t>(login[0]), static_cast<std::uint8_t>(login[1]));
  // setLogin is given only hour and minute, so the seconds are written by byte offset.
  record.bytes[kLoginThird] = static_cast<std::uint8_t>(login[2]);
  record.setLogoff(static_cast<std::uint8_t>(logoff[0]), static_cast<std::uint8_t>(logoff[1]));
  record.bytes[kLogoffThird] = static_cast<std::uint8_t>(logoff[2]);
  record.setUserName(name);
  record.setBaud(baud);
  record.setLine(lineNumber);
  record.setDownloadK(downloadK);
  record.setUploadK(uploadK);
  record.setYl(yl);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: binlog-build SRC OUT\n");
    return 1;
  }
  std::ifstream source(argv[1]);
  if (!source) {
    std::fprintf(stderr, "binlog-build: can't read '%s'\n", argv[1]);
    return 1;
  }
  std::vector<common::CallerLogRecord> records;
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    // Removes the CR of CRLF files and trailing blanks, which would otherwise end up in the name
    // or follow its closing quote.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    // The blank test comes first, as front() needs a non-empty line. A # counts only in the first
    // column; after spaces the line is parsed as a call.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    common::CallerLogRecord record;
    if (auto problem = ParseCall(line, record)) {
      std::fprintf(stderr, "binlog-build: %s:%d: %s\n", argv[1], number, problem->c_str());
      return 1;
    }
    records.push_back(record);
  }

  // The output is created only after the whole source has parsed, so a bad line ends the run
  // before OUT is touched.
  dos::FileSystem fs;
  dos::File out = fs.Create(argv[2], dos::Share::Exclusive);
  if (!out.ok()) {
    std::fprintf(stderr, "binlog-build: can't create '%s' - %s\n", argv[2],
                 dos::ErrorText(out.error()).c_str());
    return 1;
  }
  for (const auto& record : records) {
    if (out.Write(record.bytes.data(), record.bytes.size()) !=
        static_cast<long>(record.bytes.size())) {
      std::fprintf(stderr, "binlog-build: error writing '%s' - %s\n", argv[2],
                   dos::ErrorText(out.error()).c_str());
      return 1;
    }
  }
  // Closing can fail too, so success is returned only after it has worked.
  if (!out.Close()) {
    std::fprintf(stderr, "binlog-build: error closing '%s' - %s\n", argv[2],
                 dos::ErrorText(out.error()).c_str());
    return 1;
  }
  return 0;
}
