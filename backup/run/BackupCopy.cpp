// The per-file end of the engine: comparing a file with its destination
// copy, starting and completing its copy, evaluating any copy result, old
// security copies, and the commit that lets archive bits and source
// deletions follow the copies once they are on disk.
#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"

#include "backup/run/MainServices.h"
#include "backup/model/SecCopyNames.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/FileErrors.h"
#include "core/FileInfo.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "engine/WinCopyThread.h"
#include "engine/ZipWrite.h"
#include "platform/DirNames.h"
#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"
#include "ui/NumberEdits.h"

#include <QScopeGuard>
#include <QSet>

#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <set>

namespace vl {

namespace {

const QString kBlanks6 = QStringLiteral("      ");
const QString kBlanks9 = QStringLiteral("         ");
const QString kGroup = QStringLiteral("B");
constexpr int64_t kFourGiB = 4294967296LL;

QString FileNameOf(const QString &APath)
{
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

// A file the copy has just created (nothing copied onto it since) already
// has the attributes of a source with the archive bit only: setting them
// would change nothing.
bool CreatedWithAttributes(const TBackupRun::TCopyProps &cp)
{
    const uint32_t a = cp.SInfo.Attr;
    return cp.Created && (cp.CreatedMode & S_IWUSR) != 0 && (a & faArchive) != 0
           && (a & (faReadOnly | faHidden | faSysFile)) == 0;
}

// The file of the walk with the attributes its status alone did not give
// (archive bit, xattr-kept marks) read now.
TBackupRun::TEngineFile WithFullAttributes(const TBackupRun::TEngineFile &AFile)
{
    TBackupRun::TEngineFile f = AFile;
    f.AttrPending = false;
    TStatInfo st;
    if (f.HaveStat)
        st = f.Stat;
    else if (StatPath(f.Source, false, st) != 0)
        return f; // gone since: its copy reports that
    f.Info.Attr = AttrFromStat(f.Source, st, false);
    f.ArchiveBit = (f.Info.Attr & faArchive) != 0;
    f.AttrText = QLatin1Char(' ') + FileAttrToText(uint16_t(f.Info.Attr));
    return f;
}

} // namespace

QString BackupExtension(bool AsZip, bool ACompressed, bool AEncrypted)
{
    if (AsZip)
        return QStringLiteral(".zip");
    if (ACompressed)
        return AEncrypted ? QStringLiteral(".gze") : QStringLiteral(".gz");
    return AEncrypted ? QStringLiteral(".enc") : QString();
}

QStringList TBackupRun::OtherFormsOf(const QString &ASource, const QString &APlain, const QString &AFinal,
                                      bool AsZip, bool ACompressed, bool AEncrypted)
{
    const QString P = APlain;
    QStringList others;
    if (ACompressed) {
        if (AsZip)
            others = {P, P + QStringLiteral(".enc"), P + QStringLiteral(".gz"), P + QStringLiteral(".gze")};
        else if (AEncrypted)
            others = {P, P + QStringLiteral(".enc"), P + QStringLiteral(".zip"), P + QStringLiteral(".gz")};
        else
            others = {P, P + QStringLiteral(".enc"), P + QStringLiteral(".zip"), P + QStringLiteral(".gze")};
    } else if (AsZip) {
        others = {P, P + QStringLiteral(".gz"), P + QStringLiteral(".gze")};
        if (!AEncrypted)
            others << P + QStringLiteral(".enc");
    } else {
        others = {P + QStringLiteral(".zip"), P + QStringLiteral(".gz"), P + QStringLiteral(".gze")};
        others << (AEncrypted ? P : P + QStringLiteral(".enc"));
    }
    others.removeAll(AFinal);
    if (others.isEmpty())
        return others;
    // "dump.sql.gz" beside "dump.sql" is a file of its own, not a form of
    // it: what the source folder holds keeps its copy. Compared without
    // case, so a folder that folds it loses nothing either.
    const QString folder = ParentDirectory(ASource);
    QSet<QString> read;
    QSet<QString> &names = EngineState ? EngineState->SourceNames : read;
    if (!EngineState || EngineState->SourceNamesDir != folder) {
        names.clear();
        if (EngineState)
            EngineState->SourceNamesDir = folder;
        std::vector<TDirEntry> entries;
        ListDirectory(folder, entries);
        for (const TDirEntry &e : entries)
            names.insert(DestFileName(e.Name).toCaseFolded());
    }
    // The file's own name is its plain form: that copy is one of its forms.
    const QString own = DestFileName(FileNameOf(ASource)).toCaseFolded();
    others.removeIf([&](const QString &o) {
        const QString name = FileNameOf(o).toCaseFolded();
        return name != own && names.contains(name);
    });
    return others;
}

// ---- Security copies ----

QString TBackupRun::BakCopyLocation(const QString &ADestDir) const
{
    const QString dest = WithTrailingDelimiter(ADestDir);
    const QString D = Task.BakSec.DirPrefix + Task.BakSec.DirSuffix;
    const QString base = WithTrailingDelimiter(Run().BaseDir);
    const QString R = RelativePathTo(base, dest);
    const qsizetype slash = R.indexOf(QLatin1Char('/'));
    const QString R1 = slash < 0 ? R : R.left(slash);
    const QString Rrest = slash < 0 ? QString() : R.mid(slash + 1);
    switch (Task.BakSec.DirMode) {
    case TSecDirMode::sdNone:
        return dest;
    case TSecDirMode::sdSubDir:
        return WithTrailingDelimiter(dest + D);
    case TSecDirMode::sdSepDir: {
        const QString root =
            EngineState && EngineState->Dir ? WithTrailingDelimiter(EngineState->Dir->DestBase) : base;
        return WithTrailingDelimiter(WithTrailingDelimiter(root + D) + RelativePathTo(root, dest));
    }
    case TSecDirMode::sdRootDir:
        return WithTrailingDelimiter(WithTrailingDelimiter(base + D) + R);
    case TSecDirMode::sdRootDate:
        return WithTrailingDelimiter(WithTrailingDelimiter(base + R1) + D + QLatin1Char('-')
                                     + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now()) + QLatin1Char('/')
                                     + Rrest);
    case TSecDirMode::sdRootDrive:
        return WithTrailingDelimiter(WithTrailingDelimiter(WithTrailingDelimiter(base + R1) + D) + Rrest);
    }
    return dest;
}

namespace {

// Numbered copy n of a history: one digit below 10 unless MaxHist needs two.
QString HistoryName(const QString &ALocation, const QString &AName, const QString &AExt, const QString &ASuffix,
                    int n, int AMaxHist, bool ATwoDigits)
{
    QString s = ASuffix;
    const int width = (ATwoDigits || AMaxHist >= 10) ? 2 : 1;
    s.replace(QLatin1Char('#'), IntToStrZeroPad(width, n));
    return ALocation + InsertNameSuffix(AName, s) + AExt;
}

// The copy n as it exists: in the width MaxHist gives, and for n below 10,
// when that is not there, in the other one (copies made while MaxHist was
// on the other side of 10).
QString ExistingHistoryName(const QString &ALocation, const QString &AName, const QString &AExt,
                            const QString &ASuffix, int n, int AMaxHist)
{
    const QString first = HistoryName(ALocation, AName, AExt, ASuffix, n, AMaxHist, false);
    if (n < 10 && !XlFileExists(first, false)) {
        QString s = ASuffix;
        s.replace(QLatin1Char('#'), IntToStrZeroPad(AMaxHist >= 10 ? 1 : 2, n));
        const QString second = ALocation + InsertNameSuffix(AName, s) + AExt;
        if (XlFileExists(second, false))
            return second;
    }
    return first;
}

} // namespace

void TBackupRun::CleanOldSecurityCopies(const QString &AEName, const QString &ADName, const QString &ADestDir)
{
    if (!Task.KeepBakCB.Checked() || Task.BakSec.AgeInWeeks <= 0 || Task.BakSec.DirMode == TSecDirMode::sdRootDate)
        return;
    const QString X = AEName != ADName ? AEName.mid(ADName.size()) : QString();
    const QString N = FileNameOf(ADName);
    const QString location = BakCopyLocation(ADestDir);
    const TDateTime limit = std::trunc(Now()) - 7.0 * Task.BakSec.AgeInWeeks;
    if (Task.BakSec.MaxHist < 2) {
        if (!XlDirectoryExists(location, true))
            return;
        const QString mask = Task.BakSec.DirMode != TSecDirMode::sdNone && Task.BakSec.FileSuffix.isEmpty()
                                 ? QString()
                                 : BakSuffixToMask(QLatin1Char('.') + Task.BakSec.FileSuffix);
        DeleteOldFiles(location, InsertNameSuffix(N, mask) + X, limit);
        return;
    }
    if (Task.BakSec.MaxHist < Task.BakSec.MinHist)
        return;
    const QString suffix = QLatin1Char('.') + Task.BakSec.FileSuffix;
    for (int n = Task.BakSec.MaxHist; n >= Task.BakSec.MinHist && n >= 1; --n) {
        const QString name = ExistingHistoryName(location, N, X, suffix, n, Task.BakSec.MaxHist);
        if (XlFileExists(name, false) && GetFileAge(name, false) <= limit)
            FileDelete(name);
    }
}

// ---- Methods 0 to 3: the decision and the start of a copy ----

TTempCopyRecord *TBackupRun::TempCopies()
{
    if (!EngineState)
        return nullptr;
    TEngineState &eng = *EngineState;
    if (eng.TempCopies)
        return eng.TempCopies.get();
    eng.TempCopies = std::make_unique<TTempCopyRecord>(SettingsFolder, Run().TaskPath);
    TTempCopyRecord &record = *eng.TempCopies;
    // What killed runs of this task left: only files the record names, and
    // of those only what no writer holds. A folder that is not there (a
    // disk not mounted) proves nothing: its entries stay.
    QStringList gone;
    for (const QString &temp : record.Entries()) {
        if (RemoveStaleTempCopy(temp)) {
            WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Temporary file of an interrupted run was deleted: \"%s\""),
                                                   temp));
            gone << temp;
        } else if (!PathExists(temp, false) && XlDirectoryExists(ParentDirectory(temp), false)) {
            gone << temp;
        }
    }
    record.Forget(gone);
    return &record;
}

