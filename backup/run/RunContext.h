// What one backup run keeps between its phases (RunController.cpp and the
// phase files). RunBackup starts each run with a fresh one (NewRun); it stays
// readable after the run until the next run of the form starts.
#pragma once

#include "backup/run/BackupRun.h"
#include "core/WindowServices.h"
#include "platform/File.h"
#include "platform/TaskLock.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

class TVssThread;

struct TBackupRun::TRunContext {
    // ---- The start ----
    int Nr = 0;                        // schedule entry 1..16, else 0 or less
    QString TaskPath;
    TInteraction IaMode = TInteraction::iaPrompt;
    TAutoTask *AutoTask = nullptr;     // entry Nr - 1 when Nr > 0
    QString Description;               // run description (+ mode letter once set)
    bool LockTaken = false;            // Velkor.lock created by this run
    TTaskLock TaskLock;                // held while this run of the task lasts
    bool ResultLogged = false;         // the status lines are written
    bool EndLogged = false;            // the end line is written
    QString EarlyCause;                // why a run ended before its completion, for its status line
    int AutoClose = 0;                 // wait argument of the progress window
    bool MayAsk = false;               // prompting, or iaQuietError
    bool SyncOnly = false;             // synchronisation-only run
    bool Alternating = false;          // started by an alternating schedule
    bool Abort = false;                // a start-up phase failed
    bool DestReady = false;
    QString StatusText;                // first failure that leaves no complete backup
    QString StatusLine;                // StatusText as one log line, where the window's text breaks it

    // ---- Mode (start-up) ----
    int BackupMode = 0;                // index into BuModeCB
    QString ModeName;
    QString ModeLetter;
    bool MFull = false;                // this run is the full one of its cycle
    bool BDiff = false;                // the partial runs of the cycle are differential

    // The run may ask the user (interaction iaPrompt or iaErrorPrompt).
    bool Prompting = false;
    bool Encrypt = false;              // files are encrypted (a password is set)
    TDateTime EndTime = 0;

    // ---- Worker objects ----
    // Shared with workers, which may outlive an abandoned wait.
    std::shared_ptr<TEncryption> Encryption; // file methods (zip methods encrypt in the writer)
    std::shared_ptr<TExtFtp> FTP;            // FTP destinations: the connection
    std::shared_ptr<TZipWrite> ZipArchive;   // the zip archive being written
    // The copy being waited for, else the one started last: what the speed
    // limit holds and what pause and cancel reach besides the copies in
    // flight.
    std::shared_ptr<TCopyThread> CopyThread;

    // ---- Copy supervision (CopySupervision.cpp) ----
    TDateTime StartTime = 0;
    TDateTime SavedSuspTime = 0;  // when the current pause began
    int64_t CopyVol = 0;          // bytes measured for the copy speed
    int64_t SuspTime = 0;         // ms of the last pause, not counted as copy time
    int64_t CopyTime = 0;         // ms of copying measured for the copy speed
    int TimeOutCount = 5;         // copy time-outs left before the run stops
    int64_t TotalSize = 0;        // total amount shown (bytes or files)
    int64_t FSize = 0;            // size of the item being copied
    int64_t LastTick = 0;         // CurrentTick of the last speed measurement
    int64_t LastCount = 0;        // count of the item at the last measurement
    int64_t CopySpeed = 0;        // measured speed, bytes per second of real time
    // On while a wait for a copy thread runs; LastProgressTick is the time
    // of the last progress report (or pause) it counts from.
    bool WatchdogEnabled = false;
    int64_t LastProgressTick = 0;
    // Speed limit: the tick (fractional) at which the bytes reported so
    // far are due. While it lies ahead the workers are held (RateHeld).
    double RateDue = 0;
    bool RateHeld = false;
    bool UserPaused = false;      // paused from the progress window
    // Every copy worker of the run (several copies may run at once); each
    // holds a reference of its own until stopped (StopCopyWorker) or
    // abandoned with a hung file.
    std::vector<std::shared_ptr<TCopyWorker>> CopyWorkers;
    // Destination folder of the last local copy (where the walk's copies
    // currently go).
    QString CurDir;

    // ---- Counters over all entries, and at the end of the previous one ----
    using TCounters = TRunCounters;
    TCounters Count;
    TCounters Prev;
    // Errors and warnings outside the walk's counters (destination
    // operations, security copies, links).
    int ErrorCnt = 0;
    int WarningCnt = 0;
    // Files deleted or renamed by the synchronisation steps.
    int SyncDelCount = 0;
    // Bytes announced by the mail sender for the message being written.
    int64_t MSize = 0;
    bool SyncErrors = false;
    bool ExtProgFailed = false;

    // ---- Snapshot ----
    std::shared_ptr<TVssThread> VssThread;
    QString VssDrive;
    QString VssDocument; // saved components document, empty when none

    // ---- Destination ----
    QString BaseDest;        // the destination text with its placeholders expanded
    QString BaseDir;         // the run's destination folder (cycle folder included)
    // Local: the destination directory X of the set-up; FTP: the displayed
    // destination.
    QString DestDir;
    QString FtpBaseDir;      // the client's directory after the set-up / cycle folder
    QString CycleDesc;       // " (day 3)", shown after destination names
    bool CycleFolderFailed = false;
    TDateTime LastFullTime = 0;
    QString EntryDestBase;   // destination base of the last entry processed
    QString LastEntryDest;   // destination directory E of the last entry

    // ---- Zip archives of methods 4 and 5 ----
    bool ZipCreationFailed = false;
    QString ZipArchiveName;  // name of the archive being written
    QString ZipFinalPath;    // local: BaseDir + name
    QString ZipTempPath;     // where the writer writes
    QString EntryFtpDir;     // FTP directory of the entry
    bool TempRecordChecked = false; // the task's record of temporary archives was gone through

    // ---- The end ----
    int State = 0;                          // exit-code-like state of the finished run
    TModalResult SubAction = prNoAction;    // subsequent action (progress window code)
    TBuResult Result = TBuResult::brError;  // intermediate result, then the final one
    // The run backed up everything it selected: not cancelled, its
    // destination ready, no error. Only such a run moves the task's "last
    // backup" on: a later run by date must still find what failed here.
    bool BackedUp = false;

    // -- begin: further context members --
    // -- end: further context members --
};

// One source entry while the steps of BackupSourceEntries work on it.
struct TBackupRun::TEntryPass {
    TEntryPass(int AIndex, TExtensionList &AList) : Index(AIndex), List(AList) {}
    int Index;
    TExtensionList &List;
    int SavedICount = 0; // the entry's file count before the run
    QString RelPath;     // the source below its drive
    QString Drive;
    QString P;           // the resolved source
    QString E;           // local destination directory, or the remote path for FTP
    QString ShownDest;   // the destination as shown and synchronised
    QString FtpDir;      // FTP directory of the entry
    QString SubPath;     // FTP subpath below the base directory
    TFileTimestamps RootTimes;
    uint32_t RootAttr = 0;
};

} // namespace vl
