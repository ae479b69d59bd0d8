// The walks of a verification through backups in local or network folders:
// separate files, one zip archive per folder, one zip archive for all.
// Each selected backup file is compared with its reference (the source it
// was made from) in a worker thread or through the archive reader, while
// the windows stay alive; what each file's outcome counts, logs and shows
// is shared with the walk through a server.
//
// Only regular files of a backup are compared: entries are taken from the
// lstat of a folder listing, so a link in the backup is never read through
// and a folder link is never entered, and a pipe or a device is never
// opened (such entries are not selected and not counted). Names compare
// exactly, except the time-stamp file, which is found in any case.
//
// Age limits and file times are UTC seconds; times stored in zip archives
// are local clock times and are converted before they are compared.
#include "tasks/VerifyDialog.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/CompareThread.h"
#include "engine/CopyWait.h"
#include "engine/Encryption.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipThread.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("V");
const QString kBlanks6 = QStringLiteral("      ");

// Error entries: numbered into the summary (1), or a detail line that
// only a detailed log shows (6).
constexpr int kEntryNumbered = 1;
constexpr int kEntryDetail = 6;

// Codes of the error entries: the reference not found, the comparison
// failed (the operation of the backup's form added).
constexpr int32_t kNotFoundCode = 0x20C;
constexpr int32_t kFailedCode = 0x10C;
constexpr int32_t kZipNotFoundCode = 0x420C;

int32_t FormOperation(const TVerifyItem &AItem)
{
    if (AItem.Compressed)
        return eoGunzip;
    return AItem.Encrypted ? eoDecrypt : eoNone;
}

} // namespace

// ---- Age, counts and texts ----

TAgeFilter TVerifyDialog::GetAgeLimit() const
{
    return AgeFilterFor(AgeMode, int(reCount.StoredValue()), dpDate.DateTime());
}

QString TVerifyDialog::VerifiedCountText(uint32_t AExamined)
{
    return CountText(Tr("No files verified"), Tr("1 file verified"), Tr("%u files verified"), int(AExamined));
}

QString TVerifyDialog::NotFoundAndErrorsText(uint32_t AMissing, uint32_t AErrors)
{
    QString text;
    if (AMissing > 0)
        text = CountText(QString(), Tr("1 file not found"), Tr("%u files not found"), int(AMissing));
    if (AErrors > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += CountText(QString(), Tr("1 error"), Tr("%u errors"), int(AErrors));
    }
    return text;
}

// ---- The compare folder ----

bool TVerifyDialog::CheckCompareDirectory(QString &ADir, bool AQuiet, TVerifyCounters &ACount)
{
    if (ConnectDestination(Tr("Verify files"), ADir, AQuiet) && XlDirectoryExists(ADir, true))
        return true;
    BuForm.LastRun().WriteToLog(2, kBlanks6 + QStringLiteral("=> ") + GuardedFormat(Tr("Directory \"%s\" not found!"), ADir));
    ++ACount.Errors;
    return false;
}

void TVerifyDialog::ReportUnreadableFolder(const QString &ADir, uint32_t ACode, TVerifyCounters &ACount)
{
    BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Could not read directory: \"%s\""), ADir), int(ACode));
    ++ACount.Errors;
}

void TVerifyDialog::NoteNothingSelected(const QString &ADir, bool AEmpty)
{
    const QString line = QStringLiteral("  *** ") +
                         GuardedFormat(AEmpty ? Tr("The backup folder is empty: \"%s\"")
                                              : Tr("No file of the backup folder is selected for verification: \"%s\""),
                                       ADir);
    BuForm.LastRun().AddToMail(MailMode, line);
    BuForm.LastRun().WriteToLog(1, line);
}

// ---- One file: password, comparison, outcome, progress ----

int TVerifyDialog::AskFilePassword(const QString &AShown, bool AWrongPassword)
{
    const QString prompt = AWrongPassword ? Tr("The password entered for\r\n%s\r\nis invalid! Please try again!")
                                          : Tr("To verify encrypted file:\r\n%s\r\nrequires a password!");
    const TModalResult answer = AskRunPassword(DefPwd, Caption, prompt, AShown, CryptPwd);
    if (answer == mrOk)
        return 1;
    if (answer == mrCancel) {
        // Nobody answered for this file: the whole run stops, so an
        // unattended run never passes what it could not read.
        ProgressWindow().SetStopped(true);
        return 2;
    }
    return 0;
}

