// bbshost --listen as a process of a test: started on a board with its standard error in a file
// (where it prints its port), optionally under libfaketime, and stopped with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Forks and runs `program --board BOARD --listen 0`, standard error into `errPath`; with a
// `fakeTime` (libfaketime's FAKETIME), libfaketime itself is preloaded rather than run through
// its wrapper, so that SIGTERM reaches the listener. The child's pid, or -1.
inline pid_t SpawnListener(const std::string& program, const std::string& board,
                           const std::string& errPath, const char* fakeTimeLibrary = nullptr,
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
  ::execl(program.c_str(), program.c_str(), "--board", board.c_str(), "--listen", "0",
          static_cast<char*>(nullptr));
  ::_exit(127);
}

// Forks and runs `program --board BOARD ARGS...`, standard error into `errPath`.
inline pid_t SpawnListenerWith(const std::string& program, const std::string& board,
                               const std::string& errPath, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--board"),
                          const_cast<char*>(board.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}
