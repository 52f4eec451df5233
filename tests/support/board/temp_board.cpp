#include "tests/support/board/temp_board.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>

#include "examples/board/builder/board_build.h"

extern char** environ;

namespace testsupport {

namespace {

std::optional<std::string> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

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
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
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
  result.out = Slurp(outName).value_or("");
  result.err = Slurp(errName).value_or("");
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

TempBoard::TempBoard() {
  char name[] = "/tmp/corvane-board-XXXXXX";
  if (!::mkdtemp(name)) {
    std::perror("TempBoard: mkdtemp");
    std::abort();
  }
  root_ = name;
  std::filesystem::create_directories(root_ + "/src");
}

TempBoard::~TempBoard() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempBoard::Source(const std::string& name, std::string_view text) const {
  Spill(root_ + "/src/" + name, text);
}

std::string TempBoard::Build(const std::string& sourceDir) const {
  std::string error;
  if (!board::BuildBoard(sourceDir.empty() ? root_ + "/src" : sourceDir, BoardDir(), &error))
    return error.empty() ? "build failed" : error;
  return {};
}

bool TempBoard::Exists(const std::string& relative) const {
  return std::filesystem::exists(Host(relative));
}

std::optional<std::string> TempBoard::Read(const std::string& relative) const {
  return Slurp(Host(relative));
}

void TempBoard::Write(const std::string& relative, std::string_view bytes) const {
  Spill(Host(relative), bytes);
}

std::vector<EnvSetting> TempBoard::Environment() const {
  // board.env lines read: export NAME='value' (a quote inside is written '\'').
  std::vector<EnvSetting> settings;
  std::istringstream lines(Slurp(BoardDir() + "/board.env").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "export ";
    if (line.rfind(prefix, 0) != 0) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(prefix.size(), eq - prefix.size());
    std::string value;
    bool quoted = false;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
      if (line.compare(i, 4, "'\\''") == 0 && quoted) {
        value += '\'';
        i += 3;
      } else if (line[i] == '\'') {
        quoted = !quoted;
      } else {
        value += line[i];
      }
    }
    settings.push_back({name, value});
  }
  return settings;
}

}  // namespace testsupport
