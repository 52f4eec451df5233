#include "programs/binlog/json_lines.h"

#include <cstring>
#include <string_view>

#include "common/caller_log_filter.h"
#include "common/decimal_text.h"
#include "dos/ascii.h"
#include "dos/dos.h"

namespace binlog {

namespace {

char* PutUnsigned(char* p, std::uint64_t v) { return common::PutDecimal(p, v); }

char* PutSigned(char* p, std::int32_t v) { return common::PutSignedDecimal(p, v); }

// The name as a JSON string's contents: code page 437 as UTF-8, with '"', '\' and the control
// bytes escaped, so that every byte of the name comes back from the JSON text.
char* PutJsonName(char* p, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      const std::string_view glyph = dos::Cp437Glyph(c);
      std::memcpy(p, glyph.data(), glyph.size());
      p += glyph.size();
    } else if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (dos::IsControl(ch)) {
      p = Put(p, "\\u00");
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xF];
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  return p;
}

}  // namespace

void WriteJson(Output& out, std::int64_t index, const common::CallerLogView& r) {
  char* p = out.Reserve(kMaxRecordText);
  p = Put(p, "{\"rec\":");
  p = PutUnsigned(p, static_cast<std::uint64_t>(index));
  p = Put(p, ",\"day\":");
  p = PutUnsigned(p, r.day());
  p = Put(p, ",\"month\":");
  p = PutUnsigned(p, r.month());
  p = Put(p, ",\"year\":");
  p = PutUnsigned(p, r.year());
  p = Put(p, ",\"loginHour\":");
  p = PutUnsigned(p, r.loginHour());
  p = Put(p, ",\"loginMinute\":");
  p = PutUnsigned(p, r.loginMinute());
  p = Put(p, ",\"logoffHour\":");
  p = PutUnsigned(p, r.logoffHour());
  p = Put(p, ",\"logoffMinute\":");
  p = PutUnsigned(p, r.logoffMinute());
  p = Put(p, ",\"minutes\":");
  p = PutUnsigned(p, static_cast<std::uint16_t>(common::MinutesOnLine(r)));
  p = Put(p, ",\"userName\":\"");
  p = PutJsonName(p, r.userName());
  p = Put(p, "\",\"baud\":");
  p = PutUnsigned(p, r.baud());
  p = Put(p, ",\"line\":");
  p = PutSigned(p, r.line());
  p = Put(p, ",\"downloadK\":");
  p = PutUnsigned(p, r.downloadK());
  p = Put(p, ",\"uploadK\":");
  p = PutUnsigned(p, r.uploadK());
  p = Put(p, ",\"yl\":");
  p = PutSigned(p, r.yl());
  p = Put(p, "}\n");
  out.Commit(p);
}

}  // namespace binlog
