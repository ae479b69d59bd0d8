// The start of a backup run: its description and mode, the encryption
// password, the header of log and mail report, the command line's time
// slot, the progress window, the destination text, the program before the
// backup, the snapshot of the source volume and the total amount.
#include "backup/run/RunContext.h"

#include "backup/run/DestPreparation.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "engine/Encryption.h"
#include "engine/VssUtils.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "ui/TimeSlotDialog.h"

#include <algorithm>

namespace vl {

namespace {

const QString kErrorMarker = QStringLiteral("  *** ");
const QString kInfoMarker = QStringLiteral("  ### ");

// The mode letter of the backup modes 1 to 3; none for "Update".
QString ModeLetter(int AMode)
{
    switch (AMode) {
    case 1:
        return QStringLiteral(" (F)");
    case 2:
        return QStringLiteral(" (D)");
    case 3:
        return QStringLiteral(" (I)");
    default:
        return QString();
    }
}

// The backup mode of a run of an alternating schedule: the first step of a
// cycle is the full one; the "2" kinds add a full run in the middle of a
// cycle of six steps or more. A cycle counted in whole weeks (a multiple
// of 7 steps) is counted from its full day.
int AlternatingBackupMode(const TSchedule &ASched)
{
    const int step = ASched.NumZyk % 7 != 0 ? ASched.AktZyk : ASched.AktZyk - ASched.FullZyk;
    const bool middle = ASched.NumZyk >= 6 && step == ASched.NumZyk / 2 + 1;
    switch (ASched.SchedMode) {
    case TSchedMode::smDiff:
        return step == 1 ? 1 : 2;
    case TSchedMode::smIncr:
        return step == 1 ? 1 : 3;
    case TSchedMode::smDiff2:
        return step == 1 || middle ? 1 : 2;
    case TSchedMode::smIncr2:
        return step == 1 || middle ? 1 : 3;
    default:
        return 0;
    }
}

QString StarterName(int ASource)
{
    switch (ASource) {
    case 1:
        return Tr("task scheduler");
    case 2:
        return QStringLiteral("Morvane");
    case 3:
        return QStringLiteral("VlStarter");
    case 4:
        return QStringLiteral("ZuVivaze");
    default:
        return QString();
    }
}

QString StarterText(int ASource)
{
    switch (ASource) {
    case 1:
        return Tr("Started by task scheduler");
    case 2:
        return Tr("Started by Morvane");
    case 3:
        return Tr("Started by VlStarter");
    case 4:
        return Tr("Started by ZuVivaze");
    case 5:
        return Tr("Started by VaVuz");
    default:
        return QString();
    }
}

// The first item after APrefix, every further one on a line of its own
// below it.
void WriteSummary(TBackupRun &AForm, const QString &APrefix, const QStringList &AItems)
{
    if (AItems.isEmpty())
        return;
    AForm.WriteToLog(2, APrefix + AItems.first());
    const QString indent(APrefix.size(), QLatin1Char(' '));
    for (qsizetype i = 1; i < AItems.size(); ++i)
        AForm.WriteToLog(2, indent + AItems.at(i));
}

// Schedule entry ANr (1..16) is the last one that starts on logon.
bool IsLastLogonEntry(int ANr)
{
    for (int i = 15; i >= 0; --i) {
        const TAutoTask *task = BuMainForm().AutoTask(i);
        if (task && task->BuProcess == TAutoStart::asLogon)
            return i == ANr - 1;
    }
    return false;
}

} // namespace

QString TBackupRun::RunDescription(int Nr, const QString &ATaskPath) const
{
    if (Nr > 0) {
        const TAutoTask *task = BuMainForm().AutoTask(Nr - 1);
        return GuardedFormat(Tr("Automatic backup %u: "), uint32_t(Nr)) + (task ? task->TaskName : QString());
    }
    if (!ATaskPath.isEmpty())
        return Tr("Backup task") + QStringLiteral(": ") + RelativePathTo(TaskFolder, ATaskPath);
    return Tr("New backup task");
}

bool TBackupRun::GetRunPassword(TRunContext &R)
{
    if (!Task.cbEncrypt.Checked())
        return true;
    if (Task.cbFixPwd.Checked())
        Request.ActPwd = Task.CryptPwd;
    if (!Request.ActPwd.isEmpty())
        return true;
    const QString title = Tr("File encryption");
    const int minLen = VlSettings.OtherSettings.MinPwdLength;
    bool entered;
    if (Request.Visible) {
        entered = EnterNewAnsiPassword(title, Request.ActPwd, true, false, minLen);
    } else {
        entered = EnterRunCryptPassword(title, R.Description + QStringLiteral("\r\n") + Tr("uses file encryption!"),
                                        Request.ActPwd, minLen);
        // Nobody can type the password: the log says why the run ends
        // (the controller adds "Canceled by user").
        if (!entered && !PasswordsCanBeAsked())
            WriteToLog(1, kErrorMarker + Tr("No encryption password available for an unattended run"));
    }
    if (!entered) {
        Request.ActPwd.clear();
        return false;
    }
    if (Request.ActPwd.isEmpty())
        return ConfirmBox(Tr("No encryption password specified!\r\nContinue backup without encryption?"));
    return true;
}

bool TBackupRun::EnterRunCryptPassword(const QString &ATitle, const QString &APrompt, QByteArray &APwd, int AMinLen)
{
    return EnterCryptPassword(ATitle, APrompt, APwd, AMinLen);
}

void TBackupRun::SetUpRunEncryption(TRunContext &R)
{
    R.Encrypt = Task.cbEncrypt.Checked() && !Request.ActPwd.isEmpty();
    // Zip methods encrypt inside the zip writer.
    if (Task.IsFileMethod() && R.Encrypt)
        R.Encryption = std::make_shared<TEncryption>(Request.ActPwd, Task.GetCryptKeyMode(Request.ActPwd), Task.TaskBufferSize);
    else
        R.Encryption.reset();
}

void TBackupRun::SetRunMode(TRunContext &R)
{
    const auto modeName = [this](int AMode) {
        return AMode == 1 ? Task.BuModeCB.Text() : Task.BuModeCB.Items().value(AMode);
    };
    R.BackupMode = std::max(Task.BuModeCB.ItemIndex(), 0);
    R.ModeName = Task.BuModeCB.Text();
    QString letter;
    const TAutoTask *task = R.Nr > 0 ? R.AutoTask : nullptr;
    if (task && task->SchedProps.StepMode > 0 && task->SchedProps.SchedMode != TSchedMode::smNormal) {
        R.Alternating = true;
        R.BackupMode = AlternatingBackupMode(task->SchedProps);
        letter = ModeLetter(R.BackupMode);
        R.ModeName = modeName(R.BackupMode);
        R.MFull = R.BackupMode == 1;
        R.BDiff = task->SchedProps.SchedMode == TSchedMode::smDiff || task->SchedProps.SchedMode == TSchedMode::smDiff2;
    } else if (R.Nr > 0) {
        letter = R.SyncOnly ? QStringLiteral(" (S)") : ModeLetter(R.BackupMode);
    } else if (Request.SpecMode > 0) {
        letter = Request.SpecMode == 2 ? QStringLiteral(" (D)") : Request.SpecMode == 3 ? QStringLiteral(" (I)") : QStringLiteral(" (F)");
        R.BackupMode = Request.SpecMode;
        R.ModeName = modeName(Request.SpecMode);
        R.MFull = Request.SpecMode == 1;
        R.BDiff = Request.SpecMode == 2;
    } else if (R.SyncOnly) {
        letter = QStringLiteral(" (S)");
    }
    if (!Request.ActPwd.isEmpty()) {
        if (letter.isEmpty())
            letter = QStringLiteral(" ");
        else
            letter += QLatin1Char('+');
        letter += Tr("(Encrypted)");
    }
    R.ModeLetter = letter;
    R.Description += letter;
}

void TBackupRun::WriteRunHeader(TRunContext &R)
{
    InitMail(Task.MailMode, R.StartTime, Tr("Data backup"), R.Description);
    BeginLog(R.StartTime, R.Description);
    if (R.Nr > 0) {
        const QString line = QStringLiteral("      ") + Tr("Filename:") + QLatin1Char(' ') + Task.LoadedTaskName;
        AddToMail(Task.MailMode, line);
        WriteToLog(2, line);
        if (R.AutoTask)
            WriteToLog(2, QStringLiteral("      ") + Tr("Time schedule") + QStringLiteral(": ") +
                              ScheduleEntryText(*R.AutoTask));
    } else {
        WriteToLog(3, QStringLiteral("  ") + Tr("Filename:") + QLatin1Char(' ') + R.TaskPath);
        const QString starter = StarterText(StartedBy);
        if (!starter.isEmpty())
            WriteToLog(1, QStringLiteral("  ->  ") + starter);
        for (const QString &warning : CommandLineWarnings)
            WriteToLog(1, QStringLiteral("  ->  ") + warning);
    }
    const QString computer = QStringLiteral("  ") + Tr("Computer: ") + LocalComputerName();
    AddToMail(Task.MailMode, computer);
    WriteToLog(2, computer);
    WriteToLog(1, QStringLiteral("  ") + Tr("Method: ") + DestinationLayoutText(Task.DestMode, Task.MaxZipSize));
    if (CurrentLogMode() < 2)
        return;

    QStringList settings;
    if (Task.IsFileMethod()) {
        if (Task.cbCompress.Checked())
            settings << Tr("Compress files");
        if (Task.cbZipCompress.Checked()) {
            if (settings.isEmpty())
                settings << Tr("as zip");
            else
                settings.last() += QLatin1Char(' ') + Tr("as zip");
        }
        if (Task.cbAltStreams.Enabled() && Task.cbAltStreams.Checked())
            settings << Tr("Copy alternate data streams");
        if (Task.cbCopySummary.Checked())
            settings << Tr("Copy document summary");
        if (Task.cbCopyPerms.Checked())
            settings << Tr("Copy file permissions");
        // Linux sets no creation time: the option copies the access time
        // with the last-write time, and the line says so.
        if (Task.cbCreationTime.Checked())
            settings << Tr("Copy access time");
    }
    if (Task.cbNoAttributes.Checked())
        settings << Tr("Do not copy file attributes");
    if (R.Encrypt)
        settings << Tr("Encrypt files");
    if (Task.cbEncNames.Checked())
        settings << Tr("Encrypt filenames");
    if (Task.cbVerify.Checked())
        settings << Tr("Verify copied files");
    if (Task.cbDelDir.Checked())
        settings << Tr("Delete empty directories at destination");
    if (Task.cbSourceDelete.Checked())
        settings << Tr("Delete source files after backup");

    QStringList options;
    if (Task.SyncMode != 0)
        options << Tr("Synchronize") + QStringLiteral(" - ") + Task.cbSync.Items().value(Task.SyncMode);
    if (Task.KeepBakCB.Checked() || Task.KeepSyncCB.Checked()) {
        QStringList when;
        if (Task.KeepBakCB.Checked())
            when << Tr("During backup");
        if (Task.KeepSyncCB.Checked())
            when << Tr("During synchronization");
        options << Tr("Security backup of old file versions") + QStringLiteral(": ") +
                       when.join(QLatin1Char(' ') + Tr("and") + QLatin1Char(' '));
    }
    if (Task.cbMail.Checked())
        options << Tr("Send mail after backup");
    if (Task.cbPreC.Checked() || Task.cbPostC.Checked()) {
        const QString head = Tr("External programs: ");
        const QString after = GuardedFormat(Tr("after Backup (%s)"), CommandLineForLog(Task.BuPostCmd.Command, -2));
        if (Task.cbPreC.Checked()) {
            options << head + GuardedFormat(Tr("before Backup (%s)"), CommandLineForLog(Task.BuPreCmd.Command, -2));
            if (Task.cbPostC.Checked())
                options << QString(head.size(), QLatin1Char(' ')) + after;
        } else {
            options << head + after;
        }
    }
    WriteSummary(*this, QStringLiteral("  ") + Tr("Settings: "), settings);
    WriteSummary(*this, QStringLiteral("  ") + Tr("Options:  "), options);
}

void TBackupRun::CheckCmdTimeSlot(TRunContext &R)
{
    if (Request.CmdTmPeriod.Mode == TTimeMode::tmPrompt && !R.Prompting) {
        // Nobody is there to choose one: the run fails on the command
        // line's value instead of claiming that a user cancelled it.
        WriteToLog(1, kErrorMarker + Tr("Invalid time slot from command line!"));
        WriteToLog(1, QStringLiteral("      ") + Tr("A run without questions cannot ask for the time slot."));
        R.Abort = true;
    } else if (Request.CmdTmPeriod.Mode == TTimeMode::tmPrompt) {
        if (!SelectTimeSlot(Request.CmdTmPeriod)) {
            WriteToLog(1, kErrorMarker + Tr("Canceled by user"));
            R.Abort = true;
        }
    } else if (Request.CmdTmPeriod.Mode == TTimeMode::tmError) {
        WriteToLog(1, kErrorMarker + Tr("Invalid time slot from command line!"));
        R.Abort = true;
    }
}

void TBackupRun::ShowRunProgress(TRunContext &R)
{
    TProgressOptions options =
        ProgressOptions({TProgressOption::poBackup, TProgressOption::poMinimize, TProgressOption::poPause});
    if (R.Nr < 0 || (R.Nr > 0 && IsLastLogonEntry(R.Nr)))
        options |= ProgressOptions({TProgressOption::poAction});
    if (R.Nr > 0)
        options |= ProgressOptions({TProgressOption::poAutoTask});
    // The program that started the run, by name; a start by source 5 names
    // none (and gets no " - ").
    QString title = R.Description;
    const QString starter = StarterName(StartedBy);
    if (!starter.isEmpty())
        title += QStringLiteral(" - ") + starter;
    IProgressWindow &window = ProgressWindow();
    window.ShowProgress(&RunControl(), title, Tr("Destination"), QString(), options, Request.BuAction, R.AutoClose,
                        Task.ClearDest || (R.SyncOnly && Task.SyncBefore));
    ProcessMessages();
    // An unattended run shows its progress without taking the focus from
    // the program the user works in.
    if (!Request.Visible && R.AutoClose >= 0)
        window.UpdateView();
    // Also after a start from the editor the window the user worked in
    // comes back; not while the tasks of a log-off or shutdown run.
    if (!BuMainForm().DownTask())
        LastAppToFront();
}

void TBackupRun::ExpandRunDestination(TRunContext &R)
{
    const QString dest = Task.BuFtp ? Task.edtFtp.Text() : Task.BuZiel.Text();
    R.BaseDest = ExpandDestPlaceHolders(ExpandModePlaceholder(dest, R.BackupMode), Task.GetSourceVolumeName(), Task.BackupCount);
}

void TBackupRun::RunProgramBefore(TRunContext &R)
{
    if (!Task.cbPreC.Checked())
        return;
    const QString command = CommandLineForLog(Task.BuPreCmd.Command, -1);
    ShowExtProgPrompt(Tr("External program before backup"), command);
    TExtProgResult result;
    RunExternalProgram(Task.BuPreCmd, R.IaMode, -1, result);
    switch (result.State) {
    case TExtProgState::epDone:
        AddToMail(Task.MailMode, kInfoMarker + GuardedFormat(Tr("External program was successful: %s"), command));
        break;
    case TExtProgState::epFailed:
        AddToMail(Task.MailMode, kInfoMarker + GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral(" "), command));
        R.Abort = true;
        break;
    case TExtProgState::epErrorLevel:
        AddToMail(Task.MailMode, kInfoMarker + GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral(" "), command) +
                                QStringLiteral(" (") +
                                GuardedFormat(Tr("Returned errorlevel = %u"), uint32_t(result.Code)) +
                                QLatin1Char(')'));
        R.Abort = true;
        break;
    case TExtProgState::epNotFound:
        // The backup goes on, but whatever the program was to prepare did
        // not happen: an error of the run, never an OK.
        AddToMail(Task.MailMode,
                  kInfoMarker + GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral(" "), command));
        ++R.ErrorCnt;
        break;
    case TExtProgState::epNotRun:
        break;
    }
    R.ExtProgFailed = result.State != TExtProgState::epDone;
    IProgressWindow &window = ProgressWindow();
    window.SetLockStatus(0);
    if (R.Abort)
        window.Terminate();
}

