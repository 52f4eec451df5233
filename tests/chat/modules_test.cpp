// The two chats as the host loads them: Plovern.so and Gastrell.so side by side, both installed
// without arguments, sharing Alt-C.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "hostkit/loader.h"
#include "scripted_host.h"

namespace {

TEST(ChatModules, LoadedTogetherTheyShareAltCByTheCallersTerminal) {
  scripted::Host host;
  host.SetCallerFirstName("Ann");
  hostkit::ModuleLoader loader(MODULE_DIR);
  for (const char* command : {"PLOVERN", "GASTRELL"}) {
    const hostkit::LoadResult run = loader.Run(command, host, host.Data());
    ASSERT_TRUE(run.ran()) << run.error;
    EXPECT_EQ(run.result, -1) << command;
  }

  // A line terminal: Plovern leaves Alt-C alone, whichever handler is asked first, and the line
  // chat holds it.
  host.Sysop().Keys("hi").Esc();
  EXPECT_TRUE(host.PressHotKey(host::kKeyAltC));
  EXPECT_EQ(host.Remote().Text(), "\nHi Ann, this is Sysop Name.\nhi\nEnd chat.");

  // With cursor addressing, Alt-2 is the split screen's own key.
  host.User().SetFlags(host::kUserFlagCursorB);
  host.Caller().Keys("yo");
  host.Sysop().Esc();
  EXPECT_TRUE(host.PressHotKey(host::kKeyAlt2));
  EXPECT_EQ(host.Remote().Text(), "\nEnd chat.\nPress ENTER to return to normality");
  EXPECT_NE(host.AllText().find("  Test Caller\n"), std::string::npos);
  EXPECT_EQ(host.Problems(), "");
}

}  // namespace
