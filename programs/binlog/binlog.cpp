#include "programs/binlog/binlog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "common/caller_log.h"
#include "common/decimal_text.h"
#include "dos/dos.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace binlog {

namespace {

namespace f = common::caller_log_field;
constexpr auto kRecord = static_cast<std::int64_t>(common::kCallerLogRecordSize);

// ---- command line ------------------------------------------------------------------------------

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line list: one to four numbers separated by commas or blanks.
bool ValidLineList(std::string_view text) {
  int numbers = 0;
  bool inNumber = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!inNumber) ++numbers;
      inNumber = true;
    } else if (c == ',' || c == ' ' || c == '\t') {
      inNumber = false;
    } else {
      return false;
    }
  }
  return numbers >= 1 && numbers <= 4;
}

// A number of days: digits, at most the largest age a signed 32-bit day count difference holds.
std::optional<std::uint32_t> ParseDays(std::string_view text) {
  if (!AllDigits(text)) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n > 0x7FFFFFFFu)
    return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// YYYY-MM-DD within the years that day counts cover (1980 to 2079).
std::optional<common::CalendarDate> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t size, int& value) {
    std::string_view part = text.substr(at, size);
    if (!AllDigits(part)) return false;
    value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    return true;
  };
  common::CalendarDate date;
  if (!number(0, 4, date.year) || !number(5, 2, date.month) || !number(8, 2, date.day))
    return std::nullopt;
  if (date.year < 1980 || date.year > 2079 || date.month < 1 || date.month > 12) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
  const int last = date.month == 2 && !leap ? 28 : kDays[date.month - 1];
  if (date.day < 1 || date.day > last) return std::nullopt;
  return date;
}

// ---- output ------------------------------------------------------------------------------------

// A large buffer in front of the output descriptor: records go out in big writes.
class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(kSize) {}

  // Room for `size` more bytes at the returned pointer; Commit() takes what was put there.
  char* Reserve(std::size_t size) {
    if (used_ + size > buffer_.size()) Flush();
    return buffer_.data() + used_;
  }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void Append(std::string_view text) {
    char* p = Reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    Commit(p + text.size());
  }

  // Writes what is buffered; after a failure nothing more is written.
  bool Flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < used_) {
      ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return error_ == 0;
  }
  [[nodiscard]] int error() const { return error_; }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  const int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// The widest record: a name of 88 bytes each written as \u00XX, and every number at its widest.
constexpr std::size_t kMaxRecordText = 1024;

template <std::size_t N>
char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

char* PutUnsigned(char* p, std::uint64_t v) { return common::PutDecimal(p, v); }

char* PutSigned(char* p, std::int32_t v) { return common::PutSignedDecimal(p, v); }

// The name as a JSON string's contents: code page 437 as UTF-8, with '"', '\' and the control
// bytes escaped, so that every byte of the name comes back from the JSON text.
char* PutJsonName(char* p, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      const std::string_view glyph = dos::Cp437Glyph(c);
      std::memcpy(p, glyph.data(), glyph.size());
      p += glyph.size();
    } else if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      p = Put(p, "\\u00");
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xF];
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  return p;
}

void WriteJson(Output& out, std::int64_t index, const common::CallerLogView& r) {
  char* p = out.Reserve(kMaxRecordText);
  p = Put(p, "{\"rec\":");
  p = PutUnsigned(p, static_cast<std::uint64_t>(index));
  p = Put(p, ",\"day\":");
  p = PutUnsigned(p, r.day());
  p = Put(p, ",\"month\":");
  p = PutUnsigned(p, r.month());
  p = Put(p, ",\"year\":");
  p = PutUnsigned(p, r.year());
  p = Put(p, ",\"loginHour\":");
  p = PutUnsigned(p, r.loginHour());
  p = Put(p, ",\"loginMinute\":");
  p = PutUnsigned(p, r.loginMinute());
  p = Put(p, ",\"logoffHour\":");
  p = PutUnsigned(p, r.logoffHour());
  p = Put(p, ",\"logoffMinute\":");
  p = PutUnsigned(p, r.logoffMinute());
  p = Put(p, ",\"minutes\":");
  p = PutUnsigned(p, static_cast<std::uint16_t>(common::MinutesOnLine(r)));
  p = Put(p, ",\"userName\":\"");
  p = PutJsonName(p, r.userName());
  p = Put(p, "\",\"baud\":");
  p = PutUnsigned(p, r.baud());
  p = Put(p, ",\"line\":");
  p = PutSigned(p, r.line());
  p = Put(p, ",\"downloadK\":");
  p = PutUnsigned(p, r.downloadK());
  p = Put(p, ",\"uploadK\":");
  p = PutUnsigned(p, r.uploadK());
  p = Put(p, ",\"yl\":");
  p = PutSigned(p, r.yl());
  p = Put(p, "}\n");
  out.Commit(p);
}

