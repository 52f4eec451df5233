// A caller over SSH (libssh, its server callback API).
//
// Start runs the handshake, the login and the channel set-up on an accepted socket, within one
// time limit and ending at once when the node is told to stop:
//   - user authentication by password or keyboard-interactive (one "Password: " prompt), each
//     password handed to the node's check; by a public key the node knows for the user, once
//     the client has signed with it; a user name the node names as needing no password (the
//     sign-up's) is let in by the "none" method;
//   - one session channel, with a pty request (its TERM and window size play the parts of
//     telnet's TERMINAL-TYPE and NAWS) and then a shell request, runs the call. A shell without
//     a pty (ssh -T), exec, subsystems (sftp), environment variables, X11 and agent forwarding,
//     a second channel and port forwarding either way are refused.
//
// SshConnection is then the caller's line: window changes apply as NAWS's do, "\n" goes out as
// CR LF, and CR LF, CR NUL and a lone LF from the caller are one Enter. The channel is 8-bit
// clean: a file transfer's bytes pass as they are. Input is read in blocks of at most 4 KiB and
// only when the keys of the last block are used up; what the caller sends beyond waits in the
// library's channel window, which it opens no further until the host reads. inputFd() is
// readable while the socket is, and also while bytes already taken from it wait to be read.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/line/network_line.h"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_message_struct;
struct ssh_key_struct;

namespace bbshost {

class SshServer;

// What the pty request gives, made safe: the terminal's name (printable ASCII, at most 40
// characters) and the window, when both of its sides are from 1 to 1000 (a client sends 0 for
// a size it doesn't know).
struct PtyRequest {
  std::string terminalType;
  std::optional<WindowSize> window;
};
[[nodiscard]] std::string PtyTerminalType(std::string_view term);
[[nodiscard]] std::optional<WindowSize> PtyWindow(long columns, long rows);

// The node's answer to a password (or to a user who gives none).
enum class SshAuth { Accept, Reject, HangUp };

struct SshLoginHooks {
  // A user name and a password, either method.
  std::function<SshAuth(const std::string& user, const std::string& password)> password;
  // A user name with no password; Accept lets it in (Reject: the client asks for a password).
  std::function<SshAuth(const std::string& user)> none;
  // A public key ("TYPE BASE64") the client offers for a user, with its fingerprint; `proven`
  // once the client has signed with it (before, Accept only says the key would do).
  std::function<SshAuth(const std::string& user, const std::string& key,
                        const std::string& fingerprint, bool proven)>
      publicKey;
  // True once the call should end (the board is closing).
  std::function<bool()> stopped;
};

enum class SshStart { Ready, Closed, TimedOut, Stopped, LoginFailed, Failed };

class SshConnection final : public NetworkLine {
 public:
  // `socketFd` is an accepted socket; the object does not close it.
  SshConnection(int socketFd, const SshServer& server);
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // The handshake, the login, the channel with its pty and shell, within `waitMs`; `detail`
  // says what went wrong.
  [[nodiscard]] SshStart Start(const SshLoginHooks& hooks, int waitMs, std::string* detail);
  // The user name the caller logged in with.
  [[nodiscard]] const std::string& user() const { return user_; }
  // The fingerprint of the public key it logged in with; empty for a password.
  [[nodiscard]] const std::string& keyFingerprint() const { return keyFingerprint_; }

  void Send(std::string_view bytes) override;
  void Flush() override;
  KeyEvent ReadKey(int timeoutMs) override;
  [[nodiscard]] int inputFd() const override { return readyFd_; }
  std::optional<int> TakeWindowRows() override;
  [[nodiscard]] bool connected() const override { return !ended_; }
  void HangUp() override;
  [[nodiscard]] bool carriesBytes() const override { return true; }
  long ReadBytes(char* buffer, std::size_t size, int timeoutMs) override;
  bool SendBytes(std::string_view bytes) override;

  [[nodiscard]] std::string terminalType() const override { return pty_.terminalType; }
  [[nodiscard]] std::optional<WindowSize> windowSize() const override { return pty_.window; }
  [[nodiscard]] bool ProbeCursor(int waitMs) override;
  void SetRawCp437(bool raw) override { decoder_.SetRawCp437(raw); }
  [[nodiscard]] std::chrono::steady_clock::time_point lastKeyTime() const override {
    return lastKey_;
  }

  // The library's callbacks (public for their C trampolines).
  int OnPassword(const char* user, const char* password);
  int OnNone(const char* user);
  int OnPublicKey(const char* user, ssh_key_struct* key, char signatureState);
  ssh_channel_struct* OnSessionChannel();
  int OnPty(const char* term, int columns, int rows);
  int OnShell();
  int OnWindowChange(int columns, int rows);
  int OnMessage(ssh_message_struct* message);
  void OnChannelEnd();

 private:
  int Fill(int timeoutMs);
  // The library's answer to a login check; `final` lets the caller in on Accept.
  int Answer(SshAuth answer, const char* user, bool final);
  // Sends `bytes` over the channel as the remote window allows, within the stall limit.
  void Write(std::string_view bytes);
  // The readiness descriptor follows whether bytes wait that the socket no longer signals.
  void MarkReady();
  void Disconnect();
  // Lets the library work for up to `timeoutMs`; false once the connection has closed.
  [[nodiscard]] bool Pump(int timeoutMs, bool* interrupted = nullptr);

  int fd_;
  const SshServer& server_;
  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  ssh_event_struct* event_ = nullptr;
  const SshLoginHooks* hooks_ = nullptr;
  void* serverCallbacks_ = nullptr;
  void* channelCallbacks_ = nullptr;
  int epollFd_ = -1;
  int pendingFd_ = -1;  // an eventfd, set while bytes wait
  int readyFd_ = -1;    // what inputFd() gives: epollFd_
  bool pendingSet_ = false;
  bool authenticated_ = false;
  bool hungUp_ = false;  // a login check asked for the end
  bool shell_ = false;
  bool gotPty_ = false;
  bool channelEnded_ = false;
  bool ended_ = false;
  bool afterCr_ = false;       // the caller's last byte was a CR
  bool sentCr_ = false;        // our last byte out was a CR
  std::string user_;
  std::string kbdintUser_;
  std::string keyFingerprint_;  // the user of the keyboard-interactive question asked
  PtyRequest pty_;
  std::optional<int> rowsTaken_;
  std::string data_;  // the caller's bytes not yet decoded
  std::string out_;
  std::deque<Key> keys_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastKey_;
};

}  // namespace bbshost
