// The questionnaire of menu function 12 on its own, under the scripted host: the file format,
// each kind of question with wrong answers asked again, the answers file, leaving early, and
// names that try to leave the questionnaire folder.
#include "hosts/bbshost/services/questionnaire.h"
#include "hosts/bbshost/board/questionnaire_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "scripted_host.h"
#include "text_match.h"

namespace {

using bbshost::ParseQuestionnaire;
using bbshost::QuestionKind;
using bbshost::QuestionnaireService;

// One question of each kind.
const char* const kRegister =
    "; comment\n"
    "Title=Sign up\n"
    "Level=20\n"
    "Intro=Tell us about you.\n"
    "\n"
    "[Question]\n"
    "Name=RealName\n"
    "Prompt=Your real name\n"
    "Kind=text\n"
    "Max=10\n"
    "[question]\n"
    "name=Age\r\n"
    "PROMPT = Your age \r\n"
    "Kind=NUMBER\r\n"
    "Min=10\r\n"
    "Max=120\r\n"
    "[Question]\n"
    "Name=Heard\n"
    "Prompt=Heard of us\n"
    "Kind=choice\n"
    "Choice=A friend\n"
    "Choice=A board list\n"
    "[Question]\n"
    "Name=Rules\n"
    "Prompt=Keep the rules\n"
    "Kind=yesno\n";

constexpr std::time_t kNoon = 1780315205;  // 2026-06-01 12:00:05 UTC

// The fixture puts one questionnaire on a scripted board and a caller below its level, so a
// completed run has a visible effect: 10 becomes 20. GoogleTest builds a new fixture for each
// test, so answers, log lines and updates don't carry over from one test to another.
class QuestionnaireTest : public ::testing::Test {
 protected:
  // With TZ set to UTC and reread by tzset, local time equals UTC, so the 12:00:05 stamp expected
  // in the answers file doesn't depend on the machine's zone.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::filesystem::create_directories(host.BoardDir() + "QUESTION");
    host.WriteBoardFile("QUESTION\\REGISTER.QST", kRegister);
    host.User().SetName("Cy Newman");
    // Must stay below the Level=20 of kRegister, or the tests could not tell a raised level from
    // an unchanged one.
    host.User().SetLevel(10);
    // The record number shows up twice in the results: padded to five digits in the file name
    // U00002.TXT and as "record 2" in the heading of the block.
    host.SetUserRecordNumber(2);
  }

  // `gone`, when given, tells when the caller's line has gone: from then on no key comes.
  int Run(std::string_view name, std::function<bool()> gone = {}) {
    // Passes keys through from the scripted host until `gone` says the line has dropped. An empty
    // `gone` means that the line holds for the whole run.
    struct Keys final : hostkit::KeySource {
      Keys(hostkit::KeySource& keys, std::function<bool()> gone)
          : keys_(keys), gone_(std::move(gone)) {}
      std::optional<int> NextKey(hostkit::Waiter waiter) override {
        // Asked before the scripted host is, so a dropped line leaves the remaining keys unread
        // instead of using one up.
        if (gone_ && gone_()) return std::nullopt;
        return keys_.NextKey(waiter);
      }
      hostkit::KeySource& keys_;
      std::function<bool()> gone_;
    } keys(host.Keys(), std::move(gone));
    // The echo as Write calls, so that the text written holds what the caller typed.
    struct Echo final : hostkit::EchoSink {
      explicit Echo(scripted::Host& host) : host_(host) {}
      void Text(std::string_view text) override { host_.Write(text); }
      void ClearEol() override { host_.ClearEol(); }
      // Colours still go to the host's own echo; text and clearing to the end of the line are what
      // go to the host directly.
      hostkit::ColourState Colours() const override { return host_.Echo().Colours(); }
      void GiveBackColours(hostkit::ColourState colours) override {
        host_.Echo().GiveBackColours(colours);
      }
      scripted::Host& host_;
    } echo(host);
    // A new service for each run, so a second run can build only on what the host holds, such as
    // the answers file and the user's level. The clock is fixed to keep the block headings
    // comparable.
    QuestionnaireService service(host.Files(), host, host.Data(), keys, echo,
                                 [] { return kNoon; });
    // The tests expect 1 when the answers were stored, and 0 for a refused name, an unusable file,
    // an early leave or a failed write.
    return service.Run(name);
  }

