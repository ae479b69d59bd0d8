/*
 * Reads the settings from an INI file into VlSettings, the folder globals and the object's own
 * fields, and saves them without undoing what other writers have changed in the file since.
 * Reading follows a fixed order: plain values, then the folders derived from them and the command
 * line, then the automatic tasks, whose file lookup needs the task folder. FSynced holds the
 * content this object last read or wrote. A full save builds a complete image on a copy of it and
 * carries just the differences into the file as it is then. The small saves write single keys to
 * the file and repeat them in FSynced, so that the next full save does not take them for changes.
 */
#include "app/ProgramSettings.h"

#include "app/CommandLine.h"
#include "backup/editor/BackupForm.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "platform/FileSystem.h"
#include "ui/DirectoryDialog.h"
#include "ui/History.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace vl {

namespace {

const QString kConfig = QStringLiteral("Config");
// Joined to the stored NoCompress list at each read, so an entry of these that is deleted from the
// file comes back at the next start.
const QString kBuiltInNoCompress = QStringLiteral(
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,"
    "pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");
// 4 MiB for plain copies and, below, 256 KiB for FTP; both also replace a stored size of zero or
// less.
constexpr int kDefBufferSize = 0x400000;
constexpr int kDefFtpBufferSize = 0x40000;
// AutoTasks is used with the indexes 0 to 15; sections from number 16 on are dropped.
constexpr int kMaxAutoTasks = 16;
// The restore, verify and cleanup histories hold this many entries.
constexpr int kToolHistoryLength = 25;

// False for an empty name and for a folder; a symbolic link counts when it leads to a file.
bool FileExists(const QString &AName) { return !AName.isEmpty() && QFileInfo(AName).isFile(); }

// At least four digits, more when the value needs them: 0x3006 gives $3006 and 0x13006 gives
// $13006. ReadConfig takes these texts back as integers.
QString HexText(int AValue) { return QStringLiteral("$") + QStringLiteral("%1").arg(AValue, 4, 16, QLatin1Char('0')).toUpper(); }

// A command-line folder: absolute as given, relative below the task folder.
QString CommandFolder(const QString &ADir)
{
    // Depends on TaskFolder, so DeriveFolders has to settle the task folder before it looks at the
    // log and temporary folders.
    return WithTrailingDelimiter(CanonicalPath(TaskFolder, ADir));
}

// Task folders hold task files with enciphered passwords: made private.
bool CanCreate(const QString &ADir) { return !ADir.isEmpty() && MakePrivateDirs(ADir) == 0; }

// Names that differ in case alone count as one, and the spelling that came first is kept.
void AddNames(QStringList &AInto, const QStringList &AFrom)
{
    for (const QString &n : AFrom) {
        if (!AInto.contains(n, Qt::CaseInsensitive))
            AInto << n;
    }
}

// Carries into ATarget what AAfter holds differently from ABefore: changed
// and new values are written, removed keys deleted, removed sections
// erased. Everything else of ATarget stays as it is.
void CarryChanges(const TMemIniFile &ABefore, const TMemIniFile &AAfter, TMemIniFile &ATarget)
{
    // The union of both sides, so that removed sections are visited as well as new ones. AAfter
    // goes first so that its spelling wins.
    QStringList sections;
    AddNames(sections, AAfter.ReadSections());
    AddNames(sections, ABefore.ReadSections());
    for (const QString &sect : sections) {
        // The whole section goes, including keys that someone else has added to it in ATarget.
        if (!AAfter.SectionExists(sect)) {
            ATarget.EraseSection(sect);
            continue;
        }
        QStringList keys;
        AddNames(keys, AAfter.ReadSection(sect));
        AddNames(keys, ABefore.ReadSection(sect));
        for (const QString &key : keys) {
            // Tells a missing key from one with an empty text: both read as an empty string, and
            // without this a new key with an empty value would look unchanged and not be written.
            const bool had = ABefore.ValueExists(sect, key);
            // As stored: a key may hold a text that carries its own quotes.
            const QString value = AAfter.ReadStoredText(sect, key, QString());
            if (!AAfter.ValueExists(sect, key)) {
                if (had)
                    ATarget.DeleteKey(sect, key);
            } else if (!had || ABefore.ReadStoredText(sect, key, QString()) != value) {
                // With 5 before and 6 after, 6 is written even if ATarget now holds 7. With 5
                // before and 5 after, this line is not reached and the 7 stays.
                ATarget.WriteStoredText(sect, key, value);
            }
        }
    }
}

} // namespace

// ---- Task lists ------------------------------------------------------------------

