#include "hosts/bbshost/line/telnet.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace bbshost {

namespace {

// The options we take part in; libtelnet refuses every option not listed here.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr std::size_t kTerminalTypeWidth = 40;
constexpr std::size_t kReadBlock = 4096;
constexpr std::size_t kSendBlock = 64 * 1024;  // queued output sent without waiting for a read
// A line's bytes cross a network: the rest of an escape sequence may come in a later packet.
constexpr int kSequenceWaitMs = 200;
// A caller that takes no output for this long is gone (it neither reads nor hangs up).
constexpr int kSendStallMs = 30000;
// How long a hang-up on a WebSocket waits for the caller to answer its close.
constexpr int kCloseWaitMs = 1000;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// ---- TelnetSession -----------------------------------------------------------------------------

TelnetSession::TelnetSession() { telnet_ = telnet_init(kOptions, &TelnetSession::OnEvent, 0, this); }

TelnetSession::~TelnetSession() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetSession::Start() {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetSession::Receive(std::string_view bytes, std::string& data) {
  if (telnet_ == nullptr) {
    failed_ = true;
    return;
  }
  if (failed_) return;
  // libtelnet reports no event when the caller refuses what we asked it to do (IAC WONT after
  // our DO), so the refusals of NAWS and TERMINAL-TYPE are read off the stream here. Outside
  // a command a 0xFF is doubled, so an IAC that starts a command is never mistaken.
  for (const char c : bytes) {
    if (scanWont_) {
      if (c == static_cast<char>(TELNET_TELOPT_NAWS)) nawsSettled_ = true;
      if (c == static_cast<char>(TELNET_TELOPT_TTYPE)) ttypeSettled_ = true;
      scanWont_ = false;
    } else if (scanIac_) {
      scanWont_ = c == static_cast<char>(TELNET_WONT);
      scanIac_ = false;
    } else {
      scanIac_ = c == static_cast<char>(TELNET_IAC);
    }
  }
  data_ = &data;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  data_ = nullptr;
}

void TelnetSession::Send(std::string_view data) {
  if (telnet_ == nullptr || failed_) return;
  std::string line;
  line.reserve(data.size() + 16);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    const bool beforeLf = i + 1 < data.size() && data[i + 1] == '\n';
    if (c == '\n') {
      line += "\r\n";
    } else if (c == '\r' && beforeLf) {
      // CR LF is one line end: the LF brings the CR, so it must not go out twice (CR CR LF).
    } else if (c == '\r' && !hostBinary_) {
      line.append("\r\0", 2);
    } else {
      line += c;
    }
  }
  telnet_send(telnet_, line.data(), line.size());  // doubles 0xFF
}

void TelnetSession::SendRaw(std::string_view bytes) {
  if (telnet_ == nullptr || failed_) return;
  telnet_send(telnet_, bytes.data(), bytes.size());
}

std::string TelnetSession::TakeOutput() {
  std::string out;
  out.swap(out_);
  return out;
}

void TelnetSession::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetSession*>(self)->Handle(*event);
}

void TelnetSession::Data(const char* bytes, std::size_t size) {
  if (data_ == nullptr || failed_) return;
  if (rawData_) {
    data_->append(bytes, size);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    const bool wasAfterCr = afterCr_;
    afterCr_ = false;
    if (c == '\r') {
      afterCr_ = true;
      *data_ += '\r';
    } else if (c == '\n' || c == '\0') {
      if (!wasAfterCr && c == '\n') *data_ += '\r';  // a lone LF: Enter all the same
    } else {
      *data_ += c;
    }
  }
}

void TelnetSession::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      Data(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      out_.append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      if (event.neg.telopt == TELNET_TELOPT_BINARY) callerBinary_ = true;
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) ttypeSettled_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) nawsSettled_ = true;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) callerBinary_ = false;
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) hostBinary_ = true;
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) hostBinary_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(event.sub.buffer);
        window_ = WindowSize{(p[0] << 8) | p[1], (p[2] << 8) | p[3]};
        nawsSettled_ = true;
      }
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS && !ttypeSettled_) {
        ttypeSettled_ = true;
        const char* name = event.ttype.name != nullptr ? event.ttype.name : "";
        for (std::size_t i = 0; name[i] != '\0' && terminalType_.size() < kTerminalTypeWidth; ++i) {
          const char c = name[i];
          if (c > 0x20 && c < 0x7F) terminalType_ += c;
        }
      }
      break;
    case TELNET_EV_ERROR:
    case TELNET_EV_WARNING:
      // A broken command, or an overlong subnegotiation, whose rest the library would hand on
      // as typed data: nothing after it can be trusted.
      failed_ = true;
      break;
    default:
      break;  // bare commands (NOP, AYT, ...), other options' data
  }
}

// ---- TelnetConnection --------------------------------------------------------------------------

TelnetConnection::TelnetConnection(int socketFd, Framing framing)
    : fd_(socketFd),
      frames_(framing == Framing::WebSocket ? std::make_unique<WebSocketFrames>() : nullptr),
      lastKey_(Clock::now()) {}

void TelnetConnection::SendWire() {
  std::string out = session_.TakeOutput();
  if (frames_) {
    frames_->Send(out);
    out = frames_->TakeOutput();
  }
  std::size_t done = 0;
  while (!ended_ && done < out.size()) {
    const ssize_t n =
        ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd poller{fd_, POLLOUT, 0};
      if (::poll(&poller, 1, kSendStallMs) > 0) continue;
      if (errno == EINTR) continue;
    }
    ended_ = true;  // refused output, or a caller who stopped reading: the caller is gone
    keys_.clear();
  }
}

