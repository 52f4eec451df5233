// A fixture board for running the built bbshost: a temporary directory with the board built by
// bbshost-mkboard from tests/bbshost/fixture, and a module directory holding HOSTPROBE and, when
// built, INIT, and PAGER with the split-screen chat it starts (as links), with the INI files the
// tests give them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"

using RunResult = testsupport::RunResult;

class FixtureBoard {
 public:
  FixtureBoard();
  ~FixtureBoard();
  FixtureBoard(const FixtureBoard&) = delete;
  FixtureBoard& operator=(const FixtureBoard&) = delete;

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] const std::string& board() const { return board_; }
  [[nodiscard]] const std::string& modules() const { return modules_; }
  [[nodiscard]] bool haveInit() const;
  [[nodiscard]] bool havePager() const;

  // A file under the board (or any path starting with "/"), whole; empty when missing.
  [[nodiscard]] std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  [[nodiscard]] bool Exists(const std::string& name) const;

  // Runs bbshost on the board with `keys` as standard input; `arguments` are shell words
  // (quote as needed).
  [[nodiscard]] RunResult Run(const std::string& arguments, const std::string& keys) const;

  // The shell command line that starts bbshost on the board.
  [[nodiscard]] std::string Command(const std::string& arguments) const;

 private:
  testsupport::TempDir dir_{"bbshost-e2e"};
  std::string root_;
  std::string board_;
  std::string modules_;
};

[[nodiscard]] std::uint32_t U32At(const std::string& bytes, std::size_t offset);
[[nodiscard]] std::uint16_t U16At(const std::string& bytes, std::size_t offset);
