/*
 * Carries out the control panel's menu commands: starting companion programs, exporting and
 * importing settings with task files, deleting logs and tasks, and resetting window places. The
 * free functions take paths, dates and callbacks as arguments, ask and report through message
 * boxes, and return a result the caller can act on. The TMainMenuCommands methods at the end bind
 * them to the settings, lists and pages reached through FMain. Export and import write each target
 * under a temporary name and rename it once complete, so a failure leaves the earlier file in
 * place. Deletions run a callback after each file is gone, which brings lists and pages up to
 * date.
 */
#include "app/MenuCommands.h"

#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupForm.h"

#include "core/Format.h"
#include "core/IniFile.h"
#include "core/LockFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"
#include "tasks/AgeFilter.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vl {

using namespace Qt::StringLiterals;

namespace {

// Replaces ATarget by ASource in one step; an empty text or the system's
// reason.
QString RenameOver(const QString &ASource, const QString &ATarget)
{
    // On POSIX systems rename swaps the target in one step, so a reader sees either the old file
    // or the new one. It works only within one file system, which is why the temporary names lie
    // in the target's own folder.
    if (std::rename(QFile::encodeName(ASource).constData(), QFile::encodeName(ATarget).constData()) == 0)
        return QString();
    // errno must be read before another call can overwrite it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A name beside AFinal that no other run uses at the same time.
QString TemporaryNameFor(const QString &AFinal)
{
    // The process number keeps two running instances apart: "/a/b.zip" in process 42 becomes
    // "/a/.b.zip.42.tmp". arg() applies to the last literal only, so a "%1" in the file's own name
    // stays as it is.
    return JoinPath(ParentDirectory(AFinal), u"."_s + LastPathElement(AFinal) + u".%1.tmp"_s.arg(QCoreApplication::applicationPid()));
}

// Calendar months before ANow at the same time of day.
TDateTime MonthsBeforeNow(TDateTime ANow, int AMonths)
{
    // The whole part of a TDateTime counts days and the fraction is the time of day. For 45000.25
    // the month step works on 45000, and the .25 is added back afterwards.
    const TDateTime day = std::floor(ANow);
    return MonthsBefore(day, AMonths) + (ANow - day);
}

// The system's reason says more than the archive error's own message, so it wins whenever there is
// one.
QString ZipErrorText(const EZipError &AError)
{
    return AError.SysErrorMsg().isEmpty() ? AError.Message() : AError.SysErrorMsg();
}

} // namespace

// ---- Companion programs ------------------------------------------------------------

QString CompanionProgramPath(const QString &AProgName, const QString &AProgDir)
{
    // An absolute name is used as it stands; anything else is looked up in the program folder.
    if (AProgName.startsWith(u'/'))
        return AProgName;
    return JoinPath(AProgDir, AProgName);
}

bool CompanionProgramInstalled(const QString &AProgName)
{
    const QFileInfo info(CompanionProgramPath(AProgName, ProgramPath));
    return info.isFile() && info.isExecutable();
}

void AddCompanionProgramItems(TMenuItemState &AMenu, const QString &ARealTimeCaption,
                              const std::function<QString()> &ARestoreFilesOptions,
                              const std::function<QString()> &ARestoreZipOptions)
{
    // Adds an item only for an installed program, so the menu reflects what was there when it was
    // built. The handler keeps its own copies of name and options function, because it runs long
    // after this call. The options are computed at the click and so follow what the window shows
    // then.
    const auto add = [](TMenuItemState &AParent, const QString &ACaption, const char *AName,
                        const std::function<QString()> &AOptions = {}) {
        const QString name = QString::fromLatin1(AName);
        if (CompanionProgramInstalled(name))
            AParent.Add(ACaption, [name, AOptions] { StartProgram(name, AOptions ? AOptions() : QString()); });
    };
    add(AMenu, Tr("Configure backup schedules"), "ZuVivaze");
    // Checked here as well as in the helper, since otherwise the submenu would appear empty when
    // the program is absent.
    if (CompanionProgramInstalled(QStringLiteral("ZeDevezez"))) {
        TMenuItemState &restore = AMenu.Add(Tr("External Restore program"));
        add(restore, Tr("Restore files"), "ZeDevezez", ARestoreFilesOptions);
        add(restore, Tr("Restore from zip archive"), "ZeDevezez", ARestoreZipOptions);
    }
    add(AMenu, Tr("Start Backup under different account"), kStarterProgram);
    add(AMenu, Tr("Thunderbird mail backup"), kMailBackupProgram);
    add(AMenu, Tr("Portable device backup"), "Quessel");
    add(AMenu, ARealTimeCaption, "RaZorarero");
}

bool StartProgram(const QString &AProgName, const QString &AOptions)
{
    // Checked again at the click, because the program may have been removed since the menu was
    // built.
    const QString path = CompanionProgramPath(AProgName, ProgramPath);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        ShowErrorBox(GuardedFormat(Tr("Program \"%s\" not found!"), AProgName), 0);
        return false;
    }
    // The options travel as one single argument, spaces included; QProcess does not split the
    // entries of a list. Empty options pass no argument at all, not an empty one.
    QStringList args;
    if (!AOptions.isEmpty())
        args << AOptions;
    if (!QProcess::startDetached(path, args)) {
        ShowErrorBox(GuardedFormat(Tr("Program \"%s\" not found!"), AProgName), 0);
        return false;
    }
    return true;
}

