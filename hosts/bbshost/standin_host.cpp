/*
 * Runs one call of a bulletin board at the console and answers what its loadable modules ask of
 * the host. The constructor fills the configuration record and the pointers in data_, LogIn finds
 * or adds the user record, RunCommand and CommandPrompt pass command lines through MenuFunction to
 * the loader, and EndCall saves the user and the caller log. Text fans out in Emit to a local and
 * a remote side, each with its own switch and renderer; keys come from the console through
 * NextKey, which keeps extended keys for the hot-key handlers. Modules are given a pointer to the
 * same user_ record that UpdateUser and EndCall write, and both of these do nothing before LogIn
 * has succeeded.
 */
#include "hosts/bbshost/standin_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "hostkit/ini.h"
#include "hostkit/screen.h"

namespace bbshost {

namespace {

// Takes ints so that it serves both characters and key codes. The casts matter: std::tolower is
// undefined for a negative value, which a plain char above 0x7F can be.
bool SameKey(int a, int b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The size test comes first because it keeps the start of the compared tail inside `text`.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<long>(end.size()), SameKey);
}

// With the board in /board, "" gives /board, "mods" gives /board/mods and "/opt/mods" stays as it
// is.
std::string HostDirectory(const std::string& boardDir, const std::string& dir) {
  if (dir.empty()) return boardDir;
  if (dir[0] == '/') return dir;
  return boardDir + "/" + dir;
}

// Why a call can't start for the (trimmed) name with these settings; empty when it can.
std::string LogInRefusal(std::string_view name, const BoardSettings& settings) {
  // LogIn trims blanks first, so a name of nothing but blanks ends here too.
  if (name.empty()) return "the user name is empty";
  // Control bytes would be colour codes and cursor moves wherever the name is shown.
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "the user name holds a control character";
  }
  // The name must stay shorter than its field: kNameWidth - 1 characters pass, kNameWidth are
  // refused.
  if (name.size() >= host::user::kNameWidth) {
    return "a user name has at most " + std::to_string(host::user::kNameWidth - 1) +
           " characters";
  }
  // Modules reach these two through the configuration record: a path cut to fit its field would
  // send them to another directory.
  struct PathField {
    const char* what;
    const std::string& path;
    std::size_t width;
  };
  // Each entry refers to the path in `settings` without copying it. As with the name, a path as
  // long as its field is already refused.
  for (const PathField& field :
       {PathField{"user-base", settings.userBasePath, host::config::kUserBasePathWidth},
        PathField{"upload", settings.uploadPath, host::config::kUploadPathWidth}}) {
    if (field.path.size() >= field.width) {
      return std::string("the ") + field.what + " directory " + field.path +
             " is longer than the " + std::to_string(field.width - 1) +
             " characters the configuration record holds";
    }
  }
  return {};
}

}  // namespace

// ---- module directory ------------------------------------------------------------------------

std::vector<std::string> ModuleNames(const std::string& directory) {
  // A directory that can't be opened gives an empty list, the same as one without modules.
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // More than three characters are required, so a file named just ".so" is no module; "chess.so"
    // is listed as "chess".
    if (name.size() > 3 && EndsWithNoCase(name, ".so")) {
      names.emplace_back(name.substr(0, name.size() - 3));
    }
  }
  ::closedir(dir);
  // readdir promises no order; sorting keeps the list the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the directory the modules are to be loaded from. An empty result means the links
