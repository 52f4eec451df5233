/*
 * Trims and tests a questionnaire name, handing back a copy only when it passes: " A-1 " gives
 * "A-1", while "A.B" gives nothing.
 */
#include "hosts/bbshost/board/questionnaire_name.h"

#include <algorithm>
#include <cctype>

#include "dos/ascii.h"

namespace bbshost {

bool PlainName(std::string_view name, std::size_t longest) {
  return !name.empty() && name.size() <= longest &&
         std::all_of(name.begin(), name.end(), [](char c) {
           // The cast keeps bytes above 127 from reaching isalnum as negative values, which would
           // be undefined.
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
         });
}

std::optional<std::string> QuestionnaireName(std::string_view data) {
  const std::string_view name = dos::TrimBlanks(data);
  if (!PlainName(name, kQuestionnaireNameLength)) return std::nullopt;
  return std::string(name);
}

}  // namespace bbshost
