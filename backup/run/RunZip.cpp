// The zip archives of methods 4 (one archive for the run) and 5 (one per
// source entry): written under a temporary name, put in place only once the
// central directory is written (and verified when asked), so a failed or
// cancelled archive never replaces the previous one. The archive-bit
// resets and source deletions of its entries wait until then.
#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"
#include "backup/run/TempArchiveRecord.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "engine/ZipWrite.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"
#include "ui/DirectoryDialog.h"

#include <QScopeGuard>

namespace vl {

namespace {

// Carries a zip archive from its first byte to its final place, with the state kept in the run
// context R. SetUpEntryArchive chooses the names, clears leftovers and opens the writer;
// CompleteEntryArchive or FinishRunArchive later writes the directory, frees the writer and then
// renames the archive locally or uploads it to FTP. Both end in CommitEntryCopies when the archive
// has arrived and in DropEntryCommits when it has not. Temporary names of local archives are also
// kept in a record on disk, so that a later run can find what a killed one left.
const QString kGroup = QStringLiteral("B");
const QString kBlanks6 = QStringLiteral("      ");

// Serves as the build place of FTP archives, the writer's temporary directory and the starting
// folder when the user saves an archive whose upload failed.
QString RunTempDir() { return WorkTempDir.isEmpty() ? GetProgramTempDir() : WorkTempDir; }

// Frees the writer; a failure while closing changes nothing any more.
void FreeWriter(std::shared_ptr<TZipWrite> &AZip)
{
    // The pointer is reset inside the try block because the writer may close files on release;
    // callers go on to delete or move the parts and must not be interrupted by an exception here.
    try {
        AZip.reset();
    } catch (...) {
    }
}

// The parts of the temporary archive ATemp that exist: its .zip part and
// the segments written beside it.
QStringList TempArchiveParts(const QString &ATemp)
{
    // The directory keeps its slash so that names can be appended directly: "/b/x.zip" gives "/b/"
    // and "x.zip". Without a slash the index is -1 and the function returns before listing
    // anything.
    const qsizetype slash = ATemp.lastIndexOf(QLatin1Char('/'));
    const QString dir = ATemp.left(slash + 1);
    const QString name = ATemp.mid(slash + 1);
    std::vector<TDirEntry> entries;
    QStringList out;
    if (slash < 0 || ListDirectory(dir, entries) != 0)
        return out;
    // The filter takes regular files only, so a directory or link with a matching name does not
    // become a candidate for deletion.
    for (const TDirEntry &e : entries)
        if (e.Stat.IsRegular() && IsTempArchivePart(name, e.Name))
            out << dir + e.Name;
    return out;
}

} // namespace

// Checks the temporary name about to be used on each call, and the names recorded by earlier runs
// on the first call of a run. It must run before the writer is created, since the new archive
// takes the same name, and it records that name in advance so that even a run killed right after
// leaves a trace.
void TBackupRun::RemoveLeftoverTempArchives(const QString &ADir, const QString &AArchiveName)
{
    const QString own = TempCopyName(JoinPath(ADir, AArchiveName));
    TTempArchiveRecord record(SettingsFolder, Run().TaskPath);
    QStringList temps{own};
    if (!Run().TempRecordChecked) {
        // Method 5 comes here once per source entry; the flag keeps the recorded names from being
        // gone through again each time.
        Run().TempRecordChecked = true;
        // Recorded lines lead to deletions, so a line counts only if it is an absolute path whose
        // last element has the form of a temporary archive name. The own name is already in the
        // list.
        for (const QString &entry : record.Entries())
            if (entry.startsWith(QLatin1Char('/')) && IsTempArchiveName(LastPathElement(entry)) && entry != own)
                temps << entry;
    }
    QStringList gone;
    for (const QString &temp : temps) {
        // A set replacement a killed run left is ended first: it may hold
        // the previous archive aside and the new one partly in place.
        const qsizetype slash = temp.lastIndexOf(QLatin1Char('/'));
        // The final archive lies in the same directory as its temporary copy, so the path is the
        // same directory plus the base name got back from the temporary one.
        const QString final = temp.left(slash + 1) + TempCopyBaseName(temp.mid(slash + 1));
        TZipSetRecovery outcome;
        QString failed;
        const uint32_t error = RecoverZipSet(final, outcome, failed);
        if (error != 0) {
            // Its parts are left as they are for the next attempt.
            WriteErrorToLog(1, kGroup,
                            GuardedFormat(Tr("Zip archive \"%s\" left by an interrupted run could not be restored: \"%s\""),
                                          final, failed),
                            int(error));
            ++Run().ErrorCnt;
            // Skipping the rest also keeps the name out of "gone", so the record still holds it
            // and a later run tries again.
            continue;
        }
        // A busy set belongs to someone still working on it: neither its parts nor its record
        // entry are touched.
        if (outcome == TZipSetRecovery::zsBusy)
            continue;
        if (outcome == TZipSetRecovery::zsCommitted)
            WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Zip archive \"%s\" of an interrupted run was put in place"), final));
        else if (outcome == TZipSetRecovery::zsRolledBack)
            WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Zip archive \"%s\" was restored after an interrupted run"), final));
        // Becomes true as soon as one part could not be removed; the name then stays recorded,
        // even if other parts of the set were deleted.
        bool left = false;
        // A writer holds its parts locked: only what no writer holds goes.
        for (const QString &part : TempArchiveParts(temp)) {
            if (RemoveStaleTempCopy(part))
                WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Temporary file of an interrupted run was deleted: \"%s\""),
                                                       part));
            else
                left = true;
        }
        // The own name is left out because it is recorded again just below for the archive about
        // to be written.
        if (!left && temp != own)
            gone << temp;
    }
    record.Remove(gone);
    record.Add(own);
}