constexpr char kHeader[] =
    "Rec  Date     Login Logof OLn Li   Baud  DnK  UpK Yl Name\n"
    "---- -------- ----- ----- --- -- ------ ---- ---- -- --------------------------\n";

// One line in the columns of LOGVIEW's browse. The name is shown as UTF-8; a control byte in it
// shows as '?', so that a damaged record cannot send escape sequences to the terminal.
void WriteLine(Output& out, std::int64_t index, const common::CallerLogView& r, bool dayFirst) {
  const common::CallerLogColumns c = common::FormatCallerLogColumns(r, dayFirst);
  char* p = out.Reserve(kMaxRecordText);
  // "%04lu %-8s %-5s %-5s %3u %2d %6s %4lu %4lu %2d ", through the column formatter: printf's
  // format parsing was most of the time of a long listing.
  auto field = [&p](char* end) {
    p = end;
    *p++ = ' ';
  };
  field(common::PutDecimal(p, static_cast<std::uint64_t>(index), 4, '0'));
  field(common::PutLeft(p, c.date, 8));
  field(common::PutLeft(p, c.login, 5));
  field(common::PutLeft(p, c.logoff, 5));
  field(common::PutDecimal(p, c.minutes, 3));
  field(common::PutSignedDecimal(p, r.line(), 2));
  field(common::PutRight(p, c.speed, 6));
  field(common::PutDecimal(p, r.downloadK(), 4));
  field(common::PutDecimal(p, r.uploadK(), 4));
  field(common::PutSignedDecimal(p, r.yl(), 2));
  for (char ch : r.userName()) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      *p++ = '?';
    } else {
      const std::string_view glyph = dos::Cp437Glyph(b);
      std::memcpy(p, glyph.data(), glyph.size());
      p += glyph.size();
    }
  }
  *p++ = '\n';
  out.Commit(p);
}

std::string DefaultLog(const char* corvane) {
  if (corvane == nullptr || *corvane == '\0') return std::string(common::kCallerLogFileName);
  std::string dir = corvane;
  if (dir.back() != '\\' && dir.back() != '/') {
    // Joined with the separator the path already uses: C:\BBS gives C:\BBS\BINLOG.CV.
    std::size_t last = dir.find_last_of("\\/");
    const bool drive = dir.size() >= 2 && dir[1] == ':';
    dir += last != std::string::npos ? dir[last] : drive ? '\\' : '/';
  }
  return common::CallerLogPath(dir);
}

}  // namespace

