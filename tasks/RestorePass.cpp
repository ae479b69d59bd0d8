// The restore of the selected entries of a file transfer list: folders,
// files through the engine's copy threads or from the current zip archive,
// links from their information files, and at the end the folders' times,
// attributes and permissions.
//
// Nothing the user keeps is deleted by a failed or cancelled file: the
// copy threads write through temporary names, and an archive entry that
// replaces an existing file is extracted beside it and renamed over it
// only when complete. Links are made after every file of the pass, so no
// link made here can redirect a later file's write.
#include "tasks/RestoreDialog.h"
#include "tasks/RestorePassParts.h"
#include "tasks/TaskRuns.h"

#include "backup/BackupForm.h"
#include "backup/LinkInfo.h"
#include "backup/MainServices.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/FileTimes.h"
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
#include "engine/EncryptedFile.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("R");
const QString kBlanks6 = QStringLiteral("      ");
const QString kBlanks9 = QStringLiteral("         ");

int64_t Tick() { return TBackupForm::CurrentTick(); }

int BufferSize() { return VlSettings.CopySettings.BufferSize; }

// A name beside APath that nothing uses, for an archive entry or a link
// that replaces an existing file: ".<name>[n].vlrestore", the name
// shortened so the whole fits into one file-name element.
QString StagingNameBeside(const QString &APath)
{
    static constexpr qsizetype kRoom = 255 - 1 - qsizetype(sizeof ".vlrestore") - 3;
    const QString dir = ParentDirectory(APath);
    const QByteArray name = EncodeFileName(LastPathElement(APath)).left(kRoom);
    for (int i = 0;; ++i) {
        const QByteArray element = '.' + name + (i == 0 ? QByteArray() : QByteArray::number(i)) + ".vlrestore";
        const QString path = JoinPath(dir, DecodeFileName(element));
        if (!PathExists(path, false))
            return path;
    }
}

// One link of the pass: its information file and where it goes.
struct TPendingLink {
    QString InfoFile;
    QString LinkPath;
};

// The first folder on the way to ALinkPath that is one of the pass's
// folders (or links made by it) but is a link now; empty when none.
QString LinkOnTheWay(const QString &ALinkPath, const QSet<QString> &APassDirs)
{
    QString dir = ParentDirectory(ALinkPath);
    for (;;) {
        if (APassDirs.contains(dir)) {
            TStatInfo st;
            if (StatPath(dir, false, st) == 0 && st.IsLink())
                return dir;
        }
        const QString parent = ParentDirectory(dir);
        if (parent == dir || parent.isEmpty())
            return QString();
        dir = parent;
    }
}

} // namespace

// ---- Pieces both passes use ----

QString PassStatusText(int AProcessed, int AWarnings, int AErrors)
{
    const auto restored = [](int n) {
        return CountText(Tr("No files restored"), Tr("1 file restored"), Tr("%u files restored"), n);
    };
    QString text;
    if (AErrors > 0)
        text = restored(AProcessed - AErrors) + QStringLiteral(" - ")
               + CountText(QString(), Tr("1 error"), Tr("%u errors"), AErrors);
    else
        text = restored(AProcessed);
    if (AWarnings > 0)
        text += QStringLiteral(" - ") + CountText(QString(), Tr("1 warning"), Tr("%u warnings"), AWarnings);
    return text;
}

int SelectedFileCount(const TFileTransferList &AList)
{
    int count = 0;
    for (int i = 0; i < AList.Count(); ++i)
        if (AList.GetFileType(i) == TFileType::ftFile && AList.GetSelected(i))
            ++count;
    return count;
}

bool TakePassPassword(TRestoreDialog &ADialog, const QString &APrompt, const QString &AFileName, bool &AStop)
{
    const TModalResult answer = AskRunPassword(ADialog.DefPwd, ADialog.Caption, APrompt, AFileName, ADialog.CryptPwd);
    AStop = answer == mrCancel;
    return answer == mrOk;
}

void LogPassFileDetails(TRestoreDialog &ADialog, const TFileTransferInfo &AInfo)
{
    TBackupForm &form = ADialog.BuForm;
    if (!form.LogWants(3))
        return;
    form.WriteToLog(3, kBlanks6 + GuardedFormat(CopyOperationText(true, AInfo.Compressed, AInfo.Encrypted),
                                                AInfo.FSource, ByteSizeText(false, AInfo.USize), AInfo.FDest));
    QString existing = Tr("not present");
    if (XlFileExists(AInfo.FDest, false)) {
        const uint32_t attr = XlFileGetAttr(AInfo.FDest, false);
        existing = FileAttrToText(uint16_t(attr == faInvalid ? 0 : attr)) + QLatin1Char(' ')
                   + FormatTimeStamp(XlFileAge(AInfo.FDest, false));
    }
    form.WriteToLog(3, kBlanks9 + FileAttrToText(uint16_t(AInfo.FAttr)) + QLatin1Char(' ')
                           + FormatTimeStamp(AInfo.FTimeStamp) + QStringLiteral(" -> ") + existing);
}