// Takes a name off the record only when no part of it is found on disk any more. Callers can
// therefore run it after success and failure alike: an archive that stayed under its temporary
// name stays recorded. An empty path, as passed for FTP destinations, does nothing.
void TBackupRun::ForgetTempArchive(const QString &ATemp)
{
    if (!ATemp.isEmpty() && TempArchiveParts(ATemp).isEmpty())
        TTempArchiveRecord(SettingsFolder, Run().TaskPath).Remove({ATemp});
}

// Finishes the archive and, for a local destination with verification on, reads it back. Errors
// leave as exceptions, which both callers catch as EZipError; for FTP nothing is verified at this
// point.
void TBackupRun::WriteArchiveDirectory(TZipWrite &AZip, const QString &AShown)
{
    AZip.WriteDirectory();
    if (Task.BuFtp || !Task.cbVerify.Checked())
        return;
    IProgressWindow &pw = ProgressWindow();
    pw.SetSourceType(TSourceSelection::ssZip);
    pw.SetAction(TFileAction::acZipVerify);
    pw.SetPrompt(QString());
    // The window shows the verification before it reads the archive back.
    ProcessMessages();
    AZip.Verify();
    // Verify's outcome is not tested here, so this line relies on a failure arriving as an
    // exception and skipping it.
    WriteToLog(2, kBlanks6 + GuardedFormat(Tr("Zip archive \"%s\" was verified"), AShown));
}