const char* HelpText() {
  return "usage: binlog [OPTION]... [--] [LOG]\n"
         "Prints the caller log LOG (default: BINLOG.CV in the system directory $CORVANE, or in\n"
         "the current directory), one line per call, or one JSON object per call with --json.\n"
         "LOG may be a DOS path (C:\\BBS\\BINLOG.CV with DOSDRIVE_C set).\n"
         "\n"
         "  -j, --json             one JSON object per line, every field named\n"
         "  -r, --reverse          the last call first\n"
         "      --day-first        dates as DD/MM/YY (default MM/DD/YY)\n"
         "      --no-header        no column titles above the lines\n"
         "      --local            only local logins (baud 0)\n"
         "      --remote           only remote logins\n"
         "      --lines LIST       only calls on these lines: 1 to 4 numbers, such as 3,7\n"
         "      --exclude-lines LIST   only calls on other lines\n"
         "      --name NAME        only this caller's calls (A-Z without regard to case)\n"
         "      --exclude-name NAME    only other callers' calls\n"
         "      --newer DAYS       only calls less than DAYS days old\n"
         "      --older DAYS       only calls DAYS or more days old\n"
         "      --today YYYY-MM-DD count ages from this date instead of the local date\n"
         "  -h, --help             this text\n"
         "      --version          the version\n"
         "\n"
         "Lines compare by their low byte, and the unused bytes of LIST count as line 0, as in\n"
         "LOGVIEW: --lines 5,7 also takes calls on line 0. Exit codes: 0 success, 1 a bad\n"
         "command line, 2 the log can't be opened or read, or the output can't be written.\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             common::CalendarDate (*today)()) {
  CommandLine cl;
  auto fail = [&cl](std::string message) {
    cl.action = CommandLine::Action::Error;
    cl.error = std::move(message);
    return cl;
  };
  enum class Logins { All, Local, Remote } logins = Logins::All;
  // A filter given on the command line: its sense and argument (the name in code page 437).
  struct Given {
    bool set = false;
    std::uint8_t sense = 1;
    std::uint32_t argument = 0;
    std::string name;
  };
  Given lines, name, age;
  std::optional<common::CalendarDate> fixedToday;

  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      if (cl.options.log) return fail("one log at most, not '" + arg + "' as well");
      cl.options.log = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // --name=VALUE or --name VALUE
    std::string option = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto takesValue = [&](const std::string& o) {
      return o == "--lines" || o == "--exclude-lines" || o == "--name" || o == "--exclude-name" ||
             o == "--newer" || o == "--older" || o == "--today";
    };
    if (takesValue(option)) {
      if (!value) {
        if (i + 1 >= args.size()) return fail(option + " needs a value");
        value = args[++i];
      }
    } else if (value) {
      return fail(option + " takes no value");
    }

    if (option == "-j" || option == "--json") {
      cl.options.json = true;
    } else if (option == "-r" || option == "--reverse") {
      cl.options.reverse = true;
    } else if (option == "--day-first") {
      cl.options.dayFirst = true;
    } else if (option == "--no-header") {
      cl.options.header = false;
    } else if (option == "--local" || option == "--remote") {
      const Logins wanted = option == "--local" ? Logins::Local : Logins::Remote;
      if (logins != Logins::All && logins != wanted)
        return fail("--local and --remote exclude each other");
      logins = wanted;
    } else if (option == "--lines" || option == "--exclude-lines") {
      if (!ValidLineList(*value))
        return fail(option + " takes 1 to 4 line numbers separated by commas, not '" + *value +
                    "'");
      const std::uint32_t packed = common::ParseLinesAnswer(*value);
      // A list that starts with 0 means all lines, as the same answer in LOGVIEW does.
      lines = Given{packed != 0, static_cast<std::uint8_t>(option == "--lines" ? 1 : 0), packed, {}};
    } else if (option == "--name" || option == "--exclude-name") {
      const auto cp437 = dos::Utf8ToCp437(*value);
      if (!cp437) return fail("the name '" + *value + "' can't be written in code page 437");
      if (cp437->empty()) return fail(option + " needs a name");
      if (cp437->size() > f::kUserNameSize)
        return fail("the name '" + *value + "' is longer than a log record holds (88 characters)");
      name = Given{true, static_cast<std::uint8_t>(option == "--name" ? 1 : 0), 0, *cp437};
    } else if (option == "--newer" || option == "--older") {
      const auto days = ParseDays(*value);
      if (!days) return fail(option + " takes a number of days, not '" + *value + "'");
      // 0 days means no age test, as the same answer in LOGVIEW does.
      age = Given{*days != 0, static_cast<std::uint8_t>(option == "--newer" ? 1 : 0), *days, {}};
    } else if (option == "--today") {
      fixedToday = ParseDate(*value);
      if (!fixedToday)
        return fail("--today takes a date YYYY-MM-DD from 1980 to 2079, not '" + *value + "'");
    } else if (option == "-h" || option == "--help") {
      cl.action = CommandLine::Action::Help;
      return cl;
    } else if (option == "--version") {
      cl.action = CommandLine::Action::Version;
      return cl;
    } else {
      return fail("unknown option " + option);
    }
  }

  // The filters in the order of LOGVIEW's questions: logins, lines, name, age.
  common::CallerLogSelection& s = cl.options.selection;
  if (logins != Logins::All) s.Add(common::FilterTest::Local, logins == Logins::Local ? 1 : 0, 0);
  if (lines.set) s.Add(common::FilterTest::Lines, lines.sense, lines.argument);
  if (name.set) {
    s.SetName(name.name);
    s.Add(common::FilterTest::Name, name.sense, 0);
  }
  if (age.set) {
    s.SetToday(common::CalendarDayCount(fixedToday ? *fixedToday : today()));
    s.Add(common::FilterTest::NewerThan, age.sense, age.argument);
  }
  return cl;
}

