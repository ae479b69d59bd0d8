// The cleanup of a backup folder on an FTP server: the server folders
// walked with the connection's current folder and selected by the rules of
// the local walk, then the selected files or root directories deleted on
// the server.
//
// Files are judged by their names (a ".gz" or ".zip" is not opened) and by
// their listed times in UTC, also where a LIST-only server shows its local
// time. Security copies are told apart only when they are what is deleted.
//
// Deletion goes by name in the connection's current folder, so the
// connection enters each folder by its full path first; when it cannot,
// that folder's files are errors and nothing is deleted until the next
// folder is entered.
#include "tasks/CleanUpDialog.h"
#include "tasks/AgeFilter.h"
#include "tasks/FileTransferList.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskFtp.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/FtpUtils.h"
#include "engine/Socket.h"
#include "platform/TermSignal.h"
#include "platform/Thread.h"

#include <functional>

namespace vl {

namespace {

QString LastFtpElement(const QString &APath)
{
    return TextAfterLastDelimiter(QStringLiteral("/"), APath);
}

// The server folder ARel below ABase (ABase itself when ARel is empty).
QString FtpFolderBelow(const QString &ABase, const QString &ARel)
{
    return ARel.isEmpty() ? ABase : WithTrailingSlash(ABase) + ARel;
}

// The progress window's Stop, which a request to end the program (SIGTERM)
// sets as well: the deletion ends as cancelled.
bool DeletionStopped(IProgressWindow &APw)
{
    if (TerminationRequested())
        APw.SetStopped(true);
    return APw.Stopped();
}

// Levels of RemotePath below the walk's start (its elements are single
// names: unsafe ones are never followed).
int32_t FtpWalkDepth(const QString &ARemotePath)
{
    return ARemotePath.isEmpty() ? 0 : int32_t(ARemotePath.count(QLatin1Char('/'))) + 1;
}

// A server step that may raise (a folder the server will not list, a
// dropped data connection): false then, with the server's word as the
// connection's last error, so that it fails its entry and not the run.
bool GuardedFtpStep(TExtFtp &AFtp, const std::function<bool()> &AStep)
{
    try {
        return AStep();
    } catch (const ENetError &e) {
        AFtp.SetIndyError(e.Message);
        return false;
    }
}

// A folder the server would not list (refused, the data connection
// dropped, a listing over its bound) is no empty folder: an error of the
// scan, with the server's word.
void NoteListingFailed(TExtFtp &AFtp, QStringList &AErrors)
{
    const QString reply = AFtp.GetIndyError();
    AErrors << FtpFolderErrorText(AFtp.CurrentDir(), reply);
}

} // namespace

// ---- The run ----

TBuResult TCleanUpDialog::RunFtpCleanup(bool Prompt, bool Quiet, int WtDel)
{
    RunFailure.clear();
    // The caller connects; without a connection there is nothing to clean.
    if (!FTP) {
        RunFailure = Tr("Connection to FTP server failed");
        BuMainForm().SetExitCode(3, 0);
        return TBuResult::brError;
    }
    // Logged in: never the login folder or above it, whatever the folder's
    // name made of it (nothing is listed then).
    const auto refusedFolder = [&] {
        RunFailure = RefusedFtpCleanupFolder(FtpPar.Directory, FTP->RemoteDir(), FTP->CurrentDir());
        if (RunFailure.isEmpty())
            return false;
        BuMainForm().SetExitCode(6, 0);
        return true;
    };
    if (refusedFolder())
        return TBuResult::brError;
    // The whole run under one catch: whatever breaks it ends it as a failed
    // run with its log line, mail and exit code.
    TCleanupRun run;
    const QString url = FtpDestinationUrl(FtpParamsAsConnected(FtpPar, FTP->ControlIsTls()));
    const auto connectionFailed = [&] {
        BuMainForm().SetExitCode(3, 0);
        return Tr("Connection to FTP server failed");
    };
    const auto steps = [&]() -> TBuResult {
        PrepareCleanupRun(run, Prompt, Quiet, WtDel);
        TFileTransferList list;
        OpenScanStatus(Quiet);
        try {
            run.Found = ScanFtpCleanupSelection(run.DateLimit, run.SecLimit, run.AgeSel, list, run.Count);
        } catch (...) {
            CloseScanStatus(Quiet);
            throw;
        }
        bool cancelled = CloseScanStatus(Quiet);
        // The confirmation may take long: the deletion connects anew.
        const bool usedTls = FTP->ControlIsTls();
        CloseFtpConnection(FTP.get());
        if (!cancelled && TerminationRequested()) {
            // Asked to end during the scan: nothing goes on a partial
            // picture, as after the user's Stop.
            RunFailure = Tr("Canceled by user");
            BuMainForm().SetExitCode(5, 0);
            cancelled = true;
        }
        if (cancelled)
            return TBuResult::brError;
        if (CompareDirMissing())
            return TBuResult::brError;
        if (FtpScanLost) {
            // The walk ended where the connection got lost: what it did not
            // see may be what the source still has, or the rest of an
            // emptied folder. Nothing goes on a partial picture.
            RunFailure = connectionFailed() + QStringLiteral(": ") + url;
            return TBuResult::brError;
        }

        run.SyncText = CleanupSyncText();
        // Server files cannot be opened from the confirmation window.
        ConfirmCleanup(run, list, url, false);
        BeginCleanupReport(run);
        WriteCleanupHeader(run, url);
        LogFtpSecurity(BuForm, MailMode, FtpPar, usedTls);
        // What the walk refused is an error of the run, whether or not
        // anything else goes.
        const int refused = int(FtpScanErrors.size());
        for (const QString &text : std::as_const(FtpScanErrors))
            LogCleanupError(QStringLiteral("%s"), text, QString());
        if (refused > 0 && !run.Proceed) {
            run.Status = GuardedFormat(Tr("%u error(s) on scanning"), refused);
            // What could not be listed may hold matching files.
            if (run.Count == 0)
                run.Reason = run.Status;
            run.MailError = true;
            BuMainForm().SetExitCode(4, 0);
        }

        if (run.Proceed) {
            RunCleanupDeletion(run, url, [&](TCleanupRun &ARun) {
                ARun.Errors += refused;
                // Without its folder (a failed PWD) every name would be
                // taken relative to wherever the server stands.
                if (!FTP->DoConnect(FtpPar.ConnAttempts, false) || !FTP->ForceDir(FtpPar.Directory)
                    || FTP->CurrentDir().isEmpty())
                    return connectionFailed();
                if (refusedFolder())
                    return RunFailure;
                if (rgSubject.ItemIndex() == kCuRootDirs)
                    DeleteSelectedFtpDirs(list, ARun.Dirs, ARun.Errors, ARun.Files);
                else
                    DeleteSelectedFtpFiles(list, ARun.Files, ARun.Errors);
                return QString();
            });
            CloseFtpConnection(FTP.get());
        }
        return EndCleanupRun(run);
    };
    try {
        return steps();
    } catch (...) {
        CloseFtpConnection(FTP.get());
        return FailCleanupRun(run);
    }
}

// ---- The scan ----

int TCleanUpDialog::ScanFtpCleanupSelection(int64_t DateLimit, int64_t SecLimit, int AgeSel, TFileTransferList &List,
                                            int &Count)
{
    BuildSecCopyRecognisers();
    if (rgSubject.ItemIndex() != kCuSecCopies) {
        // On a server security copies are told apart only when they are
        // what goes: otherwise they are files like any other.
        BakFilter.SetMode(TFilterMode::fmOff);
        SyncFilter.SetMode(TFilterMode::fmOff);
        BakDirMask.clear();
        SyncDirMask.clear();
    }
    RefillTypeList();
    MissingCompareDirs.clear();
    FtpScanLost = false;
    FtpScanErrors.clear();
    if (!FTP)
        return 0;
    const int typeMode = TypeMode();
    if (rgSubject.ItemIndex() != kCuFiles || SyncMode() != kCuSyncOrigin) {
        ScanFtpCleanupDir(cbSyncDir.Text(), QString(), QString(), DateLimit, SecLimit, typeMode, AgeSel, kCuDirPlain,
                          List, Count);
        return 1;
    }

    const auto scanAgainst = [&](const QString &AFolder, const QString &ASource) {
        ScanAgainstSource(List, ASource, AFolder, [&] {
            ScanFtpCleanupDir(ASource, QString(), QString(), DateLimit, SecLimit, typeMode, AgeSel, kCuDirPlain, List,
                              Count);
        });
    };
    QString drive, rest;
    if (FindDriveFolder(WithLeadingSlash(FtpPar.Directory), DriveIdent, drive, rest)) {
        // The task's folder lies in a drive folder: the folder it stands
        // for on that drive.
        scanAgainst(QString(), DriveReference(drive, rest));
        return 1;
    }
    // A backup root: each drive folder against its drive.
    const QString startDir = FTP->CurrentDir();
    TDirectoryList dirs;
    if (!FTP->GetDirList(dirs))
        NoteListingFailed(*FTP, FtpScanErrors);
    int found = 0;
    for (const int32_t i : FtpEntriesByName(dirs)) {
        if (CleanupScanStopped() || FtpScanLost || TerminationRequested())
            break;
        const QString &name = dirs.Strings(i);
        drive = DriveLetterFromSubdir(name, DriveIdent);
        if (drive.isEmpty())
            continue;
        if (!IsSafeFtpName(name)) {
            FtpScanErrors << FtpUnsafeNameText(JoinFtpPath(startDir, name));
            continue;
        }
        ++found;
        if (!FTP->ChangeToDir(name)) {
            FtpScanLost = !ReturnToFtpFolder(*FTP, startDir, false);
            continue;
        }
        scanAgainst(name, DriveReference(drive, QString()));
        FtpScanLost = FtpScanLost || !ReturnToFtpFolder(*FTP, startDir, true);
    }
    return found;
}

void TCleanUpDialog::ScanFtpCleanupDir(const QString &SyncDir, const QString &LocalRel, const QString &RemotePath,
                                       int64_t DateLimit, int64_t SecLimit, int TypeMode, int AgeSel, int DirMode,
                                       TFileTransferList &List, int &Count)
{
    if (!FTP || FtpScanLost || CleanupScanStopped() || TerminationRequested())
        return;
    const int subject = rgSubject.ItemIndex();
    // A name the walk will not use, named as the server shows it.
    const auto refuse = [&](const QString &AName) {
        FtpScanErrors << FtpUnsafeNameText(JoinFtpPath(FTP->CurrentDir(), AName));
    };

    if (subject == kCuRootDirs) {
        TDirectoryList dirs;
        if (!FTP->GetDirList(dirs)) {
            NoteListingFailed(*FTP, FtpScanErrors);
            return;
        }
        for (const int32_t i : FtpEntriesByName(dirs)) {
            const QString &name = dirs.Strings(i);
            const TFtpFileInfo &info = *dirs.Objects(i);
            if (!IsSafeFtpName(name)) {
                refuse(name);
                continue;
            }
            if (!MatchesAgeFilter(AgeSel, FtpListingTime(FTP.get(), info), DateLimit)
                || !NamePasses(RFilter, StripExtension(name)))
                continue;
            ++Count;
            List.AddItem(name, TFileType::ftDir, name, QString(), info.FModifiedDate, 0, 0, 0, 0, false, false, false,
                         true);
        }
        return;
    }

    // The compare folder is checked once per root, as the local walk does.
    const bool top = RemotePath.isEmpty();
    QString syncDir = SyncDir;
    const bool compare = ComparesWithSyncDir();
    if (top && compare && !UsableCompareDir(syncDir)) {
        MissingCompareDirs << SyncDir;
        return;
    }

    const QString parentDir = FTP->CurrentDir();
    int dirIndex = -1;
    if (top) {
        List.AddItem(FTP->CurrentDir(), TFileType::ftRoot, QString(), QString(), 0, 0);
        dirIndex = List.AddAndSelectItem(FolderEntryText(QString()), TFileType::ftDir, QString(), QString(), 0, 0);
    } else {
        if (!FTP->ChangeToDir(LastFtpElement(RemotePath))) {
            // Skipped; the walk goes on from the parent when it is still
            // there.
            FtpScanLost = !ReturnToFtpFolder(*FTP, parentDir, false);
            return;
        }
        dirIndex = List.AddAndSelectItem(FolderEntryText(LocalRel), TFileType::ftDir, RemotePath, QString(), 0, 0);
        StatusWindow().SetStatus(FolderEntryText(LocalRel));
    }

    const auto walk = [&] {
        TFileList files;
        TDirectoryList dirs;
        if (!FTP->GetFileList(files) || !FTP->GetDirList(dirs)) {
            NoteListingFailed(*FTP, FtpScanErrors);
            return;
        }
        const bool secCopies = subject == kCuSecCopies;
        const bool secAge = secCopies && cbSecAge.Checked();
        const bool bakOn = BakFilter.Mode() != TFilterMode::fmOff;
        const bool syncOn = SyncFilter.Mode() != TFilterMode::fmOff;
        for (const int32_t i : FtpEntriesByName(files)) {
            if (CleanupScanStopped())
                break;
            const QString &listed = files.Strings(i);
            if (!IsSafeFtpName(listed)) {
                refuse(listed);
                continue;
            }
            const TFtpFileInfo &info = *files.Objects(i);
            // The name the file is judged by, told by its extension.
            QString name = listed;
            bool packed = false;
            if (cbCompressed.Checked() && (IsGzFile(listed) || IsGzeFile(listed) || IsZipFile(listed))) {
                name = StripExtension(listed);
                packed = true;
            } else if (cbIgnoreEnc.Checked() && IsEncFile(listed)) {
                name = StripExtension(listed);
            }
            // A dated folder of copies older than the limit goes whole, as
            // in local folders.
            bool selected = DirMode == kCuDirOldCopies;
            if (!selected) {
                bool copy = true;
                if (DirMode == kCuDirBakCopies)
                    copy = !bakOn || NamePasses(BakFilter, name);
                else if (DirMode == kCuDirSyncCopies)
                    copy = !syncOn || NamePasses(SyncFilter, name);
                else if (secCopies)
                    copy = (bakOn && NamePasses(BakFilter, name)) || (syncOn && NamePasses(SyncFilter, name));
                selected = copy && MatchesAgeFilter(AgeSel, FtpListingTime(FTP.get(), info), DateLimit)
                           && TypePasses(name, TypeMode) && NamePasses(RFilter, name);
            }
            if (selected && DirMode != kCuDirOldCopies) {
                if (secAge) {
                    selected = IsOldSecurityCopy(name, SecLimit);
                } else if (compare) {
                    selected = IsMissingInSyncDir(syncDir, LocalRel, name);
                    // A zip missing as the file it would hold may be the
                    // source's own zip.
                    if (selected && packed && IsZipFile(listed)) {
                        packed = false;
                        name = listed;
                        selected = IsMissingInSyncDir(syncDir, LocalRel, name);
                    }
                }
            }
            if (!selected)
                continue;
            ++Count;
            List.AddItem(name, TFileType::ftFile, JoinFtpPath(RemotePath, listed), QString(), info.FModifiedDate, 0, 0,
                         0, 0, packed, false, false, true);
        }
        StatusWindow().SetInfo(Tr("Found: ") + FileCountText(Count, false));
        if (dirIndex == List.Count() - 1)
            List.SetFileType(dirIndex, TFileType::ftEmpty);

        for (const int32_t i : FtpEntriesByName(dirs)) {
            if (CleanupScanStopped() || FtpScanLost || TerminationRequested())
                break;
            const QString &name = dirs.Strings(i);
            if (!IsSafeFtpName(name)) {
                refuse(name);
            } else if (FtpWalkDepth(RemotePath) >= kMaxFtpWalkDepth) {
                // A cycle or a server that makes up folders: nothing below
                // is selected.
                FtpScanErrors << FtpTooDeepText(JoinFtpPath(FTP->CurrentDir(), name));
            } else {
                ScanFtpCleanupDir(syncDir, JoinPath(LocalRel, name), JoinFtpPath(RemotePath, name), DateLimit,
                                  SecLimit, TypeMode, AgeSel, SubDirMode(DirMode, name, SecLimit), List, Count);
            }
        }
    };
    // The caller goes on from its folder, also after an error.
    const auto leave = [&] {
        if (top)
            return;
        FtpScanLost = FtpScanLost || !ReturnToFtpFolder(*FTP, parentDir, true);
        List.AddItem(QString(), TFileType::ftDirUp, LastFtpElement(RemotePath), QString(), 0, 0);
    };
    try {
        walk();
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

// ---- Deletion ----

void TCleanUpDialog::DeleteSelectedFtpFiles(TFileTransferList &List, int &Files, int &Errors)
{
    IProgressWindow &pw = ProgressWindow();
    const QString root = FTP->CurrentDir();
    if (root.isEmpty()) {
        // Names would be taken relative to wherever the server stands.
        ++Errors;
        BuMainForm().SetExitCode(3, 0);
        return;
    }
    BuForm.LastRun().WriteToLog(3, QStringLiteral("   => ")
                             + GuardedFormat(Tr("FTP root directory: \"%s\""), WithTrailingSlash(root)));
    QString target = root;
    // Whether the connection stands in the folder of the files that
    // follow, and the server's word when it does not.
    bool entered = true;
    QString enterError;
    const auto enter = [&](const QString &ADir, int ALevel) {
        FTP->GetIndyError(); // an older error is not this folder's
        entered = GuardedFtpStep(*FTP, [&] { return FTP->ChangeToDir(ADir); });
        enterError = entered ? QString() : FTP->GetIndyError();
        BuForm.LastRun().WriteToLog(ALevel, QStringLiteral("   => ") + GuardedFormat(Tr("Current FTP directory: \"%s\""), ADir));
    };
    const int n = List.Count();
    for (int i = 0; i < n && !DeletionStopped(pw); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType == TFileType::ftTarget) {
            target = FtpFolderBelow(root, e.FSource);
            enter(target, 2);
        } else if (e.FType == TFileType::ftDir) {
            enter(FtpFolderBelow(target, e.FSource), 3);
        } else if (e.FType == TFileType::ftFile && e.IsSelected) {
            pw.UpdatePrompt(TSourceSelection::ssFile, Tr("is being deleted"), e.FSource, 0);
            const QString name = LastFtpElement(e.FSource);
            const QString shown = ProtMode == 3 ? name : e.FSource;
            if (entered && GuardedFtpStep(*FTP, [&] { return FTP->DeleteFile(name, true); })) {
                ++Files;
                BuForm.LastRun().WriteToLog(2, QStringLiteral("      ") + GuardedFormat(Tr("File was deleted: \"%s\""), shown));
            } else {
                ++Errors;
                LogCleanupError(Tr("Error deleting file: \"%s\""), shown, entered ? FTP->GetIndyError() : enterError);
            }
            ShowCleanupProgress(GuardedFormat(Tr("%u files deleted"), Files), i + 1, n);
        }
    }

    if (cbRetainDirs.Checked() || TerminationRequested())
        return;
    BuForm.LastRun().WriteToLog(2, QStringLiteral("   => ") + Tr("Delete empty directories"));
    int32_t count = 0;
    FTP->GetIndyError();
    // From the task's folder, wherever the deletion left the connection.
    // The server's top folder and the account's login folder stay, as a
    // local cleanup keeps a mount point chosen as its folder: a server
    // refuses their removal, and it would be no success if it did not.
    const bool delRoot = !cbRetainRoot.Checked() && root != QLatin1String("/")
                         && WithTrailingSlash(root) != WithTrailingSlash(FTP->RemoteDir());
    if (!GuardedFtpStep(*FTP, [&] {
            return FTP->ChangeToDir(root) && FTP->DeleteEmptyDirs(root, delRoot, count, nullptr);
        })) {
        // Folders that should have gone and stay are no success.
        ++Errors;
        LogCleanupError(Tr("Error deleting directory: \"%s\""), WithTrailingSlash(root), FTP->GetIndyError());
    }
    BuForm.LastRun().WriteToLog(3, QStringLiteral("      ")
                             + CountText(Tr("No directory deleted"), Tr("1 directory deleted"),
                                         Tr("%u directories deleted"), count));
}

void TCleanUpDialog::DeleteSelectedFtpDirs(TFileTransferList &List, int &Dirs, int &Errors, int &Files)
{
    IProgressWindow &pw = ProgressWindow();
    const QString root = FTP->CurrentDir();
    Dirs = 0;
    if (root.isEmpty()) {
        // Names would be taken relative to wherever the server stands.
        ++Errors;
        BuMainForm().SetExitCode(3, 0);
        return;
    }
    const bool delRoot = !cbRetainRoot.Checked();
    const int n = List.Count();
    for (int i = 0; i < n && !DeletionStopped(pw); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!e.IsSelected || e.FType != TFileType::ftDir)
            continue;
        pw.UpdatePrompt(TSourceSelection::ssDir, Tr("is being deleted"), e.FSource, 0);
        BuForm.LastRun().WriteToLog(3, QStringLiteral("   => ") + Tr("Subdirectory: ") + e.FSource);
        ShowCleanupProgress(GuardedFormat(Tr("%u directories deleted"), Dirs), i, n);
        ++Dirs;
        // By its full path: a failed step inside the tree leaves the
        // connection anywhere.
        const QString path = FtpFolderBelow(root, e.FSource);
        int32_t count = 0;
        FTP->GetIndyError();
        // A kept root directory must end up empty: files that did not go
        // are a failure.
        const bool ok = GuardedFtpStep(*FTP, [&] {
            return FTP->DeleteTree(path, delRoot, count) && (delRoot || FTP->DirFiles(path) == 0);
        });
        Files += count;
        if (ok) {
            BuForm.LastRun().WriteToLog(2, QStringLiteral("      ")
                                     + GuardedFormat(Tr("Directory was deleted: \"%s\""), e.FSource));
        } else {
            ++Errors;
            LogCleanupError(Tr("Error deleting directory: \"%s\""), e.FSource, FTP->GetIndyError());
            BuMainForm().SetExitCode(4, 0);
        }
        ProcessMessages();
    }
}

} // namespace vl