// Reports two things separately: the return value says whether the new archive now has its final
// name, and ErrorCount grows by one on an error. Both can happen together, when the archive is in
// place but a segment of the previous set could not be deleted. Callers must therefore decide
// about commits by the return value, not by the count.
bool TBackupRun::PutArchiveInPlace(const QString &ATemp, const QString &AFinal, const QString &AKeepAs,
                                    int &ErrorCount)
{
    bool placed = false;
    QString failed;
    uint32_t error;
    try {
        error = ReplaceZipArchive(ATemp, AFinal, VlSettings.OtherSettings.MaxWaitTime, AKeepAs, placed, failed);
    } catch (const EExtFileStreamError &e) {
        // The exception is turned into a plain error code so that it takes the same reporting
        // path; "placed" and "failed" keep whatever they held when it was thrown.
        error = uint32_t(e.ErrorCode());
    }
    if (error == 0)
        return placed;
    const QString renaming = Tr("Error renaming %s: \"%s\" to \"%s\"");
    // The order of the tests matters: a failed security copy is recognised by its file name first,
    // then "placed" tells a leftover old segment from a rename that did not happen.
    if (!AKeepAs.isEmpty() && failed == AKeepAs)
        WriteErrorToLog(1, kGroup,
                        GuardedFormat(Tr("Could not make the security copy \"%s\" of \"%s\""), AKeepAs, AFinal),
                        int(error));
    else if (placed) // a segment of the previous set
        WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error deleting file: \"%s\""), failed), int(error));
    else
        WriteErrorToLog(1, kGroup, GuardedFormat(renaming, Tr("File"), failed, AFinal), int(error));
    ++ErrorCount;
    return placed;
}

// Forgets the pending work of entries whose archive did not arrive, so that their source files are
// neither deleted nor have their archive bits reset. Each failing exit of the two finishing
// methods needs this call.
void TBackupRun::DropEntryCommits()
{
    if (!EngineState)
        return;
    EngineState->Commits.clear();
    EngineState->DestDirs.clear();
}

// Opens the writer for an entry, or keeps the run's open one for method 4. Returns false only when
// the writer reports an EZipError on creation; callers can tell from that whether the entry has an
// archive to write to.
bool TBackupRun::SetUpEntryArchive(TRunContext &R, const QString &APath, const QString &ADrive,
                                    const QString &ARelPath)
{
    IProgressWindow &pw = ProgressWindow();
    // For method 4 the first entry that gets this far fixes the names and settings; later entries
    // leave them unchanged.
    if (Task.IsSingleZip() && R.ZipArchive)
        return true; // the run's archive takes this entry too
    R.ZipArchiveName = Task.IsZipPerRoot() ? Task.EntryArchiveName(ADrive, ARelPath) : Request.ZipName;
    if (Task.BuFtp) {
        R.ZipFinalPath = R.BaseDir + QLatin1Char('/') + R.ZipArchiveName;
        // An FTP archive is built locally under a fixed name. It gets no entry in the record of
        // temporary archives, which is why the finishing methods pass an empty path to
        // ForgetTempArchive in this case.
        R.ZipTempPath = WithTrailingDelimiter(RunTempDir()) + QStringLiteral("VlTemp.zip");
    } else {
        R.ZipFinalPath = WithTrailingDelimiter(R.BaseDir) + R.ZipArchiveName;
        R.ZipTempPath = TempCopyName(R.ZipFinalPath);
        // The destination directory has to exist before leftovers are looked for and before the
        // writer creates its file in it.
        ForceDestDirectory(R.BaseDir, kGroup, false);
        RemoveLeftoverTempArchives(R.BaseDir, R.ZipArchiveName);
    }
    const QString base = Task.IsZipPerRoot() ? APath : ADrive;
    try {
        R.ZipArchive =
            std::make_shared<TZipWrite>(R.ZipTempPath, base, Task.MaxZipSize, Request.ActPwd, Task.GetCryptKeyMode(Request.ActPwd), Task.TaskBufferSize);
    } catch (const EZipError &e) {
        // Also for an FTP destination: without the flag a run whose archive
        // was never created would end as a success.
        R.ZipCreationFailed = true;
        WriteErrorToLog(1, kGroup, FileErrorMessage(e.ZipError(), R.ZipTempPath), e.SysErrorMsg(), QString());
        // Method 5 has no run status for it: the entries left out make the
        // run's result an error.
        if (Task.IsZipPerRoot())
            ++R.Count.ErrorCount;
        return false;
    }
    R.ZipArchive->SetTempDir(RunTempDir());
    R.ZipArchive->SetIsTemp(Task.BuFtp);
    R.ZipArchive->SetEncryptNames(Task.cbEncNames.Checked());
    // The callbacks capture this object by plain pointer, so the writer must be released before
    // the run object goes away.
    R.ZipArchive->SetOnProgress(
        [this](TFileAction AAction, int64_t ACount, bool ASpeedLimit) { CopyProgress(AAction, ACount, ASpeedLimit); });
    R.ZipArchive->OnTimeout = [this] { return CopyTimedOut(); };
    if (!Task.BuFtp)
        R.ZipArchive->OnVerifyProgress = [this](TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
            CopyProgress(AAction, ACount, ASpeedLimit);
        };
    pw.SetDestination(ShareDisplayPath(R.ZipFinalPath) + R.CycleDesc);
    if (Task.BuFtp && R.FTP) {
        // Reopened for the upload: an idle control connection would not
        // outlive a long archive.
        try {
            // A failure to disconnect does not matter, because ReconnectForUpload later opens the
            // connection anew and checks it itself.
            R.FTP->Disconnect();
        } catch (...) {
        }
    }
    return true;
}

