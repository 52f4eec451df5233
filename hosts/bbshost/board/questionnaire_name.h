// The name of a questionnaire, as a menu entry and menu function 12 give it: a plain name of 1 to
// 8 letters, digits, "_" or "-", so that it stays a name in the QUESTION folder and can't reach
// out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

inline constexpr std::size_t kQuestionnaireNameLength = 8;

// A plain name: 1 to `longest` ASCII letters, digits, "_" or "-" (also the rule for the names
// under which answers are stored).
[[nodiscard]] bool PlainName(std::string_view name, std::size_t longest);

// The questionnaire name as given, checked: the name without surrounding blanks, or nothing when
// it is no plain name of 1 to 8 letters, digits, "_" or "-".
[[nodiscard]] std::optional<std::string> QuestionnaireName(std::string_view data);

}  // namespace bbshost
