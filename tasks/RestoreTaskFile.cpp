// The restore task file (".rsj"), the program's restore defaults and the
// snapshot that keeps interactive settings while a task file is loaded.
//
// Task files are UTF-16LE INI text written by TUnicodeIniFile through a
// temporary file and a rename: a save that fails leaves the previous file
// and keeps the task changed, so nobody is told it was saved.
#include "tasks/RestoreDialog.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskKindFrame.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/model/MailSettings.h"
#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StoredDates.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/Encryption.h"
#include "engine/PasswordCipher.h"
#include "ui/ValueDialogViews.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vl {

namespace {

// Program settings and restore task files share this section and many of its keys, which
// ReadSharedKeys reads for both, so a key renamed in one writer must be renamed in the other and
// in the reader. RestoreDir reads kGlobal and kUser from a backup task instead, and the two
// history sections belong to the program settings.
const QString kRestore = QStringLiteral("Restore");
const QString kGlobal = QStringLiteral("Global");
const QString kFtp = QStringLiteral("Ftp");
const QString kUser = QStringLiteral("User");
const QString kSourceHistory = QStringLiteral("RSource");
const QString kDestHistory = QStringLiteral("RDestination");
const QString kTaskExt = QStringLiteral("rsj");
constexpr int kHistoryCount = 50;
// The highest age mode accepted. The date check, the load and CheckRunKeys use this one limit, so
// they agree on which Mode values count as valid.
constexpr int kLastAgeMode = 11;

// An integer key that must lie in AMin..AMax; ADefault otherwise.
int ReadRange(const TMemIniFile &AIni, const QString &AKey, int ADefault, int AMin, int AMax)
{
    // A value outside the range is replaced, not clamped: Overwrite=7 read with default 2 and
    // range 0..2 gives 2, and so does Overwrite=-1.
    const int value = AIni.ReadInteger(kRestore, AKey, ADefault);
    return value < AMin || value > AMax ? ADefault : value;
}

// The backup form of a task file must fit its location: read as another
// form, the task would restore the archive itself as one file, or the whole
// folder around it, so a file where they disagree is refused (a server
// holds separate files only and names no local location).
void CheckBackupForm(const TMemIniFile &AIni, const QString &AFileName)
{
    const QString key = QStringLiteral("RestoreMode");
    // For a server the form in the file does not matter, since LoadTaskFile sets kRestSeparate for
    // it anyway.
    if (AIni.ReadBool(kRestore, QStringLiteral("FtpBackup"), false))
        return;
    // The same fallback from Source to SourceDir as in ReadSharedKeys, so the check judges the
    // location that the load will use.
    QString source = AIni.ReadString(kRestore, QStringLiteral("Source"), QString());
    if (source.isEmpty())
        source = AIni.ReadString(kRestore, QStringLiteral("SourceDir"), QString());
    // Read as text, because an integer read with a default would hide a value such as "abc". A
    // missing key counts as "0"; a key that does not read as a number is refused with its text
    // quoted.
    const QString text = AIni.ReadString(kRestore, key, QStringLiteral("0"));
    bool number = false;
    const int form = text.trimmed().toInt(&number);
    QString cause;
    // The range is tested first, so RestoreFormFitsSource sees valid forms here and the message
    // names the real cause.
    if (!number || form < kRestSeparate || form > kRestSingleZip)
        cause = GuardedFormat(Tr("[%s] %s=\"%s\" is no valid backup form"), kRestore, key, text);
    else if (!RestoreFormFitsSource(form, source))
        cause = form != kRestSeparate
                    ? GuardedFormat(Tr("[%s] %s=%s needs a zip archive as source, not \"%s\""), kRestore, key, text,
                                    source)
                    : GuardedFormat(Tr("[%s] %s=%s restores separate files from a folder, not from the archive \"%s\""),
                                    kRestore, key, text, source);
    if (!cause.isEmpty())
        throw ETaskFileInvalid(AFileName, cause);
}

// The task file read and checked as opening it in the window checks it:
// raises when it cannot be read, was cut short, holds a date that selects
// and does not read, or a form that does not fit its location.
TUnicodeIniFile ReadRestoreTaskChecked(const QString &AFileName)
{
    TUnicodeIniFile ini = ReadCheckedTaskFile(AFileName, QString());
    // The mode goes through the same range check as in LoadTaskFile. An out-of-range Mode=12
    // becomes 0 in both places, so the date is judged for the mode that will really be set.
    CheckTaskDate(ini, kRestore, AgeModeUsesDate(ReadRange(ini, QStringLiteral("Mode"), 0, 0, kLastAgeMode)));
    CheckBackupForm(ini, AFileName);
    return ini;
}

} // namespace

