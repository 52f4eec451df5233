/*
 * Fills in the caller's name in one pass, character by character. The flags carry over from one
 * Add to the next, so one formatter must see the pieces in order, and Finish comes last.
 */
#include "modules/newuser/welcome_text.h"

namespace newuser {

void WelcomeFormatter::Add(std::string_view piece, std::string& out) {
  for (const char c : piece) {
    if (c == '\0') continue;
    if (percentOpen_) {
      percentOpen_ = false;
      if (c == 's') {
        // With the name Ann, "%s, %s" gives "Ann, ".
        if (!nameUsed_) out += firstName_;
        nameUsed_ = true;
        continue;
      }
      if (c == '%') {
        out += '%';
        continue;
      }
      out += '%';  // not a placeholder: the "%" stands, and `c` is text like any other
    }
    if (c == '%') {
      percentOpen_ = true;
      continue;
    }
    out += c;
    if (c == '\n') nameUsed_ = false;
  }
}

void WelcomeFormatter::Finish(std::string& out) {
  if (percentOpen_) out += '%';
  percentOpen_ = false;
}

std::string FormatWelcomeText(std::string_view text, std::string_view firstName) {
  WelcomeFormatter formatter(firstName);
  std::string out;
  formatter.Add(text, out);
  formatter.Finish(out);
  return out;
}

}  // namespace newuser
