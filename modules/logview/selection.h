// The selection dialogue of LOGVIEW and the record filters it fills.
//
// Browse and purge ask the same four questions (logins, lines, name, age) and then work on the
// records that pass every filter the answers set: browse shows them, purge removes them. The
// filters live in a small table, tried in order; the first filter a record fails ends the trial,
// and an empty table passes every record.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/caller_log_filter.h"

namespace logview {

// The filters, the table and the record columns are the caller log's own (common/): binlog
// selects records with the same code.
using common::FilterTest;
using common::kFilterSlots;
using common::MinutesOnLine;
using common::ParseLinesAnswer;
using common::RecordDayCount;
using common::RecordFilter;
using common::CalendarDate;
using common::TodayLocal;
using Selection = common::CallerLogSelection;

// The name question takes up to 36 characters; the buffer holds the longest answer and its NUL.
inline constexpr std::size_t kNameAnswerMax = 36;
inline constexpr std::size_t kLinesAnswerMax = 20;
inline constexpr std::size_t kDaysAnswerMax = 5;

// The leading decimal number of an answer (leading blanks and one sign allowed); 0 when none.
[[nodiscard]] long ParseLeadingNumber(std::string_view answer);

// Runs the four questions with the two words ("Select"/"Exclude" for browse, "Kill"/"Leave" for
// purge) and fills `selection`. False when the caller pressed Esc at a key question.
[[nodiscard]] bool SelectionDialogue(std::string_view word1, std::string_view word2,
                                     Selection& selection,
                                     CalendarDate (*today)() = &TodayLocal);

}  // namespace logview
