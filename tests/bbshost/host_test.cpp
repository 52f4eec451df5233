// StandInHost between two scripted terminals: output switches, pauses, hot keys, areas, access.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>

#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/board/userbase.h"
#include "tests/support/board/temp_dir.h"
#include "record_fields.h"

namespace {

// A terminal with its keys typed in advance; its input ends when they run out. Usable as either
// side (the caller's side takes a Connection).
class FakeTerminal final : public bbshost::Connection {
 public:
  // Everything sent to this side piles up in one string, so a test can compare the exact bytes,
  // colour sequences included.
  void Send(std::string_view bytes) override { sent += bytes; }
  void Flush() override {}
  bbshost::KeyEvent ReadKey(int) override {
    // A drained queue reads as ended input and the wait argument is ignored, so a test that types
    // too few keys finishes instead of hanging.
    if (hungUp || keys.empty()) return {bbshost::KeyStatus::Ended, {}};
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  void Type(std::string_view text) {
    for (const char c : text) keys.push_back({static_cast<unsigned char>(c), false});
  }
  // Running out of keys doesn't count as a hang-up: the side still says it is connected while
  // ReadKey reports the end.
  bool connected() const override { return !hungUp; }
  void HangUp() override { hungUp = true; }
  std::string sent;
  std::deque<bbshost::Key> keys;
  bool hungUp = false;
};

// Members are initialised in the order they are declared, so temp_ has to stay above dir_, which
// takes its path.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.areas[4].name = "Netmail";
    settings_.areas[4].kind = 1;
    settings_.areas[4].type = 1;
    settings_.areas[4].aliasMode = 0xFE;  // readers use the low two bits
    // The bytes of these values differ from each other, so a swapped byte order or a wrong offset
    // shows when the area record is read back.
    settings_.areas[4].writeLevel = 0x1234;
    settings_.areas[4].writeFlags = 0x89ABCDEF;
    settings_.areas[4].akaIndex = 0x0102;
    // Names these tests log in for the first time get this level and these flags (bits 0 and 2);
    // the access checks count on both.
    settings_.newUserLevel = 20;
    settings_.newUserAccessFlags = 0x5;
    bbshost::ResolvePaths(settings_, dir_);
    host_ = std::make_unique<bbshost::StandInHost>(fs_, settings_, dir_, local_);
    host_->AttachRemote(&remote_);
  }
  void TearDown() override { host_.reset(); }  // before its folder goes
  testsupport::TempDir temp_{"bbshost-host"};
  std::string dir_ = temp_.Path();
  dos::FileSystem fs_;
  bbshost::BoardSettings settings_;
  FakeTerminal local_;
  FakeTerminal remote_;
  std::unique_ptr<bbshost::StandInHost> host_;
};

TEST_F(HostTest, OutputSwitchesChooseTheSidesAndEachSideKeepsItsColour) {
  // The literal is split because a hex escape takes every hex digit after it: "\x02both" would
  // swallow the b. The same goes for the c of "caller".
  host_->Write("\x02" "both ");
  EXPECT_TRUE(host_->SetLocalOutput(false));  // the previous state: on
  host_->Write("\x01" "caller only ");
  // Column first, then row; the escape sequence has them the other way round, so 3, 2 arrives as
  // "[2;3H".
  host_->GotoXY(3, 2);
  host_->SetLocalOutput(true);
  const bool remote = host_->SetRemoteOutput(false);
  EXPECT_TRUE(remote);
  host_->Write("sysop only");
  host_->ClearEol();
  // Passing back the saved state switches the caller's side on again; the result is the state
  // before this call, which was off.
  EXPECT_FALSE(host_->SetRemoteOutput(remote));
  // The red code came while the local side was off, so "sysop only" goes out in the green that
  // side already had, with no new colour sequence. The caller gets the red and the cursor move,
  // but neither the sysop's text nor the erase.
  EXPECT_EQ(local_.sent, "\x1b[0;92;40mboth sysop only\x1b[K");
  EXPECT_EQ(remote_.sent, "\x1b[0;92;40mboth \x1b[0;91;40mcaller only \x1b[2;3H");
}

