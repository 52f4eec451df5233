// binlog run as a program on fixture logs: the JSON carries every field back, the lines show
// LOGVIEW's columns, the filters select what LOGVIEW's would, and bad input is refused clearly.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/caller_log.h"
#include "dos/dos.h"
#include "tests/common/caller_log_fixture.h"
#include "tests/support/board/temp_board.h"

namespace {

using caller_log_fixture::Bytes;
using caller_log_fixture::WriteFile;
using testsupport::RunProgram;
using testsupport::RunResult;

// ---- a strict reader for the flat JSON objects binlog writes --------------------------------------

using JsonValue = std::variant<long long, std::string>;
using JsonObject = std::map<std::string, JsonValue>;

// Reads one line from left to right with a single cursor, pos_, that every helper moves on. A
// failure anywhere comes back as nullopt through Object(). Blanks between tokens, nested values,
// fractions and words such as true are refused, so a change in the shape of binlog's output fails
// the parse. The cursor is not set back, so an object serves for one call of Object().
class JsonLine {
 public:
  // Keeps a view and no copy, so the text must outlive the reader. The parsed object owns its
  // strings and may outlive both.
  explicit JsonLine(std::string_view text) : s_(text) {}

  // After a comma the loop demands another key, so a trailing comma is refused. A key that comes
  // twice keeps its last value.
  std::optional<JsonObject> Object() {
    JsonObject object;
    if (!Take('{')) return std::nullopt;
    // The empty object is taken here because the loop below demands at least one key.
    if (Take('}')) return Done(object);
    do {
      auto key = String();
      if (!key || !Take(':')) return std::nullopt;
      // Peeks without taking the quote, since String() wants to take it itself.
      if (Peek() == '"') {
        auto value = String();
        if (!value) return std::nullopt;
        object[*key] = *value;
      } else {
        auto value = Integer();
        if (!value) return std::nullopt;
        object[*key] = *value;
      }
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return Done(object);
  }

 private:
  // A closing brace is not enough: the whole line must be used up, so {} followed by more text is
  // refused.
  std::optional<JsonObject> Done(JsonObject& object) {
    if (pos_ != s_.size()) return std::nullopt;
    return object;
  }
  // Gives NUL at the end of the text, which matches no character the parser asks for, so Take()
  // and Integer() need no bounds check of their own.
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // Wants at least one digit and stops at the first character that is none. For 1.5 it returns 1
  // and leaves the point, at which Object() then fails. The widest numbers in these tests are
  // 32-bit, so they fit a long long.
  std::optional<long long> Integer() {
    bool negative = Take('-');
    if (Peek() < '0' || Peek() > '9') return std::nullopt;
    long long v = 0;
    while (Peek() >= '0' && Peek() <= '9') v = v * 10 + (s_[pos_++] - '0');
    return negative ? -v : v;
  }
  static void PutUtf8(std::string& out, unsigned u) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      // Unsigned, because a UTF-8 byte from 0x80 could be negative as a plain char and would then
      // be refused as a control character below.
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c < 0x20) return std::nullopt;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash at the very end peeks as NUL and falls to the default branch, which returns
      // before the cursor, now past the end, is used again.
      const char e = Peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // The digits below are read straight from s_ without Peek(), so all four must be known
          // to be there.
          if (pos_ + 4 > s_.size()) return std::nullopt;
          unsigned u = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            u <<= 4;
            if (h >= '0' && h <= '9') u |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') u |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') u |= static_cast<unsigned>(h - 'A' + 10);
            else return std::nullopt;
          }
          PutUtf8(out, u);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The loop also ends when the text runs out; an unterminated string is caught here.
    if (!Take('"')) return std::nullopt;
    return out;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The newline that ends the last line adds no empty element, so "a\nb\n" gives two lines and an
