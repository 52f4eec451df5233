// A field at a fixed offset of a record, read with the record idiom: the tests name offsets
// themselves, so that a wrong constant in the product shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"

template <typename T, std::size_t Offset, std::size_t N>
T At(const std::array<std::uint8_t, N>& record) {
  return common::Get(record, common::Field<T, Offset>{});
}
template <std::size_t Offset, std::size_t N>
std::uint16_t U16At(const std::array<std::uint8_t, N>& r) { return At<std::uint16_t, Offset>(r); }
template <std::size_t Offset, std::size_t N>
std::uint32_t U32At(const std::array<std::uint8_t, N>& r) { return At<std::uint32_t, Offset>(r); }
template <std::size_t Offset, std::size_t N>
std::int32_t S32At(const std::array<std::uint8_t, N>& r) {
  return At<std::int32_t, Offset>(r);
}