TEST_F(HostTest, PauseWaitsForEnterAndHotKeysGoToHandlersOnly) {
  // The handler captures nothing, so it can only reach a static. The vector outlives the test body
  // and must be cleared before use.
  static std::vector<std::uint16_t> taken;
  taken.clear();
  const host::HotKeyHandler handler = [](std::uint16_t code) -> int {
    taken.push_back(code);
    return code == host::kKeyAltC ? 1 : 0;
  };
  EXPECT_FALSE(host_->InstallHandler(5, handler));
  EXPECT_TRUE(host_->InstallHandler(host::kHandlerSysopHotKey, handler));
  EXPECT_TRUE(host_->InstallHandler(host::kHandlerSysopHotKey, handler));  // once only
  // The pause swallows "ab", Alt-C goes to the handler, and Enter ends the wait. Z, Alt-9 and Y
  // stay queued for the ReadKey calls below.
  local_.Type("ab");
  local_.keys.push_back({host::kKeyAltC, true});
  local_.Type("\rZ");
  local_.keys.push_back({host::kKeyAlt9, true});
  local_.Type("Y");
  host_->Write("one\ttwo");
  // The tab that makes the pause is not itself sent, so the two words join.
  EXPECT_EQ(local_.sent, "\x1b[0;37;40monetwo");
  EXPECT_EQ(taken, std::vector<std::uint16_t>{host::kKeyAltC});
  EXPECT_EQ(host_->ReadKey(), 'Z');
  EXPECT_EQ(host_->ReadKey(), 'Y');  // Alt-9 went to the handler, which let it pass
  EXPECT_EQ(taken, (std::vector<std::uint16_t>{host::kKeyAltC, host::kKeyAlt9}));
  EXPECT_EQ(host_->ReadKey(), host::kKeyEsc);  // input ended
  EXPECT_EQ(host_->InputLine(10, host::kInputText), "");

  // One byte starting at the handler's own address is range enough to drop it.
  const auto at = reinterpret_cast<const char*>(handler);
  host_->ForgetHandlersIn(at, at + 1);
  EXPECT_EQ(host_->handlerCount(), 0u);
}

TEST_F(HostTest, AreasAndAccessFollowTheSettingsAndTheUser) {
  std::string error;
  // The blanks around the name are trimmed before it is stored, as the next two checks show.
  ASSERT_TRUE(host_->LogIn("  Ann Lee ", &error)) << error;
  EXPECT_STREQ(host_->data().CallerFirstName, "Ann");
  EXPECT_EQ(host::ConstUserView(*host_->data().CurrentUser).Name(), "Ann Lee");

  host::MsgAreaRecord record;
  // With a nonzero filling, the check of byte 0 can tell a cleared byte from one that was never
  // written, and the name must bring its own terminating zero.
  record.fill(0xAA);
  ASSERT_TRUE(host_->ReadMsgArea(4, record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 2), "Netmail");
  EXPECT_EQ(record[0x21], 1);
  EXPECT_EQ(record[0x22], 1);
  EXPECT_EQ(record[0x74], 0xFE);
  EXPECT_EQ(U16At<0x7B>(record), 0x1234);
  EXPECT_EQ(U32At<0x7D>(record), 0x89ABCDEFu);
  EXPECT_EQ(U16At<0xC5>(record), 0x0102);
  EXPECT_EQ(record[0x00], 0);  // bytes the areas don't set are zero, not left over
  EXPECT_FALSE(host_->ReadMsgArea(5, record));

  // Level 20, access flags 0x5.
  EXPECT_TRUE(host_->CheckAccess(20, 0x4));
  // A level equal to the user's is enough, and every flag asked for must be among the user's: 0x4
  // and 0x5 lie within 0x5, while 0x2 does not. Level 21 fails against 20 even with no flags
  // asked.
  EXPECT_TRUE(host_->CheckAccess(0, 0x5));
  EXPECT_FALSE(host_->CheckAccess(21, 0));
  EXPECT_FALSE(host_->CheckAccess(10, 0x2));
  EXPECT_EQ(host_->TimeLeft(), 60);
  ASSERT_TRUE(host_->EndCall(&error)) << error;
}

