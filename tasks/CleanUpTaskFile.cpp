// The cleanup task file (".cuj"), the window's own settings in the program
// settings file and the keeping of those settings while a task file is
// loaded.
//
// Task files are UTF-16LE INI text written by TUnicodeIniFile through a
// temporary file and a rename: a save that fails leaves the previous file
// and keeps the task changed, so closing still asks to save it.
#include "tasks/CleanUpDialog.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskFtp.h"
#include "tasks/TaskKindFrame.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/model/MailSettings.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StoredDates.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"

#include <algorithm>
#include <limits>

namespace vl {

namespace {

const QString kCleanup = QStringLiteral("Cleanup");
const QString kGlobal = QStringLiteral("Global");
const QString kFtp = QStringLiteral("Ftp");
const QString kDirHistory = QStringLiteral("CSource");
const QString kSyncDirHistory = QStringLiteral("CSyncDir");
const QString kTaskExt = QStringLiteral("cuj");
constexpr int kHistoryCount = 50;
constexpr int kSecCountMask = 0xFFF;
constexpr int kSecUnitShift = 12;
constexpr int kSecUnitMonths = 1;
constexpr int kSecLastUnit = 2;

// An integer key of [Cleanup] that must lie in AMin..AMax; ADefault otherwise.
int ReadRange(const TMemIniFile &AIni, const QString &AKey, int ADefault, int AMin, int AMax)
{
    const int value = AIni.ReadInteger(kCleanup, AKey, ADefault);
    return value < AMin || value > AMax ? ADefault : value;
}

struct TAgeChoice {
    int Mode;
    int Count;
};

// The age choice of a [Cleanup] section. Files without a count keep it in
// the mode: 1 one week, 2 four weeks, 3 six months, 4 one year. A mode out
// of range is the default, never "every age": a cleanup must not widen
// what it deletes on a value it does not know.
TAgeChoice ReadAgeChoice(const TMemIniFile &AIni)
{
    const int mode = ReadRange(AIni, QStringLiteral("Mode"), 2, kCuAgeAll, kCuAgeSince);
    const int count = AIni.ReadInteger(kCleanup, QStringLiteral("TimeCount"), 0);
    if (count > 0)
        return {mode, count};
    switch (mode) {
    case 1: return {2, 1};
    case 2: return {2, 4};
    case 3: return {3, 6};
    default: return {mode, 1};
    }
}

// The keys without which a cleanup task must not run, and the keys that
// stand in it without a value it can use: a cleanup deletes, so a value
// that does not read is never taken for its default. A missing key takes
// the format's default (files of older versions lack most of them) except
// where that default would delete more than the file says:
// - where: Directory (or the server and its folder), and what: Mode (the
//   age choice; TimeCount is missing only from the older format, whose
//   Mode holds the count), Date for the date choices;
// - a list or folder the file names without its use (a type list without
//   Types, a filter pattern without FilterMode, a compare folder without
//   Sync, a security-copy name without its choice under subject files),
//   and a choice without what it chooses by (Types without TypeList, a
//   filter without its pattern or its form, a comparison without its
//   folder or drive identifier, a security-copy choice without its name,
//   free space without its size).
// A file cut short is caught by its line count, not by asking for every key.
QStringList MissingCleanupKeys(const TMemIniFile &AIni)
{
    QStringList missing;
    const auto has = [&AIni](const QString &ASection, const QString &AKey) { return AIni.ValueExists(ASection, AKey); };
    const auto need = [&](const QString &ASection, const QString &AKey) {
        if (!has(ASection, AKey))
            missing << (ASection == kCleanup ? QString() : ASection + QLatin1Char('/')) + AKey;
    };
    const auto text = [&AIni](const char *AKey) {
        return AIni.ReadString(kCleanup, QLatin1String(AKey), QString()).trimmed();
    };
    // A number of [Cleanup] in AMin..AMax: its value, ADefault when it is
    // missing, and (named as invalid) -1 when it does not read.
    const auto number = [&](const char *AKey, int AMin, int AMax, int ADefault) {
        const QString key = QLatin1String(AKey);
        if (!has(kCleanup, key))
            return ADefault;
        constexpr int kNone = std::numeric_limits<int>::min();
        const int value = AIni.ReadInteger(kCleanup, key, kNone);
        if (value == kNone || value < AMin || value > AMax) {
            missing << key;
            return -1;
        }
        return value;
    };
    const auto flag = [&](const char *AKey, bool ADefault) {
        return number(AKey, std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max(), ADefault ? 1 : 0)
               > 0;
    };

    if (flag("FtpBackup", false)) {
        need(kFtp, QStringLiteral("Host"));
        need(kFtp, QStringLiteral("SubDir"));
        // The server's root or the login folder would empty the account.
        const QString subDir = AIni.ReadString(kFtp, QStringLiteral("SubDir"), QString());
        if (has(kFtp, QStringLiteral("SubDir")) && !RefusedFtpCleanupFolder(subDir).isEmpty())
            missing << QStringLiteral("Ftp/SubDir");
    } else {
        need(kCleanup, QStringLiteral("Directory"));
    }

    // The age: a missing Mode could widen any choice of the file.
    missing << MissingSelectionKeys(AIni, kCleanup, kCuAgeSince, true, false);
    number("TimeCount", 0, std::numeric_limits<int>::max(), 0);
    const int mode = AIni.ReadInteger(kCleanup, QStringLiteral("Mode"), -1);
    if (mode == kCuAgeBefore || mode == kCuAgeSince)
        need(kCleanup, QStringLiteral("Date"));

    // What goes: the subject, the types, packed and encrypted files.
    const int subject = number("Subject", kCuFiles, kCuSecCopies, kCuFiles);
    const int types = number("Types", kCuTypesAll, kCuTypesExcept, kCuTypesAll);
    if (!has(kCleanup, QStringLiteral("Types")) && !text("TypeList").isEmpty())
        missing << QStringLiteral("Types");
    if (types > kCuTypesAll)
        need(kCleanup, QStringLiteral("TypeList"));
    flag("Compressed", true);
    flag("IgnoreEnc", true);

    // The name filter: its form decides what the pattern matches.
    const int filterMode = number("FilterMode", int(TFilterMode::fmOff), int(TFilterMode::fmExclude), 0);
    const bool regular = flag("Regular", false);
    const QString pattern = text("Filter");
    if (!has(kCleanup, QStringLiteral("FilterMode")) && !pattern.isEmpty() && pattern != QLatin1String("*")
        && pattern != QLatin1String("."))
        missing << QStringLiteral("FilterMode");
    if (filterMode > 0) {
        need(kCleanup, QStringLiteral("Regular"));
        need(kCleanup, QStringLiteral("Filter"));
        // A pattern that does not read would match every name.
        TTextFilter probe(true, true);
        probe.SetRegular(regular);
        try {
            if (has(kCleanup, QStringLiteral("Filter")))
                probe.SetFilter(AIni.ReadString(kCleanup, QStringLiteral("Filter"), QString()));
        } catch (const EFilterError &) {
            missing << QStringLiteral("Filter");
        }
    }

    // What stays: the comparison, the security copies, free space.
    const int sync = number("Sync", kCuSyncOff, kCuSyncDir, kCuSyncOff);
    if (!has(kCleanup, QStringLiteral("Sync")) && !text("SyncDir").isEmpty())
        missing << QStringLiteral("Sync");
    if (sync == kCuSyncDir)
        need(kCleanup, QStringLiteral("SyncDir"));
    // Another drive identifier would compare with other folders.
    if (sync == kCuSyncOrigin && (text("DriveId").isEmpty() || !TBackupTaskModel::IsValidDriveId(text("DriveId"))))
        missing << QStringLiteral("DriveId");
    for (const char *kind : {"Bak", "Sync"}) {
        const QString p = QLatin1String(kind);
        const std::pair<QString, QString> choices[] = {{p + QStringLiteral("Dirs"), p + QStringLiteral("Prefix")},
                                                       {p + QStringLiteral("Files"), p + QStringLiteral("Suffix")}};
        for (const auto &[choice, name] : choices) {
            const bool on = flag(choice.toLatin1().constData(), false);
            const bool named = !AIni.ReadString(kCleanup, name, QString()).trimmed().isEmpty();
            // Under subject files a chosen kind of copies is kept: without
            // the choice, copies the file names would go.
            if (!has(kCleanup, choice) && named && subject == kCuFiles)
                missing << choice;
            // Another name would keep or delete other copies.
            if (on && subject != kCuRootDirs)
                need(kCleanup, name);
        }
    }
    number("SecOptions", 0, std::numeric_limits<int>::max(), kCuDefaultSecOptions);
    if (flag("FreeSpace", false))
        need(kCleanup, QStringLiteral("SpaceSize"));
    flag("UseRecycler", false);
    flag("EmptyDirs", true);
    flag("EmptyRoot", true);
    missing.removeDuplicates();
    return missing;
}

} // namespace

// ---- Small helpers ----

void TCleanUpDialog::SetTaskCaption(const QString &AFileName)
{
    Caption = WindowCaption(Tr("Clean up backup directory"),
                            AFileName.isEmpty() ? QString() : StripExtension(LastPathElement(AFileName)));
}

// A mask without "?" names no drive folder at all; with the placeholder
// added, a task or setting written that way still finds its drives.
void TCleanUpDialog::SetDriveIdent(const QString &AMask)
{
    DriveIdent = AMask.contains(QLatin1Char('?')) ? AMask : AMask + QLatin1Char('?');
    UpdateDriveHint();
}

void TCleanUpDialog::SetDirectoryText(const QString &ADir, bool AHistory)
{
    if (AHistory && !ADir.isEmpty())
        cbDirectory.AddItem(ADir);
    cbDirectory.SetText(ADir);
}

void TCleanUpDialog::SetSyncDirText(const QString &ADir, bool AHistory)
{
    if (AHistory && !ADir.isEmpty())
        cbSyncDir.AddItem(ADir);
    cbSyncDir.SetText(ADir);
}

void TCleanUpDialog::SetNameFilter(bool ARegular, int AMode, const QString &AText)
{
    SetTaskNameFilter(RFilter, ARegular, AMode, AText);
}

int TCleanUpDialog::GetSecOptions()
{
    const int unit = std::clamp(cbSecUnit.ItemIndex(), 0, kSecLastUnit);
    return (int(reSecCount.Value()) & kSecCountMask) | (unit << kSecUnitShift)
           | (cbSecAge.Checked() ? kCuSecOptionOn : 0);
}

void TCleanUpDialog::SetSecOptions(int AValue)
{
    const int unit = (AValue >> kSecUnitShift) & 0xF;
    cbSecUnit.SetItemIndex(unit > kSecLastUnit ? kSecUnitMonths : unit);
    reSecCount.SetValue(AValue & kSecCountMask);
    cbSecAge.SetChecked((AValue & kCuSecOptionOn) != 0);
}

int64_t TCleanUpDialog::SpaceSizeValue() const
{
    int64_t size = 0;
    return TryStrToByteSize(edSpace.Text(), size) && size >= 0 ? size : kCuDefaultSpaceSize;
}

// A stored size that is no byte count stays as written, so the run refuses
// it ("Invalid size value!") instead of deleting up to the default.
void TCleanUpDialog::ReadSpaceSize(const TMemIniFile &AIni)
{
    if (!AIni.ValueExists(kCleanup, QStringLiteral("SpaceSize"))) {
        SetSpaceSize(kCuDefaultSpaceSize);
        return;
    }
    const QString text = AIni.ReadString(kCleanup, QStringLiteral("SpaceSize"), QString());
    bool ok = false;
    const qlonglong size = text.trimmed().toLongLong(&ok);
    if (ok && size >= 0)
        SetSpaceSize(size);
    else
        edSpace.SetText(text);
}

// The rounded size text would change the target on every load and save
// ("4.66 GiB" for 5000000000 bytes): a size it cannot give exactly is
// shown in bytes.
void TCleanUpDialog::SetSpaceSize(int64_t ASize)
{
    const int64_t size = ASize < 0 ? kCuDefaultSpaceSize : ASize;
    QString text = ByteSizeText(true, size);
    int64_t back = 0;
    if (!TryStrToByteSize(text, back) || back != size)
        text = QString::number(size) + QStringLiteral(" B");
    edSpace.SetText(text);
}

// ---- Keys that program settings and task files share ----

void TCleanUpDialog::ReadSharedKeys(const TMemIniFile &AIni)
{
    const TAgeChoice age = ReadAgeChoice(AIni);
    reCount.SetValue(age.Count);
    dpDate.SetDateTime(ReadTaskDate(AIni, kCleanup));
    rgSubject.SetItemIndex(ReadRange(AIni, QStringLiteral("Subject"), kCuFiles, kCuFiles, kCuSecCopies));
    edTypes.SetText(AIni.ReadString(kCleanup, QStringLiteral("TypeList"), QString()));
    SetTypeMode(ReadRange(AIni, QStringLiteral("Types"), kCuTypesAll, kCuTypesAll, kCuTypesExcept));
    cbCompressed.SetChecked(AIni.ReadBool(kCleanup, QStringLiteral("Compressed"), true));
    cbIgnoreEnc.SetChecked(AIni.ReadBool(kCleanup, QStringLiteral("IgnoreEnc"), true));
    cbRecycle.SetChecked(AIni.ReadBool(kCleanup, QStringLiteral("UseRecycler"), false));
    cbRetainDirs.SetChecked(!AIni.ReadBool(kCleanup, QStringLiteral("EmptyDirs"), true));
    ReadSecCopyKeys(AIni, kCleanup, TSecKeyForm::skTaken);
    SetSecOptions(AIni.ReadInteger(kCleanup, QStringLiteral("SecOptions"), kCuDefaultSecOptions));
    SetNameFilter(AIni.ReadBool(kCleanup, QStringLiteral("Regular"), false),
                  AIni.ReadInteger(kCleanup, QStringLiteral("FilterMode"), 0),
                  AIni.ReadString(kCleanup, QStringLiteral("Filter"), QString()));
    SetAgeMode(age.Mode, true);
}

void TCleanUpDialog::WriteFilterKeys(TMemIniFile &AIni) const
{
    AIni.WriteBool(kCleanup, QStringLiteral("Regular"), RFilter.Regular());
    AIni.WriteInteger(kCleanup, QStringLiteral("FilterMode"), int(RFilter.Mode()));
    AIni.WriteString(kCleanup, QStringLiteral("Filter"), RFilter.GetFilter());
}

// ---- The window's own settings ----

void TCleanUpDialog::Init(const QString &AIniName)
{
    cbDirectory.SetMaxItems(kHistoryCount);
    cbSyncDir.SetMaxItems(kHistoryCount);
    if (FIniName.isEmpty() && (!AIniName.isEmpty() || !ProgDirIniName.isEmpty())) {
        FIniName = AIniName;
        const TUnicodeIniFile ini = ReadWindowSettings(AIniName);
        const TFlagGuard loading(Loading);
        for (THistoryCombo *combo : {&cbDirectory, &cbSyncDir}) {
            combo->LoadFromIni(ini, combo == &cbDirectory ? kDirHistory : kSyncDirHistory);
            const THistoryList &history = combo->HistoryList();
            combo->SetText(history.IsEmpty() ? QString() : history.Strings(0));
        }
        ReadSharedKeys(ini);
        // A type choice without types would select every file or none.
        if (edTypes.Text().isEmpty())
            SetTypeMode(kCuTypesAll);
    }
    // Never defaults of the window: each cleanup chooses them anew.
    {
        const TFlagGuard loading(Loading);
        cbFreeSpace.SetChecked(false);
        SetSpaceSize(kCuDefaultSpaceSize);
        cbRetainRoot.SetChecked(false);
        SetSyncMode(kCuSyncOff);
        SetDriveIdent(ProgramDriveId());
        UpdateRetainControls();
        UpdateSubjectOptions();
        UpdateSecTexts();
        UpdateFilterText();
    }
}

void TCleanUpDialog::SaveToIni()
{
    WriteProgramSettings([this](TUnicodeIniFile &ini) {
        cbDirectory.SaveToIni(ini, kDirHistory, true);
        cbSyncDir.SaveToIni(ini, kSyncDirHistory, true);
        ini.EraseSectionValues(kCleanup);
        ini.WriteInteger(kCleanup, QStringLiteral("Subject"), rgSubject.ItemIndex());
        ini.WriteInteger(kCleanup, QStringLiteral("Mode"), AgeMode);
        ini.WriteInteger(kCleanup, QStringLiteral("TimeCount"), int(reCount.Value()));
        ini.WriteString(kCleanup, QStringLiteral("Date"), StoredDateText(dpDate.DateTime()));
        ini.WriteInteger(kCleanup, QStringLiteral("Types"), TypeMode());
        ini.WriteBool(kCleanup, QStringLiteral("UseRecycler"), cbRecycle.Checked());
        ini.WriteBool(kCleanup, QStringLiteral("EmptyDirs"), !cbRetainDirs.Checked());
        ini.WriteBool(kCleanup, QStringLiteral("Compressed"), cbCompressed.Checked());
        ini.WriteBool(kCleanup, QStringLiteral("IgnoreEnc"), cbIgnoreEnc.Checked());
        ini.WriteString(kCleanup, QStringLiteral("TypeList"), edTypes.Text());
        WriteSecCopyKeys(ini, kCleanup, TSecKeyForm::skTaken);
        ini.WriteInteger(kCleanup, QStringLiteral("SecOptions"), GetSecOptions());
        WriteFilterKeys(ini);
        ini.WriteString(kCleanup, QStringLiteral("DriveId"), DriveIdent);
    });
}

// ---- Task files ----

void TCleanUpDialog::LoadTask(const QString &FileName)
{
    // Read first: a file that cannot be read, or was cut short, changes
    // nothing.
    const TUnicodeIniFile ini = ReadCheckedTaskFile(FileName, QString());
    // The date of "All before" and "All since" decides what is deleted: it
    // must read, checked before anything changes.
    const int ageMode = ReadAgeChoice(ini).Mode;
    CheckTaskDate(ini, kCleanup, ageMode == kCuAgeBefore || ageMode == kCuAgeSince);
    // A second task loaded over the first must not become what the window
    // returns to.
    if (!LoadedTask)
        SaveDefaultOptions();
    CuFtp = false;
    MissingTaskKeys = MissingCleanupKeys(ini);
    {
        const TFlagGuard loading(Loading);
        CJobName = FileName;
        SetDirectoryText(ini.ReadString(kCleanup, QStringLiteral("Directory"), QString()), true);
        ReadSharedKeys(ini);
        MaxDate = Today();
        const QString driveId = ini.ReadString(kCleanup, QStringLiteral("DriveId"), DriveIdent);
        // The identifier names a folder of the backup: never a path.
        SetDriveIdent(TBackupTaskModel::IsValidDriveId(driveId) ? driveId : DriveIdent);
        // The task's compare folder, also an empty one: a run must never
        // compare with a folder the window happened to show.
        SetSyncDirText(ini.ReadString(kCleanup, QStringLiteral("SyncDir"), QString()), true);
        SetSyncMode(ReadRange(ini, QStringLiteral("Sync"), kCuSyncOff, kCuSyncOff, kCuSyncDir));
        ProtMode = ini.ReadInteger(kCleanup, QStringLiteral("LogFile"), ProtMode & 7);
        TaskLogName = ini.ReadString(kCleanup, QStringLiteral("LogName"), QString());
        cbRetainRoot.SetChecked(!ini.ReadBool(kCleanup, QStringLiteral("EmptyRoot"), true));
        cbFreeSpace.SetChecked(ini.ReadBool(kCleanup, QStringLiteral("FreeSpace"), false));
        ReadSpaceSize(ini);
        const bool ftp = ReadConnectionKeys(ini, kCleanup);
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
        LoadedTask = true;

        UpdateRetainControls();
        UpdateFilterText();
        UpdateSecTexts();
        UpdateLogModeText();
        SetFtpSource(ftp);
        UpdateSubjectOptions();
    }
    SetEditStatus(TEditStatus::esSaved);
}

bool TCleanUpDialog::SaveTask(const QString &FileName)
{
    return WriteTaskFile(
        FileName, CJobName,
        [this](TUnicodeIniFile &ini) {
            ini.EraseSection(kGlobal);
            ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
            ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
            ini.EraseSection(kCleanup);
            const auto writeBool = [&](const char *AKey, bool AValue) {
                ini.WriteBool(kCleanup, QLatin1String(AKey), AValue);
            };
            const auto writeInt = [&](const char *AKey, int AValue) {
                ini.WriteInteger(kCleanup, QLatin1String(AKey), AValue);
            };
            const auto writeText = [&](const char *AKey, const QString &AValue) {
                ini.WriteString(kCleanup, QLatin1String(AKey), AValue);
            };
            writeText("Directory", cbDirectory.Text());
            writeInt("Mode", AgeMode);
            writeInt("TimeCount", int(reCount.Value()));
            writeText("Date", StoredDateText(dpDate.DateTime()));
            writeInt("Types", TypeMode());
            writeInt("Subject", rgSubject.ItemIndex());
            writeBool("Compressed", cbCompressed.Checked());
            writeBool("IgnoreEnc", cbIgnoreEnc.Checked());
            writeBool("FreeSpace", cbFreeSpace.Checked());
            ini.WriteInt64(kCleanup, QStringLiteral("SpaceSize"), SpaceSizeValue());
            writeText("TypeList", edTypes.Text());
            writeText("DriveId", DriveIdent);
            writeInt("Sync", SyncMode());
            writeText("SyncDir", cbSyncDir.Text());
            writeBool("UseRecycler", cbRecycle.Checked());
            writeBool("EmptyDirs", !cbRetainDirs.Checked());
            writeBool("EmptyRoot", !cbRetainRoot.Checked());
            WriteSecCopyKeys(ini, kCleanup, TSecKeyForm::skTaken);
            writeInt("SecOptions", GetSecOptions());
            WriteFilterKeys(ini);
            writeInt("LogFile", ProtMode);
            writeText("LogName", TaskLogName);
            WriteConnectionKeys(ini, kCleanup, CuFtp);
        },
        [this] { SaveDefaultOptions(); }, [this] { SetEditStatus(TEditStatus::esSaved); });
}

// ---- The window's own settings around a loaded task ----

void TCleanUpDialog::SaveDefaultOptions()
{
    TDOptions &o = DOptions;
    o.DeleteMode = AgeMode;
    o.SyncMd = SyncMode();
    o.TmCount = int32_t(reCount.Value());
    o.SMode = rgSubject.ItemIndex();
    o.PMode = ProtMode;
    o.SecMode = GetSecOptions();
    o.VolSize = SpaceSizeValue();
    o.Date = dpDate.DateTime();
    o.Incl = rbTypeOnly.Checked();
    o.Excl = rbTypeExcept.Checked();
    o.DelVol = cbFreeSpace.Checked();
    o.Unpack = cbCompressed.Checked();
    o.NoCrypt = cbIgnoreEnc.Checked();
    o.EmptyDirs = cbRetainDirs.Checked();
    o.Recycle = cbRecycle.Checked();
    o.Bak = BakSec;
    o.Sync = SyncSec;
    o.SDir = cbDirectory.Text();
    o.DrvId = DriveIdent;
    o.Types = edTypes.Text();
    o.RegExp = RFilter.Regular();
    o.FilterMode = RFilter.Mode();
    o.FilterString = RFilter.GetFilter();
    o.FFtpPar = FtpPar;
    o.Ftp = CuFtp;
    o.SyncDir = cbSyncDir.Text();
    o.UserAccount = UserAccount;
    o.UserPwd = UserPwd;
    o.TaskLogName = TaskLogName;
    o.MailData = MailData;
}

void TCleanUpDialog::RestoreDefaultOptions()
{
    const TDOptions o = DOptions;
    LoadedTask = false;
    SetTaskCaption(QString());
    {
        const TFlagGuard loading(Loading);
        reCount.SetValue(o.TmCount);
        dpDate.SetDateTime(o.Date);
        rgSubject.SetItemIndex(o.SMode);
        ProtMode = o.PMode;
        SetSecOptions(o.SecMode);
        SetSpaceSize(o.VolSize);
        cbFreeSpace.SetChecked(o.DelVol);
        edTypes.SetText(o.Types);
        SetTypeMode(o.Incl ? kCuTypesOnly : o.Excl ? kCuTypesExcept : kCuTypesAll);
        cbCompressed.SetChecked(o.Unpack);
        cbIgnoreEnc.SetChecked(o.NoCrypt);
        cbRetainDirs.SetChecked(o.EmptyDirs);
        cbRetainRoot.SetChecked(false);
        cbRecycle.SetChecked(o.Recycle);
        BakSec = o.Bak;
        SyncSec = o.Sync;
        SetDirectoryText(o.SDir, false);
        SetSyncDirText(o.SyncDir, false);
        SetDriveIdent(o.DrvId);
        SetNameFilter(o.RegExp, int(o.FilterMode), o.FilterString);
        FtpPar = o.FFtpPar;
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        SetFtpSource(o.Ftp);
        MailMode = TMailMode::mmNone;
        cbSendMail.SetChecked(false);
        MailData = o.MailData;
        UserAccount = o.UserAccount;
        UserPwd = o.UserPwd;
        TaskLogName = o.TaskLogName;
        SetSyncMode(o.SyncMd);
        SetAgeMode(o.DeleteMode, true);
        UpdateRetainControls();
        UpdateSubjectOptions();
        UpdateFilterText();
        UpdateSecTexts();
        UpdateLogModeText();
    }
}

// ---- Asking to save, loading and saving dialogs ----

TTaskFileCommands TCleanUpDialog::FileCommands()
{
    return {CJobName,
            EditStatus,
            Tr("Save cleanup task"),
            Tr("Load cleanup task"),
            Tr("Save cleanup task"),
            TaskFileFilter(Tr("Cleanup tasks|*.%s"), kTaskExt),
            kTaskExt,
            TaskFolder,
            TopRightOf(gbAge),
            [this](const QString &AFile) { LoadTask(AFile); },
            [this](const QString &AFile) { return SaveTask(AFile); },
            [this] { SetEditStatus(TEditStatus::esSaved); },
            [this](const QString &AFile) { SetTaskCaption(AFile); }};
}

} // namespace vl
