#include "programs/morrick/strip_list.h"

#include <bit>
#include <cstring>

namespace morrick {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;  // 0x01 in every byte of a word
constexpr std::uint64_t kHigh = 0x8080808080808080ull;  // 0x80 in every byte of a word

// a to z become A to Z in all eight bytes at once; every other byte stays as it is.
std::uint64_t FoldWord(std::uint64_t x) {
  std::uint64_t low7 = x & ~kHigh;
  std::uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;      // bit 7 set where low7 >= 'a'
  std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;    // bit 7 set where low7 > 'z'
  std::uint64_t lower = (atLeastA & ~aboveZ) & ~x & kHigh;   // and the byte itself is below 0x80
  return x ^ (lower >> 2);                                   // 0x80 >> 2 is the case bit 0x20
}

// The hash goes over the folded words of the name, zero-padded to whole words, then its length.
std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}
constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;

}  // namespace

std::uint64_t StripList::FoldAndHash(std::string_view name, std::uint64_t (&words)[kWords]) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = kSeed;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    words[i / 8] = FoldWord(w);
    h = Mix(h, words[i / 8]);
  }
  if (i < n) {  // the last few bytes, zero-padded to a word
    unsigned char tail[8] = {};
    for (std::size_t j = 0; i + j < n; ++j) tail[j] = static_cast<unsigned char>(p[i + j]);
    std::uint64_t w;
    std::memcpy(&w, tail, 8);
    words[i / 8] = FoldWord(w);
    h = Mix(h, words[i / 8]);
  }
  return Mix(h, n);
}

bool StripList::Find(std::uint64_t h, std::size_t size, const std::uint64_t (&words)[kWords]) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.size == 0) return false;
    if (s.hash == h && s.size == size && std::memcmp(pool_.data() + s.offset, words, size) == 0)
      return true;
  }
}

bool StripList::Contains(const common::CallerLogView& record) const {
  if constexpr (std::endian::native != std::endian::little) {
    return Contains(record.userName());
  } else {
    // Words of the 88-byte field in memory order: the first NUL byte is the lowest zero byte.
    const std::uint8_t* field = record.bytes().data() + common::caller_log_field::kUserName.kOffset;
    std::uint64_t words[kWords];
    std::uint64_t h = kSeed;
    std::size_t size = common::caller_log_field::kUserNameSize;
    for (std::size_t k = 0; k < kWords; ++k) {
      std::uint64_t w;
      std::memcpy(&w, field + 8 * k, 8);
      const std::uint64_t zero = (w - kOnes) & ~w & kHigh;
      if (zero != 0) {
        const unsigned at = static_cast<unsigned>(std::countr_zero(zero)) / 8;
        size = 8 * k + at;
        if (at > 0) {
          words[k] = FoldWord(w & ((1ull << (8 * at)) - 1));
          h = Mix(h, words[k]);
        }
        break;
      }
      words[k] = FoldWord(w);
      h = Mix(h, words[k]);
    }
    return size != 0 && Find(Mix(h, size), size, words);
  }
}

void StripList::Place(const Slot& slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot.hash & mask;
  while (slots_[i].size != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void StripList::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& s : old)
    if (s.size != 0) Place(s);
}

void StripList::Add(std::string_view name) {
  if (name.empty() || Contains(name)) return;
  if (name.size() > common::caller_log_field::kUserNameSize) {
    longNames_.insert(common::FoldCallerName(name));
    return;
  }
  if ((count_ + 1) * 2 > slots_.size()) Grow();  // at most half full
  std::uint64_t words[kWords];
  Slot slot;
  slot.hash = FoldAndHash(name, words);
  slot.offset = static_cast<std::uint32_t>(pool_.size());
  slot.size = static_cast<std::uint32_t>(name.size());
  pool_.append(reinterpret_cast<const char*>(words), name.size());
  Place(slot);
  ++count_;
}

bool StripList::Contains(std::string_view name) const {
  if (name.size() > common::caller_log_field::kUserNameSize)
    return longNames_.count(common::FoldCallerName(name)) != 0;
  std::uint64_t words[kWords];
  const std::uint64_t h = FoldAndHash(name, words);
  return Find(h, name.size(), words);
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
    if (line.back() == '\n') line.pop_back();  // the line end (the reader has dropped every CR)
    list.Add(line);
  }
  return list;
}

}  // namespace morrick