bool TBackupRun::UnnamedCopyIn(const QString &ADir)
{
    TEngineState &eng = *EngineState;
    if (eng.UnnamedRefused)
        return false;
    if (eng.UnnamedDir != ADir) {
        eng.UnnamedDir = ADir;
        eng.UnnamedWorks = UnnamedFilesWork(ADir);
    }
    return eng.UnnamedWorks;
}

void TBackupRun::PrepareCopyAgain(TCopyProps &cp)
{
    cp.Unnamed = cp.TName == cp.EName && UnnamedCopyIn(cp.DDir);
    cp.WName = cp.Unnamed ? QString() : TTempCopyRecord::NewName(cp.EName);
    QStringList names;
    if (!cp.Unnamed)
        names << cp.WName;
    if (cp.TName != cp.EName)
        names << cp.TName;
    RecordTempCopies(names);
}

void TBackupRun::RecordTempCopies(const QStringList &ANames)
{
    if (TTempCopyRecord *record = TempCopies())
        record->Add(ANames);
}

void TBackupRun::ForgetGoneTempCopies(const QStringList &ANames)
{
    TTempCopyRecord *record = TempCopies();
    if (!record)
        return;
    QStringList gone;
    for (const QString &name : ANames)
        if (!name.isEmpty() && !PathExists(name, false))
            gone << name;
    record->Forget(gone);
}

bool TBackupRun::DestAttributesCompared() const
{
    return !Task.UseArchivCB.Checked() && !Task.cbNoAttributes.Checked();
}

