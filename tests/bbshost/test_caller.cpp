/*
 * Plays the caller's side of a Telnet session, over plain TCP or inside WebSocket frames, so that
 * a test can talk to a bulletin board host and wait for what it prints. Bytes read by ReadSome go
 * straight to Feed, or first through wire_ and TakeFrames once web_ is set; Feed answers the
 * Telnet negotiation and leaves the readable text in text_. Replies go out through Send, which
 * picks the framing from the same web_ flag. Nothing is read in the background: input and
 * negotiation advance only inside the waiting calls and the web handshake, so a connection comes
 * first and then Send and WaitFor in turn. The login helpers at the end are scripts built from
 * those two.
 */
#include "test_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char kEcho = 1, kSga = 3, kBinary = 0, kTtype = 24, kNaws = 31;
}  // namespace

TestCaller::~TestCaller() { Close(); }

bool TestCaller::Connect(int port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      return false;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool TestCaller::Connect(const char* address, int port) {
  sockaddr_in6 to6{};
  sockaddr_in to4{};
  const bool v6 = ::inet_pton(AF_INET6, address, &to6.sin6_addr) == 1;
  if (!v6 && ::inet_pton(AF_INET, address, &to4.sin_addr) != 1) return false;
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  to6.sin6_family = AF_INET6;
  to6.sin6_port = htons(static_cast<std::uint16_t>(port));
  to4.sin_family = AF_INET;
  to4.sin_port = htons(static_cast<std::uint16_t>(port));
  const sockaddr* to = v6 ? reinterpret_cast<sockaddr*>(&to6) : reinterpret_cast<sockaddr*>(&to4);
  const socklen_t length = v6 ? sizeof to6 : sizeof to4;
  return fd_ >= 0 && ::connect(fd_, to, length) == 0;
}

void TestCaller::Send(std::string_view bytes) {
  if (web_) {
    // Opcode 2 is a binary frame, needed because Telnet commands hold bytes that are not valid
    // UTF-8 text.
    SendFrame(2, bytes);
    return;
  }
  SendRaw(bytes);
}

void TestCaller::SendRaw(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // A send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a write to a closed peer into an error instead of a SIGPIPE that would end the test
    // process. An error drops the remainder silently.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns the HTTP status, so a refusal such as 403 reaches the test as it is. 0 means no
// connection, no HTTP/1.1 status line, or a 101 whose headers lack the expected accept value or
// protocol.
int TestCaller::ConnectWeb(int port, const std::string& origin, const std::string& path) {
  if (!Connect(port)) return 0;
  // The key of RFC 6455's example, so that the answer's accept value is known.
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: binary\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  SendRaw(request + "\r\n");
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (answer.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // Short waits of 200 ms let the loop check its 15 second deadline even when the host stays
    // silent.
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, 200) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const auto end = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  // "HTTP/1.1 " is nine characters long, so the status code starts at offset 9.
  const int code = std::atoi(answer.c_str() + 9);
  if (code == 101) {
    const bool accepted = answer.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos &&
                          answer.find("binary") != std::string::npos;
    if (!accepted || end == std::string::npos) return 0;
    // Set before TakeFrames, because negotiation found there is answered at once and those answers
    // must already be framed.
    web_ = true;
    // The last read may have brought frames along with the headers. What follows the four bytes of
    // the blank line is kept and decoded now, as no later read would deliver it again.
    wire_ = answer.substr(end + 4);
    TakeFrames();
  }
  return code;
}

// Can build malformed frames on purpose: unmasked, with reserved bits, or with a declared length
// that differs from the payload. A negative declared means the payload's real size.
void TestCaller::SendFrame(int opcode, std::string_view payload, bool fin, bool masked, int rsv,
                           long long declared) {
  const unsigned long long length =
      declared < 0 ? payload.size() : static_cast<unsigned long long>(declared);
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | ((rsv & 7) << 4) | (opcode & 0x0F));
  const char mask = masked ? static_cast<char>(0x80) : 0;
  // The length takes the shortest of three forms, high byte first: 5 is the single byte 5, 300
  // becomes 126, 1, 44, and from 65536 on it is 127 and eight bytes. The mask bit shares the first
  // of these bytes.
  if (length < 126) {
    frame += static_cast<char>(mask | static_cast<char>(length));
  } else if (length < 65536) {
    frame += static_cast<char>(mask | 126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  }
  const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
  if (masked) frame.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += masked ? static_cast<char>(payload[i] ^ static_cast<char>(key[i % 4])) : payload[i];
  }
  SendRaw(frame);
}

// Decodes every complete frame in wire_ and leaves an incomplete one for the next read. The mask
// bit is dropped and no key is read, since a server sends its frames unmasked.
void TestCaller::TakeFrames() {
  for (;;) {
    if (wire_.size() < 2) return;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(wire_[i]); };
    const int opcode = at(0) & 0x0F;
    std::size_t header = 2;
    unsigned long long length = at(1) & 0x7F;
    if (length == 126) {
      if (wire_.size() < 4) return;
      length = (at(2) << 8) | at(3);
      header = 4;
    } else if (length == 127) {
      if (wire_.size() < 10) return;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | at(i);
      header = 10;
    }
    // With a payload of 300 bytes the header is 4, so nothing is taken until 304 bytes are there.
    if (wire_.size() < header + length) return;
    const std::string payload = wire_.substr(header, length);
    wire_.erase(0, header + length);
    if (opcode == 1 || opcode == 2 || opcode == 0) {
      // Continuation frames (opcode 0) are fed like the others. Feed keeps its state between
      // calls, so a Telnet command may be split across frames.
      for (const char c : payload) Feed(static_cast<unsigned char>(c));
    } else if (opcode == 8) {
      // The close code is two bytes, high byte first: 3 and 232 give 1000. A close without one is
      // recorded as 1005, the protocol's value for no status received.
      closeCode_ = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                             static_cast<unsigned char>(payload[1])
                                       : 1005;
      SendFrame(8, payload.substr(0, 2));  // the close answered, as a client does
    } else if (opcode == 9) {
      SendFrame(10, payload);
    } else if (opcode == 10) {
      pong_ = payload;
    }
  }
}