void EnterPassDir(TRestoreDialog &ADialog, const TFileTransferInfo &AInfo, QSet<QString> &APassDirs)
{
    APassDirs.insert(WithoutTrailingDelimiter(AInfo.FDest));
    if (AInfo.IsSelected && (AInfo.FType == TFileType::ftDir || ADialog.cbEmptyDirs.Checked())
        && !XlDirectoryExists(AInfo.FDest, false)) {
        if (const uint32_t err = MakeDirs(AInfo.FDest))
            ADialog.BuForm.WriteErrorToLog(1, kGroup, FileErrorMessage(MakeFileError(feCreateDirectory), AInfo.FDest),
                                           int(err));
    }
}

QString CountPassFile(TRestoreDialog &ADialog, int ACode, const QString &ASource, const QString &ADest,
                      const QString &AErrorText, int &AProcessed, int *AWarnings, int &AErrors)
{
    TBackupForm &form = ADialog.BuForm;
    if (ACode == 0) {
        ++AProcessed;
        form.WriteToLog(2, kBlanks6 + Tr("Restored: ") + ADest);
        return Tr("was restored");
    }
    if (ACode == 1) {
        form.WriteToLog(2, kBlanks6 + Tr("Skipped: ") + ADest);
        return Tr("was skipped");
    }
    // Cancelled by the user: the copy left the destination as it was, and
    // nothing is counted.
    if (ErrorNumber(ACode) == feTerminated)
        return QString();
    ++AProcessed;
    QString hint;
    if (ErrorClass(ACode) == ecWarning && AWarnings) {
        ++*AWarnings;
    } else {
        ++AErrors;
        hint = Tr(" - Error on restore!");
    }
    form.WriteErrorToLog(1, kGroup,
                         FileErrorMessage(ACode & 0xFFF) + QStringLiteral(": ") + Tr("Restoring") + QLatin1Char(' ')
                             + ASource + Tr(" to ") + ADest,
                         AErrorText, QString());
    return hint;
}

void ShowPassProgress(TRestoreDialog &ADialog, const QString &AHint, int AProcessed, int AWarnings, int AErrors,
                      int ATotal)
{
    IProgressWindow &pw = ProgressWindow();
    if (!AHint.isEmpty())
        pw.SetActionHint(AHint);
    pw.WriteStatus(1, PassStatusText(AProcessed, AWarnings, AErrors));
    pw.SetStepProgress(0);
    const int percent = std::min(ATotal > 0 ? int(std::lround(100.0 * AProcessed / ATotal)) : 100, 100);
    pw.SetTotalProgress(percent);
    BuMainForm().SetProgressInfo(Tr("Restore files"), StripExtension(LastPathElement(ADialog.RJobName)), percent);
}

bool LinkWayIsClear(TRestoreDialog &ADialog, const QString &ALinkPath, const QSet<QString> &APassDirs)
{
    const QString through = LinkOnTheWay(ALinkPath, APassDirs);
    if (through.isEmpty())
        return true;
    ADialog.BuForm.WriteErrorToLog(1, kGroup,
                                   GuardedFormat(Tr("Error creating symbolic link: \"%s\" (%s)"), ALinkPath,
                                                 GuardedFormat(Tr("the path goes through the link \"%s\""), through)));
    return false;
}

// ---- The progress window's requests ----

class TRestoreDialog::TPassControl : public TWorkerRunControl {
public:
    explicit TPassControl(TRestoreDialog &ADialog)
        : TWorkerRunControl(
              ADialog.BuForm, [&ADialog]() { return ADialog.CopyThread; }, [&ADialog]() { return ADialog.RZip.get(); })
    {
    }
};

IRunControl *TRestoreDialog::RunControl()
{
    if (!PassControl)
        PassControl = std::make_shared<TPassControl>(*this);
    return PassControl.get();
}

// ---- Progress ----

void TRestoreDialog::WatchdogTimer()
{
    ProgressWindow().SetSpeed(ByteSizeText(false, CopySpeed) + QStringLiteral("/s"));
}

