/*
 * Drives one libssh session from an accepted socket to a line that the board reads keys from and
 * writes text to. After the key exchange the library works inside Pump, whose event poll runs the
 * callbacks; they record what the client did in fields, which the loops in Start, Fill, Write and
 * HangUp look at between polls. Input goes from the channel to data_ in Fill, then decoded through
 * keys_ in ReadKey or raw through ReadBytes. Output gathers in out_ and leaves through Flush and
 * Write. Start must give Ready before the line is read or written, and ended_, once set, is never
 * cleared.
 */
#include "hosts/bbshost/line/ssh_connection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "hosts/bbshost/line/ssh_server.h"

namespace bbshost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTerminalTypeWidth = 40;
constexpr long kWindowSideMax = 1000;
constexpr std::size_t kReadBlock = 4096;
// The rest of an escape sequence may come in a later packet.
constexpr int kSequenceWaitMs = 200;
// A caller that takes no output for this long is gone (it neither reads nor hangs up).
constexpr int kSendStallMs = 30000;
// The longest one wait inside the library lasts, so that a stop is seen between them.
constexpr int kSliceMs = 200;
// How long a hang-up waits for the client to close its side of the channel.
constexpr int kCloseWaitMs = 2000;
// Offered to the client at the start, and again after a failed keyboard-interactive answer.
constexpr int kMethods =
    SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE | SSH_AUTH_METHOD_PUBLICKEY;

// Whole milliseconds to the deadline, rounded down: 0.6 ms left gives 0, which the loops take as
// time up. The result must not go negative, since Fill reads a negative time as a wait with no
// deadline.
int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The userdata must be the SshConnection itself: Start and OnSessionChannel hand the library
// `this`.
SshConnection& Self(void* userdata) { return *static_cast<SshConnection*>(userdata); }

// The library takes plain C functions, so these trampolines find the object through the userdata
// and pass the call on.
extern "C" int CbPassword(ssh_session, const char* user, const char* password, void* self) {
  return Self(self).OnPassword(user, password);
}
extern "C" int CbNone(ssh_session, const char* user, void* self) { return Self(self).OnNone(user); }
extern "C" int CbPublicKey(ssh_session, const char* user, ssh_key key, char signatureState,
                           void* self) {
  return Self(self).OnPublicKey(user, key, signatureState);
}
extern "C" ssh_channel CbSessionChannel(ssh_session, void* self) {
  return Self(self).OnSessionChannel();
}
extern "C" int CbPty(ssh_session, ssh_channel, const char* term, int columns, int rows, int, int,
                     void* self) {
  return Self(self).OnPty(term, columns, rows);
}
extern "C" int CbShell(ssh_session, ssh_channel, void* self) { return Self(self).OnShell(); }
extern "C" int CbWindowChange(ssh_session, ssh_channel, int columns, int rows, int, int,
                              void* self) {
  return Self(self).OnWindowChange(columns, rows);
}
// Exec and subsystems (sftp): the board is a shell of its own and nothing else.
extern "C" int CbRefuseExec(ssh_session, ssh_channel, const char*, void*) { return 1; }
// A nonzero answer refuses the request.
extern "C" int CbRefuseEnv(ssh_session, ssh_channel, const char*, const char*, void*) { return 1; }
// An end of input counts as the end of the call, just as a close does.
extern "C" void CbEof(ssh_session, ssh_channel, void* self) { Self(self).OnChannelEnd(); }
extern "C" void CbClose(ssh_session, ssh_channel, void* self) { Self(self).OnChannelEnd(); }
extern "C" int CbMessage(ssh_session, ssh_message message, void* self) {
  return Self(self).OnMessage(message);
}

}  // namespace

// Drops unfit characters instead of stopping at them, so "xterm 256" gives "xterm256". The limit
// counts the characters kept, not those read.
std::string PtyTerminalType(std::string_view term) {
  std::string out;
  for (const char c : term) {
    if (out.size() == kTerminalTypeWidth) break;
    if (c > 0x20 && c < 0x7F) out += c;
  }
  return out;
}

// One bad side voids the whole window: 80 by 24 passes, 0 by 24 gives nothing, and 1000 is still
// allowed.
std::optional<WindowSize> PtyWindow(long columns, long rows) {
  if (columns < 1 || rows < 1 || columns > kWindowSideMax || rows > kWindowSideMax) {
    return std::nullopt;
  }
  return WindowSize{static_cast<int>(columns), static_cast<int>(rows)};
}