// directory could not be made; when a single link fails, *error is set but the links directory is
// still returned, so the two cases must be told apart by the result.
std::string PrepareModuleDirectory(const BoardSettings& settings, const std::string& boardDir,
                                   const std::string& programDir, std::string* error) {
  const std::string source =
      settings.moduleDir.empty() ? programDir : HostDirectory(boardDir, settings.moduleDir);
  if (settings.moduleLinks.empty()) return source;
  const std::string links = HostDirectory(boardDir, settings.moduleLinks);
  std::error_code failure;
  std::filesystem::create_directories(links, failure);
  if (failure) {
    if (error != nullptr) *error = "can't make " + links + ": " + failure.message();
    return {};
  }
  // Each module of the source gets a link here; a real file of the same name (a module copied
  // into the board) is left alone, and links whose module is gone are removed.
  for (const std::string& name : ModuleNames(links)) {
    // lstat looks at the link itself and stat at what it points to, so success of the first and
    // failure of the second marks a dangling link. The link test has to stand before the stat
    // call, which writes to the same `info`.
    const std::string path = links + "/" + name + ".so";
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::stat(path.c_str(), &info) != 0) {
      ::unlink(path.c_str());
    }
  }
  for (const std::string& name : ModuleNames(source)) {
    // A relative link target would be resolved from the links directory and not from the current
    // one, so the target is made absolute.
    const std::string target = std::filesystem::absolute(source + "/" + name + ".so").string();
    const std::string path = links + "/" + name + ".so";
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      // symlink fails on a name that exists, so an old link is removed and made anew. This also
      // points it at the present source when the module directory setting has changed.
      if (!S_ISLNK(info.st_mode)) continue;
      ::unlink(path.c_str());
    }
    // One failure does not stop the loop: the other modules still get their links, and *error
    // keeps the last failure.
    if (::symlink(target.c_str(), path.c_str()) != 0 && error != nullptr) {
      *error = "can't link " + path;
    }
  }
  return links;
}

// ---- the call ----------------------------------------------------------------------------------

StandInHost::StandInHost(dos::FileSystem& fs, BoardSettings settings, std::string moduleDir,
                         Terminal& local)
    : fs_(fs),
      settings_(std::move(settings)),
      console_(local),
      users_(fs, settings_.userBasePath),
      moduleDirectory_(std::move(moduleDir)),
      timerStart_(Clock::now()),
      loader_(std::make_unique<hostkit::ModuleLoader>(moduleDirectory_)) {
  // The view writes straight into config_. Members are initialised in the order the class declares
  // them, so settings_ must be declared before users_, and moduleDirectory_ before loader_, which
  // are built from them.
  host::ConfigView config(config_);
  config.SetSysopName(settings_.sysopName);
  config.SetBbsName(settings_.bbsName);
  config.SetUserBasePath(settings_.userBasePath);
  config.SetUploadPath(settings_.uploadPath);
  config.SetSysopArea(settings_.sysopArea);
  local_.terminal = &console_;
  // data_ holds bare pointers into this object from here on: the object must stay at its address,
  // and the path strings in settings_ must not change, or modules would follow stale pointers.
  data_.CurrentUser = &user_;
  data_.HostConfig = &config_;
  data_.SystemPath = settings_.systemPath.c_str();
  data_.WorkPath = settings_.workPath.c_str();
  data_.NodeNumber = settings_.node;
  data_.CallerFirstName = "";
}

StandInHost::~StandInHost() {
  // Handlers point into modules that stay loaded: drop them before the modules go.
  handlers_.clear();
  loader_.reset();
  // The reset goes to a side even when its output is switched off, since a module may have left it
  // so. It comes after the modules are gone, which makes it the last thing sent.
  for (Side* side : {&local_, &remote_}) {
    if (side->terminal == nullptr) continue;
    side->terminal->Send(side->renderer.Reset());
    side->terminal->Flush();
  }
}

// A directory that exists already counts as success. The tree is changed through the host's own
// calls and not through fs_, hence the refresh.
bool StandInHost::MakeDirectory(const std::string& dosPath) {
  const auto path = fs_.HostPath(dosPath);
  if (!path) return false;
  std::error_code failure;
  std::filesystem::create_directories(*path, failure);
  fs_.Refresh();
  return !failure;
}

