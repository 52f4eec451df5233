/*
 * Runs common::ReadSections over short texts and checks what it reports. Trace turns the callbacks
 * into one string, so a single comparison covers order, content and line numbers, while the
 * outcome it copies out tells whether reading ended by a fault or a stop.
 */
#include "common/sections.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each section as "[name]@line" and each entry as "key=value@line", in order.
std::string Trace(std::string_view text, const common::SectionsSyntax& syntax,
                  common::SectionsOutcome* outcome = nullptr, int stopAt = 0) {
  std::string out;
  const auto result = common::ReadSections(text, syntax, [&](const common::SectionsLine& line) {
    // Line numbers start at 1, so the default of 0 stops nowhere. Returning false before anything
    // is added keeps the stopping line out of the trace.
    if (line.number == stopAt) return false;
    if (!out.empty()) out += ' ';
    out += line.isSection ? "[" + std::string(line.section) + "]"
                          : std::string(line.key) + "=" + std::string(line.value);
    out += "@" + std::to_string(line.number);
    return true;
  });
  if (outcome) *outcome = result;
  return out;
}

TEST(Sections, SectionsAndEntriesComeInOrderWithTheirLines) {
  const common::SectionsSyntax ini;  // ";" and "#" comments, Ctrl-Z ends the text
  const common::SectionsSyntax quoted{.comments = "#", .quotedValues = true, .ctrlZEnds = false};
  struct Case {
    const char* text;
    const common::SectionsSyntax& syntax;
    const char* trace;
  } cases[] = {
      {"Top=1\r\n[ Board ]\r\n  Key = a b \r\n\r\n; note\r\n# note\r\nlast=", ini,
       "Top=1@1 [Board]@2 Key=a b@3 last=@7"},
      {"a = \" x \"\nb = \"\n", quoted, "a= x @1 b=\"@2"},
      {"a = \" x \"", ini, "a=\" x \"@1"},
      {"; x = 1\n", quoted, "; x=1@1"},
      {"a=1\x1a" "b=2\n", ini, "a=1@1"},
      {"a=1\x1a" "b=2\n", quoted, "a=1\x1a" "b=2@1"},
      {"k=v=w\n[]\n", ini, "k=v=w@1 []@2"},
  };
  for (const Case& c : cases) {
    common::SectionsOutcome outcome;
    EXPECT_EQ(Trace(c.text, c.syntax, &outcome), c.trace) << c.text;
    EXPECT_FALSE(outcome.fault || outcome.stopped) << c.text;
  }
}

TEST(Sections, FaultsAndStopsTellTheirLine) {
  struct Case {
    const char* text;
    std::optional<common::SectionsFault> fault;
    int line;
  } cases[] = {
      {"[a]\nx=1\n[open\n", common::SectionsFault::UnclosedSection, 3},
      {"[\n", common::SectionsFault::UnclosedSection, 1},
      {"x=1\n\njust words\n", common::SectionsFault::NoEquals, 3},
  };
  for (const Case& c : cases) {
    common::SectionsOutcome outcome;
    (void)Trace(c.text, {}, &outcome);
    EXPECT_EQ(outcome.fault, c.fault) << c.text;
    EXPECT_EQ(outcome.line, c.line) << c.text;
  }
  common::SectionsOutcome outcome;
  EXPECT_EQ(Trace("a=1\nb=2\nc=3\n", {}, &outcome, 2), "a=1@1");
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.line, 2);
}

}  // namespace
