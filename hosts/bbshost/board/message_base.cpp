#include "hosts/bbshost/board/message_base.h"

#include <cstdio>

#include "dos/ascii.h"
#include "hosts/bbshost/board/board_file.h"

namespace bbshost {

namespace {

// A header value: UTF-8, on one line.
std::string HeaderValue(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (dos::IsControl(c)) c = ' ';
  }
  return dos::Cp437ToUtf8(clean);
}

// The end of the last whole message in a store, and how many whole messages come before it. A
// message is its "From " line, header lines up to a blank line, then as many bytes of text as its
// Content-Length says, then a blank line. A message from before the header was written runs to
// the next "From " line (no text line starts so: such lines are quoted) and is whole when the
// store does not end inside it without its closing blank line. What follows the last whole
// message is the tail of an append that was cut off: the next append cuts it first.
struct StoreEnd {
  std::size_t wholeEnd = 0;
  int messages = 0;
};

StoreEnd ScanStore(std::string_view store) {
  constexpr std::string_view kLength = "Content-Length: ";
  StoreEnd end;
  std::size_t pos = 0;
  while (pos < store.size()) {
    if (store.compare(pos, 5, "From ") != 0) break;  // not a message's start: a torn tail
    const std::size_t headerEnd = store.find("\n\n", pos);
    if (headerEnd == std::string_view::npos) break;
    const std::string_view header = store.substr(pos, headerEnd + 1 - pos);
    const std::size_t bodyStart = headerEnd + 2;
    const std::size_t field = header.find("\n" + std::string(kLength));
    std::size_t next = 0;
    if (field != std::string_view::npos) {
      std::size_t length = 0;
      std::size_t digit = field + 1 + kLength.size();
      bool any = false;
      while (digit < header.size() && header[digit] >= '0' && header[digit] <= '9' &&
             length < (std::size_t{1} << 40)) {
        length = length * 10 + static_cast<std::size_t>(header[digit++] - '0');
        any = true;
      }
      if (!any || length > store.size() - bodyStart) break;
      next = bodyStart + length;
      if (next >= store.size() || store[next] != '\n') break;
      ++next;
    } else {
      next = store.find("\nFrom ", bodyStart > 0 ? bodyStart - 1 : 0);
      next = next == std::string_view::npos ? store.size() : next + 1;
      if (store.compare(next - 2, 2, "\n\n") != 0) break;
    }
    pos = next;
    end.wholeEnd = pos;
    ++end.messages;
  }
  return end;
}

bool NeedsQuote(std::string_view line) {
  const auto first = line.find_first_not_of('>');
  return first != std::string_view::npos && line.compare(first, 5, "From ") == 0;
}

}  // namespace

std::string AreaStorePath(std::string_view messageBase, unsigned area) {
  return std::string(messageBase) + "AREA" + std::to_string(area) + ".MBOX";
}

std::string FormatMboxMessage(const MessageHeader& header, int number, std::string_view dosText) {
  std::tm local{};
  localtime_r(&header.when, &local);
  char envelopeDate[64];
  char date[64];
  std::strftime(envelopeDate, sizeof envelopeDate, "%a %b %e %H:%M:%S %Y", &local);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);

  std::string sender = HeaderValue(header.from);
  for (char& c : sender) {
    if (c == ' ') c = '_';
  }
  if (sender.empty()) sender = "-";

  std::string out = "From " + sender + " " + envelopeDate + "\n";
  out += "From: " + HeaderValue(header.from) + "\n";
  out += "To: " + HeaderValue(header.to) + "\n";
  out += "Subject: " + HeaderValue(header.subject) + "\n";
  out += std::string("Date: ") + date + "\n";
  out += "X-Area: " + std::to_string(header.area);
  if (!header.areaName.empty()) out += " (" + HeaderValue(header.areaName) + ")";
  out += "\n";
  out += "X-Message-Number: " + std::to_string(number) + "\n";
  out += std::string("X-Private: ") + (header.isPrivate ? "yes" : "no") + "\n";
  if (header.netmail) {
    char address[64];
    std::snprintf(address, sizeof address, "%u:%u/%u.%u", header.destination.zone,
                  header.destination.net, header.destination.node, header.destination.point);
    out += std::string("X-Netmail-To: ") + address + "\n";
    std::string flags;
    if (header.attach) flags += " attach";
    if (header.crash) flags += " crash";
    if (header.kill) flags += " kill";
    out += "X-Netmail-Flags:" + (flags.empty() ? std::string(" none") : flags) + "\n";
  }
  out += "Content-Type: text/plain; charset=UTF-8\n";

  std::string text(dosText.substr(0, dosText.find('\x1a')));
  std::erase(text, '\r');
  std::string body;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto lf = text.find('\n', pos);
    if (lf == std::string::npos) lf = text.size();
    const std::string_view line(text.data() + pos, lf - pos);
    if (NeedsQuote(line)) body += '>';
    body += dos::Cp437ToUtf8(line);
    body += '\n';
    pos = lf + 1;
  }
  // The text's length frames the message: a store cut off inside one is found and mended.
  out += "Content-Length: " + std::to_string(body.size()) + "\n\n";
  out += body;
  out += '\n';
  return out;
}

int AppendMessage(dos::FileSystem& fs, const std::string& storePath, const MessageHeader& header,
                  std::string_view dosText) {
  // Private mail and the sysop's messages: the owner's alone.
  dos::File file = OpenOrCreate(fs, storePath, Readers::OwnerOnly);
  if (!file.ok()) return -1;
  std::string store;
  if (!file.ReadToEnd(store)) return -1;
  // Under the store's lock: the tail of an append that was cut off (a crash) goes first, so the
  // store holds whole messages only and the new one is numbered after the last whole one.
  const StoreEnd end = ScanStore(store);
  if (end.wholeEnd != store.size() && !file.SetLength(end.wholeEnd)) return -1;
  const int number = end.messages + 1;
  const std::string message = FormatMboxMessage(header, number, dosText);
  if (!AppendWhole(file, end.wholeEnd, message)) return -1;
  return file.Close() ? number : -1;
}

}  // namespace bbshost
