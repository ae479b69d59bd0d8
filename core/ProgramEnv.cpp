#include "core/ProgramEnv.h"

#include "core/DateTime.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramTexts.h"
#include "core/PathUtils.h"
#include "core/Registry.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "VelkorInstallDirs.h"
#include "platform/XdgDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <exception>

namespace vl {

namespace {

QString ExecutablePath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf))
        return QString();
    return DecodeFileName(buf, n);
}

QString ExecutableFolder()
{
    const QString exe = ExecutablePath();
    return exe.isEmpty() ? QString() : WithTrailingDelimiter(ParentDirectory(exe));
}

QString ReadSysfsText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

QString ProgramPath = ExecutableFolder();

QString ProgramCommand(const QString &AProgram)
{
    const QString program = ProgramPath + AProgram;
    const QString target = QFileInfo(program).canonicalFilePath();
    if (target.isEmpty())
        return program;
    const QString link = AProgram.toLower();
    QStringList candidates{ProgramPath + link};
    for (const QString &dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/')))
            candidates << WithTrailingDelimiter(dir) + link;
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (candidate != program && info.isSymLink() && info.canonicalFilePath() == target)
            return candidate;
    }
    return program;
}

QString ProgramDataFolder()
{
    if (ProgramPath.isEmpty())
        return ProgramPath;
    const QString installed = QDir::cleanPath(ProgramPath + QStringLiteral(VL_DATA_FROM_BIN));
    return QFileInfo(installed).isDir() ? WithTrailingDelimiter(installed) : ProgramPath;
}

QString InstallationShareFolder()
{
    const QString data = ProgramDataFolder();
    if (data.isEmpty() || data == ProgramPath)
        return QString();
    const QString share = QFileInfo(QDir::cleanPath(data)).canonicalPath();
    return share.isEmpty() ? share : WithTrailingDelimiter(share);
}

QString ProgramName = StripExtension(LastPathElement(ExecutablePath()));
QString SettingsSubPath;
TFileVersionInfo ProgramInfo;
const char *OwnVersionRecord = nullptr;

QString AppDataDirectory()
{
    // $HOME, else the account's home folder: a run from a service or under
    // `env -i` keeps its settings where the user's are. Only an account
    // without a home of its own ("/") has no application-data folder.
    if (UserProfileDirectory() == QLatin1String("/") && XdgAbsoluteVariable("XDG_CONFIG_HOME").isEmpty())
        return QString();
    return XdgConfigHome();
}

QString DocumentsDirectory()
{
    const QString home = UserProfileDirectory();
    if (home == QLatin1String("/"))
        return QString();
    // Qt knows the home folder only from $HOME; without it the user's own
    // user-dirs.dirs still names the folder (below the account's home).
    if (qEnvironmentVariableIsEmpty("HOME"))
        return XdgUserDir(TXdgUserDir::Documents);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString ProgramFilesDirectory()
{
    return ProgramPath.isEmpty() ? QString() : ParentDirectory(ProgramPath);
}

QString UserSettingsDirectory(const QString &RelPath, bool CreateIt)
{
    // An installed program never writes into its installation folder: without
    // a usable home its settings folder stays where XDG puts it ($HOME/.config,
    // "/.config" for a home of "/"), and a save that cannot go there fails
    // with the system's reason. A program run from its own folder (a USB
    // drive, a build) keeps its settings beside itself then.
    const bool installed = !InstallationShareFolder().isEmpty();
    QString appData = AppDataDirectory();
    if (appData.isEmpty()) {
        if (!installed)
            return ProgramPath;
        appData = XdgConfigHome();
    }
    const QString dir = WithTrailingDelimiter(appData) + RelPath;
    // Settings hold enciphered passwords: a folder made here is private.
    if (CreateIt && MakePrivateDirs(dir) != 0 && !installed)
        return ProgramPath;
    return dir;
}

QString VersionNumber(const QString &Version, int Parts)
{
    QString v = Version;
    const int dots = int(v.count(QLatin1Char('.')));
    if (dots >= Parts) {
        for (int i = 0; i < dots - Parts + 1; ++i) {
            const qsizetype p = v.lastIndexOf(QLatin1Char('.'));
            if (p < 0)
                break;
            v.truncate(p);
        }
    }
    return v;
}

QString VersionCaption(const QString &Version, int Parts)
{
    return Tr("Version") + QLatin1Char(' ') + VersionNumber(Version, Parts);
}

QString ProgramVersionNumber(int Parts, const QString &Default)
{
    QString version = ProgramInfo.Version;
    TFileVersionInfo own;
    if (version.isEmpty() && OwnVersionRecord && ParseVersionRecord(OwnVersionRecord, own))
        version = own.Version;
    if (version.isEmpty())
        version = ReadFileVersionText(ExecutablePath(), Default);
    return VersionNumber(version, Parts);
}

QString ProgramVersionCaption(int Parts, const QString &Default)
{
    return Tr("Version") + QLatin1Char(' ') + ProgramVersionNumber(Parts, Default);
}

void ProgramCaptionWithVersion(const QString &DefTitle, const QString &DefVersion, const QString &DefNotice,
                               QString &BuildDate, QString &Caption, int Parts)
{
    const QString exe = ExecutablePath();
    TFileVersionInfo info;
    if ((OwnVersionRecord && ParseVersionRecord(OwnVersionRecord, info)) || ReadFileVersionInfo(exe, info)) {
        if (info.InternalName.isEmpty())
            info.InternalName = DefTitle;
    } else {
        info.InternalName = DefTitle;
        info.Version = DefVersion;
        info.Copyright = DefNotice;
    }
    ProgramInfo = info;
    ProgramInfo.Comments = ProgramVersionCaption(Parts, QStringLiteral("0.0.0.0"));
    Caption = ProgramInfo.InternalName + QStringLiteral(" (") + ProgramInfo.Comments + QLatin1Char(')');

    BuildDate.clear();
    TStatInfo st;
    if (!exe.isEmpty() && StatPath(exe, true, st) == 0)
        BuildDate = FormatDateTime(QStringLiteral("ddddd"), FileTimeToLocalDateTime(TimespecToFileTime(st.MTime)));
}

void GetDefaultFolders(QString &SettingsDir, QString &DocsDir, QString &ProgFilesDir)
{
    SettingsDir = WithTrailingDelimiter(UserSettingsDirectory(QString::fromUtf8(kSettingsSubDir), false));
    DocsDir = WithTrailingDelimiter(DocumentsDirectory());
    ProgFilesDir = WithTrailingDelimiter(ProgramFilesDirectory());
}

QString ReadIniPathFromRegistry(const QString &Default)
{
    const QString path = ReadRegistryString(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kIniPathKey),
                                            QString::fromUtf8(kIniPathValue), QString());
    return path.isEmpty() ? Default : path;
}

