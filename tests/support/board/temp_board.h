// Test fixtures around the sample-board builder: a temporary board per test, built from sources
// that the test writes, and a way to run a built program on it and collect what it did.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"

namespace testsupport {

// A temporary folder holding a board's sources (src/) and the board built from them (board/);
// removed with everything in it when the object goes.
class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  // Writes a source file (filecfg.txt, tree.txt, a listing text...) into src/.
  void Source(const std::string& name, std::string_view text) const;
  // Builds src/ (or `sourceDir`) into board/. Returns the builder's error, empty on success.
  [[nodiscard]] std::string Build(const std::string& sourceDir = {}) const;

  [[nodiscard]] const std::string& Root() const { return root_; }
  [[nodiscard]] std::string BoardDir() const { return root_ + "/board"; }
  // A host path inside the built board: Host("C/BBS/ALLFILES.LST").
  [[nodiscard]] std::string Host(const std::string& relative) const { return BoardDir() + "/" + relative; }

  [[nodiscard]] bool Exists(const std::string& relative) const;
  // The whole file, or nullopt when it does not exist.
  [[nodiscard]] std::optional<std::string> Read(const std::string& relative) const;
  void Write(const std::string& relative, std::string_view bytes) const;

  // The settings of the built board's board.env (DOSDRIVE_X, CORVANE).
  [[nodiscard]] std::vector<EnvSetting> Environment() const;

 private:
  TempDir dir_;
  std::string root_;
};

}  // namespace testsupport
