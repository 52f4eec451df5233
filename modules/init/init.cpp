// The command file is plain DOS text read in pieces of at most 255 characters, so a longer line
// becomes several commands. A piece whose first character is NUL, white space (which covers
// blank lines), ";" or "%" is skipped; any other piece, cut at its line feed, goes to menu
// function 60 exactly as it stands, blanks and case included. The one report is a log line when
// the command file can't be opened.
#include "modules/init/init.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "common/ini_name.h"
#include "host/host.h"
#include "dos/dos.h"

namespace {

constexpr std::size_t kPieceLength = 255;

bool IsSkipped(const std::string& piece) {
  const auto first = static_cast<unsigned char>(piece[0]);
  return first == '\0' || std::isspace(first) != 0 || first == ';' || first == '%';
}

}  // namespace

int InitMain(int argc, char** argv) {
  // Without an own path there is no command file to name; the host always passes one.
  const std::string ownPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::string commandFile = common::IniNameFor(ownPath);

  dos::FileSystem files;
  dos::File file = files.Open(commandFile, dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) {
    HostLog(0, "init: %s not found", commandFile.c_str());
    return host::kModuleEnded;
  }
  // The reader holds a large buffer: keep it off the stack of the host's thread.
  auto reader = std::make_unique<dos::TextReader>(std::move(file));
  std::string piece;
  while (reader->ReadLine(piece, kPieceLength)) {
    if (IsSkipped(piece)) continue;
    // The command is a C string: it ends at the line feed, or at a NUL inside the line.
    if (const auto end = piece.find_first_of(std::string_view("\n\0", 2)); end != std::string::npos) {
      piece.resize(end);
    }
    HostMenuFunction(host::kMenuRunModule, piece);
  }
  return host::kModuleEnded;
}
