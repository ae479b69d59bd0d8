// The FTP side of the directory walk: the remote directory follows the
// walk, each selected file is compared with its remote copy, uploaded
// under a temporary name, verified and only then put in place (the old
// copy kept as a security copy, or replaced and deleted only once the new
// one has its name), and per-directory zip archives go up as whole sets.
#include "backup/run/BackupEngine.h"
#include "backup/run/BackupRun.h"
#include "backup/run/RunContext.h"
#include "backup/run/TempArchiveRecord.h"
#include "backup/model/SecCopyNames.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpThreads.h"
#include "engine/WinCopyThread.h"
#include "platform/Thread.h"
#include "ui/WindowMemory.h"

namespace vl {

namespace {

const QString kSix = QStringLiteral("      ");

// Low byte of a copy result.
int CodeOf(int ACode)
{
    return ACode & 0xFF;
}

// In the form of every other time in the log.
QString NowText()
{
    return FormatDateTime(QStringLiteral("ddddd tt"), Now());
}

QString RenameText(const QString &AKind, const QString &AFrom, const QString &ATo)
{
    return GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), AKind, AFrom, ATo);
}

QString RenameErrorText(const QString &AKind, const QString &AFrom, const QString &ATo)
{
    return GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), AKind, AFrom, ATo);
}

// Where the old remote copy waits while the new one takes its name
// (ReplaceFtpCopy): of the reserved form of temporary files, so no source
// file is backed up under it, and the temporary name of a temporary name,
// which no upload of a source file uses.
QString FtpAsideName(const QString &ARemoteName)
{
    return TempCopyName(TempCopyName(ARemoteName));
}

// The old copy could not be renamed to its security copy: "Error renaming
// file".
constexpr int kSecurityCopyFailed = MakeFileError(39);

// The task's record of old copies that ReplaceFtpCopy moved aside: an
// entry is written before the move (the record itself reaching the disk),
// so that only a name this program gave is ever settled.
// Entries: the final name's server path (FtpEntry), or kPlaced before it
// once the new copy holds the name and the old one only waits to go.
const QString kAsideRecord = QStringLiteral("FtpAsideCopies");
const QString kPlaced = QStringLiteral("placed ");

TTempArchiveRecord AsideRecord(const QString &ATaskPath)
{
    return TTempArchiveRecord(SettingsFolder, ATaskPath, kAsideRecord, true);
}

QString AsideEntry(const TExtFtp &AFtp, const QString &ARemoteDir, const QString &AName)
{
    return TTempArchiveRecord::FtpEntry(AFtp.Username, AFtp.Host, AFtp.Port, WithTrailingSlash(ARemoteDir) + AName);
}

} // namespace

QString TBackupRun::SegmentInfoText(int Segments, int64_t Size)
{
    QString s = QStringLiteral(" (") + ByteSizeText(false, Size);
    if (Segments > 1)
        s += QStringLiteral(" - ") + QString::number(Segments) + QLatin1Char(' ') + Tr("segments");
    return s + QLatin1Char(')');
}

TFtpDirEntry TBackupRun::EnterFtpDirectory(const QString &AFtpRoot, const QString &ASubDir, TFtpDirState &AState,
                                            int &ErrorCount)
{
    AState.CurFtp = Run().FTP->CurrentDir();
    AState.Levels = 0;
    if (!Run().FTP->ReConnect(AState.CurFtp, true, true)) {
        WriteToLog(1, QStringLiteral("  *** ") + Tr("FTP connection lost!"));
        ++ErrorCount;
        Request.BuStatus = TBuStatus::bsBroken;
        ProgressWindow().SetStopped(true);
        return TFtpDirEntry::feLost;
    }
    if (ASubDir.isEmpty()) {
        AState.RemoteDir = AState.CurFtp;
        return TFtpDirEntry::feEntered;
    }
    const QString target = WithTrailingSlash(AFtpRoot) + ToForwardSlashes(ASubDir);
    const QString rel = FtpRelativePath(WithTrailingSlash(AState.CurFtp), target);
    const QString last = TextAfterLastDelimiter(QStringLiteral("/"), rel);
    const QString parent = ExtractFtpDir(rel);
    bool ok = true;
    auto enter = [&](const QString &AElement) {
        const int r = Run().FTP->ChangeToNewDir(AElement);
        if (r < 0) {
            WriteErrorToLog(QStringLiteral("B"), Tr("Error changing to subdirectory on FTP server: ") + AElement,
                            Run().FTP->GetIndyError(), QString());
            ok = false;
            return;
        }
        ++AState.Levels;
        if (r == 1)
            WriteToLog(3, kSix + GuardedFormat(Tr("Creating subdirectory: \"%s\""), AElement));
    };
    for (const QString &element : parent.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        enter(element);
        if (!ok)
            break;
    }
    // The whole relative path: it is the last element alone when the walk
    // descends one level at a time, as it does.
    AState.RemoteDir = WithTrailingSlash(AState.CurFtp) + rel;
    if (ok && !last.isEmpty())
        enter(last);
    if (!ok) {
        WriteErrorToLog(QStringLiteral("B"), Tr("Error changing to subdirectory on FTP server: ") + AState.RemoteDir,
                        Run().FTP->GetIndyError(), QString());
        ++ErrorCount;
        return TFtpDirEntry::feFailed;
    }
    return TFtpDirEntry::feEntered;
}

