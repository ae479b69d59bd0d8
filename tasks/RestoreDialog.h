// The restore window's logic without widgets: one restore task (where the
// backup lies and in which form, where the files go, which files, how
// existing files are treated), its task file (".rsj") and the program's
// restore defaults, the scans of a backup, the restore of the selected
// files and the local run with its log, mail and exit code. The same
// object, never shown, runs restore task files unattended. Each setting
// lives in the state object of the control that shows it, so a task run
// without a window behaves as one started from the window.
//
// The methods are spread over files by topic; each section names its file.
#pragma once

#include "backup/model/MailSettings.h"
#include "backup/run/MainServices.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "engine/FtpUtils.h"
#include "tasks/AgeFilter.h"
#include "tasks/TaskKindFrame.h"
#include "tasks/FileTransferList.h"
#include "ui/ControlState.h"
#include "ui/History.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TTaskHost;
struct TTaskFileCommands;
class TCopyThread;
class TEncryption;
class TExtFtp;
class TMemIniFile;
class TZipRead;
struct TConfirmRequest;

// The interactive settings a loaded task file must not overwrite for good.
struct TROptions {
    QString Source, Dest;
    int32_t Overwrite = 1, RAMode = 0, TmCount = 1, PMode = 0, DTime = 2, RMode = 0;
    TDateTime Date = 0;
    bool DIgnore = false, RegExp = false, Org = false, SecEnabled = false, GzPack = true, ZipPack = false,
         Decrypt = false, ResArc = false;
    TSecSettings Bak, Sync;
    TFilterMode FilterMode = TFilterMode::fmOff;
    QString DrvId, FilterString;
    TFtpParams FFtpPar;
    bool Ftp = false; // the location: an FTP server
};

// Counters every scan increments: files that passed the filters, files
// left out because their target exists, files entered into the list.
struct TScanCounters {
    int Matched = 0;
    int Existing = 0;
    int Entered = 0;
};

// Within each group of entries between two ftDir entries, only the newest
// file entry of each text stays selected (the first on equal times).
void KeepNewestPerName(TFileTransferList &AList);
// ARelPath without the security-copy folder elements of ASettings; true
// when the settings apply (some element was one).
bool StripSecDirs(const TSecSettings &ASettings, QString &ARelPath);
// The nearest existing folder of a path (a target may not exist yet).
QString ExistingFolderOf(const QString &APath);

// Backup forms.
inline constexpr int kRestSeparate = 0;
inline constexpr int kRestZipPerDir = 1;
inline constexpr int kRestSingleZip = 2;

// Whether backup form AForm can be read at the local location ASource: the
// zip forms read an archive, separate files a folder. A task file where
// they disagree is refused, so the window never saves one.
bool RestoreFormFitsSource(int AForm, const QString &ASource);

class TRestoreDialog : public TTaskKindFrame {
public:
    explicit TRestoreDialog(TTaskHost &ABackupForm);
    ~TRestoreDialog() override;