void ReadTaskList(const TMemIniFile &AIni, const QString &ASection, const QString &ADefaultExt, TTaskList &AItems)
{
    // Emptied before anything else, so a missing section gives an empty list and not the entries
    // of an earlier read. ReadOlderLists relies on this to see which lists still need filling.
    AItems.clear();
    if (!AIni.SectionExists(ASection))
        return;
    const int count = AIni.ReadInteger(ASection, QStringLiteral("Count"), 0);
    for (int n = 0; n < count; ++n) {
        // Gaps in the numbering are allowed: with Count 3 and no Task1, the result is Task0 and
        // Task2. The next save numbers them anew without the gap.
        const QString value = AIni.ReadString(ASection, QStringLiteral("Task%1").arg(n), QString());
        if (value.isEmpty())
            continue;
        // A leading & marks a comment, which is kept without looking for a file: "&Weekly" becomes
        // the comment "Weekly". Other entries are dropped when their task file is gone, and the
        // next full save then removes them from the INI as well.
        if (value.startsWith(QLatin1Char('&')))
            AItems.append({value.mid(1), true});
        else if (FileExists(ExpandTaskFileName(value, ADefaultExt)))
            AItems.append({value, false});
    }
}

void WriteTaskList(TUnicodeIniFile &AIni, const QString &ASection, const TTaskList &AItems)
{
    // Clears out entries of a longer former list, but also other keys of the section. LastFile of
    // the restore, verify and cleanup sections must therefore be written after this call.
    AIni.EraseSection(ASection);
    AIni.WriteInteger(ASection, QStringLiteral("Count"), int(AItems.size()));
    for (int n = 0; n < AItems.size(); ++n) {
        const TTaskListEntry &e = AItems.at(n);
        AIni.WriteString(ASection, QStringLiteral("Task%1").arg(n), e.Comment ? QLatin1Char('&') + e.Name : e.Name);
    }
}

// ---- Log deletion ----------------------------------------------------------------

bool ConfiguredDarkMode()
{
    // Dark is the answer without a configuration file, without the key and when the file cannot be
    // opened; that last case must not stop the reading of the other settings.
    if (ConfigFileName().isEmpty())
        return true;
    try {
        return ReadIniBool(ConfigFileName(), QStringLiteral("Config"), QStringLiteral("DarkMode"), true);
    } catch (const EFOpenError &) {
        return true;
    }
}

// Packs the selection into one integer: bits 0 to 11 hold the count, bits 12 to 15 the mode, bit
// 16 is set when Auto is 2. Count 6, mode 3 and Auto 1 give 0x3006. A count above 4095 loses its
// higher bits, and the date is not stored.
int EncodeLogDelSettings(const TDateSelection &ASel)
{
    return (ASel.Count & 0xFFF) | ((ASel.Mode & 0xF) << 12) | (ASel.Auto == 2 ? 0x10000 : 0);
}

// The reverse of EncodeLogDelSettings; the date has to come from the caller because the number
// does not hold one. 0x13006 gives count 6, mode 3 and Auto 2. A mode outside 1 to 4 becomes 0, so
// 0x5006 gives count 6 with mode 0.
TDateSelection DecodeLogDelSettings(int AValue, TDateTime ADate)
{
    TDateSelection s;
    s.Count = AValue & 0xFFF;
    const int mode = (AValue >> 12) & 0xF;
    s.Mode = mode >= 1 && mode <= 4 ? mode : 0;
    s.Auto = (AValue & 0x10000) != 0 ? 2 : 1;
    s.Date = ADate;
    return s;
}

// ---- Reading ---------------------------------------------------------------------

