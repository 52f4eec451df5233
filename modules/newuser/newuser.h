// NEWUSER: moves a new caller from the new-user level through the questionnaire to the
// registered level, and a day after the first call on to the normal level.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/records.h"

// argv[0] is the module's own path; its INI file is that path with ".INI" (IniNameFor). Further
// arguments are ignored. Takes today's date from the local clock. Always returns
// host::kModuleEnded.
int NewuserMain(int argc, char** argv);

namespace newuser {

// A calendar day without its year: the first-call date in the user record has none, so a first
// call on 5 March counts as today on every 5 March.
struct MonthDay {
  int day = 0;    // 1 to 31
  int month = 0;  // 1 to 12
};

[[nodiscard]] MonthDay TodayLocal();

// NewuserMain with the date of today given.
int RunNewuser(int argc, char** argv, MonthDay today);

// A level as the INI file gives it: a decimal integer with optional leading white space and
// sign, read up to the first non-digit and taken as a 16-bit unsigned number (so "-1" is 65535
// and "65536" is 0). Text that does not begin with a number gives 0.
[[nodiscard]] std::uint16_t LevelValue(std::string_view text);

// Enters `area` in the caller's mail-area list: in the first of slots 0 to 124 that is free or
// already holds it, and in no slot after that one (later copies are freed). When none of those
// 125 slots is free or holds it, it is not entered and only slots 125 to 127 lose it.
void EnterMailArea(host::UserView user, std::uint8_t area);

}  // namespace newuser