void TVerifyDialog::ReportVerifyOutcome(TVerifyWalk AWalk, const TVerifyItem &AItem, int AResult,
                                        const QString &AErrorText, bool ACancelled, TVerifyCounters &ACount)
{
    const int32_t op = FormOperation(AItem);
    QString word;
    if (ACancelled || AResult == kVerifySkipped) {
        BuForm.LastRun().WriteToLog(2, kBlanks6 + Tr("Skipped: ") + AItem.Shown);
        word = Tr("was skipped");
    } else if (AResult == 0) {
        BuForm.LastRun().WriteToLog(2, kBlanks6 + Tr("Verified: ") + AItem.Shown + QStringLiteral(" (")
                                 + ByteSizeText(false, AItem.Size) + QLatin1Char(')'));
        BuForm.LastRun().WriteToLog(3, kBlanks6 + QStringLiteral("=> ") + Tr("Reference file: ") + AItem.Reference);
        word = Tr("was verified");
    } else if (AResult == kVerifyNotFound) {
        const bool zip = AWalk == TVerifyWalk::vwZipDir || AWalk == TVerifyWalk::vwSingleZip;
        BuForm.LastRun().WriteErrorToLog(AWalk == TVerifyWalk::vwSingleZip ? kEntryNumbered : kEntryDetail, kGroup,
                               FileErrorMessage(zip ? kZipNotFoundCode : kNotFoundCode + op, AItem.Shown,
                                                QStringLiteral("N")));
        BuForm.LastRun().WriteToLog(2, kBlanks6 + QStringLiteral("=> ") + Tr("Reference file not found: ") + AItem.Reference);
        word = Tr("not verified - reference file not found");
    } else if (ErrorNumber(AResult) == feTerminated) {
        // Cancelled by the user: nothing to count or to show.
        return;
    } else {
        ++ACount.Errors;
        switch (AWalk) {
        case TVerifyWalk::vwSeparate: {
            BuForm.LastRun().WriteErrorToLog(kEntryNumbered, kGroup,
                                   FileErrorMessage(kFailedCode + op, AItem.Shown, QStringLiteral("D")));
            QString line = kBlanks6 + QStringLiteral("=> ") + FileErrorMessage(ErrorNumber(AResult));
            if (!AErrorText.isEmpty())
                line += QStringLiteral(" (") + AErrorText + QLatin1Char(')');
            BuForm.LastRun().WriteToLog(2, line + QStringLiteral(" - ") + Tr("Reference file: ") + AItem.Reference);
            break;
        }
        case TVerifyWalk::vwZipDir:
        case TVerifyWalk::vwSingleZip:
            BuForm.LastRun().WriteErrorToLog(AWalk == TVerifyWalk::vwSingleZip ? kEntryNumbered : kEntryDetail, kGroup,
                                   FileErrorMessage(AResult, AItem.Shown));
            BuForm.LastRun().WriteToLog(2, kBlanks6 + QStringLiteral("=> ") + Tr("Difference to reference file: ")
                                     + AItem.Reference + QStringLiteral(" (D)"));
            break;
        case TVerifyWalk::vwFtp:
            BuForm.LastRun().WriteErrorToLog(kEntryNumbered, kGroup,
                                   FileErrorMessage(AResult, AItem.Shown, QStringLiteral("D")), AErrorText,
                                   QString());
            BuForm.LastRun().WriteToLog(2, kBlanks6 + QStringLiteral("=> ") + Tr("Verification failed") + QStringLiteral(": ")
                                     + AItem.Reference);
            break;
        }
        word = Tr("verification failed");
    }
    ShowVerifyProgress(word, AItem.Shown, AItem.Size, ACount);
    if (AResult == 0 && !ACancelled)
        ProgressWindow().SetStepProgress(100);
}

void TVerifyDialog::ShowVerifyProgress(const QString &AStatusWord, const QString &APath, int64_t ASize,
                                       const TVerifyCounters &ACount)
{
    IProgressWindow &pw = ProgressWindow();
    pw.UpdatePrompt(TSourceSelection::ssFile, AStatusWord, APath, ASize);
    pw.WriteStatus(1, VerifiedCountText(ACount.Examined));
    pw.WriteStatus(2, NotFoundAndErrorsText(ACount.Missing, ACount.Errors));
    pw.SetStepProgress(0);
    const int percent =
        TotalFiles > 0 ? int(std::lround(100.0 * double(ACount.Examined) / double(TotalFiles))) : 100;
    pw.SetTotalProgress(std::min(percent, 100));
    BuMainForm().SetProgressInfo(Tr("Verify files"), StripExtension(LastPathElement(VJobName)),
                                 std::min(percent, 100));
}

