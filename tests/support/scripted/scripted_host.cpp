/*
 * Answers the services a module calls from the key script and the temporary board, and leaves a
 * trace of nearly each one in the recorder. Run attaches this host and enters the board directory,
 * and the module's calls then arrive at the service methods. Output services record the call
 * before drawing it, while input services record their answer once the dialogue is over. Hot keys
 * can turn up inside any wait for input, so installed handlers may call back into these methods
 * before the waiting service has returned.
 */
#include "scripted_host.h"

#include <algorithm>
#include <cstdio>

#include "dos/ascii.h"
#include "hostkit/ini.h"
#include "hostkit/loader.h"

namespace scripted {

namespace {


}  // namespace

Host::Host() {
  // The callback holds this object's address, which stays valid because the host cannot be copied
  // or moved.
  script_.OnHotKey([this](std::uint16_t code) { DispatchHotKey(code); });
}

Host::~Host() {
  // Run leaves the host attached, so the pointer would outlive the object. If another host has
  // attached itself since, its attachment is left alone.
  if (host::Attached().services == this) host::Attach({});
}

// ---- the board ---------------------------------------------------------------------------------

void Host::WriteBoardFile(std::string_view name, std::string_view bytes) {
  // The name is joined to the board path as it stands, so NODE1\MSGTMP becomes
  // C:\BBS\NODE1\MSGTMP. A failed write shows up in Problems() and does not stop the test.
  if (!board_.WriteFile("C:\\BBS\\" + std::string(name), bytes)) {
    script_.AddProblem("could not write board file " + std::string(name));
  }
}

std::optional<std::string> Host::ReadBoardFile(std::string_view name) {
  return board_.ReadFile("C:\\BBS\\" + std::string(name));
}

bool Host::BoardFileExists(std::string_view name) { return ReadBoardFile(name).has_value(); }

std::string Host::HostPath(std::string_view dosPath) { return board_.HostPath(dosPath); }

void Host::SetAccessRule(std::function<bool(std::uint16_t, std::uint32_t)> rule) {
  accessRule_ = std::move(rule);
}

// ---- menu functions and the editor -------------------------------------------------------------

void Host::OnMenuFunction(int number, MenuBehaviour behaviour) {
  // A second behaviour for the same number replaces the first.
  menuBehaviour_[number] = std::move(behaviour);
}

void Host::AddLinkedModule(std::string name, host::ModuleMain moduleMain) {
  linkedModules_.emplace_back(std::move(name), moduleMain);
}

void Host::RunModulesWith(hostkit::ModuleLoader& loader) {
  // The loader is held by reference and must outlive the last menu call that uses it. This takes
  // the same slot as OnMenuFunction, so the later of the two wins, and linked modules are no
  // longer looked up.
  OnMenuFunction(host::kMenuRunModule, [this, &loader](std::string_view command) {
    const hostkit::LoadResult run = loader.Run(command, *this, Data());
    if (!run.ran()) {
      recorder_.records().loaderFailures.push_back(run.error);
      // A module could return -1 as well; the text kept in loaderFailures tells the two apart.
      return -1;
    }
    return run.result;
  });
}

void Host::OnMessageEditor(std::function<void()> behaviour) {
  editorBehaviour_ = std::move(behaviour);
}

void Host::EditorSaves(std::string text) {
  // The closure owns the text, so each editor run writes the same message again, until another
  // behaviour is set.
  OnMessageEditor([this, text = std::move(text)] {
    if (!board_.WriteFile("MSGTMP", text)) script_.AddProblem("the editor could not write MSGTMP");
  });
}

// ---- running -----------------------------------------------------------------------------------

int Host::Run(host::ModuleMain moduleMain, std::vector<std::string> args) {
  // The pointers lead into args, which this call owns, so the module may change its arguments in
  // place while it runs.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // The closing null is not counted: two arguments give argc 2 and a null argv[2].
  argv.push_back(nullptr);
  InDirectory inBoard(BoardDir());
  // Stays attached afterwards: handlers the module installed call back through it.
  host::Attach({this, &Data()});
  return moduleMain(static_cast<int>(args.size()), argv.data());
}

bool Host::PressHotKey(std::uint16_t extendedCode) {
  // No module is running here, so the directory and the attachment that Run would provide are set
  // up again for the handler.
  InDirectory inBoard(BoardDir());
  host::Attach({this, &Data()});
  return DispatchHotKey(extendedCode);
}

bool Host::DispatchHotKey(std::uint16_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "HotKey 0x%04X", code);
  // Recorded before the handlers are offered the key, so the line appears even when none takes it,
  // and ahead of whatever a handler does.
  recorder_.Event(text);
  return handlers_.Offer(code);
}

