// The download pass of an FTP restore: each confirmed file fetched by a
// download thread that unpacks and decrypts on the way, links made from
// their information files, the connection kept alive between files.
//
// As in the local pass, nothing the user keeps is lost: the download
// thread writes through a temporary name and replaces an existing file
// only with a complete one, and a failed download leaves it alone. Data
// that is no backup form (a user's own .tar.gz, a zip of several files)
// comes back byte for byte under its name on the server.
#include "tasks/RestoreDialog.h"
#include "tasks/RestorePassParts.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/run/LinkInfo.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/Stream.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/Encryption.h"
#include "engine/FtpThreads.h"
#include "engine/FtpUtils.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"

#include <algorithm>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("R");
const QString kDirMark = QStringLiteral("   => ");

int FtpBufferSize() { return VlSettings.CopySettings.FTPBufferSize; }

TFileTime UnixToFileTime(int64_t ASeconds)
{
    TFileTime ft = 0;
    UnixSecondsToFileTime(uint32_t(std::clamp<int64_t>(ASeconds, 0, UINT32_MAX)), ft);
    return ft;
}

// The listing time of entry AIndex in Unix seconds (UTC).
int64_t ListingTimeOf(const TRestoreDialog &ADialog, const TFileTransferInfo &AInfo, int AIndex)
{
    if (const auto it = ADialog.FtpEntryTimes.constFind(AIndex); it != ADialog.FtpEntryTimes.constEnd())
        return it.value();
    TFileTime ft = 0;
    return LocalDateTimeToFileTime(ft, AInfo.FTimeStamp) ? FileTimeToUnixSeconds(ft) : 0;
}

// A link of the pass: its information file's bytes (fetched in the server
// folder it lies in) and where it goes; made after every file.
struct TFtpLink {
    QByteArray Data;
    QString LinkPath;
    QString Base; // the target base of its entries
    bool Fetched = false;
};

// What a file's procedure came to.
struct TFtpOutcome {
    int Code = 0;            // 0 restored, 1 skipped, else the download's code
    QString ErrorText;
    QString Written;         // the local file written (or that would have been)
    bool ConnectionLost = false;
};

// The file procedure of one selected file entry.
class TFtpFileRestore {
public:
    TFtpFileRestore(TRestoreDialog &ADialog, TPassWay &AWay, TFileTransferList &AList, int AIndex)
        : D(ADialog), Way(AWay), List(AList), Index(AIndex)
    {
    }

    TFtpOutcome Run();

private:
    TFileTransferInfo &Info() { return List.GetFileTransferInfo(Index); }
    // The server name as a local file in the entry's target folder.
    QString AsIsName() { return JoinPath(ParentDirectory(Info().FDest), Info().FSource); }
    // False when the file is skipped (AStop: the run stops).
    bool MakeDecryption(const QString &APrompt, bool &AStop);
    // Into the folder ADir (the entry's, reached without following links):
    // AOutcome.Written names the file through ADir's handle.
    void Download(const TPinnedDir &ADir, TEncryption *ACrypt, TFtpOutcome &AOutcome, int64_t &AModTime);
    // The restored file's time and archive bit: 0 or the code of the
    // failure.
    int FinishFile(const QString &AFile, int64_t AModTime);

    TRestoreDialog &D;
    TPassWay &Way;
    TFileTransferList &List;
    int Index;
};

bool TFtpFileRestore::MakeDecryption(const QString &APrompt, bool &AStop)
{
    AStop = false;
    if (D.CryptPwd.isEmpty()) {
        if (!TakePassPassword(D, APrompt, Info().FDest, AStop))
            return false;
        D.Decryption.reset();
    }
    if (D.CryptPwd.isEmpty()) {
        // An empty password: the file is kept as the server holds it,
        // under the overwrite rule for that name.
        const QString asIs = AsIsName();
        if (!D.OverwriteAllows(asIs, ListingTimeOf(D, Info(), Index), D.rgOverwrite.ItemIndex()))
            return false;
        TFileTransferInfo &info = Info();
        info.Encrypted = info.Compressed = info.ZipCompressed = false;
        List.SetDest(Index, asIs);
        return true;
    }
    if (!D.Decryption)
        D.Decryption =
            std::make_shared<TEncryption>(D.CryptPwd, CryptModeForPassword(D.CryptPwd), FtpBufferSize());
    return true;
}

