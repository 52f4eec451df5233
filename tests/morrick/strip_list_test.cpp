// The stripper's name set against the caller-name comparison it stands in for: a listed name
// matches a record exactly when the two names compare equal, through the string lookup and
// through the record lookup that reads the name field a word at a time.
#include "programs/morrick/strip_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/common/caller_log_fixture.h"

namespace {

using common::CallerLogRecord;

// A record whose name field holds `name`, then a NUL when there is room, then non-zero bytes.
CallerLogRecord RecordNamed(const std::string& name) {
  CallerLogRecord r;
  r.bytes.fill(0xA5);
  for (std::size_t i = 0; i < name.size() && i < 88; ++i)
    r.bytes[9 + i] = static_cast<std::uint8_t>(name[i]);
  if (name.size() < 88) r.bytes[9 + name.size()] = 0;
  return r;
}

TEST(StripList, MatchesExactlyWhatTheNameComparisonCallsEqual) {
  // Bytes that differ by the case bit but are not letters A to Z, letters, and a blank.
  const char alphabet[] = {'a', 'A', 'z', 'Z', '[', '{', '@', '`', ' ', '\xE1', '\xC1', '\xFA',
                           '\xDA', '~', '^'};
  std::mt19937 rng(7);
  auto randomName = [&](std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  // Flips the case bit of some letters and, now and then, of another byte: a match only where
  // every flipped byte was a letter.
  auto variant = [&](std::string s) {
    bool other = rng() % 2 == 0;
    for (char& c : s) {
      bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      if (letter ? rng() % 3 == 0 : other && rng() % 30 == 0) c = static_cast<char>(c ^ 0x20);
    }
    return s;
  };
  int matches = 0, misses = 0;
  for (int round = 0; round < 3000; ++round) {
    // Lengths around the word boundaries and up to the full 88-byte field.
    const std::size_t sizes[] = {1, 2, 7, 8, 9, 15, 16, 17, 40, 80, 87, 88};
    const std::size_t size = sizes[rng() % std::size(sizes)];
    const std::string listed = randomName(size);
    const std::string other = rng() % 4 == 0 ? randomName(size) : variant(listed);
    morrick::StripList list;
    list.Add(listed);
    const bool equal = common::CallerNamesEqual(listed, other);
    ASSERT_EQ(list.Contains(other), equal) << listed << " / " << other;
    ASSERT_EQ(list.Contains(RecordNamed(other).view()), equal) << listed << " / " << other;
    // A name that runs on, or stops short, is another name.
    ASSERT_FALSE(list.Contains(RecordNamed(other + "x").view()) && size < 88);
    ASSERT_FALSE(list.Contains(RecordNamed(other.substr(0, size - 1)).view()));
    (equal ? matches : misses)++;
  }
  EXPECT_GT(matches, 500);  // both outcomes were really exercised
  EXPECT_GT(misses, 500);
}

TEST(StripList, HoldsManyNamesAndNamesLongerThanARecordCanHold) {
  morrick::StripList list;
  for (int i = 0; i < 5000; ++i) list.Add("Caller Number " + std::to_string(i));
  list.Add("CALLER NUMBER 17");  // the same name again
  const std::string longName(120, 'q');
  list.Add(longName);
  EXPECT_EQ(list.size(), 5001u);
  EXPECT_TRUE(list.Contains(RecordNamed("caller number 4999").view()));
  EXPECT_FALSE(list.Contains(RecordNamed("caller number 5000").view()));
  EXPECT_TRUE(list.Contains(std::string(120, 'Q')));
  EXPECT_FALSE(list.Contains(RecordNamed(std::string(88, 'q')).view()));
  EXPECT_FALSE(list.Contains(RecordNamed("").view()));  // an empty name is never listed
}

}  // namespace
