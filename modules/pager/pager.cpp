// The page runs in one pass: reason, paging hours, confirmation, tune, and then either a chat
// (the sysop pressed C), a quiet end (the sysop already chatted through a hot key while the tune
// played), or the offer to leave a message for the sysop. Every outcome but a chat and that quiet
// end leaves one line in the activity log.
//
// The hand-over files MSGINF and MSGTMP are bare names, in the current directory: the host runs
// the call in the node's work directory, where its message editor reads MSGINF and writes MSGTMP.
#include "modules/pager/pager.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "common/ini_name.h"
#include "dos/dos.h"
#include "host/host.h"

namespace pager {

namespace {

constexpr std::size_t kReasonLength = 65;  // characters; the buffer holds one more for the NUL
constexpr std::size_t kDayValueSize = 25;  // 24 hours and the NUL
constexpr int kHoursPerDay = 24;

constexpr const char* kWeekdayKeys[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};

constexpr const char* kTune = "PAGE";
constexpr const char* kTuneStopKeys = "AC";
constexpr int kTunePlayed = 0;
constexpr int kTuneMissing = 1;

constexpr std::string_view kMessageText = "MSGTMP";
constexpr std::string_view kMessageInfo = "MSGINF";

// A post the host could not make: the editor has just said its text was taken, so the caller
// learns here that the message did not reach the sysop.
constexpr const char* kMessageNotSaved =
    "\x01\nYour message could not be saved. Please try again later.\n\x07[\x05" "Enter\x07]\t\n\n";

// Set by the hot-key handler when the sysop presses one of the chat modules' keys while the tune
// plays: the chat then runs inside the tune, and the page needs nothing more once it is over.
// The handler is a plain function the host calls, so the flag has to live at module level.
bool answered = false;

int NoteSysopAnswer(std::uint16_t keyCode) {
  switch (keyCode) {
    case host::kKeyAlt1:
    case host::kKeyAlt2:
    case host::kKeyAlt9:
    case host::kKeyAlt0:
    case host::kKeyAltC:
      answered = true;
      break;
    default:
      break;
  }
  // Never takes the key: the chat modules' handlers, which the host offers it to next, start
  // the chat.
  return 0;
}

// Whether the caller may page now. Callers with the page-any-time flag always may, and no file
// is read for them. Otherwise the weekday's value in the INI file holds one character per hour;
// only a capital Y allows that hour, and an hour past the end of the value is not allowed. A
// missing key gets 24 capital Y, written back so that the sysop finds it to edit.
bool PagingAllowed(const std::string& iniPath, Clock clock) {
  if (host::User().MayPageAnyTime()) return true;
  const PageTime now = clock();
  if (now.weekday < 0 || now.weekday > 6 || now.hour < 0 || now.hour >= kHoursPerDay) return false;
  const char* key = kWeekdayKeys[now.weekday];
  char value[kDayValueSize] = {};
  if (!HostReadIni(iniPath, key, value)) {
    const std::string allDay(kHoursPerDay, 'Y');
    // Used even when it can't be written: the missing key means "all day".
    (void)HostWriteIni(iniPath, key, allDay);
    return true;
  }
  const std::string_view hours(value);
  return static_cast<std::size_t>(now.hour) < hours.size() && hours[static_cast<std::size_t>(now.hour)] == 'Y';
}

// A field of MSGINF on one line: a control byte (a line break, or a Ctrl-Z that ends the file
// for a DOS reader) would shift or cut the lines after it, so each becomes a blank.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

// MSGINF for the message editor: from, to, subject, the message replied to (none), the area's
// name, private. Lines end in CR LF, as a DOS text-mode write ends them. The area's name is empty
// when its record can't be read. The file is written under a work name and renamed over, so the
// editor reads the old one or this one, never a part. Not being able to write it stops nothing:
// the editor runs all the same.
void WriteMessageInfo(dos::FileSystem& files, const std::string& from, const std::string& to,
                      const char* subject, unsigned area) {
  host::MsgAreaRecord record{};
  (void)HostReadMsgArea(area, record);
  const std::string areaName = host::ConstMsgAreaView(record).Name();
  const std::string text = OneLine(from) + "\r\n" + OneLine(to) + "\r\n" + OneLine(subject) +
                           "\r\n0\r\n" + OneLine(areaName) + "\r\nYES\r\n";
  (void)files.ReplaceContents(kMessageInfo, text);
}

bool MessageSaved(dos::FileSystem& files) {
  files.Refresh();
  return files.Open(kMessageText, dos::Access::Read, dos::Share::DenyNone).ok();
}

void NoMessage() { HostLog(0, "No message to sysop entered"); }

void MessageAborted() {
  HostPrintf("\x01\nMessage aborted.\n\x07[\x05" "Enter\x07]\t\n\n");
  NoMessage();
}

// The offer to leave a message for the sysop, with `reason` as the subject, which the caller
// may change first.
void OfferMessage(char (&reason)[kReasonLength + 1]) {
  const std::string sysop = host::Config().SysopName();
  HostPrintf("\n\x06Would you like to leave a message to %s? ", sysop.c_str());
  if (!HostAskYesNo(1)) {
    NoMessage();
    return;
  }
  for (;;) {
    HostPrintf("\n\n\x06Subject: \x03%s\n\x06         Would you like to change the subject? ",
               reason);
    if (!HostAskYesNo(0)) break;
    HostPrintf("\n\n\x02Subject: \x03");
    reason[0] = '\0';
    HostInputLine(reason, kReasonLength, host::kInputText);
    if (reason[0] == '\0') {
      NoMessage();
      return;
    }
  }

  // MSGTMP's existence after the editor is the sign that the caller saved a message, so an old
  // one must go first. One that can't be deleted is another module's text: posting it as the
  // caller's message would be wrong, so the message is given up, with the reason in the log.
  dos::FileSystem files;
  int error = 0;
  if (!files.Remove(kMessageText, &error) && error != ENOENT) {
    HostLog(0, "Can't delete old MSGTMP (%s), message not taken", dos::ErrorText(error).c_str());
    MessageAborted();
    return;
  }
  const std::string caller = host::User().Name();
  const unsigned area = host::Config().SysopArea();
  WriteMessageInfo(files, caller, sysop, reason, area);
  HostMessageEditor();
  if (!MessageSaved(files)) {
    MessageAborted();
    return;
  }
  if (HostPostMessage(caller, sysop, reason, area, true) == -1) {
    HostLog(0, "Problem saving message (area %u)", area);
    HostPrintf("%s", kMessageNotSaved);
  } else {
    HostLog(0, "Message left for sysop (area %u)", area);
  }
}

}  // namespace

PageTime LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    return {-1, 0};
  }
  return {local.tm_wday, local.tm_hour};
}