// empty text gives none. An empty line in the middle is kept and counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Gives each test its own temporary board. The log lies in the board's root, which is also handed
// to RunProgram(), so a test can name a log relative to it.
class Binlog : public ::testing::Test {
 protected:
  std::string LogPath() const { return board_.Root() + "/BINLOG.CV"; }
  void WriteLog(const std::vector<common::CallerLogRecord>& records) const {
    WriteFile(LogPath(), Bytes(records));
  }
  // The log path goes last, after the options, so an option that lacks its value takes the path
  // instead. The default environment has CORVANE without a value, which the test of the default
  // log relies on.
  RunResult Run(std::vector<std::string> args, bool withLog = true,
                std::vector<testsupport::EnvSetting> env = {{"CORVANE", std::nullopt}}) const {
    if (withLog) args.push_back(LogPath());
    return RunProgram(BINLOG_PROGRAM, args, board_.Root(), env);
  }
  // The record numbers of the JSON lines in `out`.
  static std::vector<long long> Recs(const RunResult& r) {
    // Keeps the order of the output, so comparing the result checks the direction of the listing
    // as well as the selection. EXPECT is used because ASSERT can't stand in a function that
    // returns a value; a line that doesn't parse fails the test and adds no number.
    std::vector<long long> recs;
    for (const std::string& line : Lines(r.out)) {
      auto object = JsonLine(line).Object();
      EXPECT_TRUE(object) << line;
      if (object) recs.push_back(std::get<long long>((*object)["rec"]));
    }
    return recs;
  }

  testsupport::TempBoard board_;
};

// ---- JSON --------------------------------------------------------------------------------------

struct Call {
  // The tests fill this by position: date, login, logoff, name, baud, download, upload, line, yl.
  // Reordering the fields changes the meaning of every table below, mostly without a compile
  // error.
  std::uint8_t day, month, year, inH, inM, outH, outM;
  std::string name;  // code page 437 bytes, up to the whole 88-byte field
  std::uint32_t baud, down, up;
  std::int16_t line, yl;
};

// Starts from a record filled from the seed, then sets the fields the tests look at. The name is
// copied as raw bytes so that it can hold control characters or fill its field; it must not be
// longer than the field, as nothing here cuts it.
common::CallerLogRecord Build(const Call& c, unsigned seed) {
  common::CallerLogRecord r = caller_log_fixture::Record("", seed);  // unread bytes filled
  r.setDate(c.day, c.month, c.year);
  r.setLogin(c.inH, c.inM);
  r.setLogoff(c.outH, c.outM);
  for (std::size_t i = 0; i < c.name.size(); ++i)
    r.bytes[common::caller_log_field::kUserName.kOffset + i] = static_cast<std::uint8_t>(c.name[i]);
  // A shorter name needs its NUL, or the filler bytes after it would read as part of the name. A
  // name of the full 88 bytes has no room for one and goes without.
  if (c.name.size() < common::caller_log_field::kUserNameSize)
    r.bytes[common::caller_log_field::kUserName.kOffset + c.name.size()] = 0;
  r.setBaud(c.baud);
  r.setDownloadK(c.down);
  r.setUploadK(c.up);
  r.setLine(c.line);
  r.setYl(c.yl);
  return r;
}

