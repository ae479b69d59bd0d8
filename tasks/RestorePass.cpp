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

#include "backup/host/TaskHost.h"
#include "backup/run/LinkInfo.h"
#include "backup/run/MainServices.h"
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
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("R");
const QString kBlanks6 = QStringLiteral("      ");
const QString kBlanks9 = QStringLiteral("         ");

int64_t Tick() { return TBackupRun::CurrentTick(); }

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
    QString Base; // the target base of its entries
};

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
    TTaskHost &form = ADialog.BuForm;
    if (!form.LastRun().LogWants(3))
        return;
    form.LastRun().WriteToLog(3, kBlanks6 + GuardedFormat(CopyOperationText(true, AInfo.Compressed, AInfo.Encrypted),
                                                AInfo.FSource, ByteSizeText(false, AInfo.USize), AInfo.FDest));
    QString existing = Tr("not present");
    if (XlFileExists(AInfo.FDest, false)) {
        const uint32_t attr = XlFileGetAttr(AInfo.FDest, false);
        existing = FileAttrToText(uint16_t(attr == faInvalid ? 0 : attr)) + QLatin1Char(' ')
                   + FormatTimeStamp(XlFileAge(AInfo.FDest, false));
    }
    form.LastRun().WriteToLog(3, kBlanks9 + FileAttrToText(uint16_t(AInfo.FAttr)) + QLatin1Char(' ')
                           + FormatTimeStamp(AInfo.FTimeStamp) + QStringLiteral(" -> ") + existing);
}

// ---- The way into the target ----

QString LinkInTheWayText(const QString &ALink)
{
    return GuardedFormat(Tr("the path goes through the link \"%s\""), ALink);
}

bool RestoresToOriginalPlaces(const TRestoreDialog &ADialog, const QString &ABase)
{
    if (ADialog.rbOrigin.Checked())
        return true;
    const QString base = QDir::cleanPath(ABase);
    return ABase.startsWith(QLatin1Char('/')) && (base == QLatin1String("/") || IsMountPoint(base));
}

TPassWay::TPassWay(TRestoreDialog &ADialog) : D(ADialog)
{
    if (!ADialog.RunMadeDest.isEmpty())
        FMade.insert(WithoutTrailingDelimiter(ADialog.RunMadeDest));
}

void TPassWay::SetRoot(const TFileTransferInfo &AInfo)
{
    SetBase(AInfo.FDest);
    TStatInfo st;
    FBackupBase = AInfo.FSource.startsWith(QLatin1Char('/')) && StatPath(AInfo.FSource, true, st) == 0 && st.IsDir()
                      ? WithoutTrailingDelimiter(AInfo.FSource)
                      : QString();
}

void TPassWay::SetBase(const QString &ABase)
{
    FBase = ABase.isEmpty() ? QString() : WithoutTrailingDelimiter(ABase);
    if (FBase.isEmpty() && ABase.startsWith(QLatin1Char('/')))
        FBase = QStringLiteral("/");
    FBackupBase.clear();
    FFollowRootLinks = RestoresToOriginalPlaces(D, FBase);
}

void TPassWay::SetArchive(TZipRead *AZip)
{
    // Read now: the archive is closed before the folders are finished.
    if (!AZip)
        return;
    for (const TZipListItem &item : AZip->Directory()) {
        uint32_t mode = 0;
        if (item.Header && item.Header->IsDir && ZipExternalMode(item.Header->ExtAttr, mode)) {
            QString name = item.Name;
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            FZipModes.insert(name, int(mode & 0777));
        }
    }
}

bool TPassWay::Split(const QString &ADir, QString &ABase, QString &ARelative) const
{
    const QString dir = WithoutTrailingDelimiter(ADir);
    if (!FBase.isEmpty()) {
        if (dir == FBase || (dir.isEmpty() && FBase == QLatin1String("/"))) {
            ABase = FBase;
            ARelative.clear();
            return true;
        }
        const QString prefix = FBase.endsWith(QLatin1Char('/')) ? FBase : FBase + QLatin1Char('/');
        if (dir.startsWith(prefix)) {
            ABase = FBase;
            ARelative = dir.mid(prefix.size());
            return true;
        }
    }
    // Not below a target base: no level of it is taken on trust.
    if (!dir.startsWith(QLatin1Char('/')))
        return false;
    ABase = QStringLiteral("/");
    ARelative = dir.mid(1);
    return true;
}

int TPassWay::ModeBelowBase(const QString &ARelative)
{
    if (const auto it = FZipModes.constFind(ARelative); it != FZipModes.constEnd())
        return it.value();
    if (!FBackupBase.isEmpty()) {
        TStatInfo st;
        const QString dir = ARelative.isEmpty() ? FBackupBase : JoinPath(FBackupBase, ARelative);
        if (StatPath(dir, false, st) == 0 && st.IsDir())
            return int(st.Mode & 0777);
    }
    return -1;
}

