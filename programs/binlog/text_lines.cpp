#include "programs/binlog/text_lines.h"

#include <cstring>
#include <string_view>

#include "common/caller_log_filter.h"
#include "common/decimal_text.h"
#include "dos/ascii.h"
#include "dos/dos.h"

namespace binlog {

namespace {

constexpr char kHeader[] =
    "Rec  Date     Login Logof OLn Li   Baud  DnK  UpK Yl Name\n"
    "---- -------- ----- ----- --- -- ------ ---- ---- -- --------------------------\n";

}  // namespace

void WriteHeader(Output& out) { out.Append(kHeader); }

void WriteLine(Output& out, std::int64_t index, const common::CallerLogView& r, bool dayFirst) {
  const common::CallerLogColumns c = common::FormatCallerLogColumns(r, dayFirst);
  char* p = out.Reserve(kMaxRecordText);
  // "%04lu %-8s %-5s %-5s %3u %2d %6s %4lu %4lu %2d ", through the column formatter: printf's
  // format parsing was most of the time of a long listing.
  auto field = [&p](char* end) {
    p = end;
    *p++ = ' ';
  };
  field(common::PutDecimal(p, static_cast<std::uint64_t>(index), 4, '0'));
  field(common::PutLeft(p, c.date, 8));
  field(common::PutLeft(p, c.login, 5));
  field(common::PutLeft(p, c.logoff, 5));
  field(common::PutDecimal(p, c.minutes, 3));
  field(common::PutSignedDecimal(p, r.line(), 2));
  field(common::PutRight(p, c.speed, 6));
  field(common::PutDecimal(p, r.downloadK(), 4));
  field(common::PutDecimal(p, r.uploadK(), 4));
  field(common::PutSignedDecimal(p, r.yl(), 2));
  for (char ch : r.userName()) {
    if (dos::IsControl(ch)) {
      *p++ = '?';
    } else {
      const std::string_view glyph = dos::Cp437Glyph(static_cast<unsigned char>(ch));
      std::memcpy(p, glyph.data(), glyph.size());
      p += glyph.size();
    }
  }
  *p++ = '\n';
  out.Commit(p);
}

}  // namespace binlog