// ---- input -------------------------------------------------------------------------------------

int Host::ReadKey() {
  // Strict, so a missing key is also noted as a problem, and a loop that ignores the Esc ends at
  // the starved-read limit.
  const auto key = script_.Next("HostReadKey", KeyScript::Wait::Strict);
  if (!key) {
    script_.SetLastKeyRemote(false);  // Esc from the sysop: the usual way out of a key loop
    recorder_.Event("ReadKey -> (none)");
    return host::kKeyEsc;
  }
  recorder_.Event("ReadKey -> " + KeyText(*key) + (script_.lastKeyRemote() ? " caller" : " sysop"));
  return *key;
}

bool Host::LastKeyRemote() { return script_.lastKeyRemote(); }

std::string Host::InputLine(std::size_t maximum, int mode) {
  const std::string line = hostkit::InputLine(script_, recorder_, maximum, mode);
  // Written after the line is complete, so events from hot keys pressed during typing come before
  // it.
  recorder_.Event("InputLine " + std::to_string(maximum) + " mode " + std::to_string(mode) +
                  " -> " + Quoted(line));
  return line;
}

int Host::WaitKeyFrom(std::string_view keys) {
  const int key = hostkit::WaitKeyFrom(script_, keys);
  recorder_.Event("WaitKeyFrom " + Quoted(keys) + " -> " +
                  (script_.ranOut() ? std::string("(none)") : KeyText(key)));
  return key;
}

bool Host::AskYesNo(bool defaultYes) {
  const bool yes = hostkit::AskYesNo(script_, recorder_, defaultYes);
  recorder_.Event(std::string("AskYesNo ") + (defaultYes ? "default yes" : "default no") + " -> " +
                  (yes ? "yes" : "no"));
  return yes;
}

bool Host::StartPage() {
  pager_.StartPage();
  recorder_.Event("StartPage");
  return true;
}

bool Host::MorePrompt() {
  const bool more = pager_.MorePrompt(script_, recorder_, User().ScreenLength());
  // Calls that pass without putting the question leave no event, which keeps the list free of one
  // entry per line.
  if (pager_.asked()) recorder_.Event(std::string("MorePrompt -> ") + (more ? "more" : "stop"));
  return more;
}

// ---- output ------------------------------------------------------------------------------------

void Host::Write(std::string_view text) {
  // The whole text is recorded before any of it is drawn, since drawing can stop at a TAB. Writing
  // a, TAB, b gives one Write event showing a\x09b, followed by the Pause event.
  recorder_.Call(OutputCall::Kind::Write, std::string(text));
  recorder_.Event("Write " + Quoted(text));
  hostkit::WriteWithPauses(script_, recorder_, text,
                           [this](bool answered) { recorder_.Pause(answered); });
}

void Host::PutChar(char c) {
  recorder_.Call(OutputCall::Kind::PutChar, std::string(1, c));
  recorder_.Event("PutChar " + Quoted(std::string_view(&c, 1)));
  // Goes straight to the screens, so a TAB sent this way does not pause as it does in Write.
  recorder_.Text(std::string_view(&c, 1));
}

void Host::SetColour(std::uint8_t attribute) {
  recorder_.Call(OutputCall::Kind::SetColour, {}, attribute);
  char text[24];
  std::snprintf(text, sizeof text, "SetColour 0x%02X", attribute);
  recorder_.Event(text);
  recorder_.SetAttribute(attribute);
}

void Host::GotoXY(int column, int row) {
  recorder_.Call(OutputCall::Kind::GotoXY, {}, column, row);
  recorder_.Event("GotoXY " + std::to_string(column) + "," + std::to_string(row));
  recorder_.GotoXY(column, row);
}

void Host::ClearEol() {
  recorder_.Call(OutputCall::Kind::ClearEol, {});
  recorder_.Event("ClearEol");
  recorder_.ClearEol();
}

