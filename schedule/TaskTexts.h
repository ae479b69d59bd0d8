// Scheduled tasks in words: trigger sentences, task states, trigger and
// action types and compatibility levels, as the schedules page, the task
// selection dialog and the wizard show them.
//
// Every text is an English source text translated at run time (Tr); day
// and month names, the time separator and the short date form come from
// the program's locale conventions (FormatSettings, core/FormatSettings.h).
//
// The member texts of the object model are defined here too:
// TWinRegisteredTask::StatusAsString, TWinTaskTrigger::TriggerTypeAsString
// and TriggerString, TWinTaskAction::ActionTypeAsString and
// TWinTask::CompatibilityAsString.
#pragma once

#include "core/DateTime.h"
#include "schedule/TaskDefinition.h"

#include <QString>

#include <cstdint>

namespace vl {

// "Unknown", "Ready", "Queued", "Running", "Disabled".
QString StatusText(TWinTaskStatus Status);
// "On an event", "One time", "Daily", ... "Custom trigger".
QString TriggerTypeText(TWinTaskTriggerType Type);
// "Start a program", "File handler", "Send an email", "Display a message".
QString ActionTypeText(TWinTaskActionType Type);
// "deprecated" for tcAT, else the task schema version the level writes:
// "Version 1.1" (tcXP) .. "Version 1.4" (tcWin10).
QString CompatibilityText(TWinTaskCompatibility Value);

// Lists in bit order, lowest bit first, joined by ", "; empty for 0.
// Bits 0..6: the long day names Sunday .. Saturday.
QString DaysOfWeekText(int Mask);
// Bits 0..4: "First", "Second", "Third", "Fourth", "Last".
QString WeeksOfMonthText(int Mask);
// Bits 0..30: "1" .. "31"; bit 31: "Last".
QString DaysOfMonthText(uint32_t Mask);
// Bits 0..11: the long month names January .. December.
QString MonthsText(int Mask);

// The largest non-zero unit alone: from a day on "every day" / "every %u
// days", else hours, else minutes, else seconds ("every 0 seconds" for 0).
QString IntervalText(int64_t Seconds);
// The time of day "hh:nn".
QString TimeText(TDateTime Value);
// Singular when N is 1, else Plural formatted with N.
QString SingularPluralText(const QString &Singular, const QString &Plural, int64_t N);

// AText broken into lines of at most AWidth characters at blanks (a longer
// word stays whole), joined by CR LF: the hints of the task lists.
QString WrapHintText(const QString &AText, int AWidth);

} // namespace vl
