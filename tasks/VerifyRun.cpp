// The verify runs: the local run from its start checks through the walks
// to the status page, the end every run shares (log, error summary, mail
// report, exit code), the Start button, the unattended run and the ways
// the window is opened.
#include "tasks/VerifyDialog.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskRuns.h"
#include "tasks/ToolRunQuestions.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/Encryption.h"
#include "engine/FtpUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "ui/ProgressWindow.h"
#include "ui/TextViewer.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("V");
const QString kGlobal = QStringLiteral("Global");

QString RunTaskTitle()
{
    return Tr("Verify backed-up files");
}

// The mask of the archives a backup task names: the name up to its first
// placeholder followed by "*" (the name itself without one).
QString ZipNameToMask(const QString &AZipName)
{
    const qsizetype placeholder = AZipName.indexOf(QLatin1Char('%'));
    return placeholder < 0 ? AZipName : AZipName.left(placeholder) + QLatin1Char('*');
}

// The verify mode for the backup's destination layout: separate files,
// a single archive (4, 5) or archives per folder (6, 7).
int VerifyModeForDestMode(int ADestMode)
{
    return ADestMode <= 3 ? kVerifySeparate : ADestMode <= 5 ? kVerifySingleZip : kVerifyZipPerDir;
}

// The backup a new verify task looks at, derived from a backup task.
struct TDerivedBackup {
    QString Location;  // the backup folder, or the archive (a mask where the name has placeholders)
    QString Reference; // empty: the source folders
    QString ZipRoot;   // archives per folder: the backup's destination
};

// Where the backup of destination layout ADestMode lies, for the first
// source ASource of a task with destination ADest.
TDerivedBackup DerivedBackup(int ADestMode, const QString &ADest, const QString &ASource, const QString &ADriveId,
                             const QString &AZipName, const QString &AVolume, int ACount)
{
    const QString mask = ZipNameToMask(AZipName);
    const QString archive = ForceExtension(mask, QStringLiteral("zip"), 0);
    const QString drive = DriveOfPath(ASource);
    const QString below = drive.isEmpty() ? QString() : WithTrailingDelimiter(PathBelowDrive(ASource));
    TDerivedBackup b;
    switch (ADestMode) {
    case 0: b.Location = ADest; break;
    case 1:
        b.Location = BuildTargetDir(1, ADriveId, ADest, ASource);
        b.Reference = ASource;
        break;
    case 2:
        b.Location = ADest;
        b.Reference = ASource;
        break;
    case 3:
        b.Location = ADest;
        b.Reference = ParentDirectory(ASource);
        break;
    case 4:
        b.Location = JoinPath(ADest, archive);
        b.Reference = WithTrailingDelimiter(drive);
        break;
    case 5:
        b.Location = JoinPath(ADest, ForceExtension(LastPathElement(ASource) +
                                                        ExpandDestPlaceHolders(TextFromChar(mask, QLatin1Char('-')),
                                                                               AVolume, ACount),
                                                    QStringLiteral("zip"), 0));
        b.Reference = ASource;
        break;
    case 6:
        b.Location = JoinPath(ADest, DriveSubdirName(ADriveId, drive) + below + archive);
        b.ZipRoot = ADest;
        break;
    default:
        b.Location = JoinPath(ADest, below + archive);
        b.Reference = ASource;
        b.ZipRoot = ADest;
        break;
    }
    return b;
}

} // namespace

// ---- What every verify run shares ------------------------------------------------------

QString TVerifyDialog::VerifyRunTitle() const
{
    return LoadedTask ? Tr("Verify task") + QStringLiteral(": ") + LastPathElement(VJobName) : Tr("Verifying");
}

