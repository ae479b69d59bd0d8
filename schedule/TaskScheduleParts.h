// What the pieces of the scheduled-task dialog share (TaskScheduleDialog.cpp,
// TaskSchedulePages.cpp, TaskScheduleApply.cpp): small conversions between
// its controls, the task definition and the program paths.
#pragma once

#include "core/DateTime.h"
#include "ui/CheckCombo.h"
#include "ui/ControlState.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vl::task_schedule {

inline constexpr double kSecondsPerDay = 86400.0;

// AValue rounded to the nearest whole minute.
TDateTime RoundToMinute(TDateTime AValue);
// The account whose tasks run with full privileges.
bool IsRootAccount(const QString &AUser);
// The programs a task may start; an imported path naming one of them is
// taken as the program beside the running one.
const QStringList &OwnPrograms();
QString LastNameElement(const QString &APath);
// The folder of a path with its trailing delimiter; empty without one.
QString FolderOf(const QString &APath);
QString QuoteIfBlank(const QString &AText);

// Bit i of the mask for each checked box i.
template <size_t N>
int BoxMask(const std::array<TCheckBoxState, N> &ABoxes)
{
    int mask = 0;
    for (size_t i = 0; i < N; ++i)
        if (ABoxes[i].Checked())
            mask |= 1 << i;
    return mask;
}
uint32_t ComboMask(const TCheckComboBox &ACombo);
void SetComboMask(TCheckComboBox &ACombo, uint32_t AMask);

// Sunday-first weekday bits (bit 0 Sunday) and Monday-first (bit 0 Monday).
int DaysToMondayFirst(int ASundayFirst);
int DaysToSundayFirst(int AMondayFirst);

// A scheduler error that says the account or its password was refused.
bool LogonFailure(uint32_t ACode);

} // namespace vl::task_schedule