// Joins the socket and an eventfd in one epoll descriptor, which polls as readable while either of
// them is.
SshConnection::SshConnection(int socketFd, const SshServer& server)
    : fd_(socketFd), server_(server), lastKey_(Clock::now()) {
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  pendingFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd_ >= 0 && pendingFd_ >= 0) {
    epoll_event socketEvent{};
    socketEvent.events = EPOLLIN;
    socketEvent.data.fd = fd_;
    epoll_event pendingEvent{};
    pendingEvent.events = EPOLLIN;
    pendingEvent.data.fd = pendingFd_;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &socketEvent) == 0 &&
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, pendingFd_, &pendingEvent) == 0) {
      // Set only when both descriptors are registered. Otherwise it stays -1, and Start refuses
      // the line.
      readyFd_ = epollFd_;
    }
  }
}

// The order matters: the event lets go of the session before the session is freed, and the
// callback structs go last because the library holds pointers to them. After Disconnect channel_
// is null, so the channel isn't freed twice.
SshConnection::~SshConnection() {
  if (event_ != nullptr) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (channel_ != nullptr) ssh_channel_free(channel_);
  if (session_ != nullptr) ssh_free(session_);
  delete static_cast<ssh_server_callbacks_struct*>(serverCallbacks_);
  delete static_cast<ssh_channel_callbacks_struct*>(channelCallbacks_);
  if (epollFd_ >= 0) ::close(epollFd_);
  if (pendingFd_ >= 0) ::close(pendingFd_);
}

// Works in two phases: a blocking key exchange, then a non-blocking loop that pumps until the
// callbacks have set both authenticated_ and shell_.
SshStart SshConnection::Start(const SshLoginHooks& hooks, int waitMs, std::string* detail) {
  // Only a pointer is kept, and the login callbacks look through it even after the login, so the
  // hooks must live as long as the library may run callbacks.
  hooks_ = &hooks;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  // Every failure leaves through here, so the line is marked as ended and disconnected whatever
  // the cause. The library's own error text is added except for Closed.
  auto fail = [&](SshStart outcome, const char* text) {
    *detail = text;
    if (session_ != nullptr && outcome != SshStart::Closed) {
      const char* error = ssh_get_error(session_);
      if (error != nullptr && *error != '\0') *detail += std::string(" (") + error + ")";
    }
    ended_ = true;
    Disconnect();
    return outcome;
  };
  if (readyFd_ < 0) return fail(SshStart::Failed, "no descriptors for the line");
  session_ = ssh_new();
  if (session_ == nullptr) return fail(SshStart::Failed, "no SSH session");
  auto* serverCallbacks = new ssh_server_callbacks_struct{};
  // Stored at once, so that the destructor frees it even if a later step fails.
  serverCallbacks_ = serverCallbacks;
  serverCallbacks->userdata = this;
  serverCallbacks->auth_password_function = CbPassword;
  serverCallbacks->auth_none_function = CbNone;
  serverCallbacks->auth_pubkey_function = CbPublicKey;
  serverCallbacks->channel_open_request_session_function = CbSessionChannel;
  ssh_callbacks_init(serverCallbacks);
  if (ssh_bind_accept_fd(server_.bind(), session_, fd_) != SSH_OK) {
    return fail(SshStart::Failed, "the SSH session can't start");
  }
  ssh_set_server_callbacks(session_, serverCallbacks);
  // Keyboard-interactive has no callback of its own: it comes as a message.
  ssh_set_message_callback(session_, CbMessage, this);
  ssh_set_auth_methods(session_, kMethods);
  // The key exchange blocks, within the login's limit (a stop signal interrupts it).
  const long seconds = std::max(1, waitMs / 1000);
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
  if (ssh_handle_key_exchange(session_) != SSH_OK) {
    // Asked first, because a stop signal also makes the key exchange fail and would pass for a
    // closed connection.
    if (hooks.stopped && hooks.stopped()) return fail(SshStart::Stopped, "the board is closing");
    return fail(MsLeft(deadline) == 0 ? SshStart::TimedOut : SshStart::Closed,
                "the key exchange failed");
  }
  // From here on waiting is left to Pump, in short slices, so that the loop below can check for a
  // stop and the time limit.
  ssh_set_blocking(session_, 0);
  event_ = ssh_event_new();
  if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK) {
    return fail(SshStart::Failed, "no SSH event loop");
  }
  while (!(authenticated_ && shell_)) {
    // Comes before the check for a closed connection, so a refused caller who has also gone is
    // still reported as LoginFailed.
    if (hungUp_) return fail(SshStart::LoginFailed, "the login failed");
    if (channelEnded_ || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      return fail(SshStart::Closed, "the caller closed the connection before the shell");
    }
    if (hooks.stopped && hooks.stopped()) return fail(SshStart::Stopped, "the board is closing");
    const int left = MsLeft(deadline);
    if (left == 0) return fail(SshStart::TimedOut, "no login in time");
    if (!Pump(std::min(left, kSliceMs))) return fail(SshStart::Closed, "the connection failed");
  }
  // The caller may have typed ahead while the shell was being set up.
  MarkReady();
  return SshStart::Ready;
}

