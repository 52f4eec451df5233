// The welcome message's text: the sysop's welcome file with the caller's first name filled in.
//
// The file is plain text in which "%s" stands for the caller's first name and "%%" for a percent
// sign. Nothing else is a placeholder: any other "%" sequence ("%d", "%n", "%-10s", "%999999d")
// is written exactly as it stands, so no text in the file can make the formatter read anything
// but the one name. The name fills the first "%s" of each line; a further "%s" on the same line
// gives nothing. The file is read in pieces, and a "%" at the end of one piece pairs with the
// first character of the next, so where the pieces are cut never changes the result.
#pragma once

#include <string>
#include <string_view>

namespace newuser {

class WelcomeFormatter {
 public:
  explicit WelcomeFormatter(std::string_view firstName) : firstName_(firstName) {}

  // Appends the piece, formatted, to `out`. A NUL byte is not text and is left out.
  void Add(std::string_view piece, std::string& out);
  // Appends what the last piece left open: a lone "%" at the very end of the text stands as "%".
  void Finish(std::string& out);

 private:
  std::string firstName_;
  bool nameUsed_ = false;    // on the current line
  bool percentOpen_ = false; // the last character seen was an unpaired "%"
};

// The whole text at once.
[[nodiscard]] std::string FormatWelcomeText(std::string_view text, std::string_view firstName);

}  // namespace newuser
