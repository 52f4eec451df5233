/*
 * Runs line editing, key choices, yes/no questions and pauses over a KeySource that supplies keys
 * and an EchoSink that shows the results. Each loop names its kind of wait with a Waiter value and
 * takes an empty key as the end of input, for which it has its own way out. The yes/no question
 * and the pager's prompt share YesNoKey and differ in the default they put in for an empty answer.
 */
#include "hostkit/dialogue.h"

#include "dos/ascii.h"
#include "host/host.h"
#include "hostkit/hotkeys.h"
#include "hostkit/screen.h"

namespace hostkit {

namespace {

// Y or N as true or false; nothing for Enter or the end of input (the question's default).
std::optional<bool> YesNoKey(KeySource& keys, Waiter waiter) {
  for (;;) {
    const auto key = keys.NextKey(waiter);
    if (!key || *key == host::kKeyEnter) return std::nullopt;
    if (dos::LowerAscii(static_cast<char>(*key)) == 'y') return true;
    if (dos::LowerAscii(static_cast<char>(*key)) == 'n') return false;
  }
}

}  // namespace

// Makes one Enter of a CR LF pair: the CR returns it, and the LF right after gives nothing. The
// flag covers one byte only, so CR LF LF is two Enters.
std::optional<int> KeyFold::Key(int byte) {
  const bool wasAfterCr = afterCr_;
  afterCr_ = byte == '\r';
  if (byte == '\r') return host::kKeyEnter;
  if (byte == '\n') return wasAfterCr ? std::nullopt : std::optional<int>(host::kKeyEnter);
  if (byte == 0x7F) return host::kKeyBackspace;
  return byte;
}

std::string InputLine(KeySource& keys, EchoSink& echo, std::size_t maximum, int mode) {
  return *EditLine(keys, echo, LineRules{maximum, mode});
}

std::optional<std::string> EditLine(KeySource& keys, EchoSink& echo, const LineRules& rules) {
  const std::size_t maximum = rules.maximum;
  const int mode = rules.mode;
  std::string line;
  for (;;) {
    const auto key = keys.NextKey(Waiter::Line);
    // Must come before the next test: with escLeaves set, the end of input discards the line
    // instead of returning what was typed so far.
    if (rules.escLeaves && (!key || *key == host::kKeyEsc)) return std::nullopt;
    if (!key || *key == host::kKeyEnter) break;
    int c = *key;
    if (c == host::kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        echo.Text("\b \b");
      }
      continue;
    }
    // A full line still takes Backspace and Enter, as both are handled above.
    if (c < 0x20 || c > 0xFF || line.size() >= maximum) continue;
    if (mode == host::kInputNumber && (c < '0' || c > '9')) continue;
    if (mode == host::kInputName) {
      // Names: no leading or doubled blanks, each word starts with a capital.
      const bool wordStart = line.empty() || line.back() == ' ';
      // Typing "  john  smith" gives "John Smith"; letters inside a word keep their case.
      if (c == ' ' && wordStart) continue;
      if (wordStart) c = static_cast<unsigned char>(dos::UpperAscii(static_cast<char>(c)));
    }
    line += static_cast<char>(c);
    // The mask changes only what is shown; line holds the real character.
    echo.Text(rules.mask != 0 ? std::string_view(&rules.mask, 1)
                              : std::string_view(&line.back(), 1));
  }
  return line;
}

int WaitKeyFrom(KeySource& keys, std::string_view set) {
  for (;;) {
    const auto key = keys.NextKey(Waiter::KeyFromSet);
    if (!key) {
      // Input has ended: Esc is the usual way out; a set without it gets its first choice.
      if (const auto esc = KeyInSet(set, host::kKeyEsc)) return *esc;
      return set.empty() ? 0 : static_cast<unsigned char>(set[0]);
    }
    if (const auto taken = KeyInSet(set, *key)) return *taken;
  }
}

bool AskYesNo(KeySource& keys, EchoSink& echo, bool defaultYes) {
  echo.Text(defaultYes ? " [Y/n]? " : " [y/N]? ");
  const bool yes = YesNoKey(keys, Waiter::YesNo).value_or(defaultYes);
  echo.Text(yes ? "Yes" : "No");
  return yes;
}

void WriteWithPauses(KeySource& keys, EchoSink& echo, std::string_view text,
                     const std::function<void(bool answered)>& paused) {
  const auto pieces = SplitAtPauses(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    echo.Text(pieces[i]);
    // No wait follows the last piece, so three pieces make two pauses.
    if (i + 1 == pieces.size()) break;
    bool answered = false;
    // Keys other than Enter are dropped. When input ends, answered stays false and the remaining
    // pieces are still written.
    while (const auto key = keys.NextKey(Waiter::Pause)) {
      if (*key == host::kKeyEnter) {
        answered = true;
        break;
      }
    }
    if (paused) paused(answered);
  }
}

bool Pager::MorePrompt(KeySource& keys, EchoSink& echo, int screenLength) {
  // One row is kept for the prompt: length 25 asks on the 24th call, and an unset length counts as
  // 24.
  const int perPage = (screenLength <= 0 ? 24 : screenLength) - 1;
  asked_ = ++lines_ >= perPage;
  if (!asked_) return true;
  lines_ = 0;
  // The prompt has its own colour; the module's next line is drawn in the module's again.
  const ColourState colours = echo.Colours();
  echo.Text(kMorePromptText);
  const bool more = YesNoKey(keys, Waiter::More).value_or(true);
  // Back to column 1 and clear, so that the next line takes the prompt's row.
  echo.Text("\r");
  echo.ClearEol();
  echo.GiveBackColours(colours);
  return more;
}

}  // namespace hostkit