bool TPassWay::Open(const QString &ADir, bool ACreate, TPinnedDir &AOut, QString &AError, int ADeepestMode)
{
    QString base, rel;
    if (!Split(ADir, base, rel)) {
        AError = SystemErrorLine(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // A level the backup keeps no mode for is made no wider than the
    // folder it leads to.
    const auto modeOf = [&](const QString &ARel) {
        const int mode = ModeBelowBase(ARel);
        return mode >= 0 ? mode : ADeepestMode >= 0 ? ADeepestMode : ModeBelowBase(rel);
    };
    QString link;
    QStringList made;
    // Not below a target base (Split took "/"): no link is taken on trust.
    AOut.SetFollowRootLinks(FFollowRootLinks && base == FBase);
    const uint32_t err = AOut.Open(base, rel, ACreate, modeOf, &link, &made);
    for (const QString &m : std::as_const(made))
        FMade.insert(WithoutTrailingDelimiter(m));
    if (err == ERROR_SUCCESS)
        return true;
    AError = err == ERROR_CANT_RESOLVE_FILENAME && !link.isEmpty() ? LinkInTheWayText(link) : SystemErrorLine(err);
    return false;
}

int TPassWay::EntryMode(const TFileTransferInfo &AInfo)
{
    // The entry's own backup folder (separate files, zip archives per
    // folder); else what the archive or the base's copy keeps.
    TStatInfo st;
    if (AInfo.FSource.startsWith(QLatin1Char('/')) && StatPath(AInfo.FSource, false, st) == 0 && st.IsDir())
        return int(st.Mode & 0777);
    QString base, rel;
    if (!Split(AInfo.FDest, base, rel) || base != FBase)
        return -1;
    return ModeBelowBase(rel);
}

bool TPassWay::Made(const QString &ADir) const { return FMade.contains(WithoutTrailingDelimiter(ADir)); }

bool TPassWay::IsBase(const QString &ADir) const
{
    return !FBase.isEmpty() && WithoutTrailingDelimiter(ADir) == FBase;
}

void EnterPassDir(TRestoreDialog &ADialog, TPassWay &AWay, const TFileTransferInfo &AInfo)
{
    if (!AInfo.IsSelected || (AInfo.FType != TFileType::ftDir && !ADialog.cbEmptyDirs.Checked()))
        return;
    TPinnedDir dir;
    QString error;
    if (!AWay.Open(AInfo.FDest, true, dir, error, AWay.EntryMode(AInfo)))
        ADialog.BuForm.LastRun().WriteErrorToLog(1, kGroup, FileErrorMessage(MakeFileError(feCreateDirectory), AInfo.FDest),
                                       error, QString());
}

void FinishPassDirs(TRestoreDialog &ADialog, TPassWay &AWay, const TFileTransferList &AList, bool APermissions)
{
    TTaskHost &form = ADialog.BuForm;
    // The roots come before their folders: each folder belongs to the last
    // one above it.
    std::vector<int> rootOf(size_t(AList.Count()), -1);
    for (int i = 0, root = -1; i < AList.Count(); ++i) {
        if (AList.GetFileType(i) == TFileType::ftRoot)
            root = i;
        rootOf[size_t(i)] = root;
    }
    // The folders on the backup's way to the first files it holds (met
    // before them, or holding folders of the list), and the folders that
    // hold files, by the list (archives' folders too).
    QSet<QString> wayFolders, holdFiles;
    for (int i = 0; i < AList.Count(); ++i) {
        const TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        const QString path = WithoutTrailingDelimiter(info.FDest);
        const QString parent = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1));
        if (info.FType == TFileType::ftSubRoot)
            wayFolders.insert(path);
        else if (info.FType == TFileType::ftDir)
            wayFolders.insert(parent);
        else if (info.FType == TFileType::ftFile || info.FType == TFileType::ftLink)
            holdFiles.insert(parent);
    }
    int root = -2;
    for (int i = AList.Count() - 1; i >= 0; --i) {
        const TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        if (!info.IsSelected || !IsDirEntry(info.FType, true))
            continue;
        if (rootOf[size_t(i)] != root) {
            root = rootOf[size_t(i)];
            if (root >= 0)
                AWay.SetRoot(AList.GetFileTransferInfo(root));
        }
        TPinnedDir dir;
        QString error;
        // A folder behind a link is left alone (its files were refused).
        if (!AWay.Open(info.FDest, false, dir, error))
            continue;
        TStatInfo st;
        if (dir.Stat(st) != 0 || !st.IsDir())
            continue;
        // Put back at its original place, a folder that was there and only
        // leads to the restored ones ("/", "/tmp", "/home" on the backup's
        // way to them) is the system's or another user's: it keeps its
        // attributes, permissions and times.
        const QString destDir = WithoutTrailingDelimiter(info.FDest);
        if (AWay.ToOriginalPlaces() && !AWay.Made(info.FDest) && !holdFiles.contains(destDir)
            && (wayFolders.contains(destDir) || AWay.IsBase(destDir)))
            continue;
        const QString self = dir.Self();
        if (info.FAttr != 0) {
            if (const uint32_t err = XlFileSetAttr(self, uint32_t(info.FAttr), false))
                form.LastRun().WriteErrorToLog(1, kGroup,
                                     GuardedFormat(Tr("Error setting attributes of \"%s\""), info.FDest)
                                         + QStringLiteral(" (") + FileAttrToText(uint16_t(info.FAttr))
                                         + QLatin1Char(')'),
                                     int(err));
        }
        // Folders of archives name no folder of their own.
        const bool sourceDir = info.FSource.startsWith(QLatin1Char('/')) && XlDirectoryExists(info.FSource, false);
        if (APermissions && sourceDir) {
            if (const uint32_t err = CopyPermissions(info.FSource, self))
                form.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error setting permissions of \"%s\""), info.FDest),
                                     int(err));
        } else if (const int mode = AWay.EntryMode(info); mode >= 0) {
            // The backup's mode for a folder the run made; a folder that
            // was there loses what the backup does not allow (a private
            // folder never stays open to others), and the target folder
            // the user named keeps its own.
            uint32_t wanted = uint32_t(mode);
            if (!AWay.Made(info.FDest))
                wanted = AWay.IsBase(info.FDest) ? (st.Mode & 07777)
                                                 : (st.Mode & 07777) & ~(0077u & ~uint32_t(mode));
            if (wanted != (st.Mode & 07777)) {
                if (const uint32_t err = dir.SetMode(wanted))
                    form.LastRun().WriteErrorToLog(1, kGroup,
                                         GuardedFormat(Tr("Error setting permissions of \"%s\""), info.FDest),
                                         int(err));
            }
        }
        TFileTimestamps times;
        if (sourceDir && XlGetFileTimes(info.FSource, false, times)) {
            if (const uint32_t err = XlSetDirTimes(self, times, false, ADialog.cbCreationTime.Checked()))
                form.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error setting timestamps of \"%s\""), info.FDest),
                                     int(err));
        }
    }
}

