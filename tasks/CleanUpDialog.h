// The cleanup window's logic without widgets: one cleanup of a backup
// destination (a local or network folder, or a folder on an FTP server):
// what goes (files, whole root directories or only security copies), of
// which age, types and names, compared with which source, how much, and
// what happens to emptied folders; its task file (".cuj") and the window's
// own settings in the program settings file. The same object, never shown,
// runs cleanup task files unattended. Each setting lives in the state
// object of the control that shows it, so a task run without a window
// behaves as one started from the window.
//
// The methods are spread over files by topic; each section names its file.
// Sections whose file does not exist yet declare their operations only:
// nothing calls them before they are built.
#pragma once

#include "backup/model/MailSettings.h"
#include "backup/run/MainServices.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "engine/FtpUtils.h"
#include "tasks/TaskKindFrame.h"
#include "ui/ControlState.h"
#include "ui/History.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TTaskHost;
class TExtFtp;
class TFileTransferList;
class TMemIniFile;
class TPinnedDir;
struct TTaskFileCommands;

// Age choices (AgeMode, key "Mode").
inline constexpr int kCuAgeAll = 0;
inline constexpr int kCuAgeDays = 1;   // older than n days; 2 weeks, 3 months, 4 years
inline constexpr int kCuAgeYears = 4;
inline constexpr int kCuAgeBefore = 5; // older than the date
inline constexpr int kCuAgeSince = 6;  // since the date
// What a cleanup deletes (key "Subject").
inline constexpr int kCuFiles = 0;
inline constexpr int kCuRootDirs = 1;
inline constexpr int kCuSecCopies = 2;
// Synchronisation (key "Sync").
inline constexpr int kCuSyncOff = 0;
inline constexpr int kCuSyncOrigin = 1; // with the source folders, through the drive folders
inline constexpr int kCuSyncDir = 2;    // with the folder SyncDir
// Type selection (key "Types").
inline constexpr int kCuTypesAll = 0;
inline constexpr int kCuTypesOnly = 1;
inline constexpr int kCuTypesExcept = 2;
// Directory modes of the walks.
inline constexpr int kCuDirPlain = 0;
inline constexpr int kCuDirBakCopies = 1;  // inside a folder of backup security copies
inline constexpr int kCuDirSyncCopies = 2; // inside a folder of synchronisation security copies
inline constexpr int kCuDirOldCopies = 3;  // inside a dated folder of copies older than the limit
// Free-space target when none is given or its text does not parse.
inline constexpr int64_t kCuDefaultSpaceSize = 104857600;
// Age option of security copies (key "SecOptions"): bits 0-11 the count,
// bits 12-15 the unit (0 weeks, 1 months, 2 years), bit 16 on. The default
// is off, 6 months.
inline constexpr int kCuDefaultSecOptions = 4102;
inline constexpr int kCuSecOptionOn = 0x10000;

// The window's own settings while a task file is loaded.
struct TDOptions {
    int32_t DeleteMode = 2;              // age mode
    int32_t SyncMd = kCuSyncOff;
    int32_t TmCount = 4;
    int32_t SMode = kCuFiles;            // subject
    int32_t PMode = 0;                   // log mode
    int32_t SecMode = kCuDefaultSecOptions;
    int64_t VolSize = kCuDefaultSpaceSize;
    TDateTime Date = 0;
    bool Incl = false, Excl = false;     // "Only these", "All except"
    bool DelVol = false;                 // free-space target on
    bool Unpack = true;                  // "Examine compressed single files"
    bool NoCrypt = true;                 // "Consider enc files"
    bool EmptyDirs = false;              // "Retain empty directories"
    bool Recycle = false;
    TSecSettings Bak, Sync;
    QString SDir;                        // the cleanup directory
    QString DrvId;
    QString Types;                       // type list text
    bool RegExp = false;
    TFilterMode FilterMode = TFilterMode::fmOff;
    QString FilterString;
    TFtpParams FFtpPar;
    // Kept too, so a task on a server or with its own compare folder
    // leaves the window's location and compare folder as they were.
    bool Ftp = false;
    QString SyncDir;
    // What a task file brings besides: its account, log name and mail
    // settings must not stay behind for the next cleanup.
    QString UserAccount, UserPwd, TaskLogName;
    TMailData MailData;
};

