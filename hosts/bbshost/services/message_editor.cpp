#include "hosts/bbshost/services/message_editor.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "dos/ascii.h"
#include "hostkit/dialogue.h"
#include "dos/small_file.h"

namespace bbshost {

namespace {

constexpr const char* kMessageText = "MSGTMP";
constexpr const char* kMessageInfo = "MSGINF";
constexpr std::size_t kMaxInfoBytes = 4096;
constexpr std::size_t kFieldWidth = 70;  // header fields are shown at most this wide

constexpr std::string_view kIntro =
    "\n\x07Type your message, at most 99 lines; long lines wrap by themselves.\n"
    "\x07On a line of its own \x03/S\x07 saves it, \x03/A\x07 aborts, \x03/?\x07 lists the "
    "commands.\n\n";
constexpr std::string_view kHelp =
    "\n\x06" "Commands, each typed alone on a line:\n"
    "\x03  /S    \x07save the message and end\n"
    "\x03  /A    \x07" "abort: nothing is saved\n"
    "\x03  /L    \x07list the lines typed so far\n"
    "\x03  /E n  \x07type line n anew (Enter alone keeps it)\n"
    "\x03  /?    \x07this list\n"
    "\x07" "Backspace at the start of a line goes back into the line before.\n\n";

// A header field as shown: control bytes as blanks (MSGINF is anyone's text), cut to its width.
std::string Shown(std::string_view field) {
  std::string out(field.substr(0, kFieldWidth));
  for (char& c : out) {
    if (dos::IsControl(c)) c = ' ';
  }
  return out;
}

// Commands and MSGINF's private mark: blanks around them do not count.
std::string_view Trimmed(std::string_view text) { return dos::TrimBlanks(text, " "); }

EditorHeader ParseInfo(std::string_view text) {
  if (const auto end = text.find('\x1a'); end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < 6) {
    const auto end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  lines.resize(6);
  EditorHeader header;
  header.from = lines[0];
  header.to = lines[1];
  header.subject = lines[2];
  header.replyTo = lines[3];
  header.area = lines[4];
  header.isPrivate = dos::UpperAscii(Trimmed(lines[5])) == "YES";
  return header;
}

std::string Number(std::size_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%2zu: ", n);
  return text;
}

std::optional<std::size_t> ParseLineNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

std::size_t MessageEditor::Bytes() const {
  std::size_t bytes = 0;
  for (const std::string& line : lines_) bytes += line.size() + 2;
  return bytes;
}

void MessageEditor::ShowHeader(CallerIo& io, const EditorHeader& header) {
  std::string text = "\n\n\x06   From: \x07" + Shown(header.from) + "\n\x06     To: \x07" +
                     Shown(header.to) + "\n\x06Subject: \x07" + Shown(header.subject) +
                     "\n\x06   Area: \x07" + Shown(header.area) +
                     (header.isPrivate ? " (private)" : "") + "\n";
  if (!header.replyTo.empty() && header.replyTo != "0") {
    text += "\x06  Reply: \x07to message " + Shown(header.replyTo) + "\n";
  }
  io.Text(text);
}

void MessageEditor::Run() {
  // The caller is gone when input has ended or the caller's line, once attached, has dropped.
  CallerIo io(keys_, CallerIo::Ends::WithLine);
  lines_.clear();
  fs_.Refresh();
  // MSGTMP afterwards is the sign of a saved message, so an old one must not stay.
  int error = 0;
  if (!fs_.Remove(kMessageText, &error) && error != ENOENT) {
    log_.Log(0, "Message editor: can't remove the old MSGTMP (" + dos::ErrorText(error) + ")");
    io.Text("\x01\nThe message editor can't start.\n");
    return;
  }
  const dos::SmallFile info = dos::ReadSmallFile(fs_, kMessageInfo, kMaxInfoBytes);
  ShowHeader(io,
             info.status == dos::SmallFileStatus::Read ? ParseInfo(info.bytes) : EditorHeader{});
  io.Text(kIntro);

  std::string text;   // the line being typed, and what it starts with
  bool reopened = false;
  for (;;) {
    if (io.Gone()) break;
    if (lines_.size() >= kEditorMaxLines || Bytes() + 2 > kEditorMaxBytes) {
      // Full: only commands.
      io.Text("\x01The message is full: /S saves it, /E changes a line, /? lists the "
                  "commands.\n\x03" "Command: \x11");
      const std::string line = hostkit::InputLine(io, io, 10, host::kInputText);
      io.Text("\x07\n");
      if (io.Gone()) break;
      bool handled = false;
      if (Command(io, line, handled)) return;
      continue;
    }
    if (reopened) {
      io.Text("\r");
      io.ClearEol();
      reopened = false;
    }
    std::string carry;
    const LineEnd end = TypeLine(io, lines_.size() + 1, text, carry);
    if (end == LineEnd::Gone) break;
    if (end == LineEnd::BackUp) {
      text = lines_.back();
      lines_.pop_back();
      reopened = true;
      continue;
    }
    io.Text("\x07\n");
    if (end == LineEnd::Enter) {
      bool handled = false;
      if (Command(io, text, handled)) return;
      if (handled) {
        text.clear();
        continue;
      }
    }
    lines_.push_back(text);
    text = carry;
  }
  log_.Log(0, "Message editor: the caller left, message not saved");
}

MessageEditor::LineEnd MessageEditor::TypeLine(CallerIo& io, std::size_t number, std::string& text,
                                               std::string& carry) {
  io.Text("\x03" + Number(number) + "\x11" + text);
  for (;;) {
    const auto key = io.NextKey(hostkit::Waiter::Line);
    if (!key) return LineEnd::Gone;
    const int c = *key;
    if (c == host::kKeyEnter) return LineEnd::Enter;
    if (c == host::kKeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        io.Text("\b \b");
      } else if (number > 1) {
        return LineEnd::BackUp;
      }
      continue;
    }
    if (c < 0x20 || c > 0xFF) continue;
    // The byte bound: this line's text and its CR LF must fit beside the lines before it.
    if (Bytes() + text.size() + 1 + 2 > kEditorMaxBytes) continue;
    if (text.size() < kEditorWidth) {
      text += static_cast<char>(c);
      io.Text(std::string_view(&text.back(), 1));
      continue;
    }
    // The last line can't wrap: there is no line after it for the word.
    if (number >= kEditorMaxLines) continue;
    // At the screen width: a blank ends the line; otherwise the last word moves down with the
    // new character, or, in a line that is one long word, the character alone does.
    if (c == ' ') return LineEnd::Wrapped;
    // A word that moves down needs a line end of its own within the bound.
    if (Bytes() + text.size() + 1 + 4 > kEditorMaxBytes) continue;
    const auto blank = text.rfind(' ');
    if (blank != std::string::npos) {
      carry = text.substr(blank + 1);
      std::string erase;
      for (std::size_t i = 0; i < carry.size(); ++i) erase += "\b \b";
      io.Text(erase);
      text.erase(blank);
    }
    carry += static_cast<char>(c);
    return LineEnd::Wrapped;
  }
}

bool MessageEditor::Command(CallerIo& io, const std::string& line, bool& handled) {
  handled = true;
  const std::string word = dos::UpperAscii(Trimmed(line));
  if (word == "/S") {
    bool empty = true;
    for (const std::string& l : lines_) empty = empty && Trimmed(l).empty();
    if (empty) {
      io.Text("\x01There is nothing to save yet; /A aborts.\n");
      return false;
    }
    return Save(io);
  }
  if (word == "/A") {
    io.Text("\x03" "Abort the message?");
    const bool yes = hostkit::AskYesNo(io, io, false);
    io.Text("\x07\n");
    if (io.Gone()) return false;  // the loop finds the caller gone
    if (yes) {
      io.Text("\x01Message aborted, nothing saved.\n");
      return true;
    }
    return false;
  }
  if (word == "/L") {
    List(io);
    return false;
  }
  if (word == "/?" || word == "/H") {
    io.Text(kHelp);
    return false;
  }
  if (word == "/E" || word.rfind("/E ", 0) == 0) {
    const auto number = ParseLineNumber(Trimmed(std::string_view(word).substr(2)));
    if (!number || *number < 1 || *number > lines_.size()) {
      char text[96];
      std::snprintf(text, sizeof text, "\x01/E takes a line number, 1 to %zu.\n", lines_.size());
      io.Text(lines_.empty() ? "\x01There is no line to change yet.\n" : text);
      return false;
    }
    EditLine(io, *number);
    return false;
  }
  handled = false;
  return false;
}

void MessageEditor::List(CallerIo& io) {
  hostkit::Pager pager;
  pager.StartPage();
  io.Text("\n");
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    io.Text("\x03" + Number(i + 1) + "\x07" + lines_[i] + "\n");
    if (!pager.MorePrompt(io, io, host::ConstUserView(user_).ScreenLength())) break;
    if (io.Gone()) return;
  }
  io.Text("\n");
}

void MessageEditor::EditLine(CallerIo& io, std::size_t number) {
  std::string& line = lines_[number - 1];
  io.Text("\x07" "Line " + std::to_string(number) + " now reads:\n\x03" + Number(number) +
              "\x07" + line + "\n\x07Type it anew (Enter alone keeps it):\n\x03" + Number(number) +
              "\x11");
  // The new text may be as long as the bound leaves room for beside the other lines.
  const std::size_t others = Bytes() - (line.size() + 2);
  const std::size_t room = kEditorMaxBytes - others - 2;
  const std::string typed =
      hostkit::InputLine(io, io, std::min(kEditorWidth, room), host::kInputText);
  io.Text("\x07\n");
  if (io.Gone() || typed.empty()) return;
  line = typed;
}

bool MessageEditor::Save(CallerIo& io) {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  fs_.Refresh();
  // Written under a work name and renamed over: MSGTMP is there whole or not at all, so half a
  // message can never pass for a saved one.
  int error = 0;
  if (!fs_.ReplaceContents(kMessageText, text, &error)) {
    log_.Log(0, "Message editor: can't write MSGTMP (" + dos::ErrorText(error) + ")");
    io.Text("\x01The message can't be saved.\n");
    return true;
  }
  fs_.Refresh();
  io.Text("\x02Message saved.\n");
  return true;
}

}  // namespace bbshost
