// Morvane's window: start-up, command line, own settings, the checks
// before the window shows and the unattended backup of "/force".
#include "mailprofile/MvMain.h"

#include "backup/run/MainServices.h"
#include "core/CommandLine.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/RunQuestions.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/Mailer.h"
#include "mailprofile/MvSettings.h"
#include "platform/System.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "ui/DirectoryDialog.h"
#include "ui/WindowMemory.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace vl::MvMain {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kDefaultTitle = QStringLiteral("Morvane");

// The value of a switch when it is one of Keywords (abbreviated, first
// match in their order); -1 for an empty value or none of them, so that
// "/end:" alone never powers the machine off.
int KeywordIndex(const QString &AValue, std::initializer_list<const char *> AKeywords)
{
    const QString value = AValue.trimmed();
    if (value.isEmpty())
        return -1;
    int index = 0;
    for (const char *keyword : AKeywords) {
        if (IsOptionAbbrev(value, QString::fromLatin1(keyword)))
            return index;
        ++index;
    }
    return -1;
}

} // namespace

TMainForm::TMainForm() : TaskScheduleDialog(std::make_unique<TTaskScheduleDialog>())
{
    InitControls();
}

TMainForm::~TMainForm() = default;

// ---- Command line -----------------------------------------------------------

void TMainForm::ParseCommandLine(const QStringList &Args)
{
    CommandLineWarnings.clear();
    bool profileSeen = false;
    // A number that does not read leaves the value as it was, and says so.
    const auto number = [this](const QString &AArg, const QString &AValue, const char *ASwitch, int &ATarget) {
        bool ok = false;
        const int n = AValue.trimmed().toInt(&ok);
        if (ok)
            ATarget = n;
        else
            CommandLineWarnings << NotANumberWarning(AArg, AValue, QString::fromLatin1(ASwitch));
    };
    for (const QString &arg : Args) {
        if (!IsSwitchArgument(arg)) {
            // The first plain argument names the profile; further ones are
            // ignored.
            if (!profileSeen) {
                MailProfile = arg;
                profileSeen = true;
            }
            continue;
        }
        const QString sw = arg.mid(1);
        // A lone "/" or "-" (or "/:x") would abbreviate every switch and
        // start an unattended backup; it names none.
        if (sw.isEmpty() || sw.startsWith(QLatin1Char(':'))) {
            CommandLineWarnings << UnknownSwitchWarning(arg);
            continue;
        }
        QString value = sw;
        if (IsOptionAbbrev(sw, QStringLiteral("force"))) {
            Force = true;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("ini"))) {
            IniArg = value;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("taskdir"))) {
            TaskDirArg = value;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("backupdir"))) {
            BuDir = value;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("logmode"))) {
            number(arg, value, "logmode", LogMode);
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("logdir"))) {
            LogDir = value.isEmpty() ? QString() : WithTrailingDelimiter(ExpandFolderPlaceHolders(value));
        } else if (IsOptionAbbrev(sw, QStringLiteral("dark"))) {
            UseDarkMode = true;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("exclude"))) {
            ExcludedDirs = value;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("end"))) {
            switch (KeywordIndex(value, {"shutdown", "lockdown", "logoff", "restart", "poweroff"})) {
            case 0: LogOffMode = TDownMode::dmShutdown; break;
            case 1:
                LogOffMode = TDownMode::dmShutdown;
                FLockScreen = true;
                break;
            case 2: LogOffMode = TDownMode::dmLogOff; break;
            case 3: LogOffMode = TDownMode::dmRestart; break;
            case 4: LogOffMode = TDownMode::dmPowerOff; break;
            default: CommandLineWarnings << UnknownValueWarning(arg, value); break;
            }
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("suspend"))) {
            switch (KeywordIndex(value, {"standby", "hibernate"})) {
            case 0: SuspendMode = TSuspendMode::smStandby; break;
            case 1: SuspendMode = TSuspendMode::smHibernate; break;
            default: CommandLineWarnings << UnknownValueWarning(arg, value); break;
            }
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("wait"))) {
            number(arg, value, "wait", WaitDelay);
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("prompt"))) {
            switch (KeywordIndex(value, {"wait", "quiet", "error", "silent", "delay"})) {
            case 0: StatusPrompt = scWait; break;
            case 1: StatusPrompt = scQuiet; break;
            case 2: StatusPrompt = scError; break;
            case 3: StatusPrompt = scSilent; break;
            case 4: StatusPrompt = scDelay; break;
            default: CommandLineWarnings << UnknownValueWarning(arg, value); break;
            }
        } else {
            CommandLineWarnings << UnknownSwitchWarning(arg);
        }
    }
    PrintCommandLineWarnings("Morvane", CommandLineWarnings);
}