bool TBackupRun::LeaveFtpDirectory(TFtpDirState &AState, int &ErrorCount)
{
    bool ok = true;
    QString failure;
    if (AState.CurFtp.isEmpty()) {
        for (int i = 0; i < AState.Levels && ok; ++i)
            ok = Run().FTP->ChangeOneDirUp();
        if (ok)
            AState.CurFtp = Run().FTP->CurrentDir();
        failure = Tr("\"DirUp\" error on FTP server");
    } else {
        ok = Run().FTP->ChangeToDir(AState.CurFtp);
        failure = Tr("Error changing to subdirectory on FTP server: ") + AState.CurFtp;
    }
    if (ok) {
        WriteToLog(3, QStringLiteral("      <- ") + GuardedFormat(Tr("Current FTP directory: \"%s\""), AState.CurFtp));
        return true;
    }
    WriteErrorToLog(QStringLiteral("B"), failure, Run().FTP->GetIndyError(), QString());
    ++ErrorCount;
    ProgressWindow().SetStopped(true);
    Request.BuStatus = TBuStatus::bsBroken;
    return false;
}

bool TBackupRun::MakeFtpSecurityCopy(const QString &AName, const QString &ARemoteName)
{
    Run().FTP->SetValidDirectoryListing(false);
    const QString x = ARemoteName != AName ? ARemoteName.mid(AName.length()) : QString();
    const QString st = Task.BakSec.DirMode != TSecDirMode::sdNone && Task.BakSec.FileSuffix.isEmpty()
                           ? QString()
                           : QLatin1Char('.') + ExpandRemoteBakSuffix(Task.BakSec.FileSuffix);
    QString pre;
    if (Task.BakSec.DirMode != TSecDirMode::sdNone) {
        const QString d = Task.BakSec.DirPrefix + Task.BakSec.DirSuffix;
        const int r = Run().FTP->ChangeToNewDir(d);
        if (r < 0) {
            WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Could not create directory: \"%s\""), d),
                            Run().FTP->GetIndyError(), QString());
        } else {
            pre = WithTrailingSlash(d);
            if (r == 1)
                WriteToLog(3, kSix + GuardedFormat(Tr("Creating subdirectory: \"%s\""), pre));
        }
    }
    QString copy;
    if (Task.BakSec.MaxHist < 2) {
        copy = InsertNameSuffix(AName, st) + x;
        Run().FTP->DeleteExistingFile(copy);
    } else {
        const int width = Task.BakSec.MaxHist < 10 ? 1 : 2;
        auto numbered = [&](int n, int w) {
            QString digits = QString::number(n).rightJustified(w, QLatin1Char('0'));
            QString suffix = st;
            suffix.replace(QLatin1Char('#'), digits);
            return InsertNameSuffix(AName, suffix) + x;
        };
        struct TStep {
            QString Delete;
            QString From;
        };
        std::vector<TStep> steps(100);
        for (int n = 99; n >= 2; --n) {
            const QString cn = numbered(n, width);
            QString pred = n > 10 ? numbered(n - 1, 2) : numbered(n - 1, 1);
            if (n <= 10 && !Run().FTP->FtpFileExists(pred))
                pred = numbered(n - 1, 2);
            if (n <= Task.BakSec.MaxHist && Run().FTP->FtpFileExists(pred)) {
                steps[n].From = pred;
                if (n == Task.BakSec.MaxHist && Run().FTP->FtpFileExists(cn))
                    steps[n].Delete = cn;
            } else if (Run().FTP->FtpFileExists(cn)) {
                steps[n].Delete = cn;
            }
        }
        for (int n = 99; n >= 2; --n) {
            const QString cn = numbered(n, width);
            if (!steps[n].Delete.isEmpty()) {
                if (Run().FTP->DeleteFile(steps[n].Delete, true))
                    WriteToLog(3, kSix + GuardedFormat(Tr("File was deleted: \"%s\""), pre + steps[n].Delete));
                else
                    WriteErrorToLog(QStringLiteral("B"),
                                    GuardedFormat(Tr("Error deleting file: \"%s\""), pre + steps[n].Delete),
                                    Run().FTP->GetIndyError(), QString());
            }
            if (!steps[n].From.isEmpty()) {
                if (Run().FTP->RenameFile(steps[n].From, cn, true))
                    WriteToLog(3, kSix + RenameText(Tr("File"), pre + steps[n].From, pre + cn));
                else
                    WriteErrorToLog(QStringLiteral("B"), RenameErrorText(Tr("File"), pre + steps[n].From, pre + cn),
                                    Run().FTP->GetIndyError(), QString());
            }
        }
        copy = numbered(1, width);
    }
    if (!pre.isEmpty())
        Run().FTP->ChangeOneDirUp();
    copy = pre + copy;
    if (!Run().FTP->RenameFile(ARemoteName, copy, true)) {
        WriteErrorToLog(QStringLiteral("B"), RenameErrorText(Tr("File"), ARemoteName, copy), Run().FTP->GetIndyError(),
                        QString());
        return false;
    }
    WriteToLog(3, kSix + RenameText(Tr("File"), ARemoteName, copy));
    return true;
}