void TelnetConnection::Send(std::string_view bytes) {
  if (ended_) return;
  session_.Send(bytes);
  // Output waits for the next wait for a key, but no more of it than a few blocks.
  if (session_.pendingOutput() >= kSendBlock) SendWire();
}

void TelnetConnection::Flush() {
  if (!ended_) SendWire();
}

void TelnetConnection::HangUp() {
  if (frames_ && !ended_) frames_->Close(1000, "call ended");
  Flush();
  if (frames_ && !ended_) AwaitClose();
  ended_ = true;
  keys_.clear();
  ::shutdown(fd_, SHUT_RDWR);
}

void TelnetConnection::AwaitClose() {
  // The caller's close answers ours; whatever else comes is dropped. A caller that does not
  // answer is not waited for longer than a moment.
  ::shutdown(fd_, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
  while (!frames_->closeReceived()) {
    pollfd poller{fd_, POLLIN, 0};
    const int ready = ::poll(&poller, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    char block[kReadBlock];
    const ssize_t n = ready > 0 ? ::read(fd_, block, sizeof block) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    frames_->ReceiveAfterClose(std::string_view(block, static_cast<std::size_t>(n)));
  }
}

int TelnetConnection::Fill(int timeoutMs) {
  if (ended_) return -1;
  pollfd poller{fd_, POLLIN, 0};
  const int ready = ::poll(&poller, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
  char block[kReadBlock];
  ssize_t n = -1;
  if (ready > 0) n = ::read(fd_, block, sizeof block);
  if (n < 0 && errno == EINTR) return 0;
  if (n <= 0) {
    ended_ = true;
    return -1;
  }
  std::string_view bytes(block, static_cast<std::size_t>(n));
  std::string unframed;
  if (frames_) {
    frames_->Receive(bytes, unframed);
    bytes = unframed;
  }
  session_.Receive(bytes, data_);
  if (session_.failed()) {
    HangUp();
    return -1;
  }
  SendWire();  // answers to what the caller negotiated (and to its pings)
  if (frames_ && frames_->closing()) {
    // A close from the caller, or one we sent for a frame the line does not take: the call is over.
    if (!frames_->closeReceived()) AwaitClose();
    ended_ = true;
    keys_.clear();
    data_.clear();
    ::shutdown(fd_, SHUT_RDWR);
    return -1;
  }
  return ended_ ? -1 : 1;
}

void TelnetConnection::Negotiate(int waitMs) {
  session_.Start();
  SendWire();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (!ended_ && !(session_.terminalTypeSettled() && session_.windowSizeSettled())) {
    const int left = MsLeft(deadline);
    if (left == 0 || Fill(left) < 0) break;
  }
}

bool TelnetConnection::ProbeCursor(int waitMs) {
  if (ended_) return false;
  session_.Send("\x1b[6n");
  SendWire();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (TakeCursorReport(data_)) return true;
    const int left = MsLeft(deadline);
    if (left == 0 || Fill(left) < 0) return false;
  }
}

long TelnetConnection::ReadBytes(char* buffer, std::size_t size, int timeoutMs) {
  session_.SetRawData(true);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (data_.empty()) {
    if (ended_) return -1;
    const int got = Fill(timeoutMs < 0 ? -1 : MsLeft(deadline));
    if (got < 0) return data_.empty() ? -1 : 0;
    if (got == 0 && timeoutMs >= 0 && MsLeft(deadline) == 0) return 0;
  }
  const std::size_t n = std::min(size, data_.size());
  std::copy_n(data_.data(), n, buffer);
  data_.erase(0, n);
  lastKey_ = Clock::now();  // a caller sending a file is no idle caller
  return static_cast<long>(n);
}

std::optional<int> TelnetConnection::TakeWindowRows() {
  const auto size = session_.windowSize();
  if (!size || size->rows <= 0 || rowsTaken_ == size->rows) return std::nullopt;
  rowsTaken_ = size->rows;
  return size->rows;
}

bool TelnetConnection::SendBytes(std::string_view bytes) {
  if (ended_) return false;
  SendWire();  // the text queued before them goes first
  session_.SendRaw(bytes);
  SendWire();
  return !ended_;
}

KeyEvent TelnetConnection::ReadKey(int timeoutMs) {
  session_.SetRawData(false);
  // Output is not sent while keys typed ahead are at hand: their echoes (and whatever they
  // bring) gather and go out as one write just before input is waited for, not one packet a key.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::vector<Key> decoded;
  while (keys_.empty()) {
    if (ended_) return {KeyStatus::Ended, {}};
    if (!data_.empty()) {
      for (const char c : data_) decoder_.Feed(static_cast<std::uint8_t>(c), decoded);
      data_.clear();
      keys_.insert(keys_.end(), decoded.begin(), decoded.end());
      decoded.clear();
      continue;
    }
    const int wait = decoder_.pending() ? kSequenceWaitMs : timeoutMs < 0 ? -1 : MsLeft(deadline);
    Flush();
    const int got = Fill(wait);
    if (got > 0) continue;
    if (decoder_.pending() && (got < 0 || wait == kSequenceWaitMs)) {
      decoder_.Flush(decoded);
      keys_.insert(keys_.end(), decoded.begin(), decoded.end());
      decoded.clear();
      if (got < 0) break;
      continue;
    }
    if (got < 0) return {KeyStatus::Ended, {}};
    if (timeoutMs >= 0 && MsLeft(deadline) == 0) return {KeyStatus::Timeout, {}};
  }
  if (keys_.empty()) return {KeyStatus::Ended, {}};
  const Key key = keys_.front();
  keys_.pop_front();
  lastKey_ = Clock::now();
  return {KeyStatus::Key, key};
}

}  // namespace bbshost