    // ---- Controls (captions as the user sees them) ----
    // "Restore from": "Local or network directory" / "FTP server directory".
    TRadioButtonState rbLocal, rbFtp;
    TPageControlState pcLocation;        // 0 local, 1 FTP
    THistoryCombo cbSource;              // location history [RSource]
    TButtonState bbVolume;               // "Replace mount point by volume label"
    TButtonState bbSelSource;            // "Select backup directory"
    TButtonState bbAccount;              // "Connect to network resource using different credentials"
    TEditState edFtp;                    // read-only FTP address
    TButtonState bbFtp;                  // "FTP connection"
    // Backup form: "Separated files", "Zip archives per directory", "Single zip archive".
    TRadioButtonState rbSeparate, rbZipDir, rbZipSingle;
    // "Restore to": "Source directory" / "Selected directory".
    TRadioButtonState rbOrigin, rbSelected;
    TButtonState bbDriveId;              // "Settings" (drive identifier)
    TControlState lbDriveNote;           // "Only available if the backup ..."
    THistoryCombo cbDest;                // destination history [RDestination]
    TButtonState bbSelDest;              // "Select destination directory"
    // Options.
    TControlState lbUncompress;          // "Uncompress:"
    TCheckBoxState cbGz;                 // "gz/gze"
    TCheckBoxState cbZip;                // "zip files"
    TCheckBoxState cbNoDecrypt;          // "No decryption of *.enc files"
    TCheckBoxState cbEmptyDirs;          // "Restore empty directories"
    TCheckBoxState cbArchBit;            // "Reset archive mark"
    TCheckBoxState cbSync;               // "Synchronize"
    // "Restore of".
    TControlState gbRestoreOf;
    TCheckBoxState cbCreationTime;       // "Creation time"
    TCheckBoxState cbPermissions;        // "File permissions"
    TCheckBoxState cbSummary;            // "Document summaries"
    TCheckBoxState cbJunctions;          // "Junctions"
    TCheckBoxState cbAltStreams;         // "Extended attributes"
    // "Age of files".
    TRadioButtonState rbAgeAll, rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate;
    TPageControlState pcAge;             // 0 period (count and unit), 1 date
    TControlState tsAgePeriod, tsAgeDate;
    TRangeEdit edCount;                  // 1 to 999
    TComboBoxState cbUnit;               // "days", "weeks", "months", "years"
    TDateTimePickerState dtpDate;
    // "Overwrite".
    TRadioGroupState rgOverwrite;        // all / when older / none
    TButtonState bbTimeCompare;          // "Time-comparison settings"
    // "File filter".
    TEditState edFilter;                 // the filter text shown
    TButtonState bbFilter;
    // Security copies.
    TControlState gbSecCopies;
    TCheckBoxState cbSecCopies;          // "Take security copies into account"
    TButtonState bbSecSettings;
    TEditState lbBakSec, lbSyncSec;      // "from backup:" / "from synchronization:" texts
    // "Log".
    TButtonState bbShowLog;              // "Show"
    TButtonState bbLogSettings;
    TEditState lbLogMode;
    // "Mail settings".
    TCheckBoxState cbSendMail;           // "Send mail"
    TButtonState bbMailEdit;             // "Edit"
    // Buttons.
    TButtonState bbStart;                // "Show selected files\r\nand start restore"
    TButtonState bbClose;
    TButtonState bbSchedule;             // "Scheduled tasks"
    TButtonState bbLoad, bbSave, bbSaveAs;
    TButtonState bbPassword;             // fixed password; Tag 1 when one is set
    TButtonState bbVersion;

    // ---- Task state ----
    QString LastSource;
    QString RJobName;                    // restore task file
    QString BakDirMask, SyncDirMask;
    QString DefPwd;                      // fixed password of the task
    QString CryptPwd;                    // password of the current run
    TTextFilter FFilter{false, true};    // security-copy file exclusion
    TROptions ROptions;
    bool DstIgnore = false;
    bool LoadingTask = false;
    bool ClearDest = false;              // task files only
    bool RsFtp = false;
    int RsAction = 0;                    // preset after-run action
    int RestMode = kRestSeparate;
    int AgeMode = 0;
    int32_t KeyMode = 0;
    int DeltaTime = 2;
    TFileSystem SourceType = TFileSystem::fsNotAvail;
    std::shared_ptr<TEncryption> Decryption;
    // The selected destination when this run made it (its pass gives it
    // the backup's folder mode, as every folder the pass makes).
    QString RunMadeDest;


