// USERS.TXT: the readable source of a board's user file, built into USERS.BBS and USERSIDX.BBS
// by bbshost-mkboard.
//
//   ; comment
//   [User]
//   Name=Ann Lee
//   Alias=Annie              (optional)
//   Level=20                 (default 10)
//   Flags=0x00000002         user flags (terminal kinds, paging, chat time), default 0x00000002
//   AccessFlags=0            access flags for write checks, default 0
//   ScreenLength=24          default 24
//   DateFormat=1             1 day first, 0 month first, default 1
//   FirstCall=2026-01-15     default: none (zeros)
//   MailAreas=1,2            message-area numbers, at most 128
//   NetmailCredit=100
//   PendingCredit=0
//   Calls=3                  calls ended so far
//   Password=secret          stored only as its hash (passwords.h); without it the user can
//                            log in at the local console only
//
// Each [User] section is one record, in file order (record 0 first).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.h"

namespace bbshost {

struct UserListResult {
  std::optional<std::vector<host::UserRecord>> users;
  std::string error;  // "line N: ..." when users is empty
};

[[nodiscard]] UserListResult ParseUserList(std::string_view text);

}  // namespace bbshost
