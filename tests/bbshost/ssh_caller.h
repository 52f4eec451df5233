// A caller through Debian's OpenSSH client: `ssh -tt` (a pty asked for, though the test's pipes
// are no terminal) with the test's own known-hosts file and no configuration, its password
// typed by sshpass; what arrives is kept, and waits for text are bounded in time.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// The ssh options every test call has: no configuration, the test's known-hosts file (a key
// seen first is added to it), no escape character, and the server's port.
[[nodiscard]] std::vector<std::string> SshOptions(const std::string& knownHosts, int port);

class SshCaller {
 public:
  SshCaller() = default;
  ~SshCaller();
  SshCaller(const SshCaller&) = delete;
  SshCaller& operator=(const SshCaller&) = delete;

  // Starts ssh as `user` with `extra` options; `password` empty: no sshpass (BatchMode).
  [[nodiscard]] bool Start(const std::string& knownHosts, int port, const std::string& user,
                           const std::string& password, const std::vector<std::string>& extra = {});
  void Send(std::string_view bytes);
  // Reads until the text received since the last Mark holds `text`; false after `timeoutMs`
  // or when ssh's output ended first.
  [[nodiscard]] bool WaitFor(std::string_view text, int timeoutMs = 20000);
  // Waits for ssh to end; its exit code, -1 when it did not end in time (it is killed then).
  int WaitExit(int timeoutMs = 20000);
  void Mark() { mark_ = text_.size(); }
  [[nodiscard]] const std::string& text() const { return text_; }
  // ssh's own messages (standard error), read when it has ended.
  [[nodiscard]] std::string errors() const;
  // Runs sz with `files` (in `dir`) on ssh's own standard input and output, so that its bytes
  // cross the SSH channel as they are; sz's exit code (-1: it did not end within 60 s).
  int RunSz(const std::vector<std::string>& files, const std::string& dir);

 private:
  bool ReadSome(int timeoutMs);

  pid_t pid_ = -1;
  int toSsh_ = -1;
  int fromSsh_ = -1;
  std::string errPath_;
  std::string text_;
  std::size_t mark_ = 0;
  bool ended_ = false;
};