    // -- begin: task file members (RestoreTaskFile.cpp) --
    // Reads the program defaults; called once, after FormCreate.
    void Init(const QString &AIniName);
    // Writes the program defaults into FIniName (nothing without one); a
    // write error is shown, the file stays as it was.
    void SaveToIni();
    // Reads a restore task file into the window (taking the snapshot first
    // unless a task is loaded already, so the interactive settings are the
    // ones kept). Raises EFOpenError when the file cannot be read,
    // ETaskFileInvalid when it was cut short; the window then stays as it
    // was.
    void LoadTaskFile(const QString &FileName);
    // Raises ETaskFileInvalid when the task file lacks a key a run needs:
    // where the backup lies, where the files go, and what decides what is
    // overwritten (Overwrite, RestoreMode); or holds an age Mode that does
    // not read. Other keys take their defaults.
    static void CheckRunKeys(const QString &FileName);
    // False when the file could not be written (reported), or when the
    // backup form does not fit the location (said at the location, nothing
    // written); the task then stays changed and keeps its file name.
    bool SaveTaskFile(const QString &FileName);
    // Raises what opening the task file in the window raises (damaged, a
    // date that does not read, a form that does not fit its location),
    // changing nothing.
    static void CheckTaskFile(const QString &FileName);
    void TakeSnapshot();
    // Puts back exactly what TakeSnapshot took, clears what only a task
    // holds (the options outside the snapshot, mail, fixed password,
    // ClearDest) and ends the loaded task (LoadedTask false).
    void RestoreSnapshot();
    // 0 go on (saved or not needed), 1 not saved, 2 cancel.
    int QuerySaveTask() { return AskToSaveChanges(); }
    // "Load restore task": true when a file was loaded. Save and "Save as"
    // are the frame's SaveClick and SaveTaskAs.
    bool LoadTask() { return LoadThroughDialog(); }
    // New task from a backup task; shows the window modally; the task file
    // the user saved last there, or empty.
    QString RestoreDir(const QString &BuTask);
    // Shows the window modally with a task file; the file saved last there,
    // else RestFile; empty when RestFile could not be read (reported).
    QString RestoreTask(const QString &RestFile);

private:
    void SetTaskCaption(const QString &AFileName);
    TTaskFileCommands FileCommands() override;
    void SetSavedStatus();
    // DriveIdent := AMask with "?" appended when it has none; the hint of
    // the drive button follows.
    void SetDriveIdent(const QString &AMask);
    void SetSourceText(const QString &ASource, bool AHistory);
    void SetDestText(const QString &ADest, bool AHistory);
    // "Source directory" or "Selected directory".
    void SetOrigin(bool AOrigin);
    // Bit 0 "gz/gze", bit 1 "zip files".
    void SetUnpack(int AChoice);
    void SetNameFilter(bool ARegular, int AMode, const QString &AText);
    // The keys the program defaults and task files share; ATask: a task
    // file (the older key SourceDir, DestDir only with a location).
    int ReadSharedKeys(const TMemIniFile &AIni, bool ATask);
    void WriteFilterKeys(TMemIniFile &AIni) const;
    // Whether the backup form fits the location; otherwise said at the
    // location.
    bool SourceFitsForm();

public:
    // -- end: task file members --

    // -- begin: window members (RestoreWindow.cpp) --
    // Binds the controls' handlers and sets the defaults of a new window.
    void FormCreate();
    void FormShow();
    // Whether the window may close (asks to save).
    bool FormCloseQuery();
    void FormClose();
    void UpdateControls();
    void SetRestMode(int AMode, bool AInitial);
    void SetFtpSource(bool AFtp);
    void SetAgeMode(int AMode);
    void UpdateSecTexts();
    void UpdateFilterText();
    void UpdateLogModeText();
    void UpdatePasswordButton();
    // Every option change: esChanged, Save enabled.
    void MarkChanged();

    // Where the view shows AControl (ScreenRectOf): its bottom-right corner.
    QPoint BottomRightOf(const TControlState &AControl) const;
    // The fixed password was set or cleared (bbPassword's Tag changed).
    std::function<void()> OnPasswordChanged;

    // The handlers of the buttons and of the controls whose change does
    // more than mark the task changed.
    void SelSourceClick();
    void VolumeClick();
    void AccountClick();
    void FtpClick();
    void SelDestClick();
    void DriveIdClick();
    void FilterClick();
    void TimeCompareClick();
    void PasswordClick();
    void SecSettingsClick();
    void SendMailClick();
    void MailEditClick();
    void LogSettingsClick();
    void ShowLogClick();
    void ScheduleClick();
    void VersionClick();
    void CloseClick();
    // F1: the window's help page.
    void HelpKey();
    // The controls of the backup form RestMode, without asking for an
    // archive or marking the task changed.
    void ShowRestMode();
    // The destination controls follow "Source directory".
    void UpdateDestControls();
    // The drive identifier button's hint.
    void UpdateDriveHint();
    // The age mode the radio buttons and the unit list give.
    int AgeModeFromControls() const;
    // The mail dialog for the task; true on OK (MailData, MailMode set).
    bool RunMailDialog();
    // -- end: window members --

