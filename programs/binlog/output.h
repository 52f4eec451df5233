// binlog's output: a large buffer in front of the output descriptor, so that records go out in
// big writes and each record is put straight into the buffer by its formatter.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace binlog {

// The widest record: a name of 88 bytes each written as \u00XX, and every number at its widest.
inline constexpr std::size_t kMaxRecordText = 1024;

class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(kSize) {}

  // Room for `size` more bytes at the returned pointer; Commit() takes what was put there.
  char* Reserve(std::size_t size) {
    if (used_ + size > buffer_.size()) Flush();
    return buffer_.data() + used_;
  }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void Append(std::string_view text) {
    char* p = Reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    Commit(p + text.size());
  }

  // Writes what is buffered; after a failure nothing more is written.
  bool Flush();
  [[nodiscard]] int error() const { return error_; }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  const int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Copies a literal into the output at `p`; the end of what was put.
template <std::size_t N>
char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

}  // namespace binlog