int List(const Options& options, const char* corvane, int out, std::FILE* err) {
  const std::string path = options.log ? *options.log : DefaultLog(corvane);
  dos::FileSystem fs;
  dos::File log = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
  const std::int64_t length = log.ok() ? log.Length() : -1;
  if (length < 0) {
    int error = log.ok() ? errno : log.error();
    // The DOS layer refuses what is not a plain file as DOS would (access denied); on the shell a
    // directory given by mistake is better named as such.
    struct stat info {};
    if (const auto host = fs.HostPath(path);
        host && ::stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      error = EISDIR;
    std::fprintf(err, "binlog: can't open %s: %s\n", path.c_str(),
                 fs.ErrorTextFor(path, error).c_str());
    return kExitFile;
  }
  const std::int64_t count = length / kRecord;

  Output output(out);
  if (!options.json && options.header) output.Append(kHeader);

  const auto block = static_cast<std::int64_t>(common::kDefaultCompactBlockRecords);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(block, std::max<std::int64_t>(count, 1))) *
                                   common::kCallerLogRecordSize);
  int status = kExitOk;
  auto show = [&](std::int64_t index, const std::uint8_t* bytes) {
    const common::CallerLogView record(
        std::span<const std::uint8_t, common::kCallerLogRecordSize>(bytes, common::kCallerLogRecordSize));
    if (!options.selection.IsSelected(record)) return;
    if (options.json)
      WriteJson(output, index, record);
    else
      WriteLine(output, index, record, options.dayFirst);
  };
  // Records [first, first + n) into the buffer; the number of whole records that arrived.
  auto readBlock = [&](std::int64_t first, std::int64_t n) -> std::int64_t {
    const long got = log.ReadAt(static_cast<std::uint64_t>(first * kRecord), buffer.data(),
                                static_cast<std::size_t>(n * kRecord));
    if (got == n * kRecord) return n;
    if (got < 0)
      std::fprintf(err, "binlog: read error in %s at record %lld: %s\n", path.c_str(),
                   static_cast<long long>(first), dos::ErrorText(errno).c_str());
    else
      std::fprintf(err, "binlog: %s ended at record %lld of %lld: it was cut while being read\n",
                   path.c_str(), static_cast<long long>(first + got / kRecord),
                   static_cast<long long>(count));
    status = kExitFile;
    return got > 0 ? got / kRecord : 0;
  };

  if (!options.reverse) {
    for (std::int64_t first = 0; first < count && status == kExitOk && output.error() == 0;
         first += block) {
      const std::int64_t n = std::min(block, count - first);
      const std::int64_t whole = readBlock(first, n);
      for (std::int64_t j = 0; j < whole; ++j)
        show(first + j, buffer.data() + j * kRecord);
    }
  } else {
    for (std::int64_t end = count; end > 0 && status == kExitOk && output.error() == 0;
         end -= block) {
      const std::int64_t n = std::min(block, end);
      const std::int64_t first = end - n;
      // A block that came back short is not shown: its last records, the first ones due, are
      // missing.
      if (readBlock(first, n) != n) break;
      for (std::int64_t j = n - 1; j >= 0; --j) show(first + j, buffer.data() + j * kRecord);
    }
  }
  if (!output.Flush()) {
    // A reader that went away (a pager quit, `head` done) is no failure worth a message.
    if (output.error() != EPIPE)
      std::fprintf(err, "binlog: can't write the output: %s\n",
                   dos::ErrorText(output.error()).c_str());
    return kExitFile;
  }
  if (status == kExitOk && length % kRecord != 0)
    std::fprintf(err, "binlog: %s: the last %lld bytes are no whole record and were left out\n",
                 path.c_str(), static_cast<long long>(length % kRecord));
  return status;
}

int Run(const std::vector<std::string>& args, const char* corvane, int out, std::FILE* err) {
  const CommandLine cl = ParseCommandLine(args, &common::TodayLocal);
  switch (cl.action) {
    case CommandLine::Action::Help: {
      const std::string_view text = HelpText();
      Output output(out);
      output.Append(text);
      return output.Flush() ? kExitOk : kExitFile;
    }
    case CommandLine::Action::Version: {
      Output output(out);
      output.Append("binlog (Corvane Tools) " CORVANE_VERSION "\n");
      return output.Flush() ? kExitOk : kExitFile;
    }
    case CommandLine::Action::Error:
      std::fprintf(err, "binlog: %s\nTry 'binlog --help' for the options.\n", cl.error.c_str());
      return kExitUsage;
    case CommandLine::Action::Run:
      break;
  }
  return List(cl.options, corvane, out, err);
}

}  // namespace binlog