// Accept without `final` tells the client yes but leaves authenticated_ false. HangUp looks like a
// plain denial to the client; hungUp_ then makes Start's loop give up.
int SshConnection::Answer(SshAuth answer, const char* user, bool final) {
  switch (answer) {
    case SshAuth::Accept:
      if (final) {
        user_ = user;
        authenticated_ = true;
      }
      return SSH_AUTH_SUCCESS;
    case SshAuth::HangUp:
      hungUp_ = true;
      return SSH_AUTH_DENIED;
    case SshAuth::Reject:
      break;
  }
  return SSH_AUTH_DENIED;
}

// Serves the password method and, through OnMessage, the keyboard-interactive one. Once someone is
// logged in, further attempts are denied without asking the hook.
int SshConnection::OnPassword(const char* user, const char* password) {
  if (hooks_ == nullptr || !hooks_->password || authenticated_) return SSH_AUTH_DENIED;
  return Answer(hooks_->password(user, password), user, true);
}

int SshConnection::OnNone(const char* user) {
  if (hooks_ == nullptr || !hooks_->none || authenticated_) return SSH_AUTH_DENIED;
  return Answer(hooks_->none(user), user, true);
}

// Usually runs twice for one key: first with no signature, when an Accept only invites the client
// to sign, then with a verified signature, when an Accept logs the user in.
int SshConnection::OnPublicKey(const char* user, ssh_key key, char signatureState) {
  if (hooks_ == nullptr || !hooks_->publicKey || authenticated_ || user == nullptr) {
    return SSH_AUTH_DENIED;
  }
  if (signatureState != SSH_PUBLICKEY_STATE_NONE && signatureState != SSH_PUBLICKEY_STATE_VALID) {
    return SSH_AUTH_DENIED;  // a signature that does not verify
  }
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) return SSH_AUTH_DENIED;
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  const std::string line = std::string(type != nullptr ? type : "?") + " " + base64;
  // The export allocated this text, so it is freed here once copied into `line`.
  ssh_string_free_char(base64);
  const std::string fingerprint = PublicKeyFingerprint(key);
  // Before the signature, an Accept only tells the client that the key would do.
  const bool proven = signatureState == SSH_PUBLICKEY_STATE_VALID;
  const int result = Answer(hooks_->publicKey(user, line, fingerprint, proven), user, proven);
  // Kept only for the key that completed the login, not for keys merely offered.
  if (authenticated_) keyFingerprint_ = fingerprint;
  return result;
}

