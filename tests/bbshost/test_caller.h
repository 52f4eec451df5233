// A small telnet client for the tests: it answers the host's negotiation the way a terminal
// would (window 80x24, terminal type as given), keeps what arrives with the telnet commands
// taken out, and waits for text with a bound on the time. Over the web line (ConnectWeb) the
// same telnet stream goes in WebSocket frames, masked binary frames from the caller.
#pragma once

#include <string>
#include <string_view>

class TestCaller {
 public:
  explicit TestCaller(std::string terminalType = "xterm") : type_(std::move(terminalType)) {}
  ~TestCaller();
  TestCaller(const TestCaller&) = delete;
  TestCaller& operator=(const TestCaller&) = delete;

  // Connects to 127.0.0.1:port from `from` (another loopback address: 127.0.0.2, ...).
  [[nodiscard]] bool Connect(int port, const char* from = nullptr);
  // Connects to a numeric loopback address, IPv4 or IPv6 ("::1").
  [[nodiscard]] bool Connect(const char* address, int port);
  // Connects to the web line on loopback and opens the WebSocket at `path` with the subprotocol
  // "binary" (and `origin` as the Origin header, when not empty): the status line's code the
  // server answers with (101 when the line is open), 0 when there was no answer.
  [[nodiscard]] int ConnectWeb(int port, const std::string& origin = "",
                               const std::string& path = "/ws");
  // A frame as a WebSocket caller sends it, or a bad one: `opcode` 1 text, 2 binary, 8 close...;
  // `fin`, `rsv` (the three reserved bits) and the mask as given; `declared` the payload length
  // the header claims (the payload's own length when negative).
  void SendFrame(int opcode, std::string_view payload, bool fin = true, bool masked = true,
                 int rsv = 0, long long declared = -1);
  // Bytes on the connection as they are (no frame around them).
  void SendRaw(std::string_view bytes);
  // The code of the close frame the server sent (0: none yet).
  [[nodiscard]] int closeCode() const { return closeCode_; }
  // The payload of the last pong the server sent (empty: none yet).
  [[nodiscard]] const std::string& lastPong() const { return pong_; }
  // The window size this caller reports (NAWS), at once when the host has asked for it.
  void SetWindowSize(int columns, int rows);
  void Send(std::string_view bytes);
  // Reads until the text received since the last Mark holds `text`; false after `timeoutMs`
  // or when the line closed first.
  [[nodiscard]] bool WaitFor(std::string_view text, int timeoutMs = 15000);
  // Reads until the host closes the line; false after `timeoutMs`.
  [[nodiscard]] bool WaitClosed(int timeoutMs = 15000);
  // On a line just connected: keeps the terminal as detected and waits for the name prompt;
  // with a port, connects first.
  [[nodiscard]] bool ReachNamePrompt();
  [[nodiscard]] bool ReachNamePrompt(int port);
  // Connects, then LogIn as below.
  [[nodiscard]] bool LogIn(int port, const std::string& name, const std::string& password);
  // Connects, keeps the terminal as detected, types `name` at the login and answers yes to
  // registering it; true once the host asks for the new password.
  [[nodiscard]] bool BeginRegistration(int port, const std::string& name);
  // On a line just connected: keeps the terminal as detected and logs `name` in with
  // `password` (the name ended CR LF, the password CR NUL, a bare Return as telnet sends it);
  // true once the first menu asks.
  [[nodiscard]] bool LogIn(const std::string& name, const std::string& password);
  // Forgets what was received so far (for WaitFor).
  void Mark() { mark_ = text_.size(); }
  void Close();

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  // One read, waiting at most `timeoutMs`; false when nothing came.
  bool ReadSome(int timeoutMs);
  void Feed(unsigned char byte);
  // The web line's frames in `wire_`: their payloads fed on, pings answered, a close noted.
  void TakeFrames();
  void SendWindowSize();

  std::string type_;
  int fd_ = -1;
  bool closed_ = false;
  std::string text_;
  std::size_t mark_ = 0;
  enum class State { Data, Iac, Verb, Sb, SbIac } state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sb_;
  bool web_ = false;
  std::string wire_;  // the web line's bytes not yet a whole frame
  int closeCode_ = 0;
  std::string pong_;
  int columns_ = 80;
  int rows_ = 24;
  bool naws_ = false;  // the host asked for the window size
};
