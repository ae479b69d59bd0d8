// The backup task as its file holds it (TBackupTaskModel): every setting
// that reading and saving fill and a run reads, in the state objects of
// the controls that show them (ui/ControlState.h), with the queries that
// follow from them alone. The editor's rules between controls and its
// commands are not here (backup/editor/BackupForm.h), nor is a run's own state
// (backup/run/BackupRun.h).
//
// TRunRequest: what a caller (the command line, the main window, the own
// schedules, the editor) asks of the next run, and what it reads after it.
#pragma once

#include "backup/model/BackupTypes.h"
#include "backup/model/MailSettings.h"
#include "backup/model/SecCopyNames.h"
#include "backup/model/SourceListState.h"
#include "core/NetShares.h"
#include "core/Settings.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "ui/ControlState.h"
#include "ui/ExternalProgramsDialog.h"
#include "ui/ListItemsState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

namespace vl {

class TBackupTaskModel {
public:
    TBackupTaskModel();
    virtual ~TBackupTaskModel() = default;
    TBackupTaskModel(const TBackupTaskModel &) = delete;
    TBackupTaskModel &operator=(const TBackupTaskModel &) = delete;

    // ---- Identity ----
    QString ActTaskName;
    QString LoadedTaskName;
    QString TaskNote;
    QByteArray TaskPwd;
    // ---- Destination and account ----
    bool BuFtp = false;
    TComboBoxState BuZiel{true}; // items: the destination history
    TEditState edtFtp;
    TFtpParams FtpPar;
    QString UserAccount;
    QString UserPwd;
    QString DriveId;
    TFileSystem TargetType = TFileSystem::fsNotAvail;
    TFileSystem SourceType = TFileSystem::fsNotAvail;

    // ---- Backup method and mode ----
    int DestMode = 0; // a TDestMethod, as the task file stores it
    TDestMethod DestMethod() const { return TDestMethod(DestMode); }
    // Separate files, one destination file per source file (methods 0..3).
    bool IsFileMethod() const { return DestMode < 4; }
    bool IsZipMethod() const { return DestMode >= 4; }
    // All files of the run in one zip archive.
    bool IsSingleZip() const { return DestMethod() == TDestMethod::dmOneZip; }
    // One zip archive per source entry, named after its root.
    bool IsZipPerRoot() const { return DestMethod() == TDestMethod::dmZipRoot; }
    // An archive that takes whole source entries (single zip or one per
    // root): written by the source loop, not folder by folder.
    bool IsEntryZip() const { return IsSingleZip() || IsZipPerRoot(); }
    // A zip archive in every destination folder.
    bool IsZipPerFolder() const { return DestMode > 5; }
    // All files in one folder, without their paths.
    bool IsOneFolder() const { return DestMethod() == TDestMethod::dmOneDir; }
    // Below the name of each source root.
    bool IsRootFolders() const { return DestMethod() == TDestMethod::dmRoot; }
    // Below a folder named after the source's drive.
    bool IsDriveFolders() const
    {
        return DestMethod() == TDestMethod::dmDrives || DestMethod() == TDestMethod::dmZipDir;
    }
    // Below the full source path (with or without the drive folder).
    bool KeepsFullPath() const
    {
        return IsDriveFolders() || DestMethod() == TDestMethod::dmOrigin || DestMethod() == TDestMethod::dmZipOrg;
    }
    // Separate files whose destination folders map one to one onto the
    // source folders of AEntries source entries (one folder for all files
    // does so for a single entry only): synchronisation can compare them.
    bool MirrorsSourceFolders(int AEntries) const
    {
        return IsFileMethod() && (!IsOneFolder() || AEntries <= 1);
    }
    TEditState ZipNameEdit;
    QString UserZipName;
    int64_t MaxZipSize = 0;
    TComboBoxState cbZipSize{true};
    bool ClearDest = false;
    TCheckBoxState UseArchivCB;
    TCheckBoxState ResArchivCB;
    TCheckBoxState cbArchFile;
    TComboBoxState BuModeCB; // "Update", "Full (new)", "Differential", "Incremental"

    // ---- File processing ----
    TCheckBoxState cbCompress;
    TCheckBoxState cbZipCompress;
    QStringList AktNoComp; // sorted, unique
    TListBoxState NoCompList;
    TCheckBoxState cbEncrypt;
    int LastCrypt = 0; // 0 none, 1 automatic, 2 AES 128, 3 AES 256
    TRadioButtonState rbEncAuto, rbEnc128, rbEnc256; // the key length
    TCheckBoxState cbEncNames;
    bool EncChg = false;
    TCheckBoxState cbFixPwd;
    QByteArray CryptPwd;
    bool UseVss = false;
    // The loaded task file asks for a snapshot, whether or not the option
    // rules left it on: a run without one says so in its log.
    bool VssWanted = false;
    TCheckBoxState cbUseVss;

