// What the split-screen chat and the line chat share: how a key is classed, the names they show,
// the greeting, the built-in sysop name setting, the caller's timer and the module start.
//
// Both modules keep their state for as long as they stay loaded, because the host calls their
// hot-key handler, a plain function, long after the module entry has returned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace chat {

// ---- keys ---------------------------------------------------------------------------------------

inline constexpr unsigned char kCtrlA = 0x01;
inline constexpr unsigned char kCtrlF = 0x06;
inline constexpr unsigned char kBackspace = 0x08;
inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kLineFeed = 0x0A;  // the chats' own texts (the greeting) end lines so
inline constexpr unsigned char kCtrlL = 0x0C;
inline constexpr unsigned char kEnter = 0x0D;
inline constexpr unsigned char kCtrlR = 0x12;
inline constexpr unsigned char kCtrlU = 0x15;
inline constexpr unsigned char kCtrlW = 0x17;
inline constexpr unsigned char kCtrlY = 0x19;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kDel = 0x7F;

// A key as the chats handle it: its low byte. The host gives DEL as Backspace and every line end
// as one Enter already, as its dialogues take them.
[[nodiscard]] constexpr unsigned char ChatKey(int key) {
  return static_cast<unsigned char>(key & 0xFF);
}

// 0x20 and above, 0x80 to 0xFF included (code page 437 glyphs).
[[nodiscard]] constexpr bool IsPrintable(unsigned char c) { return c >= 0x20; }

// The blanks of the C locale, tested on the byte's unsigned value so that bytes 0x80 to 0xFF are
// never blanks: word wrap breaks only at these.
[[nodiscard]] constexpr bool IsBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// ---- names and the greeting -------------------------------------------------------------------

// The longest name either chat shows: the sysop name field holds 35 characters and its NUL.
inline constexpr std::size_t kNameMax = 35;

// A name as the chats show it: bytes below 0x20 and DEL dropped (they would select colours, clear
// the screen or act as chat keys when typed through a window), then cut to `limit` bytes. The
// chats' texts are code page 437, one byte a character, so any cut is at a character boundary.
[[nodiscard]] std::string ShownName(std::string_view name, std::size_t limit = kNameMax);

// "Hi %s, this is %s.\n" in 82 bytes with its NUL: the caller's first name ("there" when it is
// empty) and the sysop's name. The sysop's name is shown whole (at most kNameMax characters); the
// first name gets the rest, at least 31 characters, and is cut at its end when longer, so the
// text always keeps its ".\n".
inline constexpr std::size_t kGreetingSize = 82;
struct Greeting {
  std::array<char, kGreetingSize> text{};
  [[nodiscard]] const char* c_str() const { return text.data(); }
};
[[nodiscard]] Greeting MakeGreeting(std::string_view firstName, std::string_view sysopName);

// ---- the sysop's name ---------------------------------------------------------------------------

// The module's INI key for the built-in sysop name, and its value when the key is missing or
// empty.
inline constexpr const char* kBuiltInNameKey = "BuiltInName";
inline constexpr const char* kDefaultBuiltInName = "Sysop";

// The built-in sysop name from the module's INI file (its own path with ".INI"), as ShownName
// gives it; the default when the file or the key is missing or holds no name.
[[nodiscard]] std::string ReadBuiltInName(const char* ownPath);

// The name the chats give the sysop: the built-in one when `builtIn` is on, else the host
// configuration's sysop name.
[[nodiscard]] std::string SysopName(bool builtIn, const std::string& builtInName);

// The caller's first name as the host gives it (never null; an empty host gives "").
[[nodiscard]] std::string_view CallerFirstName();

// The caller's user-record flags, 0 without a user record.
[[nodiscard]] std::uint32_t CallerFlags();
[[nodiscard]] bool CallerHasCursorAddressing();
[[nodiscard]] bool CallerChatTimeFree();

// ---- the caller's timer -------------------------------------------------------------------------

// The caller's time during a chat: stopped for the whole chat when the caller's time stands still
// during chats, toggled by the sysop's ^F, and always running again when the chat ends.
class ChatTimer {
 public:
  // Start of a chat: suspends the timer when `chatTimeFree`.
  void Begin(bool chatTimeFree);
  // The sysop's ^F: restarts a suspended timer, suspends a running one.
  void Toggle();
  // End of a chat: restarts the timer when this chat suspended it.
  void End();
  [[nodiscard]] bool suspended() const { return suspended_; }

 private:
  bool suspended_ = false;
};

// ---- the module start ---------------------------------------------------------------------------

// What the module entry does with its arguments: none (only its own path) installs the hot-key
// handler, a first argument beginning with a capital F holds a chat at once, anything else does
// nothing. In every case the module stays loaded.
enum class Start { InstallHandler, ChatNow, Nothing };
[[nodiscard]] Start StartFor(int argc, char** argv);

}  // namespace chat