class TCleanUpDialog : public TTaskKindFrame {
public:
    explicit TCleanUpDialog(TTaskHost &ABackupForm);
    ~TCleanUpDialog() override;

    // ---- Controls (captions as the user sees them) ----
    // "Local or network directory" / "FTP server directory".
    TRadioButtonState rbLocal, rbFtp;
    TPageControlState pcLocation;        // 0 local, 1 FTP
    THistoryCombo cbDirectory;           // cleanup directory history [CSource]
    TButtonState bbSelDir;               // "Select backup directory"
    TButtonState bbVolume;               // drive form <-> volume-label form
    TButtonState bbAccount;              // "User account for connection to ..."
    TEditState edtFtp;                   // read-only FTP address
    TButtonState bbFtp;                  // "FTP connection"
    // "Delete": "Files", "Root directories", "Only security backups".
    TRadioGroupState rgSubject;
    // "Age of files" / "Age of root directories".
    TControlState gbAge;
    TRadioButtonState rbAgeAll, rbAgeOlder, rbAgeBefore, rbAgeSince; // "All", "All older than", "All before", "All since"
    TPageControlState pcAge;             // 0 period (count and unit), 1 date
    TControlState tsAgePeriod, tsAgeDate;
    TRangeEdit reCount;                  // 1 to 999; hint "Enter number of " + unit
    TComboBoxState cbUnit;               // "days", "weeks", "months", "years"
    TDateTimePickerState dpDate;
    // "Types selection".
    TControlState gbTypes;
    TRadioButtonState rbTypeAll, rbTypeOnly, rbTypeExcept; // "All", "Only these", "All except"
    TEditState edTypes;                  // the types, extensions separated by commas
    TButtonState bbTypes;                // the type editor ("Types to be deleted")
    TCheckBoxState cbCompressed;         // "Examine compressed single files"
    TCheckBoxState cbIgnoreEnc;          // "Consider enc files"
    // "File filter" / "Filter for filenames" / "Filter for directories".
    TControlState gbFilter;
    TEditState lbFilter;                 // the filter's description
    TButtonState bbFilter;
    // The option pages: synchronisation (subject files), the age option of
    // security copies (subject security copies).
    TPageControlState pcOptions;
    TControlState tsSync, tsSecAge;
    // "Synchronize": "Off", "With source directory", "With following directory:".
    TRadioButtonState rbSyncOff, rbSyncOrigin, rbSyncDir;
    TPageControlState pcSync;            // the page of the mode: 0 off, 1 source, 2 folder
    TButtonState bbDriveId;              // drive identifier; hint "Drive identifier = %s"
    THistoryCombo cbSyncDir;             // compare folder history [CSyncDir]
    TButtonState bbSelSyncDir;           // "Select backup directory"
    // "Delete only the oldest files to free at least this disk space:".
    TCheckBoxState cbFreeSpace;
    TEditState edSpace;                  // the size text
    // "Option for deleting security copies".
    TCheckBoxState cbSecAge;             // "Delete security copies older than"
    TRangeEdit reSecCount;               // 1 to 999
    TComboBoxState cbSecUnit;            // "weeks", "months", "years"
    // "Preserve security copies" / "Delete security copies".
    TControlState gbSecCopies;
    TEditState lbBakSec, lbSyncSec;      // "none" or the prefix and suffix lines
    TButtonState bbSecSettings;
    // "Options".
    TControlState gbOptions;
    TCheckBoxState cbRetainDirs;         // "Retain empty directories" (key EmptyDirs inverted)
    TCheckBoxState cbRecycle;            // "Use Trash"
    TCheckBoxState cbRetainRoot;         // "Retain empty root directories" (key EmptyRoot inverted)
    // "Log".
    TButtonState bbLogSettings;
    TEditState lbLogMode;
    TButtonState bbShowLog;              // "Show"
    // "Mail settings".
    TCheckBoxState cbSendMail;           // "Send mail"
    TButtonState bbMailEdit;             // "Edit"
    // Buttons.
    TButtonState bbLoad;                 // "Load cleanup task"
    TButtonState bbSave;                 // "Save cleanup task"
    TButtonState bbSaveAs;               // "Save cleanup task as new file"
    TButtonState bbSchedule;             // "Scheduled tasks"
    TButtonState bbStart;                // "Show and delete\r\nselected files" / "... directories"
    TButtonState bbClose;                // "Close"
    TButtonState bbVersion;              // "Version info"

