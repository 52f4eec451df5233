// The upload after the dialogue: every failure row (log line, text, clean-up, pause), the size
// boundary for the logged and the received size, illegal bytes and NUL, hostile names, MSGTMP.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "talven_board.h"

namespace {

using talventest::Board;

// The literal is split after \x05 because the E of Enter would otherwise be read as another hex
// digit of the escape.
const std::string kPause = "\x07[\x05" "Enter\x07]\t";
const std::string kAbort = "\n\n\x01Message aborted.\n\n";
const std::string kTooLarge = "\n\n\x01Sorry, this file is too large to import";
const std::string kIllegal = "\n\n\x01Upload unacceptable: \x07Illegal characters found in uploaded file!";
// Expected once the log line, the sizes and the opening of the file have passed; earlier failures
// go from the subject field straight to their error text.
const std::string kChecking = "\n\n\x02\nChecking uploaded file ....";
const std::string kLogPath = "C:\\BBS\\NODE1\\VENTAL01.LOG";

// Absent and empty differ in the two optional members: with both absent Board::Upload writes
// neither file, while an empty logText makes a log without a first line.
struct FailureCase {
  const char* what;
  std::optional<std::string> text;     // the received file
  std::optional<std::string> logText;  // the upload log; absent: the usual "U" line
  std::string storedAs;
  std::string logged;                  // the one log line; empty for none
  std::string tail;                    // the texts after the subject field, before the pause
};

TEST(TalvenUpload, EveryFailureAbortsCleansUpAndLeavesNoMsgtmp) {
  // Paired with a log line that claims 100 bytes, so the refusal has to come from the received
  // size.
  const std::string big(40000, 'x');
  const FailureCase cases[] = {
      {"no upload log", std::nullopt, std::nullopt, "",
       "Can't open " + kLogPath + ", assumed transfer aborted", kAbort},
      {"empty upload log", "text\r\n", "", "", "Unexpected entry in " + kLogPath + " ''", kAbort},
      {"first line not U", "text\r\n", "D   VENTAL01.$$$ 6\r\n", "",
       "Unexpected entry in " + kLogPath + " 'D   VENTAL01.$$$ 6'", kAbort},
      {"caller's control bytes are shown escaped", "text\r\n",
       "X\b\b\bMessage posted (area 5)\x1b[2J\r\n", "",
       "Unexpected entry in " + kLogPath + " 'X\\x08\\x08\\x08Message posted (area 5)\\x1B[2J'", kAbort},
      {"no size", "text\r\n", "U   VENTAL01.$$$\r\n", "",
       "Can't determine size Log=" + kLogPath + " Line=VENTAL01.$$$", kAbort},
      {"size 0", "text\r\n", "U   VENTAL01.$$$ 0\r\n", "",
       "Can't determine size Log=" + kLogPath + " Line=VENTAL01.$$$", kAbort},
      {"negative size", "text\r\n", "U   VENTAL01.$$$ -6\r\n", "",
       "Can't determine size Log=" + kLogPath + " Line=VENTAL01.$$$", kAbort},
      {"logged size 32767", "text\r\n", "U   VENTAL01.$$$ 32767\r\n", "",
       "File too large for message (32767 bytes)", kTooLarge + kAbort},
      {"received 40000 bytes though the log says 100", big, "U   VENTAL01.$$$ 100\r\n", "",
       "File too large for message (40000 bytes)", kTooLarge + kAbort},
      {"received 32767 bytes though the log says 32766", std::string(32767, 'y'),
       "U   VENTAL01.$$$ 32766\r\n", "", "File too large for message (32767 bytes)", kTooLarge + kAbort},
      {"logged file missing", std::nullopt, "U   C:\\UP\\NOTHERE.TXT 12\r\n", "",
       "Can't open uploaded message file 'C:\\BBS\\UPLOAD\\NOTHERE.TXT'", kAbort},
      {"a name of two dots", "text\r\n", "U   C:\\BBS\\UPLOAD\\.. 6\r\n", "",
       "Can't open uploaded message file 'C:\\BBS\\UPLOAD\\..'", kAbort},
      {"a name ending in a separator", "text\r\n", "U   ..\\NODE1\\ 6\r\n", "",
       "Can't open uploaded message file 'C:\\BBS\\UPLOAD\\'", kAbort},
      {"a path out of the upload directory is cut to its base name", std::nullopt,
       "U   ..\\NODE1\\KEEPME.TXT 6\r\n", "",
       "Can't open uploaded message file 'C:\\BBS\\UPLOAD\\KEEPME.TXT'", kAbort},
      {"bell", "one\r\ntw\x07o\r\n", std::nullopt, "", "", kChecking + kIllegal + kAbort},
      {"backspace", "one\b\r\n", std::nullopt, "", "", kChecking + kIllegal + kAbort},
      {"NUL", std::string("one\0two\r\n", 9), std::nullopt, "", "", kChecking + kIllegal + kAbort},
      {"illegal byte far into a long line of a file saved under the sender's name",
       std::string(600, 'z') + "\x01\r\n", std::nullopt, "NOTE.TXT", "", kChecking + kIllegal + kAbort},
  };
  for (const auto& c : cases) {
    // A new board for each row, so that log lines, output and pauses of one case do not count in
    // the next.
    Board board;
    board.Area(3);
    // Seeded so that the check below can tell an untouched or removed MSGTMP from one that holds
    // refused text.
    board.host.WriteBoardFile("NODE1\\MSGTMP", "an older message\r\n");
    // One row logs "..\NODE1\KEEPME.TXT"; if the directory part were followed, this file could be
    // imported or deleted.
    board.host.WriteBoardFile("NODE1\\KEEPME.TXT", "not the module's\r\n");
    board.Upload(c.text, c.logText, c.storedAs);
    board.host.Caller().Line("Subject");
    // A refused upload still ends the run with 0.
    EXPECT_EQ(board.Run(), 0) << c.what;
    // An empty `logged` has to become an empty list, not a list of one empty line.
    const std::vector<std::string> logged =
        c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged};
    EXPECT_EQ(board.Logged(), logged) << c.what;
    const std::string trace = board.Trace();
    const std::string subjectField = "\n\n\x07Subject: {0F}";
    // Without the field, find returns npos, and adding the length would wrap to a small offset and
    // compare the wrong text.
    ASSERT_NE(trace.find(subjectField), std::string::npos) << c.what;
    // Compares the whole rest of the output, so an extra text fails as well as a missing one.
    EXPECT_EQ(trace.substr(trace.find(subjectField) + subjectField.size()), c.tail + kPause) << c.what;
    EXPECT_TRUE(board.host.Posted().empty()) << c.what;
    // This includes files the log did not name: with ".." logged, the received VENTAL01.$$$ still
    // has to go.
    EXPECT_TRUE(board.WorkFilesGone()) << c.what;
    EXPECT_FALSE(board.host.BoardFileExists("NODE1\\MSGTMP") &&
                 *board.host.ReadBoardFile("NODE1\\MSGTMP") != "an older message\r\n")
        << c.what << ": MSGTMP holds part of the refused text";
    EXPECT_EQ(board.host.ReadBoardFile("NODE1\\KEEPME.TXT"), "not the module's\r\n") << c.what;
    EXPECT_EQ(board.host.Pauses(), 1) << c.what;
    EXPECT_EQ(board.host.Problems(), "") << c.what;
  }
}

