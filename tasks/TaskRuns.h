// What the runs of the task windows (restore, verify) share: the drive
// folder a backup lies in, the wait of a run's final status page, the task
// log and the mail report of a run.
#pragma once

#include "backup/MailSettings.h"
#include "core/DateTime.h"
#include "core/Settings.h"

#include <QString>

namespace vl {

class TBackupForm;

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

// Opens the task log ALogName of a run (a failure reported: a box with
// APrompt, else an event entry), with a copy for the mail report when it
// attaches the log.
void OpenRunLog(TBackupForm &AForm, int AProtMode, const QString &ALogName, TMailMode AMailMode,
                const TMailData &AMailData, bool APrompt);
// Sends the mail report of a run (as TBackupForm::SendMail); a failure to
// send is a line of the log, never the end of the run.
void SendRunMail(TBackupForm &AForm, TMailMode AMailMode, const TMailData &AMailData, TDateTime AStart,
                 const QString &ATask, const QString &ASubject, const QString &AText, const QString &AStatus,
                 bool AError, TInteraction AIaMode);
// A run that ended before its status page: the log's start line ADesc and
// "  *** " + AMessage, and the mail report (AAction, ADesc) sent with the
// error flag.
void ReportRunRefusal(TBackupForm &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                      const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                      TInteraction AIaMode);
// Inside a catch block: "Unexpected error (" + the exception's text + ")".
QString UnexpectedErrorText();

} // namespace vl
