// The names of the callers whose calls the stripper removes from the caller log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/caller_log.h"
#include "dos/dos.h"

namespace morrick {

// The list is kept as a hashed set of case-folded names rather than a list that is scanned for
// every record: a name matches when it equals a listed name under the caller-name comparison
// (A to Z without regard to case, every other byte exactly, the whole string), and folding both
// sides makes that an exact lookup. Order and repeated names make no difference to the matching.
//
// The stripper looks up every record of the log, so the lookup is built for it: names of up to a
// record's 88 bytes are folded and hashed eight bytes at a time and found in an open-addressing
// table over one pool of folded names. Longer names (which no record can hold) sit in a plain set.
class StripList {
 public:
  void Add(std::string_view name);
  [[nodiscard]] bool Contains(std::string_view name) const;
  // The record's caller name is listed: the same as Contains(record.userName()), in one pass
  // over the name field that finds the NUL, folds and hashes eight bytes at a time.
  [[nodiscard]] bool Contains(const common::CallerLogView& record) const;
  [[nodiscard]] std::size_t size() const { return count_ + longNames_.size(); }

 private:
  static constexpr std::size_t kWords = (common::caller_log_field::kUserNameSize + 7) / 8;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;  // in pool_
    std::uint32_t size = 0;    // 0: empty slot (an empty name is never listed)
  };
  // Folds `name` (at most 88 bytes) into `words`, zero-padded, and returns its hash.
  static std::uint64_t FoldAndHash(std::string_view name, std::uint64_t (&words)[kWords]);
  [[nodiscard]] bool Find(std::uint64_t hash, std::size_t size,
                          const std::uint64_t (&words)[kWords]) const;
  // Puts `slot` into the first free slot from its hash on; the table has a free slot.
  void Place(const Slot& slot);
  void Grow();

  std::vector<Slot> slots_;
  std::string pool_;
  std::size_t count_ = 0;
  std::unordered_set<std::string> longNames_;  // folded
};

// Longest piece of a list line taken at a time; a longer line is read as several lines.
inline constexpr std::size_t kListLinePiece = 259;

// Reads the name list: one name a line, the line end cut off, nothing else trimmed. A line is
// skipped when it is empty or starts with white space, "%" or ";".
[[nodiscard]] StripList ReadStripList(dos::TextReader& text);

}  // namespace morrick
