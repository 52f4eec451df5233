#include "scripted_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hostkit/ini.h"
#include "hostkit/loader.h"

namespace scripted {

namespace {

constexpr int kStarvedReadLimit = 200;

// A host directory for drive C:, made before the file-system view reads the drive mapping.
std::string MakeDrive() {
  char pattern[] = "/tmp/corvane-scripted-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) {
    std::perror("scripted host: mkdtemp");
    std::abort();
  }
  ::setenv("DOSDRIVE_C", dir, 1);
  return std::string(dir) + "/";
}

bool SameKey(int a, int b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Event text: printable bytes as they are, others as \n or \xNN.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string KeyText(int key) {
  return Quoted(std::string(1, static_cast<char>(key)));
}

// The text of the Write and PutChar calls in order; with `remoteOnly`, of those that reached the
// caller.
std::string TextWritten(const std::vector<OutputCall>& output, bool remoteOnly) {
  std::string text;
  for (const OutputCall& call : output) {
    const bool isText =
        call.kind == OutputCall::Kind::Write || call.kind == OutputCall::Kind::PutChar;
    if (isText && (call.remote || !remoteOnly)) text += call.text;
  }
  return text;
}

// Makes the board directory the current one for as long as module code runs.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    if (::getcwd(saved_, sizeof saved_) == nullptr) saved_[0] = '\0';
    if (::chdir(dir.c_str()) != 0) std::perror("scripted host: chdir");
  }
  ~InDirectory() {
    if (saved_[0] != '\0' && ::chdir(saved_) != 0) std::perror("scripted host: chdir back");
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char saved_[PATH_MAX];
};

}  // namespace

// ---- Script ------------------------------------------------------------------------------------

Script& Script::Keys(std::string_view keys) {
  for (const char k : keys) Key(static_cast<unsigned char>(k));
  return *this;
}

Script& Script::Key(int key) {
  host_.input_.push_back({Host::Input::Kind::Key, side_, key & 0xFF});
  return *this;
}

Script& Script::Line(std::string_view text) { return Keys(text).Enter(); }

Script& Script::HotKey(std::uint16_t extendedCode) {
  host_.input_.push_back({Host::Input::Kind::HotKey, side_, extendedCode});
  return *this;
}

Script& Script::TuneEnds() {
  host_.input_.push_back({Host::Input::Kind::TuneEnd, side_, 0});
  return *this;
}

// ---- the board ---------------------------------------------------------------------------------

Host::Host() : driveDir_(MakeDrive()), boardDir_(driveDir_ + "BBS/") {
  for (const char* dir : {"BBS", "BBS/NODE1", "BBS/UPLOAD"}) {
    ::mkdir((driveDir_ + dir).c_str(), 0700);
  }
  host::UserView user(user_);
  user.SetName("Test Caller");
  user.SetLevel(10);
  user.SetScreenLength(24);
  host::ConfigView config(config_);
  config.SetSysopName("Sysop Name");
  config.SetBbsName("Test Board");
  config.SetUploadPath("C:\\BBS\\UPLOAD\\");
  config.SetUserBasePath("C:\\BBS\\");
  config.SetSysopArea(1);
  data_.NodeNumber = 1;
}

Host::~Host() {
  if (host::Attached().services == this) host::Attach({});
  std::error_code ignored;
  std::filesystem::remove_all(driveDir_, ignored);
}

void Host::WriteBoardFile(std::string_view name, std::string_view bytes) {
  fs_.Refresh();
  dos::File file = fs_.Create("C:\\BBS\\" + std::string(name), dos::Share::DenyNone);
  if (!file.ok() || file.Write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    problems_.push_back("could not write board file " + std::string(name));
  }
  fs_.Refresh();
}

std::optional<std::string> Host::ReadBoardFile(std::string_view name) {
  return ReadHostFile("C:\\BBS\\" + std::string(name));
}

bool Host::BoardFileExists(std::string_view name) { return ReadBoardFile(name).has_value(); }

std::string Host::HostPath(std::string_view dosPath) {
  fs_.Refresh();
  return fs_.HostPath(dosPath).value_or(std::string());
}

