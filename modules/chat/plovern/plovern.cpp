// The split-screen chat.
//
// Each window keeps its text in a store of 128-byte rows, one NUL-terminated line of at most 79
// characters a row, so that any redraw comes from the store and the screen always shows what the
// store holds. The terminal's cursor is moved only when the typing side changes or something else
// was drawn: a run of keys from one side costs one byte a key.
#include "modules/chat/plovern/plovern.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "host/host.h"
#include "modules/chat/common/chat.h"

namespace {

constexpr int kSysopWindow = 0;
constexpr int kCallerWindow = 1;
constexpr int kNoWindow = -1;

constexpr std::size_t kRowBytes = 128;
constexpr int kLineMax = 79;  // characters on a line; the 80th wraps

constexpr int kShortestScreen = 13;
constexpr int kLongestScreen = 24;

constexpr std::uint8_t kWindowColour[2] = {0x0E, 0x0A};
constexpr std::uint8_t kHeaderColour = 0x1E;  // + the window's index
constexpr std::uint8_t kNameColour = 0x71;
constexpr std::uint8_t kHelpColour = 0x74;
constexpr std::uint8_t kTimeColour = 0x70;
constexpr std::uint8_t kPlainColour = 0x07;

// The time field covers columns 68 to 79: "%11s%c", eleven for "Left: %um" and one for the '*'.
// "Left: " and "m" leave four digits, so the minutes shown stop at 9999.
constexpr int kTimeColumn = 68;
constexpr int kMostMinutesShown = 9999;

void* DefaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
void DefaultRelease(void* block) { std::free(block); }

// What the module keeps while it stays loaded.
struct ModuleState {
  int currentWindow = kNoWindow;  // whose cursor and colour the terminal is known to have
  int lastMinutes = -1;           // what the time field shows
  bool builtInName = false;
  bool active = false;
  chat::ChatTimer timer;
  std::string builtInNameText = chat::kDefaultBuiltInName;
  plovern::Memory memory{DefaultAllocate, DefaultRelease};
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

// One window's text: `rows` rows of kRowBytes, zero-filled, released when the store goes.
class TextStore {
 public:
  static std::optional<TextStore> Allocate(int rows) {
    const std::size_t bytes = static_cast<std::size_t>(rows) * kRowBytes;
    void* block = State().memory.allocate(bytes);
    if (block == nullptr) return std::nullopt;
    std::memset(block, 0, bytes);
    return TextStore(static_cast<char*>(block), State().memory.release);
  }
  TextStore(TextStore&& other) noexcept
      : rows_(std::exchange(other.rows_, nullptr)), release_(other.release_) {}
  TextStore& operator=(TextStore&&) = delete;
  TextStore(const TextStore&) = delete;
  ~TextStore() {
    if (rows_ != nullptr) release_(rows_);
  }
  [[nodiscard]] char* Row(int row) const { return rows_ + static_cast<std::size_t>(row) * kRowBytes; }

 private:
  TextStore(char* rows, void (*release)(void*)) : rows_(rows), release_(release) {}
  char* rows_;
  void (*release_)(void*);
};

// Rows of the screen, from the caller's screen length S: S itself from 13 to 24, else 24.
struct Layout {
  int screen = kLongestScreen;  // also the status line's row
  int top[2] = {};              // header rows; the text rows follow
  int height[2] = {};
};

Layout LayoutFor(unsigned screenLength) {
  Layout layout;
  const bool usable = screenLength >= kShortestScreen && screenLength <= kLongestScreen;
  layout.screen = usable ? static_cast<int>(screenLength) : kLongestScreen;
  const int callerRows = (layout.screen - 3) / 2;
  const int sysopRows = callerRows + (2 * callerRows + 3 != layout.screen ? 1 : 0);
  layout.height[kSysopWindow] = sysopRows;
  layout.height[kCallerWindow] = callerRows;
  layout.top[kSysopWindow] = 1;
  layout.top[kCallerWindow] = sysopRows + 2;
  return layout;
}

struct Window {
  int top = 0;
  int height = 0;
  int row = 0;  // cursor row in the window, from 0
  int col = 0;  // cursor column, from 0: the length of the cursor row's line
  TextStore text;
  std::uint8_t colour = 0;