bool TProgramSettings::ReadFromIni(const QString &AIniName, const TMainCommandLine &ACmd)
{
    // Set before the folders are derived, since the name of the log file is made from it; the save
    // methods write to this name too.
    IniFileName = AIniName;
    ReadFailed = false;
    // A settings file shipped beside the program is taken over; writing
    // always goes to AIniName.
    QString readName = AIniName;
    if (!QFileInfo::exists(AIniName) && FileExists(ProgDirIniName))
        readName = ProgDirIniName;
    // Optional because the reader is built either in the try block or in its handler and has to
    // outlive both.
    std::optional<TUnicodeIniFile> ini;
    try {
        ini.emplace(TUnicodeIniFile::CreateForRead(readName));
    } catch (const EFOpenError &) {
        // Defaults for this run, but the file must survive it.
        ReadFailed = true;
        ini.emplace(TUnicodeIniFile::CreateForRead(QString()));
    }
    // Also true when the file was taken over from beside the program, although AIniName itself
    // does not exist yet.
    FileExisted = !ReadFailed && FileExists(readName);
    // A file taken over from beside the program is not yet in AIniName:
    // all of it is new there.
    FSynced = readName == AIniName ? *ini : TUnicodeIniFile::CreateForRead(QString());

    ReadConfig(*ini);
    // Uses the stored task, log and temporary folders that ReadConfig has just put into the
    // FStored fields.
    DeriveFolders(ACmd);
    ReadAutoTasks(*ini);

    ReadTaskList(*ini, QStringLiteral("MyBackup"), QStringLiteral("buj"), BackupList);
    // The last backup task is kept in the section Backup, apart from its list in MyBackup; the
    // other three keep both in one section.
    BackupLast = ini->ReadString(QStringLiteral("Backup"), QStringLiteral("LastFile"), QString());
    ReadTaskList(*ini, QStringLiteral("MyRestore"), QStringLiteral("rsj"), RestoreList);
    RestoreLast = ini->ReadString(QStringLiteral("MyRestore"), QStringLiteral("LastFile"), QString());
    ReadTaskList(*ini, QStringLiteral("MyVerify"), QStringLiteral("vfj"), VerifyList);
    VerifyLast = ini->ReadString(QStringLiteral("MyVerify"), QStringLiteral("LastFile"), QString());
    ReadTaskList(*ini, QStringLiteral("MyCleanup"), QStringLiteral("cuj"), CleanupList);
    CleanupLast = ini->ReadString(QStringLiteral("MyCleanup"), QStringLiteral("LastFile"), QString());
    if (BackupForm) {
        BackupForm->LoadFromIni(*ini);
        // The folder dialog exists from here on, so its first use already
        // has its history and size; it writes to the file settings go to,
        // and never to a file that could not be read.
        CreateShellDirDialog().LoadFromIni(*ini, ReadFailed ? QString() : AIniName, QStringLiteral("Directories"));
    }
    // Has to follow the four ReadTaskList calls, as it fills just those lists that came out empty.
    ReadOlderLists(*ini);

    // The window style lives in the configuration file; the default follows
    // the desktop's theme.
    VlSettings.ViewSettings.DarkMode = ConfiguredDarkMode();

    if (ACmd.ResetForm) {
        ResetFormPos();
        // The task window's stored place, read above, goes as well.
        if (auto *editor = dynamic_cast<TBackupForm *>(BackupForm)) {
            // The cast gives null without a task window and for one of another type; then the main
            // window's position alone is reset.
            editor->SetDefaultPos();
            editor->SetDefaultSize();
        }
    }
    return FileExisted;
}

void TProgramSettings::ReadOlderLists(const TMemIniFile &AIni)
{
    // Files of older versions keep the lists as histories ("History<n>");
    // such a list fills only a list the current sections leave empty, and
    // is written back in the current form.
    if (AIni.SectionExists(QStringLiteral("BackupList")) && BackupList.isEmpty()) {
        // The task window's recent tasks, as it reads them.
        THistoryList recent;
        recent.SetMaxLen(25);
        recent.LoadFromIni(AIni, QStringLiteral("RecentBuTasks"));
        // Taken without the file check that ReadTaskList makes, so a task whose file is gone stays
        // listed until the list is read from its current section.
        for (int i = 0; i < recent.Count(); ++i)
            BackupList.append({recent.Strings(i), false});
    }
    const std::pair<const char *, TTaskList *> lists[] = {
        {"RestoreList", &RestoreList}, {"VerifyList", &VerifyList}, {"CleanupList", &CleanupList}};
    for (const auto &[section, list] : lists) {
        if (!AIni.SectionExists(QLatin1String(section)) || !list->isEmpty())
            continue;
        THistoryList history;
        history.SetMaxLen(kToolHistoryLength);
        history.LoadFromIni(AIni, QLatin1String(section));
        for (int i = 0; i < history.Count(); ++i)
            list->append({history.Strings(i), false});
    }
}

