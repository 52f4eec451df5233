/*
 * Runs a program as a child process whose three standard streams are plain files in a temporary
 * folder, then loads the two output files into the result. The input file is written before the
 * fork, and the output is read only after the wait, when the child has ended. Since no pipes are
 * used, a child that writes a lot can't block on a parent that is waiting for it.
 */
#include "tests/support/board/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/board/temp_dir.h"

extern char** environ;

namespace testsupport {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::vector<EnvSetting>& env,
                     std::string_view input) {
  // Standard input, output and error are files in a folder of the run's own.
  const TempDir files("corvane-run");
  const std::string inName = files.Join("in");
  const std::string outName = files.Join("out");
  const std::string errName = files.Join("err");
  RunResult result;
  // A failure before the fork returns the untouched result: exit code -1 and no output, the same
  // code as for a program ended by a signal.
  if (!WriteHostFile(inName, input)) return result;
  const int outFd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int inFd = ::open(inName.c_str(), O_RDONLY | O_CLOEXEC);
  if (outFd < 0 || errFd < 0 || inFd < 0) {
    for (int fd : {outFd, errFd, inFd})
      if (fd >= 0) ::close(fd);
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::dup2(inFd, 0);
    // Changed after the fork, so the test process keeps its own environment.
    for (const EnvSetting& e : env) {
      if (e.value)
        ::setenv(e.name.c_str(), e.value->c_str(), 1);
      else
        ::unsetenv(e.name.c_str());
    }
    // The folder changes before execve, so a relative `program` is looked up from `cwd`. Exit code
    // 126 means the folder could not be entered, 127 that the program could not be started. _exit
    // skips the exit handlers and stream buffers the child copied from the test process.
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
  ::close(inFd);
  result.out = ReadHostFile(outName).value_or("");
  result.err = ReadHostFile(errName).value_or("");
  return result;
}

}  // namespace testsupport
