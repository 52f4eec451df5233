/*
 * Turns the argument list into one CommandLine: an action and, for a run, the options with their
 * selection of calls. A single loop reads the arguments, checks each value with the small parsers
 * above it and only notes the filters in local slots. After the loop the slots become tests in a
 * fixed order, whatever their order on the command line. The first error, help or version request
 * ends the parsing at once, before any filter is added.
 */
#include "programs/binlog/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "common/caller_log.h"
#include "dos/dos.h"

namespace binlog {

namespace {

namespace f = common::caller_log_field;

// Empty text is refused here because all_of is true for an empty range.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line list: one to four numbers separated by commas or blanks.
bool ValidLineList(std::string_view text) {
  // Counts the starts of digit runs, so "3, 7" is two numbers and repeated separators add none;
  // "," alone has none and is refused. The size of each number is not limited here.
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
  // from_chars reports a value too large for 64 bits through ec; the last test refuses what fits
  // there but not in 31 bits, such as 2147483648.
  if (ec != std::errc() || end != text.data() + text.size() || n > 0x7FFFFFFFu)
    return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// YYYY-MM-DD within the years that day counts cover (1980 to 2079).
std::optional<common::CalendarDate> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // The parts are at most four digits long, so value can't overflow an int.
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
  // The month must be checked before it indexes kDays below.
  if (date.year < 1980 || date.year > 2079 || date.month < 1 || date.month > 12) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
  // The table gives February 29 days, so only a common year needs the exception: 2023-02-29 is
  // refused, 2024-02-29 accepted.
  const int last = date.month == 2 && !leap ? 28 : kDays[date.month - 1];
  if (date.day < 1 || date.day > last) return std::nullopt;
  return date;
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

// The date comes in as a function so that the clock is read only when an age filter needs it and
// --today gave no date.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             common::CalendarDate (*today)()) {
  CommandLine cl;
  // Returns a copy of cl marked as an error, so that each check can leave the parser in one
  // statement. Options read before the error stay in that copy; the action has to be tested before
  // they are used.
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
  // One slot for each kind of filter. A later option of the same pair replaces the whole slot,
  // sense included: --newer 30 --older 7 keeps only --older 7.
  Given lines, name, age;
  std::optional<common::CalendarDate> fixedToday;

  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are too short to be options and count as the log's name, as
    // does everything after "--".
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
    // Only long options are split, and only at the first "=": --name=A=B gives the value "A=B",
    // while -j=1 stays whole and ends as an unknown option. "--name=" gives an empty value, which
    // still counts as given, so the next argument is not taken.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // The branches below read *value without testing it, so a new option with a value must be
    // listed here too; otherwise value is empty when they read it.
    auto takesValue = [&](const std::string& o) {
      return o == "--lines" || o == "--exclude-lines" || o == "--name" || o == "--exclude-name" ||
             o == "--newer" || o == "--older" || o == "--today";
    };
    if (takesValue(option)) {
      if (!value) {
        if (i + 1 >= args.size()) return fail(option + " needs a value");
        // The next argument is taken even when it begins with "-": --name --json looks for a
        // caller named "--json". Advancing i keeps the loop from reading the value again as an
        // option or a log.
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
      // Repeating the same option is harmless; only the opposite one is an error.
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
      // The length is measured after conversion, because the record holds code page 437, one byte
      // a character; an accented letter that takes two bytes in UTF-8 counts once.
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
      // Arguments after this one are not looked at, but an error before it has already returned.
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
  // Sense 1 keeps the calls that pass a test, sense 0 those that fail it, so --remote is the Local
  // test with sense 0.
  if (logins != Logins::All) s.Add(common::FilterTest::Local, logins == Logins::Local ? 1 : 0, 0);
  if (lines.set) s.Add(common::FilterTest::Lines, lines.sense, lines.argument);
  if (name.set) {
    s.SetName(name.name);
    s.Add(common::FilterTest::Name, name.sense, 0);
  }
  if (age.set) {
    // Both age options share the NewerThan test. With 7 days, a call 6 days old passes --newer and
    // one 7 days old passes --older, so no call falls between them.
    s.SetToday(common::CalendarDayCount(fixedToday ? *fixedToday : today()));
    s.Add(common::FilterTest::NewerThan, age.sense, age.argument);
  }
  return cl;
}

}  // namespace binlog
