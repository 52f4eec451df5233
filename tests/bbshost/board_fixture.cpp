/*
 * Sets up a throwaway board for the end-to-end tests and gives them access to its files and to the
 * host program. The constructor does all the set-up, and the other methods only build on the paths
 * it stored. The two free functions decode little-endian integers from file bytes.
 */
#include "board_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

FixtureBoard::FixtureBoard() : root_(dir_.Path()) {
  board_ = root_ + "/board";
  modules_ = root_ + "/modules";
  if (testsupport::RunProgram(MKBOARD_BIN, {FIXTURE_DIR, board_}).exitCode != 0) std::abort();
  std::filesystem::create_directories(modules_);
  // A link is made even if its target does not exist; that would only show when something opens
  // it.
  std::filesystem::create_symlink(HOSTPROBE_SO, modules_ + "/HOSTPROBE.so");
  if (haveInit()) std::filesystem::create_symlink(INIT_SO, modules_ + "/INIT.so");
  if (havePager()) {
    std::filesystem::create_symlink(PAGER_SO, modules_ + "/PAGER.so");
    std::filesystem::create_symlink(PLOVERN_SO, modules_ + "/Plovern.so");
  }
  // Append mode keeps whatever the board builder put in the file, and the temporary stream is
  // closed by the end of the statement, before any run reads it.
  std::ofstream(board_ + "/BOARD.INI", std::ios::app) << "[Board]\nModuleDir=" << modules_ << "\n";
}

FixtureBoard::~FixtureBoard() = default;

bool FixtureBoard::haveInit() const { return std::string(INIT_SO).size() > 0; }
bool FixtureBoard::havePager() const { return std::string(PAGER_SO).size() > 0; }

std::string FixtureBoard::Read(const std::string& name) const {
  std::ifstream in(name[0] == '/' ? name : board_ + "/" + name, std::ios::binary);
  std::stringstream s;
  // A file that did not open inserts nothing, hence the empty result.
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
  // The arguments are shell words, so the command goes through the shell.
  return testsupport::RunProgram("/bin/sh", {"-c", Command(arguments)}, {}, {}, keys);
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: 78 56 34 12 gives 0x12345678. The cast stops bytes from 0x80
  // up sign-extending, and at() throws past the end.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return v;
}

std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}