std::optional<std::string> Host::ReadHostFile(const std::string& dosPath) {
  fs_.Refresh();
  dos::File file = fs_.Open(dosPath, dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

const host::DataBlock& Host::Data() {
  data_.CurrentUser = &user_;
  data_.HostConfig = &config_;
  data_.SystemPath = "C:\\BBS\\";
  data_.WorkPath = "C:\\BBS\\NODE1\\";
  data_.CallerFirstName = firstName_.c_str();
  return data_;
}

host::MsgAreaView Host::AddMsgArea(unsigned number) {
  auto& record = areas_[number];
  record.fill(0);
  return host::MsgAreaView(record);
}

void Host::SetAccessRule(std::function<bool(std::uint16_t, std::uint32_t)> rule) {
  accessRule_ = std::move(rule);
}

void Host::OnMenuFunction(int number, MenuBehaviour behaviour) {
  menuBehaviour_[number] = std::move(behaviour);
}

void Host::AddLinkedModule(std::string name, host::ModuleMain moduleMain) {
  linkedModules_.emplace_back(std::move(name), moduleMain);
}

void Host::RunModulesWith(hostkit::ModuleLoader& loader) {
  OnMenuFunction(host::kMenuRunModule, [this, &loader](std::string_view command) {
    const hostkit::LoadResult run = loader.Run(command, *this, Data());
    if (!run.ran()) {
      loaderFailures_.push_back(run.error);
      return -1;
    }
    return run.result;
  });
}

void Host::OnMessageEditor(std::function<void()> behaviour) { editorBehaviour_ = std::move(behaviour); }

void Host::EditorSaves(std::string text) {
  OnMessageEditor([this, text = std::move(text)] {
    fs_.Refresh();
    dos::File file = fs_.Create("MSGTMP", dos::Share::DenyNone);
    if (!file.ok() || file.Write(text.data(), text.size()) != static_cast<long>(text.size())) {
      problems_.push_back("the editor could not write MSGTMP");
    }
  });
}

// ---- running -----------------------------------------------------------------------------------

int Host::Run(host::ModuleMain moduleMain, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  InDirectory inBoard(boardDir_);
  // Stays attached afterwards: handlers the module installed call back through it.
  host::Attach({this, &Data()});
  return moduleMain(static_cast<int>(args.size()), argv.data());
}

bool Host::PressHotKey(std::uint16_t extendedCode) {
  InDirectory inBoard(boardDir_);
  host::Attach({this, &Data()});
  return DispatchHotKey(extendedCode);
}

bool Host::DispatchHotKey(std::uint16_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "HotKey 0x%04X", code);
  Event(text);
  return handlers_.Offer(code);
}

// ---- input -------------------------------------------------------------------------------------

void Host::NoInput(const char* waiter) {
  problems_.push_back(std::string(waiter) + " found no scripted key left");
  if (++starvedReads_ > kStarvedReadLimit) {
    std::fprintf(stderr,
                 "scripted host: %s keeps waiting with no scripted input; the module would "
                 "hang here\n",
                 waiter);
    std::abort();
  }
}

std::optional<Host::Input> Host::NextKey(const char* waiter, KeyWait wait) {
  while (!input_.empty()) {
    const Input input = input_.front();
    input_.pop_front();
    switch (input.kind) {
      case Input::Kind::HotKey:
        DispatchHotKey(static_cast<std::uint16_t>(input.code));
        continue;
      case Input::Kind::TuneEnd:
        if (wait == KeyWait::Tune) return std::nullopt;
        problems_.push_back(std::string("a TuneEnds mark reached ") + waiter);
        continue;
      case Input::Kind::Key:
        starvedReads_ = 0;
        lastKeyRemote_ = input.side == Side::Caller;
        return input;
    }
  }
  if (wait == KeyWait::Strict) NoInput(waiter);
  return std::nullopt;
}

int Host::ReadKey() {
  const auto key = NextKey("HostReadKey", KeyWait::Strict);
  if (!key) {
    lastKeyRemote_ = false;  // Esc from the sysop: the usual way out of a key loop
    Event("ReadKey -> (none)");
    return host::kKeyEsc;
  }
  Event("ReadKey -> " + KeyText(key->code) + (lastKeyRemote_ ? " caller" : " sysop"));
  return key->code;
}

bool Host::LastKeyRemote() { return lastKeyRemote_; }

std::string Host::InputLine(std::size_t maximum, int mode) {
  std::string line;
  for (;;) {
    const auto key = NextKey("HostInputLine", KeyWait::Strict);
    if (!key || key->code == host::kKeyEnter) break;
    const int c = key->code;
    if (c == host::kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        Emit("\b \b");
      }
      continue;
    }
    if (c < 0x20 || line.size() >= maximum) continue;
    if (mode == host::kInputNumber && !std::isdigit(c)) continue;
    line += static_cast<char>(c);
    Emit(std::string_view(&line.back(), 1));
  }
  Event("InputLine " + std::to_string(maximum) + " mode " + std::to_string(mode) + " -> " +
        Quoted(line));
  return line;
}

