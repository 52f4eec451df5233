#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

namespace {

using common::Field;
using common::TextField;

template <typename Block, typename F, typename V>
concept CanPut = requires(Block& block, F field, V value) { common::Put(block, field, value); };
template <typename Block, typename F>
concept CanGet = requires(const Block& block, F field) { common::Get(block, field); };
template <typename Block, typename F>
concept CanGetText = requires(const Block& block, F field) { common::GetText(block, field); };

using Block = std::array<std::uint8_t, 4>;

// A wrong width, a field past the end of its record, or a block of unknown size is refused by
// the compiler, not found out at run time.
static_assert(CanPut<Block, Field<std::uint16_t, 2>, std::uint16_t>);
static_assert(!CanPut<Block, Field<std::uint16_t, 3>, std::uint16_t>);  // one byte past the end
static_assert(!CanPut<Block, Field<std::uint16_t, 0>, std::uint32_t>);  // a u32 into a u16 field
static_assert(!CanPut<Block, Field<std::uint8_t, 0>, int>);
static_assert(CanGet<Block, Field<std::uint32_t, 0>>);
static_assert(!CanGet<Block, Field<std::uint32_t, 1>>);
static_assert(!CanGet<std::span<const std::uint8_t>, Field<std::uint8_t, 0>>);
static_assert(CanGet<std::span<const std::uint8_t, 4>, Field<std::int16_t, 2>>);
static_assert(!CanGetText<Block, TextField<2, 3>>);

TEST(RecordFields, IntegersAreLittleEndianAtOddOffsets) {
  std::array<std::uint8_t, 8> block{};
  common::Put(block, Field<std::uint32_t, 1>{}, std::uint32_t{0x89ABCDEF});
  common::Put(block, Field<std::int16_t, 5>{}, std::int16_t{-2});
  common::Put(block, Field<std::uint8_t, 7>{}, std::uint8_t{0x7F});
  EXPECT_EQ(block, (std::array<std::uint8_t, 8>{0, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0x7F}));
  EXPECT_EQ(common::Get(block, Field<std::uint32_t, 1>{}), 0x89ABCDEFu);
  EXPECT_EQ(common::Get(block, Field<std::int16_t, 5>{}), -2);
  EXPECT_EQ(common::Get(block, Field<std::uint16_t, 5>{}), 0xFFFEu);
  EXPECT_EQ(common::Get(block, Field<std::int32_t, 1>{}), static_cast<std::int32_t>(0x89ABCDEF));
}

TEST(RecordFields, TextStaysWithinItsWidth) {
  std::array<std::uint8_t, 8> block{};
  block.fill('x');
  // Always: the field keeps its NUL and the rest is cleared; the cut is reported.
  EXPECT_FALSE(common::PutText(block, TextField<1, 4>{}, "abcdef"));
  EXPECT_EQ(block, (std::array<std::uint8_t, 8>{'x', 'a', 'b', 'c', 0, 'x', 'x', 'x'}));
  EXPECT_EQ(common::GetText(block, TextField<1, 4>{}), "abc");
  EXPECT_TRUE(common::PutText(block, TextField<1, 4>{}, "a"));
  EXPECT_EQ(block, (std::array<std::uint8_t, 8>{'x', 'a', 0, 0, 0, 'x', 'x', 'x'}));
  // WhenRoom: a text as long as the field fills it; reading it stops at the field's end.
  EXPECT_TRUE(common::PutText(block, TextField<1, 4>{}, "abcd", common::Terminator::WhenRoom));
  EXPECT_EQ(common::GetText(block, TextField<1, 4>{}), "abcd");
  EXPECT_EQ(common::GetText(block, TextField<5, 3>{}), "xxx");
}

}  // namespace