    // ---- Copy options ----
    TCheckBoxState cbVerify;
    TCheckBoxState cbSourceDelete;
    int DelSourceDelDir = 0; // bit 0 empty subdirectories, bit 1 empty roots
    TCheckBoxState cbCopySummary;
    TCheckBoxState cbAltStreams;
    TCheckBoxState cbCopyPerms;
    TCheckBoxState cbCreationTime;
    TCheckBoxState cbNoAttributes;
    TCheckBoxState cbDelDir;
    TTextChange FnMode = TTextChange::tcNone;
    TCharRepl ReplMode = TCharRepl::cpNot;
    QChar ReplChar = QLatin1Char('~');
    int TaskBufferSize = 0;
    int CopyTimeout = 60;
    int TimeOutMax = 5;
    int MaxRate = 0; // kByte/s, 0 unlimited
    bool FullSpeed = true;
    TThreadPriority TaskPriority = TThreadPriority::tpNormal;
    bool NoWriteCache = false;
    int DeltaTime = 2;
    int DstIgnore = 2;
    int CompareMode = 0;
    bool IgnoreJunctions = true;
    bool UseJunctions = false;
    bool FollowJunctions = false;
    bool ScanDirs = false;
    bool WriteTsFile = false;
    bool SkipDir = false;
    bool DisplayOff = false;
    bool NoVolCheck = false;

    // ---- Synchronisation and security copies ----
    int SyncMode = 0;
    TComboBoxState cbSync;
    bool SyncBefore = false;
    TRadioButtonState rbSyncBefore;
    TRadioButtonState rbSyncAfter;
    TCheckBoxState cbSyncRecycle;
    TCheckBoxState KeepBakCB;
    TSecSettings BakSec;
    TCheckBoxState KeepSyncCB;
    TSecSettings SyncSec;

    // ---- External programs, log, mail, statistics ----
    TExternalProg BuPreCmd;
    TExternalProg BuPostCmd;
    TCheckBoxState cbPreC; // shows kWaitRun of BuPreCmd
    TCheckBoxState cbPostC;
    int CmdEnc = 0;
    int TaskProtMode = 0;
    // TaskProtMode: bits 0 and 1 the log level (off, short, long,
    // verbose), then warnings (short log) or skipped files (long log),
    // print after the run, error summary, start the task's log anew.
    static constexpr int kLogLevelBits = 0x03;
    static constexpr int kLogWarnings = 0x04;
    static constexpr int kLogPrint = 0x40;
    static constexpr int kLogSummary = 0x80;
    static constexpr int kLogStartAnew = 0x100;
    QString TaskLogName;
    bool ShowErrors = false;
    bool ErrorSummary = false;
    QString LastLogFile;
    TMailMode MailMode = TMailMode::mmNone;
    TCheckBoxState cbMail;
    TMailData MailData;
    int BackupCount = 1;
    TDateTime LastBackupTime = 0;
    QStringList MaskExprs;
    TListItemsState DirFilterList; // multi-select
    TControlState LastBuTime; // caption: the date and time of the last run as stored
    TControlState lblLastSave; // its label, shown once the task has a last run

    // ---- Source entries ----
    TSourceListState SelectedDirBox;
    bool SortDirs = false;
    // ---- Queries on the settings (BackupTaskModel.cpp) ----
    // AES key mode of a run with the password APwd: 1 (128 bit) or 3 (256
    // bit).
    int GetCryptKeyMode(const QByteArray &APwd) const;
    // Separate files to a folder.
    bool IsLocalCopy() const;
    // Mode "Update" on a structure whose destination files belong to the
    // task alone (synchronisation and security copies are possible).
    bool IsFreeUpdate() const;
    // What a destination file system keeps (see BackupTaskModel.cpp).
    static bool KeepsUserXattrs(TFileSystem AType);
    static bool KeepsPosixPermissions(TFileSystem AType);
    // Permissions of a source on such a file system are copied ("Copy file
    // permissions"; Linux sources keep mode bits and ACLs as well).
    static bool KeepsPermissions(TFileSystem AType);
    // Symbolic links can be made there (not on FAT and exFAT).
    static bool KeepsSymLinks(TFileSystem AType);
    // The trash can take files deleted on such a file system ("Use Recycle
    // Bin" of synchronisation; SetSyncMode asks the same).
    static bool RecycleBinAvailable(TFileSystem AType);
    void GetSelectionSummary(const TExtensionList &AList, bool Short, QString &AText) const;
    bool HasDuplicateLastDirNames() const { return FindDuplicateLastDirNames(false).first >= 0; }
    // The first two entries whose last path elements meet in one folder of
    // the destination under the methods that name a folder (or archive)
    // after it; {-1, -1} when there are none. With ACheckedOnly only the
    // entries a run backs up count.
    std::pair<int, int> FindDuplicateLastDirNames(bool ACheckedOnly) const;
    // Result of ResolveSourceVolume when the user skips a source whose
    // medium is missing (besides 0, ERROR_CANCELLED and error codes).
    static constexpr int kEntrySkipped = 1246;
    int ResolveSourceVolume(const QString &ADir, const QString &AVolume, QString &ARelPath, QString &ADrive,
                            QString &APath, bool Prompt);
    // The label of the volume holding the first source entry; empty when
    // there is none or it cannot be read.
    QString GetSourceVolumeName() const;
    // The destination folder the task's log name expands for (empty for
    // an FTP destination).
    QString GetLogDestination() const;
    // A drive identifier that names one folder inside the destination: no
    // "/" (nor a null character) and not "." or "..".
    static bool IsValidDriveId(const QString &AMask);
    // The external programs' flags ask for the program to run elevated.
    static bool ExtActive(int PreFlags, int PostFlags);
    // The zip archive's name from the pattern zs, placeholders expanded.
    QString MakeZipName(const QString &zs) const;
    // Name of the method 5 archive of an entry.
    QString EntryArchiveName(const QString &ADrive, const QString &ARelPath) const;