  [[nodiscard]] char* Line(int r) const { return text.Row(r); }
};

class SplitChat {
 public:
  SplitChat(const Layout& layout, TextStore sysopText, TextStore callerText)
      : screen_(layout.screen),
        windows_{Window{layout.top[0], layout.height[0], 0, 0, std::move(sysopText), kWindowColour[0]},
                 Window{layout.top[1], layout.height[1], 0, 0, std::move(callerText), kWindowColour[1]}} {}

  void Run();

 private:
  void Place(int w);
  void DrawHeader(int w);
  void DrawText(int w);
  void DrawWindow(int w) {
    DrawHeader(w);
    DrawText(w);
  }
  void DrawStatus();
  bool DrawTime(bool forced);
  void DrawAll();

  void Type(int w, unsigned char c, bool fromCaller);
  void TypePrintable(int w, unsigned char c);
  void TypeControl(int w, unsigned char c, bool fromCaller);
  void NextRow(int w);
  void Backspace(int w);
  void EraseLine(int w);
  void Scroll(int w, int rows);
  void Clear(int w);

  int screen_;
  Window windows_[2];
};

// The cursor to window w's typing position, in its colour; kNoWindow re-places the cursor in the
// current window after something else was drawn. Nothing when w is already current.
void SplitChat::Place(int w) {
  int& current = State().currentWindow;
  if (w == kNoWindow && current == kNoWindow) return;
  if (w == current) return;
  if (w != kNoWindow) current = w;
  const Window& win = windows_[current];
  HostGotoXY(win.col + 1, win.top + win.row + 1);
  HostSetColour(win.colour);
}

void SplitChat::DrawHeader(int w) {
  HostSetColour(static_cast<std::uint8_t>(kHeaderColour + w));
  HostGotoXY(1, windows_[w].top);
  HostClearEol();
  std::string name;
  if (w == kSysopWindow) {
    name = chat::SysopName(State().builtInName, State().builtInNameText);
  } else {
    name = host::Data().CurrentUser != nullptr ? chat::ShownName(host::User().Name()) : "";
    if (name.empty()) name = "New User";
  }
  HostPrintf("  %s\n", name.c_str());
}

void SplitChat::DrawText(int w) {
  const Window& win = windows_[w];
  HostGotoXY(1, win.top + 1);
  HostSetColour(win.colour);
  for (int r = 0; r < win.height; ++r) {
    HostClearEol();
    HostPrintf("%s\n", win.Line(r));
  }
}

void SplitChat::DrawStatus() {
  HostGotoXY(1, screen_);
  HostSetColour(kNameColour);
  HostClearEol();
  HostPrintf("Plovern ");
  HostSetColour(kHelpColour);
  HostPrintf(" [^R=Redraw Win ^A=Redraw All ^W=Clear Win] ");
  DrawTime(true);
}

// The minutes left at columns 68 to 79, with '*' while the timer is suspended. Unforced, it draws
// only when the minutes shown would change; true when it drew.
bool SplitChat::DrawTime(bool forced) {
  const int minutes = std::clamp(HostTimeLeft(), 0, kMostMinutesShown);
  if (!forced && minutes == State().lastMinutes) return false;
  State().lastMinutes = minutes;
  char field[16];
  std::snprintf(field, sizeof field, "Left: %dm", minutes);
  HostGotoXY(kTimeColumn, screen_);
  HostSetColour(kTimeColour);
  HostPrintf("%11s%c", field, State().timer.suspended() ? '*' : ' ');
  return true;
}

void SplitChat::DrawAll() {
  DrawWindow(kSysopWindow);
  DrawWindow(kCallerWindow);
  DrawStatus();
}

void SplitChat::Run() {
  DrawAll();
  Place(kNoWindow);
  const chat::Greeting greeting = chat::MakeGreeting(
      chat::CallerFirstName(), chat::SysopName(State().builtInName, State().builtInNameText));

  ModuleState& state = State();
  state.active = true;
  state.timer.Begin(chat::CallerChatTimeFree());
  // The status line was drawn before the timer stopped: show its '*' now, not at the next redraw.
  if (state.timer.suspended()) DrawTime(true);

  state.currentWindow = kNoWindow;
  for (const char* c = greeting.c_str(); *c != '\0'; ++c) {
    Type(kSysopWindow, static_cast<unsigned char>(*c), false);
  }
  for (;;) {
    const unsigned char key = chat::ChatKey(HostReadKey());
    const bool fromCaller = HostLastKeyRemote();
    if (!fromCaller && key == chat::kEsc) break;
    if (DrawTime(false)) state.currentWindow = kNoWindow;
    Type(fromCaller ? kCallerWindow : kSysopWindow, key, fromCaller);
  }
  HostPrintf("\x0c\x07\nEnd chat.\n");
  HostSetColour(kPlainColour);
  HostPrintf("Press ENTER to return to normality");

  state.timer.End();
  state.active = false;
}

void SplitChat::Type(int w, unsigned char c, bool fromCaller) {
  Place(w);
  if (chat::IsPrintable(c)) {
    TypePrintable(w, c);
  } else {
    TypeControl(w, c, fromCaller);
  }
}

void SplitChat::TypePrintable(int w, unsigned char c) {
  Window& win = windows_[w];
  if (win.col >= kLineMax) {
    // The line is full. A blank only ends it; otherwise its last word, when there is a blank
    // before it, moves to the next line ahead of the typed character.
    const bool swallowed = chat::IsBlank(c);
    char carried[kRowBytes];
    int carriedCount = 0;
    if (!swallowed) {
      char* line = win.Line(win.row);
      int k = win.col;
      while (k > 0 && !chat::IsBlank(static_cast<unsigned char>(line[k - 1]))) --k;
      if (k > 0) {
        for (int i = k; i < win.col; ++i) {
          carried[carriedCount++] = line[i];
          HostPrintf("\b \b");
        }
        line[k] = '\0';
      }
    }
    NextRow(w);
    win.col = 0;
    Place(kNoWindow);
    char* line = win.Line(win.row);
    for (int i = 0; i < carriedCount; ++i) {
      HostPutChar(carried[i]);
      line[i] = carried[i];
    }
    win.col = carriedCount;
    line[win.col] = '\0';
    if (swallowed) return;
  }
  char* line = win.Line(win.row);
  HostPutChar(static_cast<char>(c));
  line[win.col++] = static_cast<char>(c);
  line[win.col] = '\0';
}

void SplitChat::TypeControl(int w, unsigned char c, bool fromCaller) {
  switch (c) {
    case chat::kCtrlA:
      DrawAll();
      Place(kNoWindow);
      break;
    case chat::kCtrlF:
      if (fromCaller) break;
      State().timer.Toggle();
      DrawTime(true);
      Place(kNoWindow);
      break;
    case chat::kBackspace:
      Backspace(w);
      break;
    case chat::kLineFeed:
    case chat::kEnter: {
      Window& win = windows_[w];
      win.col = 0;
      const bool scrolls = win.row + 1 >= win.height;
      NextRow(w);
      if (scrolls) Place(kNoWindow);
      break;
    }
    case chat::kCtrlL: {
      // Only the presser's screen: the other side's output is off during the redraw.
      const bool previous = fromCaller ? HostSetLocalOutput(false) : HostSetRemoteOutput(false);
      DrawAll();
      if (fromCaller) {
        HostSetLocalOutput(previous);
      } else {
        HostSetRemoteOutput(previous);
      }
      Place(kNoWindow);
      break;
    }
    case chat::kCtrlR:
      DrawWindow(w);
      DrawStatus();
      Place(kNoWindow);
      break;
    case chat::kCtrlU:
    case chat::kCtrlY:
      EraseLine(w);
      break;
    case chat::kCtrlW:
      Clear(w);
      Place(kNoWindow);
      break;
    default:
      break;  // every other control key, the caller's ESC included, does nothing
  }
}

// The cursor row + 1: a line end inside the window, past its last row a scroll by half a window
// less one row, so that a full redraw happens once every few lines.
void SplitChat::NextRow(int w) {
  Window& win = windows_[w];
  ++win.row;
  if (win.row < win.height) {
    HostPutChar('\n');
  } else {
    Scroll(w, win.height / 2 - 1);
  }
}

void SplitChat::Backspace(int w) {
  Window& win = windows_[w];
  if (win.col > 0) {
    HostPrintf("\b \b");
    --win.col;
    win.Line(win.row)[win.col] = '\0';
  } else if (win.row > 0) {
    // Up to the end of the line above; its last character goes with the next Backspace.
    --win.row;
    win.col = static_cast<int>(std::strlen(win.Line(win.row)));
    HostGotoXY(win.col + 1, win.top + win.row + 1);
  }
}

void SplitChat::EraseLine(int w) {
  Window& win = windows_[w];
  win.col = 0;
  HostGotoXY(1, win.top + win.row + 1);
  HostClearEol();
  win.Line(win.row)[0] = '\0';
}

void SplitChat::Scroll(int w, int rows) {
  Window& win = windows_[w];
  if (rows == 0) rows = 1;
  if (rows < 0 || rows >= win.height) {
    Clear(w);
    return;
  }
  const std::size_t kept = static_cast<std::size_t>(win.height - rows) * kRowBytes;
  std::memmove(win.Line(0), win.Line(rows), kept);
  std::memset(win.Line(win.height - rows), 0, static_cast<std::size_t>(rows) * kRowBytes);
  DrawText(w);
  win.row = std::max(win.row - rows, 0);
}

void SplitChat::Clear(int w) {
  Window& win = windows_[w];
  std::memset(win.Line(0), 0, static_cast<std::size_t>(win.height) * kRowBytes);
  DrawWindow(w);
  win.row = 0;
  win.col = 0;
}

enum class ChatRun { Held, Refused, NoMemory };

ChatRun RunChat() {
  ModuleState& state = State();
  if (state.active) return ChatRun::Held;
  if (!chat::CallerHasCursorAddressing()) {
    const bool previous = HostSetRemoteOutput(false);
    HostSetColour(kPlainColour);
    HostPrintf("\n\nUser does not have cursor addressing enabled - Use GASTRELL\n\n");
    HostSetRemoteOutput(previous);
    return ChatRun::Refused;
  }
  const Layout layout =
      LayoutFor(host::Data().CurrentUser != nullptr ? host::User().ScreenLength() : 0);
  // Both stores or neither: a store allocated before a failure is released with its owner.
  std::optional<TextStore> sysopText = TextStore::Allocate(layout.height[kSysopWindow]);
  if (!sysopText) return ChatRun::NoMemory;
  std::optional<TextStore> callerText = TextStore::Allocate(layout.height[kCallerWindow]);
  if (!callerText) return ChatRun::NoMemory;
  SplitChat(layout, std::move(*sysopText), std::move(*callerText)).Run();
  return ChatRun::Held;
}

// A chat from a hot key: no memory means no chat, and the key still counts as taken.
int HotKeyChat(bool builtInName) {
  State().builtInName = builtInName;
  if (RunChat() == ChatRun::NoMemory) HostLog(0, "Plovern: no memory for the chat windows");
  return 1;
}

}  // namespace

int PlovernMain(int argc, char** argv) {
  ModuleState& state = State();
  state.builtInNameText = chat::ReadBuiltInName(argc > 0 ? argv[0] : nullptr);
  switch (chat::StartFor(argc, argv)) {
    case chat::Start::InstallHandler:
      state.active = false;
      HostInstallHandler(host::kHandlerSysopHotKey, PlovernHotKey);
      break;
    case chat::Start::ChatNow:
      if (RunChat() == ChatRun::NoMemory) {
        HostLog(0, "Plovern: no memory for the chat windows");
        return host::kModuleEnded;
      }
      break;
    case chat::Start::Nothing:
      break;
  }
  return host::kModuleStaysLoaded;
}

int PlovernHotKey(std::uint16_t keyCode) {
  switch (keyCode) {
    case host::kKeyAltC:
      // Callers without cursor addressing leave Alt-C to the other handlers (the line chat's).
      if (!chat::CallerHasCursorAddressing()) return 0;
      return HotKeyChat(false);
    case host::kKeyAlt2:
      return HotKeyChat(false);
    case host::kKeyAlt9:
      return HotKeyChat(true);
    default:
      return 0;
  }
}

namespace plovern {

Memory SetMemory(Memory memory) { return std::exchange(State().memory, memory); }

void ResetState() {
  const Memory memory = State().memory;
  State() = ModuleState{};
  State().memory = memory;
}

}  // namespace plovern
