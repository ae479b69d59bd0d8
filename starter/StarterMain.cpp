#include "starter/StarterMain.h"

#include "backup/run/MainServices.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "engine/Mailer.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "ui/Styles.h"

#include <QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace vl::StarterMain {

namespace {
const QString kConfig = QStringLiteral("Config");
} // namespace

TMainForm::TMainForm() : TaskScheduleDialog(std::make_unique<TTaskScheduleDialog>())
{
    InitControls();
}

TMainForm::~TMainForm()
{
    if (FWindowLockFd >= 0)
        ::close(FWindowLockFd);
}

bool TMainForm::LockSettingsForWindow()
{
    if (FWindowLockFd >= 0)
        return true;
    // At a first start the settings folder does not exist yet; it is the
    // user's own, as the settings hold passwords.
    MakePrivateDirs(ParentDirectory(IniName));
    const QByteArray name = EncodeFileName(IniName + QStringLiteral(".lock"));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    if (TryLockWholeFile(fd) == ERROR_LOCK_VIOLATION) {
        ::close(fd);
        return false;
    }
    FWindowLockFd = fd;
    return true;
}

QString TMainForm::SettingsInUseText() const
{
    return GuardedFormat(Tr("VlStarter is already open with the settings file \"%s\". A second window would save "
                            "its groups over those of the first."),
                         IniName);
}

void TMainForm::FormCreate(const QStringList &Args)
{
    GetDefaultFolders(AppPath, UserPath, ProgPath);
    ProgramCaptionWithVersion(QStringLiteral("VlStarter"), QStringLiteral(" - Vers. ") + VersionNumber(QStringLiteral(VL_STARTER_VERSION), 2), QString(), ProgVersDate,
                              ProgVersName, 3);
    Form.SetCaption(ProgVersName);
    JobDir = UserPath.isEmpty() ? QString() : UserPath + QStringLiteral("Velkor/");
    VlPath = FindMainProgram();

    Force = TermProgs = WriteLog = ActPrompt = FLockScreen = UseDarkMode = false;
    LogOffMode = TDownMode::dmNone;
    SuspendMode = TSuspendMode::smNone;
    IniArg.clear();
    AIniPath.clear();
    LastTask.clear();
    ConfigList.clear();
    ErrCount = 0;
    ExitCode = 0;
    LogList.clear();
    ParseCommandLine(Args);

    // The folder the registry value names (below the application-data
    // folder when relative), else the default one.
    QString folder = ReadIniPathFromRegistry(QString());
    if (!folder.isEmpty() && !AppDataDirectory().isEmpty())
        folder = AbsolutePath(AppDataDirectory(), folder);
    folder = ChooseFolder(folder.isEmpty() ? AppPath : folder, AppPath);
    const TStarterIniChoice choice =
        ChooseStarterIni(IniArg, AppPath, WithTrailingDelimiter(folder), ProgramName.isEmpty()
                                                                            ? QStringLiteral("VlStarter")
                                                                            : ProgramName);
    IniName = choice.IniName;
    SettingsFolder = choice.SettingsFolder;
    AIniPath = choice.AIniPath;
    MainIniName = SettingsFolder + QString::fromUtf8(kMainProgramName) + QStringLiteral(".ini");
    // The protocol logs and relative task log names go where the main
    // program keeps its logs.
    vl::SettingsFolder = SettingsFolder;
    VlSettings.Directories.LogDir = ReadIniString(MainIniName, kConfig, QStringLiteral("ProtDir"), QString());

    MailData = MailDlg::TMailDialog::DefaultValues();
    LoadSettings();
    mMailer = CreateProgramMailer();
    mMailer->ContentType = TContentType::ctUtf8;

    // The run log is named after the program, not after a chosen file.
    LogName = WithTrailingDelimiter(ParentDirectory(IniName)) +
              (ProgramName.isEmpty() ? QStringLiteral("VlStarter") : ProgramName) + QStringLiteral(".log");

    TaskIndex = Groups.empty() ? -1 : 0;
    for (size_t i = 0; i < Groups.size(); ++i) {
        if (Groups[i]->Desc.compare(LastTask, Qt::CaseInsensitive) == 0) {
            TaskIndex = int(i);
            break;
        }
    }

    TaskSchedStatus = OpenTaskScheduler(TaskScheduler);

    // The style is chosen when the window is shown (RunStarterWindow): an
    // unattended run shows none.
}

void TMainForm::LoadSettings()
{
    Groups.clear();
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    try {
        ini = TUnicodeIniFile::CreateForRead(IniName);
    } catch (const std::exception &) {
        // An unreadable settings file gives the defaults.
    }
    Top = ini.ReadInteger(kConfig, QStringLiteral("Top"), Top);
    Left = ini.ReadInteger(kConfig, QStringLiteral("Left"), Left);
    // A group named on the command line wins over the one shown last.
    if (LastTask.isEmpty())
        LastTask = ini.ReadString(kConfig, QStringLiteral("LastTask"), QString());
    LastDir = ini.ReadString(kConfig, QStringLiteral("LastDir"), QString());
    ReadMailSettings(ini, MailData);
    // A damaged TaskCount must not make billions of groups: none lies past
    // the last [Task<nn>] section.
    const int count = std::min(ini.ReadInteger(kConfig, QStringLiteral("TaskCount"), 0),
                               NumberedEnd(ini.ReadSections(), QStringLiteral("Task")));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        Groups.push_back(std::make_unique<TTaskProperties>(ReadGroup(ini, i, i)));
        names << Groups.back()->Desc;
    }
    cbGroups.SetItems(names);
}

void TMainForm::SaveSettings()
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    // It holds the accounts' and the mail server's passwords.
    ini.SetOwnerOnly(true);
    if (ini.SectionExists(QStringLiteral("Global")))
        ini.EraseSection(QStringLiteral("Global"));
    QString title = ProgramInfo.InternalName.isEmpty() ? QStringLiteral("VlStarter") : ProgramInfo.InternalName;
    ini.WriteProgramInfo(QStringLiteral("Program"), title);
    ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
    ini.WriteInteger(kConfig, QStringLiteral("Top"), Top);
    ini.WriteInteger(kConfig, QStringLiteral("Left"), Left);
    ini.WriteInteger(kConfig, QStringLiteral("Height"), Height);
    ini.WriteInteger(kConfig, QStringLiteral("Width"), Width);
    WriteMailSettings(ini, MailData);
    ini.WriteString(kConfig, QStringLiteral("LastTask"), LastTask);
    ini.WriteString(kConfig, QStringLiteral("LastDir"), LastDir);
    const int count = int(Groups.size());
    ini.WriteInteger(kConfig, QStringLiteral("TaskCount"), count);
    for (int i = 0; i < count; ++i)
        WriteGroup(ini, i, *Groups[size_t(i)]);
    // Sections of deleted groups would keep their accounts' passwords.
    static const QRegularExpression groupSection(QStringLiteral("^Task(\\d+)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    for (const QString &section : ini.ReadSections()) {
        const QRegularExpressionMatch m = groupSection.match(section);
        if (m.hasMatch() && m.captured(1).toInt() >= count)
            ini.EraseSection(section);
    }
    ini.Save();
}

void TMainForm::FormClose()
{
    ShowErrorsOf([this] {
        StoreGroup();
        SaveSettings();
    });
}

} // namespace vl::StarterMain
