// The line chat.
//
// The current screen line is kept as two parallel arrays, the characters and who typed each, so
// that a word carried to the next line by the wrap is shown again in its typists' colours. A
// colour is set only when the side whose character comes next differs from the side whose colour
// was set last.
#include "modules/chat/gastrell/gastrell.h"

#include <cstring>
#include <string>
#include <utility>

#include "host/host.h"
#include "modules/chat/common/chat.h"

namespace {

constexpr int kSysopSide = 0;
constexpr int kCallerSide = 1;
constexpr int kNoSide = -1;

constexpr int kLineMax = 79;  // characters on a line; the 80th wraps
constexpr std::size_t kLineBytes = 128;

constexpr std::uint8_t kSideColour[2] = {0x0E, 0x03};
constexpr std::uint8_t kGreetingColour = 0x0F;

// What the module keeps while it stays loaded.
struct ModuleState {
  int colourSide = kNoSide;  // the side whose colour was set last
  bool builtInName = false;
  bool active = false;
  chat::ChatTimer timer;
  std::string builtInNameText = chat::kDefaultBuiltInName;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

class LineChat {
 public:
  void Run();

 private:
  void Show(int side, char c);
  void Type(int side, unsigned char c);
  void TypePrintable(int side, unsigned char c);
  void NewLine(int side);
  void ToggleTimer();

  char text_[kLineBytes] = {};
  unsigned char side_[kLineBytes] = {};
  int col_ = 0;
};

// One character for a side, in that side's colour; a backspace erases the character before it.
void LineChat::Show(int side, char c) {
  int& colourSide = State().colourSide;
  if (colourSide != side) {
    HostSetColour(kSideColour[side]);
    colourSide = side;
  }
  if (c == chat::kBackspace) {
    HostPrintf("\b \b");
  } else {
    HostPutChar(c);
  }
}

void LineChat::Run() {
  col_ = 0;
  HostSetColour(kGreetingColour);
  const chat::Greeting greeting = chat::MakeGreeting(
      chat::CallerFirstName(), chat::SysopName(State().builtInName, State().builtInNameText));
  HostPrintf("\n%s", greeting.c_str());
  State().colourSide = kNoSide;
  for (;;) {
    const unsigned char key = chat::ChatKey(HostReadKey());
    const int side = HostLastKeyRemote() ? kCallerSide : kSysopSide;
    if (side == kSysopSide && key == chat::kEsc) break;
    Type(side, key);
  }
  HostPrintf("\x07\nEnd chat.\n");
}

void LineChat::NewLine(int side) {
  Show(side, '\n');
  col_ = 0;
}

void LineChat::Type(int side, unsigned char c) {
  if (chat::IsPrintable(c)) {
    TypePrintable(side, c);
    return;
  }
  switch (c) {
    case chat::kCtrlF:
      if (side == kSysopSide) ToggleTimer();
      break;
    case chat::kBackspace:
      if (col_ > 0) {
        Show(side, chat::kBackspace);
        --col_;
      }
      break;
    case chat::kTab:  // a blank typed on a full line: the line ends, wherever the cursor is
    case chat::kLineFeed:
    case chat::kEnter:
      NewLine(side);
      break;
    default:
      break;  // every other control key, the caller's ESC included, does nothing
  }
}

void LineChat::TypePrintable(int side, unsigned char c) {
  if (col_ >= kLineMax) {
    // The line is full. A blank only ends it; otherwise its last word, when there is a blank
    // before it, moves to the next line ahead of the typed character, each character in the
    // colour of the side that typed it.
    if (chat::IsBlank(c)) {
      NewLine(side);
      return;
    }
    int k = kLineMax;
    while (k > 0 && !chat::IsBlank(static_cast<unsigned char>(text_[k - 1]))) --k;
    if (k > 0) {
      for (int i = k; i < kLineMax; ++i) Show(side, chat::kBackspace);
    }
    NewLine(side);
    if (k > 0) {
      const int carried = kLineMax - k;
      for (int i = k; i < kLineMax; ++i) Show(side_[i], text_[i]);
      std::memmove(text_, text_ + k, static_cast<std::size_t>(carried));
      std::memmove(side_, side_ + k, static_cast<std::size_t>(carried));
      col_ = carried;
    }
  }
  Show(side, static_cast<char>(c));
  text_[col_] = static_cast<char>(c);
  side_[col_] = static_cast<unsigned char>(side);
  ++col_;
}

// The sysop's ^F: the timer toggled, and a note of it on the local screen only. The note leaves
// the local screen on a new line, so the current line's start is shown again there: both screens
// then hold the same line, and a word carried later is erased whole on both.
void LineChat::ToggleTimer() {
  const bool wasSuspended = State().timer.suspended();
  State().timer.Toggle();
  const bool previous = HostSetRemoteOutput(false);
  HostPrintf(wasSuspended ? "\n\x07Timer restarted\n" : "\n\x07Timer suspended\n");
  State().colourSide = kNoSide;
  for (int i = 0; i < col_; ++i) Show(side_[i], text_[i]);
  HostSetRemoteOutput(previous);
  // The caller's screen did not see the colours set for the local one.
  State().colourSide = kNoSide;
}

void RunChat() {
  ModuleState& state = State();
  if (state.active) return;
  state.active = true;
  state.timer.Begin(chat::CallerChatTimeFree());
  LineChat().Run();
  state.timer.End();
  state.active = false;
}

int HotKeyChat(bool builtInName) {
  State().builtInName = builtInName;
  RunChat();
  return 1;
}

}  // namespace

int GastrellMain(int argc, char** argv) {
  ModuleState& state = State();
  state.builtInNameText = chat::ReadBuiltInName(argc > 0 ? argv[0] : nullptr);
  switch (chat::StartFor(argc, argv)) {
    case chat::Start::InstallHandler:
      state.active = false;
      HostInstallHandler(host::kHandlerSysopHotKey, GastrellHotKey);
      break;
    case chat::Start::ChatNow:
      RunChat();
      break;
    case chat::Start::Nothing:
      break;
  }
  return host::kModuleStaysLoaded;
}

int GastrellHotKey(std::uint16_t keyCode) {
  switch (keyCode) {
    case host::kKeyAlt1:
    case host::kKeyAltC:
      return HotKeyChat(false);
    case host::kKeyAlt0:
      return HotKeyChat(true);
    default:
      return 0;
  }
}

namespace gastrell {

void ResetState() { State() = ModuleState{}; }

}  // namespace gastrell