QString RestoreFilesOptions(const QString &ADest, bool AFtp)
{
    // An FTP address is no local path, so the program then starts without options.
    return AFtp ? QString() : u"/path:"_s + PathBeforePlaceHolder(ADest);
}

QString RestoreZipOptions(const QString &ATaskFile)
{
    const TMemIniFile ini(ATaskFile);
    const int destMode = ini.ReadInteger(u"Global"_s, u"DestMode"_s, 0);
    QString zip = ini.ReadString(u"Global"_s, u"ZipName"_s, QString());
    // The archive name is passed on only for a DestMode above 3 and without a percent sign. A file
    // that lacks DestMode reads as 0 and so also drops the name.
    if (destMode <= 3 || zip.contains(u'%'))
        zip.clear();
    return u"/zip "_s + zip + u"/path:"_s +
           PathBeforePlaceHolder(ini.ReadString(u"Global"_s, u"Destination"_s, QString()));
}

// ---- Export and import ------------------------------------------------------------

bool ExportSettings(const QString &ADir, const std::function<void()> &ASaveSettings)
{
    const QString zipName = JoinPath(ADir, QString::fromLatin1(kExportArchiveName));
    if (QFileInfo::exists(zipName) &&
        !ConfirmBox(GuardedFormat(Tr("Archive \"%s\" already exists.\r\nDo you want to replace it?"), zipName)))
        return false;
    // Saved before the archive is begun, so that it contains the current settings; if saving
    // fails, no temporary file has been created yet.
    try {
        if (ASaveSettings)
            ASaveSettings();
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return false;
    }

    // The archive grows under a temporary name: an archive left by an
    // earlier export stays readable until the new one is complete.
    const QString tempName = TemporaryNameFor(zipName);
    int32_t count = 0;
    QStringList errors;
    QString zipError;
    try {
        TZipWrite zip(tempName, ADir, QByteArray(), 0, 0);
        int32_t ratio = 0;
        // The settings file must be the first entry: ImportSettings expects it at index 0 and
        // looks for tasks from index 1 on.
        zip.AddFile(IniFileName, LastPathElement(IniFileName), ratio, true);
        zip.AddFiles(TaskFolder, QString::fromLatin1(kExportTaskMasks), QString::fromLatin1(kExportTaskFolder), count,
                     &errors);
        zip.WriteDirectory();
    } catch (const EZipError &e) {
        zipError = ZipErrorText(e);
    } catch (const Exception &e) {
        zipError = e.Message();
    }
    // Only a fully written archive takes the final name. A failed rename joins the write errors,
    // so both end in the same cleanup below.
    if (zipError.isEmpty()) {
        const QString renameError = RenameOver(tempName, zipName);
        if (!renameError.isEmpty())
            zipError = renameError;
    }
    if (!zipError.isEmpty()) {
        XlDeleteExistingFile(tempName, false);
        ShowErrorBox(Tr("Error writing to zip archive") + u": "_s + zipError, 0);
        return false;
    }

    // From here on the archive is in place and the result is true, even when some tasks failed or
    // none was found; only the message differs.
    const QString done = GuardedFormat(Tr("%u tasks successfully exported to \"%s\""), count, zipName);
    if (!errors.isEmpty())
        MessageService().ShowTextWindow(Tr("Export program preferences and task files"),
                                        Tr("These tasks could not be exported:") + u"\r\n"_s +
                                            errors.join(u"\r\n"_s) + u"\r\n"_s + done,
                                        0);
    else if (count > 0)
        ShowInfoBox(done, 0);
    else
        ShowErrorBox(GuardedFormat(Tr("No tasks found in \"%s\"!"), TaskFolder), 0);
    return true;
}

