#include "hosts/bbshost/board/boardfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>

#include "dos/ascii.h"

namespace bbshost {

namespace {

// The third byte of each time in a caller-log record: this host keeps the seconds there.
constexpr common::Field<std::uint8_t, common::caller_log_field::kLoginMinute.kEnd> kLoginSecond{};
constexpr common::Field<std::uint8_t, common::caller_log_field::kLogoffMinute.kEnd> kLogoffSecond{};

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

namespace {

// How long an open waits for another node's lock: whole records and lines are written under
// it, which takes milliseconds, so a lock held longer than this is a stuck node.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(2);

// Opens `path` as `open` does, trying again while another handle's lock refuses it (EACCES).
template <typename OpenFn>
dos::File WaitForLock(dos::FileSystem& fs, OpenFn open) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    fs.Refresh();
    dos::File file = open();
    if (file.ok() || file.error() != EACCES || std::chrono::steady_clock::now() >= deadline) {
      return file;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

namespace {

// A private file that some other way left readable to others (an older board) is closed to them.
void KeepPrivate(dos::FileSystem& fs, const std::string& path) {
  const auto host = fs.HostPath(path);
  struct stat info {};
  if (!host || ::stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & 0777) != 0600 && info.st_uid == ::geteuid()) ::chmod(host->c_str(), 0600);
}

}  // namespace

dos::File OpenOrCreate(dos::FileSystem& fs, const std::string& path, Readers readers) {
  dos::File file = WaitForLock(
      fs, [&] { return fs.Open(path, dos::Access::ReadWrite, dos::Share::Exclusive); });
  if (file.ok() && readers == Readers::OwnerOnly) KeepPrivate(fs, path);
  if (file.ok() || file.error() != ENOENT) return file;
  // A missing file is made empty without truncating: another node may make it at the same
  // moment and have written its first record by the time this one opens it.
  const auto host = fs.HostPath(path);
  if (!host) return file;
  // (When the file can't be made, the open below fails with the reason.) A private file is
  // set to owner read and write explicitly: the umask may take away more than the group's and
  // others' bits, and the host must still write it.
  const bool owner = readers == Readers::OwnerOnly;
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner ? 0600 : 0666);
  if (fd >= 0) {
    if (owner) (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  return WaitForLock(
      fs, [&] { return fs.Open(path, dos::Access::ReadWrite, dos::Share::Exclusive); });
}

dos::File OpenShared(dos::FileSystem& fs, const std::string& path) {
  return WaitForLock(fs, [&] { return fs.Open(path, dos::Access::Read, dos::Share::DenyNone); });
}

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

bool AppendWhole(dos::File& file, std::uint64_t at, std::string_view bytes) {
  if (file.WriteAt(at, bytes.data(), bytes.size()) == static_cast<long>(bytes.size())) return true;
  // Half of it must not stay behind: the file is set back to where it ended. (Should that fail
  // too, the next writer finds the partial tail and cuts or ends it.)
  (void)file.SetLength(at);
  return false;
}

std::string WithAddress(std::string_view address, std::string_view text) {
  if (address.empty()) return std::string(text);
  return std::string(text) + " [" + std::string(address) + "]";
}

std::string FormatLogLine(std::time_t when, unsigned node, int level, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %u %d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, node,
                level);
  std::string shown;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (dos::IsControl(c)) {
      shown += '^';
      shown += static_cast<char>(b == 0x7F ? '?' : b + 0x40);
    } else {
      shown += c;
    }
  }
  return stamp + dos::Cp437ToUtf8(shown);
}

bool AppendLogLine(dos::FileSystem& fs, const std::string& path, std::time_t when, unsigned node,
                   int level, std::string_view text) {
  dos::File file = OpenOrCreate(fs, path, Readers::OwnerOnly);
  if (!file.ok()) return false;
  const std::int64_t end = file.Length();
  if (end < 0) return false;
  std::string line = FormatLogLine(when, node, level, text) + "\n";
  // A last line without its line end (a writer that stopped half way) is ended first, in the same
  // write, so that the new line starts a line of its own.
  char last = '\n';
  if (end > 0 && file.ReadAt(static_cast<std::uint64_t>(end) - 1, &last, 1) != 1) return false;
  if (last != '\n') line.insert(0, "\n");
  return AppendWhole(file, static_cast<std::uint64_t>(end), line) && file.Close();
}

common::CallerLogRecord MakeCallerLogRecord(std::string_view name, std::time_t login,
                                            std::time_t logoff, unsigned node,
                                            std::uint32_t baud) {
  std::tm in{};
  std::tm out{};
  localtime_r(&login, &in);
  localtime_r(&logoff, &out);
  common::CallerLogRecord record;
  record.setDate(static_cast<std::uint8_t>(in.tm_mday), static_cast<std::uint8_t>(in.tm_mon + 1),
                 static_cast<std::uint8_t>(in.tm_year % 100));
  record.setLogin(static_cast<std::uint8_t>(in.tm_hour), static_cast<std::uint8_t>(in.tm_min));
  record.setLogoff(static_cast<std::uint8_t>(out.tm_hour), static_cast<std::uint8_t>(out.tm_min));
  common::Put(record.bytes, kLoginSecond, static_cast<std::uint8_t>(in.tm_sec));
  common::Put(record.bytes, kLogoffSecond, static_cast<std::uint8_t>(out.tm_sec));
  record.setUserName(name);
  record.setBaud(baud);
  record.setLine(static_cast<std::int16_t>(node));
  return record;
}

common::AppendResult AppendCallerLogRecord(dos::FileSystem& fs, const std::string& path,
                                           const common::CallerLogRecord& record) {
  // The record lands on the first whole-record slot after the existing records, over a partial
  // record at the end, so that it is read back at its own slot.
  return common::AppendCallerLogRecord(fs, path, record);
}

}  // namespace bbshost
