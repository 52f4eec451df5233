/*
 * Cuts the first cursor-position report out of a byte buffer, trying each ESC [ in turn.
 */
#include "hosts/bbshost/line/network_line.h"

#include <cctype>

namespace bbshost {

bool TakeCursorReport(std::string& data) {
  for (std::size_t at = data.find("\x1b["); at != std::string::npos; at = data.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < data.size() &&
           (std::isdigit(static_cast<unsigned char>(data[end])) != 0 || data[end] == ';')) {
      ++end;
    }
    // A report cut off at the end of the data stays in place.
    if (end < data.size() && data[end] == 'R') {
      data.erase(at, end + 1 - at);
      return true;
    }
  }
  return false;
}

}  // namespace bbshost
