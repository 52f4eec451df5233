// Caller logs and dialogue scripts for the LOGVIEW tests.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/caller_log.h"
#include "scripted_host.h"
#include "tests/common/caller_log_fixture.h"

namespace logview_fixture {

struct Date {
  int year = 0;  // two digits
  int month = 0;
  int day = 0;
};

// The local date `days` days before today (negative: after today).
inline Date DaysAgo(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_hour = 12;  // noon keeps a change of summer time from moving the date
  t.tm_mday -= days;
  t.tm_isdst = -1;
  std::mktime(&t);
  return Date{t.tm_year % 100, t.tm_mon + 1, t.tm_mday};
}

struct Call {
  std::string name{};
  std::uint32_t baud = 2400;
  std::int16_t line = 1;
  int ageDays = 0;
  int loginHour = 10, loginMinute = 0, logoffHour = 10, logoffMinute = 30;
  std::uint32_t downloadK = 0, uploadK = 0;
  std::int16_t yl = 0;
};

// A record with every byte filled (the unread ones too, so that a copy that moves or loses a
// byte shows), then the call's fields.
inline common::CallerLogRecord Record(const Call& call, unsigned seed) {
  common::CallerLogRecord r = caller_log_fixture::Record(call.name, seed);
  Date d = DaysAgo(call.ageDays);
  r.setDate(static_cast<std::uint8_t>(d.day), static_cast<std::uint8_t>(d.month),
            static_cast<std::uint8_t>(d.year));
  r.setLogin(static_cast<std::uint8_t>(call.loginHour),
             static_cast<std::uint8_t>(call.loginMinute));
  r.setLogoff(static_cast<std::uint8_t>(call.logoffHour),
              static_cast<std::uint8_t>(call.logoffMinute));
  r.setBaud(call.baud);
  r.setLine(call.line);
  r.setDownloadK(call.downloadK);
  r.setUploadK(call.uploadK);
  r.setYl(call.yl);
  return r;
}

inline std::vector<common::CallerLogRecord> Records(const std::vector<Call>& calls) {
  std::vector<common::CallerLogRecord> out;
  for (std::size_t i = 0; i < calls.size(); ++i) out.push_back(Record(calls[i], static_cast<unsigned>(17 + 5 * i)));
  return out;
}

inline std::string Bytes(const std::vector<common::CallerLogRecord>& records) {
  return caller_log_fixture::Bytes(records);
}

// The answers to the four questions. Key answers: '1' for the first word's letter (S / K),
// '2' for the second's (E / L), '\r' for Enter, '\x1b' for Esc; logins: 'L', 'R', 'A' or '\r'.
// A follow-up key of 0 is not scripted: the test expects the module not to ask. The host's
// Problems() then shows a dialogue that asked more or less than the test expected.
struct Answers {
  char logins = '\r';
  std::string lines{};
  char linesKey = 0;
  std::string name{};
  char nameKey = 0;
  std::string days{};
  char daysKey = 0;
};

inline void Script(scripted::Host& host, const Answers& a, bool purge) {
  auto key = [purge](char k) -> int {
    if (k == '1') return purge ? 'k' : 's';  // lower case: the host gives back the set's form
    if (k == '2') return purge ? 'l' : 'e';
    return static_cast<unsigned char>(k);
  };
  host.Caller().Key(key(a.logins));
  if (a.logins == '\x1b') return;
  host.Caller().Line(a.lines);
  if (a.linesKey != 0) {
    host.Caller().Key(key(a.linesKey));
    if (a.linesKey == '\x1b') return;
  }
  host.Caller().Line(a.name);
  if (a.nameKey != 0) {
    host.Caller().Key(key(a.nameKey));
    if (a.nameKey == '\x1b') return;
  }
  host.Caller().Line(a.days);
  if (a.daysKey != 0) host.Caller().Key(key(a.daysKey));
}

// The record numbers of the record lines in a browse's output, in the order shown: each line
// starts with \x07, four digits, a blank and \x02.
inline std::vector<int> ShownRecords(const std::string& text) {
  std::vector<int> shown;
  for (std::size_t at = text.find('\x07'); at != std::string::npos;
       at = text.find('\x07', at + 1)) {
    if (at + 7 > text.size() || text[at + 5] != ' ' || text[at + 6] != '\x02') continue;
    int number = 0;
    bool digits = true;
    for (std::size_t i = at + 1; i < at + 5; ++i) {
      digits = digits && text[i] >= '0' && text[i] <= '9';
      number = number * 10 + (text[i] - '0');
    }
    if (digits) shown.push_back(number);
  }
  return shown;
}

}  // namespace logview_fixture
