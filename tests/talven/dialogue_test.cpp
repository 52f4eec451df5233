// The header dialogue under the scripted host: the area argument, access, the alias modes, the
// private flag and the recipient rules, and the quiet end on an empty answer.
#include <gtest/gtest.h>

#include <functional>

#include "talven_board.h"

namespace {

using talventest::Board;

// The start of a normal run's screen, shown once the area is found and before access is checked;
// the refusal test below expects it too.
const std::string kHeader =
    "\x0C\x07Message Upload    [\x06Local Talk\x07]\n"
    "\x07\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n";
// Split after \x05 because the E of "Enter" is a hex digit and would otherwise be drawn into the
// escape.
const std::string kPause = "\x07[\x05" "Enter\x07]\t";

// The whole path of a plain message: header questions, one menu call that brings in the text, the
// posting, and the clearing up. Leftover log and text files from an earlier run are put in place
// first, so the test also shows that stale contents are neither posted nor left behind.
TEST(Talven, PostsAnUploadedTextAndLeavesOnlyMsgtmpBehind) {
  Board board;
  board.Area(0);
  board.host.WriteBoardFile("NODE1\\VENTAL01.LOG", "U   STALE 9\r\n");
  board.host.WriteBoardFile("UPLOAD\\VENTAL01.$$$", "stale");
  // A tab, escape sequences, bytes above 0x7F and a form feed, all of which must come through the
  // posting unchanged.
  const std::string text = "Line one\r\n\tTabbed \x1b[1mbold\x1b[0m \xC4\xB3\xFF\r\n\x0Cnext page\r\n";
  board.Upload(text);
  board.host.Caller().No().Line("All").Line("Hello there");

  EXPECT_EQ(board.Run(), 0);
  // Compares the whole list, so a second menu call or any change in the file names would fail.
  EXPECT_EQ(board.host.MenuCalls(),
            (std::vector<scripted::MenuCall>{{33, "/D /F=VENTAL01.$$$ /L=VENTAL01.LOG"}}));
  ASSERT_EQ(board.host.Posted().size(), 1u);
  const scripted::PostedMessage& posted = board.host.Posted()[0];
  EXPECT_EQ(posted.from, "Test Caller");
  EXPECT_EQ(posted.to, "All");
  EXPECT_EQ(posted.subject, "Hello there");
  EXPECT_EQ(posted.area, talventest::kArea);
  EXPECT_FALSE(posted.isPrivate);
  EXPECT_FALSE(posted.netmail);
  EXPECT_EQ(posted.text, text);
  EXPECT_EQ(board.Logged(), std::vector<std::string>{"Message posted (area 5)"});
  // Equality on the full trace, not a search: any additional question, line or colour change on
  // this path shows up here.
  EXPECT_EQ(board.Trace(), kHeader +
                               "{03}\n\nPrivate message ? "
                               "{03}\n\nWrite message to : {0F}"
                               "\n\n\x07Subject: {0F}"
                               "\n\n\x02\nChecking uploaded file ...."
                               "\n\nMessage posted.\n" + kPause);
  EXPECT_TRUE(board.WorkFilesGone());
  // The one file that stays holds the same bytes as the posted text.
  EXPECT_EQ(board.host.ReadBoardFile("NODE1\\MSGTMP"), text);
  EXPECT_EQ(board.host.Pauses(), 1);
  EXPECT_EQ(board.host.Problems(), "");
}

// The argument must be plain digits that name an existing area. " 5" and "+5" are listed because
// the standard number parsers accept them as 5, and 65541 is 65536 + 5, which becomes 5 when cut
// to 16 bits.
TEST(Talven, AreaArgumentThatIsNoKnownAreaShowsUsageLocallyOnly) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {"C:\\BBS\\TALVEN"}, {"C:\\BBS\\TALVEN", "0"}, {"C:\\BBS\\TALVEN", "abc"},
      {"C:\\BBS\\TALVEN", " 5"}, {"C:\\BBS\\TALVEN", "+5"}, {"C:\\BBS\\TALVEN", "-5"},
      {"C:\\BBS\\TALVEN", "65541"},  // would wrap onto area 5
      {"C:\\BBS\\TALVEN", "7"},      // no such area
  };
  for (const auto& args : argumentLists) {
    // The first list has no argument at all, so the size is checked before the second element is
    // read.
    const std::string what = args.size() > 1 ? args[1] : "(none)";
    Board board;
    board.Area(0);
    EXPECT_EQ(board.Run(args), 0) << what;
    EXPECT_EQ(board.Logged(), std::vector<std::string>{"C:\\BBS\\TALVEN: Invalid message area given"})
        << what;
    // The whole text has the usage line and the remote text below does not: the usage is meant for
    // the local screen, while the caller sees just the unknown area message and the pause.
    EXPECT_EQ(board.host.AllText(),
              "\x07Usage: TALVEN <areanum>\n\x01Unknown message area.\n\n" + kPause) << what;
    EXPECT_EQ(board.host.RemoteTextWritten(), "\x01Unknown message area.\n\n" + kPause) << what;
    // Remote output has to be back on at the end, or whatever followed would no longer reach the
    // caller.
    EXPECT_TRUE(board.host.RemoteOutput()) << what;
    EXPECT_EQ(board.Trace().find('{'), std::string::npos) << what;  // no colour call
    EXPECT_EQ(board.host.Pauses(), 1) << what;
    EXPECT_TRUE(board.host.MenuCalls().empty()) << what;
  }
}

