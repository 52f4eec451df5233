/*
 * Parses a questionnaire file, puts its questions to the caller, stores the answers and raises the
 * caller's level. Run drives it all: ParseQuestionnaire accepts a file whole or not at all,
 * ReadAnswer and CheckAnswer repeat for a question until its answer is accepted, and StoreAnswers
 * appends the answers as one block. Answers stay in memory until the last question is done, so
 * leaving early writes nothing. The level changes only after the answers are stored.
 */
#include "hosts/bbshost/services/questionnaire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "common/sections.h"
#include "dos/ascii.h"
#include "hosts/bbshost/board/board_file.h"
#include "hosts/bbshost/board/settings.h"
#include "dos/small_file.h"
#include "hosts/bbshost/board/board_text.h"
#include "hosts/bbshost/board/questionnaire_name.h"

namespace bbshost {

namespace {

constexpr std::size_t kAnswerNameLength = 20;
constexpr std::size_t kTitleLength = 60;
constexpr std::size_t kTextLength = 200;  // prompts and intro lines
// The upper end for a text question's Max; ParseQuestionnaire refuses a file that asks for more.
constexpr int kLongestTextAnswer = 200;
constexpr std::size_t kChoiceLength = 60;
constexpr std::size_t kMostChoices = 20;
constexpr std::size_t kMostQuestions = 100;
constexpr std::size_t kLargestFile = 64 * 1024;
// Decimal digits of an answer to a number question, a sign aside: enough for any 64-bit value
// that fits, few enough that the conversion can't overflow.
constexpr std::size_t kNumberDigits = 18;

constexpr std::uint8_t kTitleColour = 0x0E;
constexpr std::uint8_t kTextColour = 0x07;
constexpr std::uint8_t kPromptColour = 0x03;
constexpr std::uint8_t kInputColour = 0x0F;
constexpr std::uint8_t kRefusalColour = 0x0C;

constexpr const char* kNotAvailable = "\nThe questionnaire is not available.\n";

// The parser compares a lower-cased Kind value with these names, so they must stay in lower case.
const char* KindName(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::Text: return "text";
    case QuestionKind::YesNo: return "yesno";
    case QuestionKind::Choice: return "choice";
    case QuestionKind::Number: return "number";
  }
  return "";
}

// A decimal number as a caller types it: an optional "-" and digits, nothing else.
std::optional<long long> DecimalAnswer(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // The length is tested after the sign is gone, so "-" alone is refused as empty and "-" with 18
  // digits is still accepted. "+5" and "1.5" fail the digit test.
  if (text.empty() || text.size() > kNumberDigits ||
      !std::all_of(text.begin(), text.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  long long value = 0;
  // The largest value is eighteen nines, just under 10^18 and well inside a 64-bit integer. "-042"
  // becomes 42 and then returns as -42.
  for (const char c : text) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// What a question section says, collected before it is checked whole.
struct QuestionDraft {
  // The line of the [Question] header, kept so that a fault found only at the section's end can
  // still point to where the question starts.
  int line = 0;
  Question question;
  // The flags tell a key that was given from a field still at its default, which the values alone
  // can't show (Min=0, for one).
  bool haveKind = false;
  bool haveMax = false;
  bool haveMin = false;
};

// The checks that need the whole section; empty when the question is sound.
std::string CheckDraft(QuestionDraft& draft, std::set<std::string>& names) {
  Question& q = draft.question;
  if (q.name.empty()) return "a question needs its Name";
  // Names are compared in lower case, so "Age" and "age" clash. The set lives for the whole parse,
  // which makes names unique across the file and not just within one question.
  if (!names.insert(dos::LowerAscii(q.name)).second) return "the answer name " + q.name + " is used twice";
  if (q.prompt.empty()) return "a question needs its Prompt";
  if (!draft.haveKind) return "a question needs its Kind";
  if (q.kind != QuestionKind::Choice && !q.choices.empty()) {
    return "Choice belongs to a choice question";
  }
  if (draft.haveMin && q.kind != QuestionKind::Number) return "Min belongs to a number question";
  switch (q.kind) {
    case QuestionKind::Text:
      if (draft.haveMax && (q.maximum < 1 || q.maximum > kLongestTextAnswer)) {
        return "Max of a text question is 1 to " + std::to_string(kLongestTextAnswer);
      }
      // Max is first read into `maximum` for whichever kind has it. For text it moves to
      // `maxLength` and `maximum` goes back to 0: Max=40 ends as maxLength 40. Without Max,
      // `maxLength` keeps its default.
      if (draft.haveMax) q.maxLength = static_cast<int>(q.maximum);
      q.maximum = 0;
      break;
    case QuestionKind::YesNo:
      if (draft.haveMax) return "a yesno question has no Max";
      break;
    case QuestionKind::Choice:
      if (draft.haveMax) return "a choice question has no Max";
      if (q.choices.size() < 2 || q.choices.size() > kMostChoices) {
        return "a choice question needs 2 to " + std::to_string(kMostChoices) + " Choice lines";
      }
      break;
    case QuestionKind::Number:
      if (!draft.haveMin || !draft.haveMax) return "a number question needs Min and Max";
      // Equal bounds are allowed, which leaves one acceptable answer.
      if (q.minimum > q.maximum) return "Min is above Max";
      break;
  }
  return {};
}

}  // namespace

// ---- the file ----------------------------------------------------------------------------------

QuestionnaireParse ParseQuestionnaire(std::string_view text, std::string_view name) {
  QuestionnaireParse result;
  Questionnaire parsed;
  // The file's name stands in as the title until a Title line replaces it.
  parsed.title = name;
  bool haveLevel = false;
  // Empty until the first [Question]; `handle` uses that to tell the file's own keys from a
  // question's.
  std::optional<QuestionDraft> draft;
  std::set<std::string> names;
  // Line 0: a problem of the file as a whole. Inside the reading, a fault stops it there.
  auto fail = [&](int line, const std::string& what) {
    // The false that follows is what stops the reader when `handle` returns it, so `handle` can
    // report and stop in one statement.
    result.error = line == 0 ? what : "line " + std::to_string(line) + ": " + what;
    return false;
  };
  // Closes the open question, if there is one. It has to run at each new section and once more
  // after the reading, because only then is a section known to be complete.
  auto finishDraft = [&]() -> std::string {
    if (!draft) return {};
    std::string problem = CheckDraft(*draft, names);
    if (problem.empty()) parsed.questions.push_back(std::move(draft->question));
    return problem;
  };

  const auto handle = [&](const common::SectionsLine& line) {
    const int lineNumber = line.number;
    if (line.isSection) {
      if (dos::LowerAscii(line.section) != "question") {
        const std::string shown = "[" + std::string(line.section) + "]";
        return fail(lineNumber, "unknown section " + Printable(shown) + " (only [Question])");
      }
      const int start = draft ? draft->line : 0;
      if (std::string problem = finishDraft(); !problem.empty()) return fail(start, problem);
      // The question before this header has already been added, so the header of question 101 is
      // the one refused.
      if (parsed.questions.size() == kMostQuestions) {
        return fail(lineNumber, "at most " + std::to_string(kMostQuestions) + " questions");
      }
      draft = QuestionDraft{};
      draft->line = lineNumber;
      return true;
    }

    const std::string_view keyText = line.key;
    const std::string key = dos::LowerAscii(keyText);
    const std::string_view value = line.value;
    // Tested ahead of the keys, so that no title, intro, prompt or choice can carry a control byte
    // to the caller's screen.
    if (dos::HasControl(value)) return fail(lineNumber, "a value holds a control character");
    auto tooLong = [&](std::size_t longest) {
      return fail(lineNumber, Printable(keyText) + " has at most " + std::to_string(longest) +
                                  " characters");
    };

    // File keys count only before the first [Question]. A Title or Level after it is taken as a
    // question key and refused as unknown.
    if (!draft) {
      if (key == "title") {
        if (value.empty()) return fail(lineNumber, "Title is empty");
        if (value.size() > kTitleLength) return tooLong(kTitleLength);
        parsed.title = value;
      } else if (key == "level") {
        // Level 0 is refused, and the upper end is the largest value the 16-bit field holds, so
        // the cast below loses nothing.
        const auto level = ParseNumber(value, 1, 65535);
        if (!level) return fail(lineNumber, "Level is a number from 1 to 65535");
        parsed.level = static_cast<std::uint16_t>(*level);
        haveLevel = true;
      } else if (key == "intro") {
        if (value.size() > kTextLength) return tooLong(kTextLength);
        // Intro lines add up in file order, and an empty one is kept as a blank line; a repeated
        // Title or Level replaces the one before.
        parsed.intro.emplace_back(value);
      } else {
        return fail(lineNumber, "unknown key " + Printable(keyText));
      }
      return true;
    }

    Question& q = draft->question;
    if (key == "name") {
      if (!PlainName(value, kAnswerNameLength)) {
        return fail(lineNumber, "Name is 1 to " + std::to_string(kAnswerNameLength) +
                                    " letters, digits, _ or -");
      }
      q.name = value;
    } else if (key == "prompt") {
      // An empty Prompt passes here and is refused by CheckDraft when the section ends.
      if (value.size() > kTextLength) return tooLong(kTextLength);
      q.prompt = value;
    } else if (key == "kind") {
      const std::string kind = dos::LowerAscii(value);
      bool known = false;
      for (const QuestionKind k : {QuestionKind::Text, QuestionKind::YesNo, QuestionKind::Choice,
                                   QuestionKind::Number}) {
        if (kind == KindName(k)) {
          q.kind = k;
          known = true;
        }
      }
      if (!known) return fail(lineNumber, "Kind is text, yesno, choice or number");
      draft->haveKind = true;
    } else if (key == "max" || key == "min") {
      // Only the form is checked here. Kind may come after Max or Min in the section, so whether
      // they belong and what range they may have waits for CheckDraft.
      const auto number = DecimalAnswer(value);
      if (!number) return fail(lineNumber, Printable(keyText) + " is a decimal number");
      (key == "max" ? q.maximum : q.minimum) = *number;
      (key == "max" ? draft->haveMax : draft->haveMin) = true;
    } else if (key == "choice") {
      if (value.empty()) return fail(lineNumber, "Choice is empty");
      if (value.size() > kChoiceLength) return tooLong(kChoiceLength);
      // The order of the Choice lines is the numbering the caller sees and answers with.
      q.choices.emplace_back(value);
    } else {
      return fail(lineNumber, "unknown question key " + Printable(keyText));
    }
    return true;
  };
  const common::SectionsOutcome read = common::ReadSections(text, {}, handle);
  // Faults the reader finds itself in a line's form; those found by `handle` are already in
  // `result.error`.
  if (read.fault) {
    fail(read.line, *read.fault == common::SectionsFault::NoEquals
                        ? "expected Key=Value"
                        : "a section line ends with ]");
  }
  if (!result.error.empty()) return result;
  // The last question has no header after it to close it, so it is checked here.
  const int start = draft ? draft->line : 0;
  if (std::string problem = finishDraft(); !problem.empty()) {
    fail(start, problem);
    return result;
  }
  if (!haveLevel) {
    fail(0, "the questionnaire needs its Level");
    return result;
  }
  if (parsed.questions.empty()) {
    fail(0, "the questionnaire has no [Question]");
    return result;
  }
  // Reached only with no error set, so a result holds either a questionnaire or an error and never
  // both.
  result.questionnaire = std::move(parsed);
  return result;
}

// Returns the answer in the form to be stored, which may differ from what was typed; on refusal it
// returns nothing and puts the text for the caller in `why`, which may be null.
std::optional<std::string> CheckAnswer(const Question& question, std::string_view typed,
                                       std::string* why) {
  // Trimmed first, so an answer of blanks alone counts as empty. StoreAnswers relies on no answer
  // being empty.
  const std::string_view answer = dos::TrimBlanks(typed);
  auto refuse = [&](std::string text) -> std::optional<std::string> {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (answer.empty()) return refuse("Please give an answer.");
  switch (question.kind) {
    case QuestionKind::Text:
      if (answer.size() > static_cast<std::size_t>(question.maxLength)) {
        return refuse("Please answer in at most " + std::to_string(question.maxLength) +
                      " characters.");
      }
      return std::string(answer);
    case QuestionKind::YesNo: {
      const std::string lower = dos::LowerAscii(answer);
      if (lower == "y" || lower == "yes") return std::string("yes");
      if (lower == "n" || lower == "no") return std::string("no");
      return refuse("Please answer Y or N.");
    }
    case QuestionKind::Choice: {
      const auto number = DecimalAnswer(answer);
      // A list number wins over a choice's own text. With the choices "10" and "20", typing 2
      // gives "20"; typing 10 is outside 1 to 2 and so falls through to the text comparison, which
      // gives "10".
      if (number && *number >= 1 && *number <= static_cast<long long>(question.choices.size())) {
        return question.choices[static_cast<std::size_t>(*number - 1)];
      }
      const std::string lower = dos::LowerAscii(answer);
      for (const std::string& choice : question.choices) {
        // The file's spelling is returned, so the stored answer is the same however the caller
        // typed its case.
        if (dos::LowerAscii(choice) == lower) return choice;
      }
      return refuse("Please answer with a number from 1 to " +
                    std::to_string(question.choices.size()) + ".");
    }
    case QuestionKind::Number: {
      const auto number = DecimalAnswer(answer);
      if (!number || *number < question.minimum || *number > question.maximum) {
        return refuse("Please give a number from " + std::to_string(question.minimum) + " to " +
                      std::to_string(question.maximum) + ".");
      }
      // Written anew from the value, so "007" is stored as "7" and "-0" as "0".
      return std::to_string(*number);
    }
  }
  return refuse("Please give an answer.");
}

// ---- the service -------------------------------------------------------------------------------

QuestionnaireService::QuestionnaireService(dos::FileSystem& fs, host::HostServices& host,
                                           const host::DataBlock& data, hostkit::KeySource& keys,
                                           hostkit::EchoSink& echo, Clock clock)
    : fs_(fs),
      host_(host),
      data_(data),
      keys_(keys),
      echo_(echo),
      clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })) {}

// The colour stays set afterwards, so plain writes that follow a Say go on in it.
void QuestionnaireService::Say(std::uint8_t colour, std::string_view text) {
  host_.SetColour(colour);
  host_.Write(text);
}

// `maximum` bounds what can be typed, before CheckAnswer sees it. `typed` is left unchanged when
// the caller leaves.
QuestionnaireService::Outcome QuestionnaireService::ReadAnswer(std::size_t maximum,
                                                               std::string& typed) {
  host_.SetColour(kInputColour);
  // Esc, or the end of the caller's input (a line that has gone), leaves the questionnaire.
  std::optional<std::string> line = hostkit::EditLine(
      keys_, echo_, hostkit::LineRules{maximum, host::kInputText, 0, /*escLeaves=*/true});
  if (!line) return Outcome::Left;
  typed = std::move(*line);
  return Outcome::Answered;
}

// Gives 1 only when the answers are stored and the level is settled; a refused name, a missing or
// faulty file, leaving early and a failed store all give 0.
int QuestionnaireService::Run(std::string_view data) {
  // The questionnaire is the caller's whatever switches the calling module left; they are given
  // back on the way out.
  struct BothSides {
    // The setters' results are kept as the earlier switches, and the destructor hands them back.
    // That covers each return below, which is why the object must be created before the first of
    // them.
    explicit BothSides(host::HostServices& host)
        : host_(host), remote_(host.SetRemoteOutput(true)), local_(host.SetLocalOutput(true)) {}
    ~BothSides() {
      host_.SetRemoteOutput(remote_);
      host_.SetLocalOutput(local_);
    }
    BothSides(const BothSides&) = delete;
    BothSides& operator=(const BothSides&) = delete;
    host::HostServices& host_;
    bool remote_;
    bool local_;
  } const bothSides(host_);

  // The path is built from this checked name and not from the raw data, so a refused name never
  // reaches the file system.
  const std::optional<std::string> name = QuestionnaireName(data);
  if (!name) {
    host_.Log(0, "Questionnaire name refused: \"" + Printable(data) + "\"");
    Say(kRefusalColour, kNotAvailable);
    return 0;
  }
  // The level update and StoreAnswers both dereference CurrentUser, so nothing is asked without
  // one.
  if (data_.CurrentUser == nullptr) return 0;

  const std::string path = std::string(data_.SystemPath) + "QUESTION\\" + *name + ".QST";
  fs_.Refresh();
  const dos::SmallFile text = dos::ReadSmallFile(fs_, path, kLargestFile);
  std::string problem;
  std::optional<Questionnaire> questionnaire;
  if (text.status == dos::SmallFileStatus::TooLarge) {
    problem = path + " is larger than " + std::to_string(kLargestFile / 1024) + " KiB";
  } else if (text.status != dos::SmallFileStatus::Read) {
    problem = path + " not found";
  } else {
    QuestionnaireParse parsed = ParseQuestionnaire(text.bytes, *name);
    questionnaire = std::move(parsed.questionnaire);
    problem = std::move(parsed.error);
  }
  // The log gets the exact problem, with its line where there is one, while the caller sees just
  // the general notice.
  if (!questionnaire) {
    host_.Log(0, "Questionnaire " + *name + ": " + problem);
    Say(kRefusalColour, kNotAvailable);
    return 0;
  }

  Say(kTitleColour, "\n" + questionnaire->title + "\n");
  host_.SetColour(kTextColour);
  for (const std::string& line : questionnaire->intro) host_.Write(line + "\n");
  host_.Write("(Esc leaves the questionnaire; then nothing is kept.)\n");

  std::vector<std::pair<std::string, std::string>> answers;
  std::string typed;
  for (const Question& question : questionnaire->questions) {
    std::string hint;
    // The text question's limit; the other kinds replace it below, since their `maxLength` plays
    // no part.
    std::size_t maximum = static_cast<std::size_t>(question.maxLength);
    switch (question.kind) {
      case QuestionKind::Text:
        break;
      case QuestionKind::YesNo:
        hint = " [y/n]";
        // Room for "yes", the longest accepted answer.
        maximum = 3;
        break;
      case QuestionKind::Choice: {
        // The listed answers under the previous line, the prompt right under them.
        for (std::size_t i = 0; i < question.choices.size(); ++i) {
          Say(kTextColour, "\n  " + std::to_string(i + 1) + ") " + question.choices[i]);
        }
        hint = " [1-" + std::to_string(question.choices.size()) + "]";
        // Wide enough for the longest choice, because the caller may type its text in place of its
        // number.
        maximum = kChoiceLength;
        break;
      }
      case QuestionKind::Number:
        hint = " [" + std::to_string(question.minimum) + "-" + std::to_string(question.maximum) +
               "]";
        // One more than the digits, for the minus sign.
        maximum = kNumberDigits + 1;
        break;
    }
    // A refused answer shows the reason and asks the same question again; the ways out are an
    // accepted answer and leaving.
    for (;;) {
      Say(kPromptColour, "\n" + question.prompt + hint + ": ");
      if (ReadAnswer(maximum, typed) == Outcome::Left) {
        // Each finished question has added exactly one answer, so the count plus one is the
        // question left: with two answers in, it was question 3.
        host_.Log(0, "Questionnaire " + *name + " left at question " +
                         std::to_string(answers.size() + 1) + ": nothing kept");
        Say(kTextColour, "\nQuestionnaire left: nothing was kept.\n");
        return 0;
      }
      std::string why;
      if (std::optional<std::string> answer = CheckAnswer(question, typed, &why)) {
        answers.emplace_back(question.name, std::move(*answer));
        break;
      }
      Say(kRefusalColour, "\n" + why);
    }
  }

  // Stored before the level is touched, so a caller whose answers are lost is not raised and can
  // run the questionnaire again.
  if (!StoreAnswers(*name, answers)) {
    host_.Log(0, "Questionnaire " + *name + ": the answers can't be stored; level unchanged");
    Say(kRefusalColour, "\n\nYour answers could not be saved. Please try again later.\n");
    return 0;
  }
  host::UserView user(*data_.CurrentUser);
  // The level is raised but never lowered. With Level=50 a caller at 20 goes to 50, and one at 100
  // stays at 100.
  if (user.Level() < questionnaire->level) user.SetLevel(questionnaire->level);
  host_.UpdateUser();
  host_.Log(0, "Questionnaire " + *name + " completed, level " + std::to_string(user.Level()));
  Say(kTextColour, "\n\nThank you: your answers are kept.\n");
  return 1;
}

bool QuestionnaireService::StoreAnswers(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& answers) {
  const std::string folder = std::string(data_.SystemPath) + "ANSWERS";
  if (const auto hostFolder = fs_.HostPath(folder)) {
    // The error_code form reports a failure without throwing. The result is not looked at here: if
    // the folder can't be used, opening the file below fails and returns false.
    std::error_code failure;
    std::filesystem::create_directories(*hostFolder, failure);
  }
  fs_.Refresh();
  char fileName[32];
  // One file for each user record, to which later runs append: record 42 gives \U00042.TXT. The 32
  // bytes also hold a ten-digit number.
  std::snprintf(fileName, sizeof fileName, "\\U%05u.TXT",
                static_cast<unsigned>(data_.UserRecordNumber));

  const std::time_t now = clock_();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const host::ConstUserView user(*data_.CurrentUser);
  // The block is built whole in memory, heading first, so that it can go to the file in one
  // append. Name and answers are turned into UTF-8 on the way.
  std::string block = "[" + name + "] " + stamp + " " + dos::Cp437ToUtf8(user.Name()) +
                      ", record " + std::to_string(data_.UserRecordNumber) + "\n";
  // The answers hold no control bytes (the editor takes none), so each stays on its line.
  for (const auto& [key, value] : answers) block += key + "=" + dos::Cp437ToUtf8(value) + "\n";
  // This blank line marks the block as complete; the check for a half-written block below depends
  // on it.
  block += "\n";

  dos::File file = OpenOrCreate(fs_, folder + fileName, Readers::OwnerOnly);
  if (!file.ok()) return false;
  std::string before;
  // The whole file is read because the append position depends on how its text ends.
  if (!file.ReadToEnd(before)) return false;
  // Each block ends with its blank line, and no answer is empty, so the file ends with "\n\n"
  // after its last whole block. Anything after that is a block a writer left half way (a
  // crash): it would read as a completed run, so it is cut under the lock.
  std::size_t at = before.size();
  if (at > 0 && !before.ends_with("\n\n")) {
    const std::size_t lastEnd = before.rfind("\n\n");
    // The 2 keeps the blank line of the last whole block. In a file of 120 bytes whose last "\n\n"
    // starts at 98, `at` becomes 100 and the 20 bytes after it go. With no "\n\n" at all there is
    // no whole block, and the file is emptied.
    at = lastEnd == std::string::npos ? 0 : lastEnd + 2;
    if (!file.SetLength(at)) return false;
  }
  // A block cut short would read as a completed run: a failed append takes back what it wrote.
  return AppendWhole(file, at, block) && file.Close();
}

}  // namespace bbshost