// Shared by the check of a task file and by SourceFitsForm, so saving and opening apply one rule.
// The disk is asked only for separate files with a zip name: "D:\Old.zip" passes there if it is an
// existing folder, and fails if it is a file or does not exist.
bool RestoreFormFitsSource(int AForm, const QString &ASource)
{
    // The zip forms read an archive, separate files a folder (one whose
    // name ends in ".zip" too).
    if (AForm != kRestSeparate)
        return IsZipFile(ASource);
    return !IsZipFile(ASource) || XlDirectoryExists(ResolvedVolumePath(ASource, false), true);
}

// ---- Small helpers ----

void TRestoreDialog::SetTaskCaption(const QString &AFileName)
{
    // With "D:\Tasks\Home.rsj" the caption ends in " - Home"; an empty name leaves the plain
    // title, which is how RestoreSnapshot and RestoreDir drop the name of a task.
    Caption = Tr("Restore files from backup");
    if (!AFileName.isEmpty())
        Caption += QStringLiteral(" - ") + StripExtension(LastPathElement(AFileName));
}

void TRestoreDialog::SetSavedStatus()
{
    // The status and the button change together, so a task that counts as saved offers nothing to
    // save.
    EditStatus = TEditStatus::esSaved;
    bbSave.SetEnabled(false);
}

void TRestoreDialog::SetDriveIdent(const QString &AMask)
{
    // A mask without a question mark gets one at its end: "PC" becomes "PC?", while "PC?" stays as
    // it is. The identifier written to a file can therefore be read back without growing, and an
    // empty mask becomes "?".
    DriveIdent = AMask.contains(QLatin1Char('?')) ? AMask : AMask + QLatin1Char('?');
    UpdateDriveHint();
}

void TRestoreDialog::SetSourceText(const QString &ASource, bool AHistory)
{
    // AHistory is true for locations that come from a task. RestoreSnapshot and the program
    // defaults pass false, so putting the window back adds nothing to the list.
    if (AHistory)
        cbSource.AddItem(ASource);
    cbSource.SetText(ASource);
}

void TRestoreDialog::SetDestText(const QString &ADest, bool AHistory)
{
    if (AHistory)
        cbDest.AddItem(ADest);
    cbDest.SetText(ADest);
}

void TRestoreDialog::SetOrigin(bool AOrigin)
{
    // The button that goes off first, so the one checked runs its handler
    // with its sibling already clear.
    (AOrigin ? rbSelected : rbOrigin).SetChecked(false);
    (AOrigin ? rbOrigin : rbSelected).SetChecked(true);
}

void TRestoreDialog::SetUnpack(int AChoice)
{
    // Bit 0 stands for gz and bit 1 for zip: 0 clears both boxes, 1 ticks gz, 2 ticks zip and 3
    // ticks both. SaveToIni and SaveTaskFile build the same number from the boxes.
    cbGz.SetChecked((AChoice & 1) != 0);
    cbZip.SetChecked((AChoice & 2) != 0);
}

void TRestoreDialog::SetNameFilter(bool ARegular, int AMode, const QString &AText)
{
    SetTaskNameFilter(RFilter, ARegular, AMode, AText);
}

// Fills the controls from the keys that program settings and task files have in common; ATask
// tells which of the two is read. The backup form is returned and not set, because the callers
// must apply it with SetRestMode after the other fields and then put the origin choice back. Both
// callers hold the LoadingTask guard meanwhile.
int TRestoreDialog::ReadSharedKeys(const TMemIniFile &AIni, bool ATask)
{
    // SourceDir is the older key for the location and counts only while Source is missing or
    // empty.
    QString source = AIni.ReadString(kRestore, QStringLiteral("Source"), QString());
    if (source.isEmpty())
        source = AIni.ReadString(kRestore, QStringLiteral("SourceDir"), QString());
    SetSourceText(source, ATask);
    if (!ATask)
        LastSource = source;
    // A task on a server has no local location, but its destination holds.
    if (!ATask || !source.isEmpty() || AIni.ReadBool(kRestore, QStringLiteral("FtpBackup"), false))
        SetDestText(AIni.ReadString(kRestore, QStringLiteral("DestDir"), QString()), ATask);
    SetOrigin(AIni.ReadBool(kRestore, QStringLiteral("Origin"), false));
    edCount.SetValue(AIni.ReadInteger(kRestore, QStringLiteral("TimeCount"), 0));
    dtpDate.SetDateTime(ReadTaskDate(AIni, kRestore));
    // Without the key the value is 1, so gz files are unpacked and zip files are not.
    SetUnpack(AIni.ReadInteger(kRestore, QStringLiteral("UnCompress"), 1));
    cbNoDecrypt.SetChecked(AIni.ReadBool(kRestore, QStringLiteral("NoDecrypt"), false));
    cbSecCopies.SetChecked(AIni.ReadBool(kRestore, QStringLiteral("SecurityCopies"), false));
    ReadSecCopyKeys(AIni, kRestore, TSecKeyForm::skLeftOut);
    const bool regular = AIni.ReadBool(kRestore, QStringLiteral("Regular"), false);
    SetNameFilter(regular, AIni.ReadInteger(kRestore, QStringLiteral("FilterMode"), 0),
                  AIni.ReadString(kRestore, QStringLiteral("Filter"), QString()));
    // A span below 1 is replaced by 2, so 0 and -3 both give 2, while 1 is kept. DeltaTime is at
    // least 1 after this.
    const int timespan = AIni.ReadInteger(kRestore, QStringLiteral("Timespan"), 2);
    DeltaTime = timespan < 1 ? 2 : timespan;
    // Only an archive can be read as zip archives.
    return IsZipFile(source) ? ReadRange(AIni, QStringLiteral("RestoreMode"), kRestSeparate, kRestSeparate, kRestSingleZip)
                             : kRestSeparate;
}