// Closes whatever archive is open and puts it in place or uploads it, without testing the method.
// It is therefore meant for the one archive per entry of method 5; called in method 4 it would end
// the run's common archive early.
void TBackupRun::CompleteEntryArchive(TRunContext &R)
{
    if (!R.ZipArchive)
        return;
    // The path is copied when the guard is set up, and the guard acts on each return below. By
    // then the archive has been renamed, deleted or left, and ForgetTempArchive looks at the disk
    // to see which.
    const auto forget = qScopeGuard([this, temp = Task.BuFtp ? QString() : R.ZipTempPath] { ForgetTempArchive(temp); });
    if (Request.BuStatus != TBuStatus::bsOK) {
        // The segment count has to be read before the writer is freed, and the writer freed before
        // its files are deleted.
        const int segs = R.ZipArchive->NumberOfSegments();
        FreeWriter(R.ZipArchive);
        DeleteZipArchive(R.ZipTempPath, segs);
        DropEntryCommits();
        return;
    }
    int C = 0;
    if (R.ZipArchive->ErrorFlag()) {
        // Any nonzero value leads to the failure branches below; an archive the writer has already
        // flagged gets no central directory.
        C = 0x4000;
    } else {
        try {
            WriteArchiveDirectory(*R.ZipArchive, R.ZipFinalPath);
        } catch (const EZipError &e) {
            C = e.ZipError();
            // With an FTP destination the error is reported further down, together with the line
            // for the mail report.
            if (!Task.BuFtp)
                WriteErrorToLog(1, kGroup, e.Message(), e.SysErrorMsg(), QString());
        }
    }
    const int segs = R.ZipArchive->NumberOfSegments();
    // The locks outlive the writer until the method returns. Otherwise another run's leftover
    // search could take the finished but not yet renamed or uploaded archive for an abandoned one.
    const TArchiveLocks held = R.ZipArchive->KeepLocks();
    FreeWriter(R.ZipArchive);

    if (!Task.BuFtp) {
        // On disk before it replaces the previous archive: a power cut in
        // between would leave neither. This also finds an archive gone
        // meanwhile.
        if (C == 0)
            C = int(SyncFileSystem(R.ZipTempPath));
        if (C != 0) {
            DeleteZipArchive(R.ZipTempPath, segs);
            WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Zip archive \"%s\" was not created!"), R.ZipFinalPath), C);
            ++R.Count.ErrorCount;
            DropEntryCommits();
            return;
        }
        // The temporary archive is not deleted on this path. If its parts still exist, the name
        // stays recorded and the next run's RemoveLeftoverTempArchives deals with it.
        if (!PutArchiveInPlace(R.ZipTempPath, R.ZipFinalPath, QString(), R.Count.ErrorCount)) {
            DropEntryCommits();
            return;
        }
        CommitEntryCopies(R.Count.ErrorCount);
        return;
    }

    // FTP destination.
    if (C != 0) {
        const QString text = FileErrorMessage(C);
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + text);
        WriteErrorToLog(1, kGroup, text, QString(), QString());
        ++R.Count.ErrorCount;
        DeleteZipArchive(R.ZipTempPath, segs);
        DropEntryCommits();
        return;
    }
    // The reason has already been written to log and mail by ReconnectForUpload, so only the count
    // is raised here.
    if (!ReconnectForUpload(R.EntryFtpDir)) {
        ++R.Count.ErrorCount;
        DeleteZipArchive(R.ZipTempPath, segs);
        DropEntryCommits();
        return;
    }
    int upSegs = 0;
    int64_t size = 0;
    // Passes true as the last argument, and no deletion follows on success; FinishRunArchive
    // passes false and deletes the temporary archive itself.
    const int E = CopyToFtp(R.ZipTempPath, R.EntryFtpDir, R.ZipArchiveName, upSegs, size, true);
    if (E != 0) {
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + FileErrorMessage(E, R.ZipArchiveName));
        WriteToLog(1, QStringLiteral("  *** ") + Tr("Error writing to FTP server: ") + R.ZipArchiveName
                          + SegmentInfoText(upSegs, size));
        ++R.Count.ErrorCount;
        DeleteZipArchive(R.ZipTempPath, -1);
        DropEntryCommits();
        return;
    }
    WriteToLog(2, QStringLiteral("   => ")
                      + GuardedFormat(Tr("Zip archive \"%s\" was copied to FTP server"), R.ZipArchiveName)
                      + (Task.cbVerify.Checked() ? Tr(" and verified") : QString()) + SegmentInfoText(upSegs, size));
    CommitEntryCopies(R.Count.ErrorCount);
}

