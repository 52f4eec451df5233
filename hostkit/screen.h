// The screen model both hosts share: module output interpreted into a character grid with
// colours and cursor, and the colour-code table.
//
// Colour-code bytes in module texts select these PC text attributes (the host's convention; both
// hosts render them alike):
//   0x01  0x0C  light red      (errors, warnings)
//   0x02  0x0A  light green
//   0x03  0x0E  yellow         (prompts)
//   0x04  0x09  light blue
//   0x05  0x0D  light magenta
//   0x06  0x0B  light cyan
//   0x07  0x07  light grey     (plain text)
//   0x11  0x0F  bright white
// Other control bytes of a text: 0x0C clears the screen in the current attribute (which stays)
// and homes the cursor; "\n" moves to column 1 of the next row; "\r" to column 1; a backspace one
// column left (not past column 1). A TAB is not a screen byte: it makes the host wait for Enter
// (SplitAtPauses). Every other byte (code page 437) is placed at the cursor, which moves right and
// wraps at the last column; writing below the last row scrolls the grid up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

// The attribute a colour-code byte selects, or nothing for a byte that is not a colour code.
[[nodiscard]] std::optional<std::uint8_t> ColourCodeAttribute(unsigned char byte);

inline constexpr std::uint8_t kDefaultAttribute = 0x07;

struct Cell {
  char ch = ' ';
  std::uint8_t attribute = kDefaultAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  explicit Screen(int columns = 80, int rows = 25);

  // Interprets module output as described above (TAB bytes are ignored here).
  void Write(std::string_view text);
  void PutChar(char c) { Write(std::string_view(&c, 1)); }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  // Column and row from 1; values outside the grid are clamped to it.
  void GotoXY(int column, int row);
  void ClearEol();  // from the cursor to the end of its row, in the current attribute
  void Clear();     // all blank in the current attribute, cursor home

  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int cursorColumn() const { return column_ + 1; }  // from 1
  [[nodiscard]] int cursorRow() const { return row_ + 1; }        // from 1
  [[nodiscard]] std::uint8_t attribute() const { return attribute_; }

  // Column and row from 1; outside the grid a blank cell.
  [[nodiscard]] Cell At(int column, int row) const;
  // One row's characters, trailing blanks removed; row from 1.
  [[nodiscard]] std::string Row(int row) const;
  // The rows joined with "\n", trailing blanks of each row and trailing blank rows removed.
  [[nodiscard]] std::string Text() const;
  // Checks `length` cells from (column, row) against `attribute`: the first column (from 1)
  // whose attribute differs, or 0 when all match.
  [[nodiscard]] int AttributeMismatch(int column, int row, int length, std::uint8_t attribute) const;

 private:
  // The cell of a column and row counted from 0, both within the screen.
  [[nodiscard]] std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }
  void NewLine();
  void Scroll();
  int columns_;
  int rows_;
  int column_ = 0;
  int row_ = 0;
  std::uint8_t attribute_ = kDefaultAttribute;
  std::vector<Cell> cells_;
};

// The pieces of a text between its TABs: after every piece but the last, the host waits for Enter.
[[nodiscard]] std::vector<std::string_view> SplitAtPauses(std::string_view text);

}  // namespace hostkit