void ImportPreviousVersionFile(const QString &BaseFolder, const QString &FileName)
{
    // Without a base the old name would be relative to the current folder.
    if (BaseFolder.isEmpty() || FileName.isEmpty())
        return;
    const QString oldFile = WithTrailingDelimiter(BaseFolder) + QString::fromUtf8(kPreviousSettingsSubDir)
                            + LastPathElement(FileName);
    if (PathExists(FileName, false) || !PathExists(oldFile, true))
        return;
    try {
        CopyFileWithAttributes(oldFile, FileName, -1, 256 * 1024);
    } catch (const std::exception &) {
        // A settings file that cannot be imported is simply started afresh.
    }
}

namespace {

// The current folder may be anyone's (say /tmp), and the program found
// there runs under other accounts or as root: it is taken only when no
// other account can have put it there or changed it.
bool TrustedInCurrentFolder(const QString &File)
{
    TStatInfo file, folder;
    if (StatPath(File, true, file) != 0 || StatPath(ParentDirectory(File), true, folder) != 0)
        return false;
    const auto trusted = [](const TStatInfo &st) {
        return (st.Uid == ::geteuid() || st.Uid == 0) && (st.Mode & 022) == 0;
    };
    return trusted(file) && trusted(folder);
}

} // namespace

QString FindMainProgram()
{
    const QString name = QString::fromUtf8(kMainProgramName);
    const QString inCurrent = WithTrailingDelimiter(QDir::currentPath()) + name;
    if (IsExecutableFile(inCurrent) && TrustedInCurrentFolder(inCurrent))
        return inCurrent;
    if (!ProgramPath.isEmpty()) {
        const QString inProgram = WithTrailingDelimiter(ProgramPath) + name;
        if (IsExecutableFile(inProgram))
            return inProgram;
    }
    // The machine-wide file has one view; a relative value would depend on
    // the folder the caller happens to run in.
    const QString value = ReadRegistryString(TRegistryRoot::rrLocalMachine, QString::fromUtf8(kMainProgramKey),
                                             QString::fromUtf8(kMainProgramValue), QString());
    if (value.startsWith(QLatin1Char('/')) && IsExecutableFile(value))
        return value;
    return QString();
}

