#include "app/MainForm.h"
#include "schedule/TaskScheduleDialog.h"
#include "app/TaskSchedulerPage.h"

#include "app/BackupPage.h"
#include "app/SchedulesPage.h"
#include "app/MainWindow.h"
#include "app/PrefsDialog.h"
#include "app/UpdateWindows.h"
#include "backup/editor/BackupDialogViews.h"
#include "platform/Shell.h"
#include "app/SessionEvents.h"
#include "app/SingleInstance.h"
#include "app/StartDialog.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/BackupWizard.h"
#include "backup/run/MainServices.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/LockFile.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/RunQuestions.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/SystemUtils.h"
#include "core/XlFileUtils.h"
#include "engine/Mailer.h"
#include "platform/System.h"
#include "platform/TermSignal.h"
#include "platform/VisibleText.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/RestoreDialog.h"
#include "tasks/TaskRuns.h"
#include "ui/ProgramStyle.h"
#include "tasks/VerifyDialog.h"
#include "ui/ProgressWindow.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <unistd.h>

namespace vl {

namespace {

// Event entries of restore, verify and cleanup tasks named on the command
// line that are missing.
constexpr uint32_t kEventRestoreTaskMissing = 0xC000000F;
constexpr uint32_t kEventVerifyTaskMissing = 0xC0000014;
constexpr uint32_t kEventCleanupTaskMissing = 0xC0000010;

const QDateTime kProcessStart = QDateTime::currentDateTimeUtc();

// The first of ALogs that this process wrote: modified since it started
// (less the 2 s that the coarsest file times, vfat's, may lose).
QString WrittenLog(const QStringList &ALogs)
{
    for (const QString &log : ALogs) {
        const QFileInfo info(log);
        if (!log.isEmpty() && info.isFile() && info.lastModified().toUTC() >= kProcessStart.addSecs(-2))
            return log;
    }
    return QString();
}

bool IsToolTaskFile(const QString &AFile)
{
    const QString ext = ExtensionOf(AFile).toLower();
    return ext == QStringLiteral("vfj") || ext == QStringLiteral("rsj") || ext == QStringLiteral("cuj");
}

// The page for what the tool-task window opened (1 restore, 2 verify,
// 3 cleanup; anything else the backup tasks).
TMainPage ToolTaskPage(int AOpened)
{
    return AOpened == 1   ? TMainPage::mpRestore
           : AOpened == 2 ? TMainPage::mpVerify
           : AOpened == 3 ? TMainPage::mpCleanup
                          : TMainPage::mpBackup;
}

// The page of a tool task file's kind by its extension.
TMainPage ToolKindPage(const QString &AFile)
{
    const QString ext = ExtensionOf(AFile).toLower();
    return ext == QStringLiteral("vfj")   ? TMainPage::mpVerify
           : ext == QStringLiteral("cuj") ? TMainPage::mpCleanup
                                          : TMainPage::mpRestore;
}

} // namespace

TBuMainForm::TBuMainForm(TBackupForm &AEditor, TInstanceManager *AInstance) : TBuMainForm(AEditor, &AEditor, AInstance)
{
}

TBuMainForm::TBuMainForm(TTaskHost &ATask, TInstanceManager *AInstance) : TBuMainForm(ATask, nullptr, AInstance)
{
}

TBuMainForm::TBuMainForm(TTaskHost &ATask, TBackupForm *AEditor, TInstanceManager *AInstance)
    : FTask(ATask), FEditor(AEditor), FInstance(AInstance)
{
    Settings.BackupForm = &FTask;
    ToolPages = std::make_unique<TToolPages>(*this);
    TaskScheduleDialog = std::make_unique<TTaskScheduleDialog>();
    tmStart.setSingleShot(false);
    QObject::connect(&tmStart, &QTimer::timeout, &FContext, [this] { tmStartTimer(); });
    tmSchedule.setInterval(10000);
    QObject::connect(&tmSchedule, &QTimer::timeout, &FContext, [this] {
        if (Schedules && Schedules->ScheduleTimerEnabled && !BackupIsRunning)
            Schedules->TimerTick(Now());
        UpdateScheduleTimer();
    });
    BackupPage = std::make_unique<TBackupPage>(*this);
    SchedulesPage = std::make_unique<TSchedulesPage>(*this);
    SchedulerPage = std::make_unique<TTaskSchedulerPage>(*this);
    // An entry changed on the schedules page changes the backup page's
    // schedule lines: "Edit time schedule" never works from stale ones;
    // the tray's "Start backups" list follows at once too.
    SchedulesPage->OnSchedulesChanged = [this] {
        if (BackupPage)
            BackupPage->SchedulesChanged();
        if (FTray)
            FTray->BuildTaskMenu();
    };
    OnEditPreferences = EditPreferences;
    OnShowUpdateDialog = ShowUpdateDialog;
    OnDownloadFile = DownloadFile;
    OnSaveFile = [](const TOpenFileRequest &ARequest, const QString &AExt, QString &AName) {
        return BackupDialogViews().SaveFile(ARequest, AExt, AName);
    };
    OnOpenWithApp = OpenWithPreferredApp;
    // The progress window's minimise button, and the window the user worked
    // in before a run (not while the session ends: the program ends it).
    FTask.OnMinimizeRun = [this](bool) { MinimizeApplication(); };
    FTask.OnLastAppToFront = [this] {
        if (!Dispatch.DownTask && OnRaiseLastWindow)
            OnRaiseLastWindow();
    };
}

TBuMainForm::~TBuMainForm()
{
    // A check still running must not reach this object any more.
    if (UpdateThread) {
        UpdateThread->Cancel();
        UpdateThread->Abandon();
    }
    if (FInstance) {
        FInstance->SetHandOverCallback({});
        FInstance->SetShowCallback({});
    }
    FTask.OnMinimizeRun = nullptr;
    FTask.OnLastAppToFront = nullptr;
}

// ---- Creation ----------------------------------------------------------------------

void TBuMainForm::FormCreate(const QStringList &Args, uint8_t APreScan)
{
    FArgs = Args;
    PreScanFlags = APreScan;

    // Folders and the settings folder; the settings file follows the parse.
    GetDefaultFolders(AppPfad, DocsDir, ProgPfad);
    if (DocsDir.isEmpty())
        DocsDir = ProgramPath;
    DocumentsDir = DocsDir;
    SettingsFolder = ChooseSettingsFolder(!AppPfad.isEmpty() && IsOnUsbDrive(ProgramPath), FIniLoc);
    const QString home = UserProfileDirectory(); // $HOME, else the account's
    ProfPfad = home == QLatin1String("/") ? ProgramPath : WithTrailingDelimiter(home);

    FIsAdmin = geteuid() == 0;
    EventLogAvailable = EventSourceExists(QStringLiteral("Velkor"));
    InitTimeFormats();
    SetDefaultSettings(VlSettings);

    // The same certificate files and key pass phrase as the FTP client.
    mMailer = CreateProgramMailer();

    CurrentUserName = LogonUserName();
    // Empty when refused: the runs that need it report why.
    QString tempError;
    ProgramTempDir = TryProgramTempDir(tempError);
    LastExpDir = DocsDir;
    DefTaskDir = DocsDir + QStringLiteral("Velkor/");
    Settings.DefTaskDir = DefTaskDir;

    Schedules = std::make_unique<TOwnSchedules>(Settings.AutoTasks, FTask);
    Schedules->LogonTime = SessionLogonTime();
    Schedules->SaveAutoTaskState = [this](int AIndex) {
        WriteOrTell([&] { Settings.SaveAutoTaskState(AIndex, ProgExitCode, FTask.BuStatus == TBuStatus::bsOK); });
    };
    Schedules->SaveDefaultTask = [this](const QString &) { WriteOrTell([this] { Settings.SaveDefaultTask(); }); };
    Schedules->EditBackupTask = [this](const QString &AFile, int) {
        if (OnEditBackupTask)
            OnEditBackupTask(AFile);
        else
            WindowNotAvailable(AFile);
    };
    Schedules->ShowAutoBackups = [this](int AIndex) { ShowAutoBackups(AIndex); };

    if (CmdLineValid)
        Cmd.ParseCommandLine(Args);
    // Said at once on stderr, with or without a display, and again in the
    // log of the run that goes on.
    CommandLineWarnings = Cmd.Warnings;
    for (const QString &warning : Cmd.Warnings)
        std::fprintf(stderr, "Velkor: %s\n", VisibleText(warning).toUtf8().constData());

    QString unusableFolder;
    IniName = ChooseIniFileName(SettingsFolder, Cmd.IniName.isEmpty() ? QString() : ExpandFolderPlaceHolders(Cmd.IniName),
                                FIniLoc, &unusableFolder);
    if (!unusableFolder.isEmpty()) {
        // The program's other files (the error log among them) follow the
        // settings file, where they can be written; the user learns why.
        SettingsFolder = WithTrailingDelimiter(ParentDirectory(IniName));
        CommandLineWarnings.append(unusableFolder);
        std::fprintf(stderr, "Velkor: %s\n", VisibleText(unusableFolder).toUtf8().constData());
    }
    VlSettings.Directories.IniLoc = FIniLoc;

    if ((!Cmd.CmdTasks.isEmpty() || Cmd.VerifyTask || Cmd.CleanTask || Cmd.RestTask || Cmd.ForceTask) && !Cmd.DoEdit)
        Cmd.NoSplash = true;
    Dispatch.DownTask = Cmd.LogOffMode != TDownMode::dmNone;
    // The task store of the scheduler; kept for the life of the program
    // even when it cannot be used (the status tells why).
    TaskSchedStatus = OpenTaskScheduler(TaskScheduler);
    TaskSchedulerReady = int32_t(TaskSchedStatus) >= 0;
    // The one wizard of the program, with the scheduler when it opened.
    TaskScheduleDialog->InitTaskScheduler(TaskSchedulerReady ? TaskScheduler.get() : nullptr);

    QString caption;
    ProgramCaptionWithVersion(QStringLiteral("Velkor"), QStringLiteral(VL_VERSION), QString(), ProgVersDate, caption, 3);

    if (FInstance) {
        FInstance->SetHandOverCallback([this](int Mode, const QString &FileName) { ReceiveTaskFile(Mode, FileName); });
        FInstance->SetShowCallback([this] {
            AppMinimized = false;
            if (OnShowMainWindow)
                OnShowMainWindow(TMainPage::mpBackup);
        });
    }

    WindowServices.FSoundOn = Cmd.SoundOn;
    WindowServices.FInstance = Cmd.VlInstance;
    WindowServices.FNoScaling = Cmd.AppTag == 1;
}

void TBuMainForm::ReadSettings()
{
    TMainCommandLine folders = Cmd;
    folders.DirName = CmdTaskDir;
    folders.LDir = CmdLogDir;
    folders.TDir = CmdTempDir;
    Settings.WindowsSaveTasks = !Headless;
    Settings.ReadFromIni(IniName, folders);
    // The text viewer's printer settings; the defaults stay when the file
    // cannot be read.
    try {
        LoadPrinterSettings(IniFileName, QStringLiteral("Printer"), VlSettings.PrinterSettings);
    } catch (const std::exception &) {
    }
    // The printer named in the settings, else the system's default one, at
    // the start and after an import; the name in use is kept (none
    // installed: no name).
    if (OnSelectPrinter)
        VlSettings.PrinterSettings.PrtName = OnSelectPrinter(VlSettings.PrinterSettings.PrtName);
    SyncScheduleState();
    ToolPages->LoadCurrentTasks();
    ToolPages->LoadHistories();
    try {
        AppList->Clear();
        AppList->LoadFromIni(IniFileName, QStringLiteral("Utilities"));
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromLocal8Bit(e.what()));
    }
    UtilitiesChanged();
    if (OnSettingsRead)
        OnSettingsRead();
}

