// The four small dialogs of scheduling, without widgets: the alternating
// schedule of an own schedule entry, the advanced options of a scheduled
// task, the errors that skip an after-run action, and the selection of one
// of a program's scheduled tasks. Each free function below runs its dialog
// through an installed view and returns when it is closed.
#pragma once

#include "core/DateTime.h"
#include "core/MessageService.h"
#include "core/Settings.h"

#include <QPoint>
#include <QString>

namespace vl {

class TWinTaskScheduler;

// What the advanced options of a scheduled task say.
struct TAdvancedSettings {
    bool UseEndDate = false;      // the task expires at EndDate
    bool RepeatTask = false;      // repeat after each start
    bool StopEndDuration = false; // stop running instances at the end of the repetition
    bool UseLimit = false;        // stop a run longer than MinutesLimit
    bool ReRun = false;           // run as soon as possible after a missed start
    bool PowerOnly = false;       // start only on mains power
    bool StopBattery = false;     // stop when running on battery
    bool WakeUp = false;          // wake the computer to run
    bool NetworkOnly = false;     // start only with a network connection
    TDateTime EndDate = 0;        // minute precision
    int MinutesLimit = 0;
    int MinutesInterval = 0;
    int MinutesDuration = 0;
    bool operator==(const TAdvancedSettings &) const = default;
};

// Bits of the error-action mask (the exit code each stands for).
enum : int {
    kErrActTaskNotFound = 1,  // exit code 1
    kErrActDestination = 2,   // 2
    kErrActSource = 4,        // 3
    kErrActInvalidTask = 8,   // 6
    kErrActOtherErrors = 16,  // 4
};

// "Alternating schedule": true on OK, ASched changed only then.
bool EditAlternatingSchedule(TSchedule &ASched);
// "Advanced Schedule Options": true on OK, AdvSet changed only then.
bool EditAdvancedSchedule(TAdvancedSettings &AdvSet);
// "Subsequent action" placed at APos: true on OK with CheckMask rebuilt
// from the five boxes (other bits dropped); Cancel leaves it.
bool EditErrorActions(QPoint APos, const QString &SubAction, int &CheckMask);
// "Select Scheduled Task": mrNo when no task of the root folder starts
// AFilter (nothing shown); mrYes when it closed without a selected task or
// after tasks were deleted; else mrOk ("Edit task") or mrCancel. ATaskIndex
// the folder index of the selected task (-1 none); ATrgIndex, on OK only,
// -1 for a task without triggers, else the selected trigger line.
TModalResult SelectScheduledTask(const QString &ATitle, TWinTaskScheduler &ATaskSchedule, const QString &AFilter,
                                 int &ATaskIndex, int &ATrgIndex);

} // namespace vl
