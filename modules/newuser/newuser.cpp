// One run for the caller on line, in this order: read the settings (creating the INI file with
// them when it does not exist), the registration step for a caller on the new-user level, the
// upgrade step for a caller on the registered level, and HostUpdateUser at the very end.
//
// The first-call date counts as today when its day and month are today's; the record holds no
// year. So a caller on the new-user level may put the questionnaire off only on the day of the
// first call, and one on the registered level waits for the day after it.
#include "modules/newuser/newuser.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "common/ini_name.h"
#include "dos/dos.h"
#include "host/host.h"
#include "modules/newuser/welcome_text.h"

namespace newuser {

namespace {

constexpr std::uint16_t kDefaultNewLevel = 10;
constexpr std::uint16_t kDefaultRegLevel = 20;
constexpr std::uint16_t kDefaultNormLevel = 45;
constexpr const char* kDefaultWelcomeFile = "Welcome.Msg";
constexpr const char* kDefaultQuestionnaire = "REGISTER";

// The buffers the values are read into; a longer value is cut to fit. The welcome path's is
// large enough for any path the module writes itself (a DOS path, joined with the file name),
// so that the default it stores is read back whole on the next run.
constexpr std::size_t kValueBuffer = 32;
constexpr std::size_t kWelcomePathBuffer = 256;

constexpr std::size_t kWelcomePieceLength = 255;
constexpr std::size_t kSubjectBuffer = 128;
// The welcome text becomes DOS text in blocks of about this size.
constexpr std::size_t kWriteBlock = 16 * 1024;

constexpr std::uint8_t kWelcomeArea = 2;
// Area 2 goes into one of the first 125 slots only; the last three are never given it.
constexpr std::size_t kMailAreaSlotsSearched = 125;

constexpr const char* kReminder =
    "\n\n\x03  Since you haven't yet registered, you won't be able to access many\n"
    "  of the facilities available to registered users on this BBS. Please\n"
    "  take the time to complete the questionaire by selecting \x07[\x03R\x07]\x03" "egister\n"
    "  from the main menu.\n\n\x07[\x05" "Enter\x07]\t";
constexpr const char* kUpgradeNotice = "\x01Note: \x03Your access will be upgraded in 24 hours.\n";

struct Settings {
  std::uint16_t newLevel = kDefaultNewLevel;
  std::uint16_t regLevel = kDefaultRegLevel;
  std::uint16_t normLevel = kDefaultNormLevel;
  std::string welcomeFile;
  std::string questionnaire;
};

// A missing key, and a value that converts to 0, give the default.
std::uint16_t ReadLevel(const std::string& ini, const char* key, std::uint16_t fallback) {
  char value[kValueBuffer];
  if (!HostReadIni(ini, key, value)) return fallback;
  const std::uint16_t level = LevelValue(value);
  return level != 0 ? level : fallback;
}

// A missing key, and an empty value, give the default.
std::string ReadText(const std::string& ini, const char* key, std::span<char> buffer,
                     std::string fallback) {
  if (!HostReadIni(ini, key, buffer) || buffer[0] == '\0') return fallback;
  return std::string(buffer.data());
}

Settings ReadSettings(const std::string& ini) {
  Settings settings;
  settings.newLevel = ReadLevel(ini, "NewLevel", kDefaultNewLevel);
  settings.regLevel = ReadLevel(ini, "RegLevel", kDefaultRegLevel);
  settings.normLevel = ReadLevel(ini, "NormLevel", kDefaultNormLevel);
  // SystemPath ends in a backslash already, so the default holds two in a row; the DOS path
  // rules read them as one. The joined path is kept whole however long SystemPath is.
  char welcome[kWelcomePathBuffer];
  settings.welcomeFile = ReadText(ini, "WelcomeMsg", welcome,
                                  std::string(host::Data().SystemPath) + "\\" + kDefaultWelcomeFile);
  char question[kValueBuffer];
  settings.questionnaire = ReadText(ini, "Question", question, kDefaultQuestionnaire);
  return settings;
}

// True unless the file is plainly not there: a file that exists but can't be opened (held by
// another program) still exists, and must not be written over with the defaults.
bool FileExists(dos::FileSystem& files, const std::string& path) {
  const dos::File file = files.Open(path, dos::Access::Read, dos::Share::DenyNone);
  return file.ok() || (file.error() != ENOENT && file.error() != ENOTDIR);
}

// A new INI file gets every setting in effect, in the order the sysop reads them.
void WriteSettings(const std::string& ini, const Settings& settings) {
  char number[8];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(settings.newLevel));
  HostWriteIni(ini, "NewLevel", number);
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(settings.regLevel));
  HostWriteIni(ini, "RegLevel", number);
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(settings.normLevel));
  HostWriteIni(ini, "NormLevel", number);
  HostWriteIni(ini, "WelcomeMsg", settings.welcomeFile);
  HostWriteIni(ini, "Question", settings.questionnaire);
}

