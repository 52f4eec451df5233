/*
 * Runs ssh as a child process on two pipes, with its standard error in a temporary file. Start
 * comes first: it sets the pipe ends, process id and file path the other methods use. Output is
 * read only inside WaitFor and WaitExit, which append it to one growing text, searched from a
 * movable mark. The destructor closes the pipes, ends a child not yet waited for and removes the
 * file.
 */
#include "ssh_caller.h"
#include "sz_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll takes a negative timeout as no limit: a passed deadline would let
  // ReadSome block for good.
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `pid` until `deadline`; its exit code, -1 when it was killed or did not end.
int WaitForExit(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (MsLeft(deadline) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> SshOptions(const std::string& knownHosts, int port) {
  return {"-F", "/dev/null", "-o", "UserKnownHostsFile=" + knownHosts, "-o",
          "StrictHostKeyChecking=accept-new", "-e", "none", "-p",
          std::to_string(port)};
}

SshCaller::~SshCaller() {
  if (toSsh_ >= 0) ::close(toSsh_);
  if (fromSsh_ >= 0) ::close(fromSsh_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    (void)WaitForExit(pid_, Clock::now() + std::chrono::seconds(5));
  }
  if (!errPath_.empty()) ::unlink(errPath_.c_str());
}

bool SshCaller::Start(const std::string& knownHosts, int port, const std::string& user,
                      const std::string& password, const std::vector<std::string>& extra) {
  std::vector<std::string> words;
  if (!password.empty()) words = {"sshpass", "-p", password};
  words.push_back("ssh");
  words.push_back("-tt");
  if (password.empty()) words.insert(words.end(), {"-o", "BatchMode=yes"});
  for (const std::string& option : SshOptions(knownHosts, port)) words.push_back(option);
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back(user + "@127.0.0.1");
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change before the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int in[2];
  int out[2];
  // Close-on-exec keeps the original pipe ends out of ssh and other children; a stray write end
  // held open would hide the end of file from the reader.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  char name[] = "/tmp/ssh-caller-err-XXXXXX";
  const int err = ::mkstemp(name);
  if (err < 0) return false;
  errPath_ = name;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err);
  toSsh_ = in[1];
  fromSsh_ = out[0];
  // After a failed spawn the id is unspecified; -1 keeps the destructor from signalling another
  // process.
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

void SshCaller::Send(std::string_view bytes) {
  while (!bytes.empty() && toSsh_ >= 0) {
    const ssize_t n = ::write(toSsh_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool SshCaller::ReadSome(int timeoutMs) {
  if (ended_) return false;
  pollfd poller{fromSsh_, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fromSsh_, buffer, sizeof buffer);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  text_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool SshCaller::WaitFor(std::string_view text, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The search restarts at the mark after each read, so text split over two reads is found:
    // "Your cho" then "ice: " matches "Your choice: ". It precedes the ended_ check, so a match in
    // the last output counts.
    if (text_.find(text, mark_) != std::string::npos) return true;
    if (ended_ || MsLeft(deadline) == 0) return false;
    (void)ReadSome(MsLeft(deadline));
  }
}

int SshCaller::WaitExit(int timeoutMs) {
  // Output is drained first, since ssh could block on a full pipe and not exit; the same deadline
  // then bounds the wait for the process.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ended_ && MsLeft(deadline) > 0) (void)ReadSome(MsLeft(deadline));
  if (pid_ <= 0) return -1;
  const int code = WaitForExit(pid_, deadline);
  // The process is reaped and its id may be reused, so the destructor must not signal it; a second
  // call returns -1.
  pid_ = -1;
  return code;
}

std::string SshCaller::errors() const {
  std::ifstream in(errPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int SshCaller::RunSz(const std::vector<std::string>& files, const std::string& dir) {
  const pid_t pid = SpawnSz(files, dir, fromSsh_, toSsh_);
  if (pid < 0) return -1;
  const int code = WaitForExit(pid, Clock::now() + std::chrono::seconds(60));
  Mark();
  return code;
}
