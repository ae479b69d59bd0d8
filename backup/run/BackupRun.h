// One backup run (TBackupRun): created for one job from the task it runs
// (TBackupTaskModel) and what its caller asks of it (TRunRequest). It owns
// everything of the run: the task log and the mail report, the walk and
// the copy pool, synchronisation, FTP and zip output, security copies, the
// statistics and the end-of-run steps. It never sees the task editor: what
// it needs of whoever holds the task (reading the task file, the source
// list's counters and totals) it asks through IRunHost. Each local copy
// travels as a TCopyJob of its own from the walk to its completion.
//
// The methods are spread over the run's files by topic; each section names
// its file.
#pragma once

#include "backup/model/AutoTask.h"
#include "backup/model/BackupTaskModel.h"
#include "backup/model/BackupTypes.h"
#include "backup/run/ExternalPrograms.h"
#include "core/WindowServices.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

class TCopyThread;
class TCopyWorker;
class TEncryption;
struct TCopyProgress;
template <typename T>
class TProgressMailbox;
class TExtFtp;
class TLogWriter;
class TZipWrite;
class TTempCopyRecord;
struct TFileInfo;
class TmMailer;

// What became of one file's copy, as CompleteLocalCopy, FtpBackupFile and
// the zip entries hand it to FinishFileCopy; any other value is the error
// code of a failed copy (its flags tell an error from a warning).
// crCopyAgain: a local copy to be made again (its nameless file was
// refused its name).
enum TCopyResult : int { crNotCopied = 1, crCopied = 2, crDestFull = 3, crCopyAgain = 4 };
// What the walk does after FinishFileCopy: go on, stop the run, or copy the
// same file again (onto a new medium).
enum class TCopyFollowUp { cfContinue, cfStop, cfCopyAgain };
// EnterFtpDirectory: entered; could not be entered (the directory is not
// OK); the connection is lost (the run is stopped).
enum class TFtpDirEntry { feEntered, feFailed, feLost };

// What a run asks of whoever holds its task (TTaskHost, backup/host/TaskHost.h,
// with or without the task editor on it).
class IRunHost {
public:
    virtual ~IRunHost() = default;
    // Reads the task file into the task (ARun: the whole task); false when
    // it is missing, unreadable or a medium was not supplied.
    virtual bool LoadTask(const QString &AFileName, bool ARun, TInteraction AInterAct) = 0;
    // The source entries: emptied, their counters kept and put back, and
    // counted anew (All: every entry; ShowStatus: with a status window).
    virtual void ClearDirList() = 0;
    virtual void SaveDirCounters() = 0;
    virtual void RestoreDirCounters() = 0;
    virtual void ScanSourceDirs(bool All, bool ShowStatus) = 0;
    // Every entry's line in the source list anew.
    virtual void RefreshDirEntryTexts() = 0;
    // The task was changed by the run (a password cleared, the statistics).
    virtual void SetEditStatus(TEditStatus AStatus) = 0;
    // A status window while the sources are counted.
    virtual void OpenStatusWindow(const QString &Title, const QString &Stat, int AInterval, bool AllowBreak) = 0;
    virtual void CloseStatusWindow() = 0;
    // Why the sources cannot be read through a snapshot; empty when they
    // can.
    virtual QString SnapshotRefusal() = 0;
    // Shows the log of the run to the user.
    virtual void ProtView(bool CheckMode, bool AllowEdit) = 0;
    // The task's name as its window shows it (the title of the run's error
    // summary).
    virtual QString TaskCaption() const = 0;
};

class TBackupRun {
public:
    TBackupRun(TBackupTaskModel &ATask, TRunRequest &ARequest, IRunHost &AHost);
    ~TBackupRun();
    TBackupRun(const TBackupRun &) = delete;
    TBackupRun &operator=(const TBackupRun &) = delete;

    // The task the run backs up, what was asked of it, and whoever holds
    // the task.
    TBackupTaskModel &Task;
    TRunRequest &Request;
    IRunHost &Host;

    // ---- File selection (FileSelection.cpp) ----
    // Reference date of the selection test (midnight), set when the run
    // starts.
    TDateTime Heute = 0;
    // The name, attribute, size and time tests of backup/model/FileSelection.h
    // for Info.Name, with the request's period, Heute and the task's
    // LastBackupTime.
    bool IsFileInfoSelected(const TFileInfo &Info, const TExtensionList &List) const;