void TRestoreDialog::CopyProgress(int AAction, int64_t ACount)
{
    IProgressWindow &pw = ProgressWindow();
    const int64_t now = Tick();
    if (ACount < 0) {
        FSize = -ACount;
        pw.SetStepAmount(FSize);
        pw.SetAction(TFileAction(AAction));
        pw.SetStepProgress(0);
        // A new step counts from 0 again.
        LastCount = 0;
        LastCopyTime = now;
        return;
    }
    if (FSize <= 0) {
        pw.SetStepProgress(0);
        return;
    }
    pw.SetStepProgress(int32_t(std::lround(double(ACount) * 100.0 / double(FSize))));
    if (now > LastCopyTime) {
        CopySpeed = std::max<int64_t>((ACount - LastCount) * 1000 / (now - LastCopyTime), 0);
        LastCopyTime = now;
        LastCount = ACount;
        pw.SetElapsedTime(Now() - StartTime);
    }
}

// ---- Copy threads ----

int TRestoreDialog::RunCopyThread(bool ACompressed, QString &AErrorText)
{
    const std::shared_ptr<TCopyThread> thread = CopyThread;
    if (!thread)
        return feUndefinedStream | ecError;
    thread->CopyCreationTime = cbCreationTime.Checked();
    thread->CopyPermissions = cbPermissions.Checked();
    thread->CopyStorage = cbSummary.Checked() && !ACompressed;
    thread->CopyAltStreams = cbAltStreams.Checked() && !ACompressed;
    thread->ResetArchiveBit = cbArchBit.Checked();
    thread->Overwrite = true;
    return RunPassThread(*this, thread, AErrorText);
}

int RunPassThread(TRestoreDialog &ADialog, std::shared_ptr<TCopyThread> AThread, QString &AErrorText)
{
    ADialog.CopyThread = AThread;
    ADialog.LastCopyTime = Tick();
    ADialog.LastCount = 0;
    ADialog.CopySpeed = 0;
    const int code = RunWorkerThread(
        *AThread, [&ADialog](TFileAction AAction, int64_t ACount) { ADialog.CopyProgress(int(AAction), ACount); },
        [&ADialog]() { ADialog.WatchdogTimer(); }, AErrorText);
    ADialog.CopyThread.reset();
    ProgressWindow().SetStepProgress(100);
    return code;
}

namespace {

// Entry AInfo of the current archive to its destination. The reader writes
// through a temporary name and commits only a complete entry, so an
// existing file stays as it was when the entry fails.
int ExtractArchiveEntry(TZipRead *AZip, const TFileTransferInfo &AInfo, QString &AErrorText)
{
    if (!AZip) {
        AErrorText = SystemErrorLine(ERROR_FILE_NOT_FOUND);
        return feUndefinedStream | ecError;
    }
    try {
        AZip->ExtractToFile(AInfo.DirIndex, AInfo.FDest, false);
    } catch (const EZipError &e) {
        AErrorText = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
        return e.ZipError();
    } catch (const Exception &e) {
        AErrorText = e.Message();
        return feExtractFile | ecError;
    } catch (const std::exception &e) {
        AErrorText = QString::fromUtf8(e.what());
        return feExtractFile | ecError;
    }
    return feOk;
}

} // namespace

// ---- The pass ----

namespace {

// The file procedure of one selected file entry; updates the counters.
class TFileRestore {
public:
    TFileRestore(TRestoreDialog &ADialog, TFileTransferList &AList, int AIndex)
        : D(ADialog), List(AList), Index(AIndex)
    {
    }

    // 0 restored, 1 skipped, else the code of the copy.
    int Run(QString &AErrorText);

private:
    TFileTransferInfo &Info() { return List.GetFileTransferInfo(Index); }
    void PrepareDecryption();
    int Transfer(QString &AErrorText);