void TBackupRun::BackupLocalFile(const TEngineFile &AFile)
{
    TEngineState &eng = *EngineState;
    TEngineState::TDir &dir = *eng.Dir;
    IProgressWindow &pw = ProgressWindow();
    const bool asZip = Task.cbZipCompress.Checked();
    const QString P = JoinPath(AFile.DestDir, AFile.Name);
    const QString E = P + BackupExtension(asZip, AFile.Compressed, AFile.Encrypted);
    const int64_t size = AFile.Info.Size;

    if (!SettleCopiesOf(E))
        return;
    TFileInfo dinfo;
    const bool destAttributes = DestAttributesCompared();
    const bool destExists = eng.DestNames.FileInfo(E, destAttributes, eng.CaseInsensitive, dinfo);
    // Replacing it may put a security copy beside it under a name decided
    // nowhere here.
    if (destExists && Task.KeepBakCB.Checked() && Task.BakSec.DirMode == TSecDirMode::sdNone)
        eng.DestNames.Distrust();
    const TFileTime lwTime = destExists ? dinfo.FileTime : 0;
    bool copy = true;
    int kind = 1;
    int reason = 0;
    int64_t destData = 0;
    if (Task.UseArchivCB.Checked()) {
        reason = 4;
        copy = (Task.cbArchFile.Checked() || Task.ClearDest) ? AFile.ArchiveBit : (AFile.ArchiveBit || !destExists);
    } else if (destExists) {
        if (!Task.cbNoAttributes.Checked() && (dinfo.Attr & 7) != (AFile.Info.Attr & 7))
            kind = 5;
        if (Task.CompareMode == 3) {
            reason = 3;
        } else {
            const int64_t diff = FileTimeToUnixSeconds(AFile.Info.FileTime) - FileTimeToUnixSeconds(dinfo.FileTime);
            if (Task.CompareMode == 0) {
                copy = diff > Task.DeltaTime;
                if ((Task.DstIgnore & 1) != 0 && copy)
                    copy = std::llabs(diff - 3600) > Task.DeltaTime;
            } else {
                copy = std::llabs(diff) > Task.DeltaTime;
                if ((Task.DstIgnore & 1) != 0 && copy)
                    copy = std::llabs(std::llabs(diff) - 3600) > Task.DeltaTime;
            }
            if (copy)
                reason = 1;
            else if (Task.CompareMode == 2)
                reason = 3;
        }
        if (reason == 3) {
            destData = DestDataSize(E, AFile.Compressed, asZip, AFile.Encrypted, dinfo.Size);
            copy = size > 0 && destData > 0 && size != destData;
        }
        if (asZip && !copy)
            copy = ZipEncryptionChanged(E);
    }
    if (copy && !AFile.Compressed && (Task.TargetType == TFileSystem::fsFat || Task.TargetType == TFileSystem::fsNotAvail)
        && size >= kFourGiB) {
        copy = false;
        kind = 4;
    }

    if (copy) {
        // A file to copy gets its full attributes first: its copy takes
        // them on.
        std::optional<TEngineFile> full;
        if (AFile.AttrPending)
            full = WithFullAttributes(AFile);
        const TEngineFile &F = full ? *full : AFile;
        // 3. Temporary name: one no backup copy of a source file can have
        // (a source file named "<name>.tmp" would meet a stale copy of
        // another file under its own name), with a random part: the task's
        // record of it proves it ours (TTempCopyRecord). The copy is written
        // under a second such name before it takes this one.
        const QString tname = destExists ? TTempCopyRecord::NewName(E) : E;
        const QString wname = TTempCopyRecord::NewName(E);
        // 6. Other variants of the file: removed once the new copy is complete.
        // A folder made by this entry holds no older form.
        const QStringList others = !destExists && eng.NewDestDirs.contains(WithTrailingDelimiter(F.DestDir))
                                       ? QStringList()
                                       : OtherFormsOf(F.Source, P, E, asZip, F.Compressed, F.Encrypted);
        // 1. The copies before it make way: every name its completion may
        // touch must be settled by theirs first.
        const QString X = E.mid(P.size());
        const QStringList touched = QStringList(others) << E << tname << InsertNameSuffix(P, QStringLiteral("-dup")) + X;
        // What the folder's reading said of these names may no longer hold
        // when the walk asks for them.
        eng.DestNames.Forget(touched);
        if (!MakeWayForCopy(touched)) {
            // A stop of the loop is set by the completion itself.
            return;
        }
        ShowTotalProgress(*dir.FileCount, *dir.TotalBytes);
        if (pw.Stopped())
            return;
        ++*dir.FileCount;
        *dir.TotalBytes += size;
        // 4. Log.
        if (CurrentLogMode() >= 3) {
            WriteToLog(3, kBlanks6
                              + GuardedFormat(CopyOperationText(false, F.Compressed, F.Encrypted),
                                              F.RelPath, ByteSizeText(false, size), tname)
                              + QStringLiteral(" [") + CopyFlagsText(F.Compressed, F.Encrypted)
                              + QLatin1Char(']'));
            const QString start = kBlanks9 + F.AttrText + QLatin1Char(' ') + FormatTimeStamp(F.Info.DateTime);
            if (reason == 4)
                WriteToLog(3, start + QStringLiteral(" -> ") + Tr("Archive bit is set"));
            else if (reason == 3)
                WriteToLog(3, start + QStringLiteral(" -> (") + ByteSizeText(false, destData) + QLatin1Char(')'));
            else if (reason == 1)
                WriteToLog(3, start + QStringLiteral(" -> ") + FormatTimeStamp(XlFileAgeOrDefault(E, 0)));
            else
                WriteToLog(3, start + QStringLiteral(" -> ") + Tr("not present"));
        }
        // 5.
        pw.UpdatePrompt(TSourceSelection::ssFile, QString(), F.Source, size);
        // 7. Destination directory on demand.
        if (F.DestDir.compare(Run().CurDir, Qt::CaseInsensitive) != 0) {
            if (!ForceDestDirectory(F.DestDir, kGroup, true)) {
                ++*dir.ErrorCount;
                dir.StopLoop = true;
                return;
            }
            const QString base = CommonBasePath(F.DestDir, Run().CurDir);
            QString dd = WithTrailingDelimiter(F.DestDir);
            QString sd = WithTrailingDelimiter(WithTrailingDelimiter(dir.SourceRoot) + dir.SubDir);
            // Only folders of this entry's destination have source
            // counterparts.
            while (DirContainsPath(dir.DestBase, dd) && !SameDirectoryNonEmpty(dd, base)) {
                TFileTimestamps ts;
                if (XlGetFileTimes(sd, true, ts)) {
                    const uint32_t code = XlSetDirTimes(dd, ts, true, Task.cbCreationTime.Checked());
                    if (code != 0) {
                        WriteErrorToLog(6, kGroup, FileErrorMessage(527, dd), int(code));
                    } else if (CurrentLogMode() >= 3) {
                        QString t;
                        FileTimeToText(ts.LastWriteTime, t);
                        WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Set timestamp: \"%s\" => %s"), dd, t));
                    }
                }
                const QString up = WithTrailingDelimiter(ParentDirectory(dd));
                if (up == dd)
                    break;
                dd = up;
                sd = WithTrailingDelimiter(ParentDirectory(sd));
            }
            Run().CurDir = F.DestDir;
        }
        // 8. What a killed run left under temporary names went when the
        // run's record was first looked at (TempCopies).
        // 9. Free space for large plain files, once the copies before it
        // (all due now) are complete, as one at a time they would be.
        if (!F.Compressed && size >= kFourGiB && !DrainCopies())
            return;
        if (!F.Compressed && size >= kFourGiB) {
            const int64_t freeSpace = GetFreeDiskSpace(P);
            if (freeSpace <= size) {
                WriteErrorToLog(1, kGroup,
                                GuardedFormat(Tr("Not enough free space on \"%s\" to copy file \"%s\""),
                                              ExtractFileDrive(P), E)
                                    + QStringLiteral(" (") + ByteSizeText(false, size) + QLatin1Char(')'),
                                QString(), QString());
                ++*dir.ErrorCount;
                return;
            }
        }
        // 10. Start.
        TCopyJob job;
        job.Encryption = Run().Encryption;
        TCopyProps &cp = job.Props;
        cp.SName = F.Source;
        cp.RName = ApplyDriveMapping(F.Source, Request.ReplSourceDrv);
        cp.DName = P;
        cp.EName = E;
        cp.TName = tname;
        // A new file is written without a name where the destination allows
        // it, and takes its name when complete: a kill leaves nothing of
        // it, so there is no temporary name to record (one folder
        // operation a file instead of two, and no record line).
        cp.Unnamed = tname == E && UnnamedCopyIn(F.DestDir);
        cp.WName = cp.Unnamed ? QString() : wname;
        cp.DDir = F.DestDir;
        cp.SInfo = F.Info;
        cp.Timestamps = F.Times;
        cp.DExist = destExists;
        cp.LwTime = lwTime;
        cp.CRatio = -1;
        cp.RelPath = F.RelPath;
        cp.Compressed = F.Compressed;
        cp.Encrypted = F.Encrypted;
        cp.ArchiveBit = F.ArchiveBit;
        if (F.HaveStat && cp.RName == cp.SName) {
            cp.Before = F.Stat;
            cp.HaveBefore = true;
        } else {
            cp.HaveBefore = StatPath(cp.RName, true, cp.Before) == 0;
        }
        cp.Variants = others;
        // Recorded before they exist: a kill at any moment leaves its proof.
        if (!cp.Unnamed)
            RecordTempCopies(tname != E ? QStringList{wname, tname} : QStringList{wname});
        StartCopyThread(job);
        ParkStartedCopy(std::move(job), QStringList(others) << E << tname << InsertNameSuffix(P, QStringLiteral("-dup")) + X);
        return;
    }

    if (kind == 5) {
        // Level-3 lines cost a stat of the destination: only when written.
        if (LogWants(3))
            WriteToLog(3, kBlanks9 + AFile.AttrText + QLatin1Char(' ') + FormatTimeStamp(AFile.Info.DateTime)
                              + QStringLiteral(" -> ") + FileAttrToText(uint16_t(dinfo.Attr)) + QLatin1Char(' ')
                              + FormatTimeStamp(XlFileAgeOrDefault(E, 0)));
        SetDestAttributes(E, int(AFile.Info.Attr), kGroup, false);
    }
    if (kind == 4) {
        WriteErrorToLog(1, kGroup,
                        GuardedFormat(Tr("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                                      AFile.RelPath)
                            + QStringLiteral(" (") + ByteSizeText(false, size) + QLatin1Char(')'),
                        QString(), QString());
        *dir.ErrorBytes += size;
        ++*dir.ErrorCount;
    } else if (kind == 1 || kind == 5) {
        if (destExists)
            CleanOldSecurityCopies(E, P, AFile.DestDir);
        QString note;
        if (reason != 4 && Task.ResArchivCB.Checked() && AFile.ArchiveBit) {
            // Like every reset of the entry it waits for the commit.
            TEngineState::TCommit c;
            c.Path = AFile.Source;
            c.HaveBefore = StatPath(AFile.Source, true, c.Before) == 0;
            c.ResetArchive = true;
            c.Dest = E;
            eng.Commits.push_back(c);
            if (!eng.DestDirs.contains(AFile.DestDir) && XlDirectoryExists(AFile.DestDir, true))
                eng.DestDirs.append(AFile.DestDir);
            note = QStringLiteral(" (A)");
        }
        if (reason == 4) {
            WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Skipped - archive bit not set at source: \"%s\""),
                                                   AFile.RelPath));
        } else {
            // Most files of an unchanged run end here: the lines are built
            // only for a log that keeps them.
            const bool detail = LogWants(3);
            const bool marked = CurrentLogMode() == 2 && (ActMode & 4) != 0;
            if (detail || marked) {
                const QString line = GuardedFormat(Tr("File at destination is up to date: \"%s\""), AFile.RelPath)
                                     + QStringLiteral(" (") + ByteSizeText(false, size) + QLatin1Char(')') + note;
                if (detail) {
                    WriteToLog(3, kBlanks6 + line);
                    WriteToLog(3, kBlanks9 + AFile.AttrText + QLatin1Char(' ') + FormatTimeStamp(AFile.Info.DateTime)
                                      + QStringLiteral(" <-> ") + FormatTimeStamp(XlFileAgeOrDefault(E, 0)));
                }
                if (marked)
                    WriteToLog(2, kBlanks6 + QStringLiteral("* ") + line);
            }
        }
    }
    pw.SetElapsedTime(Now() - Run().StartTime);
    ShowTotalProgress(*dir.FileCount, *dir.TotalBytes);
    ++*dir.FileCount;
    *dir.TotalBytes += size;
}