    // -- begin: scan members (RestoreScan.cpp) --
    TAgeFilter GetAgeFilter(int AAgeMode) const;
    // Builds FFilter, BakDirMask and SyncDirMask from BakSec and SyncSec
    // (nothing is excluded unless "Take security copies into account" is
    // checked). A run calls it once before its scans: it also clears
    // ScanErrors, ScanNotes and ScanPasswordDeclined.
    void BuildSecCopyFilter();
    void ScanDirectory(const QString &ABase, const QString &ATargetBase, TScanCounters &ACount,
                       TFileTransferList &AList, bool ALinks, const TAgeFilter &AAge, int AOverwrite,
                       const QString &ARelDir = QString());
    // 1 go on, 3 archive missing, else the password prompt was declined.
    int CheckZipPassword(const QString &ADir, const QString &AArchive);
    void ScanZipArchive(const QString &ADir, const QString &AArchive, TScanCounters &ACount, TFileTransferList &AList,
                        const TAgeFilter &AAge, int AOverwrite, const QString &ATargetDir);
    // The folder entries of the archive AArchive with nothing below them,
    // as empty folders below ATargetDir.
    void EnterEmptyZipFolders(TZipRead &AZip, const QString &AArchive, const QString &ATargetDir,
                              TFileTransferList &AList);
    void ScanZipPerDirectory(const QString &ABase, const QString &AArchive, TScanCounters &ACount,
                             TFileTransferList &AList, const TAgeFilter &AAge, int AOverwrite,
                             const QString &ARelDir, const QString &ATargetBase);
    // Files below ATargetBase that a restore of the backup below ABase
    // does not bring back (its security-copy folders at any level count
    // where the restore puts their files). Links, other mounts and the
    // backup itself are never entered nor listed; for a target that is a
    // drive root (or with "Source directory") only folders the backup
    // restores to are looked into, and files only where it restores
    // files. Where an unreadable backup folder would restore to, nothing
    // is listed (its error is in ScanErrors).
    void ScanForSync(const QString &ABase, const QString &ATargetBase, int &ACount, TFileTransferList &AList,
                     const QString &ARelDir = QString());
    // The overwrite rule: whether a backup file of ABackupTime (Unix
    // seconds) may go to ATarget under overwrite mode AOverwrite (0 all, 1
    // when older, with DeltaTime and DstIgnore, 2 none).
    bool OverwriteAllows(const QString &ATarget, int64_t ABackupTime, int AOverwrite) const;
    // What the scans met that the run must report: one message for each
    // folder or archive that could not be read and for each file whose name
    // the target cannot tell from another one's but by case (the run logs
    // each as an "R" error and ends with 4; the ftError entries of the list
    // carry the same texts for the confirmation); and whether the user
    // declined an archive password (the run ends with 5).
    QStringList ScanErrors;
    // Lines the run logs for what the scans met that is no error: a packed
    // file whose stored name is none the backup wrote for it.
    QStringList ScanNotes;
    bool ScanPasswordDeclined = false;
    // Whether the file names at a target path ignore case; unset: decided
    // by the path's file system (vfat, exfat, cifs and the like).
    std::function<bool(const QString &)> TargetIgnoresCase;
    // What a file of a separate-files backup is restored as.
    struct TBackupFile {
        QString Name;      // restored name
        int64_t Time = 0;  // Unix seconds
        int32_t Attr = 0;
        int64_t USize = 0;
        int64_t FSize = 0;
        bool Compressed = false;
        bool Zip = false;
        bool Encrypted = false;
        // The name stored in a packed file when it is not restored by it.
        QString OtherStoredName;
    };

private:
    // Opens AArchive and reads its directory with the run's password,
    // asking again after a wrong one: 0, 1 failed (AError says why), 2
    // the user declined the password.
    int ReadZipDirectory(const QString &AArchive, std::unique_ptr<TZipRead> &AZip, QString &AError);
    bool NamesIgnoreCase(const QString &ATargetBase) const;
    // Before each folder of a scan: at its base, the scan's state is set
    // up for ATargetBase; false when the user stopped the scan.
    bool StartFolderScan(const QString &ATargetBase, bool ATop);
    // The entries that open the scan of a folder: ftRoot (at the base) or
    // ftSubRoot (before the scan's first file), then its selected ftDir
    // entry, whose index is returned; -1 when it is no folder (reported).
    int AddFolderEntries(TFileTransferList &AList, const QString &ASrcDir, const QString &ATargetDir,
                         const QString &ARelDir);
    // Whether entry AIndex of an archive goes to ATarget (below
    // ATargetDir): filters, overwrite rule, a safe path, no case twin.
    bool TakeZipEntry(TZipRead &AZip, int AIndex, const QString &AArchive, const QString &ATargetDir,
                      const TAgeFilter &AAge, int AOverwrite, TScanCounters &ACount, TFileTransferList &AList,
                      QString &ATarget);
    // A file whose target only differs in case from an entry's: an error
    // entry; true when that was the case.
    bool RefuseCaseTwin(TFileTransferList &AList, const QString &ATarget);
    // Enters AFile (from ASource, restored to ATargetDir + its name) when
    // the overwrite rule lets it: a later file for a target already entered
    // takes that entry over, a case twin is refused. Outside the age window
    // (AInAge false) it only holds its target's place (ftNone). ATimes gets
    // the Unix seconds of each entry made or taken over, by list index.
    void EnterBackupFile(TFileTransferList &AList, const TBackupFile &AFile, const QString &ASource,
                         const QString &ATargetDir, bool ALink, bool AInAge, int AOverwrite, TScanCounters &ACount,
                         QHash<int, int64_t> &ATimes);
    void ReportScanError(TFileTransferList &AList, int AIndex, const QString &AMsg);
    // What a restore of the backup brings to each folder of the target.
    struct TSyncMap;
    // Records the backup folder ARelDir in AMap under its own path and,
    // with ARestored, under the path the separate-files scan restores it
    // to; false when the user stopped.
    bool MapBackupForSync(const QString &ABase, const QString &ARelDir, bool ARestored, TSyncMap &AMap,
                          TFileTransferList &AList);
    void ScanSyncDirectory(const QString &ABase, const QString &ATargetBase, int &ACount, TFileTransferList &AList,
                           const QString &ARelDir, uint64_t ADevice, bool ABackupFoldersOnly, TSyncMap &AMap);
    // The separate-files scan's rules for backup folders: the target path
    // of ARelDir (without security-copy folders when they are taken into
    // account), and whether a subfolder is left out as a security copy.
    QString RestoredRelDir(const QString &ARelDir) const;
    bool SkipsBackupFolder(const QString &AName) const;
    bool FScanCaseless = false;
    // The target base of the scan that runs: a target behind a link below
    // it counts as not there (the pass refuses it with an error line).
    QString FScanTargetBase;
    bool FAnyFileEntered = false;
    // Unix seconds of the file entries the separate-files scan made, by
    // list index: the list's local time stamps repeat an hour each autumn.
    QHash<int, int64_t> FEntryTimes;

public:
    // -- end: scan members --

