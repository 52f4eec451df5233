// DOS text, code page 437, error texts and the program's own path.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "dos/dos.h"

namespace dos {

// ---------------------------------------------------------------------------------------------
// DOS text

TextReader::TextReader(File file) : file_(std::move(file)) {}

bool TextReader::Fill() {
  if (eof_) return false;
  long n = file_.Read(buffer_, sizeof buffer_);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

namespace {

// The length of the run of ordinary bytes at the start of `text`: up to its first LF, CR or
// Ctrl-Z, or all of it. A line is searched for its LF first, with the library's fast scan, and
// only its own bytes then for the two rarer ones.
std::size_t RunEnd(const char* text, std::size_t size) {
  const void* lf = std::memchr(text, '\n', size);
  std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : size;
  if (const void* cr = std::memchr(text, '\r', end))
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - text);
  if (const void* eof = std::memchr(text, 0x1A, end))
    end = static_cast<std::size_t>(static_cast<const char*>(eof) - text);
  return end;
}

}  // namespace

bool TextReader::ReadLine(std::string& line, std::size_t maxChars) {
  line.clear();
  if (!file_.ok()) return false;
  while (line.size() < maxChars) {
    if (pos_ == end_ && !Fill()) break;
    // The ordinary bytes up to the next CR, LF or Ctrl-Z go over as one run.
    const std::size_t stop = std::min(end_, pos_ + (maxChars - line.size()));
    std::size_t run = RunEnd(buffer_ + pos_, stop - pos_) + pos_;
    line.append(buffer_ + pos_, run - pos_);
    pos_ = run;
    if (run == stop) continue;  // the buffer's end, or the line's limit
    const char c = buffer_[pos_];
    if (c == 0x1A) {  // Ctrl-Z ends the text for good
      eof_ = true;
      pos_ = end_ = 0;
      break;
    }
    ++pos_;
    if (c == '\r') {
      // The usual line end, CR LF, at once: no further scan for the LF.
      if (pos_ < end_ && buffer_[pos_] == '\n' && line.size() < maxChars) {
        ++pos_;
        line += '\n';
        break;
      }
      continue;
    }
    line += c;
    break;
  }
  return !line.empty();
}

// ---------------------------------------------------------------------------------------------
// Code page 437

namespace {

// The code points of bytes 0x80 to 0xFF; below them code page 437 is ASCII.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Every byte's UTF-8 form, made once from kHigh.
struct Glyph {
  char bytes[3];
  unsigned char size;
};
constexpr std::array<Glyph, 256> kGlyphs = [] {
  std::array<Glyph, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    Glyph& g = table[b];
    const char16_t u = b < 0x80 ? static_cast<char16_t>(b) : kHigh[b - 0x80];
    if (u < 0x80) {
      g = {{static_cast<char>(u), 0, 0}, 1};
    } else if (u < 0x800) {
      g = {{static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F)), 0}, 2};
    } else {
      g = {{static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
            static_cast<char>(0x80 | (u & 0x3F))},
           3};
    }
  }
  return table;
}();

}  // namespace

std::string_view Cp437Glyph(unsigned char byte) {
  const Glyph& g = kGlyphs[byte];
  return {g.bytes, g.size};
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += Cp437Glyph(static_cast<unsigned char>(c));
  return out;
}

std::optional<unsigned char> Cp437ByteOf(char32_t codePoint) {
  if (codePoint < 0x80) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kHigh); ++i) {
    if (kHigh[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Code page 437 lies within the first 64K code points: two- and three-byte sequences.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t codePoint = lead & (length == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const auto byte = Cp437ByteOf(codePoint);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    i += length;
  }
  return out;
}

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file (a FIFO, device or socket)";
  return std::strerror(error);
}

std::string OwnProgramPath(const char* fallback) {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
    return std::string(buffer, static_cast<std::size_t>(n));
  return fallback ? fallback : "";
}

}  // namespace dos
