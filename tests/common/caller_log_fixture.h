// Builds caller logs for tests: records with every byte filled, so that a copy that loses or
// moves a byte shows, and the log file made of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/caller_log.h"

namespace caller_log_fixture {

// A record whose bytes all depend on `seed` (the unread ones included, also after the name's
// NUL), with the given caller name.
inline common::CallerLogRecord Record(std::string_view name, unsigned seed) {
  common::CallerLogRecord r;
  for (std::size_t i = 0; i < r.bytes.size(); ++i)
    r.bytes[i] = static_cast<std::uint8_t>((seed * 131u + i * 7u + 1u) & 0xFF);
  r.setUserName(name);
  return r;
}

inline std::string Bytes(const std::vector<common::CallerLogRecord>& records) {
  std::string out;
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.bytes.data()), 200);
  return out;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void AppendFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace caller_log_fixture