// Restores the control connection that SetUpEntryArchive closed. The result depends on
// Connected(), not on what ReConnect returned: a failed ReConnect is logged, but the upload goes
// ahead if the connection stands. Without an FTP object it reports failure.
bool TBackupRun::ReconnectForUpload(const QString &ADir)
{
    IProgressWindow &pw = ProgressWindow();
    if (Run().FTP && !Run().FTP->ReConnect(ADir, true, false))
        WriteErrorToLog(1, kGroup, Tr("FTP connection lost!"), Run().FTP->GetIndyError(), QString());
    if (Run().FTP && Run().FTP->Connected()) {
        pw.SetSourceType(TSourceSelection::ssTempZip);
        pw.SetPrompt(QString());
        return true;
    }
    const QString text = Tr("Connection to FTP server failed");
    pw.SetPrompt(text);
    AddToMail(Task.MailMode, QStringLiteral("  *** ") + text);
    WriteToLog(1, QStringLiteral("  *** ") + text);
    return false;
}

// Ends the common archive of method 4, and does nothing for other methods. The stages are strictly
// ordered: add the snapshot document, write and verify the directory, free the writer, then upload
// or replace, and commit the entries last.
void TBackupRun::FinishRunArchive(TRunContext &R)
{
    if (!Task.IsSingleZip())
        return;
    const auto forget = qScopeGuard([this, temp = Task.BuFtp ? QString() : R.ZipTempPath] { ForgetTempArchive(temp); });
    IProgressWindow &pw = ProgressWindow();
    // The user knows the archive by its final name, not the temporary one.
    const QString shownName = R.ZipFinalPath;
    if (Request.BuStatus != TBuStatus::bsOK) {
        if (R.ZipArchive) {
            const int segs = R.ZipArchive->NumberOfSegments();
            FreeWriter(R.ZipArchive);
            DeleteZipArchive(R.ZipTempPath, segs);
            WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Zip archive \"%s\" was not created!"), shownName),
                            QString(), QString());
        }
        DropEntryCommits();
        return;
    }
    // Holds the verdict on this archive alone: once it is not empty, the archive is deleted
    // instead of put in place. R.StatusText takes it over only if still empty, so the first error
    // of the run is the one shown.
    QString status;
    if (R.ZipCreationFailed)
        status = Tr("Error writing to zip archive");
    if (!R.ZipArchive) {
        // No available entry, or the writer could not be created: there is
        // nothing to put in place, and the previous archive stays.
        if (!status.isEmpty() && R.StatusText.isEmpty())
            R.StatusText = status;
        DropEntryCommits();
        return;
    }
    bool empty = false;
    if (R.ZipArchive->ErrorFlag()) {
        status = Tr("Error writing to zip archive");
    } else {
        if (!R.VssDocument.isEmpty()) {
            try {
                // Has to come before the directory is written. A failure is logged but leaves the
                // status empty, so the archive is still completed without the document.
                R.ZipArchive->AddFile(R.VssDocument, QStringLiteral("VssBackupDoc.xml"), true);
            } catch (const EZipError &e) {
                WriteErrorToLog(1, kGroup, FileErrorMessage(e.ZipError(), QStringLiteral("VssBackupDoc.xml")),
                                e.SysErrorMsg(), QString());
            }
        }
        try {
            WriteArchiveDirectory(*R.ZipArchive, shownName);
            // Asked while the writer still exists; it is freed before the answer is used.
            empty = R.ZipArchive->IsEmpty();
        } catch (const EZipError &e) {
            const QString line = e.Message() + QStringLiteral(" (") + shownName + QLatin1Char(')');
            AddToMail(Task.MailMode, QStringLiteral("  *** ") + line);
            WriteErrorToLog(1, kGroup, line, e.SysErrorMsg(), QString());
            status = ErrorNumber(e.ZipError()) == 12 ? Tr("Error verifying zip archive!")
                                                     : Tr("Error writing to zip archive");
        }
    }
    if (!status.isEmpty() && R.StatusText.isEmpty())
        R.StatusText = status;
    const int segs = R.ZipArchive->NumberOfSegments();
    const TArchiveLocks held = R.ZipArchive->KeepLocks();
    FreeWriter(R.ZipArchive);

    if (!status.isEmpty()) {
        const uint32_t del = DeleteZipArchive(R.ZipTempPath, segs);
        // The code logged here is that of the deletion, not of the write error that led to it.
        WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Zip archive \"%s\" was not created!"), shownName), int(del));
        DropEntryCommits();
        return;
    }
    // Both conditions are needed: without cbDelDir an empty archive goes on to the destination
    // like a filled one.
    if (Task.cbDelDir.Checked() && empty) {
        // Nothing was selected: the previous archive stays as it is.
        DeleteZipArchive(R.ZipTempPath, segs);
        DropEntryCommits();
        return;
    }

    if (Task.BuFtp) {
        if (!ReconnectForUpload(R.FtpBaseDir)) {
            status = Tr("Connection to FTP server failed");
            if (R.StatusText.isEmpty())
                R.StatusText = status;
            DeleteZipArchive(R.ZipTempPath, segs);
            DropEntryCommits();
            return;
        }
        int upSegs = 0;
        int64_t size = 0;
        const int E = CopyToFtp(R.ZipTempPath, R.FtpBaseDir, R.ZipArchiveName, upSegs, size, false);
        if (E == 0) {
            WriteToLog(1, QStringLiteral("   => ")
                              + GuardedFormat(Tr("Zip archive \"%s\" was copied to FTP server"), R.ZipArchiveName)
                              + (Task.cbVerify.Checked() ? Tr(" and verified") : QString())
                              + SegmentInfoText(upSegs, size));
            DeleteZipArchive(R.ZipTempPath, segs);
            CommitEntryCopies(R.Count.ErrorCount);
            return;
        }
        // The commits are dropped before the user is asked, so saving the temporary archive by
        // hand does not lead to source deletions or archive-bit resets.
        DropEntryCommits();
        status = Tr("Error writing to FTP server: ") + R.ZipArchiveName;
        if (R.StatusText.isEmpty())
            R.StatusText = status;
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + FileErrorMessage(E));
        WriteToLog(1, QStringLiteral("  *** ") + status + SegmentInfoText(upSegs, size));
        // Stays false when nobody can be asked, or the user declines or picks no folder; the
        // temporary archive is then deleted at the end.
        bool kept = false;
        if (R.Prompting) {
            pw.SetLockStatus(1);
            if (pw.Confirm(Tr("Error copying zip archive to FTP server!\r\nSave temporary zip archive?"))) {
                const QString tempDir = WithTrailingDelimiter(RunTempDir());
                QString F = tempDir;
                if (SelectDirectory(Tr("Copy temporary zip archive file to"), false, false, QString(), F)
                    && !F.isEmpty()) {
                    F = WithTrailingDelimiter(F);
                    const QString target = F + R.ZipArchiveName;
                    uint32_t code;
                    // Within the temporary directory itself a rename is enough. Elsewhere the
                    // archive is copied, and the original is removed only after the copy has
                    // succeeded.
                    if (!SameDirectory(F, tempDir)) {
                        code = CopyZipArchive(R.ZipTempPath, target);
                        if (code == 0)
                            DeleteZipArchive(R.ZipTempPath, segs);
                    } else {
                        code = RenameZipArchive(R.ZipTempPath, target, VlSettings.OtherSettings.MaxWaitTime);
                    }
                    // A copy that failed keeps the temporary archive.
                    kept = true;
                    if (code == 0)
                        WriteToLog(3, kBlanks6 + QStringLiteral("=> ")
                                          + GuardedFormat(Tr("Temporary zip archive saved as \"%s\""), target)
                                          + (segs >= 2 ? QStringLiteral(" (%1 S)").arg(segs) : QString()));
                    else
                        WriteErrorToLog(1, kGroup,
                                        GuardedFormat(Tr("Error copying file: \"%s\""), target), int(code));
                }
            }
            pw.SetLockStatus(0);
        }
        if (!kept)
            DeleteZipArchive(R.ZipTempPath, segs);
        return;
    }

    // Local destination. The new archive is on disk before it replaces the
    // previous one: a power cut in between would leave neither. This also
    // finds an archive gone meanwhile.
    if (const uint32_t sync = SyncFileSystem(R.ZipTempPath); sync != 0) {
        if (R.StatusText.isEmpty())
            R.StatusText = Tr("Error writing to zip archive");
        DeleteZipArchive(R.ZipTempPath, segs);
        WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Zip archive \"%s\" was not created!"), shownName), int(sync));
        DropEntryCommits();
        return;
    }
    bool placed;
    if (Task.KeepBakCB.Checked()) {
        // Its failures are the run's: counted once, in the run's counters.
        const int errorsBefore = R.Count.ErrorCount;
        // RotateArchiveCopies counts in R.ErrorCnt and R.WarningCnt, so the increase is moved to
        // R.Count and the old values are put back. With ErrorCnt at 2 before and 3 after,
        // Count.ErrorCount grows by 1 and ErrorCnt returns to 2; without the reset the error would
        // be counted twice.
        const int e0 = R.ErrorCnt, w0 = R.WarningCnt;
        placed = RotateArchiveCopies(R.ZipFinalPath, R.ZipTempPath);
        R.Count.ErrorCount += R.ErrorCnt - e0;
        R.Count.WarningCount += R.WarningCnt - w0;
        R.ErrorCnt = e0;
        R.WarningCnt = w0;
        // The previous archive could not be kept: the new one stays under
        // its temporary name rather than replace it.
        if (!placed && R.Count.ErrorCount == errorsBefore)
            ++R.Count.ErrorCount;
    } else {
        placed = PutArchiveInPlace(R.ZipTempPath, R.ZipFinalPath, QString(), R.Count.ErrorCount);
    }
    // Only a missing new archive drops the commits; errors counted while it did get into place do
    // not.
    if (!placed) {
        DropEntryCommits();
        return;
    }
    CommitEntryCopies(R.Count.ErrorCount);
}

} // namespace vl