void TBuMainForm::UtilitiesChanged()
{
    // The entries' items carry their index: a list that changed under an
    // old menu would start another entry's program.
    AppList->UpdateMenu();
    if (FTray)
        FTray->BuildUtilitiesMenu();
    if (OnUtilitiesChanged)
        OnUtilitiesChanged();
}

void TBuMainForm::TellSettingsNotSaved(const QString &AError)
{
    const bool quiet = Headless || IsQuietInteraction(Cmd.InterActiveMode);
    // Without a sink the service log is stderr: the quiet line below says it.
    if (!quiet || ServiceLogHasSink())
        WriteServiceLog(AError);
    if (quiet) {
        // Nobody sees a box: said where a script or the journal sees it.
        std::fprintf(stderr, "Velkor: %s\n",
                     VisibleText(GuardedFormat(Tr("The program settings could not be saved to \"%s\": %s"),
                                               IniFileName, AError))
                         .toUtf8()
                         .constData());
        return;
    }
    if (FSettingsFailureShown)
        return;
    FSettingsFailureShown = true;
    ShowErrorBox(GuardedFormat(Tr("The program settings could not be saved to\r\n\"%s\":\r\n%s\r\n\r\n"
                                  "Changes made now are lost when the program ends."),
                               IniFileName, AError),
                 0);
}

