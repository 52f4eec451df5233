// The loader on real shared objects: PROBE.so (a test module) and files that are no module.
#include "hostkit/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scripted_host.h"
#include "tests/support/board/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory with four entries: a real module whose file name is in mixed
// case, a shared object without a module entry, a text file and a directory, the last two named as
// if they were modules.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(PROBE_SO, dir_ + "/Probe.so");
    fs::copy_file(NOTMODULE_SO, dir_ + "/NOTMODULE.so");
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before a loader opens it.
    std::ofstream(dir_ + "/JUNK.so") << "not an object file\n";
    // A directory with a module's suffix: the name matches, yet the failure table expects NotFound
    // for it, not NotAModule.
    fs::create_directory(dir_ + "/DIRMOD.so");
  }
  // Must stay declared before dir_, whose initializer calls Path() on it.
  testsupport::TempDir temp_{"loader_test"};
  std::string dir_ = temp_.Path();
};

TEST_F(LoaderTest, FindsTheModuleWithoutRegardToCaseAndPassesPathAndWords) {
  hostkit::ModuleLoader loader(dir_);
  scripted::Host host;
  host.User().SetName("Ann Reader");
  host.SetCallerFirstName("Ann");
  // Two blanks, a tab and a trailing blank: runs of white space part the words and yield no empty
  // argument, and "Beta" keeps its case.
  const hostkit::LoadResult run = loader.Run("probe  alpha\tBeta ", host, host.Data());
  ASSERT_TRUE(run.ran()) << run.error;
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.path, dir_ + "/Probe.so");
  EXPECT_EQ(host.Remote().Row(1), "run 1: [" + dir_ + "/Probe.so] [alpha] [Beta]");

  ASSERT_TRUE(loader.Run("PROBE USER", host, host.Data()).ran());
  // Row 2 holds the second run's count and arguments, so the USER line lands on row 3.
  EXPECT_EQ(host.Remote().Row(3), "Ann Reader|C:\\BBS\\|Ann|1");
  EXPECT_EQ(loader.residentCount(), 0u);
}

TEST_F(LoaderTest, AModuleThatReturnsMinusOneStaysLoadedWithItsHandler) {
  scripted::Host host;
  {
    // The inner block destroys the loader, with a module still resident, while the host lives on.
    hostkit::ModuleLoader loader(dir_);
    const hostkit::LoadResult run = loader.Run("PROBE STAY", host, host.Data());
    ASSERT_TRUE(run.ran()) << run.error;
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(loader.residentCount(), 1u);
    EXPECT_TRUE(host.PressHotKey(host::kKeyAltC));
    ASSERT_EQ(host.LogLines().size(), 1u);
    EXPECT_EQ(host.LogLines()[0].text, "probe key 0x2E00 after 1 runs");
    // Without STAY the probe returns kModuleEnded, but its counter goes on from 1 to 2. A fresh
    // copy would print "run 1".
    ASSERT_TRUE(loader.Run("PROBE", host, host.Data()).ran());
    EXPECT_EQ(host.Remote().Row(2), "run 2: [" + dir_ + "/Probe.so]");  // the same loaded copy
  }
}

TEST_F(LoaderTest, AModuleThatEndsIsUnloadedAndItsHandlerForgotten) {
  scripted::Host host;
  hostkit::ModuleLoader loader(dir_);
  ASSERT_TRUE(loader.Run("PROBE HANDLER", host, host.Data()).ran());
  EXPECT_EQ(loader.residentCount(), 0u);
  EXPECT_FALSE(host.PressHotKey(host::kKeyAltC));  // no dangling handler is called
  EXPECT_TRUE(host.LogLines().empty());
}

TEST_F(LoaderTest, FailuresComeBackWithAText) {
  // inError is a fragment that the error text must contain, not the whole message.
  const struct {
    const char* command;
    hostkit::LoadStatus status;
    const char* inError;
  } cases[] = {
      {"", hostkit::LoadStatus::EmptyCommand, "no module"},
      {"   \t ", hostkit::LoadStatus::EmptyCommand, "no module"},
      {"NOSUCH F", hostkit::LoadStatus::NotFound, "NOSUCH"},
      {"DIRMOD", hostkit::LoadStatus::NotFound, "DIRMOD"},
      {"JUNK", hostkit::LoadStatus::NotAModule, "can't be loaded"},
      {"notmodule", hostkit::LoadStatus::NotAModule, "not a module"},
      {"../PROBE", hostkit::LoadStatus::BadName, "not a module name"},
      {"C:\\BBS\\PROBE", hostkit::LoadStatus::BadName, "not a module name"},
  };
  hostkit::ModuleLoader loader(dir_);
  scripted::Host host;
  for (const auto& c : cases) {
    const hostkit::LoadResult run = loader.Run(c.command, host, host.Data());
    EXPECT_EQ(run.status, c.status) << c.command;
    EXPECT_NE(run.error.find(c.inError), std::string::npos) << c.command << ": " << run.error;
  }
  EXPECT_EQ(host.Remote().Text(), "");
}

TEST_F(LoaderTest, ModulesStartingModulesStopAtTheNestingLimit) {
  hostkit::ModuleLoader loader(dir_);
  scripted::Host host;
  // Lets the probe's own menu call reach this loader; SELF starts the next level through it.
  host.RunModulesWith(loader);
  const hostkit::LoadResult run = loader.Run("PROBE SELF", host, host.Data());
  // The outermost run still succeeds: the refusal hits the innermost start and is recorded in the
  // host's LoaderFailures.
  ASSERT_TRUE(run.ran());
  // Each level prints its line before it starts the next, and the nested runs share one counter,
  // so the last line carries the depth reached. The cursor stands on the empty row after it, hence
  // the minus one.
  EXPECT_EQ(host.Remote().Row(host.Remote().cursorRow() - 1),
            "run " + std::to_string(hostkit::ModuleLoader::kMaxNesting) + ": [" + dir_ +
                "/Probe.so] [SELF]");
  ASSERT_EQ(host.LoaderFailures().size(), 1u);
  EXPECT_NE(host.LoaderFailures()[0].find("nested"), std::string::npos);
}

}  // namespace
