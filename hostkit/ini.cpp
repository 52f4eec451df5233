#include "hostkit/ini.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos/ascii.h"

namespace hostkit {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) { return dos::TrimBlanks(text, kBlanks); }

// One line of the file: its bytes without the line end, and the line end as it stood.
struct Line {
  std::string_view body;
  std::string_view end;
};

// Splits the text before any Ctrl-Z into lines; a CR directly before the LF belongs to the end.
std::vector<Line> SplitLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    std::size_t bodyEnd = lf;
    if (bodyEnd > start && text[bodyEnd - 1] == '\r') --bodyEnd;
    lines.push_back({text.substr(start, bodyEnd - start), text.substr(bodyEnd, lf + 1 - bodyEnd)});
    start = lf + 1;
  }
  return lines;
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line; nothing for comments and other lines.
std::optional<Entry> ParseEntry(std::string_view body) {
  // A stray CR inside the line (a CR CR LF ending) is not part of the value.
  while (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  const std::string_view trimmed = Trim(body);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(trimmed.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return Entry{key, Trim(trimmed.substr(equals + 1))};
}

enum class Load { Ok, Missing, Failed };

Load LoadFile(dos::FileSystem& fs, std::string_view file, std::string& text) {
  int error = 0;
  std::optional<std::string> read = fs.ReadWholeFile(file, dos::Share::DenyNone, &error);
  if (!read) return error == ENOENT ? Load::Missing : Load::Failed;
  text = std::move(*read);
  return Load::Ok;
}

bool Refused(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

std::optional<std::string> ReadIniValue(dos::FileSystem& fs, std::string_view file,
                                        std::string_view key) {
  std::string text;
  if (LoadFile(fs, file, text) != Load::Ok) return std::nullopt;
  const std::string_view wanted = Trim(key);
  for (const Line& line : SplitLines(text)) {
    const auto entry = ParseEntry(line.body);
    if (entry && dos::EqualNoCase(entry->key, wanted)) return std::string(entry->value);
  }
  return std::nullopt;
}

bool WriteIniValue(dos::FileSystem& fs, std::string_view file, std::string_view key,
                   std::string_view value) {
  const std::string_view wanted = Trim(key);
  if (wanted.empty() || wanted.find('=') != std::string_view::npos || Refused(wanted) ||
      Refused(value)) {
    return false;
  }
  // A Ctrl-Z ends the text for every reader, so the line and all after it would be lost; a key
  // that begins with ";" or "#" would be written as a comment and never be read back.
  if (wanted.find('\x1a') != std::string_view::npos || value.find('\x1a') != std::string_view::npos ||
      wanted.front() == ';' || wanted.front() == '#') {
    return false;
  }
  std::string text;
  const Load loaded = LoadFile(fs, file, text);
  if (loaded == Load::Failed) return false;

  const std::vector<Line> lines = SplitLines(text);
  std::string_view newLineEnd = "\r\n";
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      newLineEnd = line.end == "\n" ? "\n" : "\r\n";
      break;
    }
  }

  std::string out;
  out.reserve(text.size() + wanted.size() + value.size() + 4);
  bool written = false;
  for (const Line& line : lines) {
    const auto entry = written ? std::nullopt : ParseEntry(line.body);
    if (entry && dos::EqualNoCase(entry->key, wanted)) {
      // Keep what stands before the key (indentation) and the key's own spelling.
      out.append(line.body.substr(0, static_cast<std::size_t>(entry->key.data() - line.body.data())));
      out.append(entry->key);
      out += '=';
      out.append(value);
      written = true;
    } else {
      out.append(line.body);
    }
    out.append(line.end.empty() ? newLineEnd : line.end);
  }
  if (!written) {
    out.append(wanted);
    out += '=';
    out.append(value);
    out.append(newLineEnd);
  }

  // Replaced through a work file, so that a failure part of the way loses nothing; a write is
  // refused, as before, while another handle has the file open.
  return fs.ReplaceContents(file, out);
}

}  // namespace hostkit