// Gets the two steps of keyboard-interactive as separate messages: the request, answered with one
// prompt, and then the client's response, checked as a password. A return of 0 means the message
// has been answered here.
int SshConnection::OnMessage(ssh_message message) {
  if (ssh_message_type(message) != SSH_REQUEST_AUTH ||
      ssh_message_subtype(message) != SSH_AUTH_METHOD_INTERACTIVE || authenticated_) {
    return 1;  // the library's default answer: a refusal
  }
  if (ssh_message_auth_kbdint_is_response(message) == 0) {
    // The answer's message carries no user name: the question's does.
    const char* asking = ssh_message_auth_user(message);
    kbdintUser_ = asking != nullptr ? asking : "";
    const char* prompts[] = {"Password: "};
    // An echo of 0 asks the client not to show what is typed.
    char echo[] = {0};
    ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
    return 0;
  }
  const char* user = kbdintUser_.c_str();
  // Exactly one answer fits the one prompt; with any other number the login is refused.
  const char* answer = ssh_userauth_kbdint_getnanswers(session_) == 1
                           ? ssh_userauth_kbdint_getanswer(session_, 0)
                           : nullptr;
  if (answer != nullptr && OnPassword(user, answer) == SSH_AUTH_SUCCESS) {
    ssh_message_auth_reply_success(message, 0);
    return 0;
  }
  // The refusal names the methods the client may still try.
  ssh_message_auth_set_methods(message, kMethods);
  ssh_message_reply_default(message);
  return 0;
}

// Returning null refuses the channel. That happens before the login, for a second channel and when
// the library can't make one.
ssh_channel SshConnection::OnSessionChannel() {
  if (!authenticated_ || channel_ != nullptr) return nullptr;  // one channel a call
  channel_ = ssh_channel_new(session_);
  if (channel_ == nullptr) return nullptr;
  auto* callbacks = new ssh_channel_callbacks_struct{};
  // The library keeps this pointer, so the struct stays alive until the destructor has freed the
  // session.
  channelCallbacks_ = callbacks;
  callbacks->userdata = this;
  callbacks->channel_pty_request_function = CbPty;
  callbacks->channel_shell_request_function = CbShell;
  callbacks->channel_pty_window_change_function = CbWindowChange;
  callbacks->channel_exec_request_function = CbRefuseExec;
  callbacks->channel_subsystem_request_function = CbRefuseExec;
  callbacks->channel_env_request_function = CbRefuseEnv;
  callbacks->channel_eof_function = CbEof;
  callbacks->channel_close_function = CbClose;
  ssh_callbacks_init(callbacks);
  ssh_set_channel_callbacks(channel_, callbacks);
  return channel_;
}

// Accepts one pty request, and only before the shell. An unusable window size doesn't refuse it:
// the window just stays empty.
int SshConnection::OnPty(const char* term, int columns, int rows) {
  if (gotPty_ || shell_) return 1;
  gotPty_ = true;
  pty_.terminalType = PtyTerminalType(term != nullptr ? term : "");
  pty_.window = PtyWindow(columns, rows);
  return 0;
}

// Completes the second condition of Start's loop. A second shell request is refused.
int SshConnection::OnShell() {
  // A call needs a terminal: without a pty (ssh -T) there is none to draw the board on.
  if (!gotPty_ || shell_) return 1;
  shell_ = true;
  return 0;
}

// An unusable size leaves the last good window in place.
int SshConnection::OnWindowChange(int columns, int rows) {
  if (const auto window = PtyWindow(columns, rows)) pty_.window = window;
  return 0;
}

void SshConnection::OnChannelEnd() { channelEnded_ = true; }

// Bytes in data_, keys_ or the library's buffer have already left the socket, which no longer
// signals them. The eventfd keeps inputFd() readable until they are taken, so this has to run
// after input has been added or used up.
void SshConnection::MarkReady() {
  const bool waiting = !ended_ && (!data_.empty() || !keys_.empty() ||
                                   (channel_ != nullptr && ssh_channel_poll(channel_, 0) > 0));
  // pendingSet_ mirrors the eventfd, so only a change costs a system call.
  if (waiting == pendingSet_) return;
  if (waiting) {
    const std::uint64_t one = 1;
    pendingSet_ = ::write(pendingFd_, &one, sizeof one) == sizeof one;
  } else {
    // Reading an eventfd sets its counter back to 0 and so ends its readiness.
    std::uint64_t count = 0;
    (void)::read(pendingFd_, &count, sizeof count);
    pendingSet_ = false;
  }
}