int TVerifyDialog::ShowVerifyStatus(bool AFound, const TVerifyCounters &ACount, int AWait, QString &AStatusText,
                                    bool &AMailError)
{
    IProgressWindow &progress = ProgressWindow();
    progress.SetSpeed(QString());
    const QString hint = Tr("Verification completed");
    const QString examined = VerifiedCountText(ACount.Examined);
    const uint32_t failed = ACount.Errors + ACount.Missing;
    int page = 2;
    AMailError = true;
    if (!AFound && failed == 0) {
        // Nothing could be compared: the task does not say with what, which
        // is a failure of its settings, never a success. A backup that
        // could not be read (an error counted) is a failed verification.
        const QString text = Tr("No information found concerning with which source the files are to be compared!");
        page = progress.ShowStatus(TResultStatus::psError, hint, text, QString(), kRunColorFailed, AWait);
        AStatusText = Tr("Verification failed") + QStringLiteral(" - ") + text;
        BuMainForm().SetExitCode(6, 0);
    } else if (failed > 0) {
        page = progress.ShowStatus(TResultStatus::psError, hint, examined,
                                   NotFoundAndErrorsText(ACount.Missing, ACount.Errors), kRunColorFailed, AWait);
        AStatusText = GuardedFormat(Tr("%s during verification"),
                                    CountText(QString(), Tr("1 error"), Tr("%u errors"), int(failed)));
        BuMainForm().SetExitCode(4, 0);
    } else if (progress.Stopped()) {
        progress.Terminate();
        AStatusText = Tr("Canceled by user");
        BuMainForm().SetExitCode(5, 0);
    } else if (ACount.Examined == 0) {
        // A run that compared nothing has shown nothing to be sound: the
        // backup folder is empty (a disk not mounted at its mount point) or
        // the selection takes none of its files. The walk logged which.
        const QString text = Tr("No backed-up files found to verify");
        page = progress.ShowStatus(TResultStatus::psError, hint, text, QString(), kRunColorFailed, AWait);
        AStatusText = Tr("Verification failed") + QStringLiteral(" - ") + text;
        BuMainForm().SetExitCode(3, 0);
    } else {
        page = progress.ShowStatus(TResultStatus::psOK, hint, examined, Tr("No errors"), kRunColorOk, AWait);
        AStatusText = Tr("OK");
        AMailError = false;
    }
    return page;
}

TBuResult TVerifyDialog::EndVerifyRun(int APageResult, const TVerifyCounters &ACount, const QString &AStatusText,
                                      bool AMailError, bool APrompt)
{
    if (OnToFront)
        OnToFront();
    const QString statusLine =
        RunStatusHead() + AStatusText + QStringLiteral(" (") + VerifiedCountText(ACount.Examined) + QLatin1Char(')');
    WriteReportTail(statusLine, APageResult, false, true);
    SendRunMail(BuForm, MailMode, MailData, StartTime, VJobName, Tr("Verified on "), statusLine,
                RunStatusHead() + AStatusText, AMailError, APrompt ? TInteraction::iaPrompt : TInteraction::iaQuiet);
    Decryption.reset();
    return ProgressResultToBuResult(APageResult);
}

// ---- The local run ----------------------------------------------------------------------

int TVerifyDialog::StatusPageWait(bool APrompt, bool AQuiet, int AWait) const
{
    return vl::StatusPageWait(RunIaMode, APrompt, AQuiet, AWait);
}

