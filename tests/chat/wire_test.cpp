// What a telnet caller receives while a chat runs, through bbshost's own ANSI renderer and
// telnet layer: a run of printable keys from one side costs exactly one byte a key, the key
// itself, with no cursor move or colour sequence between the keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chat_fixture.h"
#include "host/host.h"
#include "hosts/bbshost/line/ansi.h"
#include "hosts/bbshost/line/telnet.h"
#include "modules/chat/gastrell/gastrell.h"
#include "modules/chat/plovern/plovern.h"

namespace {

// The bytes the caller's side of bbshost sends for the remote output calls from `from` to `to`;
// the calls before `from` are rendered too, so that the colour last sent is known.
std::string WireBetween(const scripted::Host& host, std::size_t from, std::size_t to) {
  bbshost::AnsiRenderer renderer;
  bbshost::TelnetSession session;
  std::string wire;
  const auto& output = host.Output();
  for (std::size_t i = 0; i < to && i < output.size(); ++i) {
    const scripted::OutputCall& call = output[i];
    if (!call.remote) continue;
    std::string bytes;
    switch (call.kind) {
      case scripted::OutputCall::Kind::Write:
      case scripted::OutputCall::Kind::PutChar: bytes = renderer.Text(call.text); break;
      case scripted::OutputCall::Kind::SetColour:
        renderer.SetColour(static_cast<std::uint8_t>(call.a));
        break;
      case scripted::OutputCall::Kind::GotoXY: bytes = renderer.GotoXY(call.a, call.b); break;
      case scripted::OutputCall::Kind::ClearEol: bytes = renderer.ClearEol(); break;
    }
    session.Send(bytes);
    const std::string sent = session.TakeOutput();
    if (i >= from) wire += sent;
  }
  return wire;
}

struct Chat {
  const char* name;
  host::ModuleMain main;
  void (*reset)();
};

class ChatWire : public chat_fixture::ChatTest {};

TEST_F(ChatWire, ARunOfPrintableKeysFromOneSideCostsOneByteEachOnTheWire) {
  for (const Chat& chat : {Chat{"Plovern", PlovernMain, plovern::ResetState},
                           Chat{"Gastrell", GastrellMain, gastrell::ResetState}}) {
    SCOPED_TRACE(chat.name);
    Fresh();
    chat.reset();
    host->User().SetFlags(host::kUserFlagCursorA);
    // Each side's first key after the other's may move the cursor and change the colour; the
    // keys after it go on the run.
    host->Sysop().Keys("H");
    Snap();
    host->Sysop().Keys("ello, how are you?");
    Snap();
    host->Caller().Keys("F");
    Snap();
    host->Caller().Keys("ine & you? ~{|}");
    Snap();
    host->Sysop().Esc();
    (void)host->Run(chat.main, {std::string("C:\\BBS\\") + chat.name, "F"});
    ASSERT_EQ(chat_fixture::snapshots.size(), 4u);
    EXPECT_EQ(WireBetween(*host, Shot(0).outputCalls, Shot(1).outputCalls), "ello, how are you?");
    EXPECT_EQ(WireBetween(*host, Shot(2).outputCalls, Shot(3).outputCalls), "ine & you? ~{|}");
    // The side change itself is drawn in the caller's colour, wherever it goes.
    const std::string change = WireBetween(*host, Shot(1).outputCalls, Shot(2).outputCalls);
    EXPECT_NE(change.find("\x1b[0;"), std::string::npos) << change;
    EXPECT_EQ(change.back(), 'F');
    EXPECT_EQ(host->Problems(), "");
  }
}

}  // namespace