void TBackupRun::StartCopyThread(TCopyJob &AJob)
{
    const TCopyProps &cp = AJob.Props;
    auto thread = std::make_shared<TWinCopyThread>(cp.RName, cp.TName, AJob.Encryption.get(),
                                                   LocalCopyOptions(cp.Compressed), Task.TaskBufferSize, Request.CopyPriority);
    thread->DestTempName = cp.WName;
    thread->DestUnnamed = cp.Unnamed;
    // Only compression and encryption need temporary files: a plain copy
    // never depends on the temporary folder being usable.
    if (cp.Compressed || AJob.Encryption)
        thread->SetTempDir(WithTrailingDelimiter(WorkTempDir.isEmpty() ? GetProgramTempDir() : WorkTempDir));
    // The times go onto the copy on its own thread; the completion puts
    // them on only when that failed (and reports it then).
    thread->SetDestTimes(cp.Timestamps, !Task.UseArchivCB.Checked() && Task.CompareMode == 0, Task.cbCreationTime.Checked());
    // The walk has just looked at the source: the copy need not again.
    if (cp.HaveBefore && cp.Before.IsRegular() && (cp.SInfo.Attr & faReparsePoint) == 0) {
        TFileData data;
        FileDataFromStat(cp.RName, cp.Before, cp.SInfo.Attr, data);
        thread->SetSourceData(data);
    }
    // The speed limit holds the copy as its reports come in; otherwise the
    // waits read its progress on their timer.
    if (Task.MaxRate > 0) {
        thread->SetOnProgress([this](TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
            CopyProgress(AAction, ACount, ASpeedLimit);
        });
        AJob.Box.reset();
    } else {
        AJob.Box = std::make_shared<TCopyProgressBox>();
        thread->SetProgressBox(AJob.Box);
    }
    Run().LastTick = CurrentTick();
    Run().LastCount = 0;
    Run().CopySpeed = 0;
    Run().CopyThread = thread;
    AJob.Thread = thread;
    EngineState->Pending = true;
    // The files of a folder come one after the other: its name is the
    // last one most of the time.
    QStringList &written = EngineState->DestDirs;
    if ((written.isEmpty() || written.constLast() != cp.DDir) && !written.contains(cp.DDir))
        written.append(cp.DDir);
    AJob.Worker = RunOnCopyWorker(thread);
}

// ---- Completion of a local copy ----

