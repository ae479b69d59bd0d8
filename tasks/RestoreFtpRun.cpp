// The restore run from an FTP server: targets, scan, confirmation, the
// download pass, the status page, the task log, the mail report and the
// exit code. The steps it shares with the local run live in RestoreRun.cpp.
#include "tasks/RestoreDialog.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Drives.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "platform/TermSignal.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/TaskFtp.h"
#include "tasks/TaskRuns.h"

#include <algorithm>

namespace vl {

namespace {

const QString kFtpErrorMark = QStringLiteral("  *** ");

} // namespace

TBuResult TRestoreDialog::RunFtpRestore(bool Prompt, bool Quiet, int Wait)
{
    IProgressWindow &progress = ProgressWindow();
    IStatusWindow &status = StatusWindow();
    // The caller connects; without a connection there is nothing to scan.
    if (!FTP) {
        BuMainForm().SetExitCode(3, 0);
        return TBuResult::brError;
    }

    const QString destText = cbDest.Text();
    const bool toOrigin = rbOrigin.Checked();
    const QString serverText = FtpDestinationUrl(FtpParamsAsConnected(FtpPar, FTP->ControlIsTls()));
    TRunOutcome run;
    TScanCounters count;
    QStringList targetNames;

    try {
        // 1. Controls, age filter, overwrite text, status window, a new list.
        int overwrite = 0;
        const TAgeFilter age = StartRunScan(Quiet, Tr("Scanning directories"), overwrite);
        const QString overwriteText = OverwriteText(overwrite);
        FtpEntryTimes.clear();
        TFileTransferList list;

        // 2. Targets and scans; the connection stands in the backup folder,
        // which the pass comes back to after reconnecting.
        QString backupDir = FTP->GetCurrentDir();
        if (backupDir.isEmpty())
            backupDir = FTP->CurrentDir();
        auto addTarget = [&](const QString &AServerDir, const QString &ATarget) {
            list.AddItem(QStringLiteral("=> ") + ATarget, TFileType::ftTarget, AServerDir, QString(), 0, 0);
            targetNames << ATarget;
        };
        if (toOrigin) {
            const QString inside = TargetInsideDriveFolder(FtpPar.Directory, DriveIdent);
            if (!inside.isEmpty()) {
                addTarget(QString(), inside);
                ScanFtpDirectory(inside, QString(), count, list, LinksAllowedAt(inside), age, overwrite);
            } else {
                TDirectoryList dirs;
                if (!FTP->GetDirList(dirs))
                    ScanErrors << FtpFolderErrorText(backupDir, FTP->GetIndyError());
                QStringList names;
                for (int i = 0; i < dirs.Count(); ++i)
                    names << dirs.Strings(i);
                std::sort(names.begin(), names.end());
                for (const QString &name : names) {
                    if ((!Quiet && status.Stopped()) || TerminationRequested())
                        break;
                    const QString drive = DriveLetterFromSubdir(name, DriveIdent);
                    if (drive.isEmpty())
                        continue;
                    if (!IsSafeFtpName(name)) {
                        ScanErrors << GuardedFormat(Tr("Entry name leads outside the destination: \"%s\""),
                                                    JoinFtpPath(backupDir, name));
                        continue;
                    }
                    // A drive that is not mounted is no target.
                    const QString root = DriveRootFromName(drive);
                    if (root.isEmpty())
                        continue;
                    const QString target = WithTrailingDelimiter(root);
                    // The entries below a target are relative to its
                    // drive folder, where the pass goes for them; a folder
                    // that cannot be entered is no target (its error is
                    // the scan's).
                    FTP->GetIndyError(); // an older error is not this folder's
                    if (FTP->ChangeToDir(JoinFtpPath(backupDir, name))) {
                        addTarget(name, target);
                        ScanFtpDirectory(target, QString(), count, list, LinksAllowedAt(target), age, overwrite);
                        if (!FTP->ChangeToDir(backupDir)) {
                            ScanErrors << FtpFolderErrorText(backupDir, FTP->GetIndyError());
                            break;
                        }
                    } else {
                        ScanErrors << FtpFolderErrorText(JoinFtpPath(backupDir, name), FTP->GetIndyError());
                    }
                }
            }
        } else {
            const QString target = WithTrailingDelimiter(destText);
            addTarget(QString(), target);
            ScanFtpDirectory(target, QString(), count, list, LinksAllowedAt(target), age, overwrite);
        }
        const int targets = int(targetNames.size());
        const int scanErrors = int(ScanErrors.size());

        // 3. End of the scan.
        // Asked to end (SIGTERM) during the scan: as the user's Stop.
        if ((!Quiet && CloseScanStatus()) || TerminationRequested()) {
            BuMainForm().SetExitCode(5, 0);
            CloseFtpConnection(FTP.get());
            return TBuResult::brError;
        }

        // 4. Links the target's file system cannot make.
        if (targets > 0)
            ReportTargetFileSystems(targetNames, Prompt, true);

        // 5. Whether files are restored (no synchronisation from a server).
        const QString targetsText = targetNames.join(QStringLiteral(", "));
        bool restore = false;
        if (targets == 0) {
            // A backup folder that could not be read is an error, not a
            // task without targets.
            if (scanErrors == 0)
                NoTargetOutcome(run, Prompt);
        } else if (Prompt && count.Entered > 0) {
            // No context actions: they would open the server's files
            // as local ones.
            TConfirmRequest request;
            request.CMode = TConfMode::cmRestore;
            request.ContextMode = TContextMode::cmNone;
            request.Source = serverText;
            restore = ConfirmRunList(run, request, list, count.Entered,
                                     DestinationText(toOrigin, targetsText, destText, 80), overwriteText, age);
        } else if (Prompt) {
            ShowNoMatchBox(count, overwrite);
            run.RunStatus = Tr("No matching files for Restore found!");
        } else {
            restore = count.Entered > 0;
            if (!restore)
                run.RunStatus = Tr("No matching files for Restore found!");
        }
        NoteScanErrors(run, scanErrors, restore);
        if (targets > 0)
            NoteNothingFound(run, count, scanErrors, restore);

        // 6. Start time, log and mail heads, the connection's security.
        BeginRunLog(run);
        LogFtpSecurity(BuForm, MailMode, FtpPar, *FTP);

        // 7. Where from, where to, which files.
        WriteRunHead(serverText, DestinationText(toOrigin, targetsText, destText, 0), age);

        // 8. The restore.
        if (restore) {
            const int wait = StatusPageWait(RunIaMode, Prompt, Quiet, Wait);
            bool progressShown = false;
            try {
                progressShown = StartRunPass(run, Prompt, toOrigin, destText, wait);
                if (progressShown) {
                    // The scan and the confirmation may have outlasted the
                    // server's patience: a fresh connection in the backup
                    // folder. Reconnects meet the certificate accepted
                    // before.
                    bool connected = false;
                    CloseFtpConnection(FTP.get());
                    try {
                        connected = FTP->DoConnect(FtpPar.ConnAttempts, false) && !backupDir.isEmpty() &&
                                    FTP->ChangeToDir(backupDir);
                    } catch (const std::exception &) {
                        connected = false;
                    }
                    if (!connected) {
                        run.RunStatus = Tr("Connection to FTP server failed");
                        BuForm.LastRun().WriteToLog(1, kFtpErrorMark + run.RunStatus);
                        BuMainForm().SetExitCode(3, 0);
                        run.Failed = true;
                        progress.Terminate();
                        progressShown = false;
                        // The progress window is gone: the user is told why.
                        if (Prompt)
                            ShowErrorBox(run.RunStatus + QStringLiteral(": ") + serverText, 0);
                    } else {
                        int processed = 0;
                        int errors = 0;
                        RestoreFtpFiles(list, processed, errors);
                        ShowRunOutcome(run, processed, errors, scanErrors, 0, 0, false, wait);
                    }
                }
            } catch (...) {
                // Anything unforeseen ends the restore as a failure.
                NoteUnexpectedError(run, progressShown, false);
            }
        }
    } catch (...) {
        // The scan and the checks come under the same rule.
        NoteUnexpectedError(run, false, true);
    }

    // 9, 10. Closing lines and mail report; the connection closed.
    const TBuResult result = FinishRun(run, Prompt);
    CloseFtpConnection(FTP.get());
    return result;
}

} // namespace vl