    // -- begin: restore pass members (RestorePass.cpp) --
    void RestoreFiles(TFileTransferList &AList, int &AProcessed, int &AWarnings, int &AErrors);
    int RunCopyThread(bool ACompressed, QString &AErrorText);
    void CopyProgress(int AAction, int64_t ACount);
    bool RestoreLink(const QString &AInfoFile, const QString &ALinkPath);
    // The pause and cancel requests of the progress window during a restore
    // pass: hand it to ProgressWindow().ShowProgress for the run.
    class IRunControl *RunControl();
    // Every 500 ms of a copy: the progress window's speed text.
    void WatchdogTimer();
    class TPassControl;
    std::shared_ptr<TPassControl> PassControl;
    std::shared_ptr<TCopyThread> CopyThread; // the copy that runs now
    std::shared_ptr<TZipRead> RZip;          // the archive whose entries are extracted
    QByteArray RZipPwd;                      // the password RZip decrypts with
    int64_t FSize = 0;                       // size of the current file
    int64_t LastCount = 0;                   // bytes of the last progress report
    int64_t LastCopyTime = 0;                // its time (ms of a monotonic clock)
    int64_t CopySpeed = 0;                   // bytes per second
    // -- end: restore pass members --

    // -- begin: ftp scan members (RestoreFtpScan.cpp) --
    // Scans the server folder AFtpPath (relative to the backup folder the
    // connection stands in at the start; empty: that folder) and its
    // subfolders into ATargetBase + ARelTarget ("/"-separated, empty at the
    // start). The connection ends in the folder it started in. A folder
    // that cannot be entered or listed is an entry of ScanErrors; its
    // siblings are scanned.
    void ScanFtpDirectory(const QString &ATargetBase, const QString &ARelTarget, TScanCounters &ACount,
                          TFileTransferList &AList, bool ALinks, const TAgeFilter &AAge, int AOverwrite,
                          const QString &AFtpPath = QString());
    // The listing time (Unix seconds, UTC) of each file and link entry the
    // FTP scan made, by list index: the restored time of a file whose
    // download brings none.
    QHash<int, int64_t> FtpEntryTimes;

private:
    // The restored name and form of a server file by its extension.
    void TellFtpBackupForm(TBackupFile &AFile) const;
    // Brings the connection back to AStartDir, the folder a level of the
    // scan started in (AUp: one level up from the folder scanned); false,
    // reported, when it cannot get there.
    bool ReturnToFtpDir(TFileTransferList &AList, const QString &AStartDir, bool AUp);
    // The connection could not get back to a folder: the rest of the scan
    // would walk the wrong folders.
    bool FFtpScanLost = false;

public:
    // -- end: ftp scan members --