void TVerifyDialog::BuildSecCopyFilter()
{
    BakDirMask.clear();
    SyncDirMask.clear();
    QStringList masks;
    if (BakSec.Selection.Contains(TSecSelection::ssFiles))
        masks << BakSuffixFileMasks(BakSec.FileSuffix);
    if (SyncSec.Selection.Contains(TSecSelection::ssFiles) && !SyncSec.FileSuffix.isEmpty())
        masks << QStringLiteral("*.") + SyncSuffixToMask(SyncSec.FileSuffix) + QLatin1Char('*');
    if (BakSec.Selection.Contains(TSecSelection::ssDirs) && !BakSec.DirPrefix.isEmpty())
        BakDirMask = BakSuffixToMask(BakSec.DirPrefix) + QLatin1Char('*');
    if (SyncSec.Selection.Contains(TSecSelection::ssDirs) && !SyncSec.DirPrefix.isEmpty())
        SyncDirMask = BakSuffixToMask(SyncSec.DirPrefix) + QLatin1Char('*');
    FFilter.Reset();
    FFilter.SetRegular(false);
    FFilter.SetMode(TFilterMode::fmOff);
    if (masks.isEmpty())
        return;
    try {
        FFilter.SetFilter(masks.join(QLatin1Char('|')));
        FFilter.SetMode(TFilterMode::fmExclude);
    } catch (const EFilterError &) {
        // A suffix that makes no valid mask excludes nothing rather than
        // everything.
        FFilter.SetMode(TFilterMode::fmOff);
    }
}

void TVerifyDialog::WriteCompareHeader(const QString &ASource, const QString &ARefDir, bool AZip)
{
    for (const QString &line : {QStringLiteral("  ") + Tr("Compare: ") + ASource,
                                QStringLiteral("  ") + Tr("With: ") + ARefDir}) {
        BuForm.LastRun().AddToMail(MailMode, line);
        BuForm.LastRun().WriteToLog(1, line);
    }
    IProgressWindow &progress = ProgressWindow();
    progress.SetDestination(ARefDir);
    progress.SetSourceType(AZip ? TSourceSelection::ssZip : TSourceSelection::ssDir);
    progress.SetAction(TFileAction::acScan);
    progress.SetPrompt(QString());
    ProcessMessages();
}