    // ---- Task state ----
    QString CJobName;                    // cleanup task file; empty for an unsaved cleanup
    TDOptions DOptions;
    int AgeMode = 2;
    int CuAction = 0;                    // preset after-run action
    bool CuFtp = false;                  // the FTP page is chosen
    bool Loading = false;                // a task or the snapshot is being put in place

    // ---- Run state (the selection, the FTP cleanup and the runs) ----
    QStringList TypeList;                // the extensions of edTypes, refilled by every run
    TTextFilter BakFilter{false, true};  // security copies stored as files: backups
    TTextFilter SyncFilter{false, true}; // ... and synchronisations
    QString BakDirMask, SyncDirMask;     // folders of security copies; empty matches nothing

    // -- begin: task file members (CleanUpTaskFile.cpp) --
    // Reads the window's own settings from the program settings file, once
    // per window (nothing when a settings file is known already).
    void Init(const QString &AIniName);
    // Writes them into FIniName (nothing without one); a write error is
    // shown, the file stays as it was.
    void SaveToIni();
    // Reads a cleanup task file into the window (keeping the window's own
    // settings first unless a task is loaded already). Raises an exception
    // when the file cannot be read; the window then stays as it was.
    void LoadTask(const QString &FileName);
    // False when the file could not be written (reported); the task then
    // stays changed and keeps its previous file name.
    bool SaveTask(const QString &FileName);
    // The "SecOptions" value of the age option of security copies.
    int GetSecOptions();
    void SetSecOptions(int AValue);
    // The free-space target the size text gives; the default target when it
    // does not parse.
    int64_t SpaceSizeValue() const;
    // Shows ASize in the size text, in a form that reads back as ASize.
    void SetSpaceSize(int64_t ASize);
    // The size text from key SpaceSize of a task file (the default when
    // there is none; a value that is no size as it stands).
    void ReadSpaceSize(const TMemIniFile &AIni);
    // Keeps the window's own settings in DOptions, and brings them back
    // (the plain caption, no mail, "Retain empty root directories" off).
    void SaveDefaultOptions();
    void RestoreDefaultOptions();
    // 0 go on (saved or not needed), 1 not saved, 2 cancel.
    int ConfirmSaveChanges() { return AskToSaveChanges(); }
    // "Load cleanup task" (true when a file was loaded); "Save cleanup task"
    // and "Save cleanup task as new file" are the frame's SaveClick and
    // SaveTaskAs.
    bool OpenTask() { return LoadThroughDialog(); }
    // Keys of the task file loaded last without which it must not run
    // ([Cleanup] Directory, Mode and the values the mode needs); empty
    // when it has them all.
    QStringList MissingTaskKeys;

private:
    void SetTaskCaption(const QString &AFileName);
    TTaskFileCommands FileCommands() override;
    // DriveIdent := AMask with "?" appended when it has none; the hint of
    // the drive button follows.
    void SetDriveIdent(const QString &AMask);
    void SetDirectoryText(const QString &ADir, bool AHistory);
    void SetSyncDirText(const QString &ADir, bool AHistory);
    void SetNameFilter(bool ARegular, int AMode, const QString &AText);
    // The keys the program settings and task files share in [Cleanup].
    void ReadSharedKeys(const TMemIniFile &AIni);
    void WriteFilterKeys(TMemIniFile &AIni) const;

public:
    // -- end: task file members --