TEST(Talven, WithoutWriteAccessSaysSoAndPauses) {
  Board board;
  board.Area(0).SetWriteFlags(0x40);
  // The rule is handed the area's write level and flags, checks both and refuses. Its expectations
  // run only when the module asks; a module that never asked would still fail on the missing
  // refusal text below.
  board.host.SetAccessRule([](std::uint16_t level, std::uint32_t flags) {
    EXPECT_EQ(level, 10);
    EXPECT_EQ(flags, 0x40u);
    return false;
  });
  EXPECT_EQ(board.Run(), 0);
  EXPECT_EQ(board.Trace(),
            kHeader + "\n\x01You do not have sufficient privilege to write to this area!\n\n" + kPause);
  EXPECT_TRUE(board.Logged().empty());
  EXPECT_TRUE(board.host.MenuCalls().empty());
}

// One header dialogue: the area, the caller's keys up to the subject, what is posted.
struct HeaderCase {
  const char* what;
  // These go straight to Area. The kind is 0 for private or public, 1 for private only, 2 for
  // public only and 3 for messages to All. The low two bits of aliasByte choose the alias mode: 1
  // offers a free handle, 2 the caller's own alias, while 0 and 3 ask nothing.
  std::uint8_t kind, type, aliasByte;
  std::function<void(Board&)> setUp;  // may be empty
  // Queues the answers, which must match the questions that this area asks, in order, ending with
  // the subject.
  std::function<void(scripted::Script)> keys;
  std::string from, to;
  bool isPrivate;
  std::vector<std::string> asked;     // pieces the trace must hold
  std::vector<std::string> notAsked;  // and must not
};