// Sets loggedIn_ as its last state change but the clock, so a login that fails on the way leaves
// nothing for UpdateUser or EndCall to save.
bool StandInHost::LogIn(std::string_view name, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  std::string trimmed(name);
  // "  Ann Lee " becomes "Ann Lee". For blanks alone the first search finds nothing and the erase
  // empties the string; the second then yields npos, which plus 1 wraps to 0, a valid position.
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  if (const std::string refusal = LogInRefusal(trimmed, settings_); !refusal.empty()) {
    return fail(refusal);
  }
  fs_.Refresh();
  for (const std::string* dir : {&settings_.workPath, &settings_.userBasePath,
                                 &settings_.uploadPath, &settings_.messageBase}) {
    if (!MakeDirectory(*dir)) return fail("can't make the directory " + *dir);
  }

  loginTime_ = std::time(nullptr);
  bool failed = false;
  // `failed` tells an unreadable user file from a name that is not in it. Without it a read error
  // would look like a new caller and a second record would be added.
  const auto found = users_.Find(trimmed, &failed);
  if (failed) return fail("can't read the user file " + users_.usersPath());
  if (found) {
    if (!users_.Read(*found, user_)) return fail("can't read user " + std::to_string(*found));
    userNumber_ = *found;
  } else {
    std::tm today{};
    localtime_r(&loginTime_, &today);
    user_ = NewUserRecord(settings_);
    host::UserView user(user_);
    user.SetName(trimmed);
    user.SetFirstCallDay(static_cast<std::uint8_t>(today.tm_mday));
    user.SetFirstCallMonth(static_cast<std::uint8_t>(today.tm_mon + 1));
    // The first call's year is kept as two digits: tm_year counts from 1900, so 2025 is 125 and is
    // stored as 25. EndCall stores the last call's year in full.
    common::Put(user_, hostuser::kFirstCallYear, static_cast<std::uint8_t>(today.tm_year % 100));
    const auto number = users_.Append(user_);
    if (!number) return fail("can't add the new user to " + users_.usersPath());
    userNumber_ = *number;
  }
  // Read back from the record, so a known user appears as stored and not as typed just now.
  const std::string fullName = host::ConstUserView(user_).Name();
  // "Ann Lee" gives "Ann"; without a blank, find returns npos and the whole name is taken.
  firstName_ = fullName.substr(0, fullName.find(' '));
  // The pointer is taken again because assigning to firstName_ may move its characters; firstName_
  // must not change while modules can read it.
  data_.CallerFirstName = firstName_.c_str();
  data_.UserRecordNumber = static_cast<std::uint16_t>(userNumber_);
  loggedIn_ = true;
  // Restarts the clock, so the time between construction and login is not charged to the caller.
  timerStart_ = Clock::now();
  Log(0, (found ? "Call from " : "New user ") + fullName + ", record " +
             std::to_string(userNumber_));
  return true;
}

int StandInHost::RunCommand(std::string_view command) {
  return MenuFunction(host::kMenuRunModule, command);
}

// Prompts until the caller enters an empty or blank line or the input ends; it does not end the
// call itself, which is EndCall's work.
void StandInHost::CommandPrompt() {
  // The host's own prompt goes to both sides, whatever switches a module left behind.
  SetLocalOutput(true);
  SetRemoteOutput(true);
  // The precisions bound the text: even with the longest numbers it comes to 149 bytes and the
  // terminator, so the end of the line is not cut off.
  char banner[160];
  std::snprintf(banner, sizeof banner, "\n\x06%.67s\x07: %.35s on node %u, %d min left\n",
                settings_.bbsName.c_str(), host::ConstUserView(user_).Name().c_str(),
                settings_.node, TimeLeft());
  Emit(banner);
  for (;;) {
    // Repeated at every turn because the module just run may have switched a side off or left its
    // own colour.
    SetLocalOutput(true);
    SetRemoteOutput(true);
    SetColour(0x07);
    Emit("\n\x03Module command (? lists them, Enter ends the call): \x11");
    const std::string line = InputLine(200, host::kInputText);
    Emit("\x07\n");
    // InputLine also returns an empty line when the input has ended, so that case leaves here too.
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return;
    if (line.substr(first) == "?") {
      Emit("\x06Modules:");
      for (const std::string& name : ModuleNames(moduleDirectory_)) Emit(" " + name);
      Emit("\x07\n");
      continue;
    }
    RunCommand(line);
    // A module may have used up the input; without this test one more prompt would appear before
    // the loop ended.
    if (inputEnded_) return;
  }
}