// MSGTMP is DOS text: each line feed becomes CR LF.
void AddDosText(std::string& dosText, std::string& text) {
  dosText.reserve(dosText.size() + text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') dosText += '\r';
    dosText += c;
  }
  text.clear();
}

// The welcome file, with the first name filled in, into MSGTMP in the current directory. False
// when there is nothing to post: the welcome file can't be opened or MSGTMP can't be written.
// MSGTMP is written under a work name and renamed over, so that no cut text is ever posted.
bool WriteWelcomeText(dos::FileSystem& files, const std::string& welcomeFile) {
  dos::File welcome = files.Open(welcomeFile, dos::Access::Read, dos::Share::DenyNone);
  if (!welcome.ok()) return false;
  // The reader holds a large buffer: keep it off the stack of the host's thread.
  auto reader = std::make_unique<dos::TextReader>(std::move(welcome));
  WelcomeFormatter formatter(host::Data().CallerFirstName);
  std::string piece;
  std::string text;
  std::string dosText;
  while (reader->ReadLine(piece, kWelcomePieceLength)) {
    formatter.Add(piece, text);
    if (text.size() >= kWriteBlock) AddDosText(dosText, text);
  }
  formatter.Finish(text);
  AddDosText(dosText, text);
  reader.reset();
  return files.ReplaceContents("MSGTMP", dosText);
}

void SendWelcome(dos::FileSystem& files, const Settings& settings) {
  if (!WriteWelcomeText(files, settings.welcomeFile)) return;
  const host::ConstConfigView config = host::Config();
  char subject[kSubjectBuffer];
  std::snprintf(subject, sizeof subject, "Welcome to %s!", config.BbsName().c_str());
  host::UserView user = host::User();
  EnterMailArea(user, kWelcomeArea);
  HostPostMessage(config.SysopName(), user.Name(), subject, kWelcomeArea, true);
}

bool FirstCallIsToday(const host::ConstUserView& user, MonthDay today) {
  return user.FirstCallDay() == today.day && user.FirstCallMonth() == today.month;
}

}  // namespace

MonthDay TodayLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MonthDay{local.tm_mday, local.tm_mon + 1};
}

std::uint16_t LevelValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only the low 16 bits count, so the number is kept modulo 65536 and never overflows.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFF;
  }
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<std::uint16_t>(value);
}

void EnterMailArea(host::UserView user, std::uint8_t area) {
  std::size_t slot = 0;
  while (slot < kMailAreaSlotsSearched && user.MailArea(slot) != area && user.MailArea(slot) != 0) {
    ++slot;
  }
  std::size_t clearFrom = kMailAreaSlotsSearched;
  if (slot < kMailAreaSlotsSearched) {
    user.SetMailArea(slot, area);
    clearFrom = slot + 1;
  }
  for (std::size_t later = clearFrom; later < host::user::kMailAreaSlots; ++later) {
    if (user.MailArea(later) == area) user.SetMailArea(later, 0);
  }
}

int RunNewuser(int argc, char** argv, MonthDay today) {
  // Without the caller's records there is nothing to act on; a host always provides them.
  if (host::Data().CurrentUser == nullptr || host::Data().HostConfig == nullptr) {
    return host::kModuleEnded;
  }
  // Without an own path there is no INI file to name; the host always passes one.
  const std::string ownPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::string ini = common::IniNameFor(ownPath);

  const Settings settings = ReadSettings(ini);
  dos::FileSystem files;
  if (!FileExists(files, ini)) WriteSettings(ini, settings);

  host::UserView user = host::User();
  const bool firstCallToday = FirstCallIsToday(user, today);

  if (user.Level() == settings.newLevel) {
    if (!firstCallToday) {
      HostLog(1, "Forcing new user to complete registration");
      HostMenuFunction(host::kMenuQuestionnaire, settings.questionnaire);
    }
    // The questionnaire raised the caller itself when it was completed.
    if (user.Level() == settings.regLevel) {
      SendWelcome(files, settings);
    } else {
      HostLog(1, "New user has not completed questionaire");
      HostPrintf("%s", kReminder);
    }
  }

  if (user.Level() == settings.regLevel) {
    if (firstCallToday) {
      HostPrintf("%s", kUpgradeNotice);
    } else {
      HostLog(1, "New user upgraded to level %u", static_cast<unsigned>(settings.normLevel));
      user.SetLevel(settings.normLevel);
    }
  }

  HostUpdateUser();
  return host::kModuleEnded;
}

}  // namespace newuser

int NewuserMain(int argc, char** argv) {
  return newuser::RunNewuser(argc, argv, newuser::TodayLocal());
}