TEST_F(HostTest, ThePromptIsShownEvenWhenAModuleLeftTheOutputOff) {
  std::string error;
  ASSERT_TRUE(host_->LogIn("Ann Lee", &error)) << error;
  // A module that ended with both sides switched off must not leave the sysop at a blank screen.
  host_->SetLocalOutput(false);
  host_->SetRemoteOutput(false);
  // The question mark and its Enter list the modules; the second Enter, on an empty line, leaves
  // the prompt.
  local_.Type("?\r\r");
  host_->CommandPrompt();
  EXPECT_NE(local_.sent.find("Ann Lee on node 1, 60 min left"), std::string::npos) << local_.sent;
  EXPECT_NE(local_.sent.find("Module command (? lists them, Enter ends the call): "),
            std::string::npos)
      << local_.sent;
  EXPECT_NE(local_.sent.find("Modules:"), std::string::npos) << local_.sent;
  // The caller's side was off as well, so the prompt has to switch both back on.
  EXPECT_NE(remote_.sent.find("Module command"), std::string::npos) << remote_.sent;
  ASSERT_TRUE(host_->EndCall(&error)) << error;
}

TEST_F(HostTest, MenuFunctionsAreRegisteredHandlersAndTheRestAreNotAvailable) {
  // 60 runs a module, 12 a questionnaire and 33 an upload; any other number is logged as not
  // available.
  for (const int number : {99}) {
    EXPECT_EQ(host_->MenuFunction(number, "data"), 0) << number;
  }
  EXPECT_EQ(host_->MenuFunction(host::kMenuUpload, "data"), -1);
  EXPECT_EQ(host_->MenuFunction(host::kMenuRunModule, "NOSUCH"), -1);
  // A handler given to one number changes that number alone.
  std::string seen;
  // The handler writes through a reference to a local, so this menu function must not run once the
  // test body has ended. The assignment copies the text, which keeps it after the view is gone.
  host_->RegisterMenuFunction(host::kMenuUpload, [&seen](std::string_view data) {
    seen = data;
    return 7;
  });
  EXPECT_EQ(host_->MenuFunction(host::kMenuUpload, "/D /F=X /L=Y"), 7);
  EXPECT_EQ(seen, "/D /F=X /L=Y");
  // The questionnaire function still answers in its own way after the upload function was
  // replaced.
  EXPECT_EQ(host_->MenuFunction(host::kMenuQuestionnaire, "Q"), 0);

  std::string log;
  // Without a log file the string stays empty and the searches below fail. Only the first 4096
  // bytes are read, so the log of this test has to stay shorter than that.
  if (std::FILE* file = std::fopen((dir_ + "/ACTIVITY.LOG").c_str(), "r")) {
    char buffer[4096];
    log.append(buffer, std::fread(buffer, 1, sizeof buffer, file));
    std::fclose(file);
  }
  // Entries with a line break are matched to the end of their line; those ending in a colon and a
  // blank leave the reason open.
  for (const char* line : {" 0 Questionnaire Q: ",
                           " 0 Upload not received: bad request \"data\"\n",
                           " 0 Menu function 99 is not available in this host\n",
                           " 0 Module command \"NOSUCH\" failed: "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  }
  // 99 once: the new handler of 33 logs nothing.
  std::size_t count = 0;
  for (std::size_t at = log.find("Menu function"); at != std::string::npos;
       at = log.find("Menu function", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << log;
}

TEST_F(HostTest, LogInRefusesNamesThatDoNotFit) {
  std::string error;
  EXPECT_FALSE(host_->LogIn("   ", &error));
  EXPECT_EQ(error, "the user name is empty");
  // One character over the limit of 35.
  EXPECT_FALSE(host_->LogIn(std::string(36, 'x'), &error));
  EXPECT_EQ(error, "a user name has at most 35 characters");
}

TEST_F(HostTest, LogInRefusesDirectoriesTooLongForTheConfigurationRecord) {
  // Modules find USERSIDX.BBS and the upload directory through the record's fields: a path cut
  // to fit would lead them to the wrong place.
  const std::string deep = "\\" + std::string(60, 'd') + "\\";
  // The path is 62 characters, two too many for the user base; doubled it has 124, against 79 for
  // uploads. Each pass makes one path too long, so the message must name the right one.
  for (const bool userBase : {true, false}) {
    bbshost::BoardSettings settings = settings_;
    (userBase ? settings.userBasePath : settings.uploadPath) = userBase ? deep : deep + deep;
    bbshost::StandInHost host(fs_, settings, dir_, local_);
    std::string error;
    EXPECT_FALSE(host.LogIn("Ann Lee", &error));
    EXPECT_EQ(error, userBase ? "the user-base directory " + deep +
                                    " is longer than the 60 characters the configuration "
                                    "record holds"
                              : "the upload directory " + deep + deep +
                                    " is longer than the 79 characters the configuration "
                                    "record holds");
  }
  // The refusal comes before anything is written: neither attempt may leave a user file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/USERS.BBS"));
}

}  // namespace

namespace {

TEST(ModuleLinks, LinkTheModulesIntoTheBoardAndKeepRealFiles) {
  const testsupport::TempDir temp("bbshost-links");
  const std::string& root = temp.Path();
  namespace fsys = std::filesystem;
  fsys::create_directories(root + "/bin");
  fsys::create_directories(root + "/board/MODULES");
  // Plovern.so is in both folders, and notes.txt is there to be passed over because it is no
  // module.
  for (const char* name : {"/bin/INIT.so", "/bin/Plovern.so", "/bin/notes.txt",
                           "/board/MODULES/Plovern.so", "/board/MODULES/INIT.INI"}) {
    std::FILE* file = std::fopen((root + name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(name, file);
    std::fclose(file);
  }
  // The target does not exist, so this is a dangling link, which the preparation has to clear
  // away.
  fsys::create_symlink(root + "/bin/GONE.so", root + "/board/MODULES/GONE.so");

  bbshost::BoardSettings settings;
  std::string error;
  EXPECT_EQ(bbshost::PrepareModuleDirectory(settings, root + "/board", root + "/bin", &error),
            root + "/bin");  // no links folder: straight from the module directory
  settings.moduleLinks = "MODULES";
  // A relative module directory is taken from the board's folder, so this leads to root/bin and
  // wins over the "/nowhere" passed as the fallback.
  settings.moduleDir = "../bin";
  EXPECT_EQ(bbshost::PrepareModuleDirectory(settings, root + "/board", "/nowhere", &error),
            root + "/board/MODULES");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(fsys::is_symlink(root + "/board/MODULES/INIT.so"));
  EXPECT_FALSE(fsys::is_symlink(root + "/board/MODULES/Plovern.so"));  // a copy in the board
  // symlink_status looks at the link itself. A plain exists() follows it and would say false even
  // if the dangling link were still there.
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(root + "/board/MODULES/GONE.so")));
  EXPECT_TRUE(fsys::exists(root + "/board/MODULES/INIT.INI"));
  // Names come without their extension. The linked INIT counts like the real Plovern, and INIT.INI
  // adds no second entry.
  EXPECT_EQ(bbshost::ModuleNames(root + "/board/MODULES"),
            (std::vector<std::string>{"INIT", "Plovern"}));
}

}  // namespace
