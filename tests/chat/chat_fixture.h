// What the chat tests share: a scripted host with a caller named Ann, and snapshots of both
// screens taken in the middle of a chat.
//
// A chat clears the screen when it ends, so the tests look at the chat's screens through a
// snapshot: a hot key of the test's own (Snap() in the script) that a handler of the test takes,
// copying both screens and noting how much output there was so far.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "hostkit/screen.h"
#include "scripted_host.h"

namespace chat_fixture {

inline constexpr std::uint16_t kSnapKey = 0x7F00;  // no chat takes it

struct Snapshot {
  hostkit::Screen remote;
  hostkit::Screen local;
  std::size_t outputCalls = 0;  // Output().size() when it was taken
  bool timerSuspended = false;
};

// The host whose screens the snapshot handler copies, and what it took.
inline scripted::Host* snapHost = nullptr;
inline std::vector<Snapshot> snapshots;
// Run at each snapshot after it was taken (a test changes the host there, such as its minutes).
inline void (*afterSnap)(scripted::Host&) = nullptr;

inline int SnapHandler(std::uint16_t code) {
  if (code != kSnapKey || snapHost == nullptr) return 0;
  snapshots.push_back({snapHost->Remote(), snapHost->Local(), snapHost->Output().size(),
                       snapHost->TimerSuspended()});
  if (afterSnap != nullptr) afterSnap(*snapHost);
  return 1;
}

// Rows `from` to `to` of a screen, each with its trailing blanks removed, joined with "\n".
inline std::string Rows(const hostkit::Screen& screen, int from, int to) {
  std::string text;
  for (int row = from; row <= to; ++row) {
    if (row > from) text += '\n';
    text += screen.Row(row);
  }
  return text;
}

// The output calls between two points, as readable text: "G1,2" for a cursor move, "C0E" for a
// colour, "E" for a clear to the end of the row, the text of Write and PutChar as it is.
inline std::string OutputBetween(const scripted::Host& host, std::size_t from, std::size_t to) {
  std::string text;
  const auto& output = host.Output();
  for (std::size_t i = from; i < to && i < output.size(); ++i) {
    const scripted::OutputCall& call = output[i];
    char buffer[32];
    switch (call.kind) {
      case scripted::OutputCall::Kind::Write:
      case scripted::OutputCall::Kind::PutChar:
        text += call.text;
        break;
      case scripted::OutputCall::Kind::SetColour:
        std::snprintf(buffer, sizeof buffer, "[C%02X]", call.a);
        text += buffer;
        break;
      case scripted::OutputCall::Kind::GotoXY:
        std::snprintf(buffer, sizeof buffer, "[G%d,%d]", call.a, call.b);
        text += buffer;
        break;
      case scripted::OutputCall::Kind::ClearEol:
        text += "[E]";
        break;
    }
  }
  return text;
}

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    snapHost = nullptr;
    afterSnap = nullptr;
  }

  // A new host (the old one goes first: one scripted host at a time) with the snapshot handler
  // installed and the caller's first name Ann; each case of a table starts with it.
  virtual void Fresh() {
    snapHost = nullptr;
    owned_.reset();
    owned_ = std::make_unique<scripted::Host>();
    host = owned_.get();
    snapshots.clear();
    afterSnap = nullptr;
    snapHost = host;
    host->InstallHandler(host::kHandlerSysopHotKey, SnapHandler);
    host->SetCallerFirstName("Ann");
  }

  // The snapshot hot key, from the sysop's keyboard.
  void Snap() { host->Sysop().HotKey(kSnapKey); }
  [[nodiscard]] const Snapshot& Shot(std::size_t i) const { return snapshots.at(i); }

  scripted::Host* host = nullptr;

 private:
  std::unique_ptr<scripted::Host> owned_;
};

}  // namespace chat_fixture
