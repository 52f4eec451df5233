// The Host* forwarders linked into each module. The attachment is this module's own: a .so built
// by corvane_module() keeps these symbols local, so every loaded module reaches the host that
// attached it, and a test binary holds one attachment for all the module code linked into it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace host {

namespace {

// The one piece of mutable state a module holds for the host: which host it talks to. It is set
// by the module entry before any module code runs and stays set while handlers remain callable.
Attachment& Current() {
  static Attachment attachment;
  return attachment;
}

HostServices* Services() { return Current().services; }

// printf-style formatting into a string; the format is always the module's literal.
__attribute__((format(printf, 1, 0))) std::string FormatV(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Copies text into a module buffer: at most `limit` characters, and never more than the buffer
// holds with its terminator.
void CopyOut(std::string_view text, std::span<char> buffer, std::size_t limit) {
  if (buffer.empty()) return;
  const std::size_t count = std::min({text.size(), limit, buffer.size() - 1});
  std::memcpy(buffer.data(), text.data(), count);
  buffer[count] = '\0';
}

}  // namespace

Attachment Attach(Attachment attachment) {
  const Attachment previous = Current();
  Current() = attachment;
  return previous;
}

Attachment Attached() { return Current(); }

const DataBlock& Data() {
  static const DataBlock empty;
  const DataBlock* data = Current().data;
  return data != nullptr ? *data : empty;
}

UserView User() { return UserView(*Data().CurrentUser); }

ConstConfigView Config() { return ConstConfigView(*Data().HostConfig); }

int RunModuleMain(HostServices* services, const DataBlock* data, int argc, char** argv,
                  ModuleMain moduleMain) {
  Attach({services, data});
  return moduleMain(argc, argv);
}

}  // namespace host

using host::Services;

void HostPrintf(const char* format, ...) {
  if (Services() == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = host::FormatV(format, args);
  va_end(args);
  Services()->Write(text);
}

void HostPutChar(char c) {
  if (Services() != nullptr) Services()->PutChar(c);
}

void HostSetColour(std::uint8_t attribute) {
  if (Services() != nullptr) Services()->SetColour(attribute);
}

void HostGotoXY(int column, int row) {
  if (Services() != nullptr) Services()->GotoXY(column, row);
}

void HostClearEol() {
  if (Services() != nullptr) Services()->ClearEol();
}

bool HostSetRemoteOutput(bool on) { return Services() != nullptr && Services()->SetRemoteOutput(on); }

bool HostSetLocalOutput(bool on) { return Services() != nullptr && Services()->SetLocalOutput(on); }

int HostReadKey() { return Services() != nullptr ? Services()->ReadKey() : 0; }

bool HostLastKeyRemote() { return Services() != nullptr && Services()->LastKeyRemote(); }

void HostInputLine(std::span<char> buffer, std::size_t maximum, int mode) {
  if (buffer.empty()) return;
  buffer[0] = '\0';
  if (Services() == nullptr) return;
  const std::size_t limit = std::min(maximum, buffer.size() - 1);
  host::CopyOut(Services()->InputLine(limit, mode), buffer, limit);
}

int HostWaitKeyFrom(std::string_view keys) {
  return Services() != nullptr ? Services()->WaitKeyFrom(keys) : 0;
}

bool HostAskYesNo(int defaultAnswer) {
  return Services() != nullptr && Services()->AskYesNo(defaultAnswer != 0);
}

bool HostStartPage() { return Services() != nullptr && Services()->StartPage(); }

bool HostMorePrompt() { return Services() != nullptr && Services()->MorePrompt(); }

void HostLog(int level, const char* format, ...) {
  if (Services() == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = host::FormatV(format, args);
  va_end(args);
  Services()->Log(level, text);
}

int HostMenuFunction(int number, std::string_view data) {
  return Services() != nullptr ? Services()->MenuFunction(number, data) : 0;
}

bool HostReadMsgArea(unsigned area, host::MsgAreaRecord& record) {
  return Services() != nullptr && Services()->ReadMsgArea(area, record);
}

bool HostCheckAccess(std::uint16_t level, std::uint32_t flags) {
  return Services() != nullptr && Services()->CheckAccess(level, flags);
}

int HostPostMessage(std::string_view from, std::string_view to, std::string_view subject,
                    unsigned area, bool isPrivate) {
  return Services() != nullptr ? Services()->PostMessage(from, to, subject, area, isPrivate) : -1;
}

int HostPostNetmail(std::string_view from, std::string_view to, std::string_view subject,
                    unsigned area, const host::NodeAddress& destination, bool attach, bool crash,
                    bool kill) {
  if (Services() == nullptr) return -1;
  return Services()->PostNetmail(from, to, subject, area, destination, attach, crash, kill);
}

void HostMessageEditor() {
  if (Services() != nullptr) Services()->MessageEditor();
}

int HostTimeLeft() { return Services() != nullptr ? Services()->TimeLeft() : 0; }

void HostSuspendTimer() {
  if (Services() != nullptr) Services()->SuspendTimer();
}

void HostRestartTimer() {
  if (Services() != nullptr) Services()->RestartTimer();
}

bool HostInstallHandler(int kind, host::HotKeyHandler handler) {
  return Services() != nullptr && handler != nullptr && Services()->InstallHandler(kind, handler);
}

int HostPlayTune(std::string_view name, std::string_view stopKeys) {
  return Services() != nullptr ? Services()->PlayTune(name, stopKeys) : 1;
}

bool HostReadIni(std::string_view file, std::string_view key, std::span<char> buffer) {
  if (!buffer.empty()) buffer[0] = '\0';
  if (Services() == nullptr) return false;
  std::string value;
  if (!Services()->ReadIni(file, key, value)) return false;
  host::CopyOut(value, buffer, buffer.size());
  return true;
}

bool HostWriteIni(std::string_view file, std::string_view key, std::string_view value) {
  return Services() != nullptr && Services()->WriteIni(file, key, value);
}

void HostUpdateUser() {
  if (Services() != nullptr) Services()->UpdateUser();
}