    // ---- Task log (RunLog.cpp) ----
    int ActMode = 0;
    int TempMode = 0;
    QString TempLogName;
    QString LogHeader;
    QString LogBegin;
    bool TempProt = false;
    bool LogTime = false;
    QStringList LogErrorList;
    int OpenLogFile(int APm, const QString &ALogName, bool MailLog);
    void CheckLogError(int ErrorCode, bool Prompt);
    void InitLog(const QString &Action);
    void BeginLog(TDateTime dt, const QString &Desc);
    void WriteToLog(int Mode, const QString &AMsg);
    void WriteToLog(const QString &AMsg) { WriteToLog(1, AMsg); }
    void WriteToLog() { WriteToLog(1, QString()); }
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, const QString &EMsg1,
                         const QString &EMsg2);
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg, const QString &EMsg1, const QString &EMsg2)
    {
        WriteErrorToLog(1, GMsg, AMsg, EMsg1, EMsg2);
    }
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, int ErrCode);
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg, int ErrCode)
    {
        WriteErrorToLog(1, GMsg, AMsg, ErrCode);
    }
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg)
    {
        WriteErrorToLog(Mode, GMsg, AMsg, QString(), QString());
    }
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg) { WriteErrorToLog(1, GMsg, AMsg); }
    void WriteErrorSummary();
    void FlushLogFile(int Mode);
    void ReleaseLogFile(int Mode);
    void ReopenLogFile(int Mode);
    int CurrentLogMode() const { return ActMode & 3; }
    // A line of level Mode would reach the task log or the mail's log.
    bool LogWants(int Mode) const;
    void CloseLogFile(bool ErrorLog);
    // Appends the run's entry to VlErrors.log (header, start line, the
    // exit code's text and ACause when there is one): CloseLogFile does for
    // a failed backup run; the other kinds only for a task file they
    // refused.
    void AddErrorLogEntry(const QString &ACause);
    // -- begin: further log members --
    // LogErrorList is in use (from OpenLogFile to CloseLogFile).
    bool LogErrorListOpen = false;
    // The mode OpenLogFile was given: a run that asks for no error log
    // entry prints its log by this mode, not by TaskProtMode.
    int LogOpenMode = 0;
    // Why the last OpenLogFile could not open the log file itself (0: it
    // did, or none was wanted).
    uint32_t MainLogError = 0;
    // Closes the temporary log (before it is attached or printed); the
    // file stays until CloseLogFile.
    void CloseTempLog();
    // -- end: further log members --

    // ---- Destination operations (DestOperations.cpp) ----
    // -- begin: further destination members --
    // Deletes a file (read-only cleared first); a missing file counts as
    // deleted. Failures are logged (Dir shortens the name) and give false.
    bool FileDelete(const QString &Dir, const QString &Filename);
    bool FileDelete(const QString &Filename) { return FileDelete(QString(), Filename); }
    // Renames (moves) u to s with the attributes of u (unless
    // cbNoAttributes); > 0 an error (ECnt + 1), < 0 the attributes could
    // not be set (WCnt + 1), 0 success.
    int FileRename(const QString &Dir, const QString &u, const QString &s, int &ECnt, int &WCnt);
    int FileRename(const QString &u, const QString &s, int &ECnt, int &WCnt)
    {
        return FileRename(QString(), u, s, ECnt, WCnt);
    }
    // Deletes the files of APath matching AMask last written before ADate;
    // AKeep (a full path), when given, stays: it is about to be replaced.
    void DeleteOldFiles(const QString &APath, const QString &AMask, TDateTime ADate,
                        const QString &AKeep = QString());
    // The rename with up to five attempts; Attr -1 leaves the attributes
    // alone. Logs with Mode (warnings Mode + 4); ErrText is the detail of a
    // failure. Result as FileRename. With Replace an existing NewName is
    // replaced in the same step.
    int RenameDestFile(const QString &Dir, const QString &OldName, const QString &NewName, QString &ErrText,
                       int Mode, int Attr, bool Replace = false);
    // The copy at AFinal becomes the security copy AKeep and the new copy
    // ANew takes AFinal, each in one step; an earlier security copy under
    // AKeep goes only as the old copy takes its name, so AKeep never stands
    // empty. Logged as FileRename, the same result. InPlace tells whether
    // ANew is under AFinal now.
    int KeepOldCopy(const QString &Dir, const QString &ANew, const QString &AFinal, const QString &AKeep,
                    bool &InPlace, int &ECnt, int &WCnt);
    // Makes sure a destination folder exists (up to six attempts); logs a
    // creation and a failure (group GMsg). A folder made for a source folder
    // takes SourceMode's permission bits (-1: the default), keeping full
    // access for the owner so the run can write into it.
    bool ForceDestDirectory(const QString &Dir, const QString &GMsg, bool IsSubDir, int SourceMode = -1);
    // Permission bits of a source folder for ForceDestDirectory; -1 when it
    // cannot be read.
    static int SourceFolderMode(const QString &Dir);
    bool ForceDestDirectory(const QString &Dir, bool IsSubDir)
    {
        return ForceDestDirectory(Dir, QStringLiteral("B"), IsSubDir);
    }
    // Gives Name the attributes Attr (a read-only folder stays read-only);
    // 0, 2 when Name is missing, or the error of the last attempt.
    int SetDestAttributes(const QString &Name, int Attr, const QString &GMsg, bool IsNew);
    // Write test of the folder that ASource maps to under ADest by DestMode;
    // AError, when given, gets the error number of a failed test.
    bool TestDestinationAccess(const QString &ADest, const QString &ASource, uint32_t *AError = nullptr) const;
    // The link information file of the link directory DestPath (backup/
    // LinkInfo.cpp). A file that cannot be written is an error line of the
    // run (ErrorCnt + 1), never the end of it; false then.
    bool WriteJunctionInfo(const QString &DestPath, const QString &Target, uint8_t Kind);
    // The same uploaded into AFtp's current remote directory; failures are
    // ignored.
    void WriteFtpJunctionInfo(TExtFtp &AFtp, const QString &DestPath, const QString &Target, uint8_t Kind);
    // Writes the time stamp file into ADir; a failure is an error line of
    // the run (ErrorCnt + 1) and gives false.
    bool WriteDestTimeStamp(const QString &ADir, TDateTime ATime);
    // -- end: further destination members --

    // ---- Security copies (SecCopyNames.cpp) ----
    // -- begin: further security-copy members --
    // When a zip archive of the run is replaced: keeps the current one as
    // a security copy by BakSec (numbered history "01".."99" when MaxHist
    // is 2 or more), in the archive's folder or its copy folder. With
    // ANewArchive, the current one becomes the copy as the new archive
    // takes its name (PutArchiveInPlace); true when the new archive (or,
    // without one, the copy) is in place. Failures count into ErrorCnt
    // and WarningCnt and are logged.
    bool RotateArchiveCopies(const QString &AArchive, const QString &ANewArchive = QString());
    // The archive ATemp takes the name AFinal in one step (ReplaceZipArchive),
    // the previous one becoming the copy AKeepAs when given; a failure is
    // logged and counted in ErrorCount. True when ATemp stands under AFinal.
    bool PutArchiveInPlace(const QString &ATemp, const QString &AFinal, const QString &AKeepAs, int &ErrorCount);
    // -- end: further security-copy members --

    // Counters of the files of a run (and of each entry's part of it).
    struct TRunCounters {
        int FileCount = 0;     // files selected
        int CopiedCount = 0;
        int ErrorCount = 0;
        int WarningCount = 0;
        int64_t CopiedBytes = 0;
        int64_t TotalBytes = 0; // bytes selected
        int64_t ErrorBytes = 0; // bytes of failed files
        int ClearDelCount = 0;  // files deleted by clearing the destination
    };


    // ---- Per-directory engine (BackupEngine.cpp, BackupCopy.cpp) ----
    // -- begin: further engine members --
    // What the walk over one source entry carries from folder to folder.
    struct TWalk {
        TExtensionList &List;
        TRunCounters &Count; // the run's counters, counted on by every folder
        QString FtpRoot;     // the entry's FTP directory (FTP destinations)
        bool Interactive = false; // failures may ask the user
    };
    // One folder of the walk, as its parent hands it on.
    struct TWalkFolder {
        QString SourceRoot;  // the entry's source, or the target of a followed junction
        QString DestBase;    // the destination of SourceRoot
        QString SubDir;      // the folder below SourceRoot; empty for the root
        QString RealParent;  // the parent's real path (links followed); empty for the root
        TFileTimestamps Times;
        uint32_t Attr = 0;
        bool ParentIncluded = false;
        int64_t DirSize = -1; // the folder's own size in its parent's listing; -1 unknown
        bool Leaf = false;    // its parent's listing shows no subfolders in it (a link count of 2, where
                              // the file system counts them; 1 counts nothing)
        // The folder whose files the walk will likely decide next, with its
        // trailing delimiter: the next subfolder of the parent where it has
        // none of its own; after the last, the parent where it holds files,
        // else what comes after the parent. Its destination and its size as
        // DirSize are known (and read ahead) only for a next subfolder.
        // Empty where there is none.
        QString NextDir;
        QString NextDest;
        int64_t NextDirSize = -1;
        // NextDir is a folder the walk is in: its search for subfolders is
        // done.
        bool NextSearched = false;
        // Else the next subfolder of the parent that has subfolders of its
        // own (with its trailing delimiter; after the last subfolder, as
        // NextDir): its first subfolder's files may come next. Empty where
        // there is none.
        QString NextBranch;
    };
    // Backs up one directory of a source entry and, recursively, the tree
    // below it (root call: empty SubDir and RealParent, ParentIncluded
    // false, the root's times and attributes).
    void BackupDirectory(TWalk &AWalk, const TWalkFolder &AFolder);
    // The steps of BackupDirectory for one folder (BackupEngine.h: what
    // they hand on to each other). A false result ends the folder's walk.
    struct TFolderPass;
    void SelectWalkFolder(TFolderPass &P);
    bool ResolveFolderLink(TFolderPass &P);
    void FollowJunctionAcrossDrives(TFolderPass &P);
    void EnterWalkFolder(TFolderPass &P);
    bool PrepareFolderDestination(TFolderPass &P);
    void BackupSubfolders(TFolderPass &P);
    void PrepareFolderFiles(TFolderPass &P);
    bool BackupFolderFiles(TFolderPass &P);
    bool FinishWalkFolder(TFolderPass &P);
    // Forgets the queued commits of the folder's archive (methods with an
    // archive per folder) when it is not written.
    void DropFolderArchiveCommits(TFolderPass &P);
    // The total amount shown grows with what the walk found.
    void ShowWalkTotal(const TRunCounters &ACount);
    // Flag letters of a copy for the verbose log ("CEVT", ...).
    QString CopyFlagsText(bool Compressed, bool Encrypted) const;
    // TCopyOptions (engine/WinCopyThread.h) of a local and of an FTP copy.
    uint16_t LocalCopyOptions(bool Compressed) const;
    uint16_t FtpCopyOptions(bool Compressed) const;
    // Size of the source data a destination file holds (0 when its header
    // cannot be read).
    int64_t DestDataSize(const QString &AName, bool Compressed, bool AsZip, bool Encrypted, int64_t SizeOnDisk) const;
    // With EncChg: the single-file zip AName is encrypted otherwise than
    // the run would write it.
    bool ZipEncryptionChanged(const QString &AName) const;
    // The total progress in the progress window and the tray; called for
    // every file, it makes the tray's text only when the percentage moves.
    void ShowTotalProgress(int FileCount, int64_t TotalBytes);
    // One file's copy (BackupEngine.h): TCopyProps what the walk found and
    // decided, TCopyJob that with what carries the copy out. Each copy
    // travels as its own object from the walk through the pipeline to its
    // completion.
    struct TCopyProps;
    struct TCopyJob;
    // Waits for the local copy AJob and puts it in place; the copy result
    // (crCopied, crDestFull, else the error code).
    int CompleteLocalCopy(TCopyJob &AJob);
    // Evaluates a copy result (a TCopyResult or an error code) of the file
    // ACopy.
    TCopyFollowUp FinishFileCopy(TCopyProps &ACopy, int Result);
    // The task's record of its temporary copies; made once per run, when
    // what killed runs left of the copies it names is removed (no writer
    // holds them), with a log line each (BackupCopy.cpp). Null when there
    // is no engine state.
    TTempCopyRecord *TempCopies();
    // Enters ANames in the record (before they are made), or takes those of
    // them that are gone off it.
    void RecordTempCopies(const QStringList &ANames);
    // Whether a new copy in ADir is written without a name (asked of the
    // folder's file system once, while its files come).
    bool UnnamedCopyIn(const QString &ADir);
    // A local copy about to be made again: how it is written is decided
    // anew, under temporary names recorded anew (the completion let go of
    // the earlier ones).
    void PrepareCopyAgain(TCopyProps &cp);
    void ForgetGoneTempCopies(const QStringList &ANames);
    // Removes what a killed run left of the archive AArchiveName in ADir
    // under its temporary names, and once a run what the task's record
    // holds of earlier runs (their names may hold a date), with a log line
    // each; no writer holds them. Then records the archive's temporary name
    // for the task (RunZip.cpp).
    void RemoveLeftoverTempArchives(const QString &ADir, const QString &AArchiveName);
    // Takes the temporary archive ATemp off the task's record once nothing
    // of it is left.
    void ForgetTempArchive(const QString &ATemp);
    // Removes old security copies of the destination file AEName (plain
    // name ADName) that was not replaced.
    void CleanOldSecurityCopies(const QString &AEName, const QString &ADName, const QString &ADestDir);
    // Folder of the security copies of files in ADestDir (BakSec.DirMode).
    QString BakCopyLocation(const QString &ADestDir) const;
    // End of a source entry: one syncfs of the destinations written, then
    // the archive-bit resets and source deletions of the entry's copies,
    // which wait for it (a crash before leaves the sources marked as not
    // backed up). Nothing is reset or deleted when the sync fails (error
    // line, ErrorCount + 1; false). With methods 4 and 5 call it once the
    // archive is complete.
    bool CommitEntryCopies(int &ErrorCount);
    // Walk-wide state of the engine (BackupEngine.h).
    struct TEngineState;
    std::shared_ptr<TEngineState> EngineState;
    // Steps of the walk for one selected file (BackupEngine.h).
    struct TEngineFile;
    // Methods 0 to 3, local: compares and starts (or skips) the copy.
    void BackupLocalFile(const TEngineFile &AFile);
    // Whether a copy decision compares the destination's xattr-kept
    // attributes: archive-bit modes and "no attributes" need just its status.
    bool DestAttributesCompared() const;
    // The names of the source file ASource in the other forms of the
    // methods (APlain its plain destination name, AFinal the name of its
    // copy now) that its new copy replaces: never a name another file of
    // its source folder takes at the destination.
    QStringList OtherFormsOf(const QString &ASource, const QString &APlain, const QString &AFinal, bool AsZip,
                             bool ACompressed, bool AEncrypted);
    // Zip methods: adds the file to the run's ZipArchive; FinishFileCopy's result.
    TCopyFollowUp BackupZipEntry(const TEngineFile &AFile, int &FilesAdded);
    // Starts the copy AJob describes in a new copy thread, with AJob's
    // encryption object; AJob gets the thread, its progress box and its
    // worker. The run's CopyThread is the newest copy then (the speed limit
    // holds it through its reports).
    void StartCopyThread(TCopyJob &AJob);
    // ---- Several local copies at once (CopyPipeline.cpp) ----
    // How many local copies may run at once: VELKOR_COPY_THREADS, else by
    // the cores; one for a network destination or a speed limit.
    int CopyPipelineLimit();
    // A copy is about to start whose completion may touch ANames: every
    // copy in flight becomes due, and the oldest ones are completed while
    // the pool is full, a name is shared or too much log is held. False
    // when a completion stopped the folder's loop.
    bool MakeWayForCopy(const QStringList &ANames);
    // Moves the copy just started among the copies in flight; the run's
    // next copy gets an encryption object of its own.
    void ParkStartedCopy(TCopyJob &&AJob, const QStringList &ANames);
    // Completes the copies in flight whose threads are done and whose
    // turn has come, without waiting. False when the loop must stop.
    bool CompleteFinishedCopies();
    // Completes every copy in flight, oldest first; false when one of them
    // stopped the loop.
    bool DrainCopies();
    // The oldest copy in flight completed as a single copy would be.
    TCopyFollowUp CompleteOldestCopy();
    // After a stop: the copies started behind the stopped one are cancelled
    // and taken back (their output removed, their log dropped).
    void DropLaterCopies();
    // Completes the due copies up to the last one whose completion may
    // touch AName, before AName is looked at. False when the loop stops.
    bool SettleCopiesOf(const QString &AName);
    // A run that ends unexpectedly: the copies in flight are cancelled and
    // taken back, and the log is written straight again.
    void AbandonCopiesInFlight();
    // Completes due copies while too many log calls are held.
    void BoundHeldLog();
    // Where log calls go while a completion is due (null: to the log).
    std::vector<std::function<void()>> *LogHold = nullptr;
    void UpdateLogHold();
    // Writes, verifies and puts in place (or uploads) the archive of a
    // directory of methods 6 and 7; AKeep false drops an empty one.
    void FinishDirArchive(bool AKeep, const QString &ADestDir, const QString &ASubDir, int &ErrorCount);
    // -- end: further engine members --

    // ---- Copy supervision (CopySupervision.cpp) ----
    // -- begin: further supervision members --
    // Waits for the thread of the started local copy AJob (the run's
    // CopyThread meanwhile, which pause and cancel reach) and releases it:
    // its error code (ErrMsg its system text), or 273 when it made no
    // progress for CopyTimeout seconds (the thread is then cancelled and
    // left to end on its own with AJob's worker and encryption object;
    // AJob gets a new encryption object). CRatio: its compression ratio.
    int WaitForCopyThread(TCopyJob &AJob, QString &ErrMsg, int &CRatio);
    // Starts the FTP thread in the run's CopyThread (created, not started), waits for
    // it and releases it. Error: its code, or 285 when it made no progress
    // for CopyTimeout seconds (its transfer is then aborted and the thread
    // left to end on its own); ErrText: the FTP client's error text;
    // FileSize: the bytes the thread transferred.
    void WaitForFtpThread(int &Error, QString &ErrText, int64_t &FileSize);
    // The same for the compare thread that verifies an upload.
    void WaitForFtpVerify(int &Error);
    // The progress handler of every copy thread and zip writer of a run:
    // progress display, speed measurement and the speed limit MaxRate
    // (kByte/s of real time), which holds the run's copy thread at
    // its pause gate until the bytes it reported are due.
    void CopyProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit);
    // More than CopyTimeout seconds (0: never) without a progress report
    // while a wait for a copy thread runs; also the zip writer's OnTimeout
    // handler.
    bool CopyTimedOut();
    // What the progress window asks of the copy (RunControl below).
    // Pause (true) or resume the copy thread and the zip writer.
    void PauseBackup(bool APause);
    // Cancels the copy thread and the zip writer; BuStatus becomes
    // bsCancelAll (ACancelAll) or bsCanceled.
    void CancelBackup(bool ACancelAll);
    // Ends the wait for an external program (the program goes on).
    void CancelProgramWait();
    // Runs the copy thread AThread (created, not started) on an idle copy
    // worker of the run (a new one while the pool may grow); the worker,
    // or null when the thread runs on its own.
    std::shared_ptr<TCopyWorker> RunOnCopyWorker(const std::shared_ptr<TCopyThread> &AThread);
    // Lets the copy worker end (end of the run).
    void StopCopyWorker();
    // The run's copy worker and the progress box of its current copy are
    // the run's (TRunContext).
    // Milliseconds of a monotonic clock: LastTick and the watchdog.
    static int64_t CurrentTick();

    // The measurement, speed limit, pause and watchdog state of the waits
    // is the run's (TRunContext).

    // The run's answer to the progress window (give &RunControl() to
    // ShowProgress). The window outlives the run: what it holds answers
    // for the run that asked for it last, and for none once that run is
    // gone.
    IRunControl &RunControl();
    // The window's requests no longer reach this run (it ends).
    void ReleaseRunControl();
    // -- end: further supervision members --

    // ---- FTP side (BackupFtp.cpp, FtpSync.cpp) ----
    // -- begin: further FTP members --
    // Remote directory state of one directory of the walk.
    struct TFtpDirState {
        QString CurFtp;    // the client's directory when the directory began
        QString RemoteDir; // remote directory of this directory
        int Levels = 0;    // remote directories entered or created for it
    };
    // Enters (or creates) the remote directory of ASubDir below AFtpRoot.
    // A failure is an error line (ErrorCount + 1); when the connection is
    // lost the run is stopped and the walk returns at once.
    TFtpDirEntry EnterFtpDirectory(const QString &AFtpRoot, const QString &ASubDir, TFtpDirState &AState, int &ErrorCount);
    // Back to the parent remote directory at the end of a non-root
    // directory; a failure stops the run with bsBroken (false).
    bool LeaveFtpDirectory(TFtpDirState &AState, int &ErrorCount);
    // One selected file of methods 0 to 3 on the FTP destination.
    struct TFtpFileJob {
        QString Source;     // S, as found
        QString Name;       // N, the destination name part
        QString RelPath;    // relpath for the log
        QString AttrText;   // " " + attribute letters
        TDateTime SourceTime = 0; // last-write time, local
        int64_t Size = 0;
        bool ArchiveBit = false;
        bool Compressed = false;
        bool Encrypted = false;
        // Filled by FtpBackupFile for the completion step.
        QString RemoteName; // R
        QString TempName;   // Temp
        QString ErrMsg;
        bool Exists = false;
    };
    // Compares, uploads, verifies and puts in place one file (FileCount and
    // TotalBytes counted). The copy result for FinishFileCopy: crNotCopied,
    // crCopied, else the error code (0x127: the old remote copy could not
    // be renamed to its security copy; 291: the new one did not take its
    // name, or the server changed the name; the new copy stays under its
    // temporary name where it did not take its name).
    // Failures are counted by the completion step, not into ErrorCount.
    int FtpBackupFile(TFtpFileJob &AJob, int &FileCount, int64_t &TotalBytes, int &ErrorCount);
    // The log lines of what the connection's name probes could not settle
    // or left on the server (each file left a warning).
    void ReportFtpNameProbes(int &WarningCount);
    // Keeps the remote file R as a security copy by BakSec before Temp takes
    // its place; false when R is still there under its name.
    bool MakeFtpSecurityCopy(const QString &AName, const QString &ARemoteName);
    // Puts the uploaded ATemp in place of the existing remote file
    // ARemoteName without a security copy. The old copy is never deleted
    // before the new one has its name: ATemp is renamed over it where the
    // server allows that; else the old copy steps aside under a name of its
    // own (FtpAsideName, on the task's record first: no record, no move),
    // ATemp takes the name, and only then the old copy goes (it comes back
    // when ATemp cannot take the name). False, with the error lines, when
    // ATemp did not take the name.
    bool ReplaceFtpCopy(const QString &ATemp, const QString &ARemoteName);
    // Uploads a (possibly split) local zip archive into the current remote
    // directory as ARemoteName: all files go up under temporary names
    // first (verified with cbVerify), only then the old set is removed
    // (surplus old segments too) and the new one renamed, so a failure
    // leaves the old archive whole. 0 or the first error code.
    int CopyToFtp(const QString &LocalZip, const QString &RemoteDir, const QString &RemoteName, int &Segments,
                  int64_t &Size, bool DeleteLocal);
    static QString SegmentInfoText(int Segments, int64_t Size);
    // Synchronises the remote directory ASubDir (relative to the entry's
    // FTP destination) with ASource/ASubDir; ARemoteDir is where a
    // reconnect returns to. False when an error occurred.
    bool SyncFtpDirectory(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                          int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ARemoteDir,
                          const QString &ASubDir);
    // One folder of SyncFtpDirectory, without the check of its source.
    bool SyncFtpFolder(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                       int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ARemoteDir,
                       const QString &ASubDir);
    // The client for AFtpPar (certificate question included) with its
    // passwords: the settings', else the session's, else asked through
    // AAsk (kept in the session when AKeepAsked); the proxy; "anonymous"
    // for an empty user name. AOnMade sees the client before any question.
    // AAnswered: false when a question was not answered with OK.
    using TFtpPasswordAsk = std::function<bool(const QString &AText, QByteArray &APwd)>;
    std::unique_ptr<TExtFtp> PrepareFtpClient(const TFtpParams &AFtpPar, const TFtpPasswordAsk &AAsk, bool AKeepAsked,
                                              bool &AAnswered, const std::function<void(TExtFtp &)> &AOnMade);
    // LastFtpEncoding from a connected client, when the protocol log is on.
    void NoteFtpEncoding(TExtFtp &AFtp);
    // -- end: further FTP members --

    // ---- Synchronisation, clearing, old security folders (Synchronize.cpp, ClearDest.cpp, OldSecDirs.cpp) ----
    // -- begin: further sync members --
    // A destination file name mapped back to its source name: Name (M) with
    // the suffix of a backup security copy stripped, Unstripped before
    // that, Ext the extension the backup added (".gz", ".zip", ...; empty
    // when Name is the destination name).
    struct TSyncName {
        QString Name;
        QString Unstripped;
        QString Ext;
        bool Zip = false;
        bool Gz = false;
        bool Enc = false;
        // The source file Name stands for: Name itself, or the source
        // name the task's name change turns into Name.
        QString Source;
    };
    // The destination name of the source file ASourceName: the case change
    // and character replacement of the task.
    QString DestFileName(const QString &ASourceName) const;
    // The source name each file name of ASourceDir takes at the destination
    // stands for, when the task changes names (case, replaced characters);
    // empty otherwise.
    QHash<QString, QString> SourceNamesByDestName(const QString &ASourceDir) const;
    // ALocal: headers of compressed copies are read (with KeepBakCB) from
    // ADir + AFile.
    TSyncName MapSyncName(const QString &ADir, const QString &AFile, bool ALocal) const;
    // Whether a destination file goes: ASourceDir is S/ASubDir/; AtOnce
    // gives true without looking; RootOfIncludeList: the file lies directly
    // in the entry's destination root and the entry uses an include list
    // (local: mode 2 keeps such files).
    bool IsSyncDeletion(const QString &ASourceDir, const QString &AFile, const TSyncName &AName,
                        const TExtensionList &AList, bool RootOfIncludeList) const;
    // One synchronisation step for a source entry: ASource (S) and ADest
    // (D, inside BaseDir). False on any error (ErrorCnt counts a missing
    // source).
    bool SynchronizeLocal(TExtensionList &AList, const QString &ASource, const QString &ADest);
    void CountSyncFiles(const QString &ASource, const QString &ADest, TExtensionList &AList, const QString &ASubDir);
    // ASubDir relative to both roots, "" or "a/b". ACount: examined files;
    // ADelCount: files deleted or renamed.
    bool SyncLocalDirectory(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                            int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ASubDir);
    // One folder of SyncLocalDirectory, without the check of its source.
    bool SyncLocalFolder(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                         int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ASubDir);
    // A source that reads as empty, or that is not mounted, is no proof
    // that its files are gone: a synchronisation deletes nothing of its
    // backup then. While On, what would be deleted or renamed stays and is
    // counted in Held; Unmounted: the entry's whole source is held so.
    // Folders: source folders held so; the rest of the entry is
    // synchronised as usual and the step fails at its end.
    struct TSyncHold {
        bool On = false;
        bool Unmounted = false;
        int Held = 0;
        int Folders = 0;
    };
    TSyncHold SyncHold;
    // A folder that lists no entry, or cannot be listed.
    static bool SourceReadsEmpty(const QString &ADir);
    // The entry's source root is not mounted: it is no mount point now
    // while it was one at the task's last synchronisation (SyncMountRecord.h)
    // or is a mount point of the fstab.
    bool SyncSourceUnmounted(const QString &ASource) const;
    // The frame of the hold around a synchronisation step: BeginSyncHold
    // before the walk; EndSyncHold after it reports a held source root
    // (AResult false then), else records whether the source is a mount
    // point now. Returns the result.
    void BeginSyncHold(const QString &ASource);
    bool EndSyncHold(const QString &ASource, const QString &ADest, bool AResult);
    // The error line and the hint for a source folder whose backup ABackup
    // kept what the synchronisation would have deleted.
    void ReportHeldSync(const QString &ASourceDir, const QString &ABackup);
    // The folder that copies by ASec take for the destination folder C
    // (ADest the entry's root, ASubDir C below it); ADirs: for renamed
    // folders (sdRootDrive then as sdRootDir). Empty when C is not below
    // BaseDir for a mode that needs that.
    QString SyncCopyDir(const QString &C, const QString &ADest, const QString &ASubDir, bool ADirs) const;
    // Mask and subpath of the backup copy folders of C (BakSec).
    void BakCopyDirMask(const QString &C, const QString &ADest, const QString &ASubDir, QString &AMask,
                        QString &ASubPath) const;

    // Clearing (ClearDest.cpp). ADelCount counts deleted files; a folder
    // that is another file system's mount point is never entered (an
    // error line). Links are removed as names.
    bool ClearDirectory(const QString &ABase, const QString &ASubDir, int &AErrCount, int &ADelCount, int AStart,
                        int ATotal, bool LogIt, bool DelFiles, bool DelRoot, const QString &GMsg);
    bool DeleteDirectoryTree(const QString &ABase, const QString &ASubDir, int &ADelCount, bool LogIt,
                             bool DelFiles, bool DelRoot, const QString &GMsg);
    bool CanClearDestination(const QString &ASource, int AIndex) const;

    // Old date-named backup copy folders (OldSecDirs.cpp): the folders the
    // date folders of an entry written to AEntryDest lie in, and their
    // removal from ADirs.
    QStringList SecurityDateDirParents(const QString &ABaseDir, const QString &AEntryDest) const;
    // Only folders this task recorded (ForceSecurityCopyDir), or that an
    // earlier version marked, go; old ones it cannot prove its own are
    // named in the log; a failed deletion is an error of the run
    // (ErrorCnt + 1).
    void DeleteOldSecurityDirs(const QStringList &ADirs);
    // Creates ALocation, where the security copies of files in ADestDir go
    // (BakCopyLocation); a date folder made on the way is recorded as the
    // task's own (DatedFolderRecord.h).
    bool ForceSecurityCopyDir(const QString &ALocation, const QString &ADestDir);
    // "No files deleted", "1 file deleted", "%u files deleted".
    static QString DeletedFilesText(int ACount);
    // The frame of a synchronisation step (SynchronizeLocal and
    // SynchronizeFtp): the source test (false: error box, mail and error
    // line, ErrorCnt + 1), the opening lines, and the status lines and
    // counts at its end (returns AResult).
    bool SyncSourceAvailable(const QString &ASource);
    void OpenSyncStep(const QString &ADest);
    bool EndSyncStep(TExtensionList &AList, int AExamined, int ADeleted, bool AResult);
    // -- end: further sync members --

    // ---- Run status lines and mail report (RunStatus.cpp, MailReport.cpp) ----
    // -- begin: further report members --
    // The lines that open an entry's part of the log and the mail report.
    // ANumber counts from 1, negated for an entry that is not ticked;
    // AVolume is the label of the source's volume (may be empty).
    void LogDirectoryHeader(int ANumber, const QString &ASource, const QString &AVolume);
    void LogDestination(const QString &ADest);
    // The final status page with the total amount; returns the page's
    // result code (pr...).
    TModalResult ShowRunStatus(TResultStatus Mode, const QString &Hinweis, int Wait, TColor AColor, int64_t ASize,
                               int64_t ACount, const QString &AStatus2, const QString &AStatus1);
    // Status messages of the snapshot thread, shown as the progress prompt.
    void VssStatusMessage(const QString &Value);

    // The mail report (MailReport.cpp). Its body is the body of the
    // program's mail sender (BuMainForm().Mailer()).
    void InitMail(TMailMode mm, TDateTime dt, const QString &Action, const QString &AText);
    void AddToMail(TMailMode mm, const QString &AText);
    // Closes the temporary log, then sends the report when mm asks for it:
    // ATime/ETime start and end of the run, ATask the task file, ASubj the
    // subject when none is configured, AText a last body line, AStat the
    // status text. Outcome and failures go to the log.
    void SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime, const QString &ATask,
                  const QString &ASubj, const QString &AText, const QString &AStat, bool Error,
                  TInteraction IaMode);
    void SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime, const QString &ATask,
                  const QString &ASubj, const QString &AText, const QString &AStat, bool Error, bool Prompt);
    // Work events of the mail sender while SendMail runs.
    void MailStart(TmMailer &ASender, TWorkMode AWorkMode, int64_t AWorkCountMax);
    void MailProgress(TmMailer &ASender, TWorkMode AWorkMode, int64_t AWorkCount);
    void MailEnd(TmMailer &ASender, TWorkMode AWorkMode);
    // -- end: further report members --

    // ---- External programs (ExternalPrograms.cpp) ----
    // -- begin: further external-program members --
    // Runs BuPreCmd (AStatus < 0) or BuPostCmd (AStatus: the run's status
    // number, for "%status%") and logs the outcome; boxes only when IaMode
    // prompts. A password asked for is never shown or logged.
    void RunExternalProgram(const TExternalProg &Prog, TInteraction IaMode, int AStatus, TExtProgResult &Result);
    // The placeholders of external command lines ("%password%" shows as
    // "<password prompt>"), then the date, time and cycle placeholders.
    QString ExpandExecPlaceHolders(const QString &ACommand, const QString &AStatus) const;
    // The progress window while a program runs (lock status 2: its Cancel
    // stops the wait; the run controller sets it back to 0).
    void ShowExtProgPrompt(const QString &AHint, const QString &APrompt);
    // "Stop waiting" of the progress window (IRunControl::StopWaiting):
    // the wait for the running program ends as a time-out.
    void StopExternalProgramWait();
    // Set by StopExternalProgramWait during the current program's wait.
    std::atomic<bool> ExtProgWaitStopped{false};
    // -- end: further external-program members --


    // Entry points (RunEntry.cpp). Nr: the schedule entry (1..16) that
    // started the job, 0 or less for any other start.
    TBuResult DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority, const QString &ATaskPath);
    void LastAppToFront();
    // The text under which a command goes to log and mail (AStatus < -1:
    // unexpanded; -1: "%status%" empty).
    QString CommandLineForLog(const QString &ACommand, int AStatus) const;
    // Opens the task log of a run: the task's log name expanded for
    // ATaskFile and the destination, with the mail's log when the mail
    // report wants one; a failure to open it is reported (APrompt: by a
    // box) and the run goes on.
    void OpenRunLog(const QString &ATaskFile, bool APrompt);

    // The run controller (RunController.cpp). Everything one run keeps
    // between its phases is in TRunContext (backup/run/RunContext.h).
    struct TRunContext;
    // The current run; after it ended, the last one until the next starts
    // (what it left stays readable); a fresh one when there was none yet.
    TRunContext &Run();
    const TRunContext &Run() const;
    // Starts a fresh run object: nothing of an earlier run carries over.
    TRunContext &NewRun();
    TBuResult RunBackup(int Nr, const QString &ATaskPath, TInteraction IaMode);
    // The schedule entry that started the run; nullptr for other starts.
    static TAutoTask *ScheduleEntry(int Nr);
    // -- begin: further run-controller members --
    // A task file that cannot be run: the default log (level 1) with its
    // header and the start line of the job.
    void OpenJobErrorLog(int Nr, const QString &ATaskPath, TInteraction InterAct);
    // A line a headless service answered, as the task log shows it.
    static QString ServiceLogLine(const QString &ALine) { return QStringLiteral("  --> ") + ALine; }
    // Inside a catch block: the text of the exception being handled (the
    // system's text for an error code, else its message).
    static QString CurrentExceptionText();
    // The phases of RunBackup up to the clean-up; step: the last phase
    // begun (the status page of an unexpected error needs step 8).
    void RunPhases(TRunContext &R, int &AStep);
    void HandleUnexpectedRunError(TRunContext &R, const QString &AText, bool AShowStatus);
    // A run that ended before its completion (refused, cancelled, failed
    // at the start): its begun log gets the end line and a status line.
    void LogEarlyEnd(TRunContext &R);
    void CleanUpRun(TRunContext &R);
    // -- end: further run-controller members --

    // Start-up phases (RunStartup.cpp), in the order the controller calls
    // them.
    // "Automatic backup %u: <name>", "Backup task: <relative path>" or
    // "New backup task".
    QString RunDescription(int Nr, const QString &ATaskPath) const;
    // Fixed or asked password into ActPwd; false when the run ends (the
    // question was cancelled or refused).
    bool GetRunPassword(TRunContext &R);
    // Encrypt and Encryption from ActPwd.
    void SetUpRunEncryption(TRunContext &R);
    // Backup mode, mode name, mode letter and cycle flags; extends the run
    // description by the letter.
    void SetRunMode(TRunContext &R);
    // Mail body start, start line, header lines and the summaries.
    void WriteRunHeader(TRunContext &R);
    // The command line's time slot; sets R.Abort when cancelled or invalid.
    void CheckCmdTimeSlot(TRunContext &R);
    void ShowRunProgress(TRunContext &R);
    // BaseDest from the destination text.
    void ExpandRunDestination(TRunContext &R);
    // The program before the backup; may set R.Abort and R.ExtProgFailed.
    void RunProgramBefore(TRunContext &R);
    void CreateRunShadowCopy(TRunContext &R);
    // Shows the total amount of the ticked entries (the run's counters
    // start at zero in its fresh run object).
    void ShowRunTotal(TRunContext &R);
    // The encryption password dialog of an unattended start.
    bool EnterRunCryptPassword(const QString &ATitle, const QString &APrompt, QByteArray &APwd, int AMinLen);
    // -- begin: further start-up members --
    // -- end: further start-up members --

    // Destination set-up, cycle folder and certificate question
    // (RunDestination.cpp, CycleFolder.cpp).
    // Sets R.DestReady (and, when not ready, exit code 2, the failure
    // lines and the status text).
    void SetUpRunDestination(TRunContext &R);
    // The client's certificate question (answered through the question
    // service; unattended: No).
    bool ConfirmFtpCertificate(const TCerticateInfo &ACertInfo);
    // BaseDir, cycle folder, archive-bit switches, the backup-mode line and
    // the last full backup time.
    void SetUpCycleFolder(TRunContext &R);
    // -- begin: further run-destination members --
    void SetUpFtpDestination(TRunContext &R);
    // The old copies that ReplaceFtpCopy of an earlier run of the task left
    // aside on this server (its record names them, whether or not the
    // source still holds the file): back under their names where these
    // stand empty, deleted where the new copy had taken the name; where
    // another file holds the name, both stay and it is an error. Failures
    // count as errors of the run. Ends in R.FtpBaseDir (else the
    // destination is not ready).
    void SettleFtpAsideCopies(TRunContext &R);
    void SetUpLocalDestination(TRunContext &R);
    // A password question of the FTP set-up; on Cancel the reason goes to
    // the log and the status text.
    bool AskFtpPassword(TRunContext &R, const QString &AText, QByteArray &APwd);
    // Retry/Cancel until the medium of APath can be read; true when it can.
    bool WaitForMedium(const QString &APath);
    // The drive of APath for messages (APath itself when it has none yet).
    static QString DestinationDriveText(const QString &APath);
    // "BD"/"BW" + step (2 digits, 3 from 100 steps on) + "F"/"D"/"I" for
    // an alternating schedule.
    static QString CycleFolderName(const TSchedule &ASched, bool AMFull, bool ABDiff);
    // "day 3", a weekday name, "2. Tuesday" or "week 4".
    static QString CycleStepText(const TSchedule &ASched);
    // Archive-bit options and clearing for the command line's mode 1..3.
    void ApplySpecialMode(int ASpecMode);
    // The same for a full, differential or incremental step of a cycle.
    void ApplyCycleStep(bool AMFull, bool ABDiff);
    // The second backup-mode line (selection by archive bit); may be empty.
    QString ArchiveBitLine() const;
    // -- end: further run-destination members --

    // Source entry loop and zip archives of methods 4 and 5
    // (RunSources.cpp, RunZip.cpp).
    // The loop over SelectedDirBox, then the error summary.
    void BackupSourceEntries(TRunContext &R);
    // The steps of the loop for one source entry (RunContext.h: what they
    // hand on to each other), in the loop's order.
    struct TEntryPass;
    // Whether the loop goes on with the entry, takes the next one or ends.
    enum class TEntryNext { enGoOn, enSkip, enStop };
    // The source: its volume, availability and the entry's header lines.
    TEntryNext ResolveEntrySource(TRunContext &R, TEntryPass &A);
    // The entry's destination by the method (the archive of methods 4 and
    // 5 set up); its root's times and attributes.
    TEntryNext SetUpFtpEntryDestination(TRunContext &R, TEntryPass &A);
    TEntryNext SetUpLocalEntryDestination(TRunContext &R, TEntryPass &A);
    // A full backup's clearing of the entry's destination, unless it
    // overlaps a destination AWritten holds.
    void ClearEntryDestination(TRunContext &R, TEntryPass &A, const QStringList &AWritten);
    // The walk between the synchronisation steps, the entry's commit and
    // its status line.
    void BackupEntry(TRunContext &R, TEntryPass &A);
    void DeleteEmptyFtpDirs(TRunContext &R);
    // An empty destination folder removed (with empty parents), else its
    // attributes, times (and those of the parents a full path shows) and
    // permissions.
    void FinishEntryFolder(TRunContext &R, TEntryPass &A);
    // The source root emptied by "Delete source files": removed, or with
    // method 4 queued until the archive is in place.
    void RemoveEmptiedSourceRoot(TEntryPass &A);
    // The synchronisation step of an FTP destination for the current entry
    // (ASource: its directory; ADest: the displayed destination).
    bool SynchronizeFtp(TExtensionList &AList, const QString &ASource, const QString &ADest);
    // Completion of the method 4 archive after the loop.
    void FinishRunArchive(TRunContext &R);
    // -- begin: further source-loop members --
    // The run was cancelled, or stopped by a full volume or a lost link.
    bool RunCancelled() const { return Request.BuStatus != TBuStatus::bsOK; }
    // The archive of the current entry (methods 4 and 5, RunZip.cpp):
    // names, writer and progress. APath: the resolved source (P), ADrive its
    // drive (V), ARelPath P below the drive (R). False when the writer
    // could not be created (the source loop ends).
    bool SetUpEntryArchive(TRunContext &R, const QString &APath, const QString &ADrive, const QString &ARelPath);
    // Writes, verifies and puts in place (or uploads) the entry's method 5
    // archive; commits the entry's copies only when it is in place.
    void CompleteEntryArchive(TRunContext &R);
    // Forgets the queued archive-bit resets and source deletions: what they
    // wait for never reached the destination.
    void DropEntryCommits();
    // Writes the central directory of an archive of the run and, on a local
    // destination with verification, reads the archive back (a log line
    // names it AShown). Raises EZipError.
    void WriteArchiveDirectory(TZipWrite &AZip, const QString &AShown);
    // Reopens the FTP connection into ADir for an archive upload; false,
    // with the "Connection to FTP server failed" lines, when it fails.
    bool ReconnectForUpload(const QString &ADir);
    // -- end: further source-loop members --

    // Run completion (RunCompletion.cpp).
    // The run's statistics into the task and its file AFileName; a file
    // that could not be updated is a line of the log.
    void WriteTaskStatistics(const QString &AFileName);
    // The run's lock of its task goes: it is held past the run's end until
    // the statistics are written back into the task file, which puts a new
    // file under its name.
    void ReleaseTaskLock();
    // The run has logged its result (its status lines): a request to end
    // that comes now cancels nothing of it.
    bool ResultLogged() const;
    // Time-stamp file, snapshot document and an empty destination.
    void FinishRunDestination(TRunContext &R);
    void SetDirNotCreatedStatus(TRunContext &R, const QString &ADir);
    // From the end of the work to the result (R.Result).
    void CompleteRun(TRunContext &R);
    // -- begin: further completion members --
    // -- end: further completion members --


private:
    // The percentage ShowTotalProgress put into the tray last.
    int FShownProgress = -1;
    mutable std::unique_ptr<TRunContext> FRun;
    std::unique_ptr<TLogWriter> fProt;
    std::unique_ptr<TLogWriter> fMail;
};

} // namespace vl
