// What the host reads of an SSH client's pty request and window changes itself (libssh hands
// the values over unchecked): the terminal's name and the window's sides, as a client may send
// them, then the name through the choice of terminal kind; the same text as a public key line
// a caller pastes (the menus' sshkey). A run fails when
//   - the terminal type is longer than 40 characters, holds anything but printable ASCII, or is
//     not the input's printable characters in order;
//   - a window is taken with a side outside 1 to 1000, is refused with both sides inside, or
//     comes out with other sides than it went in with;
//   - a key line is taken that is not "TYPE BASE64" or does not read back as itself.
// The input: each window as two 4-byte numbers (any sign) from its start, up to 16 of them, the
// rest the terminal's name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "hosts/bbshost/line/ssh_connection.h"
#include "hosts/bbshost/line/ssh_server.h"
#include "hosts/bbshost/nodes/terminal_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int windows = input.ConsumeIntegralInRange<int>(0, 16);
  for (int i = 0; i < windows; ++i) {
    const auto columns = input.ConsumeIntegral<std::int32_t>();
    const auto rows = input.ConsumeIntegral<std::int32_t>();
    const auto window = bbshost::PtyWindow(columns, rows);
    const bool inside = columns >= 1 && columns <= 1000 && rows >= 1 && rows <= 1000;
    if (window.has_value() != inside) std::abort();
    if (window && (window->columns != columns || window->rows != rows)) std::abort();
  }
  const std::string term = input.ConsumeRemainingBytesAsString();
  const std::string type = bbshost::PtyTerminalType(term);
  if (type.size() > 40) std::abort();
  std::string printable;
  for (const char c : term) {
    if (c > 0x20 && c < 0x7F) printable += c;
  }
  if (printable.compare(0, type.size(), type) != 0) std::abort();
  if (type.size() < 40 && type != printable) std::abort();
  (void)bbshost::TerminalKindFor(type);
  // The same bytes as a public key line a caller pastes: what is taken reads back as itself.
  if (const auto key = bbshost::PublicKeyLine(term)) {
    if (key->find(' ') == std::string::npos || key->find(' ') != key->rfind(' ')) std::abort();
    if (bbshost::PublicKeyLine(*key) != key) std::abort();
  }
  return 0;
}