    // ---- Statistics (BackupFormTaskFile.cpp) ----
    // After a run that started at AStartTime: counters, run number and time
    // of the last run into the task and its file AFileName. The line the
    // run's log takes when the file could not be updated; empty when it was.
    QString WriteTaskStatistics(const QString &AFileName, TDateTime AStartTime);
};

struct TRunRequest {
    // The task file and the log of the current DoBackupJob; the main form
    // sets JobFailed when the job sets a nonzero exit code, and the job then
    // keeps them as the failed task for the line a failed run without
    // windows leaves on stderr (a later good task does not replace them).
    QString JobTaskPath;
    QString JobLogFile;
    bool JobFailed = false;
    QString FailedTaskPath;
    QString FailedLogFile;
    // Why the current job's task file was refused (empty when it was not),
    // for the error log; kept with its task file for the line on stderr.
    QString JobFailCause;
    QString FailedCauseTask;
    QString FailedCause;
    // Source replacement of the command line: only the first source entry
    // is read, with this path.
    QString ReplSourceDir;
    // Password of the run (fixed or asked at its start).
    QByteArray ActPwd;
    TUserAccount CmdAltUser;
    // Time period of the command line: tmOff when none was given, tmError
    // when the given one was invalid (then no file is selected).
    TTimePeriod CmdTmPeriod{TTimeMode::tmOff};
    // The status of the last run: the main window and the own schedules
    // read it after DoBackupJob and set it between jobs.
    TBuStatus BuStatus = TBuStatus::bsOK;
    // Set by the caller before a run (command line: drive replacement;
    // DoBackupJob: zip name and priority); the snapshot sets and clears
    // ReplSourceDrv.
    QString ReplSourceDrv;
    QString ZipName; // name of the zip archive of this run
    TThreadPriority CopyPriority = TThreadPriority::tpNormal;
    bool DoBackup = false;
    QString CmdZip;  // zip name given on the command line (empty: none)
    int SpecMode = 0; // command-line mode: 0 none, 1 full, 2 differential, 3 incremental
    QString BuDir;   // backup subfolder given on the command line
    int BuAction = 0; // preset subsequent action: 0 none, 1 shut down, 2 log off, 3 standby, 4 hibernate
    // The task window is shown (a run from the editor); false for every
    // unattended start.
    bool Visible = false;
    // Raises the window the user worked in before the run (set by the
    // view; LastAppToFront calls it).
    std::function<void()> OnLastAppToFront;
    // Command-channel encoding of the FTP connection of the last run.
    QString LastFtpEncoding;
    // Log mode of the command line (-1: the task's).
    int CmdProtMode = -1;
    // The progress window's minimise button, for the task's display.
    std::function<void(bool APaused)> OnMinimizeRun;
    // FTP passwords the user typed for the open task: used by its
    // connections, never saved, forgotten when a task is loaded or begun.
    // Each belongs to the account it was typed for ("user@host:port").
    QByteArray FtpSessionPwd;
    QByteArray FtpSessionProxyPwd;
    QString FtpSessionAccount;
    QString FtpSessionProxyAccount;
    void ForgetFtpSessionPasswords()
    {
        FtpSessionPwd.clear();
        FtpSessionProxyPwd.clear();
        FtpSessionAccount.clear();
        FtpSessionProxyAccount.clear();
    }
};

} // namespace vl