void TRestoreDialog::WriteFilterKeys(TMemIniFile &AIni) const
{
    // SaveToIni and SaveTaskFile both write the name filter here, and ReadSharedKeys reads the
    // same three keys. The mode is stored as its number, so renumbering the modes would change the
    // meaning of existing files.
    AIni.WriteBool(kRestore, QStringLiteral("Regular"), RFilter.Regular());
    AIni.WriteInteger(kRestore, QStringLiteral("FilterMode"), int(RFilter.Mode()));
    AIni.WriteString(kRestore, QStringLiteral("Filter"), RFilter.GetFilter());
}

// ---- Program defaults ----

void TRestoreDialog::Init(const QString &AIniName)
{
    cbSource.SetMaxItems(kHistoryCount);
    cbDest.SetMaxItems(kHistoryCount);
    // The settings are read when a file name arrives for the first time, and on each call while
    // ProgDirIniName is set. Any other call leaves the location, dates and filter as they are and
    // just runs the loop at the end.
    if ((FIniName.isEmpty() && !AIniName.isEmpty()) || !ProgDirIniName.isEmpty()) {
        FIniName = AIniName;
        const TUnicodeIniFile ini = ReadWindowSettings(AIniName);
        cbSource.LoadFromIni(ini, kSourceHistory);
        cbDest.LoadFromIni(ini, kDestHistory);
        // Marks the changes below as a load, not as input by the user; the flag goes back when the
        // block ends.
        TFlagGuard loading(LoadingTask);
        const int mode = ReadSharedKeys(ini, false);
        // Taken before SetRestMode, which may move the choice between the original place and a
        // selected folder. It is put back afterwards except for the single archive, which keeps
        // what SetRestMode chose.
        const bool origin = rbOrigin.Checked();
        // The overwrite choice, the age mode and the drive identifier start from values given
        // here, not from what ReadSharedKeys has read.
        rgOverwrite.SetItemIndex(1);
        SetAgeMode(0);
        SetDriveIdent(ProgramDriveId());
        SetRestMode(mode, true);
        if (mode != kRestSingleZip)
            SetOrigin(origin);
    }
    // Runs on every call, whether or not the settings were read, so these options start unticked
    // until a task sets them.
    for (TCheckBoxState *box : {&cbCreationTime, &cbPermissions, &cbSummary, &cbAltStreams, &cbJunctions,
                                &cbEmptyDirs, &cbArchBit, &cbSync})
        box->SetChecked(false);
}

void TRestoreDialog::SaveToIni()
{
    WriteProgramSettings([this](TUnicodeIniFile &ini) {
        cbSource.SaveToIni(ini, kSourceHistory, true);
        cbDest.SaveToIni(ini, kDestHistory, true);
        // Emptied before it is filled, so a key that is no longer written does not linger in the
        // section. The histories lie in sections of their own and are not touched by this.
        ini.EraseSectionValues(kRestore);
        ini.WriteString(kRestore, QStringLiteral("Source"), cbSource.Text());
        ini.WriteString(kRestore, QStringLiteral("DestDir"), cbDest.Text());
        ini.WriteInteger(kRestore, QStringLiteral("Overwrite"), rgOverwrite.ItemIndex());
        ini.WriteInteger(kRestore, QStringLiteral("Mode"), AgeMode);
        ini.WriteInteger(kRestore, QStringLiteral("TimeCount"), int(edCount.Value()));
        ini.WriteString(kRestore, QStringLiteral("Date"), StoredDateText(dtpDate.DateTime()));
        ini.WriteInteger(kRestore, QStringLiteral("RestoreMode"), RestMode);
        ini.WriteBool(kRestore, QStringLiteral("Origin"), rbOrigin.Checked());
        // The reverse of SetUnpack: with both boxes ticked, 1 and 2 combine to 3.
        ini.WriteInteger(kRestore, QStringLiteral("UnCompress"), (cbGz.Checked() ? 1 : 0) | (cbZip.Checked() ? 2 : 0));
        ini.WriteBool(kRestore, QStringLiteral("NoDecrypt"), cbNoDecrypt.Checked());
        ini.WriteBool(kRestore, QStringLiteral("SecurityCopies"), cbSecCopies.Checked());
        WriteSecCopyKeys(ini, kRestore, TSecKeyForm::skLeftOut);
        WriteFilterKeys(ini);
        ini.WriteInteger(kRestore, QStringLiteral("Timespan"), DeltaTime);
        ini.WriteBool(kRestore, QStringLiteral("IgnoreDst"), DstIgnore);
        ini.WriteString(kRestore, QStringLiteral("DriveId"), DriveIdent);
    });
}