// ---- The comparison thread ----

void TVerifyDialog::CompareProgress(int AAction, int64_t ACount)
{
    IProgressWindow &pw = ProgressWindow();
    if (ACount < 0) {
        FSize = -ACount;
        pw.SetStepAmount(FSize);
        pw.SetAction(TFileAction(AAction));
        pw.SetStepProgress(0);
        return;
    }
    pw.SetStepProgress(FSize > 0 ? int32_t(std::lround(double(ACount) * 100.0 / double(FSize))) : 0);
    pw.SetElapsedTime(Now() - StartTime);
}

int TVerifyDialog::RunCompareThread(QString &AErrorText)
{
    const std::shared_ptr<TCopyThread> thread = CompThread;
    if (!thread)
        return feUndefinedStream | ecError;
    AErrorText.clear();
    // The elapsed time goes on while a comparison waits (paused).
    const int code = RunWorkerThread(
        *thread, [this](TFileAction AAction, int64_t ACount) { CompareProgress(int(AAction), ACount); },
        [this]() { ProgressWindow().SetElapsedTime(Now() - StartTime); }, AErrorText);
    CompThread.reset();
    return code;
}

// ---- The progress window's requests ----

class TVerifyDialog::TVerifyControl : public TWorkerRunControl {
public:
    explicit TVerifyControl(TVerifyDialog &ADialog)
        : TWorkerRunControl(
              ADialog.BuForm, [&ADialog]() { return ADialog.CompThread; }, [&ADialog]() { return ADialog.RZip; })
    {
    }
};

IRunControl *TVerifyDialog::RunControl()
{
    if (!FVerifyControl)
        FVerifyControl = std::make_shared<TVerifyControl>(*this);
    return FVerifyControl.get();
}

void TVerifyDialog::ZipDirectoryStatus(int32_t, const QString &AText)
{
    ProgressWindow().SetPrompt(AText);
}

// ---- The walks ----

