// The names of the callers whose calls the stripper removes from the caller log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/caller_log.h"
#include "platform/dos/dos.h"

namespace morrick {

// The list is kept as a hashed set of case-folded names rather than a list that is scanned for
// every record: a name matches when it equals a listed name under the caller-name comparison
// (A to Z without regard to case, every other byte exactly, the whole string), and folding both
// sides makes that an exact lookup. Order and repeated names make no difference to the matching.
class StripList {
 public:
  void Add(std::string_view name);
  [[nodiscard]] bool Contains(std::string_view name) const;
  [[nodiscard]] bool Contains(const common::CallerLogView& record) const {
    return Contains(record.userName());
  }
  [[nodiscard]] std::size_t size() const { return names_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;
};

// Longest piece of a list line taken at a time; a longer line is read as several lines.
inline constexpr std::size_t kListLinePiece = 259;

// Reads the name list: one name a line, the line end cut off, nothing else trimmed. A line is
// skipped when it is empty or starts with white space, "%" or ";".
[[nodiscard]] StripList ReadStripList(dos::TextReader& text);

}  // namespace morrick
