/*
 * Reads and writes little-endian numbers and NUL-terminated text at run-time offsets in a byte
 * block. Each accessor makes sure, through Fits, that the whole field lies inside the block before
 * touching it. A read that does not fit yields 0 or empty text, and a write that does not fit
 * leaves the block unchanged. The signed versions go through the unsigned ones and so share that
 * check.
 */
#include "host/records.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace host {

namespace {

bool Fits(std::size_t blockSize, std::size_t offset, std::size_t width) {
  // Subtracting after the first test avoids the wrap-around that offset + width could have. Block
  // size 300, offset 299, width 2: 2 <= 1 fails, so the field is refused.
  return offset <= blockSize && width <= blockSize - offset;
}

}  // namespace

std::uint8_t GetU8(std::span<const std::uint8_t> block, std::size_t offset) {
  return Fits(block.size(), offset, 1) ? block[offset] : 0;
}

std::uint16_t GetU16(std::span<const std::uint8_t> block, std::size_t offset) {
  return Fits(block.size(), offset, 2) ? common::GetU16Le(block.data() + offset) : 0;
}

std::uint32_t GetU32(std::span<const std::uint8_t> block, std::size_t offset) {
  return Fits(block.size(), offset, 4) ? common::GetU32Le(block.data() + offset) : 0;
}

std::int32_t GetS32(std::span<const std::uint8_t> block, std::size_t offset) {
  return static_cast<std::int32_t>(GetU32(block, offset));
}

void PutU8(std::span<std::uint8_t> block, std::size_t offset, std::uint8_t value) {
  if (Fits(block.size(), offset, 1)) block[offset] = value;
}

void PutU16(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value) {
  if (Fits(block.size(), offset, 2)) common::PutU16Le(block.data() + offset, value);
}

void PutU32(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value) {
  if (Fits(block.size(), offset, 4)) common::PutU32Le(block.data() + offset, value);
}

void PutS32(std::span<std::uint8_t> block, std::size_t offset, std::int32_t value) {
  PutU32(block, offset, static_cast<std::uint32_t>(value));
}

std::string GetText(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width) {
  if (!Fits(block.size(), offset, width)) return {};
  const auto* begin = block.data() + offset;
  const auto* end = std::find(begin, begin + width, std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

void PutText(std::span<std::uint8_t> block, std::size_t offset, std::size_t width,
             std::string_view text) {
  // Width 0 must be ruled out here, since width - 1 below would wrap to a huge count.
  if (width == 0 || !Fits(block.size(), offset, width)) return;
  // A 40-character text in a 36-byte field keeps 35 characters and its NUL.
  const std::size_t count = std::min(text.size(), width - 1);
  // An empty view may have no data at all (a trimmed blank value): memcpy must not see it.
  if (count > 0) std::memcpy(block.data() + offset, text.data(), count);
  // Clears the whole rest of the field, so nothing of a longer earlier text remains.
  std::memset(block.data() + offset + count, 0, width - count);
}

}  // namespace host