void TBackupRun::CreateRunShadowCopy(TRunContext &R)
{
    if (Task.SelectedDirBox.Count() == 0)
        return;
    if (!Task.cbUseVss.Checked()) {
        // The option rules took away a snapshot the task file asks for.
        const QString refusal = Task.VssWanted ? Host.SnapshotRefusal() : QString();
        if (!refusal.isEmpty()) {
            const QString live =
                kErrorMarker + GuardedFormat(Tr("No snapshot of the source, the run reads the live files: %s"), refusal);
            WriteToLog(1, live);
            AddToMail(Task.MailMode, live);
        }
        return;
    }
    // The snapshot is of the volume (mount) that holds the first source.
    const QString source = ResolvedVolumePath(Task.SelectedDirBox.Objects(0).SPath, false);
    QString mount;
    VolumeNameOfDrive(source, mount);
    const QString drive = mount.isEmpty() ? source : mount;
    R.VssDrive = drive;
    R.VssDocument.clear();
    const QString creating = GuardedFormat(Tr("Creating a snapshot of %s"), drive);
    WriteToLog(1, kInfoMarker + creating);
    AddToMail(Task.MailMode, kInfoMarker + creating);
    IProgressWindow &window = ProgressWindow();
    window.SetDestination(R.BaseDest);
    window.SetPrompt(creating);
    window.SetStepStyle(TNewProgressBarStyle::npsContinuous);

    std::shared_ptr<TVssThread> thread;
    QString cause;
    try {
        thread = CreateVssThread(WithTrailingDelimiter(drive), true);
        thread->SetLogFileName(WithTrailingDelimiter(GetLogFolder()) + QStringLiteral("VlVss.log"));
        thread->SetWriteLog(VlSettings.OtherSettings.VssLog);
        // Status lines come from the worker; the prompt is the window's.
        std::weak_ptr<TVssThread> weak = thread;
        thread->SetOnStatusMessage([this, weak](const QString &AText) {
            if (auto t = weak.lock())
                t->Queue([this, AText] { VssStatusMessage(AText); });
        });
        thread->Start();
        thread->WriteLineToLog(QStringLiteral("Velkor is creating a snapshot: ") +
                               FormatDateTime(QStringLiteral("ddddd tt"), Now()));
        WaitUntil([&thread] { return thread->Done(); }, 50);
        ProcessMessages();
    } catch (const Exception &e) {
        // No snapshot service here: the run reads the live files.
        cause = e.Message();
        thread.reset();
    } catch (const std::exception &e) {
        cause = QString::fromLocal8Bit(e.what());
        thread.reset();
    }

    if (thread && thread->Success() && !thread->ShadowDeviceName().isEmpty()) {
        const QString tempDir = WorkTempDir.isEmpty() ? TempDirectory() : WorkTempDir;
        const QString document = WithTrailingDelimiter(tempDir) + QStringLiteral("VssBackupDoc.xml");
        try {
            thread->SaveBackupComponentsDocument(document);
            R.VssDocument = document;
        } catch (const std::exception &) {
            // The snapshot serves without its document.
        }
        const QString device = thread->ShadowDeviceName();
        Request.ReplSourceDrv = (thread->MountPoint().isEmpty() ? drive : thread->MountPoint()) + QLatin1Char('=') + device;
        R.VssThread = thread;
        WriteToLog(1, kInfoMarker + GuardedFormat(Tr("Snapshot was created: %s"), device));
    } else {
        if (thread) {
            thread->WriteLineToLog(QStringLiteral("\r\nSnapshot creation failed"));
            cause = thread->ErrorText();
        }
        // The cause goes into the run's own log (the snapshot log is off by
        // default), and the run that read live files instead is no plain OK.
        const QString failed =
            kErrorMarker + GuardedFormat(Tr("Creating a snapshot of %s failed!"), drive);
        WriteToLog(1, failed);
        AddToMail(Task.MailMode, failed);
        const QString why = QStringLiteral("      ") + Tr("Cause: ")
                            + (cause.isEmpty() ? Tr("unknown (see the snapshot log VlVss.log)") : cause);
        WriteToLog(1, why);
        AddToMail(Task.MailMode, why);
        ++R.WarningCnt;
        R.VssThread.reset();
        Request.ReplSourceDrv.clear();
    }
    window.SetStepStyle(TNewProgressBarStyle::npsNormal);
}

void TBackupRun::ShowRunTotal(TRunContext &R)
{
    const bool bytes = VlSettings.ViewSettings.SizeProgress;
    R.TotalSize = 0;
    for (int i = 0; i < Task.SelectedDirBox.Count(); ++i) {
        if (!Task.SelectedDirBox.Checked(i))
            continue;
        const TExtensionList &entry = Task.SelectedDirBox.Objects(i);
        // A count not known yet (negative) adds nothing.
        R.TotalSize += bytes ? std::max<int64_t>(entry.IBytes, 0) : std::max(entry.ICount, 0);
    }
    ProgressWindow().SetTotalAmount(bytes ? ByteSizeText(false, R.TotalSize) : FileCountText(int(R.TotalSize), false));
}

} // namespace vl