    TRestoreDialog &D;
    TFileTransferList &List;
    int Index;
};

// The run's password applied to the entry's form.
void TFileRestore::PrepareDecryption()
{
    TFileTransferInfo &info = Info();
    if (info.FromZip) {
        const QByteArray pwd = PasswordToAnsi(D.CryptPwd);
        if (D.RZip && (D.RZipPwd != pwd || !D.RZip->Encryption())) {
            D.RZip->InitEncryption(pwd, D.KeyMode);
            D.RZipPwd = pwd;
        }
        return;
    }
    if (D.CryptPwd.isEmpty()) {
        // No password: the backup file is restored as it is, under its
        // own extension.
        QString ext = QStringLiteral(".enc");
        if (info.Compressed)
            ext = info.ZipCompressed ? QStringLiteral(".zip")
                  : IsGzFile(info.FSource) ? QStringLiteral(".gz")
                                           : QStringLiteral(".gze");
        info.Encrypted = false;
        info.Compressed = false;
        info.ZipCompressed = false;
        List.SetDest(Index, info.FDest + ext);
        return;
    }
    if (!D.Decryption)
        D.Decryption = std::make_shared<TEncryption>(D.CryptPwd, CryptModeForPassword(D.CryptPwd), BufferSize());
}

int TFileRestore::Transfer(QString &AErrorText)
{
    const TFileTransferInfo &info = Info();
    // A folder the confirmation left out may still hold selected files.
    const QString dir = ParentDirectory(info.FDest);
    if (!XlDirectoryExists(dir, true))
        MakeDirs(dir);
    if (info.FromZip)
        return ExtractArchiveEntry(D.RZip.get(), info, AErrorText);
    TEncryption *crypt = info.Encrypted ? D.Decryption.get() : nullptr;
    if (info.Compressed && info.ZipCompressed)
        D.CopyThread = std::make_shared<TUnZipThread>(info.FSource, info.FDest, crypt, BufferSize());
    else if (info.Compressed)
        D.CopyThread = std::make_shared<TGUnZipThread>(info.FSource, info.FDest, crypt, BufferSize());
    else
        D.CopyThread = std::make_shared<TDecryptThread>(info.FSource, info.FDest, crypt, BufferSize());
    return D.RunCopyThread(info.Compressed, AErrorText);
}

int TFileRestore::Run(QString &AErrorText)
{
    QString prompt = Tr("To restore encrypted file:\r\n%s\r\nrequires a password!");
    {
        TFileTransferInfo &info = Info();
        if (D.cbNoDecrypt.Checked() && IsEncFile(info.FSource) && info.Encrypted) {
            info.Encrypted = false;
            List.SetDest(Index, info.FDest + QStringLiteral(".enc"));
        }
    }
    for (;;) {
        if (Info().Encrypted) {
            if (D.CryptPwd.isEmpty()) {
                bool stop = false;
                if (!TakePassPassword(D, prompt, Info().FSource, stop)) {
                    if (stop)
                        ProgressWindow().SetStopped(true);
                    return 1;
                }
                D.Decryption.reset();
            }
            PrepareDecryption();
        }
        const TFileTransferInfo &info = Info();
        ProgressWindow().UpdatePrompt(TSourceSelection::ssFile, QString(), info.FSource, info.USize);
        LogPassFileDetails(D, info);
        AErrorText.clear();
        const int code = Transfer(AErrorText);
        if (ErrorNumber(code) != feDecryption || !info.Encrypted)
            return code;
        // A wrong password: asked again, unless the task's own is wrong.
        D.CryptPwd.clear();
        D.Decryption.reset();
        if (!D.DefPwd.isEmpty())
            return code;
        prompt = Tr("The password entered for\r\n%s\r\nis invalid! Please try again!");
    }
}

} // namespace

