/*
 * Filters names down to printable bytes, fits them into a fixed-size greeting, and tracks whether
 * a chat has stopped the caller's timer. MakeGreeting filters both names again, which is what
 * bounds the text's length. Host data pointers are tested before use, so a missing configuration
 * or user record gives an empty name or zero flags. A chat calls Begin first, Toggle as needed,
 * then End.
 */
#include "modules/chat/common/chat.h"

#include <algorithm>
#include <cstdio>

#include "common/ini_name.h"
#include "host/host.h"

namespace chat {

namespace {

// "Hi " + ", this is " + ".\n" and the NUL: what the greeting holds besides the two names.
constexpr std::size_t kGreetingFrame = 3 + 10 + 2 + 1;
// 82 - 16 - 35 = 31, so the unsigned subtraction in MakeGreeting cannot wrap.
static_assert(kGreetingSize - kGreetingFrame - kNameMax >= 31,
              "the first name keeps at least 31 characters beside the longest sysop name");

}  // namespace

std::string ShownName(std::string_view name, std::size_t limit) {
  std::string shown;
  for (const char c : name) {
    // Counts kept bytes, so dropped ones do not use up the limit.
    if (shown.size() >= limit) break;
    const auto byte = static_cast<unsigned char>(c);
    if (IsPrintable(byte) && byte != kDel) shown += c;
  }
  return shown;
}

Greeting MakeGreeting(std::string_view firstName, std::string_view sysopName) {
  const std::string sysop = ShownName(sysopName);
  // A five-byte sysop name leaves 82 - 16 - 5 = 61 bytes for the first name.
  std::string first = ShownName(firstName, kGreetingSize - kGreetingFrame - sysop.size());
  if (first.empty()) first = "there";
  Greeting greeting;
  std::snprintf(greeting.text.data(), greeting.text.size(), "Hi %s, this is %s.\n", first.c_str(),
                sysop.c_str());
  return greeting;
}

std::string ReadBuiltInName(const char* ownPath) {
  const std::string iniFile = common::IniNameFor(ownPath != nullptr ? ownPath : "");
  char value[128];
  if (HostReadIni(iniFile, kBuiltInNameKey, value)) {
    std::string name = ShownName(value);
    // Tested after filtering: a value of control bytes alone falls back to the default as well.
    if (!name.empty()) return name;
  }
  return kDefaultBuiltInName;
}

std::string SysopName(bool builtIn, const std::string& builtInName) {
  if (builtIn) return builtInName;
  if (host::Data().HostConfig == nullptr) return {};
  return ShownName(host::Config().SysopName());
}

std::string_view CallerFirstName() {
  const char* name = host::Data().CallerFirstName;
  return name != nullptr ? name : "";
}

std::uint32_t CallerFlags() {
  return host::Data().CurrentUser != nullptr ? host::User().Flags() : 0;
}

bool CallerHasCursorAddressing() { return (CallerFlags() & host::kUserFlagsCursorAddressing) != 0; }

bool CallerChatTimeFree() { return (CallerFlags() & host::kUserFlagChatTimeFree) != 0; }

void ChatTimer::Begin(bool chatTimeFree) {
  suspended_ = false;
  if (chatTimeFree) {
    suspended_ = true;
    HostSuspendTimer();
  }
}

void ChatTimer::Toggle() {
  if (suspended_) {
    HostRestartTimer();
  } else {
    HostSuspendTimer();
  }
  suspended_ = !suspended_;
}

// After Begin(true) and one Toggle the timer already runs, so End makes no second restart call.
void ChatTimer::End() {
  if (suspended_) {
    HostRestartTimer();
    suspended_ = false;
  }
}

Start StartFor(int argc, char** argv) {
  if (argc < 2) return Start::InstallHandler;
  if (argv[1] != nullptr && argv[1][0] == 'F') return Start::ChatNow;
  return Start::Nothing;
}

}  // namespace chat