TEST_F(Binlog, JsonCarriesEveryFieldOfEveryRecord) {
  // The fixed calls hold the edges: a call over midnight, the largest unsigned and the extreme
  // signed values, dates and times that no clock shows, and names that need escapes or conversion.
  std::vector<Call> calls = {
      {25, 12, 95, 23, 50, 0, 20, "John Doe", 2400, 148, 0, 1, 0},
      {1, 1, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0},  // empty name, local
      {31, 12, 99, 10, 50, 10, 20, "Quote \" and \\ back", 4294967295u, 4294967295u, 7, -32768,
       32767},
      {255, 255, 255, 255, 255, 255, 255, "Ctl\x01\x1b[2J\x7f", 115200, 1, 2, 257, -1},
      {7, 3, 4, 8, 9, 9, 8, "Ren\x82 M\x81ller \xe1\xb0\xdb\xff", 9600, 3, 4, -2, 12},
      {2, 2, 2, 2, 2, 2, 2, std::string(88, 'X'), 33600, 5, 6, 512, 9},  // no NUL in the field
  };
  // Generated calls over every byte value of the name and the whole range of each field.
  std::uint32_t state = 12345;
  // A linear congruential generator with a fixed start, so each run makes the same calls. Its low
  // bits repeat after short periods, which is why the narrow fields take theirs from the top by
  // shifting.
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int i = 0; i < 200; ++i) {
    Call c{};
    c.day = static_cast<std::uint8_t>(next() >> 24);
    c.month = static_cast<std::uint8_t>(next() >> 24);
    c.year = static_cast<std::uint8_t>(next() >> 24);
    c.inH = static_cast<std::uint8_t>(next() >> 24);
    c.inM = static_cast<std::uint8_t>(next() >> 24);
    c.outH = static_cast<std::uint8_t>(next() >> 24);
    c.outM = static_cast<std::uint8_t>(next() >> 24);
    // The remainder is 0 to 88, so both the empty name and the full field can come up.
    const std::size_t size = (next() >> 16) % 89;
    // Adds 1 to a remainder of 0 to 254, giving bytes 1 to 255. A 0 would end the name early and
    // the expected text would no longer match.
    for (std::size_t k = 0; k < size; ++k) c.name += static_cast<char>(1 + (next() >> 16) % 255);
    c.baud = next();
    c.down = next();
    c.up = next();
    c.line = static_cast<std::int16_t>(next() >> 16);
    c.yl = static_cast<std::int16_t>(next() >> 16);
    calls.push_back(c);
  }
  std::vector<common::CallerLogRecord> records;
  // The index as seed varies the filler from record to record.
  for (std::size_t i = 0; i < calls.size(); ++i)
    records.push_back(Build(calls[i], static_cast<unsigned>(i)));
  WriteLog(records);

  const RunResult r = Run({"--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  // Must stop the test on a mismatch, because the loop below indexes lines by the number of calls.
  ASSERT_EQ(lines.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i) + ": " + lines[i]);
    auto object = JsonLine(lines[i]).Object();
    ASSERT_TRUE(object);
    const Call& c = calls[i];
    // A logoff earlier than the login counts as the next day, with one day added once. From 23:50
    // to 00:20 is 20 - 1430 = -1410, plus 1440 makes 30.
    int minutes = c.outH * 60 + c.outM - (c.inH * 60 + c.inM);
    if (minutes < 0) minutes += 1440;
    // The minutes are expected as an unsigned 16-bit value. With hours and minutes up to 255 the
    // difference can stay negative after the added day: 0 - 15555 + 1440 = -14115, which is
    // expected as 51421.
    const std::map<std::string, long long> numbers = {
        {"rec", static_cast<long long>(i)}, {"day", c.day}, {"month", c.month},
        {"year", c.year}, {"loginHour", c.inH}, {"loginMinute", c.inM},
        {"logoffHour", c.outH}, {"logoffMinute", c.outM}, {"minutes", minutes & 0xFFFF},
        {"baud", c.baud}, {"line", c.line}, {"downloadK", c.down}, {"uploadK", c.up},
        {"yl", c.yl}};
    EXPECT_EQ(object->size(), numbers.size() + 1);  // and the name: nothing else
    for (const auto& [key, value] : numbers) {
      ASSERT_TRUE(object->count(key)) << key;
      ASSERT_TRUE(std::holds_alternative<long long>(object->at(key))) << key;
      EXPECT_EQ(std::get<long long>(object->at(key)), value) << key;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(object->at("userName")));
    // Both sides are decoded text here, so this can't tell how a character was written. The
    // searches after the loop look at the raw lines for that.
    EXPECT_EQ(std::get<std::string>(object->at("userName")), dos::Cp437ToUtf8(c.name));
  }
  // Code page 437 as UTF-8 and escapes, byte for byte.
  EXPECT_NE(lines[4].find("\"userName\":\"Ren\xc3\xa9 M\xc3\xbcller \xc3\x9f\xe2\x96\x91\xe2\x96\x88"
                          "\xc2\xa0\""),
            std::string::npos);
  // JsonLine would let a bare 0x7F through, so the escape for it is checked on the raw text.
  EXPECT_NE(lines[3].find("\"userName\":\"Ctl\\u0001\\u001b[2J\\u007f\""), std::string::npos);
  EXPECT_NE(lines[2].find("\"userName\":\"Quote \\\" and \\\\ back\""), std::string::npos);
}

// ---- lines -------------------------------------------------------------------------------------