// ---- Task files ----

void TRestoreDialog::LoadTaskFile(const QString &FileName)
{
    // Read and checked first: a file that is refused changes nothing.
    const TUnicodeIniFile ini = ReadRestoreTaskChecked(FileName);
    // A second task loaded over the first must not become what the window
    // returns to.
    if (!LoadedTask)
        TakeSnapshot();
    // Must come after TakeSnapshot, which records this flag for the return to the window's own
    // settings. The load then starts from the local state even if the previous task was on a
    // server; SetFtpSource further down applies what this file says.
    RsFtp = false;
    {
        TFlagGuard loading(LoadingTask);
        // The form is held back until the other fields are filled. It may still be overruled below
        // if the task turns out to be on a server.
        const int mode = ReadSharedKeys(ini, true);
        const bool origin = rbOrigin.Checked();
        // A missing or invalid value gives 2 here, while the program's own default set in Init is
        // 1.
        rgOverwrite.SetItemIndex(ReadRange(ini, QStringLiteral("Overwrite"), 2, 0, 2));
        const int ageMode = ReadRange(ini, QStringLiteral("Mode"), 0, 0, kLastAgeMode);
        MaxDate = Today();
        // Without the key, the low three bits of the current mode are kept: a ProtMode of 18 falls
        // back to 2. The result thus depends on what the caller left in ProtMode, which
        // RestoreTask sets just before loading.
        ProtMode = ini.ReadInteger(kRestore, QStringLiteral("LogFile"), ProtMode & 7);
        TaskLogName = ini.ReadString(kRestore, QStringLiteral("LogName"), QString());
        // The one option in this group that is on when its key is missing; the others are off.
        cbCreationTime.SetChecked(ini.ReadBool(kRestore, QStringLiteral("CreationTime"), true));
        cbPermissions.SetChecked(ini.ReadBool(kRestore, QStringLiteral("CopyPermissions"), false));
        cbJunctions.SetChecked(ini.ReadBool(kRestore, QStringLiteral("AllowJunctions"), false));
        cbSummary.SetChecked(ini.ReadBool(kRestore, QStringLiteral("CopySummary"), false));
        cbAltStreams.SetChecked(ini.ReadBool(kRestore, QStringLiteral("CopyAltStreams"), false));
        cbEmptyDirs.SetChecked(ini.ReadBool(kRestore, QStringLiteral("EmptyDirs"), false));
        cbArchBit.SetChecked(ini.ReadBool(kRestore, QStringLiteral("ArchBit"), false));
        cbSync.SetChecked(ini.ReadBool(kRestore, QStringLiteral("SyncMode"), false));
        DefPwd = LoadedTaskPassword(ini.ReadStoredText(kRestore, QStringLiteral("Password"), QString()));
        // A missing key and an identifier that fails the check both leave the current DriveIdent
        // in place.
        const QString driveId = ini.ReadString(kRestore, QStringLiteral("DriveId"), DriveIdent);
        // The identifier names a folder of the backup: never a path.
        SetDriveIdent(TBackupTaskModel::IsValidDriveId(driveId) ? driveId : DriveIdent);
        DstIgnore = ini.ReadBool(kRestore, QStringLiteral("IgnoreDst"), false);
        // This result decides on the form, the source fields and the URL shown below, so the
        // connection keys must be read before those steps.
        const bool ftp = ReadConnectionKeys(ini, kRestore);
        cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
        ClearDest = ini.ReadBool(kRestore, QStringLiteral("ClearDest"), false);
        RJobName = FileName;
        // From now on another LoadTaskFile leaves the snapshot alone, until RestoreSnapshot or
        // RestoreDir clears the flag.
        LoadedTask = true;

        // A server holds separate files only, whatever the file says.
        const int form = ftp ? kRestSeparate : mode;
        SetRestMode(form, true);
        // Archives per folder may go back to their own places too.
        if (form != kRestSingleZip)
            SetOrigin(origin);
        // Set after the date, the count and MaxDate, so the mode meets the values of this task and
        // not those of the one before.
        SetAgeMode(ageMode);
        UpdateFilterText();
        UpdateSecTexts();
        UpdateLogModeText();
        UpdatePasswordButton();
        SetFtpSource(ftp);
        if (ftp)
            edFtp.SetText(FtpDestinationUrl(FtpPar));
    }
    // Comes after the controls are filled, so whatever status the filling left behind, a task just
    // loaded ends as saved.
    SetSavedStatus();
}