void TestCaller::SetWindowSize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // Before the host has asked for the size it is only stored; Feed sends it when the request
  // comes.
  if (naws_) SendWindowSize();
}

void TestCaller::SendWindowSize() {
  // Each dimension is two bytes, high byte first, so 132 columns go out as 0, 132.
  const char size[] = {static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kNaws),
                       static_cast<char>(columns_ >> 8), static_cast<char>(columns_ & 0xFF),
                       static_cast<char>(rows_ >> 8), static_cast<char>(rows_ & 0xFF),
                       static_cast<char>(IAC), static_cast<char>(SE)};
  Send(std::string_view(size, sizeof size));
}

void TestCaller::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the socket as gone, so that the destructor does not close the same descriptor number
  // again after an explicit Close.
  fd_ = -1;
}

// Takes the Telnet stream one byte at a time. The position within a command lives in state_, verb_
// and sb_, so a command may end in a later read than it began.
void TestCaller::Feed(unsigned char byte) {
  auto reply = [&](unsigned char verb, unsigned char option) {
    const char out[] = {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
    Send(std::string_view(out, 3));
  };
  switch (state_) {
    case State::Data:
      if (byte == IAC) {
        state_ = State::Iac;
      } else {
        text_ += static_cast<char>(byte);
      }
      return;
    case State::Iac:
      if (byte == IAC) {
        // A doubled IAC stands for one data byte of 255.
        text_ += static_cast<char>(byte);
        state_ = State::Data;
      } else if (byte >= WILL && byte <= DONT) {
        // WILL, WONT, DO and DONT are the consecutive values 251 to 254, which is why a range test
        // finds them.
        verb_ = byte;
        state_ = State::Verb;
      } else if (byte == SB) {
        sb_.clear();
        state_ = State::Sb;
      } else {
        state_ = State::Data;
      }
      return;
    case State::Verb:
      state_ = State::Data;
      // Only DO and WILL are answered. WONT and DONT pass without a reply, which keeps the two
      // sides from acknowledging each other endlessly.
      if (verb_ == DO && byte == kNaws) {
        reply(WILL, kNaws);
        naws_ = true;
        SendWindowSize();
      } else if (verb_ == DO && byte == kTtype) {
        // An empty type_ makes this a caller that refuses to name its terminal.
        reply(type_.empty() ? WONT : WILL, kTtype);
      } else if (verb_ == DO) {
        reply(byte == kBinary ? WILL : WONT, byte);
      } else if (verb_ == WILL) {
        reply(byte == kEcho || byte == kSga || byte == kBinary ? DO : DONT, byte);
      }
      return;
    case State::Sb:
      if (byte == IAC) {
        state_ = State::SbIac;
      } else {
        sb_ += static_cast<char>(byte);
      }
      return;
    case State::SbIac:
      if (byte == IAC) {
        sb_ += static_cast<char>(byte);
        state_ = State::Sb;
        return;
      }
      state_ = State::Data;
      // The request is exactly two bytes, the option and 1 for SEND; the answer carries 0 for IS,
      // followed by the name.
      if (sb_.size() == 2 && static_cast<unsigned char>(sb_[0]) == kTtype && sb_[1] == 1) {
        std::string out = {static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kTtype), 0};
        out += type_;
        out += {static_cast<char>(IAC), static_cast<char>(SE)};
        Send(out);
      }
      return;
  }
}