    // -- begin: window members (CleanUpWindow.cpp) --
    // Binds the controls' handlers and sets the defaults of a new window:
    // age older than 4 weeks, the
    // security age option off (6 months), no security copies chosen, the
    // directory page, no mail.
    void FormCreate();
    // The age choice (kCuAge...) on the radio buttons, the unit list and
    // the pages; out of range is "All". ANoChange: the task is not marked
    // changed.
    void SetAgeMode(int AMode, bool ANoChange);
    // The age choice the radio buttons and the unit list give.
    int AgeModeFromControls() const;
    void SetEditStatus(TEditStatus AStatus);
    // "Delete": captions and visibility of the groups that depend on it;
    // under security copies with the age option on the age choice becomes
    // "All" (also while a task is read: a task run without the window
    // selects what the window would show).
    void UpdateSubjectOptions();
    // The synchronisation mode (kCuSync...) on its radio buttons and page.
    void SetSyncMode(int AMode);
    int SyncMode() const;
    // The type selection (kCuTypes...) on its radio buttons; the list and
    // its button are enabled for "Only these" and "All except".
    void SetTypeMode(int AMode);
    int TypeMode() const;
    // "Retain empty root directories" is enabled only while "Retain empty
    // directories" is off.
    void UpdateRetainControls();
    // The location kind; switching to FTP on a shown window asks for the
    // FTP settings first (not while Loading). True when the location is
    // now on a server.
    bool SetFtpSource(bool AFtp);
    void UpdateSecTexts();
    void UpdateFilterText();
    void UpdateLogModeText();
    void UpdateDriveHint();
    // Where the view shows AControl (ScreenRectOf): its top-right corner.
    QPoint TopRightOf(const TControlState &AControl) const;

    // Shows the window's state: pages, subject options, texts; the task
    // counts as saved.
    void FormShow();
    // Whether the window may close: never during a run; else asks to save
    // a changed task (refused when that is cancelled).
    bool FormCloseQuery();
    // The log viewer closes, the window's own settings come back after a
    // task file, the directories join their histories.
    void FormClose();
    // Enables the window's commands as the settings allow; while a run is
    // under way none at all. The start button's run has them off from its
    // start to its end; another run calls it when RunActive is set and
    // again when it is cleared.
    void UpdateRunState();
    // A run is under way (RunActive, or the start button's run).
    bool CommandsOff() const { return RunActive || FButtonRun; }
    // The handlers of the buttons and of the controls whose change does
    // more than mark the task changed.
    void SelDirClick();
    void VolumeClick();
    void AccountClick();
    void FtpClick();
    void DriveIdClick();
    // "Types to be deleted": true when the list was confirmed.
    bool TypesClick();
    void FilterClick();
    void SelSyncDirClick();
    void SecSettingsClick();
    void LogSettingsClick();
    void ShowLogClick();
    void SendMailClick();
    void MailEditClick();
    void ScheduleClick();
    void VersionClick();
    void CloseClick();
    // F1: the window's help page.
    void HelpKey();
    // The mail dialog for the task; true on OK (MailData, MailMode set).
    bool RunMailDialog();
    // What "Show and delete selected ..." starts: StartBtnClick (tests put
    // their own); unset, the button does nothing.
    std::function<void()> OnStart;
    // Brings the shown window to the front (the end of a run).
    std::function<void()> OnToFront;

private:
    // The controls' handlers, bound once by FormCreate.
    void BindHandlers();
    // Set while the start button's run is under way.
    bool FButtonRun = false;
    // A change by the user marks the task changed.
    void MarkChanged();

public:
    // -- end: window members --

