// The scripted host itself: it must answer the way the module dialogues rely on, and report a
// script that does not fit the dialogue.
#include "scripted_host.h"

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

int Greeting(int, char**) {
  HostSetColour(0x03);
  HostPrintf("\x0CYour name: ");
  HostSetColour(0x0F);
  char name[11];
  HostInputLine(name, 10, host::kInputName);
  HostPrintf("\n\x07Hello %s\n", name);
  const bool remote = HostSetRemoteOutput(false);
  HostPrintf("\x01SYSOP: %s is on\n", name);
  HostSetRemoteOutput(remote);
  HostPrintf("Go on ?");
  const bool yes = HostAskYesNo(1);
  HostPrintf("\n[S,E,ESC] ");
  const int key = HostWaitKeyFrom("SE\x1b");
  HostPrintf("\n%s %c\n\x07[\x05" "Enter\x07]\t", yes ? "yes" : "no", key);
  return 0;
}

TEST(ScriptedHost, ADialogueReadsLikeTheScreen) {
  scripted::Host host;
  host.Caller().Keys("Ann Readerxyz\b\b").Enter();  // ten characters at most, then two erased
  host.Caller().Keys("q").Enter();                  // q is no answer; Enter takes the default
  host.Caller().Keys("xe");                         // x is not in the set; e comes back as E
  host.Caller().Enter();                            // the pause
  EXPECT_EQ(host.Run(Greeting, {"C:\\BBS\\GREET"}), 0);

  EXPECT_EQ(host.Remote().Text(),
            "Your name: Ann Read\n"
            "Hello Ann Read\n"
            "Go on ? [Y/n]? Yes\n"
            "[S,E,ESC]\n"
            "yes E\n"
            "[Enter]");
  EXPECT_EQ(host.Local().Row(3), "SYSOP: Ann Read is on");
  EXPECT_EQ(host.Remote().At(1, 1).attribute, 0x03);   // the prompt
  EXPECT_EQ(host.Remote().At(12, 1).attribute, 0x0F);  // the typed name
  EXPECT_EQ(host.Remote().At(2, 6).attribute, 0x0D);   // "Enter" of the pause prompt
  EXPECT_EQ(host.Pauses(), 1);
  EXPECT_EQ(host.UnansweredPauses(), 0);
  EXPECT_EQ(host.Problems(), "");

  // The sysop's line was written with remote output off, and only that one.
  int localOnly = 0;
  for (const auto& call : host.Output()) {
    if (!call.remote) {
      ++localOnly;
      EXPECT_EQ(call.text, "\x01SYSOP: Ann Read is on\n");
    }
  }
  EXPECT_EQ(localOnly, 1);
}

TEST(ScriptedHost, ReportsAScriptThatDoesNotFitTheDialogue) {
  scripted::Host starved;
  starved.Run([](int, char**) { return HostReadKey() == host::kKeyEsc && !HostLastKeyRemote() ? 0 : 1; },
              {"X"});
  EXPECT_NE(starved.Problems().find("HostReadKey found no scripted key left"), std::string::npos);

  scripted::Host leftover;
  leftover.Caller().Keys("ab");
  leftover.Run([](int, char**) { return HostReadKey(); }, {"X"});
  EXPECT_EQ(leftover.Problems(), "1 scripted input(s) left unused, starting with \"b\"\n");
}

int hotKeysSeen = 0;
int CountingHandler(std::uint16_t code) {
  hotKeysSeen = code;
  return 1;
}

TEST(ScriptedHost, KeysKeepTheirSideAndHotKeysGoToTheHandlers) {
  scripted::Host host;
  host.Sysop().Keys("s").HotKey(host::kKeyAltC);
  host.Caller().Keys("c");
  host.Run(
      [](int, char**) {
        HostInstallHandler(host::kHandlerSysopHotKey, CountingHandler);
        const int first = HostReadKey();
        const bool firstRemote = HostLastKeyRemote();
        const int second = HostReadKey();  // the hot key passes first, unseen
        HostPrintf("%c%d %c%d", first, firstRemote, second, HostLastKeyRemote());
        return 0;
      },
      {"X"});
  EXPECT_EQ(host.Remote().Row(1), "s0 c1");
  EXPECT_EQ(hotKeysSeen, host::kKeyAltC);
  EXPECT_EQ(host.Problems(), "");
  EXPECT_TRUE(host.PressHotKey(0x1234));  // between runs, as the host's keyboard handling does
  EXPECT_EQ(hotKeysSeen, 0x1234);
}