// False covers both a timeout and a closed connection; closed_ tells them apart. In web mode true
// means only that bytes came, perhaps not yet a whole frame.
bool TestCaller::ReadSome(int timeoutMs) {
  if (fd_ < 0 || closed_) return false;
  pollfd poller{fd_, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMs) != 1) return false;
  char buffer[16384];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  if (web_) {
    wire_.append(buffer, static_cast<std::size_t>(n));
    TakeFrames();
    return true;
  }
  for (ssize_t i = 0; i < n; ++i) Feed(static_cast<unsigned char>(buffer[i]));
  return true;
}

// Looks only from mark_ onward, and before reading, so text that has already arrived counts, even
// if the host has since hung up.
bool TestCaller::WaitFor(std::string_view text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (text_.find(text, mark_) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || closed_) return false;
    ReadSome(static_cast<int>(left));
  }
}

bool TestCaller::WaitClosed(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    // Text that arrives during the wait still goes through Feed and stays available in text_.
    ReadSome(static_cast<int>(left));
  }
  return true;
}

bool TestCaller::ReachNamePrompt() {
  if (!WaitFor("Change it", 30000)) return false;
  // A single key without a line end, unlike the name and password, which are sent as lines.
  Send("n");
  return WaitFor("Your name: ");
}

bool TestCaller::ReachNamePrompt(int port) { return Connect(port) && ReachNamePrompt(); }

bool TestCaller::LogIn(int port, const std::string& name, const std::string& password) {
  return Connect(port) && LogIn(name, password);
}

bool TestCaller::BeginRegistration(int port, const std::string& name) {
  if (!ReachNamePrompt(port)) return false;
  Send(name + "\r");
  if (!WaitFor("Register as a new user")) return false;
  Send("y");
  return WaitFor("Choose a password");
}

bool TestCaller::LogIn(const std::string& name, const std::string& password) {
  if (!ReachNamePrompt()) return false;
  Send(name + "\r\n");
  if (!WaitFor("Password: ")) return false;
  // Ends the line with CR NUL, Telnet's form of a bare carriage return. The explicit length 2
  // keeps the NUL, which would otherwise end the string.
  Send(password + std::string("\r\0", 2));
  return WaitFor("Your choice: ");
}
