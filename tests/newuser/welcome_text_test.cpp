// The welcome-text formatter on its own: placeholders, hostile sequences, and pieces cut anywhere.
#include "modules/newuser/welcome_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using newuser::FormatWelcomeText;
using newuser::WelcomeFormatter;

// Runs one table of texts through the formatter twice: whole through FormatWelcomeText, then split
// in two at each position through WelcomeFormatter's Add and Finish. Both ways must give the same
// expected text, so a percent sign at the end of a piece is held back until the next piece
// completes it or Finish writes it out.
struct Case {
  const char* what;
  std::string text;
  std::string firstName;
  std::string expected;
};

// The NUL case needs the explicit length 6, since a plain literal would end at its first \0. Its
// %, NUL and s still form a placeholder.
const Case kCases[] = {
    {"the name fills %s", "Hello %s, welcome aboard!", "Ann", "Hello Ann, welcome aboard!"},
    {"a doubled percent sign is one", "100%% sure", "Ann", "100% sure"},
    {"%%s is a percent sign and an s", "%%s", "Ann", "%s"},
    {"hostile sequences stand, a second %s is empty", "%n %x %s %s %999999d", "Ann",
     "%n %x Ann  %999999d"},
    {"flags and widths are no placeholders", "[%-10s] [%5%] [%.3s]", "Ann", "[%-10s] [%5%] [%.3s]"},
    {"each line has the name once", "Dear %s,\n%s and %s\n", "Ann", "Dear Ann,\nAnn and \n"},
    {"a lone percent sign at the end stands", "50%", "Ann", "50%"},
    {"a percent sign before a line end stands", "a%\n%s", "Ann", "a%\nAnn"},
    {"the name is not formatted again", "Hi %s!", "%s%n%%", "Hi %s%n%%!"},
    {"an empty first name", "Hi %s!", "", "Hi !"},
    {"NUL bytes are left out", std::string("a\0b%\0s", 6), "Ann", "abAnn"},
};

TEST(WelcomeText, FormatsPlaceholdersAndLeavesEverythingElse) {
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatWelcomeText(c.text, c.firstName), c.expected) << c.what;
  }
}

TEST(WelcomeText, WhereThePiecesAreCutNeverChangesTheResult) {
  for (const Case& c : kCases) {
    // Cut 0 and cut == size are included, so an empty first or last piece is tried too.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      WelcomeFormatter formatter(c.firstName);
      std::string out;
      formatter.Add(std::string_view(c.text).substr(0, cut), out);
      formatter.Add(std::string_view(c.text).substr(cut), out);
      formatter.Finish(out);
      EXPECT_EQ(out, c.expected) << c.what << ", cut at " << cut;
    }
  }
}

TEST(WelcomeText, FinishClosesOnlyAnOpenPercentSign) {
  WelcomeFormatter formatter("Ann");
  std::string out;
  formatter.Add("x%", out);
  EXPECT_EQ(out, "x");  // the % may still start %s or %% in the next piece
  formatter.Finish(out);
  // The second call must add nothing: the held sign went out with the first.
  formatter.Finish(out);
  EXPECT_EQ(out, "x%");
}

}  // namespace