void TProgramSettings::ReadConfig(const TMemIniFile &AIni)
{
    const auto readInt = [&](const char *AKey, int ADefault) {
        return AIni.ReadInteger(kConfig, QLatin1String(AKey), ADefault);
    };
    const auto readBool = [&](const char *AKey, bool ADefault) {
        return AIni.ReadBool(kConfig, QLatin1String(AKey), ADefault);
    };
    const auto readStr = [&](const char *AKey, const QString &ADefault) {
        return AIni.ReadString(kConfig, QLatin1String(AKey), ADefault);
    };
    // Where a field serves as its own default below, a missing key leaves the value already in
    // memory. Keys with a fixed default return to that default on each read.
    TVlSettings &s = VlSettings;

    FormPos = TFormPos();
    FormPos.xprim = readInt("Left", CurLeft);
    // DualMonPos is asked for when MultLeft is missing, and CurLeft serves when both are.
    FormPos.xmult = AIni.ValueExists(kConfig, QStringLiteral("MultLeft")) ? readInt("MultLeft", CurLeft)
                                                                          : readInt("DualMonPos", CurLeft);
    FormPos.yprim = readInt("Top", CurTop);
    // A file with Top alone gives the same vertical position for both cases.
    FormPos.ymult = readInt("MultTop", FormPos.yprim);
    FormPos.w = readInt("Width", DefWidth);
    // A width that is too small is replaced by the default width and not raised to MinWidth; the
    // height is treated the same way.
    if (FormPos.w < MinWidth)
        FormPos.w = DefWidth;
    FormPos.h = readInt("Height", DefHeight);
    if (FormPos.h < MinHeight)
        FormPos.h = DefHeight;
    FormPos.dpi = readInt("PixelsPerInch", CurDpi);
    ErrorCount = std::max(0, readInt("ErrorCount", 0));
    LastError = readInt("LastError", 0);
    LastExpDir = readStr("LastExport", DocumentsDir.isEmpty() ? WithTrailingDelimiter(DocumentsDirectory()) : DocumentsDir);
    // Kept as read, apart from the folder in use, so that WriteConfig can put it back when this
    // run works with another one.
    FStoredJobDir = readStr("JobDir", QString());

    TVlCopySettings &copy = s.CopySettings;
    // A comma list whose items quote themselves.
    const QString noCompress = AIni.ReadStoredText(kConfig, QStringLiteral("NoCompress"), QString());
    copy.NoCompress = SortCommaText(noCompress.isEmpty() ? kBuiltInNoCompress
                                                         : noCompress + QLatin1Char(',') + kBuiltInNoCompress);
    // A buffer of no bytes would stall every copy.
    copy.BufferSize = readInt("BufferSize", kDefBufferSize);
    if (copy.BufferSize <= 0)
        copy.BufferSize = kDefBufferSize;
    copy.FTPBufferSize = readInt("FtpBufferSize", kDefFtpBufferSize);
    if (copy.FTPBufferSize <= 0)
        copy.FTPBufferSize = kDefFtpBufferSize;
    copy.CompMode = readInt("CompPref", 0);
    if (copy.CompMode < 0 || copy.CompMode > 2)
        copy.CompMode = 0;

    TVlSecCopySettings &sec = s.SecCopySettings;
    sec.BakPrefix = readStr("BakPrefix", sec.BakPrefix);
    sec.SyncPrefix = readStr("SyncPrefix", sec.SyncPrefix);
    sec.BakSuffix = readStr("BakSuffix", sec.BakSuffix);
    sec.SyncSuffix = readStr("SyncSuffix", sec.SyncSuffix);

    TVlViewSettings &view = s.ViewSettings;
    // Not stored in the INI: each read starts again from the default actions.
    view.WindowActions = TWindowActions();
    view.SizeProgress = readBool("SizeProgress", false);
    view.InstantShowTask = readBool("InstantShow", false);
    view.StatusOnTop = readBool("StatusOnTop", false);
    view.PlaySound = readBool("PlaySound", true);
    view.ShowToolTips = readBool("ShowHints", true);
    // Must come after ShowHints, whose value it takes over when it has no key of its own.
    view.ShowNotifications = readBool("ShowNotifications", view.ShowToolTips);
    view.AutoWaitTime = readInt("WaitTime", view.AutoWaitTime);
    view.ComBgCol = readInt("CommentBgColor", view.ComBgCol);
    view.ComFgCol = readInt("CommentFgColor", view.ComFgCol);
    view.CustomCols = readStr("CustomColors", QString());

    TVlStartSettings &start = s.StartSettings;
    start.NoSplashScreen = readBool("NoSplash", false);
    start.FailNotification = readBool("NotifyFailure", true);
    start.ScanOnStart = readBool("ScanDir", true);
    start.StartupDelay = readInt("Startup", start.StartupDelay);

    // Power-off is a real action of logind here, so a stored dmPowerOff stays.
    TVlShutdownSettings &down = s.ShutdownSettings;
    // Checked as an integer before the cast, so a number outside the enumeration leaves the mode
    // as it was.
    const int downMode = readInt("Shutdown", int(down.DownMode));
    if (downMode >= int(TDownMode::dmNone) && downMode <= int(TDownMode::dmHybrid))
        down.DownMode = TDownMode(downMode);
    down.LockComputer = readBool("LockComputer", down.LockComputer);
    down.ShutdownDelay = readInt("ShutdownDelay", down.ShutdownDelay);

    TVlLogSettings &log = s.LogSettings;
    log.LogMode = readInt("Protocol", log.LogMode);
    log.LogSize = readInt("ProtocolSize", log.LogSize);
    log.DecimalSizes = readBool("DecimalSizes", false);
    log.MailLogPrefix = readStr("MailLogPrefix", log.MailLogPrefix);
    // The default 0x3006 stands for count 6, mode 3 and Auto 1. Rounding down removes the time of
    // day, so the date is today at midnight.
    log.LogDelSettings = DecodeLogDelSettings(readInt("ProtocolDelete", 0x3006), std::floor(Now()));
    FStoredProtDir = readStr("ProtDir", QString());
    FStoredTempDir = readStr("TempDir", QString());

    TVlOtherSettings &other = s.OtherSettings;
    other.DefaultTask = readStr("DefaultTask", QString());
    other.DefDriveId = readStr("DriveId", GetDefaultDriveId());
    other.MinPwdLength = readInt("MinPwdLength", 6);
    other.MaxWaitTime = readInt("MaxWaitTime", 2);
    other.UseWizard = readBool("UseWizard", true);
    // One number holds two switches: 1 is VssLog, 2 is SMTPLog and 3 is both.
    const int logFiles = readInt("LogFiles", 0);
    other.VssLog = (logFiles & 1) != 0;
    other.SMTPLog = (logFiles & 2) != 0;
    KeepRunning = readBool("SysTray", false);
    OldIcon = readInt("OldIcon", 0);
}