  // Counts the user records handed on by the service. Tests check this besides the level, since
  // the level in memory and the update are separate effects.
  [[nodiscard]] int Updates() const { return static_cast<int>(host.UserUpdates().size()); }

  scripted::Host host;
};

TEST(QuestionnaireFile, ParsesEveryKindWithItsLimits) {
  const auto parsed = ParseQuestionnaire(kRegister, "REGISTER");
  ASSERT_TRUE(parsed.questionnaire) << parsed.error;
  // Refers into `parsed`, which has to outlive it; the assertion above makes the dereference
  // valid.
  const bbshost::Questionnaire& q = *parsed.questionnaire;
  EXPECT_EQ(q.title, "Sign up");
  EXPECT_EQ(q.level, 20);
  EXPECT_EQ(q.intro, std::vector<std::string>{"Tell us about you."});
  ASSERT_EQ(q.questions.size(), 4u);
  EXPECT_EQ(q.questions[0].kind, QuestionKind::Text);
  // Max depends on the kind: here it is a length in characters, while for the number question
  // below it is the highest value accepted.
  EXPECT_EQ(q.questions[0].maxLength, 10);
  EXPECT_EQ(q.questions[1].name, "Age");
  // Written as "PROMPT = Your age" with a blank and a carriage return after it: the case of the
  // key, the blanks around the value and the line ending must not reach the prompt.
  EXPECT_EQ(q.questions[1].prompt, "Your age");
  EXPECT_EQ(q.questions[1].kind, QuestionKind::Number);
  EXPECT_EQ(q.questions[1].minimum, 10);
  EXPECT_EQ(q.questions[1].maximum, 120);
  EXPECT_EQ(q.questions[2].choices, (std::vector<std::string>{"A friend", "A board list"}));
  EXPECT_EQ(q.questions[3].kind, QuestionKind::YesNo);

  // Without a Title the name is the title; a text question's Max defaults to 60.
  const auto plain = ParseQuestionnaire("Level=5\n[Question]\nName=A\nPrompt=P\nKind=text\n", "X");
  ASSERT_TRUE(plain.questionnaire) << plain.error;
  EXPECT_EQ(plain.questionnaire->title, "X");
  EXPECT_EQ(plain.questionnaire->questions[0].maxLength, 60);
}

