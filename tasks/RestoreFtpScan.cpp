// The scan of a backup on an FTP server: the server folders walked with the
// connection's current folder, each file's restored name told by its
// extension (the files are not opened: whether a ".gz" or ".zip" really is
// a backup form is decided by the download).
//
// Times: a listing in UTC (MLSD) is taken as it is; a LIST-only server
// shows its local time, taken as this zone's local time less the
// connection's time offset (the offset the backup adds when it sets times
// on such servers), so the age filter, the overwrite rule and the restored
// time agree with the files' real times.
#include "tasks/RestoreDialog.h"
#include "tasks/TaskFtp.h"
#include "tasks/RestoreScanHelpers.h"

#include "core/Destinations.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "platform/TermSignal.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vl {

namespace {

QString LastFtpPathElement(const QString &APath)
{
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void TRestoreDialog::TellFtpBackupForm(TBackupFile &AFile) const
{
    const QString name = AFile.Name;
    QString restored = name;
    bool compressed = false, zip = false, encrypted = false;
    if (cbGz.Checked() && (IsGzFile(name) || IsGzeFile(name))) {
        compressed = true;
        encrypted = IsGzeFile(name);
        restored = StripExtension(name);
    } else if (cbZip.Checked() && IsZipFile(name)) {
        compressed = zip = true;
        restored = StripExtension(name);
    } else if (IsEncFile(name)) {
        // "No decryption of *.enc files" belongs to local backups only: the
        // window hides it for a server.
        encrypted = true;
        restored = StripExtension(name);
    }
    // A name that would lose its meaning without the extension stays as it
    // is, and so does the file.
    if (restored == name || !IsSafeFtpName(restored))
        return;
    AFile.Name = restored;
    AFile.Compressed = compressed;
    AFile.Zip = zip;
    AFile.Encrypted = encrypted;
}

bool TRestoreDialog::ReturnToFtpDir(TFileTransferList &AList, const QString &AStartDir, bool AUp)
{
    if (ReturnToFtpFolder(*FTP, AStartDir, AUp))
        return true;
    FFtpScanLost = true;
    // Asked to end: the run ends as cancelled, not with a lost connection.
    if (TerminationRequested())
        return false;
    ReportScanError(AList, -1, FtpFolderErrorText(AStartDir, Tr("FTP connection lost!") + QStringLiteral(" - ")
                                                              + FTP->GetIndyError()));
    return false;
}

void TRestoreDialog::ScanFtpDirectory(const QString &ATargetBase, const QString &ARelTarget, TScanCounters &ACount,
                                      TFileTransferList &AList, bool ALinks, const TAgeFilter &AAge, int AOverwrite,
                                      const QString &AFtpPath)
{
    const bool top = AFtpPath.isEmpty();
    if (top) {
        FFtpScanLost = false;
        // Times of an earlier list are no times of this one.
        for (auto it = FtpEntryTimes.begin(); it != FtpEntryTimes.end();)
            it = it.key() >= AList.Count() ? FtpEntryTimes.erase(it) : std::next(it);
    }
    if (!FTP || FFtpScanLost || TerminationRequested() || !StartFolderScan(ATargetBase, top))
        return;
    const QString targetDir = JoinPath(ATargetBase, ARelTarget);
    // Where this level goes back to: the folder the parent entered.
    const QString startDir = FTP->CurrentDir();

    int dirIndex = -1;
    const QString name = LastFtpPathElement(AFtpPath);
    if (top) {
        AList.AddItem(FtpPar.Directory, TFileType::ftRoot, QString(), ATargetBase, 0, 0);
        dirIndex = AList.AddAndSelectItem(FolderEntryText(QString()), TFileType::ftDir, QString(), targetDir, 0, 0);
    } else {
        FTP->GetIndyError(); // an older error must not stand for this folder's
        if (!FTP->ChangeToDir(name)) {
            ReportScanError(AList, -1, FtpFolderErrorText(JoinFtpPath(startDir, name), FTP->GetIndyError()));
            ReturnToFtpDir(AList, startDir, false);
            return;
        }
        if (!FAnyFileEntered)
            AList.AddItem(ShortenPath(FTP->CurrentDir(), 50), TFileType::ftSubRoot, AFtpPath, targetDir, 0, 0);
        dirIndex = AList.AddAndSelectItem(FolderEntryText(ARelTarget), TFileType::ftDir, AFtpPath, targetDir, 0, 0);
        StatusWindow().SetStatus(ARelTarget);
    }

    TDirectoryList dirs;
    const bool listed = FTP->GetFileList() && FTP->GetDirList(dirs);
    if (!listed)
        ReportScanError(AList, -1, FtpFolderErrorText(FTP->CurrentDir(), FTP->GetIndyError()));
    const TFileList &files = FTP->FileList();
    for (const int32_t i : listed ? FtpEntriesByName(files) : std::vector<int32_t>()) {
        if (ScanStopped())
            break;
        const QString &fileName = files.Strings(i);
        if (!IsSafeFtpName(fileName)) {
            ReportScanError(AList, -1, GuardedFormat(Tr("Entry name leads outside the destination: \"%s\""),
                                                     JoinFtpPath(FTP->CurrentDir(), fileName)));
            continue;
        }
        const bool isLink = IsLinkInfoFile(fileName);
        if (IsTimeStampFile(fileName) || IsTempCopyName(fileName) || (isLink && !ALinks))
            continue;
        TBackupFile f;
        f.Name = fileName;
        f.Time = FtpListingTime(FTP.get(), *files.Objects(i));
        f.USize = f.FSize = files.Objects(i)->FSize;
        if (!isLink) {
            TellFtpBackupForm(f);
            // Whether a packed name holds a backup form shows only in the
            // download. When its cut name is another server file's target
            // (the user's "x" beside their own "x.gz"), it is taken as it
            // is, so neither file pushes the other out of the restore.
            if (f.Name != fileName && AList.IndexOfDestFile(JoinPath(targetDir, f.Name)) >= 0) {
                f = TBackupFile();
                f.Name = fileName;
                f.Time = FtpListingTime(FTP.get(), *files.Objects(i));
                f.USize = f.FSize = files.Objects(i)->FSize;
            }
        }
        if (!NamePasses(RFilter, f.Name) || !MatchesAgeFilter(AAge.Type, f.Time, AAge.Reference))
            continue;
        EnterBackupFile(AList, f, fileName, targetDir, isLink, true, AOverwrite, ACount, FtpEntryTimes);
    }
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));
    if (!top && dirIndex == AList.Count() - 1)
        AList.SetFileType(dirIndex, TFileType::ftEmpty);

