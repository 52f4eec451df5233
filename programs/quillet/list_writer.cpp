#include "programs/quillet/list_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <utility>

#include "common/decimal_text.h"
#include "programs/quillet/ascii.h"

namespace quillet {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr std::size_t kTitleWidth = 79;
constexpr std::size_t kHeaderChunk = 1023;  // header lines are read this many characters at a time
constexpr char kRule = '\xC4';              // the horizontal line of code page 437

// "%.2d": a day or a year less 1900 (94, 126) in place; other numbers through the column
// formatter.
char* PutAtLeastTwoDigits(char* p, int value) {
  if (value < 0 || value > 999) return common::PutSignedDecimal(p, value, 0, ' ', 2);
  if (value > 99) {
    *p++ = static_cast<char>('0' + value / 100);
    value %= 100;
  }
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

}  // namespace

ListWriter::ListWriter(dos::FileSystem& fs, ListKind kind, std::string headerPath,
                       std::string startTime, std::string selectionTitle, ListEncoding encoding)
    : fs_(fs),
      kind_(kind),
      encoding_(encoding),
      headerPath_(std::move(headerPath)),
      startTime_(std::move(startTime)),
      selectionTitle_(std::move(selectionTitle)) {}

ListWriter::~ListWriter() { Flush(); }

bool ListWriter::Create(const std::string& path, int* error) {
  path_ = path;
  file_ = fs_.Create(path, dos::Share::Exclusive);
  if (!file_.ok()) {
    *error = file_.error();
    return false;
  }
  open_ = true;
  untouched_ = true;
  titlePending_ = true;
  areaFiles_ = 0;
  areaBytes_ = 0;
  return true;
}

void ListWriter::Put(std::string_view text) {
  if (encoding_ == ListEncoding::Utf8Lf) {
    out_ += dos::Cp437ToUtf8(text);
  } else {
    // Each LF gets its CR; the text between goes over in one piece.
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(lf + 1)) {
      out_.append(text.data(), lf);
      out_ += "\r\n";
    }
    out_ += text;
  }
  if (out_.size() >= kFlushAt) Flush();
}

void ListWriter::Flush() {
  if (open_ && error_ == 0 && !out_.empty() &&
      file_.Write(out_.data(), out_.size()) != static_cast<long>(out_.size())) {
    error_ = file_.error() != 0 ? file_.error() : EIO;
  }
  out_.clear();
}

void ListWriter::InsertHeader() {
  dos::TextReader header(fs_.Open(headerPath_, dos::Access::Read, dos::Share::DenyNone));
  if (!header.ok()) return;  // no header file: the list simply starts with its first area
  HeaderValues values = {startTime_, selectionTitle_,
                         kind_ == ListKind::NewFiles ? std::string_view("New Files") : std::string_view()};
  std::string line, expanded;
  while (header.ReadLine(line, kHeaderChunk)) {
    // A NUL byte ends the line's text, as it ends a C string.
    if (auto zero = line.find('\0'); zero != std::string::npos) line.resize(zero);
    expanded.clear();
    ExpandHeaderLine(line, values, expanded);
    Put(expanded);
  }
}

void ListWriter::WriteAreaTitle(std::string_view areaName) {
  titlePending_ = false;
  if (untouched_) {
    InsertHeader();
    untouched_ = false;
  }
  // "\xC4[ name ]\xC4" at the start of a field of 79 bytes 0xC4; a hyphen right after it when it
  // is shorter, cut at 79 when it is not.
  std::string title;
  title.reserve(areaName.size() + 6);
  title += kRule;
  title += "[ ";
  title += areaName;
  title += " ]";
  title += kRule;
  if (title.size() < kTitleWidth) {
    title += '-';
    title.append(kTitleWidth - title.size(), kRule);
  } else {
    title.resize(kTitleWidth);
  }
  Put("\n");
  Put(title);
  Put("\n\n");
}

void ListWriter::WriteLine(std::string_view areaName, std::string_view text) {
  if (encoding_ == ListEncoding::Cp437CrLf &&
      std::memchr(text.data(), '\n', text.size()) == nullptr) {
    WriteCp437Line(areaName, text);
    return;
  }
  if (!open_) return;
  if (titlePending_) WriteAreaTitle(areaName);
  Put(text);
  Put("\n");
}

