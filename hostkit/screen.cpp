/*
 * Keeps a grid of characters with their colours and moves a cursor through it as output is
 * written. Write tries each byte as a colour code first, then as a control byte, and stores what
 * is left as a cell. Row, Text and AttributeMismatch read the grid back through At, which counts
 * from 1 while the stored cursor counts from 0.
 */
#include "hostkit/screen.h"

#include <algorithm>

namespace hostkit {

std::optional<std::uint8_t> ColourCodeAttribute(unsigned char byte) {
  switch (byte) {
    case 0x01: return 0x0C;
    case 0x02: return 0x0A;
    case 0x03: return 0x0E;
    case 0x04: return 0x09;
    case 0x05: return 0x0D;
    case 0x06: return 0x0B;
    case 0x07: return 0x07;
    case 0x11: return 0x0F;
    default: return std::nullopt;
  }
}

// At least one column and one row keep the clamps and Scroll valid; cells_ is sized from the
// adjusted columns_ and rows_, which are declared before it and so are set first.
Screen::Screen(int columns, int rows)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

void Screen::Clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  column_ = 0;
  row_ = 0;
}

void Screen::Scroll() {
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), Cell{' ', attribute_});
}

void Screen::NewLine() {
  column_ = 0;
  if (row_ + 1 < rows_) {
    ++row_;
  } else {
    Scroll();
  }
}

void Screen::Write(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const auto colour = ColourCodeAttribute(byte)) {
      attribute_ = *colour;
      continue;
    }
    switch (byte) {
      case 0x0C: Clear(); continue;
      case '\n': NewLine(); continue;
      case '\r': column_ = 0; continue;
      case 0x08: column_ = std::max(column_ - 1, 0); continue;
      case '\t': continue;  // the host's pause, not a screen byte
      default: break;
    }
    // After 80 characters on an 80-column row column_ is 80, and the 81st moves to the next row
    // first. A backspace in that state goes to 79, onto the last character.
    if (column_ >= columns_) NewLine();
    cells_[Index(column_, row_)] = Cell{c, attribute_};
    ++column_;
    // The cursor rests after the last column until the next character wraps it, so a row can be
    // filled to its end without scrolling the screen.
  }
}

void Screen::GotoXY(int column, int row) {
  column_ = std::clamp(column, 1, columns_) - 1;
  row_ = std::clamp(row, 1, rows_) - 1;
}

void Screen::ClearEol() {
  for (int c = column_; c < columns_; ++c) {
    cells_[Index(c, row_)] = Cell{' ', attribute_};
  }
}

Cell Screen::At(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return Cell{};
  return cells_[Index(column - 1, row - 1)];
}

std::string Screen::Row(int row) const {
  if (row < 1 || row > rows_) return {};
  std::string text;
  for (int c = 1; c <= columns_; ++c) text += At(c, row).ch;
  // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::Text() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) text += '\n';
    text += Row(r);
  }
  text.erase(text.find_last_not_of('\n') + 1);  // the trailing blank rows
  return text;
}

int Screen::AttributeMismatch(int column, int row, int length, std::uint8_t attribute) const {
  for (int c = column; c < column + length; ++c) {
    if (At(c, row).attribute != attribute) return c;
  }
  return 0;
}

std::vector<std::string_view> SplitAtPauses(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t tab = text.find('\t'); tab != std::string_view::npos;
       tab = text.find('\t', start)) {
    pieces.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  // "a\tb\t" gives "a", "b" and an empty last piece, so the pause at the end isn't lost. The
  // pieces are views, so the characters behind text must outlive them.
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace hostkit