bool Host::SetRemoteOutput(bool on) {
  recorder_.Event(std::string("SetRemoteOutput ") + (on ? "on" : "off"));
  // Returns the earlier state, which lets a module put the switch back as it found it.
  return recorder_.SetRemoteOn(on);
}

bool Host::SetLocalOutput(bool on) {
  recorder_.Event(std::string("SetLocalOutput ") + (on ? "on" : "off"));
  return recorder_.SetLocalOn(on);
}

// ---- the rest of the services ------------------------------------------------------------------

void Host::Log(int level, std::string_view line) {
  recorder_.records().log.push_back({level, std::string(line)});
  recorder_.Event("Log " + std::to_string(level) + " " + Quoted(line));
  // Binary mode keeps the CR LF as written. When the file cannot be opened the line is still in
  // the recorder, and nothing is reported.
  if (std::FILE* file = std::fopen((BoardDir() + "ACTIVITY.LOG").c_str(), "ab")) {
    // The view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(file, "%d %.*s\r\n", level, static_cast<int>(line.size()), line.data());
    std::fclose(file);
  }
}

int Host::MenuFunction(int number, std::string_view data) {
  recorder_.records().menuCalls.push_back({number, std::string(data)});
  recorder_.Event("MenuFunction " + std::to_string(number) + " " + Quoted(data));
  // A behaviour set by the test comes first, even for the number that runs modules.
  if (const auto it = menuBehaviour_.find(number); it != menuBehaviour_.end()) {
    return it->second(data);
  }
  if (number == host::kMenuRunModule) {
    std::vector<std::string> words = hostkit::SplitCommandWords(data);
    if (words.empty()) return 0;
    for (const auto& [name, moduleMain] : linkedModules_) {
      // Case is ignored, and the first module added under a name wins.
      if (!dos::EqualNoCase(name, words[0])) continue;
      // The module expects its path as argv[0]. With LOGVIEW linked, the command "logview BFWD"
      // runs it with C:\BBS\LOGVIEW and BFWD. This is a nested Run on the same host, so its events
      // and keys continue the outer module's.
      words[0] = "C:\\BBS\\" + name;
      return Run(moduleMain, std::move(words));
    }
  }
  return 0;
}

bool Host::ReadMsgArea(unsigned area, host::MsgAreaRecord& record) {
  const host::MsgAreaRecord* found = board_.MsgArea(area);
  recorder_.Event("ReadMsgArea " + std::to_string(area) +
                  (found != nullptr ? " -> found" : " -> none"));
  // The caller's record is left untouched when the area does not exist.
  if (found == nullptr) return false;
  record = *found;
  return true;
}

bool Host::CheckAccess(std::uint16_t level, std::uint32_t flags) {
  // The default looks at the level alone: a user at level 10 passes 10 and fails 11, whatever the
  // flags. A rule set by the test replaces that comparison entirely and has to weigh both.
  const bool allowed = accessRule_ ? accessRule_(level, flags) : level <= User().Level();
  char text[64];
  std::snprintf(text, sizeof text, "CheckAccess %u 0x%08X -> %s", level, flags,
                allowed ? "yes" : "no");
  recorder_.Event(text);
  return allowed;
}

std::optional<std::string> Host::MessageText() {
  // WorkPath is joined without a separator, so it must end in a backslash. A copy found there
  // hides one in the current directory.
  if (auto text = board_.ReadFile(std::string(Data().WorkPath) + "MSGTMP")) return text;
  return board_.ReadFile("MSGTMP");  // the current directory
}

int Host::PostMessage(std::string_view from, std::string_view to, std::string_view subject,
                      unsigned area, bool isPrivate) {
  // The text is read at once, because the module may reuse MSGTMP for its next message. Fields not
  // named here keep their defaults, so netmail stays false.
  recorder_.records().posted.push_back({.from = std::string(from),
                                        .to = std::string(to),
                                        .subject = std::string(subject),
                                        .area = area,
                                        .isPrivate = isPrivate,
                                        .text = MessageText()});
  recorder_.Event("PostMessage " + Quoted(from) + " -> " + Quoted(to) + " " + Quoted(subject) +
                  " area " + std::to_string(area) + (isPrivate ? " private" : ""));
  return PostResult();
}