    for (const int32_t i : listed ? FtpEntriesByName(dirs) : std::vector<int32_t>()) {
        if (StatusWindow().Stopped() || FFtpScanLost || TerminationRequested())
            break;
        const QString &dirName = dirs.Strings(i);
        if (!IsSafeFtpName(dirName)) {
            ReportScanError(AList, -1, GuardedFormat(Tr("Entry name leads outside the destination: \"%s\""),
                                                     JoinFtpPath(FTP->CurrentDir(), dirName)));
            continue;
        }
        // A cycle, or a server that makes up folders without end: nothing
        // below is restored. The path's elements are single names.
        if (AFtpPath.count(QLatin1Char('/')) + (top ? 0 : 1) >= kMaxFtpWalkDepth) {
            ReportScanError(AList, -1, FtpTooDeepText(JoinFtpPath(FTP->CurrentDir(), dirName)));
            continue;
        }
        ScanFtpDirectory(ATargetBase, JoinPath(ARelTarget, dirName), ACount, AList, ALinks, AAge, AOverwrite,
                         JoinFtpPath(AFtpPath, dirName));
    }

    // Also after a Stop or an error: the caller goes on from its folder.
    if (!top) {
        ReturnToFtpDir(AList, startDir, true);
        AList.AddItem(QString(), TFileType::ftDirUp, name, targetDir, 0, 0);
    }
}

} // namespace vl
