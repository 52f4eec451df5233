// /status.json of the web line: who is on line and the last callers, for a sysop's own page or
// dashboard. It holds what callers see on the board and no more: the nodes as the who list shows
// them (the name callers are shown, the hidden call left out), and the last callers' names,
// nodes, days and times from the caller log, the sysop's own calls left out when the who list
// leaves the sysop out (WhoHidesSysop=1).
//
//   {"board": "Corvane Board",
//    "nodes": [{"node": 1, "state": "on", "user": "Ann Lee", "since": "2026-12-26T05:10:00Z",
//               "doing": "LOGVIEW BFWD"},
//              {"node": 2, "state": "login", "since": "..."}, {"node": 3, "state": "free"}],
//    "lastCallers": [{"name": "Bob Stone", "node": 2, "date": "2026-12-25", "on": "21:04",
//                     "off": "21:30"}]}
//
// "doing" is absent at the menu; the last callers come newest first, at most kLastCallersMax.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/nodes/node_relay.h"

namespace bbshost {

inline constexpr std::size_t kLastCallersMax = 10;

// Text as a JSON string with its quotes; `cp437` text is turned into UTF-8 first.
[[nodiscard]] std::string JsonText(std::string_view cp437);

// The "nodes" array.
[[nodiscard]] std::string NodesJson(const std::vector<NodeRelay::Listed>& nodes);

// The "lastCallers" array, read from the caller log now ([] when it can't be read).
[[nodiscard]] std::string LastCallersJson(dos::FileSystem& fs, const BoardSettings& settings);

// The whole body.
[[nodiscard]] std::string StatusJson(const BoardSettings& settings, std::string_view nodesJson,
                                     std::string_view lastCallersJson);

}  // namespace bbshost