// ---- Start-up -------------------------------------------------------------------

void TMainForm::FormCreate(const QStringList &Args)
{
    GetDefaultFolders(AppPath, UserPath, ProgPath);
    // The window's header names the user.
    CurrentUserName = LogonUserName();
    ProgramCaptionWithVersion(kDefaultTitle, QStringLiteral(" - Vers. ") + VersionNumber(QStringLiteral(VL_MORVANE_VERSION), 2), QString(), ProgVersDate, ProgVersName,
                              3);

    // The command line's values start from their defaults.
    Force = UseDarkMode = FLockScreen = false;
    IniArg.clear();
    TaskDirArg.clear();
    BuDir.clear();
    LogDir.clear();
    ExcludedDirs.clear();
    MailProfile.clear();
    LogMode = -1;
    WaitDelay = 5;
    StatusPrompt = scDelay;
    LogOffMode = TDownMode::dmNone;
    SuspendMode = TSuspendMode::smNone;
    ExitCode = 0;

    // A program carried on a USB drive keeps its settings with it.
    SettingsFolder = MorvaneSettingsFolder(!ProgramPath.isEmpty() && IsOnUsbDrive(ProgramPath), AppPath);

    VlPath = FindMainProgram();
    TbApp = WithTrailingDelimiter(ThunderbirdAppFolder());
    TbProf = TbApp + QStringLiteral("profiles.ini");
    ProfFound = ReadProfiles();

    ParseCommandLine(Args);

    vl::SettingsFolder = SettingsFolder;
    MainIniName = SettingsFolder + QString::fromUtf8(kMainProgramName) + QStringLiteral(".ini");
    const TTaskFolderChoice tasks = ChooseTaskFolder(TaskDirArg, UserPath, MainIniName);
    JobDir = tasks.JobDir;
    // Relative log names of the tasks lie where the main program keeps its
    // logs.
    if (tasks.MainIniRead)
        VlSettings.Directories.LogDir = tasks.LogDir;
    VlSettings.OtherSettings.DefDriveId = MainProgramDriveIdSetting(MainIniName);

    IniName = ChooseMorvaneIni(IniArg, SettingsFolder, ProgramName.isEmpty() ? kDefaultTitle : ProgramName);
    LoadSettings();

    mMailer = CreateProgramMailer();
    mMailer->ContentType = TContentType::ctUtf8;
    ResetMailData(MailData);
    MailMode = TMailMode::mmNone;
    CryptMode = 0;
    CryptPwd.clear();
    TaskNote.clear();
    SyncMode = 0;
    Changed = false;
    DriveId = ProgramDriveId();
    BackupCount = 0;
    TaskSchedStatus = OpenTaskScheduler(TaskScheduler);
    // The style is chosen by the view when the window shows: an unattended
    // run shows none.
}

