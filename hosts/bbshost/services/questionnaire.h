// Menu function 12: the questionnaire. A module names a questionnaire; the host asks its
// questions, checks each answer and asks again until it fits, stores the answers with the user
// and, on completion, gives the caller the level the questionnaire names.
//
// Questionnaire files lie in the board's questionnaire folder, QUESTION\ in the system directory,
// as <NAME>.QST. The name a module gives is 1 to 8 letters, digits, "_" or "-" (blanks around it
// are dropped); anything else (a path, a drive, a dot) is refused, so no module can make the host
// read a file outside that folder.
//
// The file (code page 437 text, CR LF or LF; ";" or "#" starts a comment line; keys without
// regard to case; blanks around keys and values dropped):
//
//   Title=Registration         shown first (default: the questionnaire's name)
//   Level=20                   the level a caller who completes it gets, 1 to 65535 (required)
//   Intro=A line of text       shown under the title; one line each, as many as wanted
//
//   [Question]                 one section per question, asked in file order (1 to 100 of them)
//   Name=RealName              the answer's name in the answers file: 1 to 20 letters, digits,
//                              "_" or "-", each name once (required)
//   Prompt=Your real name      the question, up to 200 characters (required)
//   Kind=text                  text | yesno | choice | number (required)
//   Max=35                     text: the longest answer, 1 to 200 (default 60);
//                              number: the highest answer (required)
//   Min=10                     number: the lowest answer (required), at most Max
//   Choice=A friend            choice: one listed answer a line, 2 to 20 of them, up to 60
//                              characters each
//
// Answers: every answer is needed (blanks around it are dropped, so a blank answer is none).
// yesno takes Y, Yes, N or No; choice the number of a listed answer or the answer itself (both
// without regard to case); number a decimal number in [Min, Max]. An answer that does not fit is
// refused with the reason, and the question is asked again. Esc, or the end of the caller's input
// (a dropped line), leaves the questionnaire: nothing is stored and the caller is unchanged.
// While it runs, output goes to both sides, whatever the calling module had switched off.
//
// A completed questionnaire appends one block to the caller's answers file, ANSWERS\U<record>.TXT
// in the system directory (record: the user's record number, five digits), UTF-8 with LF line
// ends, and then raises the caller to its level (a caller already above it keeps the higher
// level) and keeps the user record:
//
//   [REGISTER] 2026-06-02 10:00:05 Cy Newman, record 2
//   RealName=Cy Newman
//   Age=42
//                              (a blank line ends the block)
//
// When the block can't be written the caller is told, the part written is taken back and the
// level stays: answers are never lost behind a raised level.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "host/host.h"
#include "hostkit/dialogue.h"

namespace bbshost {

enum class QuestionKind { Text, YesNo, Choice, Number };

struct Question {
  std::string name;
  std::string prompt;
  QuestionKind kind = QuestionKind::Text;
  int maxLength = 60;          // Text
  std::vector<std::string> choices;  // Choice
  long long minimum = 0;       // Number
  long long maximum = 0;       // Number
};

struct Questionnaire {
  std::string title;
  std::uint16_t level = 0;
  std::vector<std::string> intro;
  std::vector<Question> questions;
};

struct QuestionnaireParse {
  std::optional<Questionnaire> questionnaire;
  std::string error;  // "line N: ..." when questionnaire is empty
};

// Parses a questionnaire file; `name` is the default title.
[[nodiscard]] QuestionnaireParse ParseQuestionnaire(std::string_view text, std::string_view name);

// One answer checked against its question: the answer as stored ("yes"/"no", the listed
// answer, the number in decimal), or nothing with `why` set to the text the caller is shown.
[[nodiscard]] std::optional<std::string> CheckAnswer(const Question& question,
                                                     std::string_view typed, std::string* why);

class QuestionnaireService {
 public:
  using Clock = std::function<std::time_t()>;

  // The questionnaire shows its text, logs and keeps the user record through `host`, reads the
  // caller's answers from `keys` with the echo on `echo` (whose keys end when the caller has
  // gone), and finds the caller's records and the system directory in `data`.
  QuestionnaireService(dos::FileSystem& fs, host::HostServices& host, const host::DataBlock& data,
                       hostkit::KeySource& keys, hostkit::EchoSink& echo, Clock clock = {});

  // Menu function 12 with the questionnaire's name: 1 when the caller completed it and the
  // answers are stored, 0 otherwise.
  int Run(std::string_view data);

 private:
  enum class Outcome { Answered, Left };
  // One answer typed up to Enter, at most `maximum` characters; Left on Esc or the end of keys.
  Outcome ReadAnswer(std::size_t maximum, std::string& typed);
  [[nodiscard]] bool StoreAnswers(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& answers);
  void Say(std::uint8_t colour, std::string_view text);

  dos::FileSystem& fs_;
  host::HostServices& host_;
  const host::DataBlock& data_;
  hostkit::KeySource& keys_;
  hostkit::EchoSink& echo_;
  Clock clock_;
};

}  // namespace bbshost
