// AKA.TXT, the readable source of AKA.COR: the system's own network addresses, one
// "zone:net/node.point" a line (".point" may be left out; ";" or "#" starts a comment line;
// blanks, tabs and CRs around a line are dropped). AKA.COR holds them in that order as 8-byte
// records: zone, net, node and point, each a 16-bit little-endian word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

// The bytes of AKA.COR for the text of AKA.TXT; nothing, with "line N: ..." in `error`, when a
// line is no such address.
[[nodiscard]] std::optional<std::string> BuildAkaFile(std::string_view text, std::string& error);

}  // namespace bbshost