TEST_F(Binlog, LinesShowLogviewsColumnsForwardsAndBackwards) {
  // The three calls last 30, 22 and 1410 minutes: over midnight, within the hour change, and with
  // a logoff 30 minutes before the login.
  WriteLog({Build({25, 12, 95, 23, 50, 0, 20, "Henrik Soll", 14400, 612, 40, 3, 3}, 1),
            Build({14, 11, 95, 7, 58, 8, 20, "Marta \x1b[31mKowal\x82", 0, 0, 0, 257, -1}, 2),
            Build({1, 2, 3, 10, 50, 10, 20, "", 115200, 99999, 7, -5, 12}, 3)});
  const std::string header =
      "Rec  Date     Login Logof OLn Li   Baud  DnK  UpK Yl Name\n"
      "---- -------- ----- ----- --- -- ------ ---- ---- -- --------------------------\n";
  const std::string r0 = "0000 12/25/95 23:50 00:20  30  3  14400  612   40  3 Henrik Soll\n";
  // The escape character shows as a question mark, so the colour sequence in the name can't reach
  // a terminal. A baud of 0 shows as Local.
  const std::string r1 = "0001 11/14/95 07:58 08:20  22 257  Local    0    0 -1 Marta ?[31mKowal\xc3\xa9\n";
  // Values wider than their column, 1410 and 99999, are printed whole and push the rest of the row
  // to the right. The empty name leaves the blank that follows Yl.
  const std::string r2 = "0002 02/01/03 10:50 10:20 1410 -5 115200 99999    7 12 \n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Reversing turns the records round but leaves the header on top, and they keep their own
  // numbers.
  const Case cases[] = {
      {{}, header + r0 + r1 + r2},
      {{"--reverse", "--no-header"}, r2 + r1 + r0},
      {{"-r"}, header + r2 + r1 + r0},
      {{"--day-first", "--no-header", "--name", "henrik soll"},
       "0000 25/12/95 23:50 00:20  30  3  14400  612   40  3 Henrik Soll\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "");
  }
}

// ---- filters -----------------------------------------------------------------------------------

TEST_F(Binlog, FiltersSelectWhatLogviewSelects) {
  // Today is 15 June 2026 throughout (--today).
  WriteLog({
      Build({15, 6, 26, 9, 0, 9, 30, "Ann Lee", 0, 0, 0, 1, 0}, 0),        // local, today
      Build({14, 6, 26, 9, 0, 9, 30, "ANN LEE", 2400, 0, 0, 5, 0}, 1),     // yesterday
      Build({1, 6, 26, 9, 0, 9, 30, "Ivo Brandt", 9600, 0, 0, 7, 0}, 2),   // 14 days old
      Build({16, 5, 26, 9, 0, 9, 30, "Ann Lee ", 0, 0, 0, 257, 0}, 3),     // 30 days; trailing blank
      Build({25, 12, 95, 9, 0, 9, 30, "Rosa Delgado", 14400, 0, 0, 0, 0}, 4),  // line 0, 1995
      Build({16, 6, 26, 9, 0, 9, 30, "Tom Ashby", 28800, 0, 0, 3, 0}, 5),  // dated tomorrow
  });
  struct Case {
    std::vector<std::string> args;
    std::vector<long long> recs;
  };
  const Case cases[] = {
      {{}, {0, 1, 2, 3, 4, 5}},
      {{"--local"}, {0, 3}},
      {{"--remote"}, {1, 2, 4, 5}},
      {{"--local", "--local"}, {0, 3}},
      {{"--lines", "5,7"}, {1, 2, 4}},  // the unused places of the list are line 0
      {{"--lines=1 2 3 4"}, {0, 3, 5}},  // 257 compares by its low byte, 1
      {{"--exclude-lines", "5 7"}, {0, 3, 5}},
      {{"--lines", "0"}, {0, 1, 2, 3, 4, 5}},  // 0 first: all lines
      {{"--name", "ann lee"}, {0, 1}},
      {{"--exclude-name", "Ann Lee"}, {2, 3, 4, 5}},
      {{"--name", "Ann Lee "}, {3}},
      {{"--newer", "1"}, {0, 5}},
      {{"--newer=2"}, {0, 1, 5}},
      {{"--older", "14"}, {2, 3, 4}},
      {{"--older", "0"}, {0, 1, 2, 3, 4, 5}},  // no age test
      {{"--remote", "--newer", "15", "--exclude-name", "tom ashby"}, {1, 2}},
      {{"--reverse", "--remote", "--lines", "7,5"}, {4, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The fixed date goes in front of the case's options and keeps the ages independent of the
    // clock.
    args.insert(args.begin(), {"--json", "--today", "2026-06-15"});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Recs(r), c.recs) << ::testing::PrintToString(c.args);
  }
}

// ---- the command line and bad logs -------------------------------------------------------------

TEST_F(Binlog, BadCommandLinesAreRefusedOnStandardError) {
  // A good log is in place, so a refusal can come from the command line alone.
  WriteLog({Build({1, 1, 95, 1, 1, 1, 2, "Ann", 0, 0, 0, 1, 0}, 0)});
  // The limits are tried one step beyond: five lines where four are accepted, and a name of 89
  // characters for a field of 88.
  const std::vector<std::string> cases[] = {
      {"--frobnicate"},
      {"-x"},
      {"--lines"},  // a value is missing (the log path is taken as it)
      {"--json=yes"},
      {"--local", "--remote"},
      {"--lines", "abc"},
      {"--lines", "1,2,3,4,5"},
      {"--newer", "-3"},
      {"--older", "ten"},
      {"--today", "2026-02-30"},
      {"--today", "1979-12-31"},
      {"--name", "Star \xe2\x98\x85 Gazer"},  // no such character in code page 437
      {"--name", std::string(89, 'a')},
      {"--name", ""},
      {"second.log"},  // with the log: two logs
  };
  for (const auto& args : cases) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    // Searching backwards from position 0 can match at the start only, which makes this a test for
    // the prefix.
    EXPECT_EQ(r.err.rfind("binlog: ", 0), 0u) << r.err;
  }
}

TEST_F(Binlog, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--version"}) {
    // The unknown option after it, refused elsewhere, shows that help and version answer before
    // the rest is judged. No log is passed either.
    const RunResult r = Run({option, "--frobnicate"}, false);
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    // The third character tells the options apart: h in --help, v in --version, and the
    // terminating NUL in -h.
    EXPECT_NE(r.out.find(option[2] == 'v' ? "binlog (Corvane Tools) " : "usage: binlog"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(Binlog, DoubleDashEndsTheOptionsAndCorvaneNamesTheDefaultLog) {
  const std::vector<common::CallerLogRecord> one = {
      Build({1, 1, 95, 1, 1, 1, 2, "Ann", 0, 0, 0, 1, 0}, 0)};
  // The file is named like an option that the program refuses, so it can be opened only if -- ends
  // the options.
  WriteFile(board_.Root() + "/-x", Bytes(one));
  RunResult r = Run({"--json", "--", "-x"}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Recs(r), std::vector<long long>{0});

  // CORVANE as a DOS path on a mapped drive; names matched without regard to case.
  std::filesystem::create_directories(board_.Root() + "/c/bbs");
  // The names on disk are lower case while CORVANE and the default name are upper case.
  WriteFile(board_.Root() + "/c/bbs/binlog.cv", Bytes(one));
  r = Run({"--json"}, false,
          {{"CORVANE", "C:\\BBS"}, {"DOSDRIVE_C", board_.Root() + "/c"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Recs(r), std::vector<long long>{0});
  // Without CORVANE: BINLOG.CV in the current directory.
  WriteLog({one[0], one[0]});
  r = Run({"--json"}, false);
  EXPECT_EQ(Recs(r), (std::vector<long long>{0, 1}));
}

TEST_F(Binlog, MissingUnreadableAndCutLogs) {
  // No log at all, a directory in its place, a mapped drive that isn't.
  struct Failure {
    std::vector<std::string> args;
    std::string err;
  };
  // A log that can't be opened ends with code 2, apart from the 1 of a bad command line. The
  // messages carry the system's own error text.
  const Failure failures[] = {
      {{board_.Root() + "/NONE.CV"},
       "binlog: can't open " + board_.Root() + "/NONE.CV: No such file or directory\n"},
      {{board_.Root()}, "binlog: can't open " + board_.Root() + ": Is a directory\n"},
  };
  for (const Failure& f : failures) {
    const RunResult r = Run(f.args, false);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }

  // An empty log: the header only; a log cut in its third record: two records and a warning.
  WriteFile(LogPath(), "");
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  // The two lines are the column titles and the dashes under them.
  EXPECT_EQ(Lines(r.out).size(), 2u);
  EXPECT_EQ(r.err, "");

  const std::vector<common::CallerLogRecord> three = {
      Build({1, 1, 95, 1, 1, 1, 2, "Ann", 0, 0, 0, 1, 0}, 0),
      Build({2, 1, 95, 1, 1, 1, 2, "Ivo", 0, 0, 0, 1, 0}, 1),
      Build({3, 1, 95, 1, 1, 1, 2, "Tom", 0, 0, 0, 1, 0}, 2)};
  // A record is 200 bytes, so 450 bytes are two whole records and 50 bytes of the third.
  WriteFile(LogPath(), Bytes(three).substr(0, 450));
  // Backwards, the listing must start at record 1, the last whole one, and not at the cut bytes.
  // The warning leaves the exit code at 0.
  for (bool reverse : {false, true}) {
    r = Run(reverse ? std::vector<std::string>{"--json", "-r"} : std::vector<std::string>{"--json"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Recs(r), reverse ? (std::vector<long long>{1, 0}) : (std::vector<long long>{0, 1}));
    EXPECT_EQ(r.err, "binlog: " + LogPath() +
                         ": the last 50 bytes are no whole record and were left out\n");
  }
}

}  // namespace