int Host::PostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                      unsigned area, const host::NodeAddress& destination, bool attach,
                      bool crash, bool kill) {
  // Netmail is recorded as private in every case, as the call has no parameter for it.
  recorder_.records().posted.push_back({.from = std::string(from),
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
  // The leading space parts the address from the area number: zone 2, net 280, node 10, point 0
  // gives " 2:280/10.0".
  std::snprintf(address, sizeof address, " %u:%u/%u.%u", destination.zone, destination.net,
                destination.node, destination.point);
  recorder_.Event("PostNetmail " + Quoted(from) + " -> " + Quoted(to) + " " + Quoted(subject) +
                  " area " + std::to_string(area) + address + (attach ? " attach" : "") +
                  (crash ? " crash" : "") + (kill ? " kill" : ""));
  return PostResult();
}

// Both kinds of post share the counter, so a message and then a netmail get 1 and 2. A set result
// is returned for each post from then on, and the counter stands still.
int Host::PostResult() { return postResult_ ? *postResult_ : nextMessageNumber_++; }

void Host::MessageEditor() {
  // MSGINF is read before the behaviour runs, since that may change or delete it.
  recorder_.records().editorRuns.push_back(board_.ReadFile("MSGINF"));
  recorder_.Event("MessageEditor");
  if (editorBehaviour_) editorBehaviour_();
  // The behaviour may have added or removed files, so the file system is refreshed before the
  // module looks again.
  board_.files().Refresh();
}

// No clock runs: the answer stays at the test's number, even while the timer counts as suspended.
int Host::TimeLeft() { return timeLeft_; }

void Host::SuspendTimer() {
  timerSuspended_ = true;
  recorder_.Event("SuspendTimer");
}

void Host::RestartTimer() {
  timerSuspended_ = false;
  recorder_.Event("RestartTimer");
}

bool Host::InstallHandler(int kind, host::HotKeyHandler handler) {
  // Logged before the outcome is known, so a refused installation leaves the same line.
  recorder_.Event("InstallHandler " + std::to_string(kind));
  return handlers_.Install(kind, handler);
}

void Host::ForgetHandlersIn(const void* begin, const void* end) { handlers_.ForgetIn(begin, end); }

int Host::PlayTune(std::string_view name, std::string_view stopKeys) {
  int result = 0;
  dos::FileSystem& fs = board_.files();
  fs.Refresh();
  if (!fs.FindFirstPlainFile(std::string(Data().SystemPath) + std::string(name) + ".MUS")) {
    result = 1;
  } else {
    // Ends at a tune mark or an empty script with result still 0. Keys outside the stop set are
    // used up: with stop keys SQ, typing xQ loses the x and returns Q.
    while (const auto key = script_.Next("HostPlayTune", KeyScript::Wait::Tune)) {
      if (const auto stop = hostkit::KeyInSet(stopKeys, *key)) {
        result = *stop;
        break;
      }
    }
  }
  recorder_.records().tunes.push_back({std::string(name), std::string(stopKeys), result});
  recorder_.Event("PlayTune " + Quoted(name) + " " + Quoted(stopKeys) + " -> " +
                  (result > 1 ? KeyText(result) : std::to_string(result)));
  return result;
}

bool Host::ReadIni(std::string_view file, std::string_view key, std::string& value) {
  dos::FileSystem& fs = board_.files();
  fs.Refresh();
  const auto found = hostkit::ReadIniValue(fs, file, key);
  recorder_.Event("ReadIni " + Quoted(file) + " " + Quoted(key) + " -> " +
                  (found ? Quoted(*found) : std::string("(missing)")));
  // On a missing key the caller's value keeps what it held. A key that is there but empty counts
  // as found and is logged as "".
  if (!found) return false;
  value = *found;
  return true;
}

bool Host::WriteIni(std::string_view file, std::string_view key, std::string_view value) {
  dos::FileSystem& fs = board_.files();
  fs.Refresh();
  // A failure reaches the module through the return value and the event list, but is not added to
  // Problems().
  const bool ok = hostkit::WriteIniValue(fs, file, key, value);
  recorder_.Event("WriteIni " + Quoted(file) + " " + Quoted(key) + " " + Quoted(value) +
                  (ok ? "" : " -> failed"));
  fs.Refresh();
  return ok;
}

void Host::UpdateUser() {
  // Stores a copy, so changes the module makes to the record afterwards do not alter earlier
  // snapshots.
  recorder_.records().userUpdates.push_back(board_.user());
  recorder_.Event("UpdateUser");
}

}  // namespace scripted