namespace {

// Entry AIndex into ATarget by way of a temporary name beside it; raises
// the reader's EZipError, leaving ATarget as it was.
void ExtractReplacing(TZipRead &AZip, int AIndex, const QString &ATarget)
{
    const QString temp = TemporaryNameFor(ATarget);
    try {
        // A partly written temporary file is removed whatever the exception, which then goes on
        // unchanged to the import's handlers.
        AZip.ExtractToFile(AIndex, temp, false);
    } catch (...) {
        XlDeleteExistingFile(temp, false);
        throw;
    }
    const QString error = RenameOver(temp, ATarget);
    if (!error.isEmpty()) {
        XlDeleteExistingFile(temp, false);
        throw EZipError(GuardedFormat(Tr("Error writing \"%s\""), ATarget), 0x20, error);
    }
}

} // namespace

int ImportSettings(const QString &AZipName, bool AWithPrefs, const std::function<void()> &AReloadSettings)
{
    // Both live outside the try block, because the steps after it need them even when the import
    // broke off. If the fourth of five tasks fails, the error box appears first and then the
    // message about the three imported.
    int count = 0;
    bool prefsImported = false;
    try {
        TZipRead zip(AZipName, QByteArray(), 0, 512 * 1024);
        // Settings and task files may hold enciphered passwords: the
        // owner's only, whatever modes the archive keeps, or none.
        zip.ExtractFileMode = 0600;
        zip.ReadDirectory();
        bool go = zip.Count() > 0;
        if (AWithPrefs && go) {
            // With preferences wanted, a first entry that is not an ini file cancels the whole
            // import, tasks included, before anything is written.
            if (ExtensionOf(zip.Filename(0)).compare(u"ini"_s, Qt::CaseInsensitive) != 0 || zip.IsUnsafe(0)) {
                ShowErrorBox(Tr("Program preferences not found - Import canceled!"), 0);
                go = false;
            } else {
                ExtractReplacing(zip, 0, IniFileName);
                prefsImported = true;
                // Runs before TaskFolder is used below, so the tasks go to the folder that holds
                // after the reload.
                if (AReloadSettings)
                    AReloadSettings();
            }
        }
        if (go) {
            MakePrivateDirs(TaskFolder);
            if (!XlForceDirectories(TaskFolder))
                throw EZipError(GuardedFormat(Tr("Error writing \"%s\""), TaskFolder), 0x20);
            // Entry 0 is the settings' place and is skipped even when the preferences are not
            // wanted.
            for (int i = 1; i < zip.Count(); ++i) {
                const QString entry = zip.Filename(i);
                if (!entry.startsWith(QString::fromLatin1(kExportTaskFolder), Qt::CaseInsensitive) ||
                    zip.IsUnsafe(i))
                    continue;
                // Only the part after the last slash counts, so subfolders are flattened:
                // "x/y/a.buj" becomes "a.buj" directly in TaskFolder. Of two entries with the same
                // name the later one replaces the earlier, and both are counted.
                const QString name = entry.mid(entry.lastIndexOf(u'/') + 1);
                if (name.isEmpty())
                    continue; // a folder entry
                ExtractReplacing(zip, i, JoinPath(TaskFolder, name));
                ++count;
            }
        }
    } catch (const EZipError &e) {
        ShowErrorBox(GuardedFormat(Tr("Error reading from zip archive: %s"), ZipErrorText(e)), 0);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    }
    // The task lists keep only names whose files exist: read once more
    // now that the files are in place.
    if (prefsImported && count > 0 && AReloadSettings)
        AReloadSettings();
    // An empty archive, a cancelled import and one without task entries all end in the second
    // message, even if the preferences were taken over.
    if (count > 0)
        ShowInfoBox(GuardedFormat(Tr("%u tasks successfully imported from \"%s\" to \"%s\""), count, AZipName,
                                  TaskFolder),
                    0);
    else
        ShowErrorBox(GuardedFormat(Tr("No tasks imported from \"%s\"!"), AZipName), 0);
    return count;
}

