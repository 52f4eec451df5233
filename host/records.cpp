#include "host/records.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

bool Fits(std::size_t blockSize, std::size_t offset, std::size_t width) {
  return offset <= blockSize && width <= blockSize - offset;
}

}  // namespace

std::uint8_t GetU8(std::span<const std::uint8_t> block, std::size_t offset) {
  return Fits(block.size(), offset, 1) ? block[offset] : 0;
}

std::uint16_t GetU16(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!Fits(block.size(), offset, 2)) return 0;
  return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

std::uint32_t GetU32(std::span<const std::uint8_t> block, std::size_t offset) {
  if (!Fits(block.size(), offset, 4)) return 0;
  return static_cast<std::uint32_t>(block[offset]) |
         (static_cast<std::uint32_t>(block[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(block[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(block[offset + 3]) << 24);
}

std::int32_t GetS32(std::span<const std::uint8_t> block, std::size_t offset) {
  return static_cast<std::int32_t>(GetU32(block, offset));
}

void PutU8(std::span<std::uint8_t> block, std::size_t offset, std::uint8_t value) {
  if (Fits(block.size(), offset, 1)) block[offset] = value;
}

void PutU16(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value) {
  if (!Fits(block.size(), offset, 2)) return;
  block[offset] = static_cast<std::uint8_t>(value);
  block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value) {
  if (!Fits(block.size(), offset, 4)) return;
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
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
  if (width == 0 || !Fits(block.size(), offset, width)) return;
  const std::size_t count = std::min(text.size(), width - 1);
  std::memcpy(block.data() + offset, text.data(), count);
  std::memset(block.data() + offset + count, 0, width - count);
}

}  // namespace host