// Each case changes one thing about the area or the caller and checks sender, recipient, privacy
// and the questions. The alias question comes first, then the private one, then the recipient. A
// recipient is looked up for a private message in an area of type 0 without free handles; the
// cases with "Nobody Known" show the combinations in which an unknown name passes. For the mode
// bits, 0x06 & 3 is 2, so that case offers the own alias just as 2 does.
TEST(Talven, HeaderFollowsMessageKindAliasModeAndAreaType) {
  const std::string privateQ = "{03}\n\nPrivate message ? ";
  const std::string toQ = "{03}\n\nWrite message to : {0F}";
  const std::string aliasQ = "{03}\nWrite message using your alias ? ";
  const std::string handleQ = "{03}\n\nWrite message using an alias ? ";
  const std::string allHint = "{03}\n\nEnter \"\x03" "All{03}\" if this message is to everyone.";
  const HeaderCase cases[] = {
      {"private only: no question, the recipient looked up and found", 1, 0, 0, {},
       [](scripted::Script s) { s.Line("Ann Lee").Line("Hi"); }, "Test Caller", "Ann Lee", true,
       {toQ}, {privateQ}},
      {"public only: the hint instead of the question", 2, 0, 0, {},
       [](scripted::Script s) { s.Line("Nobody Known").Line("Hi"); }, "Test Caller", "Nobody Known",
       false, {allHint, toQ}, {privateQ}},
      {"to All only: no recipient asked", 3, 0, 0, {},
       [](scripted::Script s) { s.Line("Hi"); }, "Test Caller", "All", false, {},
       {toQ, privateQ}},
      {"private or public, answered Yes, to a user's alias", 0, 0, 0, {},
       [](scripted::Script s) { s.Yes().Line("Annie").Line("Hi"); }, "Test Caller", "Annie", true,
       {privateQ, toQ}, {}},
      {"SysOp in any case becomes the sysop's name, found in the index", 1, 0, 0, {},
       [](scripted::Script s) { s.Line("sYsOp").Line("Hi"); }, "Test Caller", "Sysop Name", true,
       {toQ}, {}},
      {"a further kind of area looks nobody up", 1, 2, 0, {},
       [](scripted::Script s) { s.Line("Nobody Known").Line("Hi"); }, "Test Caller",
       "Nobody Known", true, {toQ}, {}},
      {"free-handle areas look no recipient up", 1, 0, 1, {},
       [](scripted::Script s) { s.No().Line("Nobody Known").Line("Hi"); }, "Test Caller",
       "Nobody Known", true, {handleQ, toQ}, {}},
      {"own alias taken", 2, 0, 2, {},
       [](scripted::Script s) { s.Yes().Line("All").Line("Hi"); }, "Tee", "All", false,
       {aliasQ}, {handleQ}},
      {"own alias declined; only the low two bits of the mode count", 2, 0, 0x06, {},
       [](scripted::Script s) { s.No().Line("All").Line("Hi"); }, "Test Caller", "All", false,
       {aliasQ}, {}},
      {"no alias question for an alias equal to the name", 2, 0, 2,
       [](Board& b) { b.host.User().SetAlias("Test Caller"); },
       [](scripted::Script s) { s.Line("All").Line("Hi"); }, "Test Caller", "All", false, {},
       {aliasQ}},
      {"no alias question without an alias", 2, 0, 2, [](Board& b) { b.host.User().SetAlias(""); },
       [](scripted::Script s) { s.Line("All").Line("Hi"); }, "Test Caller", "All", false, {},
       {aliasQ}},
      {"alias mode 3 asks nothing", 2, 0, 3, {},
       [](scripted::Script s) { s.Line("All").Line("Hi"); }, "Test Caller", "All", false, {},
       {aliasQ, handleQ}},
  };
  for (const auto& c : cases) {
    // A fresh board per case, because messages, trace and keys pile up in it and the checks expect
    // a single message.
    Board board;
    board.Area(c.kind, c.type, c.aliasByte);
    // An empty std::function must not be called, as that throws, so cases without a set-up are
    // skipped here.
    if (c.setUp) c.setUp(board);
    board.Upload("text\r\n");
    c.keys(board.host.Caller());
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u) << c.what;
    const auto& posted = board.host.Posted()[0];
    EXPECT_EQ(posted.from, c.from) << c.what;
    EXPECT_EQ(posted.to, c.to) << c.what;
    EXPECT_EQ(posted.isPrivate, c.isPrivate) << c.what;
    const std::string trace = board.Trace();
    // Pieces are looked for anywhere in the trace, so this checks that a question was asked, not
    // where it stood.
    for (const auto& piece : c.asked) EXPECT_NE(trace.find(piece), std::string::npos) << c.what << ": " << piece;
    for (const auto& piece : c.notAsked) EXPECT_EQ(trace.find(piece), std::string::npos) << c.what << ": " << piece;
    EXPECT_EQ(board.host.Problems(), "") << c.what;
  }
}

