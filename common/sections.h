// The one reader of the board's readable files: the stand-in host's BOARD.INI and USERS.TXT and
// the sample board's record sources. They share one syntax, line by line:
//
//   [Name]          starts a section; blanks inside the brackets are dropped
//   key = value     an entry; blanks (and tabs, CRs) around key and value are dropped
//   # comment       a comment line: its first non-blank character is one of `comments`
//   (blank line)    ignored
//
// Anything else is a syntax fault: a "[" line without its closing "]", or a line without "=".
// What a section or key means, and whether entries may stand before the first section, is the
// caller's business; it gets each section and entry in order, with its line number (from 1).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace common {

struct SectionsSyntax {
  std::string_view comments = ";#";
  // A value written in double quotes is taken exactly as it stands between them (to keep
  // blanks at its ends).
  bool quotedValues = false;
  // A Ctrl-Z ends the text, as DOS text files end.
  bool ctrlZEnds = true;
};

struct SectionsLine {
  int number = 0;
  bool isSection = false;
  std::string_view section;  // a section line: the name between the brackets
  std::string_view key;      // an entry: the key as written
  std::string_view value;    // an entry: the value
};

enum class SectionsFault { UnclosedSection, NoEquals };

struct SectionsOutcome {
  std::optional<SectionsFault> fault;  // the syntax fault that ended the reading, if any
  int line = 0;                        // its line, or the line where `handle` said stop
  bool stopped = false;                // `handle` returned false
};

// Hands each section and entry of `text` to `handle`, which returns false to stop there.
[[nodiscard]] SectionsOutcome ReadSections(std::string_view text, const SectionsSyntax& syntax,
                                           const std::function<bool(const SectionsLine&)>& handle);

}  // namespace common
