#include "tests/support/board/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/board/temp_dir.h"

extern char** environ;

namespace testsupport {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::vector<EnvSetting>& env) {
  char outName[] = "/tmp/corvane-run-out-XXXXXX";
  char errName[] = "/tmp/corvane-run-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  RunResult result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    for (const EnvSetting& e : env) {
      if (e.value)
        ::setenv(e.name.c_str(), e.value->c_str(), 1);
      else
        ::unsetenv(e.name.c_str());
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (pid > 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  ::close(outFd);
  ::close(errFd);
  result.out = ReadHostFile(outName).value_or("");
  result.err = ReadHostFile(errName).value_or("");
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

}  // namespace testsupport