void TProgramSettings::DeriveFolders(const TMainCommandLine &ACmd)
{
    TVlDirectories &dirs = VlSettings.Directories;

    // Task folder.
    dirs.UseTaskDir = ACmd.DirName.isEmpty();
    // A folder from the command line goes before the stored one.
    QString taskDir = dirs.UseTaskDir ? FStoredJobDir : ACmd.DirName;
    if (!taskDir.isEmpty())
        taskDir = WithTrailingDelimiter(taskDir);
    // The default folder is represented by an empty name from here on, so choosing it stores an
    // empty JobDir and not its path.
    if (taskDir.compare(DefTaskDir, Qt::CaseInsensitive) == 0)
        taskDir.clear();
    // Meant for a stored folder alone: one from the command line that cannot be created falls back
    // to the default without this flag. WriteConfig uses the flag to keep the stored choice. The
    // check itself creates the folder.
    TaskDirUnavailable = dirs.UseTaskDir && !taskDir.isEmpty() && !CanCreate(taskDir);
    // The flag is tested first so that a folder that has just failed is not tried a second time.
    // An empty name fails in CanCreate and leads to the default folder.
    if (!TaskDirUnavailable && CanCreate(taskDir)) {
        dirs.TaskDir = taskDir;
        TaskFolder = taskDir;
    } else {
        dirs.TaskDir.clear();
        TaskFolder = DefTaskDir;
        // The folder the windows save tasks in; a run from the command
        // line, or a start without a display, saves none there and leaves
        // the documents folder as it is.
        const bool commandLineRun = ACmd.ForceTask || ACmd.StartTask || ACmd.CleanTask || ACmd.VerifyTask || ACmd.RestTask;
        if (!commandLineRun && WindowsSaveTasks)
            MakePrivateDirs(DefTaskDir);
    }

    // Log folder and default log file.
    ProgramLogName = ReplaceExtension(IniFileName, QStringLiteral("log"));
    // A folder from the command line (when it can be created) is used for
    // this run only; else the stored one.
    const auto chooseFolder = [](const QString &AStored, const QString &ACmdDir, QString &ADir, bool &AUseStored) {
        // Starts with the stored folder and replaces it when the command line names one that can
        // be created. AUseStored tells WriteConfig whether ADir may be saved or the stored folder
        // has to be kept.
        ADir = AStored;
        AUseStored = true;
        if (!ACmdDir.isEmpty()) {
            const QString d = CommandFolder(ACmdDir);
            if (CanCreate(d)) {
                ADir = d;
                AUseStored = false;
            }
        }
    };
    chooseFolder(FStoredProtDir, ACmd.LDir, dirs.LogDir, dirs.UseLogDir);
    // Without a usable log folder the log stays beside the INI: main.ini gives main.log there,
    // otherwise main.log inside LogDir.
    if (CanCreate(dirs.LogDir))
        ProgramLogName = WithTrailingDelimiter(dirs.LogDir) + LastPathElement(ProgramLogName);

    // Temporary folder.
    chooseFolder(FStoredTempDir, ACmd.TDir, dirs.TempDir, dirs.UseTempDir);
    try {
        WorkTempDir = ChooseTempFolder(dirs.TempDir);
    } catch (const ETempFolderError &) {
        // Left empty: what needs the folder asks again and fails with the reason.
        WorkTempDir.clear();
    }
}