void TRestoreDialog::CheckRunKeys(const QString &FileName)
{
    // Checks that the keys a run depends on are present, where the window would fall back on
    // defaults. It works on its own copy of the file and assigns nothing in the dialog. The date
    // and the fit of form and location are not tested here; CheckTaskFile does that.
    const TUnicodeIniFile ini = ReadCheckedTaskFile(FileName, QString());
    // Without these a run would take a default for where it reads or
    // writes: an empty destination, or the old key's place.
    const bool ftp = ini.ReadBool(kRestore, QStringLiteral("FtpBackup"), false);
    // A server task must name its host. A local task passes with either location key: if SourceDir
    // exists Source is not asked for, otherwise Source must be there.
    if (ftp)
        RequireTaskKey(ini, FileName, kFtp, QStringLiteral("Host"));
    else if (!ini.ValueExists(kRestore, QStringLiteral("SourceDir")))
        RequireTaskKey(ini, FileName, kRestore, QStringLiteral("Source"));
    const QString source = ini.ReadString(kRestore, QStringLiteral("Source"), QString());
    // One archive has no original place to go back to, so it needs DestDir even with Origin=1. A
    // folder as source with Origin=1 does without it.
    const bool singleZip = !ftp && IsZipFile(source)
                           && ini.ReadInteger(kRestore, QStringLiteral("RestoreMode"), kRestSeparate) == kRestSingleZip;
    if (singleZip || !ini.ReadBool(kRestore, QStringLiteral("Origin"), false))
        RequireTaskKey(ini, FileName, kRestore, QStringLiteral("DestDir"));
    // What decides what a restore overwrites must stand in the file: the
    // overwrite mode and the form of the backup. Every other key takes the
    // format's default; a Mode that is there but does not read or lies out
    // of range is damage.
    const QList<TRangedTaskKey> deciding{{QStringLiteral("Overwrite"), 0, 2},
                                         {QStringLiteral("RestoreMode"), kRestSeparate, kRestSingleZip}};
    // Both lists are joined before the refusal, so one pass covers the selection keys as well as
    // the overwrite mode and the form.
    RefuseMissingTaskKeys(FileName, MissingSelectionKeys(ini, kRestore, kLastAgeMode, false, false)
                                        + MissingRangedTaskKeys(ini, kRestore, kRestore, deciding));
}

// Answers for the current controls and tells the user why when they do not fit. A false result has
// already been shown, so SaveTaskFile returns without a message of its own.
bool TRestoreDialog::SourceFitsForm()
{
    // A server holds separate files only and names no local location.
    const QString source = cbSource.Text();
    if (RsFtp || RestoreFormFitsSource(RestMode, source))
        return true;
    // Three cases: separate files with an archive as location, a zip form with no location at all,
    // and a zip form with a location that is no archive.
    const QString message =
        RestMode == kRestSeparate
            ? GuardedFormat(Tr("Separated files are restored from a directory, not from the zip archive \"%s\"."),
                            source)
                  + QStringLiteral("\r\n") + Tr("Select the directory, or the backup form of the archive.")
        : source.isEmpty() ? Tr("Select the zip archive to restore from.")
                           : GuardedFormat(Tr("\"%s\" is no zip archive."), source) + QStringLiteral("\r\n")
                                 + Tr("Select the zip archive to restore from, or the backup form \"Separated files\".");
    ShowErrorBoxAt(BottomRightOf(cbSource), message, TDefaultMonitor::dmActiveForm);
    return false;
}

void TRestoreDialog::CheckTaskFile(const QString &FileName)
{
    // The file's content is dropped; what counts is whether reading it raises. Using the same
    // function as LoadTaskFile keeps a check and a later load in agreement.
    ReadRestoreTaskChecked(FileName);
}