void ListWriter::WriteCp437Line(std::string_view areaName, std::string_view text) {
  if (!open_) return;
  if (titlePending_) WriteAreaTitle(areaName);
  // A listing's line holds no LF of its own: in code page 437 it goes over as it stands, with
  // its line end, without a pass over it to look for one.
  out_.append(text);
  out_.append("\r\n", 2);
  if (out_.size() >= kFlushAt) Flush();
}

void ListWriter::WriteEntry(std::string_view areaName, const FileEntry& entry) {
  ++areaFiles_;
  // The size-and-date field, "%5luk %.2d-%3.3s-%.2d" through the column formatter.
  char field[96];
  char* end = field;
  if (entry.size == kOffLine) {
    end = common::PutLeft(end, "Off-Line", 0);
  } else {
    // Day and year in at least two digits ("%.2d": with a precision the 0 flag adds nothing).
    std::string_view month = MonthAbbreviation(entry.month);
    end = common::PutDecimal(end, entry.size / 1024, 5);
    *end++ = 'k';
    *end++ = ' ';
    end = PutAtLeastTwoDigits(end, entry.day);
    *end++ = '-';
    end = common::PutRight(end, month.substr(0, 3), 3);
    *end++ = '-';
    end = PutAtLeastTwoDigits(end, static_cast<int>(static_cast<unsigned>(entry.year) - 1900u));
    areaBytes_ += entry.size;
  }
  const std::size_t fieldSize = static_cast<std::size_t>(end - field);

  // "%-14s%16s %s": the name upper-cased and padded to 14 (a longer one is not cut), the
  // size-and-date field right-aligned in 16, a blank, the description. Built in place, with
  // each part's bytes written once.
  const std::size_t nameWidth = entry.name.size() < 14 ? 14 : entry.name.size();
  const std::size_t fieldWidth = fieldSize < 16 ? 16 : fieldSize;
  const std::size_t size = nameWidth + fieldWidth + 1 + entry.description.size();
  auto build = [&](char* p) {
    for (const char c : entry.name) *p++ = UpperAscii(c);
    p = std::fill_n(p, nameWidth - entry.name.size(), ' ');
    p = std::fill_n(p, fieldWidth - fieldSize, ' ');
    p = std::copy_n(field, fieldSize, p);
    *p++ = ' ';
    return std::copy_n(entry.description.data(), entry.description.size(), p);
  };
  // In code page 437 an entry line is built on the stack; only its description can hold an LF.
  // UTF-8 takes the way of every other line.
  char line[2048];
  if (encoding_ == ListEncoding::Cp437CrLf && size <= sizeof line &&
      std::memchr(entry.description.data(), '\n', entry.description.size()) == nullptr) {
    WriteCp437Line(areaName, std::string_view(line, static_cast<std::size_t>(build(line) - line)));
    return;
  }
  scratch_.resize(size);
  build(scratch_.data());
  WriteLine(areaName, scratch_);
}

void ListWriter::FinishArea(std::string_view areaName) {
  if (open_ && !titlePending_) {
    std::string name(areaName);
    char totals[256];
    std::snprintf(totals, sizeof totals, "\n ** Area totals ** [%s]\n %8u files\n%8luk bytes\n\n",
                  name.c_str(), static_cast<unsigned>(areaFiles_),
                  static_cast<unsigned long>(areaBytes_ / 1024));
    Put(totals);
  }
  titlePending_ = true;
  areaFiles_ = 0;
  areaBytes_ = 0;
}

bool ListWriter::Close() {
  if (!open_) return error_ == 0;
  if (!untouched_) Put("\nGenerated by Quillet v1.0 - (C) 1994 the Corvane Tools team\n");
  Flush();
  if (!file_.Close() && error_ == 0) error_ = file_.error() != 0 ? file_.error() : EIO;
  open_ = false;
  if (untouched_ && error_ == 0) (void)fs_.Remove(path_);  // nothing was ever written: no list at all
  return error_ == 0;
}

}  // namespace quillet