QString TBuMainForm::CountFailedRun()
{
    QString failure;
    try {
        Settings.AddFailedRun();
        return failure;
    } catch (const Exception &e) {
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    TellSettingsNotSaved(failure);
    return GuardedFormat(Tr("The count of failed runs could not be saved to \"%s\": %s"), IniFileName, failure);
}

void TBuMainForm::WriteOrTell(const std::function<void()> &AWrite)
{
    try {
        AWrite();
    } catch (const std::exception &e) {
        TellSettingsNotSaved(QString::fromLocal8Bit(e.what()));
    }
}

bool TBuMainForm::SaveSettings()
{
    ToolPages->StoreCurrentTasks();
    // What the schedules page shows of its entry belongs to the entry.
    if (SchedulesPage && Schedules)
        SchedulesPage->StoreShownEntry();
    return Settings.SaveToIni();
}

void TBuMainForm::InitProgram()
{
    // Folders given on the command line. A settings file named there on
    // another tree than the settings folder keeps its logs beside it.
    CmdTaskDir = Cmd.DirName.isEmpty()
                     ? QString()
                     : WithTrailingDelimiter(QDir::current().absoluteFilePath(ExpandFolderPlaceHolders(Cmd.DirName)));
    CmdTempDir = Cmd.TDir.isEmpty() ? QString() : ExpandFolderPlaceHolders(Cmd.TDir);
    if (!Cmd.LDir.isEmpty())
        CmdLogDir = ExpandFolderPlaceHolders(Cmd.LDir);
    else if (FIniLoc == TIniLoc::ilCommand) {
        // Every path shares "/": only a deeper common folder keeps the logs
        // in the settings folder.
        const QString iniDir = WithTrailingDelimiter(ParentDirectory(IniName));
        const QString base = CommonBasePath(iniDir, SettingsFolder);
        if (base.isEmpty() || base == QStringLiteral("/"))
            CmdLogDir = iniDir;
    }
    ReadUpdateSettings();
    ReadSettings();
    // "/dark" shows the dark style; otherwise the setting lets the
    // desktop's preference choose. Before any window, the first start's
    // question too, so every window shows in it.
    ApplyProgramStyle(Cmd.UseDarkMode, VlSettings.ViewSettings.DarkMode);
    // A first start asks how to begin; a start that must not ask anything
    // keeps the defaults.
    if (OnFirstStart && FirstStartChoiceDue(Settings.FileExisted, FIniLoc) &&
        !IsQuietInteraction(Cmd.InterActiveMode))
        OnFirstStart();
    SetExitCode(0, 0);

    // What the command line tells the backup runs.
    // Kept as given: the run adds ".zip" only to a name without it, in any case.
    FTask.CmdZip = Cmd.AltZip;
    FTask.CmdTmPeriod = Cmd.tp;
    FTask.CmdProtMode = Cmd.Pm;
    if (!Cmd.SubDir.isEmpty())
        FTask.BuDir = Cmd.SubDir;
    if (!Cmd.ReplSDrv.isEmpty() && Cmd.ForceTask)
        FTask.ReplSourceDrv = Cmd.ReplSDrv;
    if (!Cmd.SDir.isEmpty())
        FTask.ReplSourceDir = Cmd.SDir;
    FTask.CmdAltUser = TUserAccount{Cmd.User, Cmd.Pwd};
    if (Cmd.BuM > 0)
        FTask.SpecMode = Cmd.BuM;
    if (Cmd.Wt >= 0)
        VlSettings.ViewSettings.AutoWaitTime = Cmd.Wt;

    if (VlSettings.StartSettings.NoSplashScreen)
        Cmd.NoSplash = true;
    if (!Cmd.NoSplash && OnShowStartScreen)
        OnShowStartScreen(TitleWithVersion(1), CopyrightText(), TStartScreen::StartHint(PreScanFlags & kPreScanBatch));

    // The progress window of a display: its version line, its place in the
    // settings file, and whether it stays on top. Children of a parallel
    // run from the second on get a normal window, so they do not cover
    // one another.
    if (auto *progress = dynamic_cast<TZeigFortschritt *>(&ProgressWindow())) {
        progress->WriteVersion(ProgramInfo.Comments, Tr("User name: ") + CurrentUserName);
        progress->LoadFromIni(IniFileName);
        switch (Cmd.StatusStyle) {
        case TStatusStyle::ssOnTop: progress->SetShowOnTop(true); break;
        case TStatusStyle::ssNormal:
        case TStatusStyle::ssBehind: progress->SetShowOnTop(false); break;
        default: progress->SetShowOnTop(Cmd.VlInstance < 2 && VlSettings.ViewSettings.StatusOnTop); break;
        }
    }
    if (Cmd.StatusStyle == TStatusStyle::ssDefault && Cmd.VlInstance >= 2)
        Cmd.StatusStyle = TStatusStyle::ssNormal;

    tmStart.setInterval(Cmd.StartTask ? 3000 : Headless ? 0 : Cmd.NoSplash ? 500 : 1500);
    tmStart.start();
}

int TBuMainForm::FormDestroy()
{
    // Nothing handed over after the end is acted on.
    if (FInstance) {
        FInstance->SetHandOverCallback({});
        FInstance->SetShowCallback({});
    }
    tmStart.stop();
    tmSchedule.stop();
    FreeRunTasks(RunTasks);
    // The windows of the other task kinds keep their defaults.
    SaveRestoreSettings();
    SaveVerifySettings();
    SaveCleanupSettings();
    // A run ended by a signal was cancelled, whatever step it was in.
    if (FRunCancelledBySignal)
        ProgExitCode = 5;
    const int code = ProgExitCode;
    // A failed run that shows and asks nothing, or has no display to show
    // anything on, still tells the caller what failed and where to look.
    if (code != 0 && (IsQuietInteraction(Cmd.InterActiveMode) || Headless) && !FTask.FailedTaskPath.isEmpty()) {
        // A restore, verify or cleanup says what failed in its own words.
        QString own = FailedRunStatus(FTask.FailedTaskPath);
        if (own.isEmpty() && FTask.FailedCauseTask == FTask.FailedTaskPath)
            own = FTask.FailedCause.isEmpty() ? QString() : TaskErrorText(code) + QLatin1Char(' ') + FTask.FailedCause;
        const QString what = own.isEmpty() ? TaskErrorText(code) : QString(own).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        QString line = FTask.FailedTaskPath + QStringLiteral(": ") + Tr("exit code") + QLatin1Char(' ')
                       + QString::number(code) + QStringLiteral(" - ") + what;
        // Only a log this run wrote is named: a missing destination or
        // settings folder leaves the task's log unwritten, and then the
        // error log may be the one that holds the run.
        const QString log = WrittenLog(
            {FTask.FailedLogFile, WithTrailingDelimiter(GetLogFolder()) + QStringLiteral("VlErrors.log")});
        line += QStringLiteral(" - ") + (log.isEmpty() ? Tr("no log file written") : Tr("log file: ") + log);
        // One line, the task's name escaped as in its log.
        std::fputs((VisibleText(line) + QLatin1Char('\n')).toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    if (Dispatch.DownTask && !TerminatedBySignal)
        PerformDownTask(Cmd, Dispatch, LogonSessionCount());
    return code;
}

// ---- State kept with the own schedules --------------------------------------------

void TBuMainForm::SyncScheduleState()
{
    Schedules->UpdateScheduleFlags();
    Schedules->LastError = Settings.LastError;
    // Started before the settings were read: the tray's icon style, its
    // list and the guard of the logoff entries follow them.
    if (FTray) {
        FTray->ApplyIconStyle(Settings.OldIcon);
        FTray->BuildTaskMenu();
    }
    if (FSession)
        FSession->UpdateDelayInhibitor();
}

void TBuMainForm::UpdateScheduleTimer()
{
    const bool run = FEnded ? false : Schedules && Schedules->ScheduleTimerEnabled;
    if (run && !tmSchedule.isActive())
        tmSchedule.start();
    else if (!run && tmSchedule.isActive())
        tmSchedule.stop();
}

TBuResult TBuMainForm::RunAutoTasks(const QString &ATasks, int AKind, TThreadPriority APriority,
                                    TInteraction AInterAct)
{
    Schedules->InterActiveMode = Cmd.InterActiveMode;
    Schedules->AllowAction = Cmd.AllowAction;
    Schedules->BuThPr = Cmd.BuThPr;
    // A run of given tasks or of the logoff entries stops the schedules
    // while it lasts; a program that waited for them goes on waiting.
    const bool timerWanted = Schedules->ScheduleTimerEnabled;
    const TBuResult r = Schedules->RunAutoTasks(ATasks, AKind, APriority, AInterAct, Now());
    Settings.LastError = Schedules->LastError;
    if (AKind == kRunGiven || AKind == kRunAtLogoff) {
        Schedules->ScheduleTimerEnabled = Schedules->ScheduleTimerEnabled || timerWanted;
        UpdateScheduleTimer();
    }
    return r;
}

// ---- IBuMainForm ----------------------------------------------------------------------

void TBuMainForm::SetExitCode(int AExitCode, int ATaskNr)
{
    ProgExitCode = AExitCode;
    if (AExitCode != 0)
        FTask.JobFailed = true;
    if (Schedules)
        Schedules->FailedTask = ATaskNr;
}

TAutoTask *TBuMainForm::AutoTask(int AIndex)
{
    return AIndex >= 0 && AIndex < int(Settings.AutoTasks.size()) ? &Settings.AutoTasks[size_t(AIndex)] : nullptr;
}

void TBuMainForm::SetAutoTask(const TBackupTask &ATask)
{
    // Leaving the shown entry for the wizard's keeps what the page shows.
    if (SchedulesPage && Schedules)
        SchedulesPage->StoreShownEntry();
    IBuMainForm::SetAutoTask(ATask);
    if (SchedulesPage && Schedules && AutoTask(ATask.AutoNr))
        SchedulesPage->WizardEntryStored(ATask.AutoNr);
    ScheduleEntryChanged(ATask.AutoNr);
}

bool TBuMainForm::AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt)
{
    // The entry an addition takes.
    const int entry = GetFreeAutoTask();
    const bool added = IBuMainForm::AddSchedule(APos, ATaskName, NoPrompt);
    if (added)
        ScheduleEntryChanged(entry);
    return added;
}

void TBuMainForm::AutoTaskRenamed(int AIndex)
{
    ScheduleEntryChanged(AIndex);
}

void TBuMainForm::ScheduleEntryChanged(int AIndex)
{
    if (!AutoTask(AIndex))
        return;
    if (Schedules)
        Schedules->UpdateScheduleFlags();
    WriteOrTell([this, AIndex] { Settings.SaveAutoTask(AIndex); });
    if (SchedulesPage && Schedules)
        SchedulesPage->EntryChanged(AIndex);
    // The tray's list and the guard of the logoff entries follow.
    if (FTray)
        FTray->BuildTaskMenu();
    if (FSession)
        FSession->UpdateDelayInhibitor();
}

void TBuMainForm::AddBackupTask(const QString &AFileName)
{
    // The page shows the list: adding through it keeps what it shows and
    // what it stores one list.
    if (BackupPage) {
        BackupPage->AddBackupTask(AFileName);
        return;
    }
    // The list keeps names relative to the task folder: comparing the full
    // path would list a task a second time.
    TTaskListStrings list(Settings.BackupList);
    InsertTaskIntoList(list, AFileName, 0, false);
}

bool TBuMainForm::SelectLogFile(QString &AName)
{
    return BackupPage && BackupPage->SelectLogFile(AName);
}

void TBuMainForm::ShowAutoBackups(int AIndex)
{
    SchedulesAsked = true;
    if (SchedulesPage && Schedules)
        SchedulesPage->ShowAutoBackups(AIndex);
    else if (Schedules)
        Schedules->AutoTaskNr = AIndex;
}

void TBuMainForm::PerformAction(TBuResult ABr)
{
    // Whoever ended the run by a signal did not want the computer shut down.
    if (TerminatedBySignal)
        return;
    switch (ABr) {
    case TBuResult::brShutdown: DoEndProg(TDownMode::dmShutdown); break;
    case TBuResult::brLogOff: DoEndProg(TDownMode::dmLogOff); break;
    case TBuResult::brStandby: DoStandby(); break;
    case TBuResult::brHibernate: DoHibernate(); break;
    default: break;
    }
}

void TBuMainForm::DoEndProg(TDownMode dm)
{
    Dispatch.DownTask = true;
    Cmd.LogOffMode = dm;
    WriteOrTell([this] { SaveSettings(); });
    RunLogoffBackups(Cmd.BuThPr, Cmd.InterActiveMode);
    EndProgram(false);
}

void TBuMainForm::DoStandby()
{
    Cmd.SuspendMode = TSuspendMode::smStandby;
    SuspendNow(Cmd);
}

void TBuMainForm::DoHibernate()
{
    Cmd.SuspendMode = TSuspendMode::smHibernate;
    SuspendNow(Cmd);
}

bool TBuMainForm::BackupThenEnd(TDownMode dm)
{
    Cmd.LogOffMode = dm;
    WriteOrTell([this] { SaveSettings(); });
    Dispatch.DownTask = RunLogoffBackups(Cmd.BuThPr, Cmd.InterActiveMode) != TBuResult::brError;
    return Dispatch.DownTask;
}

bool TBuMainForm::BackupThenSuspend(TSuspendMode sm)
{
    Cmd.SuspendMode = sm;
    WriteOrTell([this] { SaveSettings(); });
    const TBuResult r = RunLogoffBackups(Cmd.BuThPr, Cmd.InterActiveMode);
    SuspendNow(Cmd);
    return r != TBuResult::brError;
}

TBuResult TBuMainForm::RunLogoffBackups(TThreadPriority APriority, TInteraction AInterAct)
{
    const TBuResult r = RunAutoTasks(QString(), kRunAtLogoff, APriority, AInterAct);
    WriteOrTell([this] { Settings.SaveLastError(); });
    return r;
}

bool TBuMainForm::PrinterAvailable() const
{
    return OnSelectPrinter && !OnSelectPrinter(VlSettings.PrinterSettings.PrtName).isEmpty();
}

// ---- End of the program -------------------------------------------------------------

void TBuMainForm::EndProgram(bool AStandby)
{
    // A visible window ends through its own close, which saves what this
    // session changed and comes back here once the window is hidden.
    if (OnCloseMainWindow && OnCloseMainWindow())
        return;
    GoStandby = AStandby;
    if (Dispatch.DownTask || !GoStandby) {
        Quit();
        return;
    }
    StayInBackground();
}

void TBuMainForm::Quit()
{
    FEnded = true;
    UpdateScheduleTimer();
    if (OnQuit)
        OnQuit();
    else
        QCoreApplication::exit(0);
}

void TBuMainForm::TerminateBySignal()
{
    TerminatedBySignal = true;
    // A status page would wait for a Done nobody presses, and a run started
    // from a task window is no run of the dispatcher's.
    if (auto *progress = dynamic_cast<TZeigFortschritt *>(&ProgressWindow()))
        progress->EndForExit();
    if (BackupIsRunning) {
        // The run ends as cancelled; the dispatcher then ends the program
        // as after any run, and PerformAction does nothing.
        Cmd.LogOffMode = TDownMode::dmNone;
        Cmd.SuspendMode = TSuspendMode::smNone;
        // A run that has logged its result has done its work: the request
        // cancels nothing of it, and its exit code stands. A run of the
        // list not begun yet is not begun at all (TBackupRun::RunBackup).
        if (FTask.LastRun().ResultLogged())
            return;
        FRunCancelledBySignal = true;
        FTask.LastRun().CancelProgramWait();
        FTask.LastRun().CancelBackup(true);
        return;
    }
    // The runs the command line asks for have not begun: they are
    // cancelled, not done.
    const bool commandLineRun = Cmd.ForceTask || Cmd.StartTask || Cmd.CleanTask || Cmd.VerifyTask || Cmd.RestTask;
    if (!FDispatched && commandLineRun)
        FRunCancelledBySignal = true;
    // A log-out ends the panel by SIGTERM or SIGHUP: what "End" saves is
    // saved, quietly (nobody answers a box while the session ends).
    if (OnCloseMainWindow && !commandLineRun) {
        try {
            SaveSettings();
        } catch (const std::exception &e) {
            const QString error = QString::fromLocal8Bit(e.what());
            if (ServiceLogHasSink())
                WriteServiceLog(error);
            std::fprintf(stderr, "Velkor: %s\n",
                         GuardedFormat(Tr("The program settings could not be saved to \"%s\": %s"), IniFileName, error)
                             .toLocal8Bit()
                             .constData());
        }
    }
    Quit();
}

void TBuMainForm::StayInBackground()
{
    GoStandby = false;
    AppMinimized = true;
    // Timed entries run from here while the program waits.
    Schedules->ScheduleTimerEnabled = Schedules->WaitActive;
    UpdateScheduleTimer();
}

// ---- Hand-over ------------------------------------------------------------------------

void TBuMainForm::ReceiveTaskFile(int Mode, const QString &FileName)
{
    if (WindowServices.FIdleBackup)
        return;
    // During a run, and before the dispatch has decided what this start
    // is for, the file waits for the dispatch's end, with what was asked.
    if (BackupIsRunning || !FDispatched) {
        OpenTaskName = FileName;
        OpenTaskMode = Mode;
        return;
    }
    if (FTask.Visible) {
        ShowErrorBox(Tr("The editor window is already opened for another task!"), 0);
        return;
    }
    OpenTaskName.clear();
    ActOnHandOver(Mode, FileName);
}

void TBuMainForm::ActOnHandOver(int Mode, const QString &FileName)
{
    if (Mode == kHandOverShowTask) {
        if (QFileInfo::exists(FileName)) {
            AddBackupTask(FileName);
            CurrentTask = FileName;
        }
        if (!OnShowMainWindow || !OnShowMainWindow(TMainPage::mpBackup))
            WindowNotAvailable(FileName);
        return;
    }
    OpenTaskFile(FileName);
}

void TBuMainForm::OpenTaskFile(const QString &ATaskName)
{
    TMainPage page = TMainPage::mpBackup;
    if (IsToolTaskFile(ATaskName)) {
        if (!OnOpenToolTask) {
            WindowNotAvailable(ATaskName);
            return;
        }
        const int opened = OnOpenToolTask(ATaskName);
        if (opened == 0) {
            WindowNotAvailable(ATaskName);
            return;
        }
        // Saved or not, the task was one of its kind's page: the user goes
        // on there, not on the backup tasks.
        page = opened >= 1 && opened <= 3 ? ToolTaskPage(opened) : ToolKindPage(ATaskName);
    } else {
        if (!OnEditBackupTask) {
            WindowNotAvailable(ATaskName);
            return;
        }
        EditBackupTask(ATaskName);
    }
    if (OnShowMainWindow)
        OnShowMainWindow(page);
}

void TBuMainForm::EditBackupTask(const QString &AFile)
{
    const QString saved = OnEditBackupTask(AFile);
    if (!saved.isEmpty()) {
        CurrentTask = saved;
        AddBackupTask(saved);
    }
}

void TBuMainForm::RefuseInteractiveStart(const QString &AWhat)
{
    // Nothing the start asked for was done: not a success, and no fault of
    // a task file either. VlStarter and Morvane end such a start with 5 too.
    SetExitCode(5, 0);
    WindowNotAvailable(AWhat);
}

void TBuMainForm::WindowNotAvailable(const QString &AWhat)
{
    // Only a start without a display, or without its window module, lacks
    // the windows.
    QString text;
    if (!ViewsError.isEmpty()) {
        text = GuardedFormat(Tr("Velkor cannot show its windows: they could not be loaded (%s). Install Velkor "
                                "again; tasks run without windows with \"/force\"."),
                             ViewsError);
    } else {
        // The reason was found before the language was chosen.
        const QString reason = HeadlessReason.isEmpty()
                                   ? Tr("neither WAYLAND_DISPLAY nor DISPLAY names a display that answers")
                                   : Tr(HeadlessReason.toUtf8().constData());
        text = GuardedFormat(Tr("Velkor cannot show its windows: no display answers (%s). The control panel "
                                "and the task windows need a display named by DISPLAY or WAYLAND_DISPLAY; "
                                "tasks run without one with \"/force\"."),
                             reason);
    }
    // The refused name stands on its own line; where the message becomes
    // one line, the colon still parts it from the text.
    if (!AWhat.isEmpty())
        text = AWhat + QStringLiteral(":\r\n") + text;
    ShowErrorBox(text, 0);
}

// ---- Dispatcher ---------------------------------------------------------------------------

QString TBuMainForm::CommandLogFile(const QString &AName)
{
    if (AName.isEmpty())
        return QString();
    QString name = ExpandFolderPlaceHolders(AName);
    name = AbsolutePath(GetLogFolder(), name);
    return ForceExtension(name, QStringLiteral("log"), 0);
}

void TBuMainForm::tmStartTimer()
{
    if (Cmd.StartTask && !FAutoDelayDone && !TerminationRequested()) {
        // The first tick of an automatic start only waits for the start
        // delay of the settings.
        FAutoDelayDone = true;
        tmStart.setInterval(std::max(0, VlSettings.StartSettings.StartupDelay) * 1000);
        return;
    }
    // Runs process events; the timer must not dispatch a second time.
    tmStart.stop();
    if (OnCloseStartScreen)
        OnCloseStartScreen();
    // Asked to end before this form's handler ran (during the start's own
    // dialog, or just now): no run starts.
    if (TerminationRequested() && !TerminatedBySignal)
        TerminateBySignal();
    if (TerminatedBySignal)
        return;
    FDispatched = true;
    BackupIsRunning = true;
    Dispatch.IdleOffDispatch = Cmd.LogOffMode == TDownMode::dmIdleOff;
    DispatchRun();
    BackupIsRunning = false;
    if (TerminatedBySignal && !FEnded) {
        EndProgram(false);
        return;
    }
    // The program stays (control panel, background): a file handed over
    // while it started is opened now.
    if (!FEnded && !OpenTaskName.isEmpty()) {
        const QString name = OpenTaskName;
        OpenTaskName.clear();
        ActOnHandOver(OpenTaskMode, name);
    }
}

void TBuMainForm::DispatchRun()
{
    if (Cmd.ProtTask)
        ShowCommandLog();
    else if (Cmd.CleanTask || Cmd.VerifyTask || Cmd.RestTask)
        RunToolTasks();
    else if (Cmd.ForceTask || Dispatch.DownTask)
        RunBackupTasks();
    else if (Cmd.StartTask)
        RunAutomaticStart();
    else
        RunInteractive();
}

void TBuMainForm::Finish()
{
    if (OpenTaskName.isEmpty()) {
        EndProgram(false);
        return;
    }
    const QString name = OpenTaskName;
    OpenTaskName.clear();
    BackupIsRunning = false;
    ActOnHandOver(OpenTaskMode, name);
    if (!OnShowMainWindow)
        EndProgram(false);
}

void TBuMainForm::RunToolTasks()
{
    if (Cmd.InterActiveMode == TInteraction::iaNone)
        Cmd.InterActiveMode = TInteraction::iaDelay;
    // "/noaction" as given, before a run's own rules change it.
    const bool actionsAllowed = Cmd.AllowAction;
    // The tray shows the kind and the tasks; the run animates the icon.
    const QChar kind = Cmd.CleanTask ? u'C' : Cmd.VerifyTask ? u'V' : u'R';
    const QString kindText = Cmd.CleanTask ? Tr("Cleanup task") : Cmd.VerifyTask ? Tr("Verify task") : Tr("Restore task");
    const QString tip = TrayTaskText(kindText, Cmd.CmdTasks);
    Tray().TbIconID = kind;
    Tray().ShowTrayNotification(tip, tip, kindText, RunIconName(kind));
    LogTaskStartEvent(Cmd.InterActiveMode, Cmd.CmdTasks);
    const int action = CurrentActionCode(Cmd, Dispatch);
    TBuResult r;
    {
        // The command line's prompt mode holds for the whole list, the
        // reports of missing task files included.
        const TRunQuestions questions(Cmd.InterActiveMode);
        r = Cmd.CleanTask    ? RunCleanupTasks(Cmd.CmdTasks, action, Cmd.InterActiveMode)
            : Cmd.VerifyTask ? RunVerifyTasks(Cmd.CmdTasks, action, Cmd.InterActiveMode)
                             : RunRestoreTasks(Cmd.CmdTasks, action, Cmd.InterActiveMode);
    }
    Tray().tmAnimate.stop();
    if (Cmd.InterActiveMode == TInteraction::iaDelay)
        Tray().RemoveTrayIcon();
    if (Cmd.AllowAction)
        SetAfterRunAction(Cmd, Dispatch, r);
    if (Dispatch.DownTask && (!actionsAllowed || !ErrorActionAllowed(Cmd.NoActionOnError, ProgExitCode)))
        Dispatch.DownTask = false;
    Finish();
}

TBuResult TBuMainForm::RunTaskFiles(const QString &ATasks, const QString &AExt, uint32_t AMissingEvent,
                                    TInteraction IaMode, const std::function<TBuResult(const QString &)> &ARun)
{
    TBuResult result = TBuResult::brOK;
    // A task that fails is not forgotten because a later one succeeds.
    int lastFailure = 0;
    for (QString rest = ATasks; !rest.isEmpty();) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"')).trimmed();
        if (item.isEmpty())
            continue;
        const QString file = ExpandTaskFileName(item, AExt);
        if (!XlFileExists(file, true)) {
            SetExitCode(1, 0);
            lastFailure = 1;
            FTask.FailedTaskPath = file;
            FTask.FailedLogFile.clear();
            // The default log says so too, as for a missing backup task.
            try {
                FTask.LastRun().OpenJobErrorLog(0, file, IaMode);
                FTask.LastRun().WriteToLog(1, QStringLiteral("  *** ") + FormatDateTime(QStringLiteral("ddddd tt"), Now()) +
                                              QStringLiteral(" - ") + Tr("File not found") + QStringLiteral(": ") +
                                              file);
                FTask.LastRun().CloseLogFile(true);
                FTask.FailedLogFile = FTask.JobLogFile;
            } catch (const std::exception &e) {
                WriteServiceLog(QString::fromLocal8Bit(e.what()));
            }
            if (IsQuietInteraction(IaMode) || StartedBy != 0) {
                if (EventLogAvailable)
                    WriteEventLog(QStringLiteral("Velkor"), eltError, 1, AMissingEvent, {file});
            } else {
                ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), file), 0);
            }
            continue;
        }
        result = ARun(file);
        if (ProgExitCode != 0)
            lastFailure = ProgExitCode;
        if (result == TBuResult::brError)
            break;
    }
    if (ProgExitCode == 0 && lastFailure != 0)
        SetExitCode(lastFailure, 0);
    return result;
}