QString CountPassFile(TRestoreDialog &ADialog, int ACode, const QString &ASource, const QString &ADest,
                      const QString &AErrorText, int &AProcessed, int *AWarnings, int &AErrors)
{
    TTaskHost &form = ADialog.BuForm;
    if (ACode == 0) {
        ++AProcessed;
        form.LastRun().WriteToLog(2, kBlanks6 + Tr("Restored: ") + ADest);
        return Tr("was restored");
    }
    if (ACode == 1) {
        form.LastRun().WriteToLog(2, kBlanks6 + Tr("Skipped: ") + ADest);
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
    form.LastRun().WriteErrorToLog(1, kGroup,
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
int ExtractArchiveEntry(TZipRead *AZip, const TFileTransferInfo &AInfo, const QString &ADest, QString &AErrorText)
{
    if (!AZip) {
        AErrorText = SystemErrorLine(ERROR_FILE_NOT_FOUND);
        return feUndefinedStream | ecError;
    }
    try {
        AZip->ExtractToFile(AInfo.DirIndex, ADest, false);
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
    TFileRestore(TRestoreDialog &ADialog, TPassWay &AWay, TFileTransferList &AList, int AIndex)
        : D(ADialog), Way(AWay), List(AList), Index(AIndex)
    {
    }

    // 0 restored, 1 skipped, else the code of the copy.
    int Run(QString &AErrorText);

private:
    TFileTransferInfo &Info() { return List.GetFileTransferInfo(Index); }
    void PrepareDecryption();
    int Transfer(QString &AErrorText);

    TRestoreDialog &D;
    TPassWay &Way;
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
    // The folder is reached without following links, and the file is
    // written through its handle: a link in the target never sends it
    // elsewhere. A folder the confirmation left out may still hold
    // selected files: it is made here.
    TPinnedDir dir;
    if (!Way.Open(ParentDirectory(info.FDest), true, dir, AErrorText))
        return MakeFileError(feCreateFile);
    const QString dest = dir.PathOf(LastPathElement(info.FDest));
    int code;
    if (info.FromZip) {
        code = ExtractArchiveEntry(D.RZip.get(), info, dest, AErrorText);
        // An extraction given up on may still use the folder's paths.
        if (ErrorNumber(code) == feCopyTimeout || ErrorNumber(code) == feTerminated)
            dir.Release();
    } else {
        TEncryption *crypt = info.Encrypted ? D.Decryption.get() : nullptr;
        if (info.Compressed && info.ZipCompressed)
            D.CopyThread = std::make_shared<TUnZipThread>(info.FSource, dest, crypt, BufferSize());
        else if (info.Compressed)
            D.CopyThread = std::make_shared<TGUnZipThread>(info.FSource, dest, crypt, BufferSize());
        else
            D.CopyThread = std::make_shared<TDecryptThread>(info.FSource, dest, crypt, BufferSize());
        code = D.RunCopyThread(info.Compressed, AErrorText);
    }
    AErrorText = dir.Unpinned(AErrorText);
    return code;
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
    TPassWay way(*this);
    for (int i = 0; i < AList.Count() && !pw.Stopped(); ++i) {
        TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        switch (info.FType) {
        case TFileType::ftRoot:
            way.SetRoot(info);
            break;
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
            way.SetArchive(RZip.get());
            break;
        case TFileType::ftDir:
        case TFileType::ftEmpty:
            EnterPassDir(*this, way, info);
            break;
        case TFileType::ftLink:
            if (info.IsSelected && cbJunctions.Checked())
                links.push_back({info.FSource, LinkNameOfInfoFile(info.FDest), way.Base()});
            break;
        case TFileType::ftFile: {
            if (!info.IsSelected)
                break;
            QString errorText;
            const int code = TFileRestore(*this, way, AList, i).Run(errorText);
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

    // Links after every file: none made here can be on a file's way. Each
    // is made through the way of its own target base, and one whose way
    // goes through a link (one made here included) is an error.
    for (const TPendingLink &link : links) {
        ++AProcessed;
        TPassWay linkWay(*this);
        linkWay.SetBase(link.Base);
        QByteArray data;
        if (const uint32_t err = ReadFileBytes(link.InfoFile, data)) {
            BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File not found: \"%s\""), link.LinkPath), int(err));
            ++AErrors;
        } else if (!CreateLinkFromInfo(*this, linkWay, data, link.LinkPath)) {
            ++AErrors;
        }
    }

    // Folder times, attributes and permissions last: restoring their
    // contents changed them. Deeper folders first; attributes before the
    // permissions, since a folder without write permission takes no
    // attribute xattr.
    FinishPassDirs(*this, way, AList, RestMode == kRestSeparate && cbPermissions.Checked());
}

// ---- Links ----

bool TRestoreDialog::RestoreLink(const QString &AInfoFile, const QString &ALinkPath)
{
    QByteArray data;
    if (const uint32_t err = ReadFileBytes(AInfoFile, data)) {
        BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File not found: \"%s\""), ALinkPath), int(err));
        return false;
    }
    // Outside a pass the link's folder is the base the caller named.
    TPassWay way(*this);
    way.SetBase(ParentDirectory(ALinkPath));
    return CreateLinkFromInfo(*this, way, data, ALinkPath);
}

bool CreateLinkFromInfo(TRestoreDialog &ADialog, TPassWay &AWay, const QByteArray &AData, const QString &ALinkPath)
{
    QString target;
    int kind = kLinkKindSymlink;
    const bool parsed = ParseLinkInfo(AData, target, kind);
    const QString failText = kind == kLinkKindJunction ? Tr("Error creating junction: \"%s\" (%s)")
                                                       : Tr("Error creating symbolic link: \"%s\" (%s)");
    const auto failWith = [&](const QString &AReason) {
        ADialog.BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(failText, ALinkPath, AReason));
        return false;
    };
    const auto fail = [&](uint32_t AErr) { return failWith(SystemErrorText(AErr)); };
    if (!parsed)
        return failWith(Tr("no link target"));
    // The link is made in its folder as reached without following links.
    TPinnedDir dir;
    QString wayError;
    if (!AWay.Open(ParentDirectory(ALinkPath), true, dir, wayError))
        return failWith(wayError);
    const QString linkPath = dir.PathOf(LastPathElement(ALinkPath));
    TStatInfo st;
    const bool exists = StatPath(linkPath, false, st) == 0;
    if (exists && !st.IsLink())
        // A folder or file of the user is never replaced by a link.
        return fail(ERROR_ALREADY_EXISTS);
    if (exists) {
        QString current;
        if (ReadSymLink(linkPath, current) == 0 && current == target)
            return true;
    }
    if (!exists) {
        if (const uint32_t err = CreateSymLink(linkPath, target))
            return fail(err);
        return true;
    }
    // An older link of that name is replaced in one step.
    const QString temp = StagingNameBeside(linkPath);
    if (const uint32_t err = CreateSymLink(temp, target))
        return fail(err);
    if (const uint32_t err = RenameReplace(temp, linkPath)) {
        RemoveFile(temp);
        return fail(err);
    }
    return true;
}

} // namespace vl