// An area of kind 1 looks the recipient up, so the unknown name brings the message and the same
// question again, and "Ann Lee" is then accepted. The private question is missing from the script
// because this kind does not ask it.
TEST(Talven, PrivateRecipientMustBeAUserOfTheBoard) {
  Board board;
  board.Area(1);
  board.Upload("text\r\n");
  board.host.Caller().Line("Nobody Known").Line("Ann Lee").Line("Hi");
  board.Run();
  ASSERT_EQ(board.host.Posted().size(), 1u);
  EXPECT_EQ(board.host.Posted()[0].to, "Ann Lee");
  EXPECT_NE(board.Trace().find("{03}\n\nWrite message to : {0F}"
                               "\n\x01" "A user by that name is not located on this system."
                               "{03}\n\nWrite message to : {0F}\n\n\x07Subject: "),
            std::string::npos);
}

struct HandleCase {
  const char* what;
  // Runs after the area is set and before any answer is queued; it may be empty.
  std::function<void(Board&)> setUp;
  std::vector<std::string> handles;  // typed in turn; the last one is accepted
  // The name expected on the message, which can differ from the last handle typed: "tee" is posted
  // as "Tee".
  std::string sender;
};

// A handle is refused when it is another user's name or alias, or stands for the sysop; the
// caller's own names pass. "Sam Boss" is missing from the index, so a look-up there would not stop
// it and the configured sysop name has to be compared as well. Case and stray blanks make no
// difference: "sam  boss " is refused like "Sam Boss".
TEST(Talven, FreeHandleMustNotBeSomebodyElses) {
  const HandleCase cases[] = {
      {"another user's name and alias are asked for again", {}, {"Ann Lee", "Annie", "Ghost Writer"},
       "Ghost Writer"},
      {"the caller's own alias", {}, {"Tee"}, "Tee"},
      {"the caller's own name", {}, {"Test Caller"}, "Test Caller"},
      {"SysOp and the sysop's name, however typed, are refused",
       [](Board& b) { b.host.Config().SetSysopName("Sam Boss"); },  // not in the index
       {"SysOp", "SYSOP", "Sam Boss", "sam  boss ", "Ghost Writer"}, "Ghost Writer"},
      {"the sysop may write as SysOp",
       [](Board& b) {
         // Name and record number are both changed, so the caller is the sysop and may use the
         // handle that the case above refuses to others.
         b.host.User().SetName("Sysop Name");
         b.host.SetUserRecordNumber(0);
       },
       {"SysOp"}, "SysOp"},
      {"blanks are tidied before the look-up", {}, {"  Ann   Lee ", "Ghost Writer"}, "Ghost Writer"},
      {"without an index only the caller's own names pass",
       [](Board& b) { (void)b.host.Files().Remove("C:\\BBS\\USERSIDX.BBS"); },
       {"Ghost Writer", "Ann Lee", "tee"}, "Tee"},  // name mode gives the alias its capital
  };
  for (const auto& c : cases) {
    Board board;
    // Kind 3 asks neither privacy nor recipient, which leaves just the Yes to the alias question,
    // the handles and the subject to script.
    board.Area(3, 0, 1);
    if (c.setUp) c.setUp(board);
    board.Upload("text\r\n");
    board.host.Caller().Yes();
    // Each call adds to the same queue, so the handles follow the Yes and come before the subject.
    for (const auto& handle : c.handles) board.host.Caller().Line(handle);
    board.host.Caller().Line("Hi");
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u) << c.what;
    EXPECT_EQ(board.host.Posted()[0].from, c.sender) << c.what;
    const std::string prompt = "{03}\n\nEnter the handle you wish to use : {0F}";
    std::size_t prompts = 0;
    for (auto at = board.Trace().find(prompt); at != std::string::npos;
         at = board.Trace().find(prompt, at + 1)) {
      ++prompts;
    }
    // One prompt per handle typed: every refusal asks again and the last entry is taken at once.
    // "Ann Lee", "Annie" and "Ghost Writer" therefore make three prompts, and an early acceptance
    // or a wrong refusal changes the number.
    EXPECT_EQ(prompts, c.handles.size()) << c.what;
    EXPECT_EQ(board.host.Problems(), "") << c.what;
  }
}

