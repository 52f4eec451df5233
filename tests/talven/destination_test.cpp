// Netmail: the destination dialogue (browse forms, invalid entries, cost and credit, the
// confirmation), the netmail options, and the posting with address and flags.
#include <gtest/gtest.h>

#include "talven_board.h"

namespace {

using talventest::Board;

// The prompt as the trace records it: a colour call shows as its number in braces, while bytes
// such as \x03 are part of the printed text. It ends with the field's colour, so a dialogue that
// stops at an unanswered address has a trace ending in exactly this string.
const std::string kAddressPrompt =
    "{03}\n\nDestination address \x03([[Zone:]Net/]Node[.Point]){03}: {0F}";

// Moves on by one character after a hit, so overlapping finds count too: "aa" in "aaa" gives 2.
// Pass a non-empty piece, because an empty one matches at every position and gives the length plus
// one.
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The answers are queued before Run and must match the questions in order. "?" prints the notice,
// whose pause takes the Enter; "3:?" just brings the prompt back; "5a" is invalid; "700/3" is
// completed to 2:700/3.0 from the board's own zone and turned down. "3:632/5.2" is then confirmed,
// so the address prompt appears five times.
TEST(TalvenNetmail, PostsToTheConfirmedAddressWithTheChosenFlags) {
  Board board;
  board.Area(0, host::kAreaTypeNetmail).SetAkaIndex(1);  // own address 2:5/10.1
  board.Upload("text\r\n");
  board.host.Caller()
      .Line("Far Away Person")  // netmail recipients are not looked up
      .Line("?").Enter()        // the notice and its pause
      .Line("3:?").Line("5a").Line("700/3").No()
      .Line("3:632/5.2").Yes()
      .Yes().No().Yes()         // crash, attach, kill
      .Line("Greetings");
  board.Run();
  // An assertion rather than an expectation, since the next line indexes the first message and
  // must not run on an empty list.
  ASSERT_EQ(board.host.Posted().size(), 1u);
  const auto& posted = board.host.Posted()[0];
  EXPECT_TRUE(posted.netmail);
  EXPECT_TRUE(posted.isPrivate);
  EXPECT_EQ(posted.to, "Far Away Person");
  EXPECT_EQ(posted.destination, (host::NodeAddress{3, 632, 5, 2}));
  EXPECT_TRUE(posted.crash);
  EXPECT_FALSE(posted.attach);
  EXPECT_TRUE(posted.kill);
  EXPECT_EQ(posted.subject, "Greetings");
  EXPECT_EQ(posted.text, "text\r\n");

  const std::string trace = board.Trace();
  // Netmail is private without being asked, even in an area of kind 0, where an ordinary area puts
  // the question.
  EXPECT_EQ(trace.find("Private message"), std::string::npos);
  // One unbroken piece, so text printed between two steps would fail the match. The literals are
  // split after \x03 and \x05 where a hex digit follows: "\x03" "3:?" joined up would be read as
  // the single escape \x033.
  const std::string expected =
      "{03}\n\nWrite message to : {0F}"
      "{03}\n\nEnter destination address. Browsing possible (eg. \x03" "3:? "
      "{03}or \x03" "3:632/? {03}or \x03?{03})" +
      kAddressPrompt + "\n\x07Unimplemented feature.  (sorry)\n\x07[\x05" "Enter\x07]\t" +
      kAddressPrompt + kAddressPrompt + "\n\n\x11Invalid node address.\x07\n" + kAddressPrompt +
      "{03}\n\nNode: \x03" "2:700/3.0 \x07(not yet supported){03} [0 credits]  \x07OK? " +
      kAddressPrompt +
      "{03}\n\nNode: \x03" "3:632/5.2 \x07(not yet supported){03} [0 credits]  \x07OK? "
      "{03}\n\nSend message with \x03" "CRASHmail{03} priority ? "
      "{03}\n\nAttach a file to this message ? "
      "{03}\n\nDelete message after sending ? "
      "\n\n\x07Subject: {0F}";
  EXPECT_NE(trace.find(expected), std::string::npos) << trace;
  EXPECT_EQ(board.host.Pauses(), 2);  // the browse notice, then the end
  EXPECT_EQ(board.host.Problems(), "");
}

// The cost is 0 here, so an address is accepted exactly when the credit is at least the pending
// amount: 100 against 100 passes, 100 against 101 does not, and negative values follow the same
// rule. The extreme pairs catch a 32-bit subtraction: INT32_MIN minus INT32_MAX would wrap to 1
// and look sufficient, and the reverse would wrap to -1 and look short.
TEST(TalvenNetmail, CreditMustCoverTheCostWithWhatIsAlreadyCommitted) {
  const struct {
    std::int32_t credit, pending;
    bool accepted;
  } cases[] = {
      {0, 0, true}, {100, 100, true}, {100, 101, false}, {-5, -5, true}, {-5, -4, false},
      {INT32_MAX, INT32_MAX, true}, {INT32_MIN, INT32_MAX, false}, {INT32_MAX, INT32_MIN, true},
  };
  for (const auto& c : cases) {
    Board board;
    board.Area(3, host::kAreaTypeNetmail);
    board.host.User().SetNetmailCredit(c.credit);
    board.host.User().SetPendingCredit(c.pending);
    board.Upload("text\r\n");
    board.host.Caller().Line("5");
    if (c.accepted) {
      // The OK, then No to crash, attach and kill, then the subject. An area of kind 3 asks for no
      // recipient, which is why the address came first.
      board.host.Caller().Yes().No().No().No().Line("Hi");
    } else {
      board.host.Caller().Enter();  // refused: asked again, and the caller gives up
    }
    board.Run();
    const std::string refusal = "\n\n\x01You do not have sufficient credit to send to this address.\n";
    EXPECT_EQ(board.host.Posted().size(), c.accepted ? 1u : 0u) << c.credit << " " << c.pending;
    // The refusal must appear once, not merely be present, since the caller tries a single address
    // before giving up.
    EXPECT_EQ(Count(board.Trace(), refusal), c.accepted ? 0u : 1u) << c.credit << " " << c.pending;
    EXPECT_EQ(board.host.Problems(), "") << c.credit << " " << c.pending;
  }
}

TEST(TalvenNetmail, ToAllOnlyAndSysOpRulesHoldInNetmailToo) {
  {
    Board board;
    board.Area(3, host::kAreaTypeNetmail);
    board.Upload("text\r\n");
    board.host.Caller().Line("5").Yes().No().No().No().Line("Hi");
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u);
    EXPECT_EQ(board.host.Posted()[0].to, "All");
    EXPECT_TRUE(board.host.Posted()[0].isPrivate);
    // The bare "5" takes zone 3 and net 632 from the board's own address, and the point becomes 0.
    EXPECT_EQ(board.host.Posted()[0].destination, (host::NodeAddress{3, 632, 5, 0}));
    EXPECT_EQ(board.Trace().find("Write message to"), std::string::npos);
  }
  {
    Board board;
    board.Area(0, host::kAreaTypeNetmail);
    board.Upload("text\r\n");
    // The upload folder named in another case is still the upload folder.
    board.host.WriteBoardFile("UPLOAD\\ATTACH.ZIP", "zip");
    // Yes confirms the address, then crash No, attach Yes, kill No. Because of the attach, the
    // last line answers the file question instead of the subject.
    board.host.Caller().Line("SYSOP").Line("5").Yes().No().Yes().No().Line(
        "c:\\bbs\\upload\\attach.zip");
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u);
    EXPECT_EQ(board.host.Posted()[0].to, "Sysop Name");
    EXPECT_TRUE(board.host.Posted()[0].attach);
    // The path goes out as the subject exactly as typed, in lower case, although the file was
    // written under capitals.
    EXPECT_EQ(board.host.Posted()[0].subject, "c:\\bbs\\upload\\attach.zip");
    EXPECT_NE(board.Trace().find("? {03}\n\nFile to attach : {0F}"), std::string::npos);
    EXPECT_EQ(board.Trace().find("Subject"), std::string::npos);
  }
}

