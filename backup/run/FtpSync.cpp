// Synchronisation of an FTP destination: the remote tree of a source entry
// is walked with the client's current directory; what the source no
// longer has (or the selection no longer takes) is renamed into a
// synchronisation copy or deleted.
#include "backup/run/BackupRun.h"
#include "backup/run/RunContext.h"
#include "backup/model/FileSelection.h"
#include "backup/model/SecCopyNames.h"
#include "core/Destinations.h"
#include "core/FileInfo.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "platform/Thread.h"

#include <QFileInfo>

#include <cmath>

namespace vl {

namespace {

const QString kSix = QStringLiteral("      ");
const QString kSync = QStringLiteral("S");

bool IsSourceDir(const QString &APath)
{
    return QFileInfo(APath).isDir();
}

// Whether AName is taken among ANames; a server may take names
// without regard to case, so such a match counts as taken too.
bool NameTaken(const QStringList &ANames, const QString &AName)
{
    return ANames.contains(AName, Qt::CaseInsensitive);
}

// The n-th name tried for a kept file or folder: AName, then
// "name (2).ext", ... (AKeepExt off: "AName (2)").
QString NumberedName(const QString &AName, int ANumber, bool AKeepExt = true)
{
    if (ANumber < 2)
        return AName;
    const QString stem = AKeepExt ? StripExtension(AName) : AName;
    const QString number = QStringLiteral(" (%1)").arg(ANumber);
    return stem.isEmpty() ? AName + number : stem + number + AName.mid(stem.size());
}

// The first numbered name of AName that ATaken does not hold; empty when
// none of the first thousand is free.
QString FreeName(const QStringList &ATaken, const QString &AName, bool AKeepExt)
{
    for (int n = 1; n <= 1000; ++n)
        if (const QString name = NumberedName(AName, n, AKeepExt); !NameTaken(ATaken, name))
            return name;
    return QString();
}

// The names of files and folders in the client's current directory; false
// when either list cannot be read.
bool RemoteNames(TExtFtp &AFtp, QStringList &ANames)
{
    TFileList files;
    TDirectoryList dirs;
    if (!AFtp.GetFileList(files) || !AFtp.GetDirList(dirs))
        return false;
    ANames.clear();
    for (int i = 0; i < files.Count(); ++i)
        ANames << files.Strings(i);
    for (int i = 0; i < dirs.Count(); ++i)
        ANames << dirs.Strings(i);
    return true;
}

} // namespace

bool TBackupRun::SyncFtpDirectory(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                                   int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ARemoteDir,
                                   const QString &ASubDir)
{
    // A source folder that reads as empty keeps its whole backup, as for
    // local destinations (Synchronize.cpp).
    const QString sourceDir = WithTrailingDelimiter(JoinPath(ASource, ASubDir));
    if (SyncHold.On || !SourceReadsEmpty(sourceDir))
        return SyncFtpFolder(ASource, ADest, AList, ACount, ADelCount, AllFiles, AParentIncluded, ARemoteDir, ASubDir);
    SyncHold.On = true;
    const int before = SyncHold.Held;
    bool result = SyncFtpFolder(ASource, ADest, AList, ACount, ADelCount, AllFiles, AParentIncluded, ARemoteDir, ASubDir);
    SyncHold.On = false;
    if (SyncHold.Held > before) {
        ReportHeldSync(sourceDir, WithTrailingSlash(ADest) + ToForwardSlashes(ASubDir));
        // A held subfolder does not stop the walk of its parent.
        ++SyncHold.Folders;
        result = result && !ASubDir.isEmpty();
    }
    return result;
}

bool TBackupRun::SyncFtpFolder(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                                int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ARemoteDir,
                                const QString &ASubDir)
{
    IProgressWindow &progress = ProgressWindow();
    if (!Run().FTP->ReConnect(ARemoteDir, true, true)) {
        WriteErrorToLog(kSync, Tr("FTP connection lost!"), Run().FTP->GetIndyError(), QString());
        progress.SetStopped(true);
        return false;
    }
    const QString name = LastPathElement(ASubDir);
    const QString parentDir = Run().FTP->CurrentDir();
    if (!name.isEmpty() && !Run().FTP->ChangeToDir(name)) {
        WriteErrorToLog(kSync,
                        Tr("Error changing to subdirectory on FTP server: ") + WithTrailingSlash(parentDir) + name,
                        Run().FTP->GetIndyError(), QString());
        return false;
    }
    const QString here = Run().FTP->CurrentDir();
    const QString rp = ASubDir.isEmpty() ? QString() : WithTrailingSlash(ToForwardSlashes(ASubDir));
    const QString sourceDir = WithTrailingDelimiter(JoinPath(ASource, ASubDir));
    bool result = true;

    // A listed name that would lead elsewhere ("../x", "a/b") is neither
    // entered, renamed nor deleted: the walk would act outside the
    // destination and lose its place on the server. The others are still
    // synchronised, and the pass fails at the end.
    bool refused = false;
    const auto refuse = [&](const QString &AName) {
        WriteErrorToLog(kSync, FtpUnsafeNameText(WithTrailingSlash(here) + AName));
        refused = true;
    };
    // Levels of ASubDir below the entry's destination.
    const int depth = ASubDir.isEmpty() ? 0 : int(ToForwardSlashes(ASubDir).count(QLatin1Char('/'))) + 1;

    // ---- Remote subdirectories ----
    TDirectoryList dirs;
    QStringList dirNames;
    int subDirCount = 0;
    if (!Run().FTP->GetDirList(dirs)) {
        WriteErrorToLog(kSync, Tr("Error reading directory list from FTP server - directory: ") + here,
                        Run().FTP->GetIndyError(), QString());
        result = false;
    } else {
        subDirCount = dirs.Count();
        for (int i = 0; i < dirs.Count(); ++i) {
            if (IsSafeFtpName(dirs.Strings(i)))
                dirNames << dirs.Strings(i);
            else
                refuse(dirs.Strings(i));
        }
    }

    auto hasRemoteSubDirs = [&](const QString &N) {
        bool found = false;
        if (Run().FTP->ChangeToDir(N)) {
            TDirectoryList sub;
            found = !Run().FTP->GetDirList(sub) || sub.Count() > 0; // unreadable: keep it
            Run().FTP->ChangeToDir(here);
        }
        return found;
    };

    // A remote directory without counterpart (or no longer selected).
    auto syncStale = [&](const QString &N) {
        const int files = Run().FTP->DirFiles(N);
        ACount += files;
        const bool keepBak = Task.KeepBakCB.Checked() && MatchesMask(N, Task.BakSec.DirPrefix + QLatin1Char('*'));
        if (Task.KeepSyncCB.Checked()) {
            if (MatchesMask(N, Task.SyncSec.DirPrefix + QLatin1Char('*')) || keepBak) {
                WriteToLog(3, kSix + GuardedFormat(Tr("Directory \"%s\" contains security copies and was not deleted"),
                                                   rp + N));
                return true;
            }
            if (SyncHold.On) {
                ++SyncHold.Held;
                return true;
            }
            // A name already taken (an earlier copy, or the backup of a
            // source folder named so) is never freed by deleting: the copy
            // takes the next free name of the current listing.
            const QString wanted = Task.SyncSec.DirPrefix + N + ExpandFtpSyncDirSuffix(Task.SyncSec.DirSuffix);
            QStringList taken;
            // Without prefix and suffix the copy would be the folder itself.
            const QString target =
                wanted != N && RemoteNames(*Run().FTP, taken) ? FreeName(taken, wanted, false) : QString();
            if (target.isEmpty() || !Run().FTP->RenameFile(N, target, true)) {
                WriteErrorToLog(kSync,
                                GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), Tr("Directory"), rp + N,
                                              rp + (target.isEmpty() ? wanted : target)),
                                Run().FTP->GetIndyError(), QString());
                return false;
            }
            WriteToLog(2, LogIndentText(CurrentLogMode()) +
                              GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("Directory"), rp + N,
                                            rp + target) +
                              QLatin1Char(' ') + FileCountText(files, true));
            ADelCount += files;
            return true;
        }
        if (keepBak) {
            WriteToLog(3, kSix + GuardedFormat(Tr("Directory \"%s\" contains security copies and was not deleted"),
                                               rp + N));
            return true;
        }
        if (SyncHold.On) {
            ++SyncHold.Held;
            return true;
        }
        int deleted = 0;
        const bool ok = Run().FTP->DeleteTree(N, true, deleted);
        ADelCount += deleted;
        if (!ok) {
            // Part of the tree may be gone; what is left stays for the next run.
            WriteErrorToLog(kSync, GuardedFormat(Tr("Error deleting directory: \"%s\""), rp + N),
                            Run().FTP->GetIndyError(), QString());
            return false;
        }
        WriteToLog(2, LogIndentText(CurrentLogMode()) + GuardedFormat(Tr("Directory was deleted: \"%s\""), rp + N) +
                          QLatin1Char(' ') + FileCountText(deleted, true));
        return true;
    };

    for (const QString &n : std::as_const(dirNames)) {
        if (!result)
            break;
        if (progress.Stopped()) {
            result = false;
            break;
        }
        const QString sd = WithTrailingDelimiter(sourceDir + n);
        const bool present = IsSourceDir(sd);
        // A server that lists a folder in itself, with a source that
        // follows it through a link, ends here instead of exhausting the
        // stack.
        if (present && depth >= kMaxFtpWalkDepth) {
            WriteErrorToLog(kSync, FtpTooDeepText(WithTrailingSlash(here) + n));
            result = false;
            break;
        }
        const QString sub = JoinPath(ASubDir, n);
        bool ok = true;
        if (Task.SyncMode == 1) {
            ok = present ? SyncFtpDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, true, here, sub)
                         : syncStale(n);
        } else if (AList.IncludeDirs) {
            const bool inc = AParentIncluded || AList.SubDirList.IndexOf(sd) >= 0;
            if (present) {
                // A directory that is not included itself but leads to
                // included ones is walked, not removed.
                if (!inc && Task.SyncMode == 3 && !hasRemoteSubDirs(n))
                    ok = syncStale(n);
                else
                    ok = SyncFtpDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, inc, here, sub);
            } else if (inc || Task.SyncMode == 3) {
                ok = syncStale(n);
            }
        } else if (AList.SubDirList.IndexOf(sd) < 0) {
            ok = present ? SyncFtpDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, true, here, sub)
                         : syncStale(n);
        } else if (Task.SyncMode == 3) {
            ok = syncStale(n);
        }
        result = result && ok;
        if (!Run().FTP->Connected() || progress.Stopped())
            result = false;
    }

    // ---- Files ----
    const bool scanFiles = ASubDir.isEmpty() || AParentIncluded;
    int examined = 0;
    int removed = 0;
    if (result && scanFiles && !progress.Stopped()) {
        WriteToLog(3, kSix + GuardedFormat(Tr("Scanning FTP subdirectory: \"%s\""), here));
        progress.SetPrompt(WithTrailingSlash(ADest) + ASubDir);
        if (!Run().FTP->GetFileList()) {
            WriteErrorToLog(QStringLiteral("B"), Tr("FTP connection lost!"), Run().FTP->GetIndyError(), QString());
            progress.SetStopped(true);
            return false;
        }
        struct TRemoteFile {
            QString Name;
            TFileTime Time;
        };
        std::vector<TRemoteFile> files;
        for (int i = 0; i < Run().FTP->FileList().Count(); ++i)
            files.push_back({Run().FTP->FileList().Strings(i), Run().FTP->GetLocalFileTime(Run().FTP->FileList().Strings(i))});
        const QHash<QString, QString> sourceByDestName = SourceNamesByDestName(sourceDir);
        const bool syncCopyDir = Task.KeepSyncCB.Checked() && Task.SyncSec.DirMode != TSecDirMode::sdNone;
        const QString copyDir = Task.SyncSec.DirPrefix + VlSettings.SecCopySettings.SyncSuffix;
        bool copyDirThere = dirNames.contains(copyDir);
        // Names taken in this directory and in its copy directory (read
        // when first needed), with the copies this pass made.
        QStringList takenHere = dirNames;
        for (const TRemoteFile &file : files)
            takenHere << file.Name;
        QStringList takenInCopyDir;
        bool copyDirListed = false;

        for (const TRemoteFile &file : files) {
            const QString &f = file.Name;
            WriteToLog(3, kSix + GuardedFormat(Tr("File at FTP destination is being examined: \"%s\""), rp + f));
            if ((ASubDir.isEmpty() && IsBackupInfoFile(true, f)) || IsLinkInfoFile(f))
                continue;
            if (!IsSafeFtpName(f)) {
                refuse(f);
                continue;
            }
            ++ACount;
            ++examined;
            const bool atOnce = AllFiles || (Task.SyncMode == 3 && AList.IncludeDirs && ASubDir.isEmpty());
            // Name mapping.
            bool z = false, g = false, e = false;
            QString m = f;
            const QString ext = ExtensionOf(f).toLower();
            if (ext == QLatin1String("zip") && Task.cbZipCompress.Checked()) {
                z = true;
            } else if (ext == QLatin1String("gz") && Task.cbCompress.Checked()) {
                g = true;
            } else if (ext == QLatin1String("gze") && Task.cbCompress.Checked()) {
                g = e = true;
            } else if (ext == QLatin1String("enc")) {
                e = true;
            }
            if (z || g || (e && Run().Encrypt))
                m = StripExtension(f);
            const QString x = f.mid(m.length());
            if (!g && !z && Task.KeepBakCB.Checked() && HasSecSuffix(m, Task.BakSec.FileSuffix, true))
                m = StripSecSuffix(m, Task.BakSec.FileSuffix);
            // The source name the copy stands for, through the task's name
            // change ("upper.txt" is the copy of "Upper.TXT").
            const QString src = sourceByDestName.value(m, m);
            const QString raw = sourceByDestName.value(f, f);
            bool del = true;
            const QString sf = sourceDir + src;
            if (!atOnce) {
                if (AList.SyncCount != 0)
                    progress.SetStepProgress(int(std::lround(100.0 / AList.SyncCount * ACount)));
                progress.SetElapsedTime(Now() - Run().StartTime);
                ProcessMessages();
                auto noComp = [&](const QString &AName) {
                    return Task.AktNoComp.contains(FileTypeKey(AName), Qt::CaseInsensitive);
                };
                if (z)
                    del = XlFileNotFound(sf);
                else if (g)
                    del = XlFileNotFound(sf) && (!noComp(raw) || XlFileNotFound(sourceDir + raw));
                else
                    del = (Task.cbCompress.Checked() && !noComp(src)) || (Run().Encrypt && !e) || XlFileNotFound(sf);
                if (Task.SyncMode == 2 || Task.SyncMode == 3) {
                    QString key;
                    bool sel = IsFileTypeSelected(src, AList, key) && AList.FFilter.MatchesFilter(src);
                    TFileInfo info;
                    if (sel && XlGetFileInfo(sf, info))
                        sel = IsFileInfoSelected(info, AList);
                    del = Task.SyncMode == 2 ? del && sel : del || !sel;
                }
            }
            const bool alreadyCopy =
                Task.KeepSyncCB.Checked() && !syncCopyDir && !IsNoSyncCopy(f, Task.SyncSec.FileSuffix, z, g, e);
            if (!del) {
                WriteToLog(3, QStringLiteral("        ") +
                                  GuardedFormat(Tr("Existing source file: \"%s\""), sourceDir + src));
            } else if (alreadyCopy) {
                continue;
            } else if (SyncHold.On) {
                ++SyncHold.Held;
            } else if (Task.KeepSyncCB.Checked()) {
                // A name already taken is never freed by deleting: the copy
                // takes the next free one ("name (2).sync.ext").
                QString target;
                QString name;
                bool ready = true;
                if (!syncCopyDir) {
                    const auto copyName = [&](int n) {
                        return MakeSyncCopyName(NumberedName(m, n), Task.SyncSec.FileSuffix, int64_t(file.Time)) + x;
                    };
                    target = copyName(1);
                    // A copy named like the file itself is none: it stays.
                    for (int n = 1; n <= 1000 && target != f; ++n) {
                        if (!NameTaken(takenHere, copyName(n))) {
                            name = copyName(n);
                            break;
                        }
                    }
                    ready = !name.isEmpty();
                    target = ready ? name : target;
                } else {
                    if (!copyDirThere) {
                        copyDirThere = Run().FTP->ChangeToNewDir(copyDir) >= 0 && Run().FTP->ChangeToDir(here);
                        copyDirListed = copyDirThere; // made now: empty
                        ready = copyDirThere;
                    }
                    if (ready && !copyDirListed) {
                        copyDirListed = Run().FTP->ChangeToDir(copyDir) && RemoteNames(*Run().FTP, takenInCopyDir);
                        ready = Run().FTP->ChangeToDir(here) && copyDirListed;
                    }
                    name = ready ? FreeName(takenInCopyDir, f, true) : QString();
                    ready = ready && !name.isEmpty();
                    target = copyDir + QLatin1Char('/') + (name.isEmpty() ? f : name);
                }
                if (ready && Run().FTP->RenameFile(f, target, true)) {
                    (syncCopyDir ? takenInCopyDir : takenHere) << name;
                    ++removed;
                    ++ADelCount;
                    progress.WriteStatus(2, DeletedFilesText(ADelCount));
                    WriteToLog(2, LogIndentText(CurrentLogMode()) +
                                      GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("File"), rp + f,
                                                    rp + target));
                } else {
                    WriteErrorToLog(kSync,
                                    GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), Tr("File"), rp + f,
                                                  rp + target),
                                    Run().FTP->GetIndyError(), QString());
                }
            } else if (Run().FTP->DeleteFile(f, true)) {
                ++removed;
                ++ADelCount;
                progress.WriteStatus(2, DeletedFilesText(ADelCount));
                WriteToLog(2, LogIndentText(CurrentLogMode()) + GuardedFormat(Tr("File was deleted: \"%s\""), rp + f));
            } else {
                WriteErrorToLog(kSync, GuardedFormat(Tr("Error deleting file: \"%s\""), rp + f),
                                Run().FTP->GetIndyError(), QString());
            }
            if (progress.Stopped())
                return false;
            ProcessMessages();
        }
    }

    result = result && !refused;

    // ---- Back to the parent; an emptied directory goes ----
    if (!name.isEmpty() && Run().FTP->Connected()) {
        if (!Run().FTP->ChangeToDir(parentDir)) {
            WriteErrorToLog(kSync, Tr("Error changing to subdirectory on FTP server: ") + parentDir,
                            Tr("Last FTP response: ") + Run().FTP->LastResponseString(), QString());
            return false;
        }
        bool empty = result && subDirCount == 0 && examined == removed;
        if (empty && !scanFiles) // its files were not looked at
            empty = Run().FTP->ChangeToDir(here) && Run().FTP->GetFileList() && Run().FTP->FileList().Count() == 0 &&
                    Run().FTP->ChangeToDir(parentDir);
        if (empty && !SyncHold.On && Run().FTP->DeleteDir(name))
            WriteToLog(3, kSix + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), rp));
    }
    return result;
}

} // namespace vl