bool CopyIniFromUserFolder(const QString &IniName)
{
    const QString base = AppDataDirectory();
    const QString folder = base.isEmpty() ? ProgramPath
                                          : WithTrailingDelimiter(base) + QString::fromUtf8(kSettingsSubDir);
    const QString candidate = WithTrailingDelimiter(folder) + LastPathElement(IniName);
    const auto absolute = [](const QString &APath) { return QDir::cleanPath(QFileInfo(APath).absoluteFilePath()); };
    if (absolute(candidate) == absolute(IniName))
        return true;
    const bool copy = !PathExists(IniName, false) && PathExists(candidate, true);
    if (copy) {
        try {
            CopyFileWithAttributes(candidate, IniName, -1, 256 * 1024);
        } catch (const std::exception &) {
            // Not copied: the program starts with its defaults.
        }
    }
    return copy;
}

void GetPackageInfoText(const QString &MainProgram, const QString &DateText, int Parts, QString &Text)
{
    Text = ProgramInfo.InternalName + BitnessText() + QStringLiteral(" (") + Tr("Version") + QLatin1Char(' ')
           + ProgramInfo.Version + QStringLiteral(") - ") + DateText + QLatin1Char('\n') + CopyrightAddressText();
    TFileVersionInfo info;
    if (MainProgram.isEmpty() || !ReadFileVersionInfo(MainProgram, info))
        return;
    QString package = info.InternalName + BitnessText();
    if (Parts > 0)
        package += QStringLiteral(" (") + VersionCaption(info.Version, Parts) + QLatin1Char(')');
    if (!package.isEmpty())
        Text += QLatin1Char('\n') + Tr("Part of program package:") + QLatin1Char('\n') + package;
}

bool ShutdownAfterRun(TDownMode Mode)
{
    TPowerAction action = TPowerAction::PowerOff;
    if (Mode == TDownMode::dmLogOff)
        action = TPowerAction::TerminateSession;
    else if (Mode == TDownMode::dmRestart)
        action = TPowerAction::Reboot;
    QString detail;
    const uint32_t rc = RequestPowerAction(action, false, &detail);
    if (rc == 0)
        return true;
    ShowErrorBox(GuardedFormat(QStringLiteral("  *** ") + Tr("Error on shutting down or logging off!\r\n%s"),
                               detail.isEmpty() ? SystemErrorText(rc) : detail),
                 0);
    return false;
}

bool SuspendAfterRun(TSuspendMode Mode)
{
    const TPowerAction action = Mode == TSuspendMode::smHibernate ? TPowerAction::Hibernate : TPowerAction::Suspend;
    QString detail;
    const uint32_t rc = RequestPowerAction(action, false, &detail);
    if (rc == 0)
        return true;
    ShowErrorBox(GuardedFormat(QStringLiteral("  *** ") + Tr("Error on suspending system!\r\n%s"),
                               detail.isEmpty() ? SystemErrorText(rc) : detail),
                 0);
    return false;
}

QString ChooseFolder(const QString &Preferred, const QString &Fallback)
{
    const QString candidate = Preferred.isEmpty() ? Fallback : Preferred;
    // A settings folder holds the accounts' and mail passwords: folders
    // made for it are the user's alone, as Velkor's own.
    if (MakePrivateDirs(candidate) != 0)
        return Fallback;
    return candidate;
}

QString TryProgramTempDir(QString &Error)
{
    // Temporary zips, logs and attachments hold private data: the folder is
    // the user's own, never one shared with or planted by another user.
    // $TMPDIR comes first: the runtime folder is a small RAM file system,
    // too small for the temporary zip of a large backup. It stands in when
    // the folder in $TMPDIR is refused, so a folder planted there cannot
    // stop the user's backups where a runtime folder exists.
    const QString dir = TempDirectory() + QStringLiteral("velkor-%1").arg(::getuid());
    QString why;
    if (EnsurePrivateFolder(dir, why, true))
        return dir + QLatin1Char('/');
    const QString runtime = XdgRuntimeDir();
    if (!runtime.isEmpty()) {
        const QString base = WithTrailingDelimiter(runtime) + QStringLiteral("velkor");
        const QString rdir = base + QStringLiteral("/tmp");
        QString ignored;
        if (EnsurePrivateFolder(base, ignored, true) && EnsurePrivateFolder(rdir, ignored, true))
            return rdir + QLatin1Char('/');
    }
    Error = Tr("The temporary folder cannot be used: %1").arg(why);
    return QString();
}

QString GetProgramTempDir()
{
    QString error;
    const QString dir = TryProgramTempDir(error);
    if (dir.isEmpty())
        throw ETempFolderError(error);
    return dir;
}

QString ChooseTempFolder(const QString &Preferred)
{
    if (!Preferred.isEmpty() && MakeDirs(Preferred) == 0)
        return Preferred;
    return ProgramTempDir.isEmpty() ? GetProgramTempDir() : ProgramTempDir;
}

