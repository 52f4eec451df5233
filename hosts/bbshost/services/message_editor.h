// The host's message editor (HostMessageEditor): a line editor for the caller.
//
// It shows the header that the module left in MSGINF (current directory: from, to, subject,
// the message replied to, area name, "YES" for private; one a line), takes the caller's lines
// and, when the caller saves, writes them to MSGTMP in the current directory as DOS text (CR LF
// after each line). MSGTMP exists afterwards only when a message was saved: an old one is
// removed before the editor starts, and nothing is written on abort, when the caller's line drops
// or when input ends. MSGINF is left alone; a missing one leaves the header empty.
//
// Typing: lines are numbered; a line wraps at the screen width (75 characters after the
// four-column number), the last word moving to the next line; Backspace at the start of a line
// goes back to the end of the line before. At most 99 lines and 6144 bytes of MSGTMP; once the
// message is full only commands are taken. Commands, each typed alone on a line (either case):
//   /S     save and end            /L     list the lines
//   /A     abort (asks first)      /E n   type line n anew; Enter alone keeps it
//   /?, /H the commands
// A line that starts with "/" but is no command is text.
//
// Nothing from MSGINF or the keyboard reaches a screen as a control byte: header fields show
// each control byte as a blank, and typed control keys other than Enter and Backspace are
// ignored, so neither can move the cursor or change colours on the other side.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/host.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/key_input.h"

namespace bbshost {

inline constexpr std::size_t kEditorMaxLines = 99;
inline constexpr std::size_t kEditorMaxBytes = 6144;
inline constexpr std::size_t kEditorWidth = 75;

// MSGINF's six lines.
struct EditorHeader {
  std::string from, to, subject, replyTo, area;
  bool isPrivate = false;
};

class MessageEditor {
 public:
  // `user` gives the page length for listing.
  MessageEditor(dos::FileSystem& fs, KeyInput& keys, ActivityLog& log,
                const host::UserRecord& user)
      : fs_(fs), keys_(keys), log_(log), user_(user) {}

  void Run();

 private:
  enum class LineEnd { Enter, Wrapped, BackUp, Gone };

  void ShowHeader(CallerIo& io, const EditorHeader& header);
  // One line typed at the end of the message, starting with `text`; a word that wraps goes to
  // `carry`.
  LineEnd TypeLine(CallerIo& io, std::size_t number, std::string& text, std::string& carry);
  // A command line; true when the editor is done (saved, aborted or the caller gone).
  bool Command(CallerIo& io, const std::string& line, bool& handled);
  void List(CallerIo& io);
  void EditLine(CallerIo& io, std::size_t number);
  bool Save(CallerIo& io);
  [[nodiscard]] std::size_t Bytes() const;

  dos::FileSystem& fs_;
  KeyInput& keys_;
  ActivityLog& log_;
  const host::UserRecord& user_;
  std::vector<std::string> lines_;
};

}  // namespace bbshost
