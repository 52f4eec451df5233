// Fields of fixed records: the one way the tree reads and writes a record's bytes.
//
// A record is a fixed-size byte block (std::array<std::uint8_t, N>, or a std::span of static
// extent N over one). Its fields are named constants next to the table that documents the
// layout: `Field<T, Offset>` for a little-endian integer of type T at any offset (odd ones
// included), `TextField<Offset, Width>` for NUL-terminated text within its width. Get and Put
// take the field, so the width comes from its type:
//
//   namespace user { inline constexpr common::Field<std::uint16_t, 0x060> kLevel{}; }
//   std::uint16_t level = common::Get(record, user::kLevel);
//   common::Put(record, user::kLevel, std::uint16_t{20});
//
// A field that does not fit in the block, a block of unknown size, and a value of another type
// than the field's (a u32 put into a u16 field) fail to compile.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace common {

template <typename T>
concept RecordInteger = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                        std::same_as<T, std::uint32_t> || std::same_as<T, std::int16_t> ||
                        std::same_as<T, std::int32_t>;

template <RecordInteger T, std::size_t Offset>
struct Field {
  using Type = T;
  static constexpr std::size_t kOffset = Offset;
  static constexpr std::size_t kWidth = sizeof(T);
  static constexpr std::size_t kEnd = Offset + sizeof(T);
};

template <std::size_t Offset, std::size_t Width>
struct TextField {
  static_assert(Width > 0);
  static constexpr std::size_t kOffset = Offset;
  static constexpr std::size_t kWidth = Width;
  static constexpr std::size_t kEnd = Offset + Width;
};

// Whether a field of that end fits a block of N bytes (whose size is known).
template <std::size_t End, std::size_t N>
concept FitsBlock = N != std::dynamic_extent && End <= N;

namespace detail {

template <RecordInteger T>
[[nodiscard]] constexpr T Load(const std::uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<U>(value | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
  return static_cast<T>(value);
}

template <RecordInteger T>
constexpr void Store(std::uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  const auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace detail

// ---- integers ---------------------------------------------------------------------------------

template <std::size_t N, typename T, std::size_t O>
  requires FitsBlock<O + sizeof(T), N>
[[nodiscard]] constexpr T Get(std::span<const std::uint8_t, N> block, Field<T, O>) {
  return detail::Load<T>(block.data() + O);
}
template <std::size_t N, typename T, std::size_t O>
  requires FitsBlock<O + sizeof(T), N>
[[nodiscard]] constexpr T Get(std::span<std::uint8_t, N> block, Field<T, O>) {
  return detail::Load<T>(block.data() + O);
}
template <std::size_t N, typename T, std::size_t O>
  requires FitsBlock<O + sizeof(T), N>
[[nodiscard]] constexpr T Get(const std::array<std::uint8_t, N>& block, Field<T, O>) {
  return detail::Load<T>(block.data() + O);
}

template <std::size_t N, typename T, std::size_t O, typename V>
  requires FitsBlock<O + sizeof(T), N> && std::same_as<V, T>
constexpr void Put(std::span<std::uint8_t, N> block, Field<T, O>, V value) {
  detail::Store<T>(block.data() + O, value);
}
template <std::size_t N, typename T, std::size_t O, typename V>
  requires FitsBlock<O + sizeof(T), N> && std::same_as<V, T>
constexpr void Put(std::array<std::uint8_t, N>& block, Field<T, O>, V value) {
  detail::Store<T>(block.data() + O, value);
}

// ---- text -------------------------------------------------------------------------------------

// The text of a field: up to its first NUL, never more than its width (a field without a NUL is
// all text and still ends at its last byte). Points into the block.
template <std::size_t N, std::size_t O, std::size_t W>
  requires FitsBlock<O + W, N>
[[nodiscard]] constexpr std::string_view GetText(std::span<const std::uint8_t, N> block,
                                                 TextField<O, W>) {
  const std::uint8_t* begin = block.data() + O;
  const std::uint8_t* end = std::find(begin, begin + W, std::uint8_t{0});
  return std::string_view(reinterpret_cast<const char*>(begin),
                          static_cast<std::size_t>(end - begin));
}
template <std::size_t N, std::size_t O, std::size_t W>
  requires FitsBlock<O + W, N>
[[nodiscard]] constexpr std::string_view GetText(std::span<std::uint8_t, N> block,
                                                 TextField<O, W> field) {
  return GetText(std::span<const std::uint8_t, N>(block), field);
}
template <std::size_t N, std::size_t O, std::size_t W>
  requires FitsBlock<O + W, N>
[[nodiscard]] constexpr std::string_view GetText(const std::array<std::uint8_t, N>& block,
                                                 TextField<O, W> field) {
  return GetText(std::span<const std::uint8_t, N>(block), field);
}

// Always: the field keeps its NUL, so at most width - 1 bytes are stored. WhenRoom: a text as
// long as the field fills it without a NUL, as the host itself stores one.
enum class Terminator { Always, WhenRoom };

// Stores as much of `text` as the field takes and fills the rest of it with NULs. Returns false
// when the text had to be cut.
template <std::size_t N, std::size_t O, std::size_t W>
  requires FitsBlock<O + W, N>
constexpr bool PutText(std::span<std::uint8_t, N> block, TextField<O, W>, std::string_view text,
                       Terminator terminator = Terminator::Always) {
  const std::size_t room = terminator == Terminator::Always ? W - 1 : W;
  const std::size_t count = std::min(text.size(), room);
  std::uint8_t* field = block.data() + O;
  for (std::size_t i = 0; i < W; ++i)
    field[i] = i < count ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
  return count == text.size();
}
template <std::size_t N, std::size_t O, std::size_t W>
  requires FitsBlock<O + W, N>
constexpr bool PutText(std::array<std::uint8_t, N>& block, TextField<O, W> field,
                       std::string_view text, Terminator terminator = Terminator::Always) {
  return PutText(std::span<std::uint8_t, N>(block), field, text, terminator);
}

}  // namespace common