bool TBackupRun::ReplaceFtpCopy(const QString &ATemp, const QString &ARemoteName)
{
    TExtFtp &ftp = *Run().FTP;
    const QString &r = ARemoteName;
    const QString file = Tr("File");
    if (ftp.RenameFile(ATemp, r, true)) {
        WriteToLog(3, kSix + RenameText(file, ATemp, r));
        return true;
    }
    // Many servers do not rename over an existing file.
    const QString overRefused = ftp.GetIndyError();
    const QString aside = FtpAsideName(r);
    // The old copy steps aside only on the task's record: should the run
    // end before it is back or gone, the next run knows the name for its
    // own (SettleFtpAsideCopies).
    TTempArchiveRecord record = AsideRecord(Run().TaskPath);
    const QString entry = AsideEntry(ftp, ftp.CurrentDir(), r);
    if (!record.Add(entry)) {
        WriteErrorToLog(3, QStringLiteral("B"), RenameErrorText(file, ATemp, r), overRefused, QString());
        WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("The old copy was not moved aside: the task's record "
                                                             "of such copies cannot be written: \"%s\""),
                                                          r),
                        QString(), QString());
        return false;
    }
    if (!ftp.RenameFile(r, aside, true)) {
        WriteErrorToLog(3, QStringLiteral("B"), RenameErrorText(file, ATemp, r), overRefused, QString());
        WriteErrorToLog(3, QStringLiteral("B"), RenameErrorText(file, r, aside), ftp.GetIndyError(), QString());
        // Nothing stands aside unless the server carried out the rename
        // and only its answer was lost: the entry then stays.
        ftp.SetValidDirectoryListing(false);
        if (ftp.GetFileList() && !ftp.FtpFileExists(aside))
            record.Remove({entry});
        return false;
    }
    WriteToLog(3, kSix + RenameText(file, r, aside));
    if (ftp.RenameFile(ATemp, r, true)) {
        WriteToLog(3, kSix + RenameText(file, ATemp, r));
        // The new copy is in place: what stands aside now only waits to
        // go, here or in the next run.
        const QString placed = kPlaced + entry;
        record.Replace(entry, placed);
        if (ftp.DeleteFile(aside, true)) {
            WriteToLog(3, kSix + GuardedFormat(Tr("File was deleted: \"%s\""), aside));
            record.Remove({placed, entry});
        } else {
            WriteErrorToLog(3, QStringLiteral("B"), GuardedFormat(Tr("Error deleting file: \"%s\""), aside),
                            ftp.GetIndyError(), QString());
        }
        return true;
    }
    WriteErrorToLog(3, QStringLiteral("B"), RenameErrorText(file, ATemp, r), ftp.GetIndyError(), QString());
    // The old copy back under its name; where even that fails, the next
    // run puts it back (SettleFtpAsideCopies).
    if (ftp.RenameFile(aside, r, true)) {
        WriteToLog(3, kSix + RenameText(file, aside, r));
        record.Remove({entry});
    } else {
        WriteErrorToLog(QStringLiteral("B"), RenameErrorText(file, aside, r), ftp.GetIndyError(), QString());
    }
    return false;
}