// Two handles are typed and two notices are expected, so the caller's own name, though accepted,
// also goes through an attempt to open the index.
TEST(Talven, WithoutAnIndexTheSysopIsToldAtEveryLookUp) {
  Board board;
  board.Area(3, 0, 1);
  // Asserted, because with the index still present the notices counted below would not appear.
  ASSERT_TRUE(board.host.Files().Remove("C:\\BBS\\USERSIDX.BBS"));
  board.Upload("text\r\n");
  board.host.Caller().Yes().Line("Ghost Writer").Line("Test Caller").Line("Hi");
  board.Run();
  const std::string notice = "\x01SYSOP: Can't open 'C:\\BBS\\USERSIDX.BBS' (userbase index)\n";
  std::size_t notices = 0;
  // The notice is counted in the full text and must be absent from the remote text, so the file
  // path stays on the local screen.
  const std::string all = board.host.AllText();
  for (auto at = all.find(notice); at != std::string::npos; at = all.find(notice, at + 1)) ++notices;
  EXPECT_EQ(notices, 2u);
  EXPECT_EQ(board.host.RemoteTextWritten().find("SYSOP"), std::string::npos);
}

// Enter at any text field of the header gives up the message. The cases reach each field by the
// shortest way: a free-handle area for the handle, kind 0 for the recipient, kind 1 for the
// question repeated after a refusal, and kind 3, which goes straight to the subject.
TEST(Talven, AnEmptyAnswerEndsTheModuleAtOnce) {
  const struct {
    const char* what;
    std::uint8_t kind, aliasByte;
    std::function<void(scripted::Script)> keys;
  } cases[] = {
      {"handle", 0, 1, [](scripted::Script s) { s.Yes().Enter(); }},
      {"recipient", 0, 0, [](scripted::Script s) { s.No().Enter(); }},
      {"recipient after a refusal", 1, 0, [](scripted::Script s) { s.Line("Nobody Known").Enter(); }},
      {"subject", 3, 0, [](scripted::Script s) { s.Enter(); }},
  };
  for (const auto& c : cases) {
    Board board;
    board.Area(c.kind, 0, c.aliasByte);
    // The upload is ready although it must not be used, so an empty list of menu calls shows that
    // the module stopped by itself.
    board.Upload("text\r\n");
    c.keys(board.host.Caller());
    EXPECT_EQ(board.Run(), 0) << c.what;
    EXPECT_TRUE(board.host.MenuCalls().empty()) << c.what;
    EXPECT_TRUE(board.Logged().empty()) << c.what;
    // The pause that closes a posted or refused message is left out here.
    EXPECT_EQ(board.host.Pauses(), 0) << c.what;
    const std::string trace = board.Trace();
    // "{0F}" has four characters, hence the 4. The trace must be at least that long, since substr
    // throws when its start lies past the end.
    EXPECT_EQ(trace.substr(trace.size() - 4), "{0F}") << c.what;  // nothing after the field
    EXPECT_EQ(board.host.Problems(), "") << c.what;
  }
}

}  // namespace