// ---- Logs ------------------------------------------------------------------------

TDateTime LogDeletionCutoff(const TDateSelection &ASel, TDateTime ANow)
{
    // Mode is the unit of Count: days, weeks, months, years. Mode 2 with Count 3 gives the moment
    // 21 days before ANow, and Mode 4 with Count 2 goes back 24 calendar months. Any other mode
    // uses the fixed Date and ignores Count.
    switch (ASel.Mode) {
    case 1:
        return ANow - ASel.Count;
    case 2:
        return ANow - 7.0 * ASel.Count;
    case 3:
        return MonthsBeforeNow(ANow, ASel.Count);
    case 4:
        return MonthsBeforeNow(ANow, 12 * ASel.Count);
    default:
        return ASel.Date;
    }
}

int DeleteOldLogs(const QString &ALogDir, const TDateSelection &ASel, TDateTime ANow)
{
    return XlDeleteOlderFiles(ALogDir, u"*.log"_s, LogDeletionCutoff(ASel, ANow));
}

int AutoDeleteOldLogs(const QString &ALogDir, const TDateSelection &ASel, TDateTime ANow)
{
    // Automatic deletion needs Auto equal to 2 and a relative age; a fixed date never runs
    // unattended. The -1 tells the caller that no deletion was attempted.
    if (ASel.Auto != 2 || ASel.Mode < 1 || ASel.Mode > 4)
        return -1;
    return DeleteOldLogs(ALogDir, ASel, ANow);
}

TDateTime PresetLogDeletionDate(const TDateSelection &ASel, TDateTime ANow)
{
    // A suggested date for the dialog that depends on the unit alone, not on Count: one week, four
    // weeks or twelve months back. Months and any unlisted mode share the six months of the
    // default.
    switch (ASel.Mode) {
    case 1:
        return ANow - 7;
    case 2:
        return ANow - 28;
    case 4:
        return MonthsBeforeNow(ANow, 12);
    default:
        return MonthsBeforeNow(ANow, 6);
    }
}

QString DeletedLogsReport(const QString &ALogDir, int ACount)
{
    return ALogDir + u"\r\n"_s + CountText(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), ACount);
}

namespace {

// True only when the file was really deleted. Declining gives false silently, while a failed
// deletion shows the system's reason first.
bool DeleteAfterQuestion(const QString &AFile, const QString &AQuestion)
{
    if (!ConfirmBox(AQuestion))
        return false;
    if (const uint32_t err = XlDeleteFileEx(AFile, false); err != 0) {
        ShowErrorBox(SystemErrorText(err), 0);
        return false;
    }
    return true;
}

} // namespace

bool DeleteTaskLog(const QString &ALogFile)
{
    // An empty name means there is no log to speak of, so it gets the same message as a missing
    // file.
    if (ALogFile.isEmpty() || !XlFileExists(ALogFile, true)) {
        ShowErrorBox(Tr("No log available!"), 0);
        return false;
    }
    return DeleteAfterQuestion(ALogFile, GuardedFormat(Tr("Delete log file \"%s\"?"), LastPathElement(ALogFile)));
}