void TFtpFileRestore::Download(const TPinnedDir &ADir, TEncryption *ACrypt, TFtpOutcome &AOutcome,
                               int64_t &AModTime)
{
    const TFileTransferInfo &info = Info();
    const bool zip = info.Compressed && info.ZipCompressed;
    auto thread = std::make_shared<TReadFtpThread>(D.FTP.get(), info.FSource, ADir.PathOf(LastPathElement(info.FDest)),
                                                   info.FSize, ACrypt, info.Compressed && !zip, zip, FtpBufferSize());
    // Data that is no backup form keeps the server's name, and the
    // overwrite rule holds for that file as well.
    bool keep = false;
    if (info.Compressed) {
        const QString asIs = AsIsName();
        keep = !D.OverwriteAllows(asIs, ListingTimeOf(D, info, Index), D.rgOverwrite.ItemIndex());
        thread->SetAsIsName(ADir.PathOf(LastPathElement(asIs)), keep);
    }
    D.FtpThread = thread;
    D.RunFtpThread(AOutcome.Code, AOutcome.ErrorText, AModTime);
    AOutcome.Written = thread->WrittenName();
    if (keep && ErrorNumber(AOutcome.Code) == feFileExists)
        AOutcome.Code = 1;
}

int TFtpFileRestore::FinishFile(const QString &AFile, int64_t AModTime)
{
    const int64_t time = AModTime > 0 ? AModTime : ListingTimeOf(D, Info(), Index);
    if (SetFileLastWriteTime(AFile, UnixToFileTime(time), false) != 0)
        return MakeFileError(feSetTimestamp, ecWarning);
    if (D.cbArchBit.Checked() && XlChangeFileAttr(AFile, faArchive, true, false) != 0)
        return MakeFileError(feSetAttributes, ecWarning);
    return 0;
}

TFtpOutcome TFtpFileRestore::Run()
{
    TFtpOutcome outcome;
    const QString dir = D.FTP->CurrentDir();
    // The folder is reached without following links and the file written
    // through its handle; a folder the confirmation left out may still
    // hold selected files: it is made here.
    TPinnedDir folder;
    if (!Way.Open(ParentDirectory(Info().FDest), true, folder, outcome.ErrorText)) {
        outcome.Code = MakeFileError(feCreateFile);
        outcome.Written = Info().FDest;
        return outcome;
    }
    QString prompt = Tr("To restore encrypted file:\r\n%s\r\nrequires a password!");
    // Zip files are named alike with and without encryption: their need of
    // a password shows in the download.
    bool wantsPassword = Info().Encrypted;
    for (;;) {
        if (wantsPassword) {
            bool stop = false;
            if (!MakeDecryption(prompt, stop)) {
                if (stop)
                    ProgressWindow().SetStopped(true);
                outcome.Code = 1;
                outcome.Written = Info().FDest;
                return outcome;
            }
        }
        const TFileTransferInfo &info = Info();
        if (!D.FTP->ReConnect(dir, true, false)) {
            outcome.Code = 1;
            outcome.Written = info.FDest;
            outcome.ConnectionLost = true;
            return outcome;
        }
        ProgressWindow().UpdatePrompt(TSourceSelection::ssFile, QString(), info.FDest, info.USize);
        LogPassFileDetails(D, info);
        // Packed forms say in their headers whether they are encrypted, so
        // they may have the decryption at hand; a plain file with it would
        // be taken for an encrypted one.
        TEncryption *crypt =
            (info.Encrypted || info.Compressed) && !D.CryptPwd.isEmpty() ? D.Decryption.get() : nullptr;
        int64_t modTime = 0;
        Download(folder, crypt, outcome, modTime);
        const QString written = outcome.Written;
        outcome.Written = folder.Unpinned(written);
        outcome.ErrorText = folder.Unpinned(outcome.ErrorText);
        if (outcome.Code == 0) {
            outcome.Code = FinishFile(written, modTime);
            return outcome;
        }
        if (ErrorNumber(outcome.Code) != feDecryption)
            return outcome;
        if (!crypt) {
            // It needed a password it was not given.
            if (wantsPassword || !info.Compressed)
                return outcome;
            wantsPassword = true;
            continue;
        }
        // A wrong password: asked again, unless the task's own is wrong.
        D.CryptPwd.clear();
        D.Decryption.reset();
        if (!D.DefPwd.isEmpty())
            return outcome;
        wantsPassword = true;
        prompt = Tr("The password entered for\r\n%s\r\nis invalid! Please try again!");
    }
}

} // namespace