void TProgramSettings::ReadAutoTasks(TMemIniFile &AIni)
{
    // The flags are built up with "or" in the loop, and a smaller count leaves later entries
    // untouched, so both are reset for a repeated read.
    AutoActive = WaitActive = LogOffActive = false;
    for (TAutoTask &e : AutoTasks)
        e = TAutoTask();
    const int count = AIni.ReadInteger(kConfig, QStringLiteral("TaskCount"), 0);
    for (int n = 0; n < count; ++n) {
        if (n >= kMaxAutoTasks) {
            // Changes just the copy in memory; SaveToIni removes these sections from the file.
            AIni.EraseSection(QStringLiteral("AutoTask%1").arg(n));
            continue;
        }
        const QString sect = AutoTaskSection(n);
        QString name = AIni.ReadString(sect, QStringLiteral("Name"), QString());
        // A task file missing from such a path is looked for by its bare name, first in the task
        // folder and then in the default one. A path found in neither stays as stored, as does one
        // that IsLocalFixedPath rejects.
        if (!name.isEmpty() && IsLocalFixedPath(name) && !FileExists(name)) {
            const QString file = LastPathElement(name);
            if (FileExists(TaskFolder + file))
                name = TaskFolder + file;
            else if (FileExists(DefTaskDir + file))
                name = DefTaskDir + file;
        }
        TAutoTask &e = AutoTasks[n];
        e = name.isEmpty() ? TAutoTask() : TAutoTask(name);
        e.LoadFromIni(AIni, sect);
        const TAutoStart m = e.BuProcess;
        AutoActive = AutoActive || m != TAutoStart::asNone;
        // These start kinds need a program that goes on running. LogOffActive covers two of them,
        // so it is never set without WaitActive.
        WaitActive = WaitActive || m == TAutoStart::asDailyAt || m == TAutoStart::asLogoff ||
                     m == TAutoStart::asWeekDay || m == TAutoStart::asByRequest;
        LogOffActive = LogOffActive || m == TAutoStart::asLogoff || m == TAutoStart::asWeekDay;
    }
    // Overrides the SysTray value from ReadConfig and must therefore run after it; the next full
    // save stores the result.
    if (WaitActive)
        KeepRunning = true;
}

void TProgramSettings::ResetFormPos()
{
    // Position and size alone are reset; dpi and wdiff keep their values.
    FormPos.xprim = FormPos.xmult = FormPos.yprim = FormPos.ymult = 50;
    FormPos.w = DefWidth;
    FormPos.h = DefHeight;
}

// ---- Writing ---------------------------------------------------------------------