TEST(QuestionnaireFile, RefusesBrokenFilesNamingTheLine) {
  const std::string q = "[Question]\nName=A\nPrompt=P\n";  // lines 1 to 3
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {q + "Kind=text\n", "the questionnaire needs its Level"},
      {"Level=20\n", "the questionnaire has no [Question]"},
      {"Level=0\n" + q, "line 1: Level is a number from 1 to 65535"},
      {"Level=20\nColour=red\n" + q, "line 2: unknown key Colour"},
      {"Level=20\n[Questions]\n", "line 2: unknown section [Questions] (only [Question])"},
      {"Level=20\n" + q + "Kind=essay\n", "line 5: Kind is text, yesno, choice or number"},
      {"Level=20\n" + q, "line 2: a question needs its Kind"},
      {"Level=20\n" + q + "Kind=choice\nChoice=Only\n",
       "line 2: a choice question needs 2 to 20 Choice lines"},
      {"Level=20\n" + q + "Kind=number\nMax=5\n", "line 2: a number question needs Min and Max"},
      {"Level=20\n" + q + "Kind=number\nMin=6\nMax=5\n", "line 2: Min is above Max"},
      {"Level=20\n" + q + "Kind=text\nMax=0\n", "line 2: Max of a text question is 1 to 200"},
      {"Level=20\n" + q + "Kind=text\nChoice=x\n", "line 2: Choice belongs to a choice question"},
      {"Level=20\n" + q + "Kind=text\n" + q + "Kind=text\n",
       "line 6: the answer name A is used twice"},
      {"Level=20\n" + q + "Kind=text\nPrompt=a\x1b[2Jb\n",
       "line 6: a value holds a control character"},
      {"Level=20\n[Question]\nName=../x\n", "line 3: Name is 1 to 20 letters, digits, _ or -"},
      {"Level=20\n" + q + "Kind=text\nMax=ten\n", "line 6: Max is a decimal number"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseQuestionnaire(c.text, "T");
    EXPECT_FALSE(parsed.questionnaire) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

TEST(QuestionnaireName, TakesPlainNamesOnly) {
  // Blanks at the ends are trimmed. The name has eight characters, the longest accepted here:
  // REGISTER9 in the list below has nine and is refused.
  EXPECT_EQ(bbshost::QuestionnaireName(" REGISTER "), "REGISTER");
  EXPECT_EQ(bbshost::QuestionnaireName("new_1-b"), "new_1-b");
  for (const char* hostile : {"", "  ", "..\\USERS", "../USERS", "QUESTION\\REGISTER", "C:X",
                              "\\ETC\\PASSWD", "/etc/passwd", "REG.QST", "REGISTER9", "RE GISTER",
                              "RE\x1b[2J", ".."}) {
    EXPECT_FALSE(bbshost::QuestionnaireName(hostile)) << hostile;
  }
}

TEST(QuestionnaireAnswers, EachKindTakesWhatFitsAndSaysWhyNot) {
  const auto parsed = ParseQuestionnaire(kRegister, "R");
  ASSERT_TRUE(parsed.questionnaire);
  const auto& q = parsed.questionnaire->questions;
  // The stored text is a normal form, not what was typed: "010" becomes 10, "a FRIEND" takes the
  // spelling of the file, and Y becomes yes. The long row of nines is too large for 64 bits and
  // must be refused like any number out of range.
  const struct {
    std::size_t question;
    const char* typed;
    const char* stored;  // nullptr: refused with `why`
    const char* why;
  } cases[] = {
      {0, "  Cy  ", "Cy", ""},
      {0, "   ", nullptr, "Please give an answer."},
      {0, "12345678901", nullptr, "Please answer in at most 10 characters."},
      {1, "42", "42", ""},
      {1, "010", "10", ""},
      {1, "9", nullptr, "Please give a number from 10 to 120."},
      {1, "121", nullptr, "Please give a number from 10 to 120."},
      {1, "4x", nullptr, "Please give a number from 10 to 120."},
      {1, "-", nullptr, "Please give a number from 10 to 120."},
      {1, "99999999999999999999", nullptr, "Please give a number from 10 to 120."},
      {2, "2", "A board list", ""},
      {2, "a FRIEND", "A friend", ""},
      {2, "3", nullptr, "Please answer with a number from 1 to 2."},
      {2, "0", nullptr, "Please answer with a number from 1 to 2."},
      {3, "Y", "yes", ""},
      {3, "no", "no", ""},
      {3, "maybe", nullptr, "Please answer Y or N."},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto stored = bbshost::CheckAnswer(q[c.question], c.typed, &why);
    if (c.stored == nullptr) {
      EXPECT_FALSE(stored) << c.typed;
      EXPECT_EQ(why, c.why) << c.typed;
    } else {
      // A refusal gives an empty optional, which is unequal to any text, so this fails without a
      // dereference.
      EXPECT_EQ(stored, c.stored) << c.typed;
    }
  }
}

TEST_F(QuestionnaireTest, CompletedRunStoresOneBlockAndRaisesTheLevel) {
  // Wrong answers first: each is refused with its reason and the question asked again. The name
  // is edited with backspace; keys beyond the maximum of 10 are dropped.
  host.Caller()
      .Line("")
      .Keys("Cy Newmanx\x08")
      .Line("yz")
      .Line("200")
      .Line("42")
      .Line("7")
      .Line("a board list")
      .Line("yep")
      .Line("y");
  // The lower-case name still finds REGISTER.QST, but the block heading and the log line keep the
  // spelling given here.
  EXPECT_EQ(Run("register"), 1);
  EXPECT_EQ(host.Problems(), "");

  const std::string text = host.AllText();
  EXPECT_TRUE(Has(text, "\nSign up\nTell us about you.\n")) << text;
  EXPECT_TRUE(Has(text, "\nYour real name: ")) << text;
  EXPECT_TRUE(Has(text, "\nPlease give an answer.\nYour real name: ")) << text;
  // Backspace rubs out the x with back, blank, back. That leaves the 9 characters of "Cy Newman",
  // so y is the tenth and last to fit.
  EXPECT_TRUE(Has(text, "x\b \by")) << text;  // z was beyond the maximum
  EXPECT_TRUE(Has(text, "\nYour age [10-120]: 200\nPlease give a number from 10 to 120.\n"))
      << text;
  EXPECT_TRUE(Has(text, "42\n  1) A friend\n  2) A board list\nHeard of us [1-2]: ")) << text;
  EXPECT_TRUE(Has(text, "Please answer with a number from 1 to 2.")) << text;
  EXPECT_TRUE(Has(text, "\nKeep the rules [y/n]: yep\nPlease answer Y or N.")) << text;
  EXPECT_TRUE(Has(text, "Thank you: your answers are kept.")) << text;

  // Compares the whole file, so a refused answer such as 200 or yep can't have slipped in, and the
  // empty line that ends a block is checked too.
  EXPECT_EQ(host.ReadBoardFile("ANSWERS\\U00002.TXT"),
            "[register] 2026-06-01 12:00:05 Cy Newman, record 2\n"
            "RealName=Cy Newmany\n"
            "Age=42\n"
            "Heard=A board list\n"
            "Rules=yes\n\n");
  EXPECT_EQ(host.User().Level(), 20);
  // Must stop the test on failure, as the next line reads the first update.
  ASSERT_EQ(Updates(), 1);
  EXPECT_EQ(host::ConstUserView(host.UserUpdates()[0]).Level(), 20);
  EXPECT_EQ(host.LogLines().back().text, "Questionnaire register completed, level 20");

  // A second run appends its block; a caller above the questionnaire's level keeps that level.
  host.User().SetLevel(100);
  host.Caller().Line("Ann").Line("30").Line("1").Line("n");
  EXPECT_EQ(Run("REGISTER"), 1);
  EXPECT_EQ(host.User().Level(), 100);
  const auto answers = host.ReadBoardFile("ANSWERS\\U00002.TXT");
  ASSERT_TRUE(answers);
  // The match starts with the last answer of the first block, which proves that the second was
  // appended and did not replace it.
  EXPECT_TRUE(Has(*answers, "Rules=yes\n\n[REGISTER] 2026-06-01 12:00:05 Cy Newman, record 2\n"
                            "RealName=Ann\nAge=30\nHeard=A friend\nRules=no\n\n"))
      << *answers;
}

TEST_F(QuestionnaireTest, LeavingEarlyKeepsNothingAndLeavesTheCallerUnchanged) {
  // Esc at the third question. The caller sees the questions although the module had switched
  // remote output off; the switch is given back.
  host.SetRemoteOutput(false);
  // The 1 is typed without Enter, so Esc arrives with a half-typed answer, and the two finished
  // answers before it must be dropped as well.
  host.Caller().Line("Cy").Line("42").Keys("1").Esc();
  EXPECT_EQ(Run("REGISTER"), 0);
  EXPECT_TRUE(Has(host.RemoteTextWritten(), "Heard of us [1-2]: 1")) << host.RemoteTextWritten();
  EXPECT_FALSE(host.RemoteOutput());
  EXPECT_EQ(host.Problems(), "");
  EXPECT_TRUE(Has(host.AllText(), "Questionnaire left: nothing was kept.")) << host.AllText();
  EXPECT_EQ(host.LogLines().back(),
            (scripted::LogLine{0, "Questionnaire REGISTER left at question 3: nothing kept"}));

  // The caller's line drops after the first answer, while keys could still come from the sysop.
  host.Caller().Line("Cy");
  host.Sysop().Line("42");
  // Three keys left means that "Cy" and its Enter are used up while "42" and its Enter still wait.
  // The run must end at question 2 although the sysop's keys could answer it.
  EXPECT_EQ(Run("REGISTER", [this] { return host.KeysLeft() == 3; }), 0);
  EXPECT_EQ(host.LogLines().back().text, "Questionnaire REGISTER left at question 2: nothing kept");

  EXPECT_EQ(host.User().Level(), 10);
  EXPECT_EQ(Updates(), 0);
  // Checked after both runs: leaving early must not even create the file.
  EXPECT_FALSE(host.BoardFileExists("ANSWERS\\U00002.TXT"));
}

TEST_F(QuestionnaireTest, NamesOutsideTheFolderAndBrokenFilesAreNotAvailable) {
  // A valid questionnaire one folder up: no name may reach it.
  host.WriteBoardFile("SECRET.QST", kRegister);
  for (const char* name : {"..\\SECRET", "../SECRET", "C:\\BBS\\SECRET", "\\SECRET"}) {
    EXPECT_EQ(Run(name), 0) << name;
    EXPECT_TRUE(Has(host.LogLines().back().text, "Questionnaire name refused: \"")) << name;
  }
  EXPECT_EQ(host.LogLines().back().text, "Questionnaire name refused: \"\\SECRET\"");
  // A refused name is shown to the sysop without its control bytes.
  EXPECT_EQ(Run("A\x1b[2J"), 0);
  // Just the escape byte turns into a question mark; the printable rest of the sequence stays
  // readable in the log.
  EXPECT_EQ(host.LogLines().back().text, "Questionnaire name refused: \"A?[2J\"");

  EXPECT_EQ(Run("NOSUCH"), 0);
  EXPECT_EQ(host.LogLines().back().text,
            "Questionnaire NOSUCH: C:\\BBS\\QUESTION\\NOSUCH.QST not found");
  host.WriteBoardFile("QUESTION\\BROKEN.QST", "Level=20\nKind=text\n");
  EXPECT_EQ(Run("BROKEN"), 0);
  EXPECT_EQ(host.LogLines().back().text, "Questionnaire BROKEN: line 2: unknown key Kind");

  const std::string text = host.AllText();
  EXPECT_TRUE(Has(text, "The questionnaire is not available.")) << text;
  // SECRET.QST has the same content as REGISTER.QST, so this prompt would appear if one of the
  // names had reached it.
  EXPECT_FALSE(Has(text, "Your real name"));
  EXPECT_EQ(host.User().Level(), 10);
  EXPECT_EQ(Updates(), 0);
  EXPECT_EQ(host.Problems(), "");
}

TEST_F(QuestionnaireTest, AnswersThatCantBeStoredLeaveTheLevel) {
  // A plain file takes the name of the folder, so the folder can't be made and the write fails.
  host.WriteBoardFile("ANSWERS", "a file where the folder should be");
  // Four valid answers, so the run gets through the questions and fails at storing them.
  host.Caller().Line("Cy").Line("42").Line("1").Line("y");
  EXPECT_EQ(Run("REGISTER"), 0);
  EXPECT_TRUE(Has(host.AllText(), "Your answers could not be saved.")) << host.AllText();
  EXPECT_EQ(host.LogLines().back().text,
            "Questionnaire REGISTER: the answers can't be stored; level unchanged");
  // The level may rise only once the answers are stored; raising it first would leave 20 here.
  EXPECT_EQ(host.User().Level(), 10);
  EXPECT_EQ(Updates(), 0);
}

}  // namespace