void TRestoreDialog::RestoreFiles(TFileTransferList &AList, int &AProcessed, int &AWarnings, int &AErrors)
{
    IProgressWindow &pw = ProgressWindow();
    Decryption.reset();
    RZip.reset();
    RZipPwd.clear();
    const int total = SelectedFileCount(AList);

    std::vector<TPendingLink> links;
    // Every folder of the pass: a link must not be made through one that
    // has become a link.
    QSet<QString> passDirs;
    for (int i = 0; i < AList.Count() && !pw.Stopped(); ++i) {
        TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        switch (info.FType) {
        case TFileType::ftZipName:
            RZip.reset();
            RZipPwd = PasswordToAnsi(CryptPwd);
            try {
                RZip = std::make_shared<TZipRead>(info.FSource, RZipPwd, KeyMode, BufferSize());
                RZip->SetOnProgress(
                    [this](TFileAction AAction, int64_t ACount, bool) { CopyProgress(int(AAction), ACount); });
                RZip->ReadDirectory();
            } catch (...) {
                // The run reports it; the archive is not kept open.
                RZip.reset();
                throw;
            }
            break;
        case TFileType::ftDir:
        case TFileType::ftEmpty:
            EnterPassDir(*this, info, passDirs);
            break;
        case TFileType::ftLink:
            if (info.IsSelected && cbJunctions.Checked())
                links.push_back({info.FSource, LinkNameOfInfoFile(info.FDest)});
            break;
        case TFileType::ftFile: {
            if (!info.IsSelected)
                break;
            QString errorText;
            const int code = TFileRestore(*this, AList, i).Run(errorText);
            const TFileTransferInfo &done = AList.GetFileTransferInfo(i);
            const QString hint =
                CountPassFile(*this, code, done.FSource, done.FDest, errorText, AProcessed, &AWarnings, AErrors);
            if (pw.Stopped())
                break;
            ShowPassProgress(*this, hint, AProcessed, AWarnings, AErrors, total);
            break;
        }
        default:
            break;
        }
    }
    RZip.reset();
    if (pw.Stopped())
        return;

    for (const TPendingLink &link : links) {
        ++AProcessed;
        if (!LinkWayIsClear(*this, link.LinkPath, passDirs)) {
            ++AErrors;
            continue;
        }
        if (RestoreLink(link.InfoFile, link.LinkPath))
            passDirs.insert(link.LinkPath);
        else
            ++AErrors;
    }

    // Folder times, attributes and permissions last: restoring their
    // contents changed them. Deeper folders first; attributes before the
    // permissions, since a folder without write permission takes no
    // attribute xattr.
    const bool permissions = RestMode == kRestSeparate && cbPermissions.Checked();
    for (int i = AList.Count() - 1; i >= 0; --i) {
        const TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        if (!info.IsSelected || !IsDirEntry(info.FType, true))
            continue;
        TStatInfo st;
        if (StatPath(info.FDest, false, st) != 0 || !st.IsDir())
            continue;
        if (info.FAttr != 0) {
            if (const uint32_t err = XlFileSetAttr(info.FDest, uint32_t(info.FAttr), false))
                BuForm.WriteErrorToLog(1, kGroup,
                                       GuardedFormat(Tr("Error setting attributes of \"%s\""), info.FDest)
                                           + QStringLiteral(" (") + FileAttrToText(uint16_t(info.FAttr))
                                           + QLatin1Char(')'),
                                       int(err));
        }
        // Folders of archives name no folder of their own.
        const bool sourceDir = info.FSource.startsWith(QLatin1Char('/')) && XlDirectoryExists(info.FSource, false);
        if (permissions && sourceDir) {
            if (const uint32_t err = CopyPermissions(info.FSource, info.FDest))
                BuForm.WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error setting permissions of \"%s\""), info.FDest),
                                       int(err));
        }
        TFileTimestamps times;
        if (sourceDir && XlGetFileTimes(info.FSource, false, times)) {
            if (const uint32_t err = XlSetDirTimes(info.FDest, times, false, cbCreationTime.Checked()))
                BuForm.WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error setting timestamps of \"%s\""), info.FDest),
                                       int(err));
        }
    }
}

// ---- Links ----

bool TRestoreDialog::RestoreLink(const QString &AInfoFile, const QString &ALinkPath)
{
    QByteArray data;
    if (const uint32_t err = ReadFileBytes(AInfoFile, data)) {
        BuForm.WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File not found: \"%s\""), ALinkPath), int(err));
        return false;
    }
    return CreateLinkFromInfo(*this, data, ALinkPath);
}

bool CreateLinkFromInfo(TRestoreDialog &ADialog, const QByteArray &AData, const QString &ALinkPath)
{
    QString target;
    int kind = kLinkKindSymlink;
    const bool parsed = ParseLinkInfo(AData, target, kind);
    const QString failText = kind == kLinkKindJunction ? Tr("Error creating junction: \"%s\" (%s)")
                                                       : Tr("Error creating symbolic link: \"%s\" (%s)");
    const auto failWith = [&](const QString &AReason) {
        ADialog.BuForm.WriteErrorToLog(1, kGroup, GuardedFormat(failText, ALinkPath, AReason));
        return false;
    };
    const auto fail = [&](uint32_t AErr) { return failWith(SystemErrorText(AErr)); };
    if (!parsed)
        return failWith(Tr("no link target"));
    TStatInfo st;
    const bool exists = StatPath(ALinkPath, false, st) == 0;
    if (exists && !st.IsLink())
        // A folder or file of the user is never replaced by a link.
        return fail(ERROR_ALREADY_EXISTS);
    if (exists) {
        QString current;
        if (ReadSymLink(ALinkPath, current) == 0 && current == target)
            return true;
    }
    const QString dir = ParentDirectory(ALinkPath);
    if (!XlDirectoryExists(dir, true)) {
        if (const uint32_t err = MakeDirs(dir))
            return fail(err);
    }
    if (!exists) {
        if (const uint32_t err = CreateSymLink(ALinkPath, target))
            return fail(err);
        return true;
    }
    // An older link of that name is replaced in one step.
    const QString temp = StagingNameBeside(ALinkPath);
    if (const uint32_t err = CreateSymLink(temp, target))
        return fail(err);
    if (const uint32_t err = RenameReplace(temp, ALinkPath)) {
        RemoveFile(temp);
        return fail(err);
    }
    return true;
}

} // namespace vl
