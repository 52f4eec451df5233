/*
 * Checks the screen model: text with control bytes goes into a grid of cells and comes back as
 * rows, attributes and a cursor position. Columns and rows count from 1, and rows read back
 * without their trailing blanks. An attribute set by a colour byte or by SetAttribute stays in
 * force for what is written or cleared after it.
 */
#include "hostkit/screen.h"

#include <gtest/gtest.h>

namespace {

TEST(Screen, ColourBytesSelectAttributesAndAreNotShown) {
  hostkit::Screen screen;
  // Some literals are split because a hex escape takes in every hex digit that follows:
  // "\x05Enter" would read the E as part of the number.
  screen.Write("\x07[\x05" "Enter\x07]\x01!\x11W\x03y\x02g\x04" "b\x06" "c");
  EXPECT_EQ(screen.Row(1), "[Enter]!Wygbc");
  const std::uint8_t expected[] = {0x07, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x07,
                                   0x0C, 0x0F, 0x0E, 0x0A, 0x09, 0x0B};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(screen.At(i + 1, 1).attribute, expected[i]) << i;
  EXPECT_FALSE(hostkit::ColourCodeAttribute(0x08));
  EXPECT_FALSE(hostkit::ColourCodeAttribute(0x10));
}

TEST(Screen, FormFeedClearsAndHomesLineEndsReturnToColumnOne) {
  hostkit::Screen screen;
  screen.Write("old text\nmore");
  screen.Write("\x0C\x03Top\nnext\rN");
  // The carriage return moves the cursor without erasing, so N replaces only the n of "next".
  EXPECT_EQ(screen.Text(), "Top\nNext");
  EXPECT_EQ(screen.cursorColumn(), 2);
  EXPECT_EQ(screen.cursorRow(), 2);
}

TEST(Screen, CursorAddressingClearToEndOfRowAndBackspace) {
  hostkit::Screen screen(20, 5);
  screen.Write("abcdefghij");
  screen.GotoXY(4, 1);
  screen.SetAttribute(0x1F);
  // Clears from the cursor's own column: 4 to 20 take on 0x1F, while column 3 keeps its old
  // attribute.
  screen.ClearEol();
  EXPECT_EQ(screen.Row(1), "abc");
  EXPECT_EQ(screen.At(20, 1).attribute, 0x1F);
  EXPECT_EQ(screen.At(3, 1).attribute, 0x07);
  screen.GotoXY(10, 3);
  screen.Write("xy\b\bZ");
  // Backspace moves without erasing: from column 12 two steps lead to 10, where Z replaces x and y
  // stays.
  EXPECT_EQ(screen.Row(3), "         Zy");
  screen.GotoXY(99, 99);  // clamped to the grid
  EXPECT_EQ(screen.cursorColumn(), 20);
  EXPECT_EQ(screen.cursorRow(), 5);
  screen.Write("\r\b\b");  // not past column 1
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, TextWrapsAtTheLastColumnAndScrollsAtTheLastRow) {
  hostkit::Screen screen(4, 3);
  screen.Write("abcd");  // fills row 1 without moving on yet
  EXPECT_EQ(screen.cursorRow(), 1);
  screen.Write("ef\n1\n2");
  // The e wraps to row 2, so the text needs four rows on a grid of three and one row scrolls away.
  EXPECT_EQ(screen.Text(), "ef\n1\n2");  // "abcd" scrolled off
}

TEST(Screen, PausesSplitTheTextAtTabs) {
  const auto pieces = hostkit::SplitAtPauses("a\tb\t");
  // Two tabs make three pieces; the empty last one keeps the pause at the end of the text
  // countable.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "a");
  EXPECT_EQ(pieces[1], "b");
  EXPECT_EQ(pieces[2], "");
  EXPECT_EQ(hostkit::SplitAtPauses("plain").size(), 1u);
}

}  // namespace