TEST(TalvenUpload, AFailedPostRemovesMsgtmpAndIsLogged) {
  Board board;
  board.Area(3);
  board.host.SetPostResult(-1);
  board.Upload("text\r\n");
  board.host.Caller().Line("Subject");
  board.Run();
  // The scripted host records a post even when it answers with a failure, so its text can be
  // compared.
  ASSERT_EQ(board.host.Posted().size(), 1u);
  EXPECT_EQ(board.host.Posted()[0].text, "text\r\n");  // the host saw the whole text
  EXPECT_EQ(board.Logged(), std::vector<std::string>{"Error posting to message base (area 5)"});
  // The abort text follows the checking line directly; the caller is not told of illegal
  // characters or size.
  EXPECT_NE(board.Trace().find(kChecking + kAbort + kPause), std::string::npos);
  EXPECT_TRUE(board.WorkFilesGone());
  EXPECT_FALSE(board.host.BoardFileExists("NODE1\\MSGTMP"));
}

TEST(TalvenUpload, MsgtmpThatCannotBeCreatedIsASystemError) {
  Board board;
  board.Area(3);
  // A directory of that name keeps the file from being created, whatever the permissions are.
  ASSERT_EQ(::mkdir((board.host.BoardDir() + "NODE1/MSGTMP").c_str(), 0700), 0);
  board.Upload("text\r\n");
  board.host.Caller().Line("Subject");
  board.Run();
  EXPECT_EQ(board.Logged(), std::vector<std::string>{"Can't create 'C:\\BBS\\NODE1\\MSGTMP'"});
  const std::string trace = board.Trace();
  // System Error comes straight after the subject field, with neither the checking line nor
  // "Message aborted." in the ending.
  EXPECT_TRUE(trace.ends_with("Subject: {0F}\n\n\x01System Error\x07 - PLEASE INFORM SYSOP\n\n" + kPause));
  EXPECT_TRUE(board.host.Posted().empty());
  EXPECT_TRUE(board.WorkFilesGone());
}

