#include "hosts/bbshost/services/zmodem_receiver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace bbshost {

namespace {

using Clock = std::chrono::steady_clock;

// What the relay holds for rz before it stops reading the line: rz reads steadily, so a full
// buffer means it is stuck.
constexpr std::size_t kMaxPendingToProgram = 64 * 1024;
constexpr int kSliceMs = 100;
// Eight CANs stop a ZMODEM sender; the backspaces erase them from a terminal that shows them.
constexpr std::string_view kCancel =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct FolderFiles {
  int regular = 0;
  int other = 0;
  std::string name;   // of the (last) regular file
  long long size = 0; // of the largest regular file
};

FolderFiles Look(const std::string& folder) {
  FolderFiles files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) {
      ++files.other;
      continue;
    }
    ++files.regular;
    files.name = entry->d_name;
    if (info.st_size > files.size) files.size = info.st_size;
  }
  ::closedir(dir);
  return files;
}

// Ends the program: asked first, forced after a moment.
int Stop(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return status;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 20; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads and drops what the sender still sends (the end of the protocol, or what follows a
// cancel) until it has been quiet for `quietMs`, at most `capMs`, so that it does not turn up
// as keys at the next prompt.
void DrainLine(Connection& line, int quietMs, int capMs) {
  const Clock::time_point start = Clock::now();
  char buffer[4096];
  while (MsSince(start) < capMs) {
    const long n = line.ReadBytes(buffer, sizeof buffer, quietMs);
    if (n <= 0) return;
  }
}

}  // namespace

ZmodemResult ReceiveZmodem(Connection& line, const std::string& program,
                           const std::string& folder, const ZmodemLimits& limits,
                           const std::function<void()>& tick) {
  ZmodemResult result;
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    result.detail = "no socket pair for " + program;
    return result;
  }
  // Everything the child needs is made before the fork: after it only exec-safe calls run.
  const std::vector<std::string> words = {program,     "--binary",         "--quiet",
                                          "--restricted", "--protect",     "--keep-uppercase",
                                          "--zmodem"};
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The child writes the exec's errno here when the program can't be run; a successful exec
  // closes it empty. rz's own exit code 127 (a name it refuses) is then told from a program
  // that is not there.
  int execPipe[2] = {-1, -1};
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    if (devNull >= 0) ::close(devNull);
    result.detail = "can't start " + program;
    return result;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(execPipe[0]);
    ::close(execPipe[1]);
    if (devNull >= 0) ::close(devNull);
    result.detail = "can't start " + program;
    return result;
  }
  if (pid == 0) {
    ::dup2(pair[1], STDIN_FILENO);
    ::dup2(pair[1], STDOUT_FILENO);
    if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    // The program gets the relay's socket and nothing else of the host: not the caller's line,
    // which must end when the host hangs up, nor the board's files. The exec pipe moves to
    // descriptor 3 (close-on-exec) and stays until the exec.
    ::dup3(execPipe[1], 3, O_CLOEXEC);
    ::close_range(4, ~0U, 0);
    int why = 0;
    if (::chdir(folder.c_str()) != 0) {
      why = errno;
    } else {
      ::execvp(argv[0], argv.data());
      why = errno;
    }
    (void)!::write(3, &why, sizeof why);
    ::_exit(127);
  }
  ::close(pair[1]);
  ::close(execPipe[1]);
  if (devNull >= 0) ::close(devNull);
  int execError = 0;
  {
    ssize_t n = 0;
    while ((n = ::read(execPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof execError)) execError = 0;
    ::close(execPipe[0]);
  }
  const int rz = pair[0];
  ::fcntl(rz, F_SETFL, ::fcntl(rz, F_GETFL) | O_NONBLOCK);

  const Clock::time_point start = Clock::now();
  Clock::time_point lastFromCaller = start;
  Clock::time_point lastLook = start;
  std::string toProgram;
  long long fromCaller = 0;
  // The sender's bytes carry the file with its protocol around it; far more than the file's own
  // size means the sender is not sending a file of that size.
  const long long maxFromCaller = 2LL * limits.maxBytes + 1024 * 1024;
  bool programOutputEnded = false;
  bool exited = false;
  int status = 0;
  ZmodemStatus failure = ZmodemStatus::Received;  // Received: no failure (yet)
  char buffer[16384];

  while (failure == ZmodemStatus::Received && !programOutputEnded) {
    if (tick) tick();
    if (MsSince(start) >= 1000LL * limits.totalSeconds) {
      failure = ZmodemStatus::TimedOut;
      result.detail = "the transfer took longer than " + std::to_string(limits.totalSeconds) + " s";
      break;
    }
    if (MsSince(lastFromCaller) >= 1000LL * limits.idleSeconds) {
      failure = ZmodemStatus::TimedOut;
      result.detail = "the sender was silent for " + std::to_string(limits.idleSeconds) + " s";
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = pollfd{rz, static_cast<short>(POLLIN | (toProgram.empty() ? 0 : POLLOUT)), 0};
    const bool readLine = toProgram.size() < kMaxPendingToProgram;
    const int lineFd = line.inputFd();
    if (readLine && lineFd >= 0) fds[count++] = pollfd{lineFd, POLLIN, 0};
    (void)::poll(fds, count, lineFd >= 0 || !readLine ? kSliceMs : 10);

    const bool lineReady =
        lineFd < 0 || (count > 1 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
    if (readLine && lineReady) {
      const long n = line.ReadBytes(buffer, sizeof buffer, 0);
      if (n < 0) {
        failure = ZmodemStatus::LineEnded;
        result.detail = "the caller hung up";
        break;
      }
      if (n > 0) {
        toProgram.append(buffer, static_cast<std::size_t>(n));
        fromCaller += n;
        lastFromCaller = Clock::now();
        if (fromCaller > maxFromCaller) {
          failure = ZmodemStatus::TooLarge;
          result.detail = "the sender sent more than " + std::to_string(maxFromCaller) + " bytes";
          break;
        }
      }
    }
    if (!toProgram.empty()) {
      const ssize_t n = ::send(rz, toProgram.data(), toProgram.size(), MSG_NOSIGNAL);
      if (n > 0) toProgram.erase(0, static_cast<std::size_t>(n));
      // A program that stopped reading has ended or is ending: its exit status tells.
    }
    for (;;) {
      const ssize_t n = ::recv(rz, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!line.SendBytes(std::string_view(buffer, static_cast<std::size_t>(n)))) {
          failure = ZmodemStatus::LineEnded;
          result.detail = "the caller hung up";
        }
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        programOutputEnded = true;
      }
      break;
    }
    if (failure != ZmodemStatus::Received) break;
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited) programOutputEnded = true;
    if (MsSince(lastLook) >= 200 || programOutputEnded) {
      lastLook = Clock::now();
      const FolderFiles files = Look(folder);
      if (files.size > limits.maxBytes) {
        failure = ZmodemStatus::TooLarge;
        result.detail = "the file grew past " + std::to_string(limits.maxBytes) + " bytes";
      }
    }
  }

  if (failure == ZmodemStatus::Received) {
    // The program closed its output: it ends by itself in a moment.
    for (int i = 0; !exited && i < 40; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  if (!exited) status = Stop(pid);
  ::close(rz);

  if (failure != ZmodemStatus::Received) {
    result.status = failure;
    if (failure != ZmodemStatus::LineEnded) {
      line.SendBytes(kCancel);
      DrainLine(line, 500, 3000);
    }
    return result;
  }
  // The sender's last bytes ("OO") follow the end of the protocol.
  DrainLine(line, 300, 2000);

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.status = ZmodemStatus::Failed;
    char text[96];
    if (execError != 0) {
      result.detail = "can't run the receiving program " + program + " (" +
                      std::strerror(execError) + ")";
      return result;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      // rz ends so when it refuses the sender's name (a leading ".", say).
      std::snprintf(text, sizeof text,
                    "the receiving program refused the sender's file name (exit code 127)");
    } else if (WIFEXITED(status)) {
      std::snprintf(text, sizeof text, "the receiving program ended with %d", WEXITSTATUS(status));
    } else {
      std::snprintf(text, sizeof text, "the receiving program was stopped by signal %d",
                    WTERMSIG(status));
    }
    result.detail = text;
    return result;
  }
  const FolderFiles files = Look(folder);
  if (files.size > limits.maxBytes) {
    result.status = ZmodemStatus::TooLarge;
    result.detail = "the file is larger than " + std::to_string(limits.maxBytes) + " bytes";
  } else if (files.regular == 0 && files.other == 0) {
    result.status = ZmodemStatus::NothingReceived;
    result.detail = "no file was received";
  } else if (files.regular != 1 || files.other != 0) {
    result.status = ZmodemStatus::Failed;
    result.detail = "more than one file was sent";
  } else {
    result.status = ZmodemStatus::Received;
    result.name = files.name;
    result.size = static_cast<long>(files.size);
  }
  return result;
}

}  // namespace bbshost