bool SshConnection::Pump(int timeoutMs, bool* interrupted) {
  // Cleared so that an EINTR from an earlier call isn't taken for a signal during this one.
  errno = 0;
  const int rc = ssh_event_dopoll(event_, timeoutMs);
  const bool signal = rc == SSH_ERROR && errno == EINTR;
  if (interrupted != nullptr) *interrupted = signal;
  // A signal is no failure: the poll was cut short, but the connection may be fine. A timeout
  // isn't one either.
  if (rc == SSH_ERROR && !signal) return false;
  return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

// Adds one block to data_ and returns 1, or 0 when nothing came, or -1 once the line has ended. A
// negative timeout still gives 0 after one slice, and ReadKey and ReadBytes then call again.
int SshConnection::Fill(int timeoutMs) {
  if (ended_) return -1;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    char block[kReadBlock];
    // Read before the checks for an end, so that the caller's last bytes are delivered before the
    // -1.
    const int n = ssh_channel_read_nonblocking(channel_, block, sizeof block, 0);
    if (n > 0) {
      data_.append(block, static_cast<std::size_t>(n));
      return 1;
    }
    if (n == SSH_ERROR || channelEnded_ || ssh_channel_is_eof(channel_) != 0 ||
        ssh_channel_is_closed(channel_) != 0) {
      ended_ = true;
      // Keys not yet handed out are dropped when the line ends.
      keys_.clear();
      return -1;
    }
    const int left = timeoutMs < 0 ? kSliceMs : std::min(MsLeft(deadline), kSliceMs);
    bool interrupted = false;
    if (!Pump(left, &interrupted)) {
      ended_ = true;
      keys_.clear();
      return -1;
    }
    if (interrupted) return 0;  // a signal: the caller looks at the clocks
    // Tested before the deadline: bytes that arrived in the last slice still count.
    if (ssh_channel_poll(channel_, 0) > 0) continue;
    if (timeoutMs >= 0 && MsLeft(deadline) == 0) return 0;
    if (timeoutMs < 0) return 0;
  }
}

// One deadline, set at the start, covers both loops, and running out of it ends the line.
void SshConnection::Write(std::string_view bytes) {
  const Clock::time_point stall = Clock::now() + std::chrono::milliseconds(kSendStallMs);
  while (!ended_ && !bytes.empty()) {
    const std::uint32_t room = ssh_channel_window_size(channel_);
    // With 100000 bytes to send and a window of 40000, the first chunk is 32768 and the next 7232,
    // unless the window has grown meanwhile. At 0 the loop pumps, which lets the client's window
    // updates in.
    const std::size_t chunk = std::min<std::size_t>({bytes.size(), room, 32768});
    if (chunk > 0) {
      const int n = ssh_channel_write(channel_, bytes.data(), static_cast<std::uint32_t>(chunk));
      if (n < 0) {
        ended_ = true;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      if (n > 0) continue;
    }
    if (MsLeft(stall) == 0 || !Pump(kSliceMs)) ended_ = true;  // a caller who stopped reading
  }
  // What the library holds goes out too, within the same limit.
  while (!ended_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    if (MsLeft(stall) == 0 || !Pump(kSliceMs)) ended_ = true;
  }
  if (ended_) keys_.clear();
}

// Only fills out_; nothing leaves before a Flush, which the reading methods also do first.
void SshConnection::Send(std::string_view bytes) {
  if (ended_) return;
  out_.reserve(out_.size() + bytes.size() + 16);
  for (const char c : bytes) {
    // sentCr_ lasts between calls, so "a\r" followed by "\n" in the next call goes out as "a\r\n",
    // with no second CR.
    if (c == '\n' && !sentCr_) out_ += '\r';
    out_ += c;
    sentCr_ = c == '\r';
  }
}

void SshConnection::Flush() {
  if (ended_ || out_.empty()) return;
  std::string out;
  // Emptied before the write, so a failed write leaves nothing behind to be sent again.
  out.swap(out_);
  Write(out);
}

// Skips the CR LF translation of Send. Flushing first keeps earlier text ahead of these bytes.
bool SshConnection::SendBytes(std::string_view bytes) {
  Flush();
  Write(bytes);
  return !ended_;
}

void SshConnection::HangUp() {
  if (session_ == nullptr) {
    ended_ = true;
    return;
  }
  Flush();
  if (channel_ != nullptr && !ended_) {
    // The exit status and the end of output have to go before the close, after which the channel
    // carries nothing more.
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
  }
  // Remembered because ended_ is set before the wait. A line that was already dead skips the wait
  // and goes straight to Disconnect.
  const bool open = !ended_;
  ended_ = true;
  keys_.clear();
  // The client shows what came before the channel's close once it closes its side too; a
  // disconnect before that may cut the last screen off. It gets a moment for that.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
  while (open && !channelEnded_ && MsLeft(deadline) > 0) {
    if (!Pump(std::min(kSliceMs, MsLeft(deadline)))) break;
  }
  Disconnect();
}

void SshConnection::Disconnect() {
  if (session_ == nullptr) return;
  // The library frees the session's channels as it disconnects.
  ssh_disconnect(session_);
  channel_ = nullptr;
}

// Gives up to `size` raw bytes, 0 on a timeout or -1 at the end. Bytes already in data_ are still
// handed out after the line has ended, and what doesn't fit stays for the next read.
long SshConnection::ReadBytes(char* buffer, std::size_t size, int timeoutMs) {
  Flush();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (data_.empty()) {
    if (ended_) return -1;
    const int got = Fill(timeoutMs < 0 ? -1 : MsLeft(deadline));
    if (got < 0) return -1;
    if (got == 0 && timeoutMs >= 0 && MsLeft(deadline) == 0) {
      MarkReady();
      return 0;
    }
  }
  const std::size_t n = std::min(size, data_.size());
  std::copy_n(data_.data(), n, buffer);
  data_.erase(0, n);
  lastKey_ = Clock::now();  // a caller sending a file is no idle caller
  MarkReady();
  return static_cast<long>(n);
}

// Reports a row count once: after 24, a change to 50 rows gives 50 on the next call and then
// nothing. A change of columns alone gives nothing.
std::optional<int> SshConnection::TakeWindowRows() {
  if (!pty_.window || rowsTaken_ == pty_.window->rows) return std::nullopt;
  rowsTaken_ = pty_.window->rows;
  return pty_.window->rows;
}

// Sends the standard cursor position query and searches data_ for the reply. Fill appends to
// data_, so a reply split over packets is whole on a later round.
bool SshConnection::ProbeCursor(int waitMs) {
  if (ended_) return false;
  Send("\x1b[6n");
  Flush();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (TakeCursorReport(data_)) {
      MarkReady();
      return true;
    }
    const int left = MsLeft(deadline);
    if (left == 0 || Fill(left) < 0) return false;
  }
}