TEST(TalvenUpload, SizeLimitLetsExactly32766BytesThrough) {
  std::string text;
  while (text.size() < 32766 - 12) text += "0123456789\r\n";
  // The loop stops after 2730 lines of 12 bytes, at 32760; four dashes bring the text to 32764 and
  // the last line end to 32766.
  text.resize(32766 - 2, '-');
  text += "\r\n";
  ASSERT_EQ(text.size(), 32766u);
  Board board;
  board.Area(3);
  // The default log line carries text.size(), so the logged and the received size both sit exactly
  // on the limit.
  board.Upload(text);
  board.host.Caller().Line("Subject");
  board.Run();
  ASSERT_EQ(board.host.Posted().size(), 1u);
  EXPECT_EQ(board.host.Posted()[0].text, text);
  EXPECT_EQ(board.Logged(), std::vector<std::string>{"Message posted (area 5)"});
}

// In the Ctrl-Z row the bell behind the mark does not get the upload refused, because the text has
// already ended.
TEST(TalvenUpload, TextIsReadAndWrittenAsDosText) {
  const struct {
    const char* what;
    std::string upload, posted;
  } cases[] = {
      {"bare line feeds get their carriage returns", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"a Ctrl-Z ends the text", "one\r\n\x1a\x07hidden\r\n", "one\r\n"},
      {"a last line without its end stays so", "one\r\ntwo", "one\r\ntwo"},
  };
  for (const auto& c : cases) {
    Board board;
    board.Area(3);
    // Stored under a name other than the /F= one, so the file has to be found through the log
    // line.
    board.Upload(c.upload, std::nullopt, "SENT.TXT");
    board.host.Caller().Line("Subject");
    board.Run();
    ASSERT_EQ(board.host.Posted().size(), 1u) << c.what;
    EXPECT_EQ(board.host.Posted()[0].text, c.posted) << c.what;
    EXPECT_TRUE(board.WorkFilesGone()) << c.what;
  }
}

TEST(TalvenUpload, WorkFilesCarryTheNodeNumber) {
  Board board;
  board.Area(3);
  board.host.SetNodeNumber(123);
  // No upload is scripted, so the run ends at the missing log, and its error line shows the log's
  // name.
  board.host.Caller().Line("Subject");
  board.Run();
  // Node 123 puts three digits in the file names where the other tests see 01; the directory stays
  // NODE1.
  EXPECT_EQ(board.host.MenuCalls(),
            (std::vector<scripted::MenuCall>{{33, "/D /F=VENTAL123.$$$ /L=VENTAL123.LOG"}}));
  EXPECT_EQ(board.Logged(), std::vector<std::string>{
                                "Can't open C:\\BBS\\NODE1\\VENTAL123.LOG, assumed transfer aborted"});
}

}  // namespace
