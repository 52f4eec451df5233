/*
 * Checks a board's files one after another and gathers what is wrong as a list of problems, so
 * that one run shows as many as it can. The work is done by a Checker, whose steps share one
 * BoardCheck: the settings step fills in the paths and areas that the later steps read, and the
 * module and questionnaire steps prepare what menu entries and logon commands are looked up in.
 * CheckBoard runs the full sequence and stops early only when the settings can't be read.
 * CheckSettingsAndMenus runs just two steps and can fall back on the caller's settings.
 */
#include "hosts/bbshost/nodes/board_check.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_area.h"
#include "hostkit/loader.h"
#include "hosts/bbshost/board/message_base.h"
#include "hosts/bbshost/call/module_directory.h"
#include "hosts/bbshost/services/questionnaire.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/board/board_text.h"
#include "dos/ascii.h"

namespace bbshost {

namespace {

constexpr std::size_t kAkaRecordSize = 8;  // zone, net, node, point: u16 each
// Areas of this type need an address from AKA.COR, so they alone decide whether a missing or short
// address file matters.
constexpr std::uint8_t kNetmailType = 1;
constexpr char kQuestionFolder[] = "QUESTION";

// One run of the check. Except for Menus when it is given `instead`, the steps after Settings
// dereference out_.settings unchecked, so they may be called only once Settings has returned true.
class Checker {
 public:
  Checker(dos::FileSystem& fs, std::string boardDir) : fs_(fs), boardDir_(std::move(boardDir)) {}

  void Add(Severity severity, const std::string& file, int line, std::string text) {
    out_.problems.push_back({severity, Shown(file), line, std::move(text)});
  }
  // A parser's "line N: text" as a problem at that line of `file`.
  void AddParsed(const std::string& file, const std::string& error) {
    int line = 0;
    std::string text = error;
    if (error.rfind("line ", 0) == 0) {
      char* end = nullptr;
      const long number = std::strtol(error.c_str() + 5, &end, 10);
      if (end != nullptr && *end == ':' && number > 0) {
        line = static_cast<int>(number);
        text = std::string(end + 1);
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      }
    }
    Add(Severity::Error, file, line, text);
  }
  // A file read whole; nothing (with an error, or nothing when `mayLack`) when it can't be.
  std::optional<std::string> Read(const std::string& path, bool mayLack) {
    int error = 0;
    auto text = fs_.ReadWholeFile(path, dos::Share::DenyNone, &error);
    // Only a file that doesn't exist is excused by `mayLack`; one that is there but can't be
    // opened is still an error. The caller gets an empty result in both cases and can't tell them
    // apart.
    if (!text && !(mayLack && error == ENOENT)) {
      Add(Severity::Error, path, 0, "can't be read - " + dos::ErrorText(error));
    }
    return text;
  }

  bool Settings();  // false when there are no settings to check the rest by
  void Modules(const std::string& programModuleDir);
  // `instead`: the settings that name the menu file, when BOARD.INI did not read.
  void Menus(bool withModules, const BoardSettings* instead = nullptr);
  void Logon();
  void Questionnaires();
  void Users();
  void FileAreas();
  void Akas();
  void MessageAreas();
  void ActivityLog();

  // Moves the result out, so it has to be the last call on a Checker.
  BoardCheck Take() { return std::move(out_); }

 private:
  // A file's name as shown: relative to the board when it lies inside it.
  std::string Shown(const std::string& path) {
    std::string host = fs_.HostPath(path).value_or(path);
    // The slash test keeps a sibling with a longer name from passing as part of the board: with
    // the board in /bbs/one, "/bbs/one/MENUS.INI" is shown as "MENUS.INI", but
    // "/bbs/one2/MENUS.INI" stays whole.
    if (host.size() > boardDir_.size() && host.compare(0, boardDir_.size(), boardDir_) == 0 &&
        host[boardDir_.size()] == '/') {
      host.erase(0, boardDir_.size() + 1);
    }
    return host;
  }
  // Whether the module a command names is in the module folder; a problem at `file`:`line`
  // when it is not.
  void NeedModule(const std::string& command, const std::string& file, int line) {
    // There is no loader when Modules has not run or found no usable folder. The folder's own
    // error is enough then, and a warning for each command would only repeat it.
    if (!loader_) return;
    const auto words = hostkit::SplitCommandWords(command);
    if (words.empty()) return;
    // Only the first word names the module; the rest of the command is its arguments and isn't
    // looked at.
    if (!loader_->FindModule(words[0])) {
      Add(Severity::Warning, file, line,
          "module " + Printable(words[0]) + " is not in the module folder " + out_.moduleDir +
              "; the command fails when it is run");
    }
  }