TBuResult TVerifyDialog::VerifyLocal(bool Prompt, bool Quiet, int &AReason, int Wait, int AMode)
{
    // Start checks.
    AReason = 0;
    ShareFailure.clear();
    Decryption.reset();
    const bool zip = AMode != kVerifySeparate;
    QString source = cbSource.Text();
    QString label;
    if (ResolveVolumeLabelPath(source, label, Prompt) == 2)
        AReason = 1;
    else if (rbtSelect.Checked() && !XlDirectoryExists(cbDest.Text(), true))
        AReason = 2;
    QString zipName;
    if (AReason == 0) {
        if (zip) {
            zipName = LastPathElement(source);
            source = ParentDirectory(source);
        }
        source = WithTrailingDelimiter(source);
        if (!ConnectRunFolder(Tr("Verify files"), Quiet, source))
            AReason = 1;
        source = WithTrailingDelimiter(source);
        if (AReason == 0 && (zip ? !XlFileExists(source + zipName, true) : !XlDirectoryExists(source, true)))
            AReason = 1;
    }
    if (AReason != 0)
        return TBuResult::brError;

    // Preparation.
    const TAgeFilter age = GetAgeLimit();
    const int wait = StatusPageWait(Prompt, Quiet, Wait);
    BuildSecCopyFilter();
    TVerifyCounters count;
    QString statusText;
    TotalFiles = 0;
    StartTime = Now();
    const QString title = VerifyRunTitle();
    BuForm.LastRun().BeginLog(StartTime, title);
    BuForm.LastRun().InitMail(MailMode, StartTime, RunTaskTitle(), title);
    BuForm.LastRun().WriteToLog(1, QStringLiteral("  ") + Tr("Directory") + QStringLiteral(": ") + source);
    IProgressWindow &progress = ProgressWindow();
    progress.ShowProgress(RunControl(), title, Tr("Compare to"), QString(),
                          ProgressOptions({TProgressOption::poAction, TProgressOption::poPause}), VfAction, wait, false);
    ProcessMessages();
    BuForm.LastRun().LastAppToFront();

    // Reference folder and walk.
    bool found = false;
    try {
        // A walk runs when its pre-count found files and the reference is
        // there (CheckCompareDirectory reports a missing one). A count of
        // none from a backup folder that cannot be read is its error, not
        // an empty backup.
        const auto examine = [&](int ACount, const QString &ABackup, QString ARef,
                                 const std::function<void(const QString &)> &AWalk) {
            TotalFiles = ACount;
            std::vector<TDirEntry> entries;
            if (ACount > 0) {
                if (CheckCompareDirectory(ARef, Quiet, count))
                    AWalk(ARef);
            } else if (const uint32_t code = ListDirectory(ABackup, entries, true)) {
                ReportUnreadableFolder(ABackup, code, count);
            } else {
                // The pre-count's listing holds folders only.
                std::vector<TDirEntry> all;
                ListDirectory(ABackup, all);
                NoteNothingSelected(ABackup, all.empty());
            }
        };
        const auto separateFiles = [&](const QString &ABackup, const QString &ARef) {
            WriteCompareHeader(ABackup, ARef, false);
            examine(CountSeparateFiles(ABackup, age), ABackup, ARef, [&](const QString &r) {
                VerifySeparateFiles(ABackup, r, QString(), age, count);
            });
        };
        const auto zipsPerFolder = [&](const QString &ARef) {
            WriteCompareHeader(cbSource.Text(), ARef, false);
            if (CheckZipPassword(source, zipName) == 1)
                examine(CountZipEntries(source, zipName, age), source, ARef, [&](const QString &r) {
                    VerifyZipsPerDirectory(source, zipName, r, QString(), age, count);
                });
            else
                TotalFiles = 0;
        };
        QString drive, rest;
        if (rbtOrigin.Checked()) {
            if (FindDriveFolder(source, DriveIdent, drive, rest)) {
                // The backup lies in a drive folder: its drive is the
                // reference.
                found = true;
                const QString ref = DriveReference(drive, rest);
                if (zip)
                    zipsPerFolder(ref);
                else
                    separateFiles(source, ref);
            } else if (!zip) {
                // A backup root holding drive folders: each is its own
                // backup of its drive; the counters add up.
                uint32_t listed = ERROR_SUCCESS;
                const std::vector<TDriveFolder> folders = DriveFoldersIn(source, DriveIdent, &listed);
                if (listed != ERROR_SUCCESS)
                    ReportUnreadableFolder(source, listed, count);
                for (const TDriveFolder &f : folders) {
                    if (progress.Stopped())
                        break;
                    found = true;
                    separateFiles(WithTrailingDelimiter(source + f.Name), DriveReference(f.Drive, QString()));
                }
            }
        } else {
            found = true;
            if (AMode == kVerifyZipPerDir) {
                zipsPerFolder(WithTrailingDelimiter(cbDest.Text()));
            } else if (AMode == kVerifySingleZip) {
                QString ref = cbDest.Text();
                WriteCompareHeader(cbSource.Text(), ref, true);
                if (CheckCompareDirectory(ref, Quiet, count))
                    VerifySingleZip(source, zipName, ref, age, count);
            } else {
                separateFiles(source, cbDest.Text());
            }
        }
    } catch (...) {
        // Whatever broke the walk is an error of this run, not its end.
        ++count.Errors;
        BuForm.LastRun().WriteErrorToLog(1, kGroup, Tr("Unexpected error"), TBackupRun::CurrentExceptionText(), QString());
    }

    // Status page and end of the run.
    bool mailError = true;
    const int page = ShowVerifyStatus(found, count, wait, statusText, mailError);
    return EndVerifyRun(page, count, statusText, mailError, Prompt);
}

// ---- Starts -------------------------------------------------------------------------------