void TProgramSettings::WriteConfig(TUnicodeIniFile &AIni)
{
    const auto writeInt = [&](const char *AKey, int AValue) { AIni.WriteInteger(kConfig, QLatin1String(AKey), AValue); };
    const auto writeBool = [&](const char *AKey, bool AValue) { AIni.WriteBool(kConfig, QLatin1String(AKey), AValue); };
    const auto writeStr = [&](const char *AKey, const QString &AValue) {
        AIni.WriteString(kConfig, QLatin1String(AKey), AValue);
    };
    const TVlSettings &s = VlSettings;
    const TVlDirectories &dirs = s.Directories;

    // The section is rebuilt from nothing, so a setting that ReadConfig reads has to be written
    // below as well. A key left out counts as removed, and CarryChanges deletes it from the file.
    // DualMonPos goes this way once MultLeft is written.
    AIni.EraseSectionValues(kConfig);
    writeInt("PixelsPerInch", CurDpi);
    writeInt("Left", FormPos.xprim);
    writeInt("MultLeft", FormPos.xmult);
    writeInt("Top", FormPos.yprim);
    writeInt("MultTop", FormPos.ymult);
    writeInt("Width", FormPos.w - FormPos.wdiff);
    writeInt("Height", FormPos.h);
    writeInt("ErrorCount", ErrorCount);
    writeInt("LastError", LastError);
    writeStr("LastExport", LastExpDir);
    // Written as stored text to match the reading, because the items bring their own quotes.
    AIni.WriteStoredText(kConfig, QStringLiteral("NoCompress"), s.CopySettings.NoCompress);
    writeInt("BufferSize", s.CopySettings.BufferSize);
    writeInt("FtpBufferSize", s.CopySettings.FTPBufferSize);
    writeInt("CompPref", s.CopySettings.CompMode);
    writeStr("BakPrefix", s.SecCopySettings.BakPrefix);
    writeStr("SyncPrefix", s.SecCopySettings.SyncPrefix);
    writeStr("BakSuffix", s.SecCopySettings.BakSuffix);
    writeStr("SyncSuffix", s.SecCopySettings.SyncSuffix);
    const TVlViewSettings &view = s.ViewSettings;
    writeBool("SizeProgress", view.SizeProgress);
    writeBool("InstantShow", view.InstantShowTask);
    writeBool("StatusOnTop", view.StatusOnTop);
    writeBool("PlaySound", view.PlaySound);
    writeBool("ShowHints", view.ShowToolTips);
    writeBool("ShowNotifications", view.ShowNotifications);
    writeInt("WaitTime", view.AutoWaitTime);
    writeInt("CommentBgColor", view.ComBgCol);
    writeInt("CommentFgColor", view.ComFgCol);
    writeStr("CustomColors", view.CustomCols);
    writeInt("Startup", s.StartSettings.StartupDelay);
    writeBool("NoSplash", s.StartSettings.NoSplashScreen);
    writeBool("NotifyFailure", s.StartSettings.FailNotification);
    writeBool("ScanDir", s.StartSettings.ScanOnStart);
    writeInt("Shutdown", int(s.ShutdownSettings.DownMode));
    writeInt("ShutdownDelay", s.ShutdownSettings.ShutdownDelay);
    writeBool("LockComputer", s.ShutdownSettings.LockComputer);
    writeStr("Protocol", HexText(s.LogSettings.LogMode));
    writeInt("ProtocolSize", s.LogSettings.LogSize);
    writeBool("DecimalSizes", s.LogSettings.DecimalSizes);
    writeStr("MailLogPrefix", s.LogSettings.MailLogPrefix);
    writeStr("ProtocolDelete", HexText(EncodeLogDelSettings(s.LogSettings.LogDelSettings)));
    // A folder given on the command line is for this run only: the stored one
    // is kept. So is a stored task folder that could not be created this time
    // (a drive not attached must not erase the choice).
    const bool keepStored = !dirs.UseTaskDir || (TaskDirUnavailable && dirs.TaskDir.isEmpty());
    // An empty TaskDir also means the default folder. The flag alone is thus not enough: a folder
    // chosen after the failed start is no longer empty and replaces the stored one.
    writeStr("JobDir", keepStored ? FStoredJobDir : dirs.TaskDir);
    writeStr("ProtDir", dirs.UseLogDir ? dirs.LogDir : FStoredProtDir);
    writeStr("TempDir", dirs.UseTempDir ? dirs.TempDir : FStoredTempDir);
    const TVlOtherSettings &other = s.OtherSettings;
    writeStr("DefaultTask", other.DefaultTask);
    writeStr("DriveId", other.DefDriveId);
    writeInt("MinPwdLength", other.MinPwdLength);
    writeInt("MaxWaitTime", other.MaxWaitTime);
    writeBool("UseWizard", other.UseWizard);
    writeInt("LogFiles", (other.VssLog ? 1 : 0) | (other.SMTPLog ? 2 : 0));
    writeBool("SysTray", KeepRunning);
    writeInt("OldIcon", OldIcon);
    // The full number even when entries are unused, since SaveToIni writes all sixteen sections
    // and ReadAutoTasks stops at this count.
    writeInt("TaskCount", kMaxAutoTasks);
}