// Tries both writes even when the first fails; *error then names the last one that failed. Without
// a login there is nothing to save and the result is true.
bool StandInHost::EndCall(std::string* error) {
  if (!loggedIn_) return true;
  const std::time_t logoff = std::time(nullptr);
  std::tm today{};
  localtime_r(&logoff, &today);
  common::Put(user_, hostuser::kCalls, common::Get(user_, hostuser::kCalls) + 1);
  common::Put(user_, hostuser::kLastCallDay, static_cast<std::uint8_t>(today.tm_mday));
  common::Put(user_, hostuser::kLastCallMonth, static_cast<std::uint8_t>(today.tm_mon + 1));
  // tm_year counts from 1900, so 125 is stored as 2025.
  common::Put(user_, hostuser::kLastCallYear, static_cast<std::uint16_t>(today.tm_year + 1900));
  bool ok = true;
  if (!users_.Write(userNumber_, user_)) {
    ok = false;
    if (error != nullptr) *error = "can't save the user record in " + users_.usersPath();
  }
  const common::CallerLogRecord record =
      MakeCallerLogRecord(host::ConstUserView(user_).Name(), loginTime_, logoff, settings_.node);
  const std::string logPath = common::CallerLogPath(settings_.systemPath);
  if (!AppendCallerLogRecord(fs_, logPath, record)) {
    ok = false;
    if (error != nullptr) *error = "can't append to " + logPath;
  }
  // Rounds up to whole minutes: 60 s gives 119 / 60 = 1, 61 s gives 120 / 60 = 2.
  Log(0, "End of call, " + std::to_string((logoff - loginTime_ + 59) / 60) + " min");
  // Cleared even after a failed write, so a second EndCall can't count the same call twice.
  loggedIn_ = false;
  return ok;
}

// ---- output ------------------------------------------------------------------------------------

void StandInHost::Emit(std::string_view text) {
  // Rendered once for each side, since each renderer keeps its own colour. A side that is off or
  // has no terminal is skipped, and its renderer does not see the text.
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) side->terminal->Send(side->renderer.Text(text));
  }
}

// Shows a line on the local side alone: the remote side is switched off meanwhile and then put
// back as it was. The colour is restored in the renderer, so the module's next text is not
// affected. With local output off nothing appears, which is why Log switches it on first.
void StandInHost::Notice(std::string_view text) {
  const bool remote = SetRemoteOutput(false);
  const std::uint8_t colour = local_.renderer.colour();
  Emit("\x01");
  Emit(text);
  Emit("\n");
  local_.renderer.SetColour(colour);
  SetRemoteOutput(remote);
}

// Waits for Enter after every piece but the last, so text without a pause never waits. Anything
// but a key, such as the end of the input, also ends the wait, else the loop could not finish.
void StandInHost::Write(std::string_view text) {
  const auto pieces = hostkit::SplitAtPauses(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Emit(pieces[i]);
    if (i + 1 == pieces.size()) break;
    for (;;) {
      const KeyEvent event = NextKey(-1);
      if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) break;
    }
  }
}

void StandInHost::PutChar(char c) { Write(std::string_view(&c, 1)); }

// Sets both renderers whatever the output switches say, so a side switched on later continues in
// the current colour.
void StandInHost::SetColour(std::uint8_t attribute) {
  local_.renderer.SetColour(attribute);
  remote_.renderer.SetColour(attribute);
}

void StandInHost::GotoXY(int column, int row) {
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) {
      side->terminal->Send(side->renderer.GotoXY(column, row));
    }
  }
}

void StandInHost::ClearEol() {
  for (Side* side : {&local_, &remote_}) {
    if (side->on && side->terminal != nullptr) side->terminal->Send(side->renderer.ClearEol());
  }
}

// Returns the former state so that a caller can put it back, as Notice does.
bool StandInHost::SetRemoteOutput(bool on) {
  const bool previous = remote_.on;
  remote_.on = on;
  return previous;
}

bool StandInHost::SetLocalOutput(bool on) {
  const bool previous = local_.on;
  local_.on = on;
  return previous;
}

// ---- input -------------------------------------------------------------------------------------

void StandInHost::DispatchHotKey(std::uint16_t code) {
  if (inHandler_) return;  // a handler's own key loop gets no nested hot keys
  inHandler_ = true;
  handlers_.Offer(code);
  inHandler_ = false;
}