int TBackupRun::CompleteLocalCopy(TCopyJob &AJob)
{
    TCopyProps &cp = AJob.Props;
    TEngineState &eng = *EngineState;
    eng.Pending = false;
    const std::shared_ptr<TCopyThread> copy = AJob.Thread;
    // The writer's lock keeps the temporary copy from being taken for a
    // leftover until it has its name (or is given up), and no longer. An
    // abandoned worker's copy keeps it until the worker lets go.
    const struct TLetGo {
        TCopyThread *Copy;
        ~TLetGo()
        {
            if (Copy && Copy->Done())
                Copy->ReleaseDestLock();
        }
    } letGo{copy.get()};
    // Its temporary names leave the record once they are gone; those of a
    // worker given up on stay (it may still write), for the next run.
    const auto forget = qScopeGuard([this, copy, &cp] {
        if (copy && !copy->Done())
            return;
        // A copy committed onto its final name left nothing under the one
        // temporary name it had: the rename took that away in one step.
        if (copy && copy->Committed() && cp.TName == cp.EName) {
            if (TTempCopyRecord *record = TempCopies(); record && !cp.WName.isEmpty())
                record->Forget({cp.WName});
            return;
        }
        ForgetGoneTempCopies({cp.WName, cp.TName != cp.EName ? cp.TName : QString()});
    });
    int rc = WaitForCopyThread(AJob, cp.ErrMsg, cp.CRatio);
    // The file system made the nameless file but refused to name it (FUSE
    // disks link no files): nothing of it is left, and it is made again
    // under a recorded temporary name, as every copy after it.
    if (rc != 0 && copy && copy->Done() && copy->DestUnnamedRefused()) {
        eng.UnnamedRefused = true;
        AJob.Thread.reset();
        return crCopyAgain;
    }
    cp.Created = rc == 0 && copy && copy->Done() && copy->CreatedDest(cp.CreatedMode);
    AJob.Thread.reset();
    int result = rc;
    bool full = false;
    if (rc == 0) {
        result = crCopied;
    } else if ((rc & 0xFF) == 7) {
        if (copy && copy->DestinationFull()) {
            const int64_t freeSpace = GetFreeDiskSpace(cp.DDir);
            WriteToLog(3, QStringLiteral("   => ")
                              + GuardedFormat(Tr("%s remaining on drive %s"), ByteSizeText(false, freeSpace),
                                              ExtractFileDrive(cp.DDir)));
            // The partial file is removed below: left as E it would pass
            // for an up-to-date copy in the next run.
            full = true;
            result = crDestFull;
        } else {
            rc = (rc & 0xF00) | 5;
            result = rc;
        }
    }
    if (full || (rc & 0x100) != 0 || (rc & 0x80) != 0) {
        const QString root = eng.Dir ? WithTrailingDelimiter(eng.Dir->SourceRoot) : QString();
        WriteErrorToLog(3, kGroup, CopyErrorMessage(RelativePathTo(root, cp.SName), cp.TName, rc), cp.ErrMsg,
                        QString());
        // Only the file this copy wrote goes: under a name the listing did
        // not hold, another program may have made one meanwhile.
        if (copy && BuMainForm().DelTemp()) {
            const uint32_t code = copy->RemoveCommittedDest();
            if (code == 0)
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("File was deleted: \"%s\""), cp.TName));
            else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
                WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error deleting file: \"%s\""), cp.TName), int(code));
        }
        return result;
    }

    QString E = cp.EName;
    bool ok = true;
    // The new copy is under E: it took the name in one step, so E never
    // stood empty, nor held part of a copy.
    bool inPlace = false;
    if (cp.DExist) {
        WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Temporary file was copied successfully: \"%s\""), cp.TName));
        const QString X = cp.EName != cp.DName ? cp.EName.mid(cp.DName.size()) : QString();
        if (Task.KeepBakCB.Checked()) {
            const QString N = FileNameOf(cp.DName);
            const bool plainName = Task.BakSec.DirMode != TSecDirMode::sdNone && Task.BakSec.FileSuffix.isEmpty();
            const QString suffixText =
                plainName ? QString() : QLatin1Char('.') + ExpandBakSuffix(Task.BakSec.FileSuffix, int64_t(cp.LwTime));
            const QString mask = plainName ? QString() : BakSuffixToMask(QLatin1Char('.') + Task.BakSec.FileSuffix);
            const QString location = BakCopyLocation(cp.DDir);
            if (Task.BakSec.DirMode != TSecDirMode::sdNone)
                ok = ForceSecurityCopyDir(location, cp.DDir);
            const TDateTime limit = std::trunc(Now()) - 7.0 * Task.BakSec.AgeInWeeks;
            QString target;
            if (ok) {
                int &ec = *eng.Dir->ErrorCount;
                int &wc = *eng.Dir->WarningCount;
                if (Task.BakSec.MaxHist < 2) {
                    target = location + InsertNameSuffix(N, suffixText) + X;
                    // The copy under the target's own name goes as the old
                    // copy takes that name, not before.
                    if (Task.BakSec.AgeInWeeks > 0)
                        DeleteOldFiles(location, InsertNameSuffix(N, mask) + X, limit,
                                       XlFileExists(E, false) ? target : QString());
                } else {
                    const QString sfx = QLatin1Char('.') + Task.BakSec.FileSuffix;
                    const int mh = Task.BakSec.MaxHist;
                    for (int n = mh; n >= 2; --n) {
                        const QString older = ExistingHistoryName(location, N, X, sfx, n - 1, mh);
                        const QString newer = HistoryName(location, N, X, sfx, n, mh, false);
                        if (!XlFileExists(older, false))
                            continue;
                        if (Task.BakSec.AgeInWeeks > 0 && GetFileAge(older, false) <= limit && n > Task.BakSec.MinHist) {
                            FileDelete(older);
                            continue;
                        }
                        // One step: the older copy replaces the newer
                        // name's, which is never gone before.
                        QString err;
                        if (RenameDestFile(QString(), older, newer, err, 2, -1, true) > 0)
                            ++ec;
                    }
                    for (int n = mh + 1; n <= 99; ++n) {
                        for (const bool two : {false, true}) {
                            const QString extra = HistoryName(location, N, X, sfx, n, mh, two);
                            if (XlFileExists(extra, false))
                                XlDeleteExistingFile(extra, true);
                        }
                    }
                    target = HistoryName(location, N, X, sfx, 1, mh, false);
                }
                if (XlFileExists(E, false)) {
                    if (KeepOldCopy(cp.DDir, cp.TName, E, target, inPlace, ec, wc) <= 0
                        && (inPlace || !XlFileExists(E, false)) && CurrentLogMode() == 2) {
                        if (Task.BakSec.DirMode != TSecDirMode::sdNone) {
                            const QString place =
                                (Task.BakSec.DirMode == TSecDirMode::sdSubDir || Task.BakSec.DirMode == TSecDirMode::sdSepDir)
                                    ? RelativePathTo(WithTrailingDelimiter(eng.Dir->DestBase), target)
                                    : QLatin1Char('/') + RelativePathTo(WithTrailingDelimiter(Run().BaseDir), target);
                            WriteToLog(2, kBlanks6 + GuardedFormat(Tr("File \"%s\" was moved to: \"%s\""),
                                                                   FileNameOf(E), place));
                        } else {
                            WriteToLog(2, kBlanks6
                                              + GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("File"),
                                                              FileNameOf(E), FileNameOf(target)));
                        }
                    }
                }
            }
        } else {
            QString err;
            inPlace = RenameDestFile(cp.DDir, cp.TName, E, err, 3, -1, true) <= 0;
            if (!inPlace)
                cp.ErrMsg = err;
        }
        ok = true;
        if (!inPlace && XlFileExists(cp.TName, false) && XlFileExists(E, false)) {
            if (!Task.KeepBakCB.Checked())
                result = 294;
            // The old copy can be neither kept nor removed: the new one gets
            // a name of its own instead of being lost.
            const QString stem = E.left(E.size() - X.size());
            E = InsertNameSuffix(stem, QStringLiteral("-dup")) + X;
            WriteErrorToLog(3, kGroup, Tr("Copying to replacement file") + QStringLiteral(": ") + E, QString(),
                            QString());
            ok = FileDelete(E);
        }
        if (!ok) {
            result = 291;
        } else if (!inPlace) {
            QString err;
            if (RenameDestFile(cp.DDir, cp.TName, E, err, 3, -1) > 0) {
                result = 291;
                ok = false;
                cp.ErrMsg = err;
            }
        }
    }
    if (ok) {
        QStringList G;
        if (Task.cbAltStreams.Enabled() && Task.cbAltStreams.Checked()) {
            const uint32_t code = XlCopyStreams(cp.RName, E);
            if (code != 0) {
                result = 512;
                WriteErrorToLog(6, kGroup, FileErrorMessage(549, E), int(code));
            } else {
                G << Tr("Copy alternate data streams");
            }
        }
        if (Task.cbCopySummary.Enabled() && Task.cbCopySummary.Checked())
            G << Tr("Copy document summary"); // nothing to copy on this system
        if (Task.cbCopyPerms.Checked() && Task.KeepsPermissions(Task.SourceType)) {
            const uint32_t code = XlCopyPermissions(cp.RName, E);
            if (code != 0) {
                result = 512;
                WriteErrorToLog(6, kGroup, FileErrorMessage(531, E), int(code));
            } else {
                G << Tr("Copy file permissions");
            }
        }
        if (!G.isEmpty())
            WriteToLog(3, kBlanks6 + Tr("Options:  ") + G.join(QStringLiteral(", ")));
        // Copied streams or permissions may have changed them.
        const bool touched = (Task.cbAltStreams.Enabled() && Task.cbAltStreams.Checked())
                             || (Task.cbCopyPerms.Checked() && Task.KeepsPermissions(Task.SourceType));
        // The most detailed log names the attributes of every new copy, so
        // only the other levels skip setting what is already there.
        const bool alreadySet = !touched && CurrentLogMode() != 3 && CreatedWithAttributes(cp);
        if (!Task.cbNoAttributes.Checked() && !alreadySet
            && SetDestAttributes(E, int(cp.SInfo.Attr), kGroup, true) != 0)
            result = 512;
        const auto *winCopy = dynamic_cast<const TWinCopyThread *>(copy.get());
        const uint32_t code = winCopy && winCopy->DestTimesSet()
                                  ? 0
                                  : XlSetFileTimes(E, cp.Timestamps, !Task.UseArchivCB.Checked() && Task.CompareMode == 0,
                                                   Task.cbCreationTime.Checked(), false);
        if (code != 0) {
            result = 512;
            WriteErrorToLog(6, kGroup, FileErrorMessage(527, E), int(code));
        }
    }
    if (result == 512 || result == crCopied) {
        cp.EName = E;
        for (const QString &o : cp.Variants)
            XlDeleteExistingFile(o, true);
    }
    return result;
}

