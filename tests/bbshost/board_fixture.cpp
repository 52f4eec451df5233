#include "board_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

FixtureBoard::FixtureBoard() {
  char pattern[] = "/tmp/bbshost-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root_ = pattern;
  board_ = root_ + "/board";
  modules_ = root_ + "/modules";
  const std::string build = std::string(MKBOARD_BIN) + " " FIXTURE_DIR " " + board_;
  if (std::system(build.c_str()) != 0) std::abort();
  std::filesystem::create_directories(modules_);
  std::filesystem::create_symlink(HOSTPROBE_SO, modules_ + "/HOSTPROBE.so");
  if (haveInit()) std::filesystem::create_symlink(INIT_SO, modules_ + "/INIT.so");
  if (havePager()) std::filesystem::create_symlink(PAGER_SO, modules_ + "/PAGER.so");
  std::ofstream(board_ + "/BOARD.INI", std::ios::app) << "[Board]\nModuleDir=" << modules_ << "\n";
}

FixtureBoard::~FixtureBoard() { std::filesystem::remove_all(root_); }

bool FixtureBoard::haveInit() const { return std::string(INIT_SO).size() > 0; }
bool FixtureBoard::havePager() const { return std::string(PAGER_SO).size() > 0; }

std::string FixtureBoard::Read(const std::string& name) const {
  std::ifstream in(name[0] == '/' ? name : board_ + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void FixtureBoard::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(name[0] == '/' ? name : board_ + "/" + name, std::ios::binary) << bytes;
}

bool FixtureBoard::Exists(const std::string& name) const {
  return std::filesystem::exists(name[0] == '/' ? name : board_ + "/" + name);
}

std::string FixtureBoard::Command(const std::string& arguments) const {
  return std::string(BBSHOST_BIN) + " --board " + board_ + " " + arguments;
}

RunResult FixtureBoard::Run(const std::string& arguments, const std::string& keys) const {
  Write("/" + root_.substr(1) + "/keys", keys);
  const std::string command = Command(arguments) + " <" + root_ + "/keys >" + root_ + "/out 2>" +
                              root_ + "/err";
  RunResult result;
  const int status = std::system(command.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Read(root_ + "/out");
  result.err = Read(root_ + "/err");
  return result;
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return v;
}

std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}