// The one place where this class reads keys. Extended keys go to the hot-key handlers and are
// never returned, so callers see plain keys alone; after each of them the wait starts again with
// the full timeout. Once the input has ended, every further call reports that at once.
KeyEvent StandInHost::NextKey(int timeoutMs) {
  if (inputEnded_) return {KeyStatus::Ended, {}};
  // Whoever is on the remote side must see the output so far before the host waits for a key.
  if (remote_.terminal != nullptr) remote_.terminal->Flush();
  for (;;) {
    const KeyEvent event = console_.ReadKey(timeoutMs);
    if (event.status == KeyStatus::Ended) inputEnded_ = true;
    if (event.status != KeyStatus::Key || !event.key.extended) return event;
    DispatchHotKey(event.key.code);
  }
}

int StandInHost::ReadKey() {
  const KeyEvent event = NextKey(-1);
  // With input at its end, Esc: the usual way out of a module's key loop.
  return event.status == KeyStatus::Key ? event.key.code : host::kKeyEsc;
}

std::string StandInHost::InputLine(std::size_t maximum, int mode) {
  std::string line;
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) break;
    int c = event.key.code;
    // Steps back, overwrites the character with a blank and steps back again. On an empty line
    // nothing is sent, so the prompt in front of it stays intact.
    if (c == host::kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        Emit("\b \b");
      }
      continue;
    }
    // Once the line is full, further characters are dropped without echo; Backspace and Enter are
    // handled above and still work.
    if (c < 0x20 || line.size() >= maximum) continue;
    if (mode == host::kInputNumber && !std::isdigit(c)) continue;
    if (mode == host::kInputName) {
      // Names: no leading or doubled blanks, each word starts with a capital.
      const bool wordStart = line.empty() || line.back() == ' ';
      // "ann  lee" becomes "Ann Lee": the first letter is raised, the first blank is kept, the
      // second is dropped because the line already ends in one, and the "l" after it is raised.
      if (c == ' ' && wordStart) continue;
      if (wordStart && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    }
    line += static_cast<char>(c);
    // Echoes the character as stored, so the caller sees the capital that replaced a typed small
    // letter.
    Emit(std::string_view(&line.back(), 1));
  }
  return line;
}

// Returns the value KeyInSet gives, not the raw key code. When no key can come it must still
// answer: Esc if the set takes it, else the first key of the set, or 0 for an empty set, so "YN"
// gives "Y".
int StandInHost::WaitKeyFrom(std::string_view keys) {
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key) {
      return hostkit::KeyInSet(keys, host::kKeyEsc).value_or(keys.empty() ? 0 : static_cast<unsigned char>(keys[0]));
    }
    if (const auto taken = hostkit::KeyInSet(keys, event.key.code)) return *taken;
  }
}

// An empty result means "take the default": Enter or the end of the input. Other keys are ignored.
std::optional<bool> StandInHost::YesNoKey() {
  for (;;) {
    const KeyEvent event = NextKey(-1);
    if (event.status != KeyStatus::Key || event.key.code == host::kKeyEnter) return std::nullopt;
    if (SameKey(event.key.code, 'y')) return true;
    if (SameKey(event.key.code, 'n')) return false;
  }
}

bool StandInHost::AskYesNo(bool defaultYes) {
  Emit(defaultYes ? " [Y/n]? " : " [y/N]? ");
  const bool yes = YesNoKey().value_or(defaultYes);
  Emit(yes ? "Yes" : "No");
  return yes;
}

bool StandInHost::StartPage() {
  pageLines_ = 0;
  return true;
}

// Called once for each line shown; false means the caller wants no more. A screen length of 0
// counts as 24, which gives 23 lines to a page: the first 22 calls return at once and the 23rd
// asks.
bool StandInHost::MorePrompt() {
  const int length = host::ConstUserView(user_).ScreenLength();
  const int perPage = (length == 0 ? 24 : length) - 1;
  if (++pageLines_ < perPage) return true;
  pageLines_ = 0;
  // The prompt begins with a colour code, and the two sides need not have the same colour, so each
  // is saved by itself.
  const std::uint8_t localColour = local_.renderer.colour();
  const std::uint8_t remoteColour = remote_.renderer.colour();
  Emit("\x07More [Y/n]? ");
  const bool more = YesNoKey().value_or(true);
  // Returns to the start of the row and erases the prompt, so the next line takes its place.
  Emit("\r");
  ClearEol();
  // The module's colour is in force again for its next line.
  local_.renderer.SetColour(localColour);
  remote_.renderer.SetColour(remoteColour);
  return more;
}