// ---- Evaluation of a copy result ----

TCopyFollowUp TBackupRun::FinishFileCopy(TCopyProps &cp, int Result)
{
    TEngineState &eng = *EngineState;
    TEngineState::TDir &dir = *eng.Dir;
    IProgressWindow &pw = ProgressWindow();
    const QString rel = RelativePathTo(WithTrailingDelimiter(dir.SourceRoot), cp.SName);
    const QString canceledFull = QStringLiteral("  *** ") + Tr("Canceled because of full destination volume");
    const auto stopFull = [&] {
        WriteToLog(1, canceledFull);
        dir.StopLoop = true;
        pw.SetStopped(true);
        Request.BuStatus = TBuStatus::bsFull;
        return TCopyFollowUp::cfStop;
    };

    if (Result == crCopyAgain)
        return TCopyFollowUp::cfCopyAgain;
    if (Result == crDestFull) {
        if (Task.IsFileMethod()) {
            if (!dir.Interactive)
                return stopFull();
            pw.SetLockStatus(1);
            ProcessMessages();
            for (;;) {
                if (!ConfirmCancelBox(Tr("The destination volume is full!\r\nInsert new media and continue "
                                         "backup?\r\nNext File: ")
                                      + rel)) {
                    pw.SetLockStatus(0);
                    return stopFull();
                }
                if (ForceDestDirectory(dir.DestBase, kGroup, true)
                    && ForceDestDirectory(WithTrailingDelimiter(dir.DestBase) + dir.SubDir, kGroup, true)) {
                    WriteToLog(1, kBlanks6 + Tr("Storage medium changed at: ") + rel);
                    pw.SetLockStatus(0);
                    // Another medium: its file system is asked again.
                    eng.UnnamedDir.clear();
                    eng.UnnamedRefused = false;
                    return TCopyFollowUp::cfCopyAgain;
                }
            }
        }
        if (dir.Interactive)
            pw.ShowError(Tr("The destination volume is full!\r\nZip backup will be terminated!"));
        WriteToLog(1, canceledFull);
        dir.StopLoop = true;
        if (Run().ZipArchive) {
            if (!Task.IsZipPerFolder()) {
                Run().ZipArchive->SetErrorFlag(true);
            } else {
                const int segs = Run().ZipArchive->NumberOfSegments();
                Run().ZipArchive.reset();
                DeleteZipArchive(dir.ZipPath, segs);
            }
        }
        pw.SetStopped(true);
        Request.BuStatus = TBuStatus::bsFull;
        return TCopyFollowUp::cfStop;
    }

    const auto statusLine = [&](int AKind) {
        QString s = CountText(Tr("No files copied"), Tr("1 file copied"), Tr("%u files copied"), *dir.CopiedCount);
        if (AKind != 2 && *dir.ErrorCount > 0)
            s += QStringLiteral(" - ") + CountText(QString(), Tr("1 error"), Tr("%u errors"), *dir.ErrorCount);
        else if (*dir.WarningCount > 0)
            s += QStringLiteral(" - ") + CountText(QString(), Tr("1 warning"), Tr("%u warnings"), *dir.WarningCount);
        pw.WriteStatus(1, s);
    };

    if (Result != crNotCopied)
        pw.SetElapsedTime(Now() - Run().StartTime);
    if (Result == crCopied) {
        const QString localCopy = !Task.BuFtp && Task.IsFileMethod() ? cp.EName : QString();
        *dir.CopiedBytes += cp.SInfo.Size;
        ++*dir.CopiedCount;
        QString note;
        if (Task.ResArchivCB.Checked()) {
            uint32_t a = faInvalid;
            const uint32_t readCode = GetFileAttr(cp.SName, true, a);
            if (a == faInvalid) {
                WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error setting attributes of \"%s\""), cp.SName)
                                               + QStringLiteral(" (") + FileAttrToText(0) + QLatin1Char(')'),
                                int(readCode));
                ++*dir.ErrorCount;
            } else if ((a & faArchive) != 0) {
                // Cleared once the entry's copies are on disk.
                TEngineState::TCommit c;
                c.Path = cp.SName;
                c.Before = cp.Before;
                c.HaveBefore = cp.HaveBefore;
                c.ResetArchive = true;
                c.Dest = localCopy;
                eng.Commits.push_back(c);
                note = QStringLiteral("(A");
                cp.ArchiveBit = false;
            } else {
                cp.ArchiveBit = false;
            }
        }
        if (cp.DExist)
            note += note.isEmpty() ? QStringLiteral("(U") : QStringLiteral(",U");
        if (cp.CRatio < 0) {
            if (!note.isEmpty())
                note += QLatin1Char(')');
        } else {
            const QString ratio =
                FormatNumFloat(cp.CRatio / 10.0, TNumFloatFormat::ffFixed, 6, 1).trimmed() + QStringLiteral("%)");
            note += note.isEmpty() ? QLatin1Char('(') + ratio : QStringLiteral(" - ") + ratio;
        }
        if (Task.cbSourceDelete.Checked()) {
            TEngineState::TCommit c;
            c.Path = cp.SName;
            c.DeleteSource = true;
            c.Dest = localCopy;
            eng.Commits.push_back(c);
        }
        statusLine(0);
        WriteToLog(2, LogIndentText(CurrentLogMode())
                          + GuardedFormat(Task.cbVerify.Checked() && Task.IsFileMethod() ? Tr("Copied and verified: \"%s\" %s")
                                                                            : Tr("Copied: \"%s\" %s"),
                                          rel, note));
    } else if (Result > 4) {
        if ((Result & 0x100) != 0) {
            *dir.ErrorBytes += cp.SInfo.Size;
            ++*dir.ErrorCount;
            statusLine(1);
        } else if ((Result & 0x200) != 0) {
            *dir.CopiedBytes += cp.SInfo.Size;
            ++*dir.WarningCount;
            ++*dir.CopiedCount;
            statusLine(1);
        }
        const int code = Result & 0xFF;
        if (code == 17 || code == 29) {
            --Run().TimeOutCount;
            bool stop;
            if (dir.Interactive) {
                stop = pw.Confirm(Tr("Time out while copying files!\r\nCancel backup?"));
                if (Task.BuFtp && !stop && Run().FTP)
                    stop = !Run().FTP->ReConnect(Run().FTP->CurrentDir(), true, true);
            } else {
                stop = Run().TimeOutCount <= 0;
            }
            if (stop) {
                pw.SetStopped(true);
                // Unattended, the supervision gave up, not the user.
                Request.BuStatus = dir.Interactive ? TBuStatus::bsCanceled : TBuStatus::bsTimeout;
            }
        }
        if (code == 128 || code == 27 || pw.Stopped()) {
            if (Task.IsZipPerFolder() && Run().ZipArchive) {
                const int segs = Run().ZipArchive->NumberOfSegments();
                Run().ZipArchive.reset();
                DeleteZipArchive(dir.ZipPath, segs);
            }
        } else if (code == 7 && Task.IsZipMethod()) {
            pw.SetStopped(true);
        }
        const int mode = CurrentLogMode();
        if (mode == 1 || mode == 2 || Task.BuFtp) {
            if ((Result & 0x100) == 0 && code != 0) {
                if (Result != 512)
                    WriteErrorToLog(6, kGroup, CopyErrorMessage(rel, cp.TName, Result), cp.ErrMsg, QString());
                if ((Result & 0x200) != 0)
                    WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Copied: \"%s\" %s"), rel, QString()));
            } else if ((Result & 0x100) != 0 && !(code == 38 && mode == 2)) {
                WriteErrorToLog(1, kGroup, CopyErrorMessage(rel, cp.TName, Result), cp.ErrMsg, QString());
            }
        } else if (Result == 512) {
            WriteToLog(3, QStringLiteral("     -> ") + GuardedFormat(Tr("Copied: \"%s\" %s"), rel, QString()));
        }
    }
    dir.ArchiveKept = dir.ArchiveKept || cp.ArchiveBit;
    return TCopyFollowUp::cfContinue;
}

