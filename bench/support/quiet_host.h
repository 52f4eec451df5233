// A host that does nothing: output is dropped, every question gets its "nothing" answer (Esc,
// an empty line, the default), every service reports that it is not there. A benchmark's own
// host derives from it and overrides only the services the measured module leans on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace bench {

class QuietHost : public host::HostServices {
 public:
  void Write(std::string_view) override {}
  void PutChar(char c) override { Write(std::string_view(&c, 1)); }
  void SetColour(std::uint8_t) override {}
  void GotoXY(int, int) override {}
  void ClearEol() override {}
  bool SetRemoteOutput(bool) override { return true; }
  bool SetLocalOutput(bool) override { return true; }
  int ReadKey() override { return host::kKeyEsc; }
  bool LastKeyRemote() override { return false; }
  std::string InputLine(std::size_t, int) override { return {}; }
  int WaitKeyFrom(std::string_view) override { return host::kKeyEsc; }
  bool AskYesNo(bool defaultYes) override { return defaultYes; }
  bool StartPage() override { return true; }
  bool MorePrompt() override { return true; }
  void Log(int, std::string_view) override {}
  int MenuFunction(int, std::string_view) override { return 0; }
  bool ReadMsgArea(unsigned, host::MsgAreaRecord&) override { return false; }
  bool CheckAccess(std::uint16_t, std::uint32_t) override { return false; }
  int PostMessage(std::string_view, std::string_view, std::string_view, unsigned, bool) override {
    return -1;
  }
  int PostNetmail(std::string_view, std::string_view, std::string_view, unsigned,
                  const host::NodeAddress&, bool, bool, bool) override {
    return -1;
  }
  void MessageEditor() override {}
  int TimeLeft() override { return 60; }
  void SuspendTimer() override {}
  void RestartTimer() override {}
  bool InstallHandler(int, host::HotKeyHandler) override { return false; }
  int PlayTune(std::string_view, std::string_view) override { return 1; }
  bool ReadIni(std::string_view, std::string_view, std::string&) override { return false; }
  bool WriteIni(std::string_view, std::string_view, std::string_view) override { return false; }
  void UpdateUser() override {}
};

}  // namespace bench