// ---- log, menu functions, areas --------------------------------------------------------------

void StandInHost::Log(int level, std::string_view line) {
  // The name is appended directly, so systemPath must end with its separator.
  const std::string path = settings_.systemPath + "ACTIVITY.LOG";
  if (!AppendLogLine(fs_, path, std::time(nullptr), settings_.node, level, line)) {
    // No log to write to: the sysop at least sees the line.
    const bool local = SetLocalOutput(true);
    // Notice writes no log itself, so a log that can't be written does not lead back here.
    Notice("log: " + std::string(line));
    SetLocalOutput(local);
  }
}

// Runs a module and returns its result, or -1 when it could not be run. Any other function number
// is logged and answered with 0.
int StandInHost::MenuFunction(int number, std::string_view data) {
  if (number != host::kMenuRunModule) {
    char text[96];
    std::snprintf(text, sizeof text, "Menu function %d is not available in this host", number);
    Log(0, text);
    return 0;
  }
  // The module gets this object as its host, so its calls come back into these methods before Run
  // returns.
  const hostkit::LoadResult run = loader_->Run(data, *this, data_);
  if (!run.ran()) {
    Log(0, "Module command \"" + std::string(data) + "\" failed: " + run.error);
    Notice(run.error);
    return -1;
  }
  return run.result;
}

// For an unknown area `record` is left untouched. Otherwise it is cleared first, so fields not set
// here hold zero and not what the caller's buffer held before.
bool StandInHost::ReadMsgArea(unsigned area, host::MsgAreaRecord& record) {
  const auto it = settings_.areas.find(area);
  if (it == settings_.areas.end()) return false;
  record.fill(0);
  host::MsgAreaView view(record);
  view.SetName(it->second.name);
  view.SetMessageKind(it->second.kind);
  view.SetAreaType(it->second.type);
  view.SetAliasModeByte(it->second.aliasMode);
  view.SetWriteLevel(it->second.writeLevel);
  view.SetWriteFlags(it->second.writeFlags);
  view.SetAkaIndex(it->second.akaIndex);
  return true;
}

// The level is a minimum, and every requested flag must be present: with flags 0110, a request for
// 0010 passes and one for 1010 fails. A request for no flags depends on the level alone.
bool StandInHost::CheckAccess(std::uint16_t level, std::uint32_t flags) {
  const std::uint32_t have = common::Get(user_, hostuser::kAccessFlags);
  return host::ConstUserView(user_).Level() >= level && (have & flags) == flags;
}

// ---- messages ----------------------------------------------------------------------------------

std::optional<std::string> StandInHost::MessageText() {
  // TALVEN leaves MSGTMP in the work directory, the editor and other modules in the current one,
  // and posting leaves it in place: the newer file is the one just written.
  std::optional<std::string> best;
  std::int64_t bestTime = 0;
  fs_.Refresh();
  // WorkPath must end with its separator, as the name is simply appended.
  for (const std::string& dosPath : {data_.WorkPath + std::string("MSGTMP"), std::string("MSGTMP")}) {
    const auto path = fs_.HostPath(dosPath);
    struct stat info {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Nanoseconds tell apart two files written within the same second; the seconds are widened to
    // 64 bits before they are multiplied.
    const std::int64_t when =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // On equal times the work directory's file, looked at first, is kept.
    if (best && when <= bestTime) continue;
    // A newer file that can't be read does not displace the one already found.
    if (auto text = fs_.ReadWholeFile(dosPath)) {
      best = std::move(text);
      bestTime = when;
    }
  }
  return best;
}

// Shared end of PostMessage and PostNetmail: checks the area and fetches the text before anything
// is written, then completes the header with the area's name and the time. Returns the message
// number, or -1 after logging the reason.
int StandInHost::Post(MessageHeader& header) {
  const auto area = settings_.areas.find(header.area);
  if (area == settings_.areas.end()) {
    Log(0, "Message not posted: no message area " + std::to_string(header.area));
    return -1;
  }
  const auto text = MessageText();
  if (!text) {
    Log(0, "Message not posted: no MSGTMP");
    return -1;
  }
  header.areaName = area->second.name;
  header.when = std::time(nullptr);
  const std::string store = AreaStorePath(settings_.messageBase, header.area);
  const int number = AppendMessage(fs_, store, header, *text);
  if (number < 0) {
    Log(0, "Message not posted: can't write " + store);
    return -1;
  }
  Log(0, "Message " + std::to_string(number) + " posted in area " + std::to_string(header.area) +
             " to " + header.to);
  return number;
}

int StandInHost::PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                             unsigned area, bool isPrivate) {
  MessageHeader header;
  header.from = from;
  header.to = to;
  header.subject = subject;
  header.area = area;
  header.isPrivate = isPrivate;
  return Post(header);
}