int Host::WaitKeyFrom(std::string_view keys) {
  for (;;) {
    const auto key = NextKey("HostWaitKeyFrom", KeyWait::Strict);
    if (!key) {
      const int fallback = hostkit::KeyInSet(keys, host::kKeyEsc).value_or(keys.empty() ? 0 : static_cast<unsigned char>(keys[0]));
      Event("WaitKeyFrom " + Quoted(keys) + " -> (none)");
      return fallback;
    }
    if (const auto taken = hostkit::KeyInSet(keys, key->code)) {
      Event("WaitKeyFrom " + Quoted(keys) + " -> " + KeyText(*taken));
      return *taken;
    }
  }
}

std::optional<bool> Host::YesNoKey(const char* waiter) {
  for (;;) {
    const auto key = NextKey(waiter, KeyWait::Strict);
    if (!key) return std::nullopt;
    if (SameKey(key->code, 'y')) return true;
    if (SameKey(key->code, 'n')) return false;
    if (key->code == host::kKeyEnter) return std::nullopt;
  }
}

bool Host::AskYesNo(bool defaultYes) {
  Emit(defaultYes ? " [Y/n]? " : " [y/N]? ");
  const bool yes = YesNoKey("HostAskYesNo").value_or(defaultYes);
  Emit(yes ? "Yes" : "No");
  Event(std::string("AskYesNo ") + (defaultYes ? "default yes" : "default no") + " -> " +
        (yes ? "yes" : "no"));
  return yes;
}

bool Host::StartPage() {
  pageLines_ = 0;
  Event("StartPage");
  return true;
}

bool Host::MorePrompt() {
  const int length = host::ConstUserView(user_).ScreenLength();
  const int perPage = (length == 0 ? 24 : length) - 1;
  if (++pageLines_ < perPage) return true;
  pageLines_ = 0;
  Emit("\x07More [Y/n]? ");
  const bool more = YesNoKey("HostMorePrompt").value_or(true);
  Emit("\r");
  if (remoteOn_) remote_.ClearEol();
  if (localOn_) local_.ClearEol();
  Event(std::string("MorePrompt -> ") + (more ? "more" : "stop"));
  return more;
}

// ---- output ------------------------------------------------------------------------------------

void Host::Emit(std::string_view text) {
  if (remoteOn_) remote_.Write(text);
  if (localOn_) local_.Write(text);
}

void Host::Event(std::string line) { events_.push_back(std::move(line)); }

void Host::Write(std::string_view text) {
  output_.push_back({OutputCall::Kind::Write, std::string(text), 0, 0, remoteOn_, localOn_});
  Event("Write " + Quoted(text));
  const auto pieces = hostkit::SplitAtPauses(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Emit(pieces[i]);
    if (i + 1 == pieces.size()) break;
    // A TAB waits for Enter; a script that ends here lets the pause pass.
    ++pauses_;
    bool answered = false;
    while (const auto key = NextKey("a pause", KeyWait::MayRunOut)) {
      if (key->code == host::kKeyEnter) {
        answered = true;
        break;
      }
    }
    if (!answered) ++unansweredPauses_;
    Event(answered ? "Pause -> Enter" : "Pause -> (none)");
  }
}

void Host::PutChar(char c) {
  output_.push_back({OutputCall::Kind::PutChar, std::string(1, c), 0, 0, remoteOn_, localOn_});
  Event("PutChar " + Quoted(std::string_view(&c, 1)));
  Emit(std::string_view(&c, 1));
}