// ---- Methods 4 to 7: a zip entry ----

TCopyFollowUp TBackupRun::BackupZipEntry(const TEngineFile &AFile, int &FilesAdded)
{
    TEngineState &eng = *EngineState;
    TEngineState::TDir &dir = *eng.Dir;
    ++*dir.FileCount;
    *dir.TotalBytes += AFile.Info.Size;
    TCopyProps cp;
    cp.SName = AFile.Source;
    cp.RName = ApplyDriveMapping(AFile.Source, Request.ReplSourceDrv);
    cp.DName = AFile.Name;
    cp.DDir = AFile.DestDir;
    cp.SInfo = AFile.Info;
    cp.Timestamps = AFile.Times;
    cp.RelPath = AFile.RelPath;
    cp.Compressed = AFile.Compressed;
    cp.Encrypted = AFile.Encrypted;
    cp.ArchiveBit = AFile.ArchiveBit;
    cp.HaveBefore = StatPath(cp.RName, true, cp.Before) == 0;
    ProgressWindow().UpdatePrompt(TSourceSelection::ssFile, QString(), AFile.Source, AFile.Info.Size);
    WriteToLog(3, kBlanks6 + Tr("Add to zip archive: ") + AFile.Name);
    TFindData fd;
    fd.Attr = AFile.Info.Attr;
    fd.CreationTime = AFile.Times.CreationTime;
    fd.LastAccessTime = AFile.Times.LastAccessTime;
    fd.LastWriteTime = AFile.Times.LastWriteTime;
    fd.Size = AFile.Info.Size;
    fd.Name = AFile.Info.Name;
    int result = crCopied;
    int32_t ratio = -1;
    try {
        if (!Run().ZipArchive)
            throw EZipError(Tr("Error writing to zip archive"), 0x105);
        Run().ZipArchive->AddFileFrom(cp.RName, AFile.Source, fd, ratio, AFile.Compressed);
        ++FilesAdded;
        cp.CRatio = ratio;
    } catch (const EZipError &e) {
        cp.ErrMsg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
        const int code = e.ZipError() & ~0x4000;
        WriteErrorToLog(3, kGroup,
                        FileErrorMessage(code, RelativePathTo(WithTrailingDelimiter(dir.SourceRoot), AFile.Source)),
                        cp.ErrMsg, QString());
        result = (code & 0xFF) == 7 ? crDestFull : code;
    }
    const TCopyFollowUp r = FinishFileCopy(cp, result);
    ShowTotalProgress(*dir.FileCount, *dir.TotalBytes);
    return r;
}