  dos::FileSystem& fs_;
  std::string boardDir_;
  BoardCheck out_;
  // Empty until Modules has settled on a folder.
  std::optional<hostkit::ModuleLoader> loader_;
  std::vector<std::string> questionnaires_;  // upper case, those that parse
};

bool Checker::Settings() {
  const std::string path = boardDir_ + "/BOARD.INI";
  const auto text = Read(path, false);
  if (!text) return false;
  SettingsResult parsed = ParseSettings(*text);
  if (!parsed.settings) {
    AddParsed(path, parsed.error);
    return false;
  }
  // Paths are resolved before the settings are stored, so the later steps can put file names
  // straight after systemPath and userBasePath.
  ResolvePaths(*parsed.settings, boardDir_);
  out_.settings = std::move(parsed.settings);
  return true;
}

void Checker::Modules(const std::string& programModuleDir) {
  std::string error;
  out_.moduleDir = PrepareModuleDirectory(*out_.settings, boardDir_, programModuleDir, &error);
  if (out_.moduleDir.empty()) {
    // With no folder there is nothing to load, so loader_ stays empty and the later steps skip
    // their module lookups.
    Add(Severity::Error, boardDir_ + "/BOARD.INI", 0, error);
    return;
  }
  // The slash is added before the loader gets the folder, and the warnings in NeedModule print the
  // same form.
  if (out_.moduleDir.back() != '/') out_.moduleDir += '/';
  loader_.emplace(out_.moduleDir);
  for (const std::string& name : ModuleNames(out_.moduleDir)) {
    const hostkit::LoadResult checked = loader_->Check(name);
    if (checked.ran()) continue;
    // The loader's text starts with the file's path, which the problem names already.
    std::string text = checked.error;
    if (!checked.path.empty() && text.rfind(checked.path + " ", 0) == 0) text.erase(0, checked.path.size() + 1);
    Add(Severity::Error, checked.path.empty() ? out_.moduleDir : checked.path, 0, text);
  }
}

void Checker::Menus(bool withModules, const BoardSettings* instead) {
  // `instead` is consulted first because out_.settings is empty when BOARD.INI did not parse.
  const std::string path = boardDir_ + "/" + (instead != nullptr ? instead : &*out_.settings)->menuFile;
  const auto text = Read(path, false);
  if (!text) return;
  MenuSetResult parsed = ParseMenus(*text);
  if (!parsed.menus) {
    AddParsed(path, parsed.error);
    return;
  }
  for (const auto& [name, menu] : parsed.menus->menus) {
    for (const MenuEntry& entry : menu.entries) {
      if (entry.action == MenuAction::Module && withModules) NeedModule(entry.argument, path, entry.line);
      // The lookup needs questionnaires_ to be filled already. In a check of settings and menus
      // alone it is empty, and without the `withModules` test each questionnaire entry would be
      // reported as missing. The names there are upper case and the comparison is exact.
      if (entry.action == MenuAction::Questionnaire && withModules &&
          std::find(questionnaires_.begin(), questionnaires_.end(), entry.argument) ==
              questionnaires_.end()) {
        Add(Severity::Warning, path, entry.line,
            "questionnaire " + entry.argument + " is not in " + kQuestionFolder +
                "; the entry fails when it is chosen");
      }
    }
  }
  // Warnings don't hold the menus back; they stay unset only when the file can't be read or
  // parsed.
  out_.menus = std::move(parsed.menus);
}

void Checker::Logon() {
  const BoardSettings& settings = *out_.settings;
  if (settings.logonCommands.empty()) return;
  // A leading slash of either kind or a drive such as "C:" makes the name a full path. Anything
  // else, say "LOGON.LST", is put after the system path.
  const bool absolute = settings.logonCommands[0] == '\\' || settings.logonCommands[0] == '/' ||
                        (settings.logonCommands.size() >= 2 && settings.logonCommands[1] == ':');
  const std::string path = absolute ? settings.logonCommands : settings.systemPath + settings.logonCommands;
  const auto text = Read(path, false);
  if (!text) return;
  int line = 0;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string command = text->substr(at, end - at);
    // Moves past the newline. After a last line without one, this is beyond the end of the text,
    // which ends the loop.
    at = end + 1;
    ++line;
    // Ctrl-Z is the DOS end-of-file mark: what stands before it on the line still counts as a
    // command, and the text after it is ignored.
    if (const auto stop = command.find('\x1a'); stop != std::string::npos) {
      command.erase(stop);
      at = text->size();
    }
    while (!command.empty() && (command.back() == '\r' || command.back() == ' ' || command.back() == '\t')) {
      command.pop_back();
    }
    const auto first = command.find_first_not_of(" \t");
    if (first == std::string::npos || command[first] == ';') continue;
    NeedModule(command, path, line);
  }
}

void Checker::Questionnaires() {
  const std::string folder = out_.settings->systemPath + kQuestionFolder;
  const auto host = fs_.HostPath(folder);
  if (!host) return;
  DIR* dir = ::opendir(host->c_str());
  if (dir == nullptr) return;  // a board without questionnaires
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test comes first so that substr can't be given a start that has wrapped round,
    // and it leaves out a file called just ".QST".
    if (name.size() > 4 && dos::EqualNoCase(std::string_view(name).substr(name.size() - 4), ".QST")) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir gives names in no set order; sorting makes the problems come out in the same order
  // each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = *host + "/" + name;
    const auto text = Read(path, false);
    if (!text) continue;
    const std::string bare = dos::LowerAscii(name.substr(0, name.size() - 4));
    const QuestionnaireParse parsed = ParseQuestionnaire(*text, bare);
    if (!parsed.questionnaire) {
      AddParsed(path, parsed.error);
      continue;
    }
    std::string upper = bare;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "Survey.qst" is kept as "SURVEY". One that doesn't parse is not added, so a menu entry
    // naming it gets a warning besides the error on the file itself.
    questionnaires_.push_back(upper);
  }
}

