/*
 * Walks a text once, line by line, and passes each section or entry to a callback as views into
 * that text. A syntax fault or a false from the callback ends the walk with its line number.
 */
#include "common/sections.h"

#include "dos/ascii.h"

namespace common {

SectionsOutcome ReadSections(std::string_view text, const SectionsSyntax& syntax,
                             const std::function<bool(const SectionsLine&)>& handle) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  if (syntax.ctrlZEnds) text = text.substr(0, text.find('\x1a'));
  SectionsOutcome outcome;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = dos::TrimBlanks(text.substr(pos, lf - pos));
    pos = lf + 1;
    // Counted before the skip below, so blank and comment lines keep the numbering true.
    ++number;
    if (line.empty() || syntax.comments.find(line[0]) != std::string_view::npos) continue;

    SectionsLine parsed;
    parsed.number = number;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') {
        outcome.fault = SectionsFault::UnclosedSection;
        outcome.line = number;
        return outcome;
      }
      parsed.isSection = true;
      parsed.section = dos::TrimBlanks(line.substr(1, line.size() - 2));
    } else {
      const auto equals = line.find('=');
      if (equals == std::string_view::npos) {
        outcome.fault = SectionsFault::NoEquals;
        outcome.line = number;
        return outcome;
      }
      parsed.key = dos::TrimBlanks(line.substr(0, equals));
      std::string_view value = dos::TrimBlanks(line.substr(equals + 1));
      // The size test keeps a lone quote from serving as both opening and closing quote.
      if (syntax.quotedValues && value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      parsed.value = value;
    }
    if (!handle(parsed)) {
      outcome.stopped = true;
      outcome.line = number;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace common