void TBackupRun::SettleFtpAsideCopies(TRunContext &R)
{
    TExtFtp &ftp = *R.FTP;
    TTempArchiveRecord record = AsideRecord(R.TaskPath);
    const QString server = TTempArchiveRecord::FtpEntry(ftp.Username, ftp.Host, ftp.Port, QString());
    QStringList mine;
    for (const QString &entry : record.Entries())
        if (entry.startsWith(server) || entry.startsWith(kPlaced + server))
            mine << entry;
    if (mine.isEmpty())
        return;
    const QString file = Tr("File");
    const auto failed = [&](const QString &AText, const QString &ADetail) {
        WriteErrorToLog(QStringLiteral("B"), AText, ADetail, QString());
        ++R.Count.ErrorCount;
    };
    for (const QString &entry : mine) {
        const bool placed = entry.startsWith(kPlaced);
        // "/dir/name" on this server.
        const QString path = entry.mid((placed ? kPlaced.size() : 0) + server.size() - 1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash > 0 ? path.left(slash) : QStringLiteral("/");
        const QString name = path.mid(slash + 1);
        const QString aside = FtpAsideName(name);
        const QString where = WithTrailingSlash(dir);
        if (!ftp.ChangeToDir(dir)) {
            const QString why = ftp.GetIndyError();
            // A folder that is gone holds nothing aside any more.
            TDirectoryList dirs;
            const QString parent = slash > 0 ? dir.section(QLatin1Char('/'), 0, -2) : QString();
            if (slash > 0 && ftp.ChangeToDir(parent.isEmpty() ? QStringLiteral("/") : parent) && ftp.GetDirList(dirs)
                && !ftp.FtpDirExists(dir.section(QLatin1Char('/'), -1))) {
                record.Remove({entry});
                continue;
            }
            failed(Tr("Error changing to subdirectory on FTP server: ") + dir, why);
            continue;
        }
        ftp.SetValidDirectoryListing(false);
        if (!ftp.GetFileList()) {
            failed(GuardedFormat(Tr("Could not read directory: \"%s\""), dir), ftp.GetIndyError());
            continue;
        }
        if (!ftp.FtpFileExists(aside)) {
            record.Remove({entry});
            continue;
        }
        if (placed) {
            // The new copy took the name before the run ended.
            if (ftp.DeleteFile(aside, true)) {
                WriteToLog(2, kSix + GuardedFormat(Tr("Temporary file of an interrupted run was deleted: \"%s\""),
                                                   where + aside));
                record.Remove({entry});
            } else {
                failed(GuardedFormat(Tr("Error deleting file: \"%s\""), where + aside), ftp.GetIndyError());
            }
        } else if (ftp.FtpFileExists(name)) {
            // Another file has the name now: both stay, nothing is deleted
            // to make room.
            failed(GuardedFormat(Tr("An old copy stays under a temporary name, as another file holds its name: "
                                    "\"%s\""),
                                 where + aside),
                   where + name);
        } else if (ftp.RenameFile(aside, name, true)) {
            WriteToLog(1, kSix + RenameText(file, where + aside, where + name));
            record.Remove({entry});
        } else {
            failed(RenameErrorText(file, where + aside, where + name), ftp.GetIndyError());
        }
    }
    ftp.SetValidDirectoryListing(false);
    if (!ftp.ChangeToDir(R.FtpBaseDir)) {
        failed(Tr("Error changing to subdirectory on FTP server: ") + R.FtpBaseDir, ftp.GetIndyError());
        R.DestReady = false;
        R.StatusText = Tr("Error changing to subdirectory on FTP server: ") + R.FtpBaseDir;
    }
}

void TBackupRun::ReportFtpNameProbes(int &WarningCount)
{
    if (!Run().FTP)
        return;
    for (const TExtFtp::TNameProbeReport &report : Run().FTP->TakeNameProbeReports()) {
        const QString dir = WithTrailingSlash(report.Dir);
        if (report.BrokeOff)
            WriteToLog(1, QStringLiteral("   => ")
                              + GuardedFormat(Tr("The test of how the FTP server compares file names broke off in "
                                                 "\"%s\": names that it may take for one are treated as one"),
                                              dir));
        if (!report.Undecided.isEmpty()) {
            QStringList ways;
            for (const QString &way : report.Undecided)
                ways << (way == QStringLiteral("case")  ? Tr("letter case")
                         : way == QStringLiteral("nfc") ? Tr("Unicode form")
                                                        : Tr("bytes that are no UTF-8"));
            WriteToLog(1, QStringLiteral("   => ")
                              + GuardedFormat(Tr("Undecided how the FTP server compares file names (%s) in \"%s\": "
                                                 "its listing does not show the test files; names are compared as "
                                                 "they are"),
                                              ways.join(QStringLiteral(", ")), dir));
        }
        for (const QString &name : report.Left) {
            WriteErrorToLog(QStringLiteral("B"),
                            GuardedFormat(Tr("Test file of the FTP name comparison is left on the server: \"%s\""),
                                          dir + name),
                            QString(), QString());
            ++WarningCount;
        }
    }
}

int TBackupRun::FtpBackupFile(TFtpFileJob &AJob, int &FileCount, int64_t &TotalBytes,
                               [[maybe_unused]] int &ErrorCount)
{
    ++FileCount;
    TotalBytes += AJob.Size;
    const bool zip = Task.cbZipCompress.Checked();
    const QString &n = AJob.Name;
    AJob.RemoteName = n + BackupExtension(zip, AJob.Compressed, AJob.Encrypted);
    const QString &r = AJob.RemoteName;
    const QString remoteDir = Run().FTP->CurrentDir();
    AJob.Exists = Run().FTP->FtpFileExists(r);

    // The decision.
    bool copy = true;
    int reason = 0;
    TDateTime remoteTime = 0;
    const bool packed = AJob.Compressed || zip || AJob.Encrypted;
    if (Task.UseArchivCB.Checked()) {
        if (AJob.Exists) {
            reason = 4;
            copy = AJob.ArchiveBit;
        } else {
            copy = AJob.ArchiveBit || !(Task.cbArchFile.Checked() || Task.ClearDest);
        }
    } else if (AJob.Exists) {
        if (Task.CompareMode == 3) {
            if (packed)
                copy = false;
            else
                reason = 2;
        } else {
            reason = Run().FTP->CheckTimeStamp(r, AJob.SourceTime, Task.DeltaTime, remoteTime, false);
        }
        if (copy) {
            if (reason == 2) {
                if (Task.CompareMode < 2 || packed)
                    copy = false;
                else
                    copy = Run().FTP->CheckSize(r, AJob.Size);
            } else if (Task.CompareMode == 0) {
                copy = reason < 2;
            }
        }
    }
    WriteToLog(3, kSix + GuardedFormat(Tr("File at FTP destination is being examined: \"%s\""),
                                       WithTrailingSlash(remoteDir) + r));
    // New files too go up under the temporary name: a broken upload must
    // never leave a truncated file under the final name, which the next
    // run would take for current. It has the reserved form of temporary
    // files, which no backup copy of a source file has.
    AJob.TempName = TempCopyName(r);
    AJob.ErrMsg.clear();
    const QString &temp = AJob.TempName;
    const QString srcTime = FormatTimeStamp(AJob.SourceTime);

    if (ProgressWindow().Stopped())
        return crNotCopied;
    if (!copy) {
        const QString upToDate = GuardedFormat(Tr("File at destination is up to date: \"%s\""), AJob.RelPath) +
                                 QStringLiteral(" (") + ByteSizeText(false, AJob.Size) + QLatin1Char(')');
        if (CurrentLogMode() >= 3) {
            if (reason == 4) {
                WriteToLog(3, kSix + GuardedFormat(Tr("Skipped - archive bit not set at source: \"%s\""),
                                                   AJob.RelPath));
            } else {
                WriteToLog(3, kSix + upToDate);
                WriteToLog(3, QStringLiteral("          ") + AJob.AttrText + QLatin1Char(' ') + srcTime +
                                  QStringLiteral(" <-> ") + FormatTimeStamp(remoteTime));
            }
        } else if (CurrentLogMode() == 2 && (ActMode & 4) != 0) {
            WriteToLog(2, QStringLiteral("      * ") + upToDate);
        }
        return crNotCopied;
    }

    // The copy.
    if (CurrentLogMode() >= 3) {
        QString flags = AJob.Compressed ? QStringLiteral("C") : QStringLiteral("N");
        const std::pair<bool, char> more[] = {{AJob.Encrypted, 'E'},          {Task.cbVerify.Checked(), 'V'},
                                              {Task.cbCopySummary.Checked(), 'S'}, {Task.cbAltStreams.Checked(), 'A'},
                                              {Task.cbCopyPerms.Checked(), 'P'},   {Task.cbCreationTime.Checked(), 'T'},
                                              {Task.cbNoAttributes.Checked(), 'X'}};
        for (const auto &[on, letter] : more)
            if (on)
                flags += QLatin1Char(letter);
        WriteToLog(3, kSix +
                          GuardedFormat(CopyOperationText(false, AJob.Compressed, AJob.Encrypted),
                                        AJob.RelPath, ByteSizeText(false, AJob.Size), temp) +
                          QStringLiteral(" [") + flags + QLatin1Char(']'));
        const QString head = AJob.AttrText + QLatin1Char(' ') + srcTime + QStringLiteral(" -> ");
        switch (reason) {
        case 4:
            WriteToLog(3, QStringLiteral("          ") + head + Tr("Archive bit is set"));
            break;
        case 2:
            WriteToLog(3, QStringLiteral("         ") + head + QLatin1Char('(') + ByteSizeText(false, AJob.Size) +
                              QLatin1Char(')'));
            break;
        case 0:
            WriteToLog(3, QStringLiteral("          ") + head + Tr("not present"));
            break;
        default:
            WriteToLog(3, QStringLiteral("          ") + head + FormatTimeStamp(remoteTime));
        }
    }
    ProgressWindow().UpdatePrompt(TSourceSelection::ssFile, QString(), AJob.Source, AJob.Size);

    // Only the current method's variant of the file stays.
    for (const QString &other : OtherFormsOf(AJob.Source, n, r, zip, AJob.Compressed, AJob.Encrypted))
        Run().FTP->DeleteExistingFile(other);
    if (Run().FTP->DeleteExistingFile(temp) > 0)
        WriteToLog(2, kSix + GuardedFormat(Tr("Temporary file of an interrupted run was deleted: \"%s\""),
                                           WithTrailingSlash(remoteDir) + temp));

    int rc = 0;
    if (!Run().FTP->ReConnect(remoteDir, true, true)) {
        rc = 283;
    } else {
        TCopyOptions options = 0;
        if (AJob.Compressed)
            options |= CopyOptionBit(TCopyOption::coCompress);
        if (zip)
            options |= CopyOptionBit(TCopyOption::coZipCompress);
        const QString realSource = ApplyDriveMapping(AJob.Source, Request.ReplSourceDrv);
        int64_t uploaded = 0;
        auto upload = [&] {
            Run().CopyThread = std::make_shared<TWriteFtpThread>(Run().FTP.get(), realSource, remoteDir, temp, Run().Encryption.get(),
                                                           options, Task.TaskBufferSize, Request.CopyPriority);
            WaitForFtpThread(rc, AJob.ErrMsg, uploaded);
            // The upload changed the folder behind the client's listing.
            Run().FTP->SetValidDirectoryListing(false);
        };
        upload();
        if (CodeOf(rc) == 27) {
            WaitSeconds(2);
            WriteToLog(3, QStringLiteral("   => ") + Tr("FTP connection broken - try to reconnect") +
                              QStringLiteral(" (") + NowText() + QLatin1Char(')'));
            if (Run().FTP->ReConnect(remoteDir, true, true)) {
                Run().FTP->DeleteExistingFile(temp);
                WriteToLog(3, QStringLiteral("   => ") + GuardedFormat(Tr("Current FTP directory: \"%s\""), remoteDir));
                upload();
            }
        }
        if (rc == 0 && Task.cbVerify.Checked()) {
            Run().CopyThread = std::make_shared<TCompareFtpThread>(Run().FTP.get(), temp, realSource, uploaded, Run().Encryption.get(),
                                                             AJob.Compressed, zip, Task.TaskBufferSize, Request.CopyPriority);
            WriteToLog(3, kSix + Tr("Verifying") + QStringLiteral(": \"") + temp + QLatin1Char('"'));
            WaitForFtpVerify(rc);
        }
    }
    int result = rc == 0 ? crCopied : rc;
    // The completion step counts the failure; this line names its cause.
    if (CodeOf(rc) == 27)
        WriteErrorToLog(QStringLiteral("B"), Tr("FTP connection lost!"), AJob.ErrMsg, QString());

    if (rc == 0 || ((rc & 0x200) != 0 && (rc & 0x100) == 0)) {
        // Where the new copy does not take its name, the old version (if
        // any) keeps it and the new one stays under its temporary name: the
        // file is not backed up.
        bool inPlace;
        if (AJob.Exists && !Task.KeepBakCB.Checked()) {
            inPlace = ReplaceFtpCopy(temp, r);
            if (!inPlace)
                result = 291;
        } else if (AJob.Exists && !MakeFtpSecurityCopy(n, r)) {
            inPlace = false;
            result = kSecurityCopyFailed;
        } else {
            inPlace = Run().FTP->RenameFile(temp, r, true);
            if (inPlace) {
                WriteToLog(3, kSix + RenameText(Tr("File"), temp, r));
            } else {
                WriteErrorToLog(3, QStringLiteral("B"), RenameErrorText(Tr("File"), temp, r), Run().FTP->GetIndyError(),
                                QString());
                result = 291;
            }
        }
        // A server that changes names on the way (bytes that are no UTF-8,
        // letter case, Unicode form) keeps the copy where no later run finds
        // it, and may have put it over another file's copy.
        if (inPlace) {
            Run().FTP->SetValidDirectoryListing(false);
            if (Run().FTP->GetFileList() && !Run().FTP->FtpFileExists(r)) {
                WriteErrorToLog(QStringLiteral("B"),
                                GuardedFormat(Tr("The FTP server changed the name of the uploaded file: \"%s\""),
                                              WithTrailingSlash(remoteDir) + r),
                                QString(), QString());
                inPlace = false;
                result = 291;
            }
        }
        if (inPlace && !Run().FTP->SetTimeStampFromFile(AJob.Source, r, !Task.UseArchivCB.Checked() && Task.CompareMode == 0))
            WriteErrorToLog(6, QStringLiteral("B"), FileErrorMessage(4623, r), Run().FTP->GetIndyError(), QString());
    } else if (Run().FTP->DeleteExistingFile(temp) < 0) {
        WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Error deleting file: \"%s\""), temp),
                        Run().FTP->GetIndyError(), QString());
    }
    return result;
}

