// The host's message editor run on a fuzzed MSGINF and a fuzzed stream of typed keys, to the end
// of the keys (a caller who hangs up). Afterwards MSGTMP is either missing or a whole message:
// CR LF lines, at most 99 of them, none wider than the screen's 75 columns, at most 6144 bytes,
// no control byte, and no byte that was not typed.
#include <fcntl.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "fuzz/support/keyed_terminal.h"
#include "fuzz/support/scratch_dir.h"
#include "host/records.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/key_input.h"
#include "hosts/bbshost/services/message_editor.h"
#include "hosts/bbshost/line/sides.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzzsupport::WriteScratchFile("MSGINF", input.ConsumeRandomLengthString(300));
  (void)::unlink((fuzzsupport::ScratchDir() + "MSGTMP").c_str());

  fuzzsupport::KeyedTerminal console;
  console.TypeBytes(input.ConsumeRemainingBytesAsString());
  // The plain keys typed, the only bytes a saved message may hold.
  std::bitset<256> typed;
  for (const bbshost::Key& key : console.keys) {
    if (!key.extended) typed.set(key.code & 0xFF);
  }

  host::UserRecord user{};
  host::UserView(user).SetScreenLength(24);
  dos::FileSystem fs;
  bbshost::Sides sides(console);
  bbshost::KeyInput keys(sides, user);
  bbshost::ActivityLog log(fs, fuzzsupport::ScratchDir(), 1, sides);
  // The editor works in the current directory; libFuzzer reads its corpus by relative paths, so
  // the scratch folder is entered for the run alone.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || ::chdir(fuzzsupport::ScratchDir().c_str()) != 0) std::abort();
  bbshost::MessageEditor(fs, keys, log, user).Run();
  const bool saved = ::access("MSGTMP", F_OK) == 0;
  if (::fchdir(back) != 0) std::abort();
  ::close(back);

  if (!saved) return 0;
  const std::string text = fuzzsupport::ReadScratchFile("MSGTMP");
  if (text.size() > bbshost::kEditorMaxBytes || text.empty()) std::abort();
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) std::abort();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.size() > bbshost::kEditorWidth) std::abort();
    for (const char c : line) {
      if (dos::IsControl(c) || !typed.test(static_cast<unsigned char>(c))) std::abort();
    }
    ++lines;
    start = end + 2;
  }
  if (lines > bbshost::kEditorMaxLines) std::abort();
  return 0;
}
