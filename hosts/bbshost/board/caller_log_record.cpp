/*
 * Turns a call's login and logoff times, user name, node and baud rate into one caller-log record,
 * with both times broken down in the host's local time zone.
 */
#include "hosts/bbshost/board/caller_log_record.h"

namespace bbshost {

common::CallerLogRecord MakeCallerLogRecord(std::string_view name, std::time_t login,
                                            std::time_t logoff, unsigned node,
                                            std::uint32_t baud) {
  std::tm in{};
  std::tm out{};
  localtime_r(&login, &in);
  localtime_r(&logoff, &out);
  common::CallerLogRecord record;
  // The date is the login's, so a call that runs past midnight is filed under the day it began.
  // tm_mon counts from 0 and tm_year from 1900: March 2025 gives 2 + 1 = 3 and 125 % 100 = 25.
  record.setDate(static_cast<std::uint8_t>(in.tm_mday), static_cast<std::uint8_t>(in.tm_mon + 1),
                 static_cast<std::uint8_t>(in.tm_year % 100));
  record.setLogin(static_cast<std::uint8_t>(in.tm_hour), static_cast<std::uint8_t>(in.tm_min));
  record.setLogoff(static_cast<std::uint8_t>(out.tm_hour), static_cast<std::uint8_t>(out.tm_min));
  record.setLoginSecond(static_cast<std::uint8_t>(in.tm_sec));
  record.setLogoffSecond(static_cast<std::uint8_t>(out.tm_sec));
  record.setUserName(name);
  record.setBaud(baud);
  record.setLine(static_cast<std::int16_t>(node));
  return record;
}

}  // namespace bbshost