int TBackupRun::CopyToFtp(const QString &LocalZip, const QString &RemoteDir, const QString &RemoteName,
                           int &Segments, int64_t &Size, bool DeleteLocal)
{
    const int k = GetZipSegmentCount(LocalZip);
    Size = GetZipArchiveSize(LocalZip);
    Segments = k + 1;
    // Under the reserved names of temporary files, segments included: the
    // next run knows what a killed upload left (see below). A name of this
    // upload's own: a server has no locks, and another task may be
    // uploading an archive of the same name into this folder right now.
    const QString tmpName = UniqueTempArchiveName(RemoteName);
    struct TPart {
        QString Local, Temp, Final;
    };
    std::vector<TPart> parts;
    for (int i = 0; i <= k; ++i) {
        if (i == k) {
            parts.push_back({LocalZip, tmpName, RemoteName});
        } else {
            parts.push_back({ZipSegmentName(LocalZip, i), ZipSegmentName(tmpName, i), ZipSegmentName(RemoteName, i)});
        }
    }
    auto failed = [&](int AErr, const QString &AName, const QString &AText) {
        WriteErrorToLog(QStringLiteral("B"), FileErrorMessage(AErr, AName), AText, QString());
    };
    // On the task's record while its parts stand under temporary names:
    // the next run then knows a killed upload's parts for its own.
    TTempArchiveRecord record(SettingsFolder, Run().TaskPath);
    const QString serverDir =
        TTempArchiveRecord::FtpEntry(Run().FTP->Username, Run().FTP->Host, Run().FTP->Port, WithTrailingSlash(RemoteDir));
    const QString ownEntry = serverDir + tmpName;
    record.Add(ownEntry);

    // The new set goes up under temporary names; the old set is not touched
    // until every part is there.
    int err = 0;
    size_t uploaded = 0;
    for (const TPart &part : parts) {
        if (err == 0) {
            ProgressWindow().SetPrompt(part.Final);
            if (Run().FTP->DeleteExistingFile(part.Temp) < 0)
                err = 294;
            QString text;
            if (err == 0) {
                int64_t size = 0;
                Run().CopyThread = std::make_shared<TWriteFtpThread>(Run().FTP.get(), part.Local, RemoteDir, part.Temp, nullptr,
                                                               TCopyOptions(0), Task.TaskBufferSize, Request.CopyPriority);
                WaitForFtpThread(err, text, size);
                Run().FTP->SetValidDirectoryListing(false);
                if (err == 0 && Task.cbVerify.Checked()) {
                    Run().CopyThread = std::make_shared<TCompareFtpThread>(Run().FTP.get(), part.Temp, part.Local, size, nullptr,
                                                                     false, false, Task.TaskBufferSize, Request.CopyPriority);
                    WaitForFtpVerify(err);
                }
            }
            if (err == 0) {
                ++uploaded;
            } else {
                failed(err, part.Temp, text.isEmpty() ? Run().FTP->GetIndyError() : text);
                Run().FTP->DeleteExistingFile(part.Temp);
            }
        }
        if (DeleteLocal)
            XlDeleteExistingFile(part.Local, true);
    }
    if (err != 0) {
        // A partial new set is of no use: the old archive stays as it was.
        bool left = false;
        for (size_t i = 0; i < uploaded; ++i)
            left = Run().FTP->DeleteExistingFile(parts[i].Temp) < 0 || left;
        if (!left)
            record.Remove({ownEntry});
        return err;
    }

    // Each part takes its name over the previous one, segments first and
    // the archive file last, so the previous archive stays until the new
    // one replaces it; only where the server refuses to replace does the
    // previous part go just before. Previous segments beyond the new set
    // go once the archive file is in place.
    // Temporary parts are a killed run's only under this archive's name or
    // on the task's record (an archive named by date has another name the
    // next time): those of other tasks and programs stay.
    QStringList old, leftovers;
    if (Run().FTP->GetFileList()) {
        const QString base = StripExtension(RemoteName) + QStringLiteral(".z");
        QStringList recorded;
        for (const QString &entry : record.Entries())
            if (entry.startsWith(serverDir))
                recorded << entry.mid(serverDir.size());
        TFileList &list = Run().FTP->FileList();
        for (int i = 0; i < list.Count(); ++i) {
            const QString name = list.Strings(i);
            const QString rest = name.mid(base.length());
            if (name.compare(RemoteName, Qt::CaseInsensitive) == 0)
                old.prepend(name);
            else if (name.startsWith(base, Qt::CaseInsensitive) && rest.length() == 2 && rest[0].isDigit() &&
                     rest[1].isDigit())
                old.append(name);
            else if (IsTempArchiveName(name)
                     && std::none_of(parts.begin(), parts.end(), [&](const TPart &p) { return p.Temp == name; })
                     && std::any_of(recorded.begin(), recorded.end(),
                                    [&](const QString &r) { return IsTempArchivePart(r, name); }))
                leftovers.append(name);
        }
    }
    const auto isOld = [&](const QString &AName) {
        return std::any_of(old.begin(), old.end(), [&](const QString &o) { return o.compare(AName, Qt::CaseInsensitive) == 0; });
    };
    for (const TPart &part : parts) {
        bool placed = Run().FTP->RenameFile(part.Temp, part.Final, true);
        if (!placed && isOld(part.Final)) {
            if (!Run().FTP->DeleteFile(part.Final, true)) {
                failed(294, part.Final, Run().FTP->GetIndyError());
                err = 294;
                break;
            }
            placed = Run().FTP->RenameFile(part.Temp, part.Final, true);
        }
        if (!placed) {
            failed(291, part.Temp, Run().FTP->GetIndyError());
            err = 291;
            break;
        }
    }
    if (err == 0) {
        for (const QString &name : old) {
            const bool replaced = std::any_of(parts.begin(), parts.end(), [&](const TPart &p) {
                return p.Final.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!replaced && !Run().FTP->DeleteFile(name, true)) {
                failed(294, name, Run().FTP->GetIndyError());
                err = 294;
            }
        }
        record.Remove({ownEntry});
    }
    QStringList gone;
    for (const QString &name : leftovers) {
        if (Run().FTP->DeleteFile(name, true))
            WriteToLog(2, kSix + GuardedFormat(Tr("Temporary file of an interrupted run was deleted: \"%s\""),
                                               WithTrailingSlash(RemoteDir) + name));
    }
    // Entries of which nothing is left in this folder are done with.
    if (Run().FTP->GetFileList()) {
        TFileList &list = Run().FTP->FileList();
        for (const QString &entry : record.Entries()) {
            if (!entry.startsWith(serverDir) || entry == ownEntry)
                continue;
            const QString temp = entry.mid(serverDir.size());
            if (temp.contains(QLatin1Char('/')))
                continue;
            bool left = false;
            for (int i = 0; i < list.Count() && !left; ++i)
                left = IsTempArchivePart(temp, list.Strings(i));
            if (!left)
                gone << entry;
        }
    }
    record.Remove(gone);
    return err;
}

} // namespace vl