bool DeleteProtocolLog(const QString &ALogFile, const QString &AQuestion)
{
    if (!XlFileExists(ALogFile, true)) {
        ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), ALogFile), 0);
        return false;
    }
    return DeleteAfterQuestion(ALogFile, AQuestion);
}

int FtpLogCodePage(const QString &AEncodingName)
{
    // The comparison is exact and case-sensitive: "utf-8" falls through to the last value like an
    // unknown name.
    if (AEncodingName == u"8-bit"_s)
        return 850;
    if (AEncodingName == u"UTF-8"_s)
        return 65001;
    return 20127;
}

THelpTopic HelpTopicForContext(int AContext)
{
    switch (AContext) {
    case 1: return THelpTopic::htAuto;
    case 2: return THelpTopic::htSched;
    case 3: return THelpTopic::htPanelRestore;
    case 4: return THelpTopic::htPanelVerify;
    case 5: return THelpTopic::htPanelCleanup;
    // Contexts outside 1 to 5, 0 among them, lead to the general panel topic.
    default: return THelpTopic::htPanel;
    }
}

// ---- Task files --------------------------------------------------------------------

QString DeletionKindText(const QString &AFileName)
{
    static const QStringList taskExts{u"buj"_s, u"rsj"_s, u"cuj"_s, u"vfj"_s};
    const QString ext = ExtensionOf(AFileName);
    // Only the extension: a comma in the folder must not change the kind.
    return taskExts.contains(ext, Qt::CaseInsensitive) ? TaskKindText(u"task."_s + ext) : Tr("File");
}

namespace {

bool ContainsPath(const QStringList &AList, const QString &APath)
{
    // Paths that differ only in case count as the same entry.
    return AList.contains(APath, Qt::CaseInsensitive);
}

} // namespace

int DeleteTaskFiles(const QStringList &AFiles, const TTaskDeletion &AContext)
{
    // While the lock file exists the whole request is refused, before any question is asked.
    if (LockFileExists(AContext.SettingsDir)) {
        ShowErrorBox(Tr("A backup is currently running.\r\nDeleting a task is not possible!"), 0);
        return 0;
    }
    // The selection is split first, so the refused tasks are reported once, together, and the rest
    // still go on. Only "buj" files can be refused; the other kinds are never checked against the
    // schedules.
    QStringList remaining, refused;
    for (const QString &f : AFiles) {
        if (ExtensionOf(f).compare(u"buj"_s, Qt::CaseInsensitive) == 0 && ContainsPath(AContext.ScheduledTasks, f))
            refused << f;
        else
            remaining << f;
    }
    if (!refused.isEmpty())
        ShowErrorBox(Tr("The following selected backup tasks have associated time schedules\r\nand cannot be "
                        "deleted:\r\n") +
                         refused.join(u"\r\n"_s),
                     0);
    int deleted = 0;
    // Each file has its own question. A declined or failed one is left out of the count and does
    // not stop those after it.
    for (const QString &f : remaining) {
        const QString question = ContainsPath(AContext.CurrentTasks, f) ? Tr("Delete currently opened %s:\r\n\"%s\"?")
                                                                         : Tr("Delete %s\r\n\"%s\"?");
        if (!DeleteAfterQuestion(f, GuardedFormat(question, DeletionKindText(f), f)))
            continue;
        ++deleted;
        // Called only once the file is gone, since the handler may choose what to show by which
        // files still exist.
        if (AContext.OnDeleted)
            AContext.OnDeleted(f);
    }
    return deleted;
}

} // namespace vl

