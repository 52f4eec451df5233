// The host's dialogues, written once for every host: the line editor of HostInputLine with its
// modes, HostWaitKeyFrom, HostAskYesNo, the More prompt with its page count, and the TAB pause of
// output. They do no I/O of their own: a host passes in where keys come from and where the echo
// goes, so the rules are the same on every host and can be tested directly.
//
//   - Keys come from a KeySource: the next plain key (0 to 255), hot keys already handled by the
//     host, or nothing once input has ended. Each read says which dialogue waits, so that a host
//     can tell a key missing from a line from one missing at a pause. A source gives keys as
//     KeyFold makes them of a terminal's bytes: DEL is Backspace and each line end one Enter, so
//     no dialogue and no module meets DEL or LF.
//   - The echo goes to an EchoSink: text in module form (colour codes, "\b", "\r"), clear to the
//     end of the line, and the colour state of the screens, which a host prompt gives back.
//
// The rules:
//   - Line: keys up to Enter. Backspace takes back one character ("\b \b"); other control keys
//     (Esc among them) and keys beyond the maximum are ignored; no line end is echoed. Number mode
//     takes digits only; name mode drops leading and doubled blanks and makes the first letter of
//     each word a capital (" ann  lee" becomes "Ann Lee"). At the end of input the line typed so
//     far is the answer. A mask echoes each character as that character (a password); with
//     "Esc leaves", Esc or the end of input gives no answer at all.
//   - WaitKeyFrom: keys outside the set (compared without regard to case) are skipped; the answer
//     is the set's form of the key. At the end of input: Esc when the set holds it, else the set's
//     first key (0 for an empty set).
//   - AskYesNo: writes " [Y/n]? " or " [y/N]? ", takes Y or N in either case, Enter or the end of
//     input for the default, ignores other keys, and writes "Yes" or "No".
//   - More: StartPage restarts the count; each MorePrompt is one line more, and after screen
//     length - 1 lines (24 when the length is 0) it writes "\x07More [Y/n]? ", takes an answer as
//     AskYesNo does (default yes), erases the prompt and gives back the colours in force before
//     it. False (stop) for N.
//   - A TAB in written text waits for Enter; other keys are ignored meanwhile, and the end of
//     input lets the pause pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit {

// The More prompt as the pager writes it.
inline constexpr std::string_view kMorePromptText = "\x07More [Y/n]? ";

// Which dialogue waits for a key.
enum class Waiter { Line, KeyFromSet, YesNo, More, Pause };

// How a terminal's plain bytes become keys, the same on every host: DEL (0x7F, what most
// terminals send for Backspace) is Backspace; CR is Enter, LF is Enter too, and an LF right after
// a CR is dropped, so that "text\n" and "text\r\n" both end in one Enter.
class KeyFold {
 public:
  // The key `byte` (0 to 255) stands for; nothing for the LF of a CR LF.
  [[nodiscard]] std::optional<int> Key(int byte);

 private:
  bool afterCr_ = false;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next plain key, 0 to 255; nothing when input has ended.
  virtual std::optional<int> NextKey(Waiter waiter) = 0;
};

// The colours of a host's two screens, as a prompt found them.
struct ColourState {
  std::uint8_t local = 0x07;
  std::uint8_t remote = 0x07;
};

class EchoSink {
 public:
  virtual ~EchoSink() = default;
  // Text to each screen whose output is on; colour codes change the colour of what follows.
  virtual void Text(std::string_view text) = 0;
  virtual void ClearEol() = 0;
  [[nodiscard]] virtual ColourState Colours() const = 0;
  virtual void GiveBackColours(ColourState colours) = 0;
};

[[nodiscard]] std::string InputLine(KeySource& keys, EchoSink& echo, std::size_t maximum,
                                    int mode);

// The line editor with everything a host's own prompts need beside a module's modes.
struct LineRules {
  std::size_t maximum = 0;
  int mode = 0;            // host::kInput*
  char mask = 0;           // when set, each character is echoed as it
  bool escLeaves = false;  // Esc, or the end of input, leaves the line without an answer
};
// The typed line; nothing only when `rules.escLeaves` and the caller left.
[[nodiscard]] std::optional<std::string> EditLine(KeySource& keys, EchoSink& echo,
                                                  const LineRules& rules);
[[nodiscard]] int WaitKeyFrom(KeySource& keys, std::string_view set);
[[nodiscard]] bool AskYesNo(KeySource& keys, EchoSink& echo, bool defaultYes);

// Writes `text`, waiting for Enter at each TAB. After each pause `paused` (when given) learns
// whether Enter answered it (false: input ended).
void WriteWithPauses(KeySource& keys, EchoSink& echo, std::string_view text,
                     const std::function<void(bool answered)>& paused = {});

// The line count of one page of output.
class Pager {
 public:
  void StartPage() { lines_ = 0; }
  // One line more; at a full page asks whether to go on. `screenLength` is the caller's.
  [[nodiscard]] bool MorePrompt(KeySource& keys, EchoSink& echo, int screenLength);
  // True when the last MorePrompt was at a full page and so asked.
  [[nodiscard]] bool asked() const { return asked_; }

 private:
  int lines_ = 0;
  bool asked_ = false;
};

}  // namespace hostkit