    // -- begin: selection members (CleanUpScan.cpp) --
    // Age parameters of AAgeMode (kCuAge...): the description ("Only files
    // older than ...", "All files"), AgeSel (0 all, 1 older, 2 since) and
    // the limit in UTC seconds (a local date converted as UnixOfLocalTime
    // does, so a file's age is judged by the user's midnight).
    void GetAgeSelection(int AgeMode, QString &Text, int &AgeSel, int64_t &DateLimit) const;
    // The security-copy age limit of GetSecOptions, in the frame of
    // GetSecCopyUnixDate (dates in names, no zone conversion).
    int64_t GetSecCopyLimit();
    // Rebuilds BakFilter, SyncFilter, BakDirMask and SyncDirMask from
    // BakSec, SyncSec and the subject.
    void BuildSecCopyRecognisers();
    // TypeList from the types text: upper case, blanks trimmed.
    void RefillTypeList();
    // The scan of a run: the recognisers and the type list rebuilt, then
    // the open folder ARoot (named ADir in the list) walked in the origin
    // form (subject files, synchronisation with the source: each drive
    // folder against its drive) or once in the plain form. The number of
    // drive folders found (1 in the plain form); 0 in the origin form when
    // none was found. Compare folders that could not be used are in
    // MissingCompareDirs afterwards.
    int ScanCleanupSelection(const TPinnedDir &ARoot, const QString &ADir, int64_t DateLimit, int64_t SecLimit,
                             int AgeSel, TFileTransferList &List, int &Count);
    // The walk of the open folder AFolder, which is Base/RelPath, into List,
    // counting the selected files (or root directories) in Count. Every
    // subfolder is opened from its open parent without following a link;
    // paths in List only name the entries. Never enters another file
    // system, and leaves out lost+found and the Trash folders at the top of
    // a file system. A root whose compare folder (SyncDir while
    // synchronisation is on) cannot be listed is not scanned: the folder
    // is added to MissingCompareDirs.
    void ScanCleanupDir(const TPinnedDir &AFolder, const QString &Base, const QString &SyncDir,
                        const QString &RelPath, int64_t DateLimit, int64_t SecLimit, int TypeMode, int AgeSel,
                        int DirMode, TFileTransferList &List, int &Count);
    bool IsOldSecurityCopy(const QString &Name, int64_t Limit) const;
    bool IsOldSecurityDir(const QString &Name, int64_t Limit) const;
    // Only "does not exist" counts as missing; another error keeps the file.
    static bool IsMissingInSyncDir(const QString &SyncDir, const QString &RelPath, const QString &Name);
    // S with every digit from the 0-based position FromPos on replaced by "?".
    static QString MaskDigits(const QString &S, int FromPos);
    // The free-space target: only the oldest files up to and including the
    // one with which their sizes reach ATarget bytes stay in AList (none
    // for a target of 0); folders, roots and targets stay.
    static void ApplyFreeSpaceTarget(TFileTransferList &AList, int64_t ATarget);
    // Compare folders of the last scan that were missing, not mounted,
    // unreadable or no absolute path: nothing was scanned against them.
    QStringList MissingCompareDirs;
    // What the local and the FTP walk share: whether files are compared
    // with a compare folder; the compare folder ready for existence tests
    // (a label path resolved), false when it cannot be used; whether the
    // type of compare name AName passes; the directory mode of a subfolder
    // AName of a folder in mode ADirMode.
    bool ComparesWithSyncDir() const;
    static bool UsableCompareDir(QString &ADir);
    bool TypePasses(const QString &AName, int TypeMode) const;
    int SubDirMode(int ADirMode, const QString &AName, int64_t SecLimit) const;
    // The ftTarget entry of compare folder ASource (AFolder: the drive
    // folder it belongs to) followed by AWalk's entries; the entry goes
    // again when the walk could not use the compare folder.
    void ScanAgainstSource(TFileTransferList &List, const QString &ASource, const QString &AFolder,
                           const std::function<void()> &AWalk);
    // -- end: selection members --

    // -- begin: ftp members (CleanUpFtp.cpp) --
    // One FTP cleanup, FTP connected and in the task's folder; the
    // connection is closed afterwards.
    TBuResult RunFtpCleanup(bool Prompt, bool Quiet, int WtDel);
    // The scan of a run from the connection's folder: the recognisers
    // (security copies only under that subject) and the type list rebuilt,
    // then the origin form (each drive folder against its drive) or the
    // plain form. The number of drive folders found, as
    // ScanCleanupSelection.
    int ScanFtpCleanupSelection(int64_t DateLimit, int64_t SecLimit, int AgeSel, TFileTransferList &List, int &Count);
    // The walk of RemotePath (local names, "/"-separated) below the
    // connection's folder, which stands in its parent (in the start folder
    // when RemotePath is empty) and is back there afterwards. Sources are
    // paths below the start folder in local names, the names every
    // connection operation takes.
    void ScanFtpCleanupDir(const QString &SyncDir, const QString &LocalRel, const QString &RemotePath,
                           int64_t DateLimit, int64_t SecLimit, int TypeMode, int AgeSel, int DirMode,
                           TFileTransferList &List, int &Count);
    // Deletes the selected files from the connection's folder down, then
    // the emptied folders. A folder that cannot be entered makes its files
    // errors; nothing of another folder is deleted by name. An emptied
    // folder the server keeps is an error; the server's top folder and the
    // account's login folder never go. A folder the server cannot list is
    // an error of its own; the deletion goes on.
    void DeleteSelectedFtpFiles(TFileTransferList &List, int &Files, int &Errors);
    // Deletes the selected root directories below the connection's folder
    // with everything in them (their files counted in Files); one that
    // keeps a file is an error, also when the root directory itself stays,
    // and so is one the server cannot list; the others are still handled.
    void DeleteSelectedFtpDirs(TFileTransferList &List, int &Dirs, int &Errors, int &Files);
    // Set when a walk could not return to a folder it left: the rest would
    // be listed in the wrong place, so the walk ends there.
    bool FtpScanLost = false;
    // The entries the last FTP walk refused (names that would lead out of
    // their folder, folders nested too deeply), as error texts: nothing
    // below them is selected, and the run reports each as an error.
    QStringList FtpScanErrors;
    // -- end: ftp members --