namespace {

int BufferSize() { return VlSettings.CopySettings.BufferSize; }

bool RunStopped() { return ProgressWindow().Stopped(); }

void ShowScanning()
{
    IProgressWindow &pw = ProgressWindow();
    pw.SetSourceType(TSourceSelection::ssDir);
    pw.SetAction(TFileAction::acScan);
}

// A folder whose contents are not compared: a link (never entered), or a
// security copy of backup or synchronisation. An invalid mask leaves
// nothing out.
bool IsLeftOutFolder(const TDirEntry &AEntry, const QString &ABakMask, const QString &ASyncMask)
{
    if (!AEntry.Stat.IsDir())
        return true;
    for (const QString &mask : {ABakMask, ASyncMask}) {
        try {
            if (MatchesFileMask(mask, AEntry.Name))
                return true;
        } catch (const std::exception &) {
        }
    }
    return false;
}

// A backup file of the separate-files form: the name of its reference,
// the time and size the selection and the log take, and how it is read.
struct TMappedFile {
    QString Name;      // of the backup file
    QString RefName;
    // The name stored inside a packed backup file when the file's own
    // name is not one the backup made of it (a renamed or stray file):
    // the reference is then named by the file's own name.
    QString OtherStoredName;
    int64_t Time = 0;
    int64_t Size = 0;
    bool Compressed = false, Zip = false, Encrypted = false;
};

TMappedFile MapBackupFile(const QString &APath, const TDirEntry &AEntry, bool AUnpack, bool ANoDecrypt)
{
    TMappedFile f;
    f.Name = AEntry.Name;
    f.RefName = AEntry.Name;
    f.Time = AEntry.Stat.MTime.tv_sec;
    f.Size = AEntry.Stat.Size;
    if (AUnpack) {
        TGzFileInfo info;
        try {
            if (IsGzFile(f.Name) || IsGzeFile(f.Name)) {
                // Unpacked where the restore unpacks; a damaged one is
                // unpacked too, which reports it.
                TGzHeader h;
                const TGzBackupForm form = ClassifyGzBackupFile(APath, h);
                if (form == TGzBackupForm::gfDamaged) {
                    h.Name = StripExtension(f.Name);
                    h.Time = uint32_t(std::max<int64_t>(f.Time, 0));
                }
                info.Filename = h.Name;
                info.UnixTime = h.Time;
                info.USize = h.USize;
                info.Encrypted = h.KeyMode > 0;
                f.Compressed = form != TGzBackupForm::gfAsIs;
            } else if (IsZipFile(f.Name) && ReadZipFileInfo(APath, info) == 0) {
                f.Compressed = f.Zip = true;
            }
        } catch (const std::exception &) {
            // Unreadable: compared as a plain file.
        }
        // A packed file without a name of its own names no reference.
        const QString own = StripExtension(f.Name);
        if (!IsSafeName(own))
            f.Compressed = f.Zip = false;
        if (f.Compressed) {
            f.RefName = PackedBackupName(info.Filename, own, f.OtherStoredName);
            f.Encrypted = info.Encrypted;
            f.Size = info.USize;
            f.Time = info.UnixTime;
        }
    }
    if (!f.Compressed) {
        f.Encrypted = IsEncFile(f.Name) && !ANoDecrypt;
        if (f.Encrypted)
            f.RefName = StripExtension(f.Name);
    }
    return f;
}

bool ReferenceExists(const QString &APath) { return XlFileExists(APath, true); }

// The comparison of one selected file with its password: kVerifyNotFound
// (counted), kVerifySkipped (counted), ACancelled, or the code of
// ACompare. AUseCrypt makes the run's password usable for the comparison
// (the decryption object or the archive's own).
int CompareWithPassword(TVerifyDialog &D, const TVerifyItem &AItem, const std::function<void()> &AUseCrypt,
                        const std::function<int(QString &)> &ACompare, QString &AErrorText, bool &ACancelled,
                        TVerifyCounters &ACount)
{
    ACancelled = false;
    bool wrongPassword = false;
    for (;;) {
        if (!ReferenceExists(AItem.Reference)) {
            ++ACount.Missing;
            return kVerifyNotFound;
        }
        if (AItem.Encrypted) {
            if (D.CryptPwd.isEmpty()) {
                const int answer = D.AskFilePassword(AItem.Shown, wrongPassword);
                if (answer == 2) {
                    ACancelled = true;
                    return kVerifySkipped;
                }
                if (answer != 1) {
                    ++ACount.Missing;
                    return kVerifySkipped;
                }
                D.Decryption.reset();
            }
            AUseCrypt();
        } else {
            D.Decryption.reset();
        }
        ProgressWindow().UpdatePrompt(TSourceSelection::ssFile, QString(), AItem.Shown, AItem.Size);
        AErrorText.clear();
        const int code = ACompare(AErrorText);
        if (ErrorNumber(code) != feDecryption || !AItem.Encrypted)
            return code;
        // A wrong password: asked again, unless the task's own is wrong.
        D.CryptPwd.clear();
        D.Decryption.reset();
        wrongPassword = true;
        if (!D.DefPwd.isEmpty() || RunStopped())
            return code;
    }
}

// RZip names the archive reader being used (the target of a cancel) for
// the life of this object, and nothing afterwards.
class TReaderSlot {
public:
    explicit TReaderSlot(TZipRead *&ASlot, TZipRead *AReader = nullptr) : FSlot(ASlot) { FSlot = AReader; }
    ~TReaderSlot() { FSlot = nullptr; }
    TReaderSlot(const TReaderSlot &) = delete;
    TReaderSlot &operator=(const TReaderSlot &) = delete;

private:
    TZipRead *&FSlot;
};

// The code of an archive reader's failure.
int ZipErrorCode(const std::exception_ptr &AError, QString &AText)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EZipError &e) {
        AText = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
        return e.ZipError();
    } catch (const Exception &e) {
        AText = e.Message();
    } catch (const std::exception &e) {
        AText = QString::fromLocal8Bit(e.what());
    }
    return MakeFileError(feReadFile, ecError, eoZip);
}

QString ZipEntryName(const QString &AEntry)
{
    const qsizetype slash = AEntry.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? AEntry : AEntry.mid(slash + 1);
}

bool IsFolderEntry(const TZipListItem &AItem)
{
    return AItem.Header->IsDir || AItem.Name.endsWith(QLatin1Char('/'))
           || (AItem.Header->Attr() & faDirectory) != 0;
}

int64_t EntryTime(const TZipListItem &AItem)
{
    // Zip times are local clock times: converted to UTC seconds.
    return ZipTimeToUnixSeconds(AItem.Header->TimeStamp);
}

