// The questionnaire file and its answers: any text parses or gives a printable error; a parsed
// questionnaire keeps every bound its file format names (level, the number of questions, names
// unique and plain, prompt and choice lengths, Min at most Max); a checked answer is what the
// question allows (a listed choice, a number in range, a text within its length, yes or no), a
// refusal has a printable reason, and an answer as stored passes its check again unchanged. The
// questionnaire name a module gives is a plain name of 1 to 8 characters or nothing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "dos/ascii.h"
#include "fuzz/support/printable.h"
#include "hosts/bbshost/board/questionnaire_name.h"
#include "hosts/bbshost/services/questionnaire.h"

namespace {

// What a name must be wherever it is used: a questionnaire's name becomes a file name in the
// questionnaire folder, an answer's name the key of a "name=value" line in the answers file. So
// neither may be empty or longer than its width, nor hold a blank, a control byte, a path or
// drive separator, a dot, "=" or a bracket; and the name compares as itself in either case, so
// that the uniqueness check over lowered names means what it says.
void CheckName(std::string_view name, std::size_t longest) {
  if (name.empty() || name.size() > longest || dos::HasControl(name)) std::abort();
  if (name.find_first_of(" \t\\/:.=[]") != std::string_view::npos) std::abort();
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
}

void CheckQuestionnaire(const bbshost::Questionnaire& q) {
  if (q.level < 1 || q.questions.empty() || q.questions.size() > 100) std::abort();
  if (q.title.empty() || q.title.size() > 60 || dos::HasControl(q.title)) std::abort();
  std::set<std::string> names;
  for (const bbshost::Question& question : q.questions) {
    CheckName(question.name, 20);
    if (!names.insert(dos::LowerAscii(question.name)).second) std::abort();
    if (question.prompt.empty() || question.prompt.size() > 200 || dos::HasControl(question.prompt)) {
      std::abort();
    }
    switch (question.kind) {
      case bbshost::QuestionKind::Text:
        if (question.maxLength < 1 || question.maxLength > 200) std::abort();
        break;
      case bbshost::QuestionKind::Choice:
        if (question.choices.size() < 2 || question.choices.size() > 20) std::abort();
        for (const std::string& choice : question.choices) {
          if (choice.empty() || choice.size() > 60 || dos::HasControl(choice)) std::abort();
        }
        break;
      case bbshost::QuestionKind::Number:
        if (question.minimum > question.maximum) std::abort();
        break;
      case bbshost::QuestionKind::YesNo:
        break;
    }
    if (question.kind != bbshost::QuestionKind::Choice && !question.choices.empty()) std::abort();
  }
}

void CheckAnswer(const bbshost::Question& question, const std::string& typed) {
  std::string why;
  const auto answer = bbshost::CheckAnswer(question, typed, &why);
  if (!answer) {
    if (why.empty()) std::abort();
    fuzzsupport::RequirePrintable(why);
    return;
  }
  switch (question.kind) {
    case bbshost::QuestionKind::Text:
      if (answer->empty() || answer->size() > static_cast<std::size_t>(question.maxLength)) {
        std::abort();
      }
      break;
    case bbshost::QuestionKind::YesNo:
      if (*answer != "yes" && *answer != "no") std::abort();
      break;
    case bbshost::QuestionKind::Choice:
      if (std::find(question.choices.begin(), question.choices.end(), *answer) ==
          question.choices.end()) {
        std::abort();
      }
      break;
    case bbshost::QuestionKind::Number: {
      const long long value = std::stoll(*answer);
      if (value < question.minimum || value > question.maximum) std::abort();
      if (std::to_string(value) != *answer) std::abort();
      break;
    }
  }
  // A listed answer may itself be another answer's number, so only the other kinds are asked
  // again: what is stored must pass as it stands.
  if (question.kind != bbshost::QuestionKind::Choice) {
    const auto again = bbshost::CheckAnswer(question, *answer, nullptr);
    if (!again || *again != *answer) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(16);
  if (const auto checked = bbshost::QuestionnaireName(name)) CheckName(*checked, 8);
  std::vector<std::string> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(input.ConsumeRandomLengthString(80));
  const std::string text = input.ConsumeRemainingBytesAsString();

  const bbshost::QuestionnaireParse parsed = bbshost::ParseQuestionnaire(text, "FUZZ");
  if (!parsed.questionnaire) {
    if (parsed.error.empty()) std::abort();
    fuzzsupport::RequirePrintable(parsed.error);
    return 0;
  }
  CheckQuestionnaire(*parsed.questionnaire);
  for (const bbshost::Question& question : parsed.questionnaire->questions) {
    for (const std::string& typed : answers) CheckAnswer(question, typed);
  }
  return 0;
}
