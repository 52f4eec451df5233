// A caller over telnet.
//
// TelnetSession is the protocol on a byte stream, with no I/O of its own (libtelnet does the
// IAC state machine): bytes from the network go in, the caller's data bytes come out, and the
// bytes to send back (answers to negotiation, data with IAC doubled) wait in its output.
//
//   - It offers WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL and DO BINARY, DO NAWS and DO
//     TERMINAL-TYPE, and refuses every other option either side asks for.
//   - NAWS gives the caller's columns and rows; TERMINAL-TYPE is asked for once the caller
//     agrees to it, and its first answer is kept (printable ASCII, at most 40 characters).
//   - CR NUL, CR LF and a lone CR all reach the data as one CR; a lone LF becomes CR too.
//   - Data to the caller: "\n" goes out as CR LF, a lone CR as CR NUL while the caller has not
//     agreed to binary, and 0xFF doubled.
//   - A subnegotiation longer than the library's buffer (16 KiB), or a broken command
//     sequence, is a protocol failure: the connection hangs up on it.
//
// TelnetConnection is the caller's line (a Connection) over a connected socket with a session
// on it: it reads in blocks of at most 4 KiB, and only when the keys of the last block are used
// up, so that a caller who sends without pause fills the kernel's buffer, never the host's.
// Output goes out when input is about to be waited for (or 64 KiB of it is queued): the echoes
// of keys typed ahead in one block leave in one write.
//
// With WebSocket framing (a web caller's socket after the handshake) the telnet stream runs
// inside the caller's binary messages: the blocks read are unframed first (websocket_frames.h),
// the bytes sent go out in frames, and a close from either side ends the line. Hanging up sends
// close 1000 and waits a moment for the caller's answer, as the protocol's closing handshake has it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/line/network_line.h"
#include "hosts/bbshost/line/websocket_frames.h"

struct telnet_t;
union telnet_event_t;

namespace bbshost {

class TelnetSession {
 public:
  TelnetSession();
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // The host's offers, to send at the start of the call.
  void Start();
  // Bytes from the network; the caller's data bytes are appended to `data`.
  void Receive(std::string_view bytes, std::string& data);
  // Data to the caller.
  void Send(std::string_view data);
  // Bytes of a file transfer: only 0xFF doubled, line ends as they are.
  void SendRaw(std::string_view bytes);
  // While on, the caller's data bytes come out as they were sent (a file transfer): no line
  // ends made into one CR.
  void SetRawData(bool raw) { rawData_ = raw; }
  // The bytes to send to the network since the last call.
  [[nodiscard]] std::string TakeOutput();
  [[nodiscard]] std::size_t pendingOutput() const { return out_.size(); }

  [[nodiscard]] std::optional<WindowSize> windowSize() const { return window_; }
  [[nodiscard]] const std::string& terminalType() const { return terminalType_; }
  // True once the caller has answered the terminal-type question or refused it.
  [[nodiscard]] bool terminalTypeSettled() const { return ttypeSettled_; }
  // True once the caller has answered (or refused) NAWS.
  [[nodiscard]] bool windowSizeSettled() const { return nawsSettled_; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool callerBinary() const { return callerBinary_; }
  // True while the caller takes binary from us (lone CRs then go out as they are).
  [[nodiscard]] bool hostBinary() const { return hostBinary_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(const telnet_event_t& event);
  void Data(const char* bytes, std::size_t size);

  telnet_t* telnet_ = nullptr;
  std::string out_;
  std::string* data_ = nullptr;  // where Receive puts data while it runs
  bool afterCr_ = false;
  bool rawData_ = false;
  bool scanIac_ = false;   // the last byte was an IAC that starts a command
  bool scanWont_ = false;  // the last bytes were IAC WONT
  std::optional<WindowSize> window_;
  std::string terminalType_;
  bool ttypeSettled_ = false;
  bool nawsSettled_ = false;
  bool failed_ = false;
  bool hostBinary_ = false;    // the caller agreed that we send binary
  bool callerBinary_ = false;  // the caller sends binary
};

class TelnetConnection final : public NetworkLine {
 public:
  enum class Framing { None, WebSocket };
  // `socketFd` is a connected socket; the object does not close it.
  explicit TelnetConnection(int socketFd, Framing framing = Framing::None);

  // Sends the offers and waits up to `waitMs` for the answers on window size and terminal type.
  void Negotiate(int waitMs);
  // Asks the caller's terminal for its cursor position and waits up to `waitMs` for the report;
  // true when one came (the terminal has cursor addressing). Keys typed meanwhile are kept.
  [[nodiscard]] bool ProbeCursor(int waitMs) override;
  // Code page 437 is typed as raw bytes, not UTF-8.
  void SetRawCp437(bool raw) override { decoder_.SetRawCp437(raw); }
  [[nodiscard]] std::string terminalType() const override { return session_.terminalType(); }
  [[nodiscard]] std::optional<WindowSize> windowSize() const override {
    return session_.windowSize();
  }

  void Send(std::string_view bytes) override;
  void Flush() override;
  KeyEvent ReadKey(int timeoutMs) override;
  [[nodiscard]] int inputFd() const override { return fd_; }
  // The rows NAWS gave: when first asked and once after each change the caller's terminal sends.
  std::optional<int> TakeWindowRows() override;
  [[nodiscard]] bool connected() const override { return !ended_; }
  void HangUp() override;
  // File transfers: the caller's bytes with telnet's escapes undone, and ours with them added.
  [[nodiscard]] bool carriesBytes() const override { return true; }
  long ReadBytes(char* buffer, std::size_t size, int timeoutMs) override;
  bool SendBytes(std::string_view bytes) override;

  [[nodiscard]] const TelnetSession& session() const { return session_; }
  // When the caller last typed a key or sent bytes of a file (the start of the call before).
  [[nodiscard]] std::chrono::steady_clock::time_point lastKeyTime() const override {
    return lastKey_;
  }

 private:
  // Reads one block, waiting at most `timeoutMs`: 1 bytes came, 0 nothing came, -1 the line
  // ended.
  int Fill(int timeoutMs);
  void SendWire();
  // After our close on a WebSocket: waits up to a moment for the caller's close.
  void AwaitClose();

  int fd_;
  std::unique_ptr<WebSocketFrames> frames_;  // the stream's WebSocket framing, when it has one
  TelnetSession session_;
  std::string data_;  // the caller's data bytes not yet decoded
  std::deque<Key> keys_;
  KeyDecoder decoder_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastKey_;
  std::optional<int> rowsTaken_;
};

}  // namespace bbshost
