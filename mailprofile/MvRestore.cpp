// Restoring a profile's backup through a restore task of the main program,
// and moving a profile's folder elsewhere with Thunderbird told about it.
#include "mailprofile/MvMain.h"

#include "core/Destinations.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirectoryDialog.h"

#include <QDir>
#include <QFileInfo>

namespace vl::MvMain {

namespace {

const QString kRestore = QStringLiteral("Restore");
// Looked for directly in the expanded backup folder; one section per profile, of which only the
// key Path is read here.
const QString kProfileList = QStringLiteral("bu-profiles.ini");

// A lone "/" is kept, so the root folder never turns into an empty path: "/a/b//" gives "/a/b",
// "/" stays "/".
QString WithoutTrailingSlash(QString APath)
{
    while (APath.size() > 1 && APath.endsWith(QLatin1Char('/')))
        APath.chop(1);
    return APath;
}

// Compares text only: links are not resolved and case counts. Callers that need links followed
// pass both paths through RealPath first, as Overlaps does.
bool SamePath(const QString &A, const QString &B)
{
    return WithoutTrailingSlash(A) == WithoutTrailingSlash(B);
}

// ADir lies below AParent (not ADir itself).
bool IsBelow(const QString &ADir, const QString &AParent)
{
    // The added slash makes the test stop at a folder boundary: "/home/ab" is not below "/home/a".
    // The root already ends in one, and "//" would match no ordinary path.
    const QString parent = WithoutTrailingSlash(AParent);
    return ADir.startsWith(parent == QLatin1String("/") ? parent : parent + QLatin1Char('/'))
        && !SamePath(ADir, parent);
}

// Links resolved where the path exists.
QString RealPath(const QString &APath)
{
    // Qt returns an empty canonical path for something that does not exist, such as a target still
    // to be created; then only the text is tidied ("." and ".." removed).
    const QString canonical = QFileInfo(APath).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(APath) : canonical;
}

// One folder is the other or lies in it.
bool Overlaps(const QString &A, const QString &B)
{
    // Resolving both sides first lets a link into the other folder count as an overlap, which
    // comparing the names as typed would miss.
    const QString a = RealPath(A), b = RealPath(B);
    return SamePath(a, b) || IsBelow(a, b) || IsBelow(b, a);
}

bool IsEmptyDir(const QString &ADir)
{
    // Hidden and System make dot files and broken links count as content, so a folder holding
    // nothing but ".x" is not taken for an empty one and overwritten without a question.
    return QDir(ADir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Tells how a backup was stored by the form in which prefs.js lies directly in AFolder; no other
// file is looked at. The result goes into the restore task as UnCompress, and -1 means that no
// form of prefs.js was found. With several forms present, zip wins over gz and gze, and the plain
// file comes last.
int BackupDataFormat(const QString &AFolder)
{
    const QString prefs = WithTrailingDelimiter(AFolder) + QStringLiteral("prefs.js");
    if (QFileInfo::exists(prefs + QStringLiteral(".zip")))
        return 3;
    if (QFileInfo::exists(prefs + QStringLiteral(".gz")) || QFileInfo::exists(prefs + QStringLiteral(".gze")))
        return 1;
    if (QFileInfo::exists(prefs))
        return 0;
    return -1;
}

// Gives an empty string for a missing list, a missing section or key and a read error alike.
// DoRestore therefore checks for the list file itself when it needs to tell a missing list from a
// list without the profile.
QString ReadProfilePath(const QString &AListFile, const QString &AProfile)
{
    if (AProfile.isEmpty() || !QFileInfo(AListFile).isFile())
        return QString();
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AListFile);
        return ini.ReadString(AProfile, QStringLiteral("Path"), QString());
    } catch (const std::exception &) {
        return QString();
    }
}

// Fills ReTaskName with the settings of one restore, which RunMainProgram then gets on its command
// line. False means the error was already shown, and DoRestore must not start the run, as the file
// might still describe an earlier restore.
bool TMainForm::WriteRestoreTask(const QString &ASource, const QString &ATarget, bool AClear, int ADataForm)
{
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(ReTaskName, false);
        // The file may be left from an earlier restore. Keys written below replace their old
        // values, but a section or key that is not written here would survive, hence this erase
        // and the DeleteKey further down.
        ini.EraseSection(QStringLiteral("Global"));
        ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
        ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
        const auto writeBool = [&](const char *AKey, bool AValue) { ini.WriteBool(kRestore, QLatin1String(AKey), AValue); };
        const auto writeInt = [&](const char *AKey, int AValue) { ini.WriteInteger(kRestore, QLatin1String(AKey), AValue); };
        const auto writeText = [&](const char *AKey, const QString &AValue) {
            ini.WriteString(kRestore, QLatin1String(AKey), AValue);
        };
        writeText("Source", ASource);
        writeText("DestDir", ATarget);
        writeBool("Origin", false);
        writeInt("Overwrite", 0);
        writeInt("RestoreMode", 0);
        writeBool("ClearDest", AClear);
        // The list index is stored one higher: the first entry, index 0, becomes 1.
        writeInt("LogFile", cbLogFile.ItemIndex() + 1);
        // LogDir is joined without a separator, so it must already end in "/". The placeholder is
        // written out as it stands, not expanded here.
        writeText("LogName", LogDir + QStringLiteral("%taskname%.log"));
        writeBool("CreationTime", true);
        for (const char *key : {"CopyPermissions", "AllowJunctions", "CopySummary", "EmptyDirs"})
            writeBool(key, false);
        // Must be the value BackupDataFormat found for this same ASource, or the run would expect
        // another storage form than the files have.
        writeInt("UnCompress", ADataForm);
        writeBool("NoDecrypt", false);
        writeText("Password", QString());
        writeBool("SecurityCopies", false);
        writeInt("BakSecMode", 0);
        writeBool("BakDirs", true);
        writeBool("BakFiles", true);
        writeText("BakPrefix", QStringLiteral("~"));
        writeText("BakSuffix", QStringLiteral("bak"));
        writeInt("SyncSecMode", 0);
        writeBool("SyncDirs", true);
        writeBool("SyncFiles", true);
        writeText("SyncPrefix", QStringLiteral("_"));
        writeText("SyncSuffix", QStringLiteral("sync"));
        ini.DeleteKey(kRestore, QStringLiteral("DirPrefix"));
        // Every file of the backup: the name filter is off, and said so, as
        // a run requires of every key that narrows what it overwrites.
        writeBool("Regular", false);
        writeInt("FilterMode", 0);
        writeText("DriveId", DriveId);
        writeInt("Timespan", 2);
        writeBool("IgnoreDst", true);
        writeBool("FtpBackup", false);
        // Stays inside the try block, so that a failure to write the file is reported like one in
        // setting a key.
        ini.Save();
        return true;
    } catch (const std::exception &) {
        ShowError(GuardedFormat(Tr("Error saving task \"%s\"!"), ReTaskName));
        return false;
    }
}

// AFolder is the starting folder on entry and the choice on return; it changes only when true is
// returned. The loop ends with a folder holding some form of prefs.js or with a cancelled dialog.
bool TMainForm::SelectRestoreSource(QString &AFolder)
{
    // Kept apart from AFolder, so the dialog reopens at the rejected folder while the caller's
    // value stays as it was.
    QString dir = AFolder;
    for (;;) {
        if (!SelectDirectory(Tr("Select directory from which to restore files"), false, false, AFolder, dir))
            return false;
        if (BackupDataFormat(dir) >= 0) {
            AFolder = dir;
            return true;
        }
        ShowError(GuardedFormat(Tr("No Thunderbird data found in \"%s\"!"), dir));
    }
}

// Finds the folder below ABackupDir that holds the copy of AProfileDir by trying each drive folder
// name in turn; the first that exists wins. When none does, the path for the current drive id is
// returned anyway, so DoRestore has to check it and can name it in its question.
QString TMainForm::BackupSourceDir(const QString &ABackupDir, const QString &AProfileDir) const
{
    // The same layout the backup task asks for (DestMode 0); a backup whose
    // task was written in the other language has the other drive folder.
    const QString driveId = DriveId.isEmpty() ? ProgramDriveId() : DriveId;
    const QString profile = WithoutTrailingSlash(AProfileDir);
    for (const QString &mask : DriveIdsToRead(driveId)) {
        const QString dir = BuildTargetDir(0, mask, ABackupDir, profile);
        if (XlDirectoryExists(dir, true))
            return dir;
    }
    return BuildTargetDir(0, driveId, ABackupDir, profile);
}

// Returns the message to show, or an empty string when ATarget may be used. SelectRestoreTarget
// calls it before it looks at the folder's content, so "Continue" on a filled folder cannot get
// past these checks.
QString TMainForm::RestoreTargetConflict(const QString &ATarget, const QString &ASource) const
{
    // Restoring (and clearing first) there would overwrite the backup being
    // read, Thunderbird's own folder or another profile.
    if (Overlaps(ATarget, ASource))
        return GuardedFormat(Tr("The selected directory \"%s\" overlaps the backup to be restored!"), ATarget);
    if (!TbApp.isEmpty()) {
        // A new profile folder below it is fine.
        const QString app = RealPath(TbApp), target = RealPath(ATarget);
        // Refuses the folder itself and every folder above it. With TbApp "/home/u/.thunderbird",
        // "/home/u" is refused but "/home/u/.thunderbird/new" passes.
        if (SamePath(target, app) || IsBelow(app, target))
            return GuardedFormat(Tr("The selected directory \"%s\" holds Thunderbird's profiles!"), ATarget);
    }
    for (int i = 0; i < ProfileList.Count(); ++i) {
        const QString name = ProfileList.Name(i);
        // The selected profile's own folder is a legitimate target, so it is left out of the
        // comparison.
        if (name.compare(MailProfile, Qt::CaseInsensitive) == 0)
            continue;
        const QString folder = ProfileList.GetFullPath(name);
        // The check for an empty path matters: IsBelow would turn an empty parent into "/", and
        // every absolute target would then seem to overlap that profile.
        if (!folder.isEmpty() && Overlaps(ATarget, folder))
            return GuardedFormat(Tr("The selected directory \"%s\" overlaps the folder of profile \"%s\"!"), ATarget,
                                 ProfileList.GetProfileName(name));
    }
    return QString();
}

// Asks until a folder without conflict is accepted or the user cancels. ATarget and AClear change
// only on success, and AClear only when a filled folder is confirmed; for an empty or absent one
// the caller's earlier choice stays in force.
bool TMainForm::SelectRestoreTarget(const QString &ATitle, const QString &ASource, QString &ATarget, bool &AClear)
{
    QString dir = ATarget;
    for (;;) {
        if (!SelectDirectory(Tr("Select directory to which to restore files"), false, false, DocumentsDirectory(), dir))
            return false;
        const QString conflict = RestoreTargetConflict(WithoutTrailingSlash(dir), ASource);
        if (!conflict.isEmpty()) {
            ShowError(conflict);
            continue;
        }
        if (!QFileInfo(dir).isDir() || IsEmptyDir(dir)) {
            ATarget = WithoutTrailingSlash(dir);
            return true;
        }
        // The answer holds the button index in its low byte and the tick as a separate flag; a
        // negative value means cancelled. Index 0, "Other directory", matches neither test below
        // and goes round the loop again.
        const int answer = SelectChoiceAt(
            DialogPos(), ATitle, GuardedFormat(Tr("The selected directory \"%s\" is not empty!"), WithoutTrailingSlash(dir)),
            TMsgDlgType::mtWarning, TFontStyles(), {Tr("Other directory"), Tr("Continue")},
            Tr("Clear directory completely prior to restoring?"), 0, kChoiceOptionChecked | 0);
        if (answer < 0)
            return false;
        if ((answer & 0xFF) == 1) {
            ATarget = WithoutTrailingSlash(dir);
            AClear = (answer & kChoiceOptionChecked) != 0;
            return true;
        }
    }
}

// Asks once and does not poll: after "Continue" the process is looked up a second time, and if it
// still runs AStillText is shown and the caller has to stop. Returns true without any dialog when
// Thunderbird is not running for MailDir.
bool TMainForm::WaitForThunderbirdClosed(const QString &AHint, const QString &AStillText)
{
    if (!IsThunderbirdRunning(MailDir))
        return true;
    // Focus on Cancel: the one answer that cannot harm the profile.
    if (SelectChoiceAt(DialogPos(), Form.Caption(), AHint, TMsgDlgType::mtWarning, TFontStyles(), {Tr("Continue")},
                       QString(), 0, 1)
        != 0)
        return false;
    if (!IsThunderbirdRunning(MailDir))
        return true;
    ShowError(AStillText);
    return false;
}

void TMainForm::RestoreClick()
{
    ShowErrorsOf([this] { DoRestore(); }, DialogPos());
}

// Settles source, target and clearing through the dialogs, writes the task, makes sure Thunderbird
// is closed and only then runs the main program. Cancelling any dialog ends it before the run, so
// no mail data has been touched by then.
void TMainForm::DoRestore()
{
    // Comes first because it reads the profile list again and sets MailDir, from which the target
    // and the comparison with the recorded path are taken.
    if (!RefreshProfile())
        return;
    const QString backupDir = WithTrailingDelimiter(ExpandDateTimePlaceHolders(RealDir, BackupCount));
    const QString listFile = backupDir + kProfileList;
    const QString profileName = edProfile.Text().isEmpty() ? MailProfile : edProfile.Text();
    QString target = MailDir;
    QString source;
    bool manual = false;
    // The backup lies below the folder the profile had when it was backed
    // up, which bu-profiles.ini recorded; it may have moved since.
    // A list without this profile (backed up before it was listed) leaves
    // the current folder as the best guess.
    QString recorded = ReadProfilePath(listFile, MailProfile);
    // Only when the list file exists: without any list nothing points to a backup here, and the
    // user is asked for the folder instead.
    if (recorded.isEmpty() && QFileInfo(listFile).isFile())
        recorded = MailDir;
    if (!recorded.isEmpty()) {
        if (!SamePath(recorded, MailDir)
            && !ConfirmBoxAt(DialogPos(),
                             GuardedFormat(Tr("Thunderbird configuration was changed since last backup!\r\n"
                                              "Restore data of profile \"%s\" anyway?"),
                                           profileName),
                             TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
            return;
        // Uses the recorded path, not MailDir, since the backup's folder structure follows the
        // place the profile had at that time.
        source = BackupSourceDir(backupDir, recorded);
        if (!QFileInfo(source).isDir()) {
            if (!ConfirmBoxAt(DialogPos(),
                              GuardedFormat(Tr("Could not find backup directory \"%s\"!\r\nRestore from another directory?"),
                                            source),
                              TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
                return;
            manual = true;
        }
    } else {
        if (!ConfirmBoxAt(DialogPos(),
                          Tr("Could not find backup information for selected profile!\r\nSelect backup directory manually?"),
                          TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
            return;
        manual = true;
    }
    if (manual) {
        QString start = !source.isEmpty() && QFileInfo(source).isDir()
                            ? source
                            : ExistingParentDir(PathBeforePlaceHolder(RealDir), DocumentsDirectory());
        // On success the chosen folder comes back in start, which then becomes the source.
        if (!SelectRestoreSource(start))
            return;
        source = start;
    }
    source = WithTrailingDelimiter(source);
    // Read only now, when the source is final, whether it was found or picked by hand.
    const int dataForm = BackupDataFormat(source);

    // The profile folder may be gone, which can be the very reason for restoring; mkpath also
    // succeeds when it exists.
    if (!QDir().mkpath(target)) {
        ShowError(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), target));
        return;
    }
    const QString title = Tr("Restore mail data from: ") + backupDir;
    const int answer = SelectChoiceAt(
        DialogPos(), title,
        GuardedFormat(Tr("Restoring mail data to \"%s\" will overwrite all existing mails of profile \"%s\"!"), target,
                      profileName),
        TMsgDlgType::mtWarning, TFontStyles(), {Tr("Other directory"), Tr("Continue")},
        Tr("Clear mail profile completely prior to restoring"), 0, kChoiceOptionChecked | 1);
    // Has to come before the bits are taken apart: a -1, for example, has all bits set and would
    // read as a ticked option with button 255.
    if (answer < 0)
        return;
    bool clear = (answer & kChoiceOptionChecked) != 0;
    // Button 0 asks for another folder; the tick from the first box is passed along and holds
    // unless a second question replaces it.
    if ((answer & 0xFF) == 0 && !SelectRestoreTarget(title, source, target, clear))
        return;

    if (!WriteRestoreTask(source, target, clear, dataForm))
        return;
    // Left until all choices are made, so that little time remains for Thunderbird to be started
    // again before the run.
    if (!WaitForThunderbirdClosed(Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
                                      + Tr("to start the restore!"),
                                  Tr("Thunderbird is still running - ") + Tr("restore aborted!")))
        return;
    const QString cmdLine = ChildCommandWord(VlPath) + QLatin1Char(' ') + ChildCommandWord(ReTaskName)
        + QStringLiteral(" /hide") + ChildCommandSwitch(QStringLiteral("prompt"), RestorePrompt)
        + QStringLiteral(" /restore");
    const int result = RunMainProgram(cmdLine);
    // Thunderbird is sent to the other folder only when the data is there.
    if (result == 0 && !SamePath(target, MailDir)) {
        // Set before UpdateProfilesIni, which writes the value of MailDir into the profile's
        // entry.
        MailDir = target;
        Changed = true;
        UpdateProfilesIni();
    }
}

void TMainForm::MoveClick()
{
    ShowErrorsOf([this] { DoMove(); }, DialogPos());
}

// Moves the profile folder and then changes Thunderbird's list, in that order, so the list never
// names a folder without the data. Until MoveNoReplace is called every exit leaves the profile
// where it was.
void TMainForm::DoMove()
{
    if (!RefreshProfile())
        return;
    if (!ConfirmBoxAt(DialogPos(), Tr("Move mail data of the selected profile to a different location?"),
                      TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
        return;
    if (!WaitForThunderbirdClosed(Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
                                      + Tr("to move mail data!"),
                                  Tr("Thunderbird is still running - ") + Tr("cannot move mail data!")))
        return;
    // Kept because MailDir is overwritten after the move, while the messages and the final mkpath
    // still need the old place.
    const QString oldDir = WithoutTrailingSlash(MailDir);

    const QString documents = WithoutTrailingSlash(DocumentsDirectory());
    QString proposal = documents + QStringLiteral("/Mail");
    bool proposalMade = false;
    if (SamePath(proposal, oldDir))
        proposal = documents;
    else if (!QFileInfo(proposal).isDir()) {
        // Remembers whether the folder was created here, as only then may it be removed again.
        proposalMade = QDir().mkpath(proposal);
        if (!proposalMade)
            proposal = documents;
    }
    // A proposal made only for the dialog goes again unless it is used.
    const auto dropProposal = [&](const QString &AKeep) {
        // rmdir removes empty folders only, so a proposal in which the user made a subfolder in
        // the dialog stays.
        if (proposalMade && !SamePath(AKeep, proposal))
            QDir().rmdir(proposal);
    };

    QString dir = WithTrailingDelimiter(proposal);
    if (!SelectDirectory(Tr("Select new mail folder"), false, false, TbApp, dir)) {
        // An empty path never equals the proposal, so a folder made for the dialog is removed on
        // cancel.
        dropProposal(QString());
        return;
    }
    const QString newDir = WithoutTrailingSlash(dir);
    dropProposal(newDir);
    if (SamePath(newDir, oldDir)) {
        ShowError(Tr("The source directory is the same as the destination directory") + QStringLiteral(":\r\n") + newDir);
        return;
    }
    // A folder cannot be moved into itself, as from "/m/p" to "/m/p/new".
    if (IsBelow(newDir, oldDir)) {
        ShowError(GuardedFormat(Tr("The selected directory \"%s\" lies inside the mail profile!"), newDir));
        return;
    }
    // Noted before anything is created: the exits below use it to put back an empty folder that
    // was there or remove one made here.
    const bool existed = QFileInfo(newDir).isDir();
    if (existed && !IsEmptyDir(newDir)) {
        ShowError(GuardedFormat(Tr("The selected directory \"%s\" is not empty!"), newDir));
        return;
    }
    if (!existed && QFileInfo::exists(newDir)) {
        ShowError(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), newDir));
        return;
    }
    // Shows that the place is writable and creates missing parents, which remain when the folder
    // itself is removed before the move.
    if (!existed && !QDir().mkpath(newDir)) {
        ShowError(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), newDir));
        return;
    }
    // Thunderbird may have been started while the folder was chosen.
    if (IsThunderbirdRunning(MailDir)) {
        if (!existed)
            QDir().rmdir(newDir);
        ShowError(Tr("Thunderbird is still running - ") + Tr("cannot move mail data!"));
        return;
    }
    // The move never replaces anything: the empty folder goes first, so the
    // profile folder takes its place under its name.
    QDir().rmdir(newDir);
    bool newComplete = false;
    const uint32_t code = MoveNoReplace(oldDir, newDir, &newComplete);
    // Only here did the move fail outright: the old folder still counts, so MailDir and the list
    // stay untouched. A non-zero code with newComplete set goes on below.
    if (code != 0 && !newComplete) {
        if (existed)
            QDir().mkpath(newDir);
        ShowError(GuardedFormat(Tr("Error moving mail data from \"%s\"\r\nto \"%s\""), oldDir, newDir)
                  + QStringLiteral("\r\n") + SystemErrorMessage(code));
        return;
    }
    // A copy to another file system that is whole but left part of the old
    // folder behind: the new folder holds the only complete data, so
    // Thunderbird is sent there all the same.
    MailDir = newDir;
    Changed = true;
    // The result is kept instead of returning at once, since the messages below must tell where
    // the data now lies even when the list could not be written.
    const bool listed = UpdateProfilesIni();
    if (newComplete) {
        QString text = GuardedFormat(Tr("Mail data was copied to \"%s\",\r\nbut the old folder \"%s\" could not be "
                                        "removed completely"),
                                     newDir, oldDir)
            + QStringLiteral(":\r\n") + SystemErrorMessage(code);
        if (!listed)
            text += QStringLiteral("\r\n\r\n")
                + GuardedFormat(Tr("Thunderbird's profile list could not be updated: the profile now lies in \"%s\"."),
                                newDir);
        ShowError(text);
        return;
    }
    if (!listed) {
        // The old folder stays absent: an empty one there would make
        // Thunderbird start a new, empty profile in its place.
        ShowError(GuardedFormat(Tr("Mail data was moved from \"%s\"\r\nto \"%s\",\r\nbut Thunderbird's profile list "
                                   "could not be updated: the profile now lies in \"%s\"."),
                                oldDir, newDir, newDir));
        return;
    }
    // Something that still looks for the old folder finds an empty one.
    QDir().mkpath(oldDir);
    ShowInfoBoxAt(DialogPos(),
                  GuardedFormat(Tr("Mail data successfully moved to:\r\n\"%s\""), newDir),
                  TDefaultMonitor::dmActiveForm);
}

} // namespace vl::MvMain