TBuResult TVerifyDialog::StartVerify(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode)
{
    // The run hands events to the windows while it works: no second run
    // may start on the same settings.
    if (RunActive)
        return TBuResult::brError;
    const TFlagGuard active(RunActive);
    TBuResult result = TBuResult::brError;
    const auto [quiet, prompt] = QuietAndPrompt(IaMode);

    // What loading a task changes besides the window's own settings, put
    // back afterwards with them: the task must not become the window's.
    TWindowTaskFields kept(VJobName, LoadedTask, EditStatus, TaskLogName, UserAccount, UserPwd, Caption, ProtMode);

    // 1-3. Run state.
    RunIaMode = IaMode;
    CryptPwd.clear();
    KeyMode = 0;
    ProtMode = PMode;
    BuMainForm().SetExitCode(0, 0);
    if (quiet)
        BuMainForm().StartIconAnimate(QLatin1Char('V'));
    VfAction = SelAction;
    SetKeepAwake(true, Tr("Verification is running"));

    TUnattendedStart start;
    QString &message = start.Message;
    {
        const TRunScope scope{FTP};
        const TToolRunQuestions questions(BuForm, IaMode);
        try {
            // 4, 5. Task file and log.
            const bool loaded = OpenUnattendedTask(start, tn, RunTaskTitle(), !quiet, [&] {
                CheckRunKeys(tn);
                LoadFromFile(tn);
            });
            if (loaded && VfFtp) {
                // 7. FTP.
                TFtpConnectFailure failure;
                const bool connected = ConnectFtpServer(FtpPar, FTP, false, TFtpDirUse::duEnter, &failure);
                if (connected)
                    result = VerifyFtp(prompt, quiet, WtDel);
                FTP.reset();
                if (result == TBuResult::brError) {
                    if (connected && ProgExitCode == 5) {
                        message = Tr("Canceled by user");
                    } else if (!connected || ProgExitCode == 0) {
                        message = FtpConnectFailureText(FtpPar, failure);
                        BuMainForm().SetExitCode(3, 0);
                    }
                }
            } else if (loaded && cbSource.Text().isEmpty()) {
                // 8. Local. A task that cannot say what to verify is an
                // invalid task, never a success.
                message = Tr("Please specify the directory to be verified!");
                BuMainForm().SetExitCode(6, 0);
            } else if (loaded && rbtSelect.Checked() && cbDest.Text().isEmpty()) {
                message = Tr("Please specify the directory used for verification!");
                BuMainForm().SetExitCode(6, 0);
            } else if (loaded) {
                int reason = 0;
                result = VerifyLocal(prompt, quiet, reason, WtDel, VerifyMode);
                if (result == TBuResult::brError && reason != 0) {
                    if (reason != 1)
                        message = GuardedFormat(Tr("Could not find directory: \"%s\""), cbDest.Text()) +
                                  QStringLiteral(" (D)");
                    else if (VerifyMode != kVerifySeparate)
                        message = WithShareFailure(
                            GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), cbSource.Text()));
                    else
                        message = WithShareFailure(
                            GuardedFormat(Tr("Could not find directory: \"%s\""), cbSource.Text()) +
                            QStringLiteral(" (S)"));
                    BuMainForm().SetExitCode(3, 0);
                }
            }
        } catch (...) {
            UnattendedStartFailed(start, RunTaskTitle());
            result = TBuResult::brError;
        }
        if (!message.isEmpty())
            result = TBuResult::brError;
        // 9-11. The cause told, the log closed; the awake request ends with
        // the scope.
        EndUnattended(start, RunTaskTitle(), Tr("Verify task") + QStringLiteral(": ") + LastPathElement(tn), tn,
                      Tr("Verified on "), result);
    }
    Decryption.reset();
    CryptPwd.clear();
    if (start.Loaded)
        kept.PutBack([this](const QString &AFile) { LoadFromFile(AFile); }, [this] { RestoreOptions(); });
    RunIaMode = TInteraction::iaPrompt;
    return result;
}