// A folder a walk enters: the root is the user's choice (a link to a
// folder is taken); below it no link is entered.
bool IsWalkFolder(const QString &ADir, bool ATop)
{
    TStatInfo st;
    return StatPath(ADir, ATop, st) == ERROR_SUCCESS && st.IsDir();
}

// One folder of a walk: the backup folder, its reference folder and its
// entries by name.
struct TWalkFolder {
    QString Dir, RefDir;
    std::vector<TDirEntry> Entries;
};

// The folder ASubDir of a walk, unless the run is stopped or it is no
// folder to enter. A folder of the backup that cannot be read passes nothing: an
// error.
bool EnterWalkFolder(TVerifyDialog &ADialog, const QString &ABackupRoot, const QString &ARefRoot,
                     const QString &ASubDir, TWalkFolder &AFolder, TVerifyCounters &ACount)
{
    if (RunStopped())
        return false;
    ShowScanning();
    const bool top = ASubDir.isEmpty();
    AFolder.Dir = top ? ABackupRoot : JoinPath(ABackupRoot, ASubDir);
    AFolder.RefDir = top ? ARefRoot : JoinPath(ARefRoot, ASubDir);
    if (!IsWalkFolder(AFolder.Dir, top))
        return false;
    if (const uint32_t code = ListSorted(AFolder.Dir, AFolder.Entries)) {
        ADialog.ReportUnreadableFolder(AFolder.Dir, code, ACount);
        return false;
    }
    return true;
}

// The subfolders of AFolder a walk enters, as subfolder paths.
QStringList WalkSubfolders(const TWalkFolder &AFolder, const QString &ASubDir, const QString &ABakMask,
                           const QString &ASyncMask)
{
    QStringList subs;
    for (const TDirEntry &e : AFolder.Entries)
        if (!IsLeftOutFolder(e, ABakMask, ASyncMask))
            subs << (ASubDir.isEmpty() ? e.Name : JoinPath(ASubDir, e.Name));
    return subs;
}

} // namespace

void TVerifyDialog::VerifySeparateFiles(const QString &ABackupRoot, const QString &ARefRoot, const QString &ASubDir,
                                        const TAgeFilter &AAge, TVerifyCounters &ACount)
{
    TWalkFolder folder;
    if (!EnterWalkFolder(*this, ABackupRoot, ARefRoot, ASubDir, folder, ACount))
        return;
    const bool top = ASubDir.isEmpty();
    IProgressWindow &pw = ProgressWindow();
    for (const TDirEntry &e : folder.Entries) {
        if (RunStopped())
            return;
        ProcessMessagesNowAndThen();
        // Links, pipes and devices are never opened.
        if (!e.Stat.IsRegular() || IsTimeStampFile(e.Name) || IsTempCopyName(e.Name) || IsLinkInfoFile(e.Name))
            continue;
        const QString path = JoinPath(folder.Dir, e.Name);
        const TMappedFile f = MapBackupFile(path, e, UnpackCB.Checked(), cbDecrypt.Checked());
        if (!MatchesAgeFilter(AAge, f.Time) || !NamePasses(RFilter, f.RefName) || !NamePasses(FFilter, f.Name)) {
            pw.SetSourceType(TSourceSelection::ssDir);
            pw.SetAction(TFileAction::acScan);
            pw.SetPrompt(folder.RefDir);
            continue;
        }
        ++ACount.Examined;
        TVerifyItem item;
        item.Backup = path;
        item.Shown = path;
        item.Reference = JoinPath(folder.RefDir, f.RefName);
        item.Size = f.Size;
        item.Compressed = f.Compressed;
        item.Zip = f.Zip;
        item.Encrypted = f.Encrypted;
        if (!ReferenceExists(item.Reference) && ReferenceExists(JoinPath(folder.RefDir, f.Name))) {
            item.Reference = JoinPath(folder.RefDir, f.Name);
            item.Compressed = item.Zip = false;
        }
        const QString relative = top ? e.Name : JoinPath(ASubDir, e.Name);
        // A stored name the backup did not write: the file was changed or
        // put there by other hands, an error of the backup even when its
        // data matches the reference of its own name.
        if (!f.OtherStoredName.isEmpty()) {
            BuForm.LastRun().WriteErrorToLog(kEntryNumbered, kGroup,
                                   GuardedFormat(Tr("Backup file \"%s\" stores another name: \"%s\" - compared "
                                                    "by its own name"),
                                                 relative, f.OtherStoredName));
            ++ACount.Errors;
        }
        QString errorText;
        bool cancelled = false;
        const int result = CompareWithPassword(
            *this, item,
            [this]() {
                if (!Decryption && !CryptPwd.isEmpty())
                    Decryption =
                        std::make_shared<TEncryption>(CryptPwd, CryptModeForPassword(CryptPwd), BufferSize());
            },
            [this, &item](QString &AText) {
                CompThread = std::make_shared<TCompareThread>(item.Backup, item.Reference,
                                                              item.Encrypted ? Decryption.get() : nullptr,
                                                              item.Compressed, item.Zip, BufferSize());
                return RunCompareThread(AText);
            },
            errorText, cancelled, ACount);
        item.Shown = relative;
        ReportVerifyOutcome(TVerifyWalk::vwSeparate, item, result, errorText, cancelled, ACount);
    }
    for (const QString &sub : WalkSubfolders(folder, ASubDir, BakDirMask, SyncDirMask)) {
        if (RunStopped())
            return;
        VerifySeparateFiles(ABackupRoot, ARefRoot, sub, AAge, ACount);
    }
}