bool TRestoreDialog::SaveTaskFile(const QString &FileName)
{
    // The window never writes a task that it would refuse to open.
    if (!SourceFitsForm())
        return false;
    // The first callback fills the keys. The snapshot and the saved status are handed over as
    // callbacks rather than run here, because a save that fails must leave the task marked as
    // changed.
    return WriteTaskFile(
        FileName, RJobName,
        [this](TUnicodeIniFile &ini) {
            // Both sections are emptied first, so a key left out this time cannot survive from
            // earlier content. Password depends on this: it is not written when DefPwd is empty.
            ini.EraseSection(kGlobal);
            ini.EraseSection(kRestore);
            ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
            ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
            const auto writeBool = [&](const char *AKey, bool AValue) {
                ini.WriteBool(kRestore, QLatin1String(AKey), AValue);
            };
            const auto writeInt = [&](const char *AKey, int AValue) {
                ini.WriteInteger(kRestore, QLatin1String(AKey), AValue);
            };
            // The location goes to Source alone; SourceDir is read but not written.
            ini.WriteString(kRestore, QStringLiteral("Source"), cbSource.Text());
            ini.WriteString(kRestore, QStringLiteral("DestDir"), cbDest.Text());
            writeBool("Origin", rbOrigin.Checked());
            writeInt("Overwrite", rgOverwrite.ItemIndex());
            writeInt("Mode", AgeMode);
            writeInt("TimeCount", int(edCount.Value()));
            ini.WriteString(kRestore, QStringLiteral("Date"), StoredDateText(dtpDate.DateTime()));
            // SourceFitsForm has just confirmed this form for a local source, so CheckBackupForm
            // accepts the pair when the file is opened again.
            writeInt("RestoreMode", RestMode);
            writeInt("LogFile", ProtMode);
            ini.WriteString(kRestore, QStringLiteral("LogName"), TaskLogName);
            writeBool("CreationTime", cbCreationTime.Checked());
            writeBool("CopyPermissions", cbPermissions.Checked());
            writeBool("AllowJunctions", cbJunctions.Checked());
            writeBool("CopySummary", cbSummary.Checked());
            writeBool("CopyAltStreams", cbAltStreams.Checked());
            writeBool("EmptyDirs", cbEmptyDirs.Checked());
            writeBool("ArchBit", cbArchBit.Checked());
            writeBool("SyncMode", cbSync.Checked());
            writeInt("UnCompress", (cbGz.Checked() ? 1 : 0) | (cbZip.Checked() ? 2 : 0));
            writeBool("NoDecrypt", cbNoDecrypt.Checked());
            if (!DefPwd.isEmpty())
                ini.WriteStoredText(kRestore, QStringLiteral("Password"), StoredTaskPassword(DefPwd));
            writeBool("SecurityCopies", cbSecCopies.Checked());
            WriteSecCopyKeys(ini, kRestore, TSecKeyForm::skLeftOut);
            WriteFilterKeys(ini);
            ini.WriteString(kRestore, QStringLiteral("DriveId"), DriveIdent);
            writeInt("Timespan", DeltaTime);
            writeBool("IgnoreDst", DstIgnore);
            WriteConnectionKeys(ini, kRestore, RsFtp);
        },
        [this] { TakeSnapshot(); }, [this] { SetSavedStatus(); });
}

// ---- Snapshot ----

void TRestoreDialog::TakeSnapshot()
{
    // Records the interactive settings that a task would overwrite. A setting added here must also
    // be put back in RestoreSnapshot. Options that belong to a task alone, such as the password,
    // mail and copy options, are left out because RestoreSnapshot resets them.
    TROptions &o = ROptions;
    o.Source = cbSource.Text();
    o.Dest = cbDest.Text();
    o.Overwrite = rgOverwrite.ItemIndex();
    o.RAMode = AgeMode;
    o.TmCount = int32_t(edCount.Value());
    o.PMode = ProtMode;
    o.Ftp = RsFtp;
    o.DTime = DeltaTime;
    o.RMode = RestMode;
    o.Date = dtpDate.DateTime();
    o.DIgnore = DstIgnore;
    o.RegExp = RFilter.Regular();
    o.Org = rbOrigin.Checked();
    o.SecEnabled = cbSecCopies.Checked();
    o.GzPack = cbGz.Checked();
    o.ZipPack = cbZip.Checked();
    // The field holds the state of the "no decrypt" box, so true means that files are not
    // decrypted. RestoreSnapshot reads it in the same sense; negating one side would flip the
    // option.
    o.Decrypt = cbNoDecrypt.Checked();
    o.ResArc = cbArchBit.Checked();
    o.Bak = BakSec;
    o.Sync = SyncSec;
    o.FilterMode = RFilter.Mode();
    o.DrvId = DriveIdent;
    o.FilterString = RFilter.GetFilter();
    o.FFtpPar = FtpPar;
}

void TRestoreDialog::RestoreSnapshot()
{
    // Works on a copy, so the values stay the same throughout even if something run by the
    // changing controls takes a new snapshot.
    const TROptions o = ROptions;
    TFlagGuard loading(LoadingTask);
    SetSourceText(o.Source, false);
    SetDestText(o.Dest, false);
    rgOverwrite.SetItemIndex(o.Overwrite);
    edCount.SetValue(o.TmCount);
    dtpDate.SetDateTime(o.Date);
    SetOrigin(o.Org);
    cbArchBit.SetChecked(o.ResArc);
    cbGz.SetChecked(o.GzPack);
    cbZip.SetChecked(o.ZipPack);
    cbNoDecrypt.SetChecked(o.Decrypt);
    cbSecCopies.SetChecked(o.SecEnabled);
    BakSec = o.Bak;
    SyncSec = o.Sync;
    SetNameFilter(o.RegExp, int(o.FilterMode), o.FilterString);
    SetDriveIdent(o.DrvId);
    DeltaTime = o.DTime;
    DstIgnore = o.DIgnore;
    ProtMode = o.PMode;
    // Put back before the source is switched, so SetFtpSource meets the window's own connection
    // and not that of the task.
    FtpPar = o.FFtpPar;
    // A task on a server leaves the window's own location as it was.
    if (RsFtp != o.Ftp)
        SetFtpSource(o.Ftp);
    // What only a task holds.
    for (TCheckBoxState *box : {&cbCreationTime, &cbPermissions, &cbSummary, &cbAltStreams, &cbJunctions,
                                &cbEmptyDirs, &cbSync})
        box->SetChecked(false);
    MailMode = TMailMode::mmNone;
    cbSendMail.SetChecked(false);
    // The password came with the task and must not carry over to what the window does next.
    DefPwd.clear();
    ClearDest = false;
    // The next LoadTaskFile takes a fresh snapshot again.
    LoadedTask = false;
    // The form may change the origin choice set earlier, so that choice is applied once more below
    // unless the form is the single archive.
    SetRestMode(o.RMode, true);
    if (o.RMode != kRestSingleZip)
        SetOrigin(o.Org);
    SetAgeMode(o.RAMode);
    UpdateFilterText();
    UpdateSecTexts();
    UpdateLogModeText();
    UpdatePasswordButton();
    SetTaskCaption(QString());
}