namespace vl {

bool RemoveFromTaskList(TTaskList &AList, const QString &AFile, const QString &ADefaultExt)
{
    // List names may be short, so each is expanded to a full file name before comparing. Comment
    // entries never match, duplicates are all removed, and the result tells whether the list
    // changed.
    return AList.removeIf([&](const TTaskListEntry &e) {
               return !e.Comment &&
                      ExpandTaskFileName(e.Name, ADefaultExt).compare(AFile, Qt::CaseInsensitive) == 0;
           }) > 0;
}

bool TMainMenuCommands::Export(const QString &ADir)
{
    // The callback runs after the replace question, so declining changes nothing. It stores the
    // folder before saving, so the exported settings file already names it; FMain.LastExpDir
    // follows only after success.
    if (!ExportSettings(ADir, [this, &ADir] {
            FMain.Settings.LastExpDir = ADir;
            FMain.SaveSettings();
        }))
        return false;
    FMain.LastExpDir = ADir;
    return true;
}

int TMainMenuCommands::Import(const QString &AZipName, bool AWithPrefs)
{
    const int n = ImportSettings(AZipName, AWithPrefs, [this] { FMain.ReadSettings(); });
    // Set after the import because ReadSettings runs during it and may load another folder. The
    // archive's folder is remembered even when no task was imported.
    FMain.LastExpDir = FMain.Settings.LastExpDir = ParentDirectory(AZipName);
    return n;
}

int TMainMenuCommands::DeleteTasks(const QStringList &AFiles)
{
    TTaskDeletion ctx;
    ctx.SettingsDir = SettingsFolder;
    // Schedules without a task file have nothing to protect and are left out.
    for (const TAutoTask &t : FMain.Settings.AutoTasks)
        if (!t.TaskPath.isEmpty())
            ctx.ScheduledTasks << t.TaskPath;
    ctx.CurrentTasks = {FMain.CurrentTask, FMain.CurrentRest, FMain.CurrentVerify, FMain.CurrentClean};
    ctx.OnDeleted = [this](const QString &AFile) {
        // Lower case lets the plain comparisons below also match "X.BUJ". A file with another
        // extension needs no list update.
        const QString ext = ExtensionOf(AFile).toLower();
        TProgramSettings &s = FMain.Settings;
        if (ext == u"buj"_s) {
            // The entry leaves the stored list and the editor form's list before the page selects
            // again, so the selection works on lists without the deleted task.
            RemoveFromTaskList(s.BackupList, AFile, ext);
            FMain.BackupForm().TaskList.RemString(TaskListName(AFile));
            // The page shows a task that still exists, or none: a deleted
            // one must not stay there ready to start.
            FMain.BackupPage->SelectCurrentBackupTask();
        } else if (ext == u"rsj"_s) {
            // The page is refreshed only when its list really lost an entry; the two branches
            // below do the same for their pages.
            if (RemoveFromTaskList(s.RestoreList, AFile, ext))
                FMain.ToolPages->RefreshPage(TToolKind::tkRestore);
        } else if (ext == u"vfj"_s) {
            if (RemoveFromTaskList(s.VerifyList, AFile, ext))
                FMain.ToolPages->RefreshPage(TToolKind::tkVerify);
        } else if (ext == u"cuj"_s) {
            if (RemoveFromTaskList(s.CleanupList, AFile, ext))
                FMain.ToolPages->RefreshPage(TToolKind::tkCleanup);
        }
    };
    return DeleteTaskFiles(AFiles, ctx);
}

int TMainMenuCommands::AutoDeleteLogs()
{
    // Gives -1 when the stored log settings do not ask for automatic deletion.
    return AutoDeleteOldLogs(GetLogFolder(), VlSettings.LogSettings.LogDelSettings, Now());
}

void TMainMenuCommands::ResetWindows(int AFlags)
{
    TFormPos &pos = FMain.Settings.FormPos;
    // AFlags is a bit set: 1 resets the position, 2 the size, 3 both. For the main window only the
    // stored FormPos changes here.
    if (AFlags & 1) {
        pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
        FMain.BackupForm().SetDefaultPos();
        ResetRestoreDialogPosition();
        ResetCleanupDialogPosition();
        ResetVerifyDialogPosition();
    }
    // The restore, cleanup and verify dialogs take part in the position reset only; a size reset
    // reaches just the main window and the backup editor.
    if (AFlags & 2) {
        pos.w = FMain.Settings.DefWidth;
        pos.h = FMain.Settings.DefHeight;
        FMain.BackupForm().SetDefaultSize();
    }
}

} // namespace vl