bool TVerifyDialog::OpenVerifyZip(const QString &APath, std::unique_ptr<TZipRead> &AZip, TVerifyCounters &ACount)
{
    AZip.reset();
    for (;;) {
        std::exception_ptr error;
        try {
            auto zip = std::make_unique<TZipRead>(APath, PasswordToAnsi(CryptPwd), KeyMode, BufferSize());
            zip->SetOnReadDirStatus(
                [this](int32_t AValue, const QString &AText) { ZipDirectoryStatus(AValue, AText); });
            zip->SetOnProgress(
                [this](TFileAction AAction, int64_t ACount, bool) { CompareProgress(int(AAction), ACount); });
            // Reading a large directory can be cancelled too.
            RZip = zip.get();
            zip->ReadDirectory();
            RZip = nullptr;
            AZip = std::move(zip);
            return true;
        } catch (...) {
            error = std::current_exception();
        }
        RZip = nullptr;
        QString detail;
        const int code = ZipErrorCode(error, detail);
        if (RunStopped())
            return false;
        if (ErrorNumber(code) == feDecryption) {
            CryptPwd.clear();
            QByteArray pwd;
            if (ProgressWindow().GetPassword(
                    Caption,
                    GuardedFormat(Tr("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                                  LastPathElement(APath)),
                    false, pwd)
                == mrOk) {
                CryptPwd = AnsiToPassword(pwd);
                continue;
            }
            // Nobody gave the password: the run ends cancelled rather
            // than passing an archive it never read.
            ProgressWindow().SetStopped(true);
            return false;
        }
        // A damaged archive is an error of the verification.
        QString message = FileErrorMessage(code & 0xFFF, APath);
        BuForm.LastRun().WriteErrorToLog(1, kGroup, message, detail, QString());
        ++ACount.Errors;
        return false;
    }
}

int TVerifyDialog::VerifyZipEntry(TZipRead &AZip, int AIndex, TVerifyWalk AWalk, const QString &AShown,
                                  const QString &AReference, TVerifyCounters &ACount)
{
    const TZipListItem &entry = AZip.Directory()[size_t(AIndex)];
    TVerifyItem item;
    item.Backup = entry.Name;
    item.Shown = AShown;
    item.Reference = AReference;
    item.Size = entry.Header->USize;
    item.Encrypted = (entry.Header->GpFlag & 1) != 0;
    QString errorText;
    bool cancelled = false;
    const int result = CompareWithPassword(
        *this, item,
        [this, &AZip]() {
            const QByteArray pwd = PasswordToAnsi(CryptPwd);
            if (!pwd.isEmpty() && (FZipPwd != pwd || !AZip.Encryption())) {
                AZip.InitEncryption(pwd, KeyMode);
                FZipPwd = pwd;
            }
        },
        [&AZip, AIndex, &item](QString &AText) {
            try {
                AZip.CompareToFile(AIndex, item.Reference);
            } catch (...) {
                return ZipErrorCode(std::current_exception(), AText);
            }
            return int(feOk);
        },
        errorText, cancelled, ACount);
    ReportVerifyOutcome(AWalk, item, result, errorText, cancelled, ACount);
    return result;
}

void TVerifyDialog::VerifyZipsPerDirectory(const QString &ABackupRoot, const QString &AZipName,
                                           const QString &ARefRoot, const QString &ASubDir, const TAgeFilter &AAge,
                                           TVerifyCounters &ACount)
{
    TWalkFolder folder;
    if (!EnterWalkFolder(*this, ABackupRoot, ARefRoot, ASubDir, folder, ACount))
        return;
    const bool top = ASubDir.isEmpty();
    const QString archiveBase = StripExtension(LastPathElement(AZipName));
    for (const TDirEntry &e : folder.Entries) {
        if (RunStopped())
            return;
        ProcessMessagesNowAndThen();
        // The folder's archive: its name exactly, ".zip" in any case.
        if (!e.Stat.IsRegular() || !IsZipFile(e.Name) || StripExtension(e.Name) != archiveBase)
            continue;
        std::unique_ptr<TZipRead> zip;
        FZipPwd = PasswordToAnsi(CryptPwd);
        // An archive that cannot be read is an error; the walk goes on
        // with the next archive and the subfolders.
        if (!OpenVerifyZip(JoinPath(folder.Dir, e.Name), zip, ACount))
            continue;
        const TReaderSlot slot(RZip, zip.get());
        for (int i = 0; i < zip->Count() && !RunStopped(); ++i) {
            ProcessMessagesNowAndThen();
            const TZipListItem &entry = zip->Directory()[size_t(i)];
            if (IsFolderEntry(entry) || entry.Name.contains(QLatin1Char('/')))
                continue;
            if (!MatchesAgeFilter(AAge, EntryTime(entry)) || !NamePasses(RFilter, entry.Name))
                continue;
            ++ACount.Examined;
            // An empty entry is compared like any other: its reference
            // must exist and be empty too.
            VerifyZipEntry(*zip, i, TVerifyWalk::vwZipDir, top ? entry.Name : JoinPath(ASubDir, entry.Name),
                           JoinPath(folder.RefDir, entry.Name), ACount);
        }
    }
    for (const QString &sub : WalkSubfolders(folder, ASubDir, BakDirMask, SyncDirMask)) {
        if (RunStopped())
            return;
        ProcessMessagesNowAndThen();
        VerifyZipsPerDirectory(ABackupRoot, AZipName, ARefRoot, sub, AAge, ACount);
    }
}

void TVerifyDialog::VerifySingleZip(const QString &ADir, const QString &AZipName, const QString &ARefRoot,
                                    const TAgeFilter &AAge, TVerifyCounters &ACount)
{
    Decryption.reset();
    const QString path = JoinPath(ADir, AZipName);
    if (CheckZipPassword(ADir, AZipName) != 1)
        return;
    std::unique_ptr<TZipRead> zip;
    FZipPwd = PasswordToAnsi(CryptPwd);
    const TReaderSlot slot(RZip);
    // An archive that cannot be read is an error of the run.
    if (!OpenVerifyZip(path, zip, ACount))
        return;
    RZip = zip.get();
    ACount = TVerifyCounters();
    TotalFiles = 0;
    for (const TZipListItem &entry : zip->Directory())
        if (!IsFolderEntry(entry))
            ++TotalFiles;
    for (int i = 0; i < zip->Count() && !RunStopped(); ++i) {
        ProcessMessagesNowAndThen();
        const TZipListItem &entry = zip->Directory()[size_t(i)];
        if (IsFolderEntry(entry))
            continue;
        if (!NamePasses(RFilter, ZipEntryName(entry.Name)) || !MatchesAgeFilter(AAge, EntryTime(entry)))
            continue;
        ++ACount.Examined;
        QString reference;
        // A name that would lead out of the compare folder has no
        // reference: a file it reaches outside is never looked at.
        if (zip->IsUnsafe(i) || !ZipEntryTargetPath(ARefRoot, entry.Name, reference)) {
            TVerifyItem item;
            item.Backup = item.Shown = entry.Name;
            item.Reference = JoinPath(ARefRoot, entry.Name);
            item.Size = entry.Header->USize;
            ++ACount.Missing;
            ReportVerifyOutcome(TVerifyWalk::vwSingleZip, item, kVerifyNotFound, QString(), false, ACount);
            continue;
        }
        VerifyZipEntry(*zip, i, TVerifyWalk::vwSingleZip, entry.Name, reference, ACount);
    }
}

int TVerifyDialog::CheckZipPassword(const QString &ADir, const QString &AZipName)
{
    if (const int state = ArchivePasswordState(JoinPath(ADir, AZipName), DefPwd, CryptPwd, KeyMode); state != 0)
        return state;
    QByteArray pwd;
    const TModalResult answer = ProgressWindow().GetPassword(
        Caption,
        GuardedFormat(Tr("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password to read the "
                         "directory!"),
                      AZipName),
        false, pwd);
    if (answer == mrOk) {
        CryptPwd = AnsiToPassword(pwd);
        return 1;
    }
    // Cancel: the run ends cancelled, not with an archive it never read.
    ProgressWindow().SetStopped(true);
    return int(answer);
}

// ---- Pre-counts ----

namespace {

// The progress window's file bar runs continuously while a pre-count
// walks the backup.
class TCountingStyle {
public:
    TCountingStyle() : FStyle(ProgressWindow().StepStyle())
    {
        ProgressWindow().SetStepStyle(TNewProgressBarStyle::npsContinuous);
    }
    ~TCountingStyle() { ProgressWindow().SetStepStyle(FStyle); }
    TCountingStyle(const TCountingStyle &) = delete;
    TCountingStyle &operator=(const TCountingStyle &) = delete;

private:
    TNewProgressBarStyle FStyle;
};

} // namespace

int TVerifyDialog::CountSeparateFiles(const QString &ABackupRoot, const TAgeFilter &AAge)
{
    TCountingStyle style;
    const bool unpack = UnpackCB.Checked();
    const std::function<int(const QString &, bool)> count = [&](const QString &ADir, bool ATop) {
        std::vector<TDirEntry> entries;
        if (!IsWalkFolder(ADir, ATop) || ListSorted(ADir, entries) != 0)
            return 0;
        int n = 0;
        for (const TDirEntry &e : entries)
            if (!IsLeftOutFolder(e, BakDirMask, SyncDirMask))
                n += count(JoinPath(ADir, e.Name), false);
        for (const TDirEntry &e : entries) {
            ProcessMessagesNowAndThen();
            if (!e.Stat.IsRegular() || IsTimeStampFile(e.Name) || IsTempCopyName(e.Name) || IsLinkInfoFile(e.Name))
                continue;
            QString ref = e.Name;
            if (IsEncFile(ref) || (unpack && (IsGzFile(ref) || IsGzeFile(ref) || IsZipFile(ref))))
                ref = StripExtension(ref);
            // The security-copy masks and the link files are left out
            // as the walk leaves them out: the total is what it examines.
            if (NamePasses(RFilter, ref) && NamePasses(FFilter, e.Name)
                && MatchesAgeFilter(AAge, e.Stat.MTime.tv_sec))
                ++n;
        }
        return n;
    };
    return count(ABackupRoot, true);
}

int TVerifyDialog::CountZipEntries(const QString &ABackupRoot, const QString &AZipName, const TAgeFilter &AAge)
{
    TCountingStyle style;
    const QString archiveBase = StripExtension(LastPathElement(AZipName));
    const std::function<int(const QString &, bool)> count = [&](const QString &ADir, bool ATop) {
        std::vector<TDirEntry> entries;
        if (!IsWalkFolder(ADir, ATop) || ListSorted(ADir, entries) != 0)
            return 0;
        int n = 0;
        for (const TDirEntry &e : entries) {
            ProcessMessagesNowAndThen();
            if (e.Stat.IsDir() && !IsLeftOutFolder(e, BakDirMask, SyncDirMask)) {
                n += count(JoinPath(ADir, e.Name), false);
                continue;
            }
            if (!e.Stat.IsRegular() || !IsZipFile(e.Name) || StripExtension(e.Name) != archiveBase)
                continue;
            try {
                TZipRead zip(JoinPath(ADir, e.Name), PasswordToAnsi(CryptPwd), KeyMode, BufferSize());
                try {
                    zip.ReadDirectory();
                } catch (const std::exception &) {
                    // What was read before the error counts.
                }
                for (const TZipListItem &entry : zip.Directory())
                    if (!IsFolderEntry(entry) && !IsTimeStampFile(ZipEntryName(entry.Name))
                        && NamePasses(RFilter, entry.Name) && MatchesAgeFilter(AAge, EntryTime(entry)))
                        ++n;
            } catch (const std::exception &) {
            }
        }
        return n;
    };
    return count(ABackupRoot, true);
}

} // namespace vl