void TMainForm::LoadSettings()
{
    // Showing the settings changes no option of the task.
    const bool changed = Changed;
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    try {
        ini = TUnicodeIniFile::CreateForRead(IniName);
    } catch (const std::exception &) {
        // An unreadable settings file gives the defaults.
    }
    Top = ini.ReadInteger(kConfig, QStringLiteral("Top"), Top);
    Left = ini.ReadInteger(kConfig, QStringLiteral("Left"), Left);
    DestDir = ini.ReadString(kConfig, QStringLiteral("BackupDirectory"), QString());
    // Only a window can ask for a missing medium.
    RealDir = DestDir.isEmpty() ? QString() : ResolvedVolumePath(DestDir, !Force);
    if (MailProfile.isEmpty()) {
        if (Force) {
            MailProfile = ProfileList.DefaultProfile();
        } else {
            const QString last = ini.ReadString(kConfig, QStringLiteral("MailProfile"), QString());
            if (ProfileList.IsInList(last))
                MailProfile = last;
        }
    }
    cbCalendar.SetChecked(ini.ReadBool(kConfig, QStringLiteral("BackupCalendar"), true));
    edWait.SetValue(std::clamp(ini.ReadInteger(kConfig, QStringLiteral("WaitTime"), 5), 1, 99));
    int status = ini.ReadInteger(kConfig, QStringLiteral("StatusWindow"), scDelay);
    // A value unknown to the list (a hand-edited file) shows as the default.
    if (status < scWait || status > scSilent)
        status = scDelay;
    cbStatus.SetItemIndex(status);
    UpdateWaitControls();
    ExcludedFiles = ini.ReadStoredText(kConfig, QStringLiteral("ExcludedFiles"), QString::fromLatin1(kDefaultExcludedFiles));
    ExcludedTypes = ini.ReadStoredText(kConfig, QStringLiteral("ExcludedTypes"), QString::fromLatin1(kDefaultExcludedTypes));
    edExclFiles.SetText(ExcludedFiles);
    edExclTypes.SetText(ExcludedTypes);
    FSettingDest = true;
    edDestDir.SetText(DestDir);
    FSettingDest = false;
    Changed = changed;
}

void TMainForm::SaveSettings()
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    ini.WriteProgramInfo(QStringLiteral("Program"),
                         ProgramInfo.InternalName.isEmpty() ? kDefaultTitle : ProgramInfo.InternalName);
    ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
    ini.WriteInteger(kConfig, QStringLiteral("Top"), Top);
    ini.WriteInteger(kConfig, QStringLiteral("Left"), Left);
    ini.WriteString(kConfig, QStringLiteral("BackupDirectory"), DestDir);
    ini.WriteString(kConfig, QStringLiteral("MailProfile"), MailProfile);
    ini.WriteBool(kConfig, QStringLiteral("BackupCalendar"), cbCalendar.Checked());
    ini.WriteInteger(kConfig, QStringLiteral("WaitTime"), int(edWait.Value()));
    ini.WriteInteger(kConfig, QStringLiteral("StatusWindow"), cbStatus.ItemIndex());
    ini.WriteStoredText(kConfig, QStringLiteral("ExcludedFiles"), ExcludedFiles);
    ini.WriteStoredText(kConfig, QStringLiteral("ExcludedTypes"), ExcludedTypes);
    ini.Save();
}

void TMainForm::FormClose()
{
    // Closed by the close box instead of Quit: changed options are kept in
    // the task all the same.
    ShowErrorsOf([this] { SaveChangedTask(); }, DialogPos());
    ShowErrorsOf([this] { SaveSettings(); }, DialogPos());
}

// ---- Showing the window -------------------------------------------------------------

bool TMainForm::FormShow()
{
    if (TaskScheduler && TaskSchedStatus == 0)
        TaskScheduleDialog->InitTaskScheduler(TaskScheduler.get());
    // The directory dialog keeps its settings in [Directories].
    CreateShellDirDialog().LoadFromIni(IniName, QStringLiteral("Directories"));
    laProgram.SetCaption(TitleWithVersion(3) + QLatin1Char('\n') + UserNameText());

    if (!CheckPrerequisites())
        return false;
    // What the user chose before giving up (a backup folder, then no
    // profile) is kept for the next start.
    const auto giveUp = [this] {
        FormClose();
        return false;
    };
    if (DestDir.isEmpty()) {
        QString dir;
        if (!SelectDirectory(Tr("Select destination directory"), false, false, QString(), dir) || dir.isEmpty())
            return giveUp();
        DestDir = dir;
        RealDir = dir;
        FSettingDest = true;
        edDestDir.SetText(DestDir);
        FSettingDest = false;
    }
    if (MailProfile.isEmpty() || ProfileList.NotInList(MailProfile)) {
        QString profile = MailProfile;
        if (!SelectProfile(profile))
            return giveUp();
        MailProfile = profile;
    }
    ShowProfile();
    edExclFiles.SetText(ExcludedFiles);
    edExclTypes.SetText(ExcludedTypes);
    pcOptions.SetActivePage(0);
    LoadTaskSettings(BuTaskName);
    Changed = false;
    return true;
}