// Only a file in the upload folder can leave with a message: a host path, a way out with "..",
// a file beside the folder and the folder itself are refused before any upload.
TEST(TalvenNetmail, AnAttachOutsideTheUploadFolderIsRefused) {
  // The second path begins with the upload folder's name, so comparing beginnings alone would let
  // it through. The last has a folder of the same name on another drive.
  for (const char* file : {"/etc/shadow", "C:\\BBS\\UPLOAD\\..\\USERS.BBS", "C:\\BBS\\USERS.BBS",
                           "C:\\BBS\\UPLOAD", "D:\\UPLOAD\\X.ZIP"}) {
    Board board;
    board.Area(0, host::kAreaTypeNetmail);
    board.Upload("text\r\n");
    board.host.Caller().Line("SYSOP").Line("5").Yes().No().Yes().No().Line(file);
    board.Run();
    EXPECT_EQ(board.host.Posted().size(), 0u) << file;
    EXPECT_NE(board.Trace().find("only a file in the upload folder can be attached."),
              std::string::npos) << file << board.Trace();
  }
}

// Both halves concern the board's own address, which fills in whatever the caller leaves out;
// without a readable one the module stops before asking for an address.
TEST(TalvenNetmail, OwnAddressFallsBackToTheFirstRecordAndAnUnreadableFileEndsQuietly) {
  {
    Board board;
    board.Area(3, host::kAreaTypeNetmail).SetAkaIndex(9);  // past the two records
    board.Upload("text\r\n");
    board.host.Caller().Line(".4").Yes().No().No().No().Line("Hi");
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u);
    // The index 9 falls back to the first record, 3:632/100, and ".4" supplies just the point,
    // giving 3:632/100.4.
    EXPECT_EQ(board.host.Posted()[0].destination, (host::NodeAddress{3, 632, 100, 4}));
  }
  for (const bool missing : {true, false}) {
    Board board;
    board.Area(3, host::kAreaTypeNetmail);
    if (missing) {
      ASSERT_TRUE(board.host.Files().Remove("C:\\BBS\\AKA.COR"));
    } else {
      board.host.WriteBoardFile("AKA.COR", "\x03\x00\x10");  // no whole record
    }
    board.host.Caller().Keys("x");  // nothing may read it
    board.Run();
    EXPECT_TRUE(board.host.MenuCalls().empty());
    EXPECT_EQ(board.host.Pauses(), 0);
    // The rule under the header is the last thing printed, so neither an error nor a question
    // reached the caller.
    EXPECT_TRUE(board.Trace().ends_with("\x07\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n"));
    // The queued "x" is still there, which shows that the module ended without reading a key.
    EXPECT_EQ(board.host.KeysLeft(), 1u);
  }
}

// "3:632/" leaves out the node, so the own node 100 is offered with point 0. After the No, the
// empty answer ends the run right at the prompt, with no menu call and no closing pause.
TEST(TalvenNetmail, AnEmptyAddressEndsTheModuleAtOnce) {
  Board board;
  board.Area(3, host::kAreaTypeNetmail);
  board.host.Caller().Line("3:632/").No().Enter();
  board.Run();
  EXPECT_TRUE(board.host.MenuCalls().empty());
  EXPECT_EQ(board.host.Pauses(), 0);
  EXPECT_TRUE(board.Trace().ends_with(kAddressPrompt));
  EXPECT_NE(board.Trace().find("3:632/100.0"), std::string::npos);
  EXPECT_EQ(board.host.Problems(), "");
}

}  // namespace