void TVerifyDialog::bbtStartClick()
{
    // The run hands events to the windows while it works: the window's
    // commands are off meanwhile (the view greys them from RunActive), and
    // a second click does nothing.
    if (RunActive)
        return;
    const TFlagGuard active(RunActive);
    UpdateRunState();

    // 1. Run state.
    RunIaMode = TInteraction::iaPrompt;
    VfFtp = rbFtp.Checked();
    CryptPwd.clear();
    KeyMode = 0;
    VfAction = 0;
    BuMainForm().SetExitCode(0, 0);
    if (EditStatus == TEditStatus::esNew)
        SetEditStatus(TEditStatus::esChanged);

    TBuResult result = TBuResult::brError;
    bool ran = false;
    {
        // 2, 3. Awake for the run, log.
        const TRunScope scope{FTP};
        OpenWindowRun(Tr("Verification is running"), VJobName, RunTaskTitle());

        const int wait = VlSettings.ViewSettings.AutoWaitTime;
        try {
            if (VfFtp) {
                // 4. FTP.
                TFtpConnectFailure failure;
                if (ConnectFtpServer(FtpPar, FTP, false, TFtpDirUse::duEnter, &failure)) {
                    ran = true;
                    result = VerifyFtp(true, false, wait);
                } else {
                    ShowErrorBox(FtpConnectFailureText(FtpPar, failure), 0);
                }
                FTP.reset();
            } else if (cbSource.Text().isEmpty()) {
                // 5. Local.
                ShowErrorBox(Tr("Please specify the directory to be verified!"), 0);
            } else if (rbtSelect.Checked() && cbDest.Text().isEmpty()) {
                ShowErrorBox(Tr("Please specify the directory used for verification!"), 0);
            } else {
                cbSource.AddItem(cbSource.Text());
                if (rbtSelect.Checked())
                    cbDest.AddItem(cbDest.Text());
                int reason = 0;
                result = VerifyLocal(true, false, reason, wait, VerifyMode);
                ran = reason == 0;
                if (result == TBuResult::brError && reason == 1)
                    ShowErrorBox(WithShareFailure(
                                     VerifyMode != kVerifySeparate
                                         ? GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), cbSource.Text())
                                         : GuardedFormat(Tr("Could not find directory: \"%s\""), cbSource.Text())),
                                 0);
                else if (result == TBuResult::brError && reason == 2)
                    ShowErrorBox(GuardedFormat(Tr("Could not find directory: \"%s\""), cbDest.Text()), 0);
            }
        } catch (...) {
            ShowErrorBox(UnexpectedErrorText(), 0);
            result = TBuResult::brError;
        }

        // 6. End of the run.
        CloseWindowRun();
    }
    Decryption.reset();

    // 7. The after-run action, only after a run that took place.
    if (ran && result != TBuResult::brOK && result != TBuResult::brError)
        BuMainForm().PerformAction(result);
}

// ---- Opening the window -----------------------------------------------------------------

QString TVerifyDialog::ShowModally()
{
    if (OnShowModal)
        OnShowModal();
    Decryption.reset();
    return VJobName;
}

void TVerifyDialog::PrepareNewTask(const QString &BuTask, const QString &ADest, const QString &DriveId)
{
    BuJobName = BuTask;
    SetDriveIdent(DriveId);
    SetTaskCaption(QString());
    MaxDate = Today();
    CryptPwd.clear();
    TotalFiles = 0;
    ProtMode = HasLogOption(8);
    TaskLogName.clear();
    VJobName.clear();
    LoadedTask = false;
    if (!ADest.isEmpty())
        SetDestText(ADest, true);
    // A single archive has no source folders to compare with.
    if (VerifyMode != kVerifySingleZip)
        SetOrigin(ADest.isEmpty());
    RFilter.Reset();
    UpdateFilterText();
    SetAgeMode(0, true);
    UpdateLogModeText();
    SetEditStatus(TEditStatus::esNew);
}

