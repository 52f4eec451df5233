/*
 * Keeps a board's sources and its built output side by side in one temporary folder. Source fills
 * src/, Build passes src/ and board/ to the builder, and the file helpers then work on paths below
 * board/. Environment turns the built board.env into settings in the form RunProgram takes, so a
 * test builds first and asks for them afterwards.
 */
#include "tests/support/board/temp_board.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>

#include "examples/board/builder/board_build.h"

namespace testsupport {

namespace {

std::optional<std::string> Slurp(const std::string& path) { return ReadHostFile(path); }

void Spill(const std::string& path, std::string_view bytes) { WriteHostFile(path, bytes); }

}  // namespace

// dir_ is declared before root_, so the folder exists when its path is copied.
TempBoard::TempBoard() : dir_("corvane-board"), root_(dir_.Path()) {
  std::filesystem::create_directories(root_ + "/src");
}

TempBoard::~TempBoard() = default;

void TempBoard::Source(const std::string& name, std::string_view text) const {
  Spill(root_ + "/src/" + name, text);
}

std::string TempBoard::Build(const std::string& sourceDir) const {
  std::string error;
  // An empty string means success to the caller, so a failure without a message gets a text of its
  // own.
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
  // A missing board.env yields no settings rather than an error.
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
      // This check comes before the plain quote, because the sequence starts with one. For
      // 'it'\''s' the first quote opens, the four characters after "it" add a single quote, and
      // the last quote closes, giving it's. The loop's own step skips the fourth character.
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