// Decodes all of data_ at once and returns one key; the others wait in keys_ for later calls.
KeyEvent SshConnection::ReadKey(int timeoutMs) {
  Flush();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::vector<Key> decoded;
  auto take = [&] {
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
    decoded.clear();
  };
  while (keys_.empty()) {
    if (ended_) return {KeyStatus::Ended, {}};
    if (!data_.empty()) {
      // CR LF, CR NUL and a lone LF are one Enter, as a terminal's Enter is one CR.
      for (const char c : data_) {
        // Kept in a member because a CR and its LF can come in different blocks. "\r\n\n" makes
        // two Enters: the first LF belongs to the CR, the second stands alone.
        const bool wasAfterCr = afterCr_;
        afterCr_ = c == '\r';
        if ((c == '\n' || c == '\0') && wasAfterCr) continue;
        decoder_.Feed(static_cast<std::uint8_t>(c == '\n' ? '\r' : c), decoded);
      }
      data_.clear();
      take();
      continue;
    }
    // A half-read escape sequence gets its own short wait, even if that outlasts the caller's
    // timeout.
    const int wait = decoder_.pending() ? kSequenceWaitMs : timeoutMs < 0 ? -1 : MsLeft(deadline);
    const int got = Fill(wait);
    if (got > 0) continue;
    // No more of the sequence came, so the decoder gives up what it holds, as for an Esc pressed
    // by itself. At the end of the line those last keys are still delivered.
    if (decoder_.pending() && (got < 0 || wait == kSequenceWaitMs)) {
      decoder_.Flush(decoded);
      take();
      if (got < 0) break;
      continue;
    }
    if (got < 0) return {KeyStatus::Ended, {}};
    if (timeoutMs >= 0 && MsLeft(deadline) == 0) {
      MarkReady();
      return {KeyStatus::Timeout, {}};
    }
  }
  if (keys_.empty()) return {KeyStatus::Ended, {}};
  const Key key = keys_.front();
  keys_.pop_front();
  lastKey_ = Clock::now();
  MarkReady();
  return {KeyStatus::Key, key};
}

}  // namespace bbshost