void Checker::Users() {
  const BoardSettings& settings = *out_.settings;
  const std::string usersPath = settings.userBasePath + std::string(kUserFileName);
  const std::string indexPath = settings.userBasePath + std::string(kUserIndexName);
  const auto users = Read(usersPath, true);
  if (!users) return;
  // Rounds down, so a torn record at the end is not counted as a user and the index is expected to
  // hold whole records only.
  const std::size_t count = users->size() / host::kUserRecordSize;
  if (users->size() % host::kUserRecordSize != 0) {
    Add(Severity::Warning, usersPath, 0,
        "ends in a part of a record (" + std::to_string(users->size() % host::kUserRecordSize) +
            " bytes); the next new user is written over it");
  }
  const auto index = Read(indexPath, true);
  if (!index) {
    if (count > 0) Add(Severity::Warning, indexPath, 0, "is missing; it is made again at the next write");
    return;
  }
  // This also guards the loop below, which reads `count` index records without checking the length
  // again.
  if (index->size() != count * kIndexRecordSize) {
    Add(Severity::Warning, indexPath, 0,
        "holds " + std::to_string(index->size() / kIndexRecordSize) + " records for " +
            std::to_string(count) + " users; it is made again at the next write");
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    host::UserRecord record{};
    std::memcpy(record.data(), users->data() + i * host::kUserRecordSize, host::kUserRecordSize);
    // The index record is worked out afresh from the user record and compared byte for byte, so
    // any stale field shows. Both numbers in the warning count from 0.
    const auto expected = IndexRecordFor(record);
    if (std::memcmp(expected.data(), index->data() + i * kIndexRecordSize, kIndexRecordSize) != 0) {
      Add(Severity::Warning, indexPath, 0,
          "record " + std::to_string(i) + " does not match user " + std::to_string(i) +
              "; run a call that saves a user, or remove the index, to have it made again");
    }
  }
}

void Checker::FileAreas() {
  const std::string path = out_.settings->systemPath + std::string(common::kFileAreaFileName);
  const auto text = Read(path, true);
  if (!text) return;
  if (text->size() % common::kFileAreaRecordSize != 0) {
    Add(Severity::Error, path, 0,
        "is " + std::to_string(text->size()) + " bytes, not whole records of " +
            std::to_string(common::kFileAreaRecordSize));
  }
  // Goes on after a size error, over the whole records only; the condition keeps the copy from
  // running into a partial last one. Areas are numbered from 1 in the warning.
  for (std::size_t i = 0; (i + 1) * common::kFileAreaRecordSize <= text->size(); ++i) {
    common::FileAreaBytes record{};
    std::memcpy(record.data(), text->data() + i * common::kFileAreaRecordSize, record.size());
    const std::uint8_t cdrom = common::Get(record, common::file_area::kCdromFlag);
    if (cdrom > 1) {
      Add(Severity::Warning, path, 0,
          "area " + std::to_string(i + 1) + " has CD-ROM flag " + std::to_string(cdrom) +
              " (0 or 1); the area is left out");
    }
  }
}