QString TVerifyDialog::VerifyDir(const QString &BuTask, const QString &ASource, const QString &ABase,
                                 const QString &ADest, const QString &DriveId, int DestMode, bool UnComp)
{
    ResetFtpParams(FtpPar);
    {
        // The window is not shown yet: nothing asks the user, and a backup
        // on a drive not mounted now keeps its location.
        const TFlagGuard loading(LoadingTask);
        SetSourceText(PathBeforePlaceHolder(ASource), true);
        ZipBase = ABase;
        SetFtpSource(false);
        SetVerifyMode(VerifyModeForDestMode(DestMode), true);
        UnpackCB.SetChecked(UnComp);
        PrepareNewTask(BuTask, ADest, DriveId);
    }
    // An archive named by a pattern cannot be verified: the archive is
    // chosen at once (the newest match offered); without a choice the
    // location stays empty rather than naming a file that is not there.
    // Still a new task: the choice is part of opening it.
    if (VerifyMode != kVerifySeparate && IsArchivePattern(cbSource.Text())) {
        SelSourceClick();
        SetEditStatus(TEditStatus::esNew);
    }
    return ShowModally();
}

QString TVerifyDialog::VerifyFTP(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                                 const QString &DriveId)
{
    FtpPar = AFtpPar;
    FtpPar.CaseMode = TTextChange::tcNone;
    if (!FtpPar.Directory.isEmpty())
        FtpPar.Directory = PathBeforePlaceHolder(FtpPar.Directory);
    {
        const TFlagGuard loading(LoadingTask);
        SetVerifyMode(kVerifySeparate, true);
        SetFtpSource(true);
        PrepareNewTask(BuTask, ADest, DriveId);
    }
    return ShowModally();
}

QString TVerifyDialog::VerifyTask(const QString &VerFile)
{
    try {
        LoadFromFile(VerFile);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
    SetTaskCaption(VerFile);
    CryptPwd.clear();
    return ShowModally();
}

QString TVerifyDialog::VerifyNew(const QString &BuTask)
{
    QString driveId = ProgramDriveId();
    int destMode = 0;
    bool compressed = false;
    bool ftp = false;
    TFtpParams ftpPar;
    ResetFtpParams(ftpPar);
    TDerivedBackup backup;
    backup.Location = DocumentsDirectory();
    UserAccount.clear();
    UserPwd.clear();
    const std::optional<TUnicodeIniFile> ini = ReadBackupTaskFile(BuTask);
    if (ini) {
        ftp = ini->ReadBool(kGlobal, QStringLiteral("FtpBackup"), false);
        if (ftp)
            LoadFtpParamsFromIni(*ini, QStringLiteral("Ftp"), ftpPar);
        const QString destination = ftp ? QString() : ini->ReadString(kGlobal, QStringLiteral("Destination"), QString());
        const QString source = ExpandFolderPlaceHolders(
            ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), DocumentsDirectory()));
        destMode = std::max(ini->ReadInteger(kGlobal, QStringLiteral("DestMode"), 0), 0);
        const QString taskDriveId = ini->ReadString(kGlobal, QStringLiteral("DriveId"), driveId);
        // The identifier names a folder of the backup: never a path.
        if (TBackupTaskModel::IsValidDriveId(taskDriveId))
            driveId = taskDriveId;
        compressed = ini->ReadBool(kGlobal, QStringLiteral("Compress"), false);
        backup = DerivedBackup(destMode, destination, source, driveId,
                               ini->ReadString(kGlobal, QStringLiteral("ZipName"), QStringLiteral("VL-Zip")),
                               ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString()),
                               ini->ReadInteger(kGlobal, QStringLiteral("BackupCount"), 1));
        ReadTaskSecSettings(*ini, BakSec, SyncSec);
        BakSec.Selection = SyncSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
        UpdateSecTexts();
        UserAccount = ini->ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString());
        if (!UserAccount.isEmpty())
            UserPwd = LoadedTaskPassword(ini->ReadStoredText(QStringLiteral("User"), QStringLiteral("Password"), QString()));
    }
    UpdatePasswordButton();
    return ftp ? VerifyFTP(ftpPar, BuTask, backup.Reference, driveId)
               : VerifyDir(BuTask, backup.Location, backup.ZipRoot, backup.Reference, driveId, destMode, compressed);
}

} // namespace vl
