// A scripted board for TALVEN: message areas, a user index built with zlib's crc32 (not the
// module's checksum), AKA.COR, and a menu function 33 that plays the host's upload: it writes the
// received file into the upload directory and the upload log into the work directory.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/records.h"
#include "modules/talven/talven.h"
#include "scripted_host.h"

namespace talventest {

// The index checksum by the book: the complement of the usual CRC-32 of the first 35
// characters with a to z upper-cased.
inline std::uint32_t Checksum(std::string_view name) {
  std::string upper(name.substr(0, 35));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ~static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(upper.data()),
                                           static_cast<uInt>(upper.size())));
}

inline std::string U32(std::uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  return bytes;
}

inline std::string AkaRecord(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                             std::uint16_t point) {
  std::string bytes;
  for (std::uint16_t v : {zone, net, node, point}) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  return bytes;
}

inline constexpr unsigned kArea = 5;

struct Board {
  scripted::Host host;

  Board() {
    host::Attach({&host, &host.Data()});  // for the module's pieces called outside a run
    // Record 0 the sysop, 1 the caller (Test Caller, alias "Tee"), 2 Ann Lee alias "Annie".
    WriteIndex({{"Sysop Name", ""}, {"Test Caller", "Tee"}, {"Ann Lee", "Annie"}});
    host.User().SetAlias("Tee");
    host.SetUserRecordNumber(1);
    host.WriteBoardFile("AKA.COR", AkaRecord(3, 632, 100, 0) + AkaRecord(2, 5, 10, 1));
  }

  host::MsgAreaView Area(std::uint8_t kind, std::uint8_t type = host::kAreaTypeLocal,
                         std::uint8_t aliasMode = 0) {
    host::MsgAreaView area = host.AddMsgArea(kArea);
    area.SetName("Local Talk");
    area.SetMessageKind(kind);
    area.SetAreaType(type);
    area.SetAliasModeByte(aliasMode);
    area.SetWriteLevel(10);
    return area;
  }

  // One index record per user: name, alias (a user without alias has the name twice).
  void WriteIndex(const std::vector<std::pair<std::string, std::string>>& users) {
    std::string bytes;
    for (const auto& [name, alias] : users) {
      bytes += U32(Checksum(name)) + U32(Checksum(alias.empty() ? name : alias));
    }
    host.WriteBoardFile("USERSIDX.BBS", bytes);
  }

  // The upload: `text` lands in the upload directory under the /F= name (or `storedAs`), and the
  // upload log holds `logText` (by default the "U" line of the received file: three characters,
  // its full path, its size). Nothing is written for a value that is absent.
  void Upload(std::optional<std::string> text, std::optional<std::string> logText = std::nullopt,
              std::string storedAs = {}) {
    host.OnMenuFunction(33, [this, text, logText, storedAs](std::string_view data) {
      const std::string request(data);
      const auto f = request.find("/F="), l = request.find("/L=");
      const std::string fileName = request.substr(f + 3, request.find(' ', f) - f - 3);
      const std::string logName = request.substr(l + 3);
      // Stale work files were deleted before the upload started.
      EXPECT_FALSE(host.BoardFileExists("UPLOAD\\" + fileName));
      EXPECT_FALSE(host.BoardFileExists("NODE1\\" + logName));
      const std::string stored = storedAs.empty() ? fileName : storedAs;
      if (text) host.WriteBoardFile("UPLOAD\\" + stored, *text);
      if (logText) {
        host.WriteBoardFile("NODE1\\" + logName, *logText);
      } else if (text) {
        host.WriteBoardFile("NODE1\\" + logName, "U   C:\\BBS\\UPLOAD\\" + stored + " " +
                                                      std::to_string(text->size()) +
                                                      " 2400 cps\r\nU   OTHER.TXT 5\r\n");
      }
      return 0;
    });
  }

  int Run(std::vector<std::string> args = {"C:\\BBS\\TALVEN", std::to_string(kArea)}) {
    return host.Run(TalvenMain, std::move(args));
  }

  // The output calls as one text: "{03}" for a colour call, then the written text.
  [[nodiscard]] std::string Trace() const {
    std::string trace;
    for (const auto& call : host.Output()) {
      if (call.kind == scripted::OutputCall::Kind::SetColour) {
        char code[8];
        std::snprintf(code, sizeof code, "{%02X}", call.a);
        trace += code;
      } else {
        trace += call.text;
      }
    }
    return trace;
  }

  [[nodiscard]] std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (const auto& line : host.LogLines()) lines.push_back(line.text);
    return lines;
  }

  // No work file is left: neither the upload log nor anything in the upload directory.
  [[nodiscard]] bool WorkFilesGone() {
    return !host.BoardFileExists("NODE1\\VENTAL01.LOG") &&
           std::filesystem::is_empty(host.BoardDir() + "UPLOAD");
  }
};

}  // namespace talventest