TBuResult TBuMainForm::RunRestoreTasks(const QString &ATasks, int SelAction, TInteraction IaMode)
{
    return RunTaskFiles(ATasks, QStringLiteral("rsj"), kEventRestoreTaskMissing, IaMode, [&](const QString &AFile) {
        return RunRestoreTask(AFile, VlSettings.ViewSettings.AutoWaitTime, SelAction, IaMode);
    });
}

TBuResult TBuMainForm::RunVerifyTasks(const QString &ATasks, int SelAction, TInteraction IaMode)
{
    return RunTaskFiles(ATasks, QStringLiteral("vfj"), kEventVerifyTaskMissing, IaMode, [&](const QString &AFile) {
        return RunVerifyTask(AFile, HasLogOption(8), VlSettings.ViewSettings.AutoWaitTime, SelAction, IaMode);
    });
}

TBuResult TBuMainForm::RunCleanupTasks(const QString &ATasks, int SelAction, TInteraction IaMode)
{
    return RunTaskFiles(ATasks, QStringLiteral("cuj"), kEventCleanupTaskMissing, IaMode, [&](const QString &AFile) {
        return RunCleanupTask(AFile, VlSettings.ViewSettings.AutoWaitTime, SelAction, IaMode);
    });
}

QString TBuMainForm::VerifyBackupDir(const QString &ABuTask, const QString &ASource, const QString &ABase,
                                     const QString &ADest, const QString &ADriveId, int ADestMode, bool AUnComp)
{
    return vl::VerifyBackupDir(ABuTask, ASource, ABase, ADest, ADriveId, ADestMode, AUnComp);
}