TEST(ScriptedHost, MorePromptAsksAtAFullPage) {
  scripted::Host host;
  host.User().SetScreenLength(3);  // two lines a page
  host.Caller().No();
  const int linesShown = host.Run(
      [](int, char**) {
        HostStartPage();
        for (int i = 0; i < 3; ++i) {
          if (!HostMorePrompt()) return i;
        }
        return 9;
      },
      {"X"});
  EXPECT_EQ(linesShown, 1);  // the second line filled the page and the caller said no
  EXPECT_EQ(host.Events().back(), "MorePrompt -> stop");
  EXPECT_EQ(host.Remote().Text(), "");  // the prompt is erased again
  EXPECT_EQ(host.Problems(), "");
}

TEST(ScriptedHost, TunesStopOnAStopKeyOrPlayToTheirEnd) {
  scripted::Host host;
  host.WriteBoardFile("PAGE.MUS", "C4 E4 G4\r\n");
  host.Sysop().Keys("xc").TuneEnds();
  host.Run(
      [](int, char**) {
        const int stopped = HostPlayTune("PAGE", "AC");
        const int played = HostPlayTune("PAGE", "AC");
        const int missing = HostPlayTune("NONE", "AC");
        HostPrintf("%d %d %d", stopped, played, missing);
        return 0;
      },
      {"X"});
  EXPECT_EQ(host.Remote().Row(1), "67 0 1");  // 'C' in the set's form, the end, missing file
  EXPECT_EQ(host.Problems(), "");
}

TEST(ScriptedHost, PostingTakesMsgtmpAndMenuSixtyRunsLinkedModules) {
  scripted::Host host;
  host.WriteBoardFile("NODE1\\MSGTMP", "Hello there\r\n");
  host.AddLinkedModule("CHILD", [](int argc, char** argv) {
    for (int i = 0; i < argc; ++i) HostPrintf("<%s>", argv[i]);
    return host::kModuleStaysLoaded;
  });
  const int result = host.Run(
      [](int, char**) {
        const int number = HostPostMessage("Ann", "Sysop Name", "Hi", 3, true);
        HostPrintf("#%d ", number);
        return HostMenuFunction(host::kMenuRunModule, "child  A b ");
      },
      {"X"});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(host.Remote().Row(1), "#1 <C:\\BBS\\CHILD><A><b>");
  ASSERT_EQ(host.Posted().size(), 1u);
  EXPECT_EQ(host.Posted()[0].to, "Sysop Name");
  EXPECT_EQ(host.Posted()[0].area, 3u);
  EXPECT_TRUE(host.Posted()[0].isPrivate);
  EXPECT_EQ(host.Posted()[0].text, "Hello there\r\n");
  ASSERT_EQ(host.MenuCalls().size(), 1u);
  EXPECT_EQ(host.MenuCalls()[0], (scripted::MenuCall{60, "child  A b "}));
}

}  // namespace

namespace {

TEST(ScriptedHost, ForwardersNeverOverrunModuleBuffers) {
  scripted::Host host;
  host.WriteBoardFile("T.INI", "Key=a long value\r\n");
  host.Caller().Line("abcdef").Line("1a2b3");
  host.Run(
      [](int, char**) {
        char small[4];
        HostInputLine(small, 35, host::kInputText);  // the buffer, not the maximum, limits it
        char digits[10];
        HostInputLine(digits, 9, host::kInputNumber);
        char value[5];
        const bool found = HostReadIni("C:\\BBS\\T.INI", "KEY", value);
        char missing[5] = "old";
        const bool none = HostReadIni("C:\\BBS\\T.INI", "Other", missing);
        HostPrintf("\n%s|%s|%d %s|%d [%s]", small, digits, found, value, none, missing);
        return 0;
      },
      {"X"});
  EXPECT_EQ(host.Remote().Text(), "abc123\nabc|123|1 a lo|0 []");
  EXPECT_EQ(host.Problems(), "");
}

}  // namespace
