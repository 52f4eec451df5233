// A tmux server of a test's own, for driving a program at a real terminal: the test starts a
// session named "t" (Run("new-session -d -s t ...")), types into its windows and reads their
// screens back. The server has a socket of its own, so tests never meet each other's windows or
// the user's, and it is ended with the object. Targets are tmux's: "t" is the session's current
// window, "t:1" its window 1.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace testsupport {

class Tmux {
 public:
  // `name` tells the tests' servers apart; the process id is added.
  explicit Tmux(const std::string& name) : socket_(name + "-" + std::to_string(::getpid())) {}
  ~Tmux() { Run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // A tmux command; what it printed.
  std::string Run(const std::string& arguments) {
    const std::string command =
        "TERM=xterm-256color tmux -L " + socket_ + " " + arguments + " 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }
  // The window's screen as text, or with its colours as SGR sequences.
  std::string Screen(const std::string& target, bool colours = false) {
    return Run("capture-pane -p " + std::string(colours ? "-e " : "") + "-t " + target);
  }
  // Polls the window until it shows `text`; `seen` gets the screen as last read.
  bool WaitFor(const std::string& target, const std::string& text, std::string* seen = nullptr,
               int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      screen = Screen(target);
      found = screen.find(text) != std::string::npos;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (seen != nullptr) *seen = screen;
    return found;
  }
  // Types the text as it stands; presses a key by its tmux name ("Enter", "M-c", "C-]").
  void Type(const std::string& target, const std::string& literal) {
    Run("send-keys -t " + target + " -l '" + literal + "'");
  }
  void Press(const std::string& target, const std::string& key) {
    Run("send-keys -t " + target + " " + key);
  }

 private:
  std::string socket_;
};

}  // namespace testsupport
