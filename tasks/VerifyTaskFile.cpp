// The verify task file (".vfj"), the window's own settings in the program
// settings file and the keeping of those settings while a task file is
// loaded.
//
// Task files are UTF-16LE INI text written by TUnicodeIniFile through a
// temporary file and a rename: a save that fails leaves the previous file
// and keeps the task changed, so closing still asks to save it.
#include "tasks/VerifyDialog.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskKindFrame.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "backup/model/MailSettings.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StoredDates.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/PasswordCipher.h"
#include "ui/ValueDialogViews.h"

namespace vl {

namespace {

const QString kVerify = QStringLiteral("Verify");
const QString kGlobal = QStringLiteral("Global");
const QString kFtp = QStringLiteral("Ftp");
const QString kSourceHistory = QStringLiteral("VSource");
const QString kDestHistory = QStringLiteral("VDestination");
const QString kTaskExt = QStringLiteral("vfj");
constexpr int kHistoryCount = 50;
constexpr int kLastAgeMode = 11;

// An integer key of [Verify] that must lie in AMin..AMax; ADefault otherwise.
int ReadRange(const TMemIniFile &AIni, const QString &AKey, int ADefault, int AMin, int AMax)
{
    const int value = AIni.ReadInteger(kVerify, AKey, ADefault);
    return value < AMin || value > AMax ? ADefault : value;
}

// Only an archive can be verified as zip archives.
int ReadVerifyMode(const TMemIniFile &AIni, const QString &ASource)
{
    return IsZipFile(ASource) ? ReadRange(AIni, QStringLiteral("VerifyMode"), kVerifySeparate, kVerifySeparate,
                                          kVerifySingleZip)
                              : kVerifySeparate;
}

} // namespace

// ---- Small helpers ----

void TVerifyDialog::SetTaskCaption(const QString &AFileName)
{
    Caption = WindowCaption(Tr("Verify backed-up files"),
                            AFileName.isEmpty() ? QString() : StripExtension(LastPathElement(AFileName)));
}

// A mask without "?" names no drive folder at all; with the placeholder
// added, a task or setting written that way still finds its drives.
void TVerifyDialog::SetDriveIdent(const QString &AMask)
{
    DriveIdent = AMask.contains(QLatin1Char('?')) ? AMask : AMask + QLatin1Char('?');
    UpdateDriveHint();
}

void TVerifyDialog::SetSourceText(const QString &ASource, bool AHistory)
{
    if (AHistory)
        cbSource.AddItem(ASource);
    cbSource.SetText(ASource);
}

void TVerifyDialog::SetDestText(const QString &ADest, bool AHistory)
{
    if (AHistory && !ADest.isEmpty())
        cbDest.AddItem(ADest);
    cbDest.SetText(ADest);
}

void TVerifyDialog::SetOrigin(bool AOrigin)
{
    const TFlagGuard setting(FSettingControls);
    (AOrigin ? rbtOrigin : rbtSelect).SetChecked(true);
    UpdateCompareControls();
}

void TVerifyDialog::SetNameFilter(bool ARegular, int AMode, const QString &AText)
{
    SetTaskNameFilter(RFilter, ARegular, AMode, AText);
}

// ---- The window's own settings ----

void TVerifyDialog::Init(const QString &AIniName)
{
    cbSource.SetMaxItems(kHistoryCount);
    cbDest.SetMaxItems(kHistoryCount);
    if (FIniName.isEmpty() && (!AIniName.isEmpty() || !ProgDirIniName.isEmpty())) {
        FIniName = AIniName;
        const TUnicodeIniFile ini = ReadWindowSettings(AIniName);
        cbSource.LoadFromIni(ini, kSourceHistory);
        cbDest.LoadFromIni(ini, kDestHistory);
        const TFlagGuard loading(LoadingTask);
        const QString source = ini.ReadString(kVerify, QStringLiteral("Source"), QString());
        SetSourceText(source, true);
        SetDestText(ini.ReadString(kVerify, QStringLiteral("DestDir"), QString()), false);
        // Each session starts with all files, whatever was saved.
        SetAgeMode(0, true);
        reCount.SetValue(ini.ReadInteger(kVerify, QStringLiteral("TimeCount"), 0));
        dpDate.SetDateTime(ReadTaskDate(ini, kVerify));
        UnpackCB.SetChecked(ini.ReadBool(kVerify, QStringLiteral("UnCompress"), true));
        cbDecrypt.SetChecked(ini.ReadBool(kVerify, QStringLiteral("NoDecrypt"), false));
        ProtMode = 0;
        SetDriveIdent(ProgramDriveId());
        ReadSecCopyKeys(ini, kVerify, TSecKeyForm::skNamesOnly);
        SetVerifyMode(ReadVerifyMode(ini, source), true);
        UpdateSecTexts();
        UpdateLogModeText();
    }
    // A single archive has no source folders to compare with.
    if (VerifyMode != kVerifySingleZip)
        SetOrigin(true);
    ZipBase.clear();
}

void TVerifyDialog::SaveToIni()
{
    WriteProgramSettings([this](TUnicodeIniFile &ini) {
        cbSource.SaveToIni(ini, kSourceHistory, true);
        cbDest.SaveToIni(ini, kDestHistory, true);
        ini.EraseSectionValues(kVerify);
        ini.WriteString(kVerify, QStringLiteral("Source"), cbSource.Text());
        ini.WriteString(kVerify, QStringLiteral("DestDir"), cbDest.Text());
        ini.WriteInteger(kVerify, QStringLiteral("Mode"), AgeMode);
        ini.WriteInteger(kVerify, QStringLiteral("TimeCount"), int(reCount.Value()));
        ini.WriteString(kVerify, QStringLiteral("Date"), StoredDateText(dpDate.DateTime()));
        ini.WriteInteger(kVerify, QStringLiteral("VerifyMode"), VerifyMode);
        ini.WriteBool(kVerify, QStringLiteral("UnCompress"), UnpackCB.Checked());
        ini.WriteBool(kVerify, QStringLiteral("NoDecrypt"), cbDecrypt.Checked());
        WriteSecCopyKeys(ini, kVerify, TSecKeyForm::skNamesOnly);
        ini.WriteString(kVerify, QStringLiteral("DriveId"), DriveIdent);
    });
}

// ---- Task files ----

namespace {

// Whether the task compares with the backup's source. The program always
// writes Origin; a file written by hand that names a compare folder
// (DestDir) without it compares with that folder.
bool ReadVerifyOrigin(const TMemIniFile &AIni)
{
    if (AIni.ValueExists(kVerify, QStringLiteral("Origin")))
        return AIni.ReadBool(kVerify, QStringLiteral("Origin"), true);
    return AIni.ReadString(kVerify, QStringLiteral("DestDir"), QString()).trimmed().isEmpty();
}

} // namespace

void TVerifyDialog::LoadFromFile(const QString &FileName)
{
    // Read first: a file that cannot be read, or was cut short, changes
    // nothing.
    const TUnicodeIniFile ini = ReadCheckedTaskFile(FileName, QString());
    // A date that selects what is compared must read, checked before
    // anything changes.
    CheckTaskDate(ini, kVerify, AgeModeUsesDate(ReadRange(ini, QStringLiteral("Mode"), 0, 0, kLastAgeMode)));
    // A second task loaded over the first must not become what the window
    // returns to.
    if (!LoadedTask)
        SaveOptions();
    VfFtp = false;
    {
        const TFlagGuard loading(LoadingTask);
        VJobName = FileName;
        const QString source = ini.ReadString(kVerify, QStringLiteral("Source"), QString());
        SetSourceText(source, true);
        ZipBase = ini.ReadString(kVerify, QStringLiteral("Directory"), QString());
        SetDestText(ini.ReadString(kVerify, QStringLiteral("DestDir"), QString()), true);
        const bool origin = ReadVerifyOrigin(ini);
        const int ageMode = ReadRange(ini, QStringLiteral("Mode"), 0, 0, kLastAgeMode);
        reCount.SetValue(ini.ReadInteger(kVerify, QStringLiteral("TimeCount"), 0));
        MaxDate = Today();
        dpDate.SetDateTime(ReadTaskDate(ini, kVerify));
        const int mode = ReadVerifyMode(ini, source);
        ProtMode = ini.ReadInteger(kVerify, QStringLiteral("LogFile"), ProtMode & 7);
        TaskLogName = ini.ReadString(kVerify, QStringLiteral("LogName"), QString());
        UnpackCB.SetChecked(ini.ReadBool(kVerify, QStringLiteral("UnCompress"), true));
        cbDecrypt.SetChecked(ini.ReadBool(kVerify, QStringLiteral("NoDecrypt"), false));
        DefPwd = LoadedTaskPassword(ini.ReadStoredText(kVerify, QStringLiteral("Password"), QString()));
        ReadSecCopyKeys(ini, kVerify, TSecKeyForm::skNamesOnly);
        SetNameFilter(ini.ReadBool(kVerify, QStringLiteral("Regular"), false),
                      ini.ReadInteger(kVerify, QStringLiteral("FilterMode"), 0),
                      ini.ReadString(kVerify, QStringLiteral("Filter"), QString()));
        const QString driveId = ini.ReadString(kVerify, QStringLiteral("DriveId"), DriveIdent);
        // The identifier names a folder of the backup: never a path.
        SetDriveIdent(TBackupTaskModel::IsValidDriveId(driveId) ? driveId : DriveIdent);
        const bool ftp = ReadConnectionKeys(ini, kVerify);
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
        LoadedTask = true;

        // A server holds separate files only, whatever the file says.
        SetVerifyMode(ftp ? kVerifySeparate : mode, true);
        // A per-folder zip task kept in drive folders may compare with the
        // source: the saved choice stands, so the window shows what an
        // unattended run of the file does.
        if (VerifyMode != kVerifySingleZip)
            SetOrigin(origin);
        SetAgeMode(ageMode, true);
        UpdateFilterText();
        UpdatePasswordButton();
        UpdateSecTexts();
        UpdateLogModeText();
        SetFtpSource(ftp);
    }
    SetEditStatus(TEditStatus::esSaved);
}

void TVerifyDialog::CheckRunKeys(const QString &FileName)
{
    const TUnicodeIniFile ini = ReadCheckedTaskFile(FileName, QString());
    if (ini.ReadBool(kVerify, QStringLiteral("FtpBackup"), false))
        RequireTaskKey(ini, FileName, kFtp, QStringLiteral("Host"));
    else
        RequireTaskKey(ini, FileName, kVerify, QStringLiteral("Source"));
    // The source's own folder needs no compare folder.
    if (!ReadVerifyOrigin(ini))
        RequireTaskKey(ini, FileName, kVerify, QStringLiteral("DestDir"));
    // Every other key takes the format's default; a Mode that is there but
    // does not read or lies out of range is damage.
    RefuseMissingTaskKeys(FileName, MissingSelectionKeys(ini, kVerify, kLastAgeMode, false, false));
}

bool TVerifyDialog::SaveToFile(const QString &FileName)
{
    return WriteTaskFile(
        FileName, VJobName,
        [this](TUnicodeIniFile &ini) {
            ini.EraseSection(kGlobal);
            ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
            ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
            ini.EraseSection(kVerify);
            const auto writeBool = [&](const char *AKey, bool AValue) {
                ini.WriteBool(kVerify, QLatin1String(AKey), AValue);
            };
            const auto writeInt = [&](const char *AKey, int AValue) {
                ini.WriteInteger(kVerify, QLatin1String(AKey), AValue);
            };
            const auto writeText = [&](const char *AKey, const QString &AValue) {
                ini.WriteString(kVerify, QLatin1String(AKey), AValue);
            };
            writeInt("VerifyMode", VerifyMode);
            writeText("Source", cbSource.Text());
            writeText("Directory", VerifyMode == kVerifyZipPerDir ? ZipBase : QString());
            writeText("DestDir", cbDest.Text());
            writeBool("Origin", rbtOrigin.Checked());
            writeInt("Mode", AgeMode);
            writeInt("TimeCount", int(reCount.Value()));
            writeText("Date", StoredDateText(dpDate.DateTime()));
            writeInt("LogFile", ProtMode);
            writeText("LogName", TaskLogName);
            writeBool("UnCompress", UnpackCB.Checked());
            writeBool("NoDecrypt", cbDecrypt.Checked());
            if (!DefPwd.isEmpty())
                ini.WriteStoredText(kVerify, QStringLiteral("Password"), StoredTaskPassword(DefPwd));
            WriteSecCopyKeys(ini, kVerify, TSecKeyForm::skNamesOnly);
            writeBool("Regular", RFilter.Regular());
            writeInt("FilterMode", int(RFilter.Mode()));
            writeText("Filter", RFilter.GetFilter());
            writeText("DriveId", DriveIdent);
            WriteConnectionKeys(ini, kVerify, VfFtp);
        },
        [this] { SaveOptions(); }, [this] { SetEditStatus(TEditStatus::esSaved); });
}

// ---- Asking to save, loading and saving dialogs ----

TTaskFileCommands TVerifyDialog::FileCommands()
{
    return {VJobName,
            EditStatus,
            Tr("Save verify task"),
            Tr("Load verify task"),
            Tr("Save verify task"),
            TaskFileFilter(Tr("Verify tasks|*.%s"), kTaskExt),
            kTaskExt,
            TaskFolder,
            TopRightOf(gbCompare),
            [this](const QString &AFile) { LoadFromFile(AFile); },
            [this](const QString &AFile) { return SaveToFile(AFile); },
            [this] { SetEditStatus(TEditStatus::esSaved); },
            [this](const QString &AFile) {
                // A file the user loaded or saved under a name belongs to
                // the user's verify tasks from now on.
                SetTaskCaption(AFile);
                BuMainForm().AddVerifyTask(AFile);
            }};
}

} // namespace vl