void TBackupRun::FinishDirArchive(bool AKeep, const QString &ADestDir, const QString &ASubDir, int &ErrorCount)
{
    TEngineState &eng = *EngineState;
    IProgressWindow &pw = ProgressWindow();
    const QString A = eng.Dir->ZipPath;
    const QString shown = WithTrailingDelimiter(ASubDir) + Request.ZipName;
    const auto forget = qScopeGuard([this, temp = Task.BuFtp ? QString() : A] { ForgetTempArchive(temp); });
    if (!AKeep) {
        try {
            Run().ZipArchive.reset();
        } catch (const std::exception &) {
        }
        XlDeleteFileEx(A, true);
        WriteToLog(2, QStringLiteral("   => ") + Tr("Delete empty zip archive: ") + shown);
        return;
    }
    int code = 0;
    try {
        WriteArchiveDirectory(*Run().ZipArchive, shown);
    } catch (const EZipError &e) {
        code = e.ZipError();
        WriteErrorToLog(1, kGroup, e.Message(), e.SysErrorMsg(), QString());
    }
    int segs = Run().ZipArchive->NumberOfSegments();
    const TArchiveLocks held = Run().ZipArchive->KeepLocks();
    Run().ZipArchive.reset();
    if (code != 0) {
        DeleteZipArchive(A, segs);
        WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Zip archive \"%s\" was not created!"), shown), code & 0xFFF);
        ++ErrorCount;
    } else if (Task.BuFtp) {
        pw.SetSourceType(TSourceSelection::ssTempZip);
        pw.SetPrompt(QString());
        int64_t size = 0;
        const int r = CopyToFtp(A, Run().FTP ? Run().FTP->CurrentDir() : QString(), Request.ZipName, segs, size, true);
        if (r != 0) {
            WriteToLog(1, QStringLiteral("  *** ") + Tr("Error writing to FTP server: ") + Request.ZipName
                              + SegmentInfoText(segs, size));
            ++ErrorCount;
        } else {
            WriteToLog(2, QStringLiteral("   => ")
                              + GuardedFormat(Tr("Zip archive \"%s\" was copied to FTP server"), Request.ZipName)
                              + (Task.cbVerify.Checked() ? Tr(" and verified") : QString()) + SegmentInfoText(segs, size));
        }
    } else {
        PutArchiveInPlace(A, WithTrailingDelimiter(ADestDir) + Request.ZipName, QString(), ErrorCount);
    }
}

// ---- Commit of a source entry ----

bool TBackupRun::CommitEntryCopies(int &ErrorCount)
{
    if (!EngineState)
        return true;
    TEngineState &eng = *EngineState;
    std::vector<TEngineState::TCommit> commits;
    commits.swap(eng.Commits);
    QStringList dirs;
    dirs.swap(eng.DestDirs);
    eng.NewDestDirs.clear();
    eng.DestNames.Reset();
    eng.SourceAhead.Drop();
    eng.SubfoldersAhead.Drop();
    eng.SourceNamesDir.clear();
    if (commits.empty())
        return true;
    // One sync per file system written to.
    std::set<uint64_t> synced;
    for (const QString &d : dirs) {
        TStatInfo st;
        if (StatPath(d, true, st) != 0 || !synced.insert(st.Dev).second)
            continue;
        const uint32_t code = SyncFileSystem(d);
        if (code != 0) {
            WriteErrorToLog(1, kGroup,
                            GuardedFormat(Tr("Copies could not be written to disk at \"%s\": archive bits are not "
                                             "reset and source files are not deleted"),
                                          d),
                            int(code));
            ++ErrorCount;
            return false;
        }
    }
    bool noXattrWarned = false;
    for (const TEngineState::TCommit &c : commits) {
        // A copy gone since (its medium removed, its folder unreadable) was
        // synced nowhere: the source keeps its bit and stays.
        if (!c.Dest.isEmpty() && !XlFileExists(c.Dest, false)) {
            WriteErrorToLog(1, kGroup,
                            GuardedFormat(Tr("Copy not found at the destination: \"%s\""), c.Dest)
                                + QStringLiteral(" (") + c.Path + QLatin1Char(')'),
                            QString(), QString());
            ++ErrorCount;
            continue;
        }
        if (c.ResetArchive) {
            uint32_t code;
            if (c.IsDir || !c.HaveBefore)
                code = XlChangeFileAttr(c.Path, faArchive, true, false);
            else
                code = ResetArchiveBit(c.Path, c.Before);
            if (code == ERROR_NOT_SUPPORTED) {
                if (!noXattrWarned)
                    WriteErrorToLog(6, kGroup,
                                    GuardedFormat(Tr("Archive bits cannot be reset on this file system: \"%s\""),
                                                  c.Path),
                                    QString(), QString());
                noXattrWarned = true;
            } else if (code != 0) {
                const uint32_t a = XlFileGetAttr(c.Path, false);
                WriteErrorToLog(1, kGroup,
                                GuardedFormat(Tr("Error setting attributes of \"%s\""), c.Path) + QStringLiteral(" (")
                                    + FileAttrToText(uint16_t(a == faInvalid ? 0 : (a & ~faArchive)))
                                    + QLatin1Char(')'),
                                int(code));
                ++ErrorCount;
            }
        }
        if (c.DeleteSource && !c.IsDir) {
            const uint32_t code = MoveToTrash(c.Path);
            if (code == 0) {
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("File was moved to Trash: \"%s\""), c.Path));
            } else {
                WriteErrorToLog(1, kGroup, Tr("Could not delete source file: ") + c.Path, int(code));
                ++ErrorCount;
            }
        } else if (c.DeleteSource && XlDirectoryIsEmpty(c.Path)) {
            const uint32_t code = XlRemoveDirectory(c.Path);
            const uint32_t a = XlFileGetAttr(c.Path, false);
            if (code == 0)
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), c.Path));
            else
                WriteErrorToLog(1, kGroup,
                                GuardedFormat(Tr("Error deleting directory: \"%s\""), c.Path) + QStringLiteral(" (")
                                    + FileAttrToText(uint16_t(a == faInvalid ? 0 : a)) + QLatin1Char(')'),
                                int(code));
        }
    }
    return true;
}

} // namespace vl