void Host::SetColour(std::uint8_t attribute) {
  output_.push_back({OutputCall::Kind::SetColour, {}, attribute, 0, remoteOn_, localOn_});
  char text[24];
  std::snprintf(text, sizeof text, "SetColour 0x%02X", attribute);
  Event(text);
  remote_.SetAttribute(attribute);
  local_.SetAttribute(attribute);
}

void Host::GotoXY(int column, int row) {
  output_.push_back({OutputCall::Kind::GotoXY, {}, column, row, remoteOn_, localOn_});
  Event("GotoXY " + std::to_string(column) + "," + std::to_string(row));
  if (remoteOn_) remote_.GotoXY(column, row);
  if (localOn_) local_.GotoXY(column, row);
}

void Host::ClearEol() {
  output_.push_back({OutputCall::Kind::ClearEol, {}, 0, 0, remoteOn_, localOn_});
  Event("ClearEol");
  if (remoteOn_) remote_.ClearEol();
  if (localOn_) local_.ClearEol();
}

bool Host::SetRemoteOutput(bool on) {
  const bool previous = remoteOn_;
  remoteOn_ = on;
  Event(std::string("SetRemoteOutput ") + (on ? "on" : "off"));
  return previous;
}

bool Host::SetLocalOutput(bool on) {
  const bool previous = localOn_;
  localOn_ = on;
  Event(std::string("SetLocalOutput ") + (on ? "on" : "off"));
  return previous;
}

std::string Host::AllText() const { return TextWritten(output_, false); }

std::string Host::RemoteTextWritten() const { return TextWritten(output_, true); }

// ---- the rest of the services ------------------------------------------------------------------

void Host::Log(int level, std::string_view line) {
  log_.push_back({level, std::string(line)});
  Event("Log " + std::to_string(level) + " " + Quoted(line));
  if (std::FILE* file = std::fopen((boardDir_ + "ACTIVITY.LOG").c_str(), "ab")) {
    std::fprintf(file, "%d %.*s\r\n", level, static_cast<int>(line.size()), line.data());
    std::fclose(file);
  }
}

int Host::MenuFunction(int number, std::string_view data) {
  menuCalls_.push_back({number, std::string(data)});
  Event("MenuFunction " + std::to_string(number) + " " + Quoted(data));
  if (const auto it = menuBehaviour_.find(number); it != menuBehaviour_.end()) {
    return it->second(data);
  }
  if (number == host::kMenuRunModule) {
    std::vector<std::string> words = hostkit::SplitCommandWords(data);
    if (words.empty()) return 0;
    for (const auto& [name, moduleMain] : linkedModules_) {
      if (name.size() != words[0].size() ||
          !std::equal(name.begin(), name.end(), words[0].begin(), SameKey)) {
        continue;
      }
      words[0] = "C:\\BBS\\" + name;
      return Run(moduleMain, std::move(words));
    }
  }
  return 0;
}

bool Host::ReadMsgArea(unsigned area, host::MsgAreaRecord& record) {
  const auto it = areas_.find(area);
  Event("ReadMsgArea " + std::to_string(area) + (it != areas_.end() ? " -> found" : " -> none"));
  if (it == areas_.end()) return false;
  record = it->second;
  return true;
}

bool Host::CheckAccess(std::uint16_t level, std::uint32_t flags) {
  const bool allowed =
      accessRule_ ? accessRule_(level, flags) : level <= host::ConstUserView(user_).Level();
  char text[64];
  std::snprintf(text, sizeof text, "CheckAccess %u 0x%08X -> %s", level, flags,
                allowed ? "yes" : "no");
  Event(text);
  return allowed;
}

std::optional<std::string> Host::MessageText() {
  if (auto text = ReadHostFile(std::string(Data().WorkPath) + "MSGTMP")) return text;
  return ReadHostFile("MSGTMP");  // the current directory
}