bool TMainForm::CheckPrerequisites()
{
    if (!ProfFound) {
        ShowError(Tr("No Thunderbird profiles found!"));
        return false;
    }
    if (VlPath.isEmpty()) {
        ShowError(GuardedFormat(Tr("\"%s\" not found on this system!"), QString::fromUtf8(kMainProgramName)));
        return false;
    }
    if (!JobDir.isEmpty())
        MakePrivateDirs(JobDir); // task files hold enciphered passwords
    if (JobDir.isEmpty() || !XlForceDirectories(JobDir)) {
        ShowError(GuardedFormat(Tr("Error accessing directory: \"%s\""), JobDir));
        return false;
    }
    return true;
}

bool TMainForm::QuietRun() const
{
    return Force && (StatusPrompt == scQuiet || StatusPrompt == scSilent);
}

void TMainForm::ShowError(const QString &AText)
{
    if (QuietRun()) {
        // To the service log (stderr without one), never a box.
        const QString title = ProgVersName.isEmpty() ? kDefaultTitle : ProgVersName;
        THeadlessMessageService().ShowMessageForm(kDefaultPos, title + QStringLiteral(": ") + AText, 0,
                                                  TMsgDialogType::mdtError, TMsgDlgBtn::mbOK,
                                                  TDefaultMonitor::dmActiveForm);
        return;
    }
    if (Visible) {
        ShowErrorBoxAt(DialogPos(), AText, TDefaultMonitor::dmActiveForm);
        return;
    }
    const QString title = ProgVersName.isEmpty() ? kDefaultTitle : ProgVersName;
    ShowErrorBox(title + QStringLiteral("\r\n") + AText, 0);
}

QPoint TMainForm::DialogPos() const
{
    if (!ScreenRectOf)
        return kDefaultPos;
    const QRect r = ScreenRectOf(paTop);
    if (!r.isValid())
        return kDefaultPos;
    return QPoint(r.left() + 20, r.bottom() + 1 - 5);
}

// ---- Unattended backup ------------------------------------------------------------

bool TMainForm::CheckForce()
{
    if (!Force)
        return false;
    // Nobody is there to answer a box of a quiet run: it would hold the run
    // (and a scheduled task) for ever.
    const TRunQuestions questions(QuietRun() ? TQuestionMode::qmNone : TQuestionMode::qmAll);
    // A failure before the main program ran.
    ExitCode = 5;
    if (CheckPrerequisites()) {
        if (MailProfile.isEmpty() || ProfileList.NotInList(MailProfile)) {
            // Nothing was backed up: no after-run action either.
            ShowError(GuardedFormat(Tr("Profile \"%s\" not found!"), MailProfile));
            return true;
        }
        MailDir = ProfileList.GetFullPath(MailProfile);
        BuTaskName = TaskFileName(MailProfile);
        ReTaskName = ReplaceExtension(BuTaskName, QStringLiteral("rsj"));
        LoadTaskSettings(BuTaskName);
        if (FLockScreen) {
            // "end:lockdown": nobody may use the session while the backup
            // runs and the machine is shut down after it.
            QString detail;
            if (const uint32_t err = RequestPowerAction(TPowerAction::LockSession, false, &detail))
                WriteServiceLog(Tr("The screen could not be locked: %1")
                                    .arg(detail.isEmpty() ? SystemErrorText(err) : detail));
        }
        const int code = BackupProfile(BuTaskName, true);
        // Codes of our own for a start that failed or gave no code count
        // as errors of the run.
        ExitCode = code >= 0 && code <= 6 ? code : 5;
    }
    if (LogOffMode != TDownMode::dmNone)
        ShutdownAfterRun(LogOffMode);
    else if (SuspendMode != TSuspendMode::smNone)
        SuspendAfterRun(SuspendMode);
    return true;
}

// ---- Help ---------------------------------------------------------------------------

void TMainForm::FormHelp()
{
    ShowHelpTopic(THelpTopic::htMvbu);
}

void TMainForm::ShowHint(const QString &AHint)
{
    if (!AHint.isEmpty())
        ShowMessageBox(AHint, TMsgDialogType::mdtInformation);
}

} // namespace vl::MvMain