void Checker::Akas() {
  const BoardSettings& settings = *out_.settings;
  const std::string path = settings.systemPath + "AKA.COR";
  bool netmail = false;
  // Without a netmail area a missing AKA.COR is no problem, so this is found out before the file
  // is read.
  for (const auto& [number, area] : settings.areas) netmail = netmail || area.type == kNetmailType;
  const auto text = Read(path, true);
  if (!text) {
    if (netmail) Add(Severity::Warning, path, 0, "is missing; netmail can't be written");
    return;
  }
  if (text->size() % kAkaRecordSize != 0) {
    Add(Severity::Error, path, 0,
        "is " + std::to_string(text->size()) + " bytes, not whole 8-byte addresses");
  }
  // Address indexes count from 0. A file of 20 bytes is an error for its 4 spare bytes and holds 2
  // addresses, so an area with index 1 passes and one with index 2 gets the warning.
  const std::size_t count = text->size() / kAkaRecordSize;
  for (const auto& [number, area] : settings.areas) {
    if (area.type == kNetmailType && area.akaIndex >= count) {
      Add(Severity::Warning, path, 0,
          "has " + std::to_string(count) + " addresses; netmail area " + std::to_string(number) +
              " names address " + std::to_string(area.akaIndex) + "; its netmail can't be written");
    }
  }
}

void Checker::MessageAreas() {
  const BoardSettings& settings = *out_.settings;
  if (settings.areas.count(settings.sysopArea) == 0) {
    Add(Severity::Error, boardDir_ + "/BOARD.INI", 0,
        "SysopArea=" + std::to_string(settings.sysopArea) + " names no [Area " +
            std::to_string(settings.sysopArea) + "]");
  }
  for (const auto& [number, area] : settings.areas) {
    const std::string path = AreaStorePath(settings.messageBase, number);
    const auto text = Read(path, true);
    // A store that is missing or empty passes; only one with content has to begin with "From ".
    if (text && !text->empty() && text->rfind("From ", 0) != 0) {
      Add(Severity::Error, path, 1, "is no message store (it does not start with a \"From \" line)");
    }
  }
}

void Checker::ActivityLog() {
  const auto host = fs_.HostPath(out_.settings->systemPath);
  // Tests the directory, not the log, so a log that doesn't exist yet is no problem. A system path
  // without a host path is passed over.
  if (host && ::access(host->c_str(), W_OK) != 0) {
    Add(Severity::Error, out_.settings->systemPath + "ACTIVITY.LOG", 0,
        "can't be written - " + std::string(std::strerror(errno)));
  }
}

}  // namespace

// Warnings alone don't make a check fail.
bool BoardCheck::failed() const {
  return std::any_of(problems.begin(), problems.end(),
                     [](const BoardProblem& p) { return p.severity == Severity::Error; });
}

BoardCheck CheckBoard(dos::FileSystem& fs, const std::string& boardDir,
                      const std::string& programModuleDir) {
  Checker checker(fs, boardDir);
  if (!checker.Settings()) return checker.Take();
  // Has to come before the menus and the logon list, whose commands are looked up through the
  // loader it sets up.
  checker.Modules(programModuleDir);
  checker.Questionnaires();  // before the menus, which name them
  checker.Menus(true);
  checker.Logon();
  checker.Users();
  checker.FileAreas();
  checker.Akas();
  checker.MessageAreas();
  checker.ActivityLog();
  return checker.Take();
}

BoardCheck CheckSettingsAndMenus(dos::FileSystem& fs, const std::string& boardDir,
                                 const BoardSettings& current) {
  Checker checker(fs, boardDir);
  const bool read = checker.Settings();
  // The menus are checked even when BOARD.INI was refused, so one pass reports the faults of both
  // files. `current` only lends its menu file name and is not copied into the result, whose
  // settings stay empty.
  checker.Menus(false, read ? nullptr : &current);
  return checker.Take();
}

std::string FormatProblem(const BoardProblem& problem) {
  std::string out = problem.file;
  if (problem.line > 0) out += ":" + std::to_string(problem.line);
  out += problem.severity == Severity::Error ? ": error: " : ": warning: ";
  return out + problem.text;
}

}  // namespace bbshost