QString GetLogFolder()
{
    if (!VlSettings.Directories.LogDir.isEmpty())
        return WithTrailingDelimiter(VlSettings.Directories.LogDir);
    if (!SettingsFolder.isEmpty())
        return WithTrailingDelimiter(SettingsFolder);
    return WithTrailingDelimiter(AppDataDirectory());
}

bool IsOnUsbDrive(const QString &path, const QString &sysfsRoot)
{
    TStatInfo st;
    if (path.isEmpty() || StatPath(path, true, st) != 0)
        return false;
    const QString link = sysfsRoot + QStringLiteral("/dev/block/%1:%2").arg(major(st.Dev)).arg(minor(st.Dev));
    const QString device = QFileInfo(link).canonicalFilePath();
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    if (device.isEmpty() || root.isEmpty() || !device.startsWith(root + QLatin1Char('/')))
        return false;
    // A USB host controller's root hubs are "usb1", "usb2", ... in the
    // device path of everything attached below them.
    const QStringList parts = device.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part.startsWith(QStringLiteral("usb")))
            return true;
    // A partition's removable flag sits on its disk.
    QString disk = device;
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        disk = ParentDirectory(device);
    return ReadSysfsText(disk + QStringLiteral("/removable")) == QStringLiteral("1");
}

QString ChooseSettingsFolder(bool ProgramOnUsb, TIniLoc &IniLoc)
{
    IniLoc = TIniLoc::ilNormal;
    if (ProgramOnUsb)
        return ProgramPath;
    const QString appData = AppDataDirectory();
    if (appData.isEmpty())
        return WithTrailingDelimiter(UserSettingsDirectory(QString::fromUtf8(kSettingsSubDir), false));
    const QString iniPath = ReadIniPathFromRegistry(QString());
    if (!iniPath.isEmpty()) {
        IniLoc = TIniLoc::ilRegistry;
        return WithTrailingDelimiter(AbsolutePath(appData, iniPath));
    }
    return WithTrailingDelimiter(UserSettingsDirectory(QString::fromUtf8(kSettingsSubDir), false));
}

QString ChooseIniFileName(const QString &SettingsFolder, const QString &IniName, TIniLoc &IniLoc, QString *Unusable)
{
    const QString folder = WithTrailingDelimiter(SettingsFolder);
    const QString baseName = ProgramName + QStringLiteral(".ini");
    const QString ext = QStringLiteral("ini");
    QString file;
    if (!IniName.isEmpty()) {
        IniLoc = TIniLoc::ilCommand;
        if (HasAbsolutePath(IniName)) {
            if (IniName.endsWith(QLatin1Char('/')))
                file = IniName + baseName;
            else
                file = ExtensionOf(IniName).isEmpty() ? IniName + QStringLiteral(".ini") : IniName;
        } else if (!IniName.contains(QLatin1Char('/'))) {
            file = BuildFileName(folder, IniName, ext);
        } else {
            const QString name = ExtensionOf(IniName).isEmpty() ? IniName + QStringLiteral(".ini") : IniName;
            file = CanonicalPath(QDir::currentPath(), name);
        }
    } else {
        file = folder + baseName;
        if (const uint32_t code = MakePrivateDirs(folder); code == 0) {
            ImportPreviousVersionFile(AppDataDirectory(), file);
        } else {
            file = WithTrailingDelimiter(UserSettingsDirectory(QString::fromUtf8(kSettingsSubDir), false)) + baseName;
            if (Unusable) {
                const char *reason = SysErrorText(code);
                *Unusable = GuardedFormat(Tr("The settings folder \"%s\" cannot be used (%s): the settings are kept in \"%s\""),
                                          folder, reason ? Tr(reason) : QString::number(code), ParentDirectory(file));
            }
        }
    }
    if (!PathExists(file, true) && MakePrivateDirs(ParentDirectory(file)) != 0)
        file = folder + baseName;
    return file;
}

} // namespace vl

namespace vl {

QString ThunderbirdAppFolder()
{
    // A native install, then the sandboxed packages; each keeps its own
    // tree, and the one holding profiles.ini is the one in use.
    static const char *const kFolders[] = {
        "/.thunderbird/",
        "/.var/app/org.mozilla.Thunderbird/.thunderbird/",
        "/snap/thunderbird/common/.thunderbird/",
    };
    QString home = UserProfileDirectory();
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1); // a home of "/" gives "/.thunderbird/"
    for (const char *folder : kFolders) {
        const QString dir = home + QString::fromLatin1(folder);
        TStatInfo st;
        if (StatPathOnly(dir + QStringLiteral("profiles.ini"), true, st) == ERROR_SUCCESS && !st.IsDir())
            return dir;
    }
    return home + QString::fromLatin1(kFolders[0]);
}

} // namespace vl