    // -- begin: ftp pass members (RestoreFtpPass.cpp) --
    // The download pass over the confirmed list of an FTP scan; the
    // connection stands in the backup folder.
    void RestoreFtpFiles(TFileTransferList &AList, int &AProcessed, int &AErrors);
    // A link from the link information file AInfoFile in the current server
    // folder; false after an error (logged).
    bool RestoreFtpLink(const QString &AInfoFile, const QString &ALinkPath);
    // Runs FtpThread to its end: its error code, the connection's error text
    // and the time the download brought (Unix seconds, 0 when none).
    void RunFtpThread(int &AError, QString &AErrorText, int64_t &AModTime);
    std::shared_ptr<class TReadFtpThread> FtpThread; // the download that runs now

private:
    // The bytes of the link information file AInfoFile in the current
    // server folder; false when it cannot be fetched or read (logged as
    // the link's file not found).
    bool FetchFtpLinkInfo(const QString &AInfoFile, const QString &ALinkPath, QByteArray &AData);

public:
    // -- end: ftp pass members --

    // -- begin: ftp run members (RestoreFtpRun.cpp) --
    // One restore run from the FTP location; the caller has connected FTP
    // to the server with FtpPar and frees it afterwards.
    TBuResult RunFtpRestore(bool Prompt, bool Quiet, int Wait);
    // -- end: ftp run members --