    // -- begin: run members (CleanUpRun.cpp) --
    // One cleanup of a local or network folder (confirmation when Prompt,
    // no window when Quiet, WtDel seconds of the final status page).
    TBuResult RunLocalCleanup(bool Prompt, bool Quiet, int WtDel);
    // Deletion to the Trash (a failed move is an error, never a deletion)
    // or for good; Errors counts every failed file and folder. The list's
    // paths below Base only name the entries: each is reached from the open
    // cleanup folder ARoot, every folder on the way opened without following
    // a link, and removed from its open folder.
    void DeleteSelectedFiles(const TPinnedDir &ARoot, const QString &Base, TFileTransferList &List, int &Errors,
                             int &Files, bool Recycle);
    void DeleteSelectedDirs(const TPinnedDir &ARoot, const QString &Base, TFileTransferList &List, int &Errors,
                            int &Files, int &Dirs, bool Recycle);
    // Deletes the files of the entry AName of AParent (shown as AShown) and
    // its subfolders (and the folders when DelRoot); ATop: AName is the root
    // directory chosen, which goes itself when it is a link. False when
    // anything failed.
    bool DeleteCleanupTree(const TPinnedDir &AParent, const QString &AName, const QString &AShown,
                           const QString &Base, int &Errors, int &Files, bool DelRoot, bool ATop);
    // Removes the empty folders below the open folder AFolder (Base/Rel; its
    // open parent AParent, none for the cleanup folder) and AFolder itself
    // when DelThis; true when it counts as empty. A link is content.
    bool RemoveEmptyDirectories(const TPinnedDir &AFolder, const TPinnedDir *AParent, const QString &Base,
                                const QString &Rel, int &Errors, bool DelThis);
    // Starts: the unattended run of task file tn, the Start button, and the
    // window opened for a new cleanup, a folder, a server or a task file
    // (each returns CJobName afterwards).
    TBuResult StartClean(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
    void StartBtnClick();
    QString CleanUpNew(const QString &BuTask);
    QString CleanupDir(const QString &AVerz, const QString &DriveId);
    QString CleanupFtp(const TFtpParams &AFtpPar, const QString &DriveId);
    QString CleanupTask(const QString &CleanFile);

    // The steps the local and the FTP run share, in their order. One run's
    // parameters, texts, counters and outcome:
    struct TCleanupRun {
        bool Prompt = false, Quiet = false;
        int Wait = 0;            // of the final status page
        // The selection.
        QString AgeText;         // "Only files older than ...", "All files"
        int AgeSel = 0;
        int64_t DateLimit = 0;   // UTC seconds
        int64_t SecLimit = 0;    // in the frame of the dates in names
        QString TypesText;       // "all", "of type ...", "except for types ..."
        QString SyncText;        // "will be synchronized with ...", or empty
        int Found = 1;           // drive folders found; 0: nothing to compare with
        int Count = 0;           // selected files (root directories)
        // What happens.
        bool Proceed = false;    // something is deleted
        QString Reason;          // why not
        QString Title;           // "Cleanup task: name" or "Cleanup"
        bool Recycle = false;    // moved to the Trash, not deleted
        int Files = 0, Dirs = 0, Errors = 0;
        QString Status;          // of the line "  Status: ..."
        QString StatusLine;      // the last line of a deletion (the mail's text)
        bool MailError = true;
        int PageResult = 0;      // of the status page
        bool Reported = false;   // the log and the mail report have begun
    };
    // The run's parameters: the selection's age, security-copy limit and
    // types (TypeList refilled), the wait of the status page.
    void PrepareCleanupRun(TCleanupRun &ARun, bool Prompt, bool Quiet, int WtDel);
    // The status window of the scan (not when Quiet), and its end: true
    // when the user cancelled the scan (exit code 5, RunFailure says so).
    void OpenScanStatus(bool Quiet);
    bool CloseScanStatus(bool Quiet);
    // Whether the user stopped the scan; never in a quiet run, which has no
    // status window (its flag may be left from an earlier scan).
    bool CleanupScanStopped() const;
    // After the scan: a compare folder could not be used (RunFailure names
    // it, exit code 3); the run then deletes nothing.
    bool CompareDirMissing();
    bool ScanQuiet = false;
    // "will be synchronized with source directory", "... with \"dir\"" or
    // empty.
    QString CleanupSyncText() const;
    // Whether the run deletes, and otherwise why not (ARun.Proceed,
    // ARun.Reason): the confirmation window when prompting (ASource: the
    // location as the window shows it; AViewFiles: files can be opened from
    // it), else whatever was selected. No drive folder to compare with is
    // a failure of the run (exit code 6, the mail's error flag).
    void ConfirmCleanup(TCleanupRun &ARun, TFileTransferList &AList, const QString &ASource, bool AViewFiles);
    // The start lines of the log and the mail report (StartTime now).
    void BeginCleanupReport(TCleanupRun &ARun);
    // The directory line (mail and log) and the mode and selection lines.
    void WriteCleanupHeader(const TCleanupRun &ARun, const QString &ADirectory);
    // The deletion with the progress window (ADestination shown), its status
    // page, the error summary and the closing lines, all under one catch.
    // ADelete deletes and counts into ARun; it returns an empty text, or the
    // status when the deletion could not start (it sets the exit code; no
    // status page then).
    void RunCleanupDeletion(TCleanupRun &ARun, const QString &ADestination,
                            const std::function<QString(TCleanupRun &)> &ADelete);
    // The end: the reason of a run that deleted nothing, the mail report;
    // the after-run action of the status page (brOK without one).
    TBuResult EndCleanupRun(TCleanupRun &ARun);
    // An exception that ended a run (called in its catch), exit code 4.
    // Before the log began it is the run's failure (RunFailure, brError: the
    // start logs and mails it); afterwards the log and the mail report end
    // with "Unexpected error".
    TBuResult FailCleanupRun(TCleanupRun &ARun);
    // The error line and status of an exception that ended the run's work.
    void LogUnexpectedCleanupError(TCleanupRun &ARun);
    // The progress of entry AIndex of ACount: status line 1 AStatus, the
    // bars, the main window's progress info and the elapsed time.
    void ShowCleanupProgress(const QString &AStatus, int AIndex, int ACount);
    // A failed deletion: an error line of group "C" (AText with the path,
    // AError the system's or the server's text).
    void LogCleanupError(const QString &AText, const QString &APath, const QString &AError);
    // Why the last run ended before its deletion (a box or the log says
    // so); its exit code is set.
    QString RunFailure;
    // The message of a local run that ended with brError (sets exit code 3
    // when the run gave none).
    QString LocalFailureText();
    // The same for an FTP run (AConnected: the connection was made; exit
    // code 3 when it failed).
    QString FtpFailureText(bool AConnected);
    // The view shown modally; the task file saved in it.
    QString ShowModally();
    // What a new cleanup starts with: no task file, the default log mode.
    void PrepareNewCleanup(const QString &DriveId);
    // -- end: run members --
};

// ---- The module's entry points (CleanUpEntry.cpp) ----
// The window is made on first use (FormCreate, Init with IniName, then
// OnCreated, where the view attaches itself) and lives until the program
// ends.
using TCleanUpModule = TTaskKindModule<TCleanUpDialog>;
TCleanUpModule &CleanUpModule();
// The window, when made already.
TCleanUpDialog *CleanUpDialogInstance();
TBuResult RunCleanupTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
// The window for a new cleanup (from backup task BuTask) or task file
// CleanFile: the task file saved in it, or empty. Nothing happens while
// the window is shown already (it comes to the front).
QString NewCleanupTask(const QString &BuTask);
QString EditCleanupTask(const QString &CleanFile);
void ResetCleanupDialogPosition();
// At program end: the window's own settings written once (never a task
// that is loaded).
void SaveCleanupSettings();
void FreeCleanUpDialog();

} // namespace vl
