// The telnet layer on byte streams: the session's answers and data, and the connection over a
// socket pair.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "hosts/bbshost/line/telnet.h"

namespace {

using namespace std::string_literals;

constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe',
               SB = '\xfa', SE = '\xf0';
constexpr char kEcho = 1, kSga = 3, kBinary = 0, kTtype = 24, kNaws = 31;

std::string Cmd(char verb, char option) { return {IAC, verb, option}; }

// A session after its offers, with the caller's bytes fed in; the data that came through.
struct Fed {
  bbshost::TelnetSession session;
  std::string data;
  std::string answer;
  explicit Fed(const std::string& bytes) {
    session.Start();
    (void)session.TakeOutput();
    session.Receive(bytes, data);
    answer = session.TakeOutput();
  }
};

TEST(TelnetSession, OffersEchoSuppressGoAheadBinaryAndAsksForWindowSizeAndTerminalType) {
  bbshost::TelnetSession session;
  session.Start();
  EXPECT_EQ(session.TakeOutput(), Cmd(WILL, kEcho) + Cmd(WILL, kSga) + Cmd(WILL, kBinary) +
                                      Cmd(DO, kBinary) + Cmd(DO, kNaws) + Cmd(DO, kTtype));
}

TEST(TelnetSession, RefusesEveryOptionItDoesNotTakePartIn) {
  struct Case {
    std::string in;
    std::string answer;
  };
  const Case cases[] = {
      {Cmd(DO, 5), Cmd(WONT, 5)},          // STATUS
      {Cmd(WILL, 39), Cmd(DONT, 39)},      // NEW-ENVIRON
      {Cmd(DO, 34), Cmd(WONT, 34)},        // LINEMODE
      {Cmd(WILL, kEcho), Cmd(DONT, kEcho)},  // the caller's own echo: never
      {Cmd(DO, kNaws), Cmd(WONT, kNaws)},  // we don't send a window size
  };
  for (const Case& c : cases) {
    Fed fed(c.in);
    EXPECT_EQ(fed.answer, c.answer) << "after " << static_cast<int>(c.in[1]) << " "
                                    << static_cast<int>(c.in[2]);
    EXPECT_TRUE(fed.data.empty());
    EXPECT_FALSE(fed.session.failed());
  }
}

TEST(TelnetSession, AgreementsToOurOffersNeedNoAnswer) {
  Fed fed(Cmd(DO, kEcho) + Cmd(DO, kSga) + Cmd(DO, kBinary) + Cmd(WILL, kBinary));
  EXPECT_EQ(fed.answer, "");
  EXPECT_TRUE(fed.session.callerBinary());
}

TEST(TelnetSession, WindowSizeFromNawsWithADoubledIacInside) {
  Fed fed(Cmd(WILL, kNaws) + std::string{IAC, SB, kNaws, 0, 80, 0, 24, IAC, SE});
  EXPECT_EQ(fed.session.windowSize(), (bbshost::WindowSize{80, 24}));
  EXPECT_TRUE(fed.session.windowSizeSettled());
  // A width of 255 has its byte doubled on the wire; the size is read after the undoubling.
  std::string data;
  fed.session.Receive(std::string{IAC, SB, kNaws, 0, IAC, IAC, 0, 50, IAC, SE}, data);
  EXPECT_EQ(fed.session.windowSize(), (bbshost::WindowSize{255, 50}));
  EXPECT_TRUE(data.empty());
}

TEST(TelnetSession, AsksForTheTerminalTypeOnceTheCallerAgreesAndKeepsTheFirstAnswer) {
  Fed fed(Cmd(WILL, kTtype));
  EXPECT_EQ(fed.answer, (std::string{IAC, SB, kTtype, 1, IAC, SE}));
  EXPECT_FALSE(fed.session.terminalTypeSettled());
  std::string data;
  fed.session.Receive(std::string{IAC, SB, kTtype, 0} + "XTERM-256color\x1b[2J" +
                          std::string{IAC, SE},
                      data);
  EXPECT_TRUE(fed.session.terminalTypeSettled());
  EXPECT_EQ(fed.session.terminalType(), "XTERM-256color[2J");  // no control bytes kept
  fed.session.Receive(std::string{IAC, SB, kTtype, 0} + "VT100" + std::string{IAC, SE}, data);
  EXPECT_EQ(fed.session.terminalType(), "XTERM-256color[2J");
}

TEST(TelnetSession, ARefusedTerminalTypeOrWindowSizeIsSettled) {
  Fed fed(Cmd(WONT, kTtype) + Cmd(WONT, kNaws));
  EXPECT_TRUE(fed.session.terminalTypeSettled());
  EXPECT_TRUE(fed.session.windowSizeSettled());
  EXPECT_EQ(fed.session.terminalType(), "");
  EXPECT_FALSE(fed.session.windowSize().has_value());
}

TEST(TelnetSession, EveryLineEndIsOneCrAndIacIacIsOneByte) {
  struct Case {
    std::string in;
    std::string data;
  };
  const Case cases[] = {
      {"ab\r\0c"s, "ab\rc"},  {"ab\r\nc", "ab\rc"},     {"ab\rc", "ab\rc"},
      {"ab\nc", "ab\rc"},     {"a\r\r\n", "a\r\r"},     {"x\xff\xffy", "x\xffy"},
      {"a" + Cmd(DO, kSga) + "b", "ab"},  // negotiation inside data is taken out
      {std::string{IAC, '\xf1'} + "z", "z"},  // NOP
  };
  for (const Case& c : cases) {
    Fed fed(c.in);
    EXPECT_EQ(fed.data, c.data);
  }
  // A CR at the end of one block and its NUL at the start of the next are still one Enter.
  Fed split("one\r");
  split.session.Receive("\0two"s, split.data);
  EXPECT_EQ(split.data, "one\rtwo");
}

TEST(TelnetSession, OutputDoublesIacAndSendsLineEndsAsCrLf) {
  bbshost::TelnetSession session;
  session.Send("a\xff" "b\nc\rd");
  EXPECT_EQ(session.TakeOutput(), "a\xff\xff" "b\r\nc\r\0d"s);  // lone CR as CR NUL
  std::string data;
  session.Receive(Cmd(DO, kBinary), data);
  (void)session.TakeOutput();
  session.Send("c\rd");
  EXPECT_EQ(session.TakeOutput(), "c\rd");  // in binary a CR is a CR
}

TEST(TelnetSession, ACrLfInTheDataGoesOutAsOneCrLf) {
  // Module text that ends its lines with CR LF (a file shown as it is) once came out as CR CR LF.
  struct Case {
    std::string data;
    std::string plain;   // before the caller agrees to binary
    std::string binary;  // after
  };
  const Case cases[] = {
      {"a\r\nb", "a\r\nb", "a\r\nb"},
      {"a\r\r\nb", "a\r\0\r\nb"s, "a\r\r\nb"},
      {"\r\n\n\r", "\r\n\r\n\r\0"s, "\r\n\r\n\r"},
  };
  for (const Case& c : cases) {
    bbshost::TelnetSession session;
    session.Send(c.data);
    EXPECT_EQ(session.TakeOutput(), c.plain);
    std::string data;
    session.Receive(Cmd(DO, kBinary), data);
    (void)session.TakeOutput();
    session.Send(c.data);
    EXPECT_EQ(session.TakeOutput(), c.binary);
  }
}

TEST(TelnetSession, AnOverlongSubnegotiationIsAProtocolFailure) {
  Fed fed(std::string{IAC, SB, kTtype, 0} + std::string(70000, 'x'));
  EXPECT_TRUE(fed.session.failed());
  std::string data;
  fed.session.Receive("more", data);
  EXPECT_TRUE(data.empty());
}

// ---- the connection ---------------------------------------------------------------------------

class TelnetLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void Put(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Drain() {
    std::string out;
    char buffer[4096];
    pollfd poller{fds_[1], POLLIN, 0};
    while (::poll(&poller, 1, 50) == 1 && (poller.revents & POLLIN) != 0) {
      const ssize_t n = ::read(fds_[1], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(TelnetLine, KeysWithEnterAsCrNulAndUtf8AsCodePage437) {
  bbshost::TelnetConnection line(fds_[0]);
  Put("a\r\0\xc3\xa9"s + Cmd(WILL, kNaws));
  std::string keys;
  for (int i = 0; i < 3; ++i) {
    const bbshost::KeyEvent event = line.ReadKey(1000);
    ASSERT_EQ(event.status, bbshost::KeyStatus::Key);
    keys += static_cast<char>(event.key.code);
  }
  EXPECT_EQ(keys, "a\r\x82");
  EXPECT_EQ(line.ReadKey(0).status, bbshost::KeyStatus::Timeout);
}

TEST_F(TelnetLine, EchoesOfKeysTypedAheadGoOutTogetherInOrderBeforeTheNextWait) {
  bbshost::TelnetConnection line(fds_[0]);
  const std::string typed = "hello, world\r";
  Put(typed);
  std::string echoed;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const bbshost::KeyEvent event = line.ReadKey(1000);
    ASSERT_EQ(event.status, bbshost::KeyStatus::Key);
    echoed += static_cast<char>(event.key.code);
    line.Send(std::string(1, static_cast<char>(event.key.code)));
    // Nothing leaves while the keys typed ahead are still at hand.
    if (i + 1 < typed.size()) {
      char byte;
      ASSERT_EQ(::recv(fds_[1], &byte, 1, MSG_DONTWAIT), -1) << "after key " << i;
    }
  }
  EXPECT_EQ(echoed, typed);
  // The next read would wait: the echoes go first, whole and in order, in one write.
  EXPECT_EQ(line.ReadKey(0).status, bbshost::KeyStatus::Timeout);
  char buffer[256];
  const ssize_t n = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "hello, world\r\0"s);
  // Output that is not an echo goes at the next wait as well, and a large one without waiting.
  line.Send(std::string(65 * 1024, 'x'));
  EXPECT_GE(Drain().size(), 64u * 1024);
}

TEST_F(TelnetLine, NegotiationWaitsForTheAnswersAndAHangUpEndsTheKeys) {
  bbshost::TelnetConnection line(fds_[0]);
  std::thread caller([this] {
    pollfd poller{fds_[1], POLLIN, 0};
    ASSERT_EQ(::poll(&poller, 1, 2000), 1);
    char offers[64];
    ASSERT_GT(::read(fds_[1], offers, sizeof offers), 0);
    Put(Cmd(WILL, kNaws) + std::string{IAC, SB, kNaws, 0, 100, 0, 40, IAC, SE} +
        Cmd(WILL, kTtype));
    ASSERT_EQ(::poll(&poller, 1, 2000), 1);
    ASSERT_GT(::read(fds_[1], offers, sizeof offers), 0);  // the terminal-type question
    Put(std::string{IAC, SB, kTtype, 0} + "ANSI" + std::string{IAC, SE} + "k");
    ::shutdown(fds_[1], SHUT_WR);
  });
  line.Negotiate(3000);
  caller.join();
  EXPECT_EQ(line.session().terminalType(), "ANSI");
  EXPECT_EQ(line.session().windowSize(), (bbshost::WindowSize{100, 40}));
  EXPECT_EQ(line.ReadKey(1000).key.code, 'k');
  EXPECT_EQ(line.ReadKey(1000).status, bbshost::KeyStatus::Ended);
  EXPECT_FALSE(line.connected());
}

TEST_F(TelnetLine, CursorProbeFindsTheReportAndKeepsTheKeysAroundIt) {
  bbshost::TelnetConnection line(fds_[0]);
  Put("x\x1b[24;80Ry");
  EXPECT_TRUE(line.ProbeCursor(1000));
  EXPECT_EQ(Drain(), "\x1b[6n");
  EXPECT_EQ(line.ReadKey(1000).key.code, 'x');
  EXPECT_EQ(line.ReadKey(1000).key.code, 'y');
  // No report within the wait: a line terminal.
  EXPECT_FALSE(line.ProbeCursor(50));
}

TEST_F(TelnetLine, FileTransferBytesPassWithOnlyTheIacEscapesUndoneAndAdded) {
  bbshost::TelnetConnection line(fds_[0]);
  EXPECT_TRUE(line.carriesBytes());
  Put("\r\0\xff\xff\r\n\x18"s + Cmd(DO, 5) + "z");
  std::string got;
  char buffer[64];
  while (got.size() < 7) {
    const long n = line.ReadBytes(buffer, sizeof buffer, 1000);
    ASSERT_GT(n, 0) << testing::PrintToString(got);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "\r\0\xff\r\n\x18z"s);
  EXPECT_EQ(line.ReadBytes(buffer, sizeof buffer, 20), 0);
  EXPECT_EQ(Drain(), Cmd(WONT, 5));  // negotiation is still answered meanwhile
  ASSERT_TRUE(line.SendBytes("a\nb\xff\r"));
  EXPECT_EQ(Drain(), "a\nb\xff\xff\r");
  ::close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(line.ReadBytes(buffer, sizeof buffer, 1000), -1);
}

TEST_F(TelnetLine, AProtocolFailureHangsUp) {
  bbshost::TelnetConnection line(fds_[0]);
  std::thread caller([this] {
    const std::string flood = std::string{IAC, SB, kTtype} + std::string(70000, 'x');
    (void)::send(fds_[1], flood.data(), flood.size(), MSG_NOSIGNAL);  // may be cut short
  });
  while (line.ReadKey(2000).status == bbshost::KeyStatus::Key) {
  }
  caller.join();
  EXPECT_FALSE(line.connected());
  line.Send("gone");
  line.Flush();
  EXPECT_EQ(line.ReadKey(0).status, bbshost::KeyStatus::Ended);
}

}  // namespace
