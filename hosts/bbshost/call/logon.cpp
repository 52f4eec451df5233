#include "hosts/bbshost/call/logon.h"

#include <memory>
#include <string>

#include "dos/ascii.h"

namespace bbshost {

namespace {

constexpr std::size_t kLongestCommand = 255;

bool IsAbsoluteDosPath(std::string_view path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
         (path.size() >= 2 && path[1] == ':');
}

}  // namespace

int RunLogonCommands(dos::FileSystem& fs, const BoardSettings& settings, host::HostServices& host,
                     const std::function<bool()>& ended) {
  if (settings.logonCommands.empty()) return 0;
  const std::string path = IsAbsoluteDosPath(settings.logonCommands)
                               ? settings.logonCommands
                               : settings.systemPath + settings.logonCommands;
  fs.Refresh();
  dos::File file = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) {
    host.Log(0, "Logon command list " + path + " can't be read: " + dos::ErrorText(file.error()));
    return 0;
  }
  // The reader holds a large buffer: keep it off the stack.
  auto reader = std::make_unique<dos::TextReader>(std::move(file));
  int run = 0;
  int lineNumber = 0;
  std::string piece;
  while (!(ended && ended()) && reader->ReadLine(piece, kLongestCommand)) {
    ++lineNumber;
    std::string line = piece;
    bool tooLong = false;
    // A piece of the full length without its line feed: the line goes on in the next piece,
    // unless the text ends right there.
    while (line.back() != '\n' && piece.size() == kLongestCommand &&
           reader->ReadLine(piece, kLongestCommand)) {
      tooLong = true;
      line = piece;
    }
    if (tooLong) {
      host.Log(0, "Logon command list " + path + " line " + std::to_string(lineNumber) +
                      " is longer than 255 characters: skipped");
      continue;
    }
    if (line.back() == '\n') line.pop_back();
    const std::string_view command = dos::TrimBlanks(line);
    if (command.empty() || command[0] == ';') continue;
    host.MenuFunction(host::kMenuRunModule, command);
    ++run;
  }
  return run;
}

}  // namespace bbshost