int RunPage(int argc, char** argv, Clock clock) {
  // The host always passes the module's own path; without one the INI file is ".INI" here.
  const std::string iniPath = common::IniNameFor(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const std::string sysop = host::Config().SysopName();

  char reason[kReasonLength + 1] = {};
  HostPrintf("\n\x07What reason do you have for disturbing the sysop?\n\n\x07Page reason: ");
  HostInputLine(reason, kReasonLength, host::kInputText);
  if (reason[0] == '\0') {
    HostLog(0, "Page sysop aborted");
    return host::kModuleEnded;
  }

  if (!PagingAllowed(iniPath, clock)) {
    HostLog(0, "Out of hours page, reason '%s'", reason);
    HostPrintf("\n\n\x01Sorry %s, but the sysop is unavailable right now.\n",
               host::Data().CallerFirstName);
    OfferMessage(reason);
    return host::kModuleEnded;
  }

  HostPrintf("\n\n\x07" "Are you sure you wish to page? ");
  if (!HostAskYesNo(1)) {
    HostLog(0, "Page sysop aborted, reason '%s'", reason);
    OfferMessage(reason);
    return host::kModuleEnded;
  }

  answered = false;
  HostPrintf("\x03\n\nPaging %s ... ", sysop.c_str());
  HostSetRemoteOutput(false);
  HostPrintf("\x07(press 'C' to start chat or 'A' to abort)");
  HostSetRemoteOutput(true);

  // The handler stays installed when the page ends; the host drops it with the module.
  HostInstallHandler(host::kHandlerSysopHotKey, NoteSysopAnswer);
  const int tune = HostPlayTune(kTune, kTuneStopKeys);
  if (tune == 'C') {
    HostMenuFunction(host::kMenuRunModule,
                     host::User().HasCursorAddressing() ? "PLOVERN F" : "GASTRELL F");
    return host::kModuleEnded;
  }
  if (tune != 'A' && tune != kTunePlayed && tune != kTuneMissing) {
    OfferMessage(reason);
    return host::kModuleEnded;
  }
  if (tune == kTuneMissing) HostLog(0, "Can't find page tune '%s.MUS'", kTune);
  if (answered) return host::kModuleEnded;
  HostLog(0, "Unanswered page, reason '%s'", reason);
  HostPrintf("\n\n\x11The sysop is unavailable right now.\x07\n");
  OfferMessage(reason);
  return host::kModuleEnded;
}

}  // namespace pager

int PagerMain(int argc, char** argv) { return pager::RunPage(argc, argv, pager::LocalTime); }
