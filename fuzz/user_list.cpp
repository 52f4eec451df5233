// USERS.TXT: any text gives user records or a printable error; every record parsed has a name
// that fits its field.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/printable.h"
#include "host/records.h"
#include "examples/board/builder/userlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bbshost::UserListResult result = bbshost::ParseUserList(text);
  if (!result.users) {
    if (result.error.empty()) std::abort();
    fuzzsupport::RequirePrintable(result.error);
    return 0;
  }
  for (const host::UserRecord& record : *result.users) {
    const host::ConstUserView user(record);
    if (user.Name().empty() || user.Name().size() >= host::user::kNameWidth) std::abort();
  }
  return 0;
}