QString TBuMainForm::VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &ABuTask, const QString &ADest,
                                     const QString &ADriveId)
{
    return vl::VerifyBackupFtp(AFtpPar, ABuTask, ADest, ADriveId);
}

void TBuMainForm::AddVerifyTask(const QString &AFileName)
{
    if (ToolPages && !AFileName.isEmpty())
        ToolPages->AddTask(TToolKind::tkVerify, AFileName);
}

void TBuMainForm::ShowCommandLog()
{
    QString rest = Cmd.CmdTasks;
    const QString first = SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"'));
    const QString name = CommandLogFile(first);
    if (!FTask.ShowProt(name, false))
        ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), name.isEmpty() ? ProgramLogName : name), 0);
    Finish();
}

void TBuMainForm::RunBackupTasks()
{
    // "/noaction" as given, before the own entries' rule below clears it.
    const bool actionsAllowed = Cmd.AllowAction;
    LogTaskStartEvent(Cmd.InterActiveMode, Cmd.CmdTasks);
    if (Cmd.CmdTasks.isEmpty() && Cmd.SDir.isEmpty())
        Cmd.CmdTasks = QStringLiteral("#");
    if (Cmd.LockDown) {
        QString detail;
        RequestPowerAction(TPowerAction::LockSession, false, &detail);
    }
    // The start delay holds everything, on purpose without events; a
    // request to end (a scheduler's stop) ends the wait, and the runs asked
    // for are cancelled, not started.
    if (Cmd.StartDelay > 0 && !PauseUnlessTerminated(int(std::min<int64_t>(int64_t(Cmd.StartDelay) * 1000, INT_MAX)))) {
        FRunCancelledBySignal = true;
        TerminatedBySignal = true;
        return;
    }
    if (Cmd.InterActiveMode == TInteraction::iaNone)
        Cmd.InterActiveMode = TInteraction::iaDelay;

    const bool ownEntries = Cmd.CmdTasks.startsWith(QLatin1Char('#'));
    int items = 0;
    for (QString rest = Cmd.CmdTasks; !rest.isEmpty() && items < 2;)
        if (!SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"')).isEmpty())
            ++items;
    {
        // The command line's prompt mode holds for the whole list.
        const TRunQuestions questions(Cmd.InterActiveMode);
        if (Cmd.BuParallel && !ownEntries && items > 1) {
            RunParallel();
        } else {
            if (ownEntries)
                Cmd.AllowAction = false;
            else if (Cmd.LogOffMode == TDownMode::dmRestart || Cmd.LogOffMode == TDownMode::dmHybrid)
                Cmd.AllowAction = false;
            const QString tip = TrayTaskText(Tr("Backup task"), Cmd.CmdTasks);
            Tray().TbIconID = u'B';
            Tray().TbIconCnt = 1;
            Tray().ShowTrayNotification(tip, tip, Tr("Backup task"));
            FTask.BuAction = CurrentActionCode(Cmd, Dispatch);
            const TBuResult r = RunAutoTasks(Cmd.CmdTasks, kRunGiven, Cmd.BuThPr, Cmd.InterActiveMode);
            Tray().tmAnimate.stop();
            if (Cmd.AllowAction)
                SetAfterRunAction(Cmd, Dispatch, r);
        }
    }
    // An "end:" action still due from the command line obeys "/noaction"
    // and "/erractions:" too: the mask names the exit codes that must not
    // end in a shutdown.
    if (Dispatch.DownTask && (!actionsAllowed || !ErrorActionAllowed(Cmd.NoActionOnError, ProgExitCode)))
        Dispatch.DownTask = false;
    Finish();
}

void TBuMainForm::RunParallel()
{
    if (RunTasks && RunTasks->Done())
        FreeRunTasks(RunTasks);
    if (!RunTasks)
        RunTasks = TRunTasks::Create(ChildCommandPrefix(ProgramPath + ProgramName, IniFileName, Cmd.BuThPr,
                                                        Cmd.InterActiveMode, StartedBy, CmdLogDir));
    RunTasks->SetPaused(true);
    AddParallelTasks(*RunTasks, Cmd.CmdTasks);
    RunTasks->SetPaused(false);
    std::shared_ptr<TRunTasks> runner = RunTasks;
    WaitUntil([&runner] { return runner->Done(); }, 100);
    // A start error posted just before the end.
    ProcessMessages();
    SetExitCode(runner->ExitCode(), 0);
    if (!ErrorActionAllowed(Cmd.NoActionOnError, ProgExitCode)) {
        Cmd.LogOffMode = TDownMode::dmNone;
        Cmd.SuspendMode = TSuspendMode::smNone;
    }
    if (Cmd.SuspendMode != TSuspendMode::smNone)
        SuspendNow(Cmd);
    else
        Dispatch.DownTask = Cmd.LogOffMode != TDownMode::dmNone;
}

void TBuMainForm::RunAutomaticStart()
{
    AppMinimized = true;
    if (EventLogAvailable)
        WriteEventLog(QStringLiteral("Velkor"), eltInformation, 1, 0x4000000B,
                      QStringList{QStringLiteral("Velkor ") + Tr("is checking for pending backups!")});
    Tray().ShowTrayNotification(TitleWithVersion(3), Tr("is checking for pending backups!"), QStringLiteral("Velkor"));

    if (VlSettings.StartSettings.FailNotification && Settings.LastError > 0) {
        const int last = Settings.LastError;
        ShowInfoBox(Tr("There were errors during backup on last logoff/shutdown:") + QStringLiteral("\r\n") +
                        GuardedFormat(Tr("Automatic backup %u: "), last / 100) + TaskErrorText(last % 100),
                    0);
        Settings.LastError = 0;
        Schedules->LastError = 0;
        WriteOrTell([this] { Settings.SaveLastError(); });
    } else {
        CatchUpInterruptedBackup(true, Cmd.InterActiveMode);
    }

    const TBuResult r = RunAutoTasks(QString(), kRunAtStart, Cmd.BuThPr, Cmd.InterActiveMode);
    if (r == TBuResult::brWait || Cmd.StayRun) {
        // A file handed over meanwhile is opened by its kind when the
        // dispatch ends.
        Tray().ShowTrayMessage(TitleWithVersion(3), Tr("will remain active to perform scheduled backups!"),
                               QStringLiteral("Velkor"));
        AutoCheckForUpdate();
        StayInBackground();
        return;
    }
    Tray().ShowTrayMessage(TitleWithVersion(3), Tr("is closed because there are no more pending backups this day!"),
                           QStringLiteral("Velkor"));
    AutoCheckForUpdate();
    // A check under way gets up to 101 steps of 100 ms to end, then it is
    // told to.
    QElapsedTimer waited;
    waited.start();
    WaitUntil([&] { return !IsUpdating || waited.elapsed() >= 101 * 100; }, 100);
    if (IsUpdating)
        StopUpdateThread();
    Finish();
}

void TBuMainForm::CatchUpInterruptedBackup(bool ACheckEntries, TInteraction AInterAct)
{
    QString task;
    TDateTime started = 0;
    if (!ReadLockFile(SettingsFolder, task, started) || task.isEmpty())
        return;
    const int entry = ACheckEntries ? Schedules->AutoTaskIndexOf(task, 0) : -1;
    const QString first = Tr("Due to a system error, the following backup could not be completed:");
    if (entry < 0 || !Schedules->AutoTaskIsActive(entry)) {
        const QString text = first + QStringLiteral("\r\n") +
                             GuardedFormat(Tr("%s\r\nStart time: %s\r\nDo you want to catch up on this backup now?"),
                                           task, FormatDateTime(QStringLiteral("ddddd tt"), started));
        if (ConfirmBox(text))
            RunAutoTasks(QuoteIfContainsChar(task, QStringLiteral(",\"")), kRunGiven, Cmd.BuThPr, AInterAct);
    } else if (VlSettings.StartSettings.FailNotification) {
        // The entry's own catch-up rules apply.
        ShowInfoBox(first + QStringLiteral("\r\n") + GuardedFormat(Tr("Automatic backup %u: "), entry + 1) + task, 0);
    }
}

int TBuMainForm::InteractiveChoice(QString &ATaskFile) const
{
    ATaskFile.clear();
    if (PreScanFlags == kPreScanStartBackup)
        return kChoiceStartBackup;
    if (Cmd.CmdTasks.isEmpty())
        return Cmd.DoEdit ? kChoiceEdit : kChoiceControlPanel;
    if (Cmd.CmdTasks.startsWith(QLatin1Char('#')))
        return kChoiceStartBackup;
    QString rest = Cmd.CmdTasks;
    ATaskFile = ExpandTaskFileName(SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"')), QString());
    if (IsToolTaskFile(ATaskFile))
        return kChoiceControlPanel;
    ATaskFile = ForceExtension(ATaskFile, QStringLiteral("buj"), 0);
    return Cmd.DoEdit ? kChoiceEdit : -1;
}

void TBuMainForm::RunInteractive()
{
    BackupIsRunning = false;
    // The icon of the control panel (without a tray nothing is shown).
    Tray().ShowTrayNotification(TitleWithVersion(3), QString(), QString());
    QString file;
    int choice = InteractiveChoice(file);
    const bool toolTask = IsToolTaskFile(file);
    if (choice < 0)
        // Without the start dialog the task is shown, never run unasked.
        choice = OnStartDialog ? OnStartDialog(file) : kChoiceControlPanel;

    switch (choice) {
    case kChoiceStartBackup: {
        Tray().ShowTrayNotification(TrayTaskText(Tr("Backup task"), Cmd.CmdTasks), QString(), QString());
        StartIconAnimate(u'B');
        if (Cmd.InterActiveMode == TInteraction::iaNone)
            Cmd.InterActiveMode = TInteraction::iaPrompt;
        const TBuResult r = RunAutoTasks(Cmd.CmdTasks, kRunGiven, Cmd.BuThPr, Cmd.InterActiveMode);
        Dispatch.DownTask = false;
        Cmd.SuspendMode = TSuspendMode::smNone;
        if (r != TBuResult::brError && ProgExitCode != 5) {
            switch (r) {
            case TBuResult::brShutdown:
                Cmd.LogOffMode = TDownMode::dmShutdown;
                Dispatch.DownTask = true;
                break;
            case TBuResult::brLogOff:
                Cmd.LogOffMode = TDownMode::dmLogOff;
                Dispatch.DownTask = true;
                break;
            case TBuResult::brStandby:
            case TBuResult::brHibernate:
                Cmd.SuspendMode = r == TBuResult::brStandby ? TSuspendMode::smStandby : TSuspendMode::smHibernate;
                SuspendNow(Cmd);
                break;
            default: break;
            }
        }
        EndProgram(false);
        return;
    }
    case kChoiceEdit:
        AutoCheckForUpdate();
        CatchUpInterruptedBackup(false, TInteraction::iaPrompt);
        if (OnEditBackupTask) {
            SchedulesAsked = false;
            EditBackupTask(file);
            // "Time schedule" in the editor handed over to the schedules
            // page, where the new entry's times are still to be set.
            if (SchedulesAsked && OnShowMainWindow && OnShowMainWindow(TMainPage::mpAutoBackup))
                return;
            if (!Cmd.DoEdit && OnShowMainWindow && OnShowMainWindow(TMainPage::mpBackup))
                return;
            // No window closes after the editor: what this session changed
            // (the task list, histories, the editor's place) is saved here.
            WriteOrTell([this] { SaveSettings(); });
        } else {
            RefuseInteractiveStart(file);
        }
        EndProgram(false);
        return;
    case kChoiceControlPanel: {
        AutoCheckForUpdate();
        TMainPage page = TMainPage::mpBackup;
        if (toolTask) {
            if (!OnOpenToolTask) {
                RefuseInteractiveStart(file);
                EndProgram(false);
                return;
            }
            const int opened = OnOpenToolTask(file);
            if (opened == 0) {
                RefuseInteractiveStart(file);
                EndProgram(false);
                return;
            }
            if (opened < 1 || opened > 3) {
                // Nothing was opened.
                EndProgram(false);
                return;
            }
            page = ToolTaskPage(opened);
        } else if (!file.isEmpty() && QFileInfo::exists(file)) {
            CurrentTask = file;
            AddBackupTask(file);
        }
        if (OnShowMainWindow && OnShowMainWindow(page))
            return;
        RefuseInteractiveStart(file);
        EndProgram(false);
        return;
    }
    default: EndProgram(false); return;
    }
}

} // namespace vl