// Netmail is marked private in every case; its area must still be one of the configured ones,
// since Post looks it up.
int StandInHost::PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                             unsigned area, const host::NodeAddress& destination, bool attach,
                             bool crash, bool kill) {
  MessageHeader header;
  header.from = from;
  header.to = to;
  header.subject = subject;
  header.area = area;
  header.isPrivate = true;
  header.netmail = true;
  header.destination = destination;
  header.attach = attach;
  header.crash = crash;
  header.kill = kill;
  return Post(header);
}

void StandInHost::MessageEditor() { Log(0, "The message editor is not available in this host"); }

// ---- time, handlers, tunes, INI, user ----------------------------------------------------------

int StandInHost::TimeLeft() {
  // Adds the stretches closed by SuspendTimer to the one now running. Only full minutes count:
  // with 30 minutes a call, 90 s of use leaves 29. The result does not go below 0.
  Clock::duration used = usedBefore_;
  if (timerRunning_) used += Clock::now() - timerStart_;
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(used).count();
  return std::max(0, settings_.minutesPerCall - static_cast<int>(minutes));
}

void StandInHost::SuspendTimer() {
  // A second suspend in a row must not add the same stretch again.
  if (!timerRunning_) return;
  usedBefore_ += Clock::now() - timerStart_;
  timerRunning_ = false;
}

void StandInHost::RestartTimer() {
  // Restarting a running timer would move timerStart_ and lose the time used since then.
  if (timerRunning_) return;
  timerStart_ = Clock::now();
  timerRunning_ = true;
}

bool StandInHost::InstallHandler(int kind, host::HotKeyHandler handler) {
  return handlers_.Install(kind, handler);
}

void StandInHost::ForgetHandlersIn(const void* begin, const void* end) {
  handlers_.ForgetIn(begin, end);
}

// Returns 1 when there is no such tune, 0 when it has played to its end or the input has ended,
// else KeyInSet's value for the stop key.
int StandInHost::PlayTune(std::string_view name, std::string_view stopKeys) {
  fs_.Refresh();
  if (!fs_.FindFirstPlainFile(settings_.systemPath + std::string(name) + ".MUS")) return 1;
  // No sound yet: the bell rings and the tune "plays" for TuneSeconds, a stop key ending it.
  if (local_.on) console_.Send("\a");
  // The end is fixed once and each wait gets what is left of it, so keys that are not stop keys
  // don't make the tune longer.
  const auto deadline = Clock::now() + std::chrono::seconds(settings_.tuneSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    const KeyEvent event = NextKey(static_cast<int>(left.count()));
    if (event.status != KeyStatus::Key) return 0;
    if (const auto stop = hostkit::KeyInSet(stopKeys, event.key.code)) return *stop;
  }
}

// `value` keeps its old content when the key is not found, so a caller can put a default there
// first.
bool StandInHost::ReadIni(std::string_view file, std::string_view key, std::string& value) {
  fs_.Refresh();
  const auto found = hostkit::ReadIniValue(fs_, file, key);
  if (!found) return false;
  value = *found;
  return true;
}

bool StandInHost::WriteIni(std::string_view file, std::string_view key, std::string_view value) {
  fs_.Refresh();
  return hostkit::WriteIniValue(fs_, file, key, value);
}

// Saves the record in the middle of a call, without the call count and last-call date that EndCall
// adds. There is no result to return, so a failure goes to the log.
void StandInHost::UpdateUser() {
  if (!loggedIn_) return;
  if (!users_.Write(userNumber_, user_)) Log(0, "Can't save the user record in " + users_.usersPath());
}

}  // namespace bbshost