int Host::PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                      unsigned area, bool isPrivate) {
  posted_.push_back({.from = std::string(from),
                     .to = std::string(to),
                     .subject = std::string(subject),
                     .area = area,
                     .isPrivate = isPrivate,
                     .text = MessageText()});
  Event("PostMessage " + Quoted(from) + " -> " + Quoted(to) + " " + Quoted(subject) + " area " +
        std::to_string(area) + (isPrivate ? " private" : ""));
  return PostResult();
}

int Host::PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                      unsigned area, const host::NodeAddress& destination, bool attach,
                      bool crash, bool kill) {
  posted_.push_back({.from = std::string(from),
                     .to = std::string(to),
                     .subject = std::string(subject),
                     .area = area,
                     .isPrivate = true,
                     .netmail = true,
                     .destination = destination,
                     .attach = attach,
                     .crash = crash,
                     .kill = kill,
                     .text = MessageText()});
  char address[48];
  std::snprintf(address, sizeof address, " %u:%u/%u.%u", destination.zone, destination.net,
                destination.node, destination.point);
  Event("PostNetmail " + Quoted(from) + " -> " + Quoted(to) + " " + Quoted(subject) + " area " +
        std::to_string(area) + address + (attach ? " attach" : "") + (crash ? " crash" : "") +
        (kill ? " kill" : ""));
  return PostResult();
}

int Host::PostResult() { return postResult_ ? *postResult_ : nextMessageNumber_++; }

void Host::MessageEditor() {
  editorRuns_.push_back(ReadHostFile("MSGINF"));
  Event("MessageEditor");
  if (editorBehaviour_) editorBehaviour_();
  fs_.Refresh();
}

int Host::TimeLeft() { return timeLeft_; }

void Host::SuspendTimer() {
  timerSuspended_ = true;
  Event("SuspendTimer");
}

void Host::RestartTimer() {
  timerSuspended_ = false;
  Event("RestartTimer");
}

bool Host::InstallHandler(int kind, host::HotKeyHandler handler) {
  Event("InstallHandler " + std::to_string(kind));
  return handlers_.Install(kind, handler);
}

void Host::ForgetHandlersIn(const void* begin, const void* end) { handlers_.ForgetIn(begin, end); }

int Host::PlayTune(std::string_view name, std::string_view stopKeys) {
  int result = 0;
  fs_.Refresh();
  if (!fs_.FindFirstPlainFile(std::string(Data().SystemPath) + std::string(name) + ".MUS")) {
    result = 1;
  } else {
    while (const auto key = NextKey("HostPlayTune", KeyWait::Tune)) {
      if (const auto stop = hostkit::KeyInSet(stopKeys, key->code)) {
        result = *stop;
        break;
      }
    }
  }
  tunes_.push_back({std::string(name), std::string(stopKeys), result});
  Event("PlayTune " + Quoted(name) + " " + Quoted(stopKeys) + " -> " +
        (result > 1 ? KeyText(result) : std::to_string(result)));
  return result;
}

bool Host::ReadIni(std::string_view file, std::string_view key, std::string& value) {
  fs_.Refresh();
  const auto found = hostkit::ReadIniValue(fs_, file, key);
  Event("ReadIni " + Quoted(file) + " " + Quoted(key) + " -> " +
        (found ? Quoted(*found) : std::string("(missing)")));
  if (!found) return false;
  value = *found;
  return true;
}

bool Host::WriteIni(std::string_view file, std::string_view key, std::string_view value) {
  fs_.Refresh();
  const bool ok = hostkit::WriteIniValue(fs_, file, key, value);
  Event("WriteIni " + Quoted(file) + " " + Quoted(key) + " " + Quoted(value) +
        (ok ? "" : " -> failed"));
  fs_.Refresh();
  return ok;
}

void Host::UpdateUser() {
  userUpdates_.push_back(user_);
  Event("UpdateUser");
}

std::string Host::Problems() const {
  std::string text;
  for (const std::string& problem : problems_) text += problem + "\n";
  if (!input_.empty()) {
    text += std::to_string(input_.size()) + " scripted input(s) left unused, starting with ";
    const Input& next = input_.front();
    text += next.kind == Input::Kind::Key ? KeyText(next.code)
            : next.kind == Input::Kind::HotKey ? "a hot key"
                                                : "a TuneEnds mark";
    text += "\n";
  }
  return text;
}

}  // namespace scripted