    // -- begin: run members (RestoreRun.cpp) --
    TBuResult StartRestore(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
    void StartBtnClick();
    // Err: 0, 1 source missing or unusable, 2 selected destination empty.
    TBuResult RunLocalRestore(bool Prompt, bool Quiet, int &Err, int Wait);
    // Removes the folders below ABase + ARelDir (and that folder) that hold
    // nothing; true when ABase + ARelDir was removed. Links and folders of
    // other file systems are never entered and never removed, nor is a
    // drive root.
    bool RemoveEmptyDirs(const QString &ABase, const QString &ARelDir);
    // The same, walking only folders whose counterpart below ABackupBase is
    // a folder of the backup (a target that is a whole drive).
    bool RemoveEmptyDirs(const QString &ABase, const QString &ARelDir, const QString &ABackupBase);

private:
    // What the steps a local and an FTP run share keep of one run: the
    // head of its log and mail, and how it ended.
    struct TRunOutcome {
        QString Title;             // "Restore task: ..." or "Restoring"
        bool Begun = false;        // the head is in the log and the mail
        QString RunStatus;         // the outcome of a run that restores nothing
        bool Failed = false;       // that outcome is a failure (exit code set)
        bool ListDeclined = false; // the user declined the list: nothing restored
        QString Unexpected;        // the text of an exception
        QString StatusText;        // the status of the run's last line
        QString CountText;         // "n files restored[ - m files deleted]"
        TModalResult SubAction = 0;
        bool PageShown = false;    // the final status page was shown
    };
    static QString OverwriteText(int AOverwrite);
    // The start of a run's scans: the controls in their state for the
    // mode, the status window titled ATitle (unless AQuiet), the
    // security-copy filter; the run's age filter and overwrite mode.
    TAgeFilter StartRunScan(bool AQuiet, const QString &ATitle, int &AOverwrite);
    // "to source directory (targets)" or "to: destination", each part
    // shortened to AShorten characters unless 0.
    static QString DestinationText(bool AToOrigin, const QString &ATargets, const QString &ADest, int AShorten);
    // Links are made at ATarget: "Junctions" checked and a file system
    // that has them.
    bool LinksAllowedAt(const QString &ATarget) const;
    // Options the file systems of ATargets cannot honour, as information
    // boxes (APrompt) and log lines; ALinksOnly: only "Junctions" applies.
    void ReportTargetFileSystems(const QStringList &ATargets, bool APrompt, bool ALinksOnly);
    // The end of a scan for a run with windows: a pause for the last text,
    // the status window closed; true when its Stop was pressed.
    bool CloseScanStatus();
    // Asks the user to confirm AList, with what both runs put into
    // ARequest added to what the caller set; declined: the run's status
    // says so. True when confirmed.
    bool ConfirmRunList(TRunOutcome &ARun, TConfirmRequest &ARequest, TFileTransferList &AList, int AEntered,
                        const QString &ADestText, const QString &AOverwriteText, const TAgeFilter &AAge);
    // No target: the status, the information box (APrompt), exit code 6.
    void NoTargetOutcome(TRunOutcome &ARun, bool APrompt);
    // The information box of a scan that entered nothing (with how many
    // files were left out).
    void ShowNoMatchBox(const TScanCounters &ACount, int AOverwrite);
    // Scan errors end the run with exit code 4; a run that restores nothing
    // then reports them as its status.
    void NoteScanErrors(TRunOutcome &ARun, int AScanErrors, bool ARestore);
    // A scan that found nothing to restore and left out nothing as already
    // there (an empty backup folder, a disk not mounted, a selection that
    // takes none of its files) has restored nothing that was asked for:
    // exit code 3 as a verify that finds nothing to compare, no restore
    // and no synchronisation. A run that failed already keeps its outcome.
    void NoteNothingFound(TRunOutcome &ARun, const TScanCounters &ACount, int AScanErrors, bool &ARestore);
    // The start time, the head of the log and the mail report (once).
    void BeginRunLog(TRunOutcome &ARun);
    // The "From: " line (log and mail), the "Selection: " line and the
    // errors of the scan (log).
    void WriteRunHead(const QString &ASource, const QString &ADestLine, const TAgeFilter &AAge);
    // The start of the restore: the selected destination ADest made with
    // its parents (unless AToOrigin; a failure is a box with APrompt, a log
    // line, exit code 2 and the run's status), then the progress window
    // shown. True when it shows.
    bool StartRunPass(TRunOutcome &ARun, bool APrompt, bool AToOrigin, const QString &ADest, int AWait);
    // The final status page "Restore finished" for the counts of the pass
    // (AFileErrors of AProcessed files failed; AOtherErrors elsewhere),
    // the status and the exit code; AErrorState: the restore could not
    // start.
    void ShowRunOutcome(TRunOutcome &ARun, int AProcessed, int AFileErrors, int AOtherErrors, int AWarnings,
                        int ADeleted, bool AErrorState, int AWait);
    // Inside a handler: the exception's text for the closing lines, and
    // the window that showed the run closed (the progress window when
    // AProgressShown; while AScanning the status window, and the log gets
    // its head).
    void NoteUnexpectedError(TRunOutcome &ARun, bool AProgressShown, bool AScanning);
    // The closing lines of the log and the mail, the mail sent; the result
    // for the status page's answer.
    TBuResult FinishRun(TRunOutcome &ARun, bool APrompt);

public:
    // -- end: run members --
};

// ---- The module's entry points (RestoreEntry.cpp) ----

using TRestoreModule = TTaskKindModule<TRestoreDialog>;
TRestoreModule &RestoreModule();
// The window, or null before the first entry point created it.
TRestoreDialog *RestoreDialogInstance();
TBuResult RunRestoreTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
QString NewRestoreTask(const QString &BuTask);
QString EditRestoreTask(const QString &RestFile);
void SaveRestoreSettings();
void ResetRestoreDialogPosition();
// Frees the window (program end, tests).
void FreeRestoreDialog();

} // namespace vl