bool TProgramSettings::SaveToIni()
{
    if (!CanWrite())
        return false;
    // Everything is written onto the file as last seen; only what differs
    // from that goes into the file as it is now.
    TUnicodeIniFile ini = FSynced;
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
    ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
    WriteConfig(ini);
    for (int n = 0; n < kMaxAutoTasks; ++n)
        AutoTasks[n].SaveToIni(ini, AutoTaskSection(n));
    // Entries beyond the sixteenth are never read again.
    static const QRegularExpression extraEntry(QStringLiteral("^AutoTask(\\d+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // AutoTask15 stays and AutoTask16 is erased. Sections of this kind can still be in the image
    // because it starts as a copy of FSynced, taken before ReadAutoTasks ran.
    for (const QString &sect : ini.ReadSections()) {
        const QRegularExpressionMatch m = extraEntry.match(sect);
        if (m.hasMatch() && m.captured(1).toInt() >= kMaxAutoTasks)
            ini.EraseSection(sect);
    }
    ini.WriteString(QStringLiteral("Backup"), QStringLiteral("LastFile"), BackupLast);
    WriteTaskList(ini, QStringLiteral("MyBackup"), BackupList);
    WriteTaskList(ini, QStringLiteral("MyRestore"), RestoreList);
    WriteTaskList(ini, QStringLiteral("MyVerify"), VerifyList);
    WriteTaskList(ini, QStringLiteral("MyCleanup"), CleanupList);
    // These three follow the lists because WriteTaskList erases the whole section first.
    ini.WriteString(QStringLiteral("MyRestore"), QStringLiteral("LastFile"), RestoreLast);
    ini.WriteString(QStringLiteral("MyVerify"), QStringLiteral("LastFile"), VerifyLast);
    ini.WriteString(QStringLiteral("MyCleanup"), QStringLiteral("LastFile"), CleanupLast);
    if (BackupForm)
        BackupForm->SaveToIni(ini);
    // Opened after the image is complete, so the differences go into the file's present content
    // and not into what was read at the start.
    TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(IniFileName, false);
    CarryChanges(FSynced, ini, file);
    file.Save();
    // Replaced after a successful save: if Save throws, the differences remain and the next call
    // tries them again. The image is kept rather than the file's content, so values changed by
    // others do not later look like changes of this object.
    FSynced = std::move(ini);
    if (!ConfigFileName().isEmpty())
        WriteIniBool(ConfigFileName(), QStringLiteral("Config"), QStringLiteral("DarkMode"),
                     VlSettings.ViewSettings.DarkMode);
    return true;
}

bool TProgramSettings::WriteKeys(const std::function<void(TUnicodeIniFile &)> &AWrite)
{
    if (!CanWrite())
        return false;
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniFileName, false);
    // AWrite runs twice, on the file and then on FSynced, so it must give the same result both
    // times. If saving throws, FSynced is left as it was and the keys still count as unsaved.
    AWrite(ini);
    ini.Save();
    AWrite(FSynced);
    return true;
}

bool TProgramSettings::SaveLastError()
{
    // Other settings changed in memory stay unsaved until SaveToIni.
    return WriteKeys([this](TUnicodeIniFile &AIni) { AIni.WriteInteger(kConfig, QStringLiteral("LastError"), LastError); });
}

bool TProgramSettings::SaveDefaultTask()
{
    return WriteKeys([](TUnicodeIniFile &AIni) {
        AIni.WriteString(kConfig, QStringLiteral("DefaultTask"), VlSettings.OtherSettings.DefaultTask);
    });
}

bool TProgramSettings::SaveAutoTask(int AIndex)
{
    // Outside 0 to 15 there is no entry to save, so nothing is written.
    if (AIndex < 0 || AIndex >= kMaxAutoTasks)
        return false;
    return WriteKeys([this, AIndex](TUnicodeIniFile &AIni) {
        // Entries are read up to TaskCount: a file written before any entry
        // existed would hide this one.
        AIni.WriteInteger(kConfig, QStringLiteral("TaskCount"), kMaxAutoTasks);
        AutoTasks[AIndex].SaveToIni(AIni, AutoTaskSection(AIndex));
    });
}

bool TProgramSettings::SaveAutoTaskState(int AIndex, int AExitCode, bool ASucceeded)
{
    if (AIndex < 0 || AIndex >= kMaxAutoTasks)
        return false;
    return WriteKeys([this, AIndex, AExitCode, ASucceeded](TUnicodeIniFile &AIni) {
        // Leaves TaskCount and the rest of the settings alone, unlike SaveAutoTask, which also
        // makes sure the entry will be read.
        AutoTasks[AIndex].SaveScheduleToIni(AIni, AutoTaskSection(AIndex), AExitCode, ASucceeded);
    });
}

bool TProgramSettings::AddFailedRun()
{
    const QString key = QStringLiteral("ErrorCount");
    // Counted in memory first, so the run is not lost when the settings may not be written or
    // opening the file fails.
    ++ErrorCount;
    if (!CanWrite())
        return false;
    // Read and written at once: other instances count their runs too. A
    // file that cannot be read or written is the caller's to report.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniFileName, false);
    // The file's count replaces the one in memory: with 4 here and 7 in the file, the result is 8.
    // A negative number in the file counts as 0.
    ErrorCount = std::max(0, ini.ReadInteger(kConfig, key, 0)) + 1;
    ini.WriteInteger(kConfig, key, ErrorCount);
    ini.Save();
    // Keeps the next full save from writing the count: with 8 here and in memory, a 9 that another
    // instance has stored meanwhile stays in the file.
    FSynced.WriteInteger(kConfig, key, ErrorCount);
    return true;
}

bool TProgramSettings::ResetErrorCount()
{
    // Takes effect for this run even when the file cannot be changed. Failures to open or write
    // come back as false here, while the other small saves let these exceptions pass to the
    // caller.
    ErrorCount = 0;
    try {
        return WriteKeys([](TUnicodeIniFile &AIni) { AIni.WriteInteger(kConfig, QStringLiteral("ErrorCount"), 0); });
    } catch (const EFOpenError &) {
        return false;
    } catch (const EWriteError &) {
        return false;
    }
}

int TProgramSettings::ReadErrorCount()
{
    if (IniFileName.isEmpty())
        return ErrorCount;
    const QString key = QStringLiteral("ErrorCount");
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniFileName);
        // A missing key is not a count of zero: the number in memory stays, as it does without a
        // file name or when the file cannot be opened.
        if (!ini.ValueExists(kConfig, key))
            return ErrorCount;
        ErrorCount = std::max(0, ini.ReadInteger(kConfig, key, 0));
    } catch (const EFOpenError &) {
        return ErrorCount;
    }
    // Taken from the file: no change of this object's own to write back.
    FSynced.WriteInteger(kConfig, key, ErrorCount);
    return ErrorCount;
}

} // namespace vl
