// bbshost --listen as a process of a test: started on a board with its standard error in a file
// (where it prints its port), optionally under libfaketime, and stopped with SIGTERM. Every test
// that starts a listener of its own starts, waits for and stops it through these.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Forks and runs `program --board BOARD ARGS...`, standard error into `errPath`; with a
// `fakeTime` (libfaketime's FAKETIME), libfaketime itself is preloaded rather than run through
// its wrapper, so that SIGTERM reaches the listener. The child's pid, or -1.
inline pid_t SpawnListenerWith(const std::string& program, const std::string& board,
                               const std::string& errPath, const std::vector<std::string>& args,
                               const char* fakeTimeLibrary = nullptr,
                               const char* fakeTime = nullptr) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  if (fakeTime != nullptr) {
    ::setenv("LD_PRELOAD", fakeTimeLibrary, 1);
    ::setenv("FAKETIME", fakeTime, 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1", 1);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--board"),
                          const_cast<char*>(board.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// `program --board BOARD --listen 0`, as SpawnListenerWith.
inline pid_t SpawnListener(const std::string& program, const std::string& board,
                           const std::string& errPath, const char* fakeTimeLibrary = nullptr,
                           const char* fakeTime = nullptr) {
  return SpawnListenerWith(program, board, errPath, {"--listen", "0"}, fakeTimeLibrary, fakeTime);
}

// The port that the listener writing its standard error to `errPath` listens on, once it says
// so; 0 when it has not within `seconds`.
inline int WaitForListenerPort(const std::string& errPath, int seconds = 10) {
  constexpr char kListening[] = "listening on 127.0.0.1:";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(errPath, std::ios::binary);
    std::stringstream said;
    said << in.rdbuf();
    const std::string text = said.str();
    if (const auto at = text.find(kListening); at != std::string::npos)
      return std::atoi(text.c_str() + at + std::strlen(kListening));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Waits for the process `pid` to end; its exit code, or -1 when it ended by a signal or had to be
// killed (SIGKILL) after `seconds`.
inline int WaitProcessExit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Stops the listener `pid` with SIGTERM, waiting up to 20 seconds for it (then SIGKILL). Its exit
// code; -1 when it had to be killed or ended by a signal.
inline int StopListener(pid_t pid) {
  ::kill(pid, SIGTERM);
  return WaitProcessExit(pid, 20);
}