// ---- Asking to save, loading and saving dialogs ----

TTaskFileCommands TRestoreDialog::FileCommands()
{
    // The values fill TTaskFileCommands by position, so their order must follow its fields. The
    // callbacks capture this dialog, so the result must not be used after the dialog is gone. The
    // file dialogs start in the folder of the open task, or in TaskFolder when there is none.
    return {RJobName,
            EditStatus,
            Tr("Save restore task"),
            Tr("Load restore task"),
            Tr("Save restore task"),
            TaskFileFilter(Tr("Restore tasks|*.%s"), kTaskExt),
            kTaskExt,
            RJobName.isEmpty() ? TaskFolder : ParentDirectory(RJobName),
            BottomRightOf(gbRestoreOf),
            [this](const QString &AFile) { LoadTaskFile(AFile); },
            [this](const QString &AFile) { return SaveTaskFile(AFile); },
            [this] { SetSavedStatus(); },
            [this](const QString &AFile) { SetTaskCaption(AFile); }};
}

// ---- Opening the window ----

QString TRestoreDialog::RestoreDir(const QString &BuTask)
{
    // Cleared first, so the returned name is empty unless a task is saved while the window is
    // open.
    SavedTaskName.clear();
    QString location, dest, driveId = ProgramDriveId();
    int form = kRestSeparate;
    // Used when no backup task can be read: zip archives are unpacked, gz files are not.
    int unpack = 2;
    bool ftp = false;
    // The connection and the account may still hold values of an earlier opening. They are emptied
    // even if BuTask turns out to be unreadable.
    ResetFtpParams(FtpPar);
    UserAccount.clear();
    UserPwd.clear();
    BuJobName.clear();
    const std::optional<TUnicodeIniFile> ini = ReadBackupTaskFile(BuTask);
    if (ini) {
        BuJobName = BuTask;
        ftp = ini->ReadBool(kGlobal, QStringLiteral("FtpBackup"), false);
        if (ftp)
            LoadFtpParamsFromIni(*ini, kFtp, FtpPar);
        const QString destination = ini->ReadString(kGlobal, QStringLiteral("Destination"), QString());
        // Only the first source folder of the backup is consulted. Without one the documents
        // folder stands in, so the cases below have a path to work with.
        const QString source =
            ExpandFolderPlaceHolders(ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), DocumentsDirectory()));
        // Compress off gives 0, Compress with CompressAsZip gives 2, and Compress alone gives 1,
        // the numbers SetUnpack expects.
        unpack = !ini->ReadBool(kGlobal, QStringLiteral("Compress"), false)          ? 0
                 : ini->ReadBool(kGlobal, QStringLiteral("CompressAsZip"), false) ? 2
                                                                                   : 1;
        // A negative mode counts as 0. Numbers above 7 land in the default branch and are treated
        // as 7.
        const int destMode = std::max(ini->ReadInteger(kGlobal, QStringLiteral("DestMode"), 0), 0);
        const QString taskDriveId = ini->ReadString(kGlobal, QStringLiteral("DriveId"), driveId);
        if (TBackupTaskModel::IsValidDriveId(taskDriveId))
            driveId = taskDriveId;
        const QString zipName = ini->ReadString(kGlobal, QStringLiteral("ZipName"), QStringLiteral("VL-Zip")) + QStringLiteral(".zip");
        // Where the backup's layout put what came from the source.
        switch (destMode) {
        // The layout gives no single folder to restore to, so dest stays empty and the original
        // place is chosen further down.
        case 0:
            location = destination;
            break;
        case 1:
            location = BuildTargetDir(1, driveId, destination, source);
            dest = source;
            break;
        case 2:
            location = destination;
            dest = source;
            break;
        // The backup holds the source folder itself, so its parent is the target: for
        // "C:\Data\Docs" the files go to "C:\Data", and the folder Docs comes from the backup.
        // Using the source would nest Docs in Docs.
        case 3:
            location = destination;
            dest = ParentDirectory(source);
            break;
        // One archive for the whole backup, with paths counted from the drive, so the drive of the
        // first source is the target.
        case 4:
            location = WithTrailingDelimiter(destination) + zipName;
            dest = DriveOfPath(source);
            form = kRestSingleZip;
            // The archive is named after the source folder: "C:\Data\Docs" saved to "D:\Bak" is
            // looked for as "D:\Bak\Docs.zip" and restored to "C:\Data\Docs".
            break;
        case 5:
            location = WithTrailingDelimiter(destination) + LastPathElement(source) + QStringLiteral(".zip");
            dest = source;
            form = kRestSingleZip;
            break;
        // An archive per folder, with dest left empty, so these go back to their original places.
        case 6:
            location = WithTrailingDelimiter(BuildTargetDir(6, driveId, destination, source)) + zipName;
            form = kRestZipPerDir;
            break;
        default:
            location = WithTrailingDelimiter(BuildTargetDir(7, driveId, destination, source)) + zipName;
            dest = source;
            form = kRestZipPerDir;
            break;
        }
        ReadTaskSecSettings(*ini, BakSec, SyncSec);
        UserAccount = ini->ReadString(kUser, QStringLiteral("Username"), QString());
        UserPwd = LoadedTaskPassword(ini->ReadStoredText(kUser, QStringLiteral("Password"), QString()));
    } else {
        // Without a backup task the window keeps its current location and proposes the documents
        // folder, which also means that the original place is not preselected.
        location = cbSource.Text();
        dest = DocumentsDirectory();
    }
    UpdatePasswordButton();

    SetAgeMode(0);
    UpdateFilterText();
    UpdateControls();
    SetDriveIdent(driveId);
    SetTaskCaption(QString());
    MaxDate = Today();
    CryptPwd.clear();
    ProtMode = HasLogOption(0x10);
    TaskLogName.clear();
    // The window opens on a new task, not on a file: a later LoadTaskFile takes a snapshot, and
    // saving has no previous name to start from.
    LoadedTask = false;
    RJobName.clear();
    SetUnpack(unpack);

    {
        // The window is not shown yet: nothing asks the user here.
        TFlagGuard loading(LoadingTask);
        if (ftp) {
            SetRestMode(kRestSeparate, true);
            // The directory is cut before its first placeholder, and this must happen before the
            // URL is built so that the field shows the shortened path.
            if (!FtpPar.Directory.isEmpty())
                FtpPar.Directory = PathBeforePlaceHolder(FtpPar.Directory);
            SetFtpSource(true);
            edFtp.SetText(FtpDestinationUrl(FtpPar));
        } else {
            // Cutting at a placeholder can remove the archive's name. The form is still set from
            // the backup task, and the test after this block then asks for an archive.
            SetSourceText(PathBeforePlaceHolder(location), true);
            SetFtpSource(false);
            SetRestMode(form, true);
        }
        if (!dest.isEmpty())
            SetDestText(dest, true);
        // An empty dest leaves the old text in the field and selects the original place instead.
        // This follows SetRestMode, so the choice made here is the one that stands.
        SetOrigin(dest.isEmpty());
    }
    // Set after the fields are filled, so the filling does not count as a change by the user.
    EditStatus = TEditStatus::esNew;
    // A zip form restores the contents of one archive: a location that
    // names none (the archive's name holds a date placeholder, say) is
    // chosen at once, as a change to a zip form asks for it. Still a new
    // task: the choice is part of opening it.
    if (RestMode != kRestSeparate && !RsFtp && !IsZipFile(cbSource.Text())) {
        SelSourceClick();
        EditStatus = TEditStatus::esNew;
    }
    // The window runs inside this callback. SavedTaskName can be set during it, which is why the
    // result is read afterwards; without a callback the method returns an empty name.
    if (OnShowModal)
        OnShowModal();
    Decryption.reset();
    return SavedTaskName;
}

QString TRestoreDialog::RestoreTask(const QString &RestFile)
{
    SavedTaskName.clear();
    // Must be set before the load, which takes the low three bits of this value when the file has
    // no LogFile key.
    ProtMode = HasLogOption(0x10);
    try {
        // A refused file raises before anything is taken over, so the window keeps its former
        // settings, apart from the log mode and the saved name set above. The user sees the reason
        // and the caller gets an empty string.
        LoadTaskFile(RestFile);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
    SetTaskCaption(RestFile);
    CryptPwd.clear();
    if (OnShowModal)
        OnShowModal();
    // Dropped once the window is done, so the next opening does not inherit decryption state from
    // this one.
    Decryption.reset();
    // Returns the name the task was last saved under, or the name it was opened with when it was
    // not saved. An empty result therefore stands for a load that failed, provided RestFile was
    // not empty.
    return SavedTaskName.isEmpty() ? RestFile : SavedTaskName;
}

} // namespace vl