void TRestoreDialog::RestoreFtpFiles(TFileTransferList &AList, int &AProcessed, int &AErrors)
{
    IProgressWindow &pw = ProgressWindow();
    Decryption.reset();
    // Nothing to enable on this system: the restore runs with the rights
    // of its user.
    const int total = SelectedFileCount(AList);

    // Errors that are no file's (a lost connection, a server folder that
    // cannot be entered) count as a failed file too, so processed less
    // errors stays the number of restored files.
    const auto connectionLost = [&] {
        pw.WriteStatus(2, Tr("FTP connection lost!"));
        BuForm.LastRun().WriteErrorToLog(1, kGroup, Tr("FTP connection lost!"), FTP ? FTP->GetIndyError() : QString(),
                               QString());
        ++AProcessed;
        ++AErrors;
    };
    if (!FTP) {
        connectionLost();
        return;
    }

    const QString root = WithTrailingSlash(FTP->CurrentDir());
    BuForm.LastRun().WriteToLog(1, kDirMark + GuardedFormat(Tr("FTP root directory: \"%s\""), root));
    // The folder the entries below a target are relative to.
    QString base = root;
    // False after a server folder could not be entered: its files are not
    // fetched from another folder.
    bool inFolder = true;
    // False when the connection is gone for good (the change tried to
    // make it again).
    const auto changeTo = [&](const QString &APath) {
        const QString path = WithoutTrailingSlash(APath);
        const QString dir = path.isEmpty() ? QStringLiteral("/") : path;
        inFolder = FTP->ChangeToDir(dir);
        if (!inFolder && !FTP->Connected())
            inFolder = FTP->ReConnect(dir, false, false);
        if (inFolder)
            BuForm.LastRun().WriteToLog(1, kDirMark + GuardedFormat(Tr("Current FTP directory: \"%s\""), FTP->CurrentDir()));
        else if (!FTP->Connected())
            return false;
        else {
            BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Could not change to directory: \"%s\""), path),
                                   FTP->GetIndyError(), QString());
            ++AProcessed;
            ++AErrors;
        }
        return true;
    };

    std::vector<TFtpLink> links;
    TPassWay way(*this);
    bool lost = false;
    for (int i = 0; i < AList.Count() && !pw.Stopped() && !lost; ++i) {
        TFileTransferInfo &info = AList.GetFileTransferInfo(i);
        switch (info.FType) {
        case TFileType::ftDirUp:
            // Every folder entry names its server folder in full: the
            // next one takes the connection there.
            break;
        case TFileType::ftTarget:
            base = info.FSource.isEmpty() ? root : WithTrailingSlash(root + info.FSource);
            if (!changeTo(base))
                lost = true;
            break;
        case TFileType::ftRoot:
            way.SetRoot(info);
            break;
        case TFileType::ftDir:
        case TFileType::ftEmpty:
            EnterPassDir(*this, way, info);
            if (!changeTo(base + info.FSource))
                lost = true;
            break;
        case TFileType::ftLink:
            if (info.IsSelected && cbJunctions.Checked()) {
                TFtpLink link;
                link.LinkPath = LinkNameOfInfoFile(info.FDest);
                link.Base = way.Base();
                link.Fetched = inFolder && FetchFtpLinkInfo(info.FSource, link.LinkPath, link.Data);
                if (!inFolder)
                    BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File not found: \"%s\""), link.LinkPath));
                links.push_back(std::move(link));
            }
            break;
        case TFileType::ftFile: {
            if (!info.IsSelected)
                break;
            TFtpOutcome outcome;
            if (inFolder) {
                outcome = TFtpFileRestore(*this, way, AList, i).Run();
            } else {
                outcome.Code = MakeFileError(feFileNotFound, ecError, eoCopy);
                outcome.Written = info.FDest;
            }
            const TFileTransferInfo &done = AList.GetFileTransferInfo(i);
            if (outcome.Written != done.FDest)
                AList.SetDest(i, outcome.Written);
            const QString hint = CountPassFile(*this, outcome.Code, done.FSource, done.FDest, outcome.ErrorText,
                                               AProcessed, nullptr, AErrors);
            if (outcome.ConnectionLost) {
                lost = true;
                break;
            }
            if (pw.Stopped())
                break;
            ShowPassProgress(*this, hint, AProcessed, 0, AErrors, total);
            if (!FTP->ReConnect(FTP->CurrentDir(), true, false))
                lost = true;
            break;
        }
        default:
            break;
        }
    }
    if (lost)
        connectionLost();
    if (pw.Stopped())
        return;

    // Links whose information came before a lost connection need no
    // server: they are made all the same.
    for (const TFtpLink &link : links) {
        ++AProcessed;
        TPassWay linkWay(*this);
        linkWay.SetBase(link.Base);
        if (!link.Fetched || !CreateLinkFromInfo(*this, linkWay, link.Data, link.LinkPath))
            ++AErrors;
    }
}

