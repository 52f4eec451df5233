#include "programs/morrick/strip_list.h"

namespace morrick {

void StripList::Add(std::string_view name) { names_.insert(common::FoldCallerName(name)); }

bool StripList::Contains(std::string_view name) const {
  // Record names never exceed their 88-byte field; a longer name cannot be in a record.
  char folded[common::caller_log_field::kUserNameSize];
  if (name.size() > sizeof folded) return names_.find(common::FoldCallerName(name)) != names_.end();
  for (std::size_t i = 0; i < name.size(); ++i) folded[i] = common::FoldCallerNameChar(name[i]);
  return names_.find(std::string_view(folded, name.size())) != names_.end();
}

namespace {

bool StartsIgnoredLine(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '%' ||
         c == ';';
}

}  // namespace

StripList ReadStripList(dos::TextReader& text) {
  StripList list;
  std::string line;
  while (text.ReadLine(line, kListLinePiece)) {
    // A line is a string: a NUL byte ends it early.
    if (std::size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    if (line.empty() || StartsIgnoredLine(line[0])) continue;
    if (line.back() == '\n') {  // the line end: LF, or CR LF where the reader kept the CR
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    list.Add(line);
  }
  return list;
}

}  // namespace morrick
