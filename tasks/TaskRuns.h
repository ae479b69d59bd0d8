// What the runs of the task windows (restore, verify) share: the drive
// folder a backup lies in and the wait of a run's final status page.
#pragma once

#include "core/Settings.h"

#include <QString>

namespace vl {

// The drive folder ADir ("/"-separated, local or on a server) lies in: the
// first path element whose name fits ADriveId ("Drv?") and names a drive.
// ADrive gets the drive's name ("root", a label, a UUID), ARest the path
// below that element (no leading or trailing "/"). False when no element
// fits.
bool FindDriveFolder(const QString &ADir, const QString &ADriveId, QString &ADrive, QString &ARest);
// The folder of the drive that ADir's drive folder stands for: that
// drive's root with the rest of ADir below it ("/"-terminated). Empty when
// ADir lies in no drive folder or its drive is not mounted.
QString TargetInsideDriveFolder(const QString &ADir, const QString &ADriveId);

// The auto-close time of a run's final status page (IProgressWindow::
// ShowStatus): a run with windows shows it without count-down, a quiet one
// shows none, the error modes only after a failure.
int StatusPageWait(TInteraction AIaMode, bool APrompt, bool AQuiet, int AWait);

} // namespace vl