bool TRestoreDialog::FetchFtpLinkInfo(const QString &AInfoFile, const QString &ALinkPath, QByteArray &AData)
{
    AData.clear();
    TMemoryStream data;
    const bool fetched = FTP && FTP->Fill(AInfoFile, data) == ftpOk;
    QString target;
    int kind = 0;
    if (!fetched || !ParseLinkInfo(data.Data(), target, kind)) {
        BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File not found: \"%s\""), ALinkPath),
                               fetched || !FTP ? QString() : FTP->GetIndyError(), QString());
        return false;
    }
    AData = data.Data();
    return true;
}

bool TRestoreDialog::RestoreFtpLink(const QString &AInfoFile, const QString &ALinkPath)
{
    QByteArray data;
    // Outside a pass the link's folder is the base the caller named.
    TPassWay way(*this);
    way.SetBase(ParentDirectory(ALinkPath));
    return FetchFtpLinkInfo(AInfoFile, ALinkPath, data) && CreateLinkFromInfo(*this, way, data, ALinkPath);
}

void TRestoreDialog::RunFtpThread(int &AError, QString &AErrorText, int64_t &AModTime)
{
    AError = 0;
    AErrorText.clear();
    AModTime = 0;
    const std::shared_ptr<TReadFtpThread> thread = FtpThread;
    if (!thread) {
        AError = feUndefinedStream | ecError;
        return;
    }
    QString threadText;
    AError = RunPassThread(*this, thread, threadText);
    AModTime = thread->ModTime();
    if (AError != 0) {
        // The server's word where the download failed on the connection;
        // the thread's own where it failed on the data.
        const QString ftpText = FTP ? FTP->GetIndyError() : QString();
        AErrorText = threadText.isEmpty() ? ftpText : threadText;
    }
    FtpThread.reset();
}

} // namespace vl
