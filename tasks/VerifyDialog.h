// The verify window's logic without widgets: one verify task (where the
// backup lies and in which form, what it is compared with, which files,
// how encrypted files are unlocked, which security copies are left out,
// log and mail), its task file (".vfj") and the window's own settings in
// the program settings file. The same object, never shown, runs verify
// task files unattended. Each setting lives in the state object of the
// control that shows it, so a task run without a window behaves as one
// started from the window.
//
// The methods are spread over files by topic; each section names its file.
#pragma once

#include "backup/model/MailSettings.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "backup/run/MainServices.h"
#include "engine/FtpUtils.h"
#include "tasks/AgeFilter.h"
#include "tasks/TaskKindFrame.h"
#include "ui/ControlState.h"
#include "ui/History.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TTaskHost;
class TCopyThread;
class TEncryption;
class TExtFtp;
class IRunControl;
struct TTaskFileCommands;
class TMemIniFile;
class TZipRead;

// The window's own settings while a task file is loaded.
struct TVOptions {
    QString Source, ZBase, Dest;
    int32_t RAMode = 0, TmCount = 1, PMode = 0, BuMode = 0;
    TDateTime Date = 0;
    bool DIgnore = false, FiSuffix = false, SySuffix = false; // kept for the record's layout; unused here
    bool Org = true, RegExp = false, UnPack = true, Decrypt = false;
    TSecSettings Bak, Sync;
    TFilterMode FilterMode = TFilterMode::fmOff;
    QString DrvId, FilterString;
    TFtpParams FFtpPar;
    bool Ftp = false; // the location: an FTP server
};

// The counters of one run: every selected file, reference files not
// found (and files skipped at a password prompt), failed comparisons (and
// other errors of the run).
struct TVerifyCounters {
    uint32_t Examined = 0;
    uint32_t Missing = 0;
    uint32_t Errors = 0;
};

// The walks differ in their error entries and log lines.
enum class TVerifyWalk { vwSeparate, vwZipDir, vwSingleZip, vwFtp };

// One file being compared with its reference.
struct TVerifyItem {
    QString Backup;      // the backup file (local path, or the name on the server)
    QString Shown;       // how prompts, log lines and error entries name it
    QString Reference;   // the reference file it is compared with
    int64_t Size = 0;
    bool Compressed = false, Zip = false, Encrypted = false;
};

// Results of one file besides the comparison's own codes.
inline constexpr int kVerifyNotFound = -1;
inline constexpr int kVerifySkipped = -2;

// Verify modes.
inline constexpr int kVerifySeparate = 0;
inline constexpr int kVerifyZipPerDir = 1;
inline constexpr int kVerifySingleZip = 2;

class TVerifyDialog : public TTaskKindFrame {
public:
    explicit TVerifyDialog(TTaskHost &ABackupForm);
    ~TVerifyDialog() override;

    // ---- Controls (captions as the user sees them) ----
    // "Verification of": "Separated files", "Zip archives per directory",
    // "Single zip archive".
    TRadioButtonState rbSeparate, rbZipDir, rbZipSingle;
    // "Local or network directory" / "FTP server directory".
    TRadioButtonState rbLocal, rbFtp;
    TPageControlState pcLocation;        // 0 local, 1 FTP
    THistoryCombo cbSource;              // backup location history [VSource]
    TButtonState bbVolume;               // "Replace mount point by volume label"
    TButtonState bbAccount;              // "Connect to network resource using different credentials"
    TButtonState bbSelSource;            // "Select backup directory"; Tag 0 folder image, 1 zip image
    TEditState edtFtp;                   // read-only FTP address
    TButtonState bbFtp;                  // "FTP connection"
    // "Compare to": "Source directory" / "Selected directory".
    TControlState gbCompare;
    TRadioButtonState rbtOrigin, rbtSelect;
    TButtonState bbDriveId;              // "Settings" (drive identifier)
    TControlState lbDriveNote;           // "Only available if the backup destination was separated by drives"
    THistoryCombo cbDest;                // compare folder history [VDestination]
    TButtonState bbSelDest;              // "Select destination directory"
    TCheckBoxState UnpackCB;             // "Examine compressed single files"
    TCheckBoxState cbDecrypt;            // "No decryption of *.enc files"
    // "Exclude security copies from verification".
    TControlState gbSecCopies;
    TEditState lbBakSec, lbSyncSec;      // "from backup:" / "from synchronization:" texts
    TButtonState bbSecSettings;
    // "Age of files".
    TRadioButtonState rbAgeAll, rbAgeNewer, rbAgeSince, rbAgeOlder, rbAgeBefore, rbAgeDate;
    TPageControlState pcAge;             // 0 period (count and unit), 1 date
    TControlState tsAgePeriod, tsAgeDate;
    TRangeEdit reCount;                  // 1 to 999
    TComboBoxState cbUnit;               // "days", "weeks", "months", "years"
    TDateTimePickerState dpDate;
    // "File filter".
    TEditState lbFilter;                 // the filter's description
    TButtonState bbFilter;
    // "Log".
    TButtonState bbLogSettings;
    TEditState lbLogMode;
    TButtonState bbShowLog;              // "Show"
    // "Mail settings".
    TCheckBoxState cbSendMail;           // "Send mail"
    TButtonState bbMailEdit;             // "Edit"
    // Buttons.
    TButtonState bbLoad;                 // "Load verify task"
    TButtonState bbSave;                 // "Save verify task"
    TButtonState bbSaveAs;               // "Save verify task as new file"
    TButtonState bbSchedule;             // "Scheduled tasks"
    TButtonState bbPassword;             // "Password"; Tag 1 while a fixed password is set
    TButtonState bbStart;                // "Verify files"
    TButtonState bbClose;                // "Close"
    TButtonState bbVersion;              // "Version info"

    // ---- Task state ----
    QString LastSource;                  // where choosing a backup starts
    QString VJobName;                    // verify task file; empty for an unsaved task
    QString ZipBase;                     // folder the archive was last chosen in (mode 1)
    QString DefPwd;                      // fixed password of the task
    TTextFilter FFilter{false, true};    // security-copy file exclusion
    TVOptions VOptions;
    int VerifyMode = kVerifySeparate;
    int AgeMode = 0;
    int VfAction = 0;                    // preset after-run action
    bool VfFtp = false;
    bool LoadingTask = false;

    // ---- Run state (the walks, the FTP walk and the runs) ----
    QString CryptPwd;                    // password in use; empty when none is known
    int KeyMode = 0;                     // key mode of the archive being read
    std::shared_ptr<TEncryption> Decryption; // built from CryptPwd; freed before and after every run
    std::shared_ptr<TCopyThread> CompThread; // comparison of the current file
    TZipRead *RZip = nullptr;            // reader of the single-zip walk (cancel target)
    int TotalFiles = 0;                  // the pre-count: base of the total progress
    int64_t FSize = 0;                   // size of the item being compared
    QString BakDirMask, SyncDirMask;     // security-copy folder masks; empty excludes nothing
    bool ZipEnc = false;                 // FTP: every file is tried with the password

    // -- begin: task file members (VerifyTaskFile.cpp) --
    // Reads the window's own settings from the program settings file; once
    // per program run, after FormCreate.
    void Init(const QString &AIniName);
    // Writes them into FIniName (nothing without one); a write error is
    // shown, the file stays as it was.
    void SaveToIni();
    // Reads a verify task file into the window (keeping the window's own
    // settings first unless a task is loaded already). Raises an exception
    // when the file cannot be read or was cut short (ETaskFileInvalid); the
    // window then stays as it was.
    void LoadFromFile(const QString &FileName);
    // Raises ETaskFileInvalid when the task file lacks a key a run needs:
    // the backup and the folder to compare with; or holds an age Mode that
    // does not read. Other keys take their defaults.
    static void CheckRunKeys(const QString &FileName);
    // False when the file could not be written (reported); the task then
    // stays changed and keeps its previous file name.
    bool SaveToFile(const QString &FileName);
    // 0 go on (saved or not needed), 1 not saved, 2 cancel.
    int ConfirmSaveChanges() { return AskToSaveChanges(); }
    // "Load verify task" (true when a file was loaded); "Save verify task"
    // and "Save verify task as new file" are the frame's SaveClick and
    // SaveTaskAs.
    bool OpenTask() { return LoadThroughDialog(); }

private:
    void SetTaskCaption(const QString &AFileName);
    TTaskFileCommands FileCommands() override;
    // DriveIdent := AMask with "?" appended when it has none; the hint of
    // the drive button follows.
    void SetDriveIdent(const QString &AMask);
    void SetSourceText(const QString &ASource, bool AHistory);
    void SetDestText(const QString &ADest, bool AHistory);
    // "Source directory" or "Selected directory".
    void SetOrigin(bool AOrigin);
    void SetNameFilter(bool ARegular, int AMode, const QString &AText);

public:
    // -- end: task file members --

    // -- begin: walks members (VerifyWalks.cpp) --
    // The age choice of the window as a filter ("Only files ..." or "All
    // files").
    TAgeFilter GetAgeLimit() const;
    // The walks; ASubDir empty at the top call.
    void VerifySeparateFiles(const QString &ABackupRoot, const QString &ARefRoot, const QString &ASubDir,
                             const TAgeFilter &AAge, TVerifyCounters &ACount);
    void VerifyZipsPerDirectory(const QString &ABackupRoot, const QString &AZipName, const QString &ARefRoot,
                                const QString &ASubDir, const TAgeFilter &AAge, TVerifyCounters &ACount);
    // Resets ACount itself.
    void VerifySingleZip(const QString &ADir, const QString &AZipName, const QString &ARefRoot,
                         const TAgeFilter &AAge, TVerifyCounters &ACount);
    // Pre-counts for TotalFiles.
    int CountSeparateFiles(const QString &ABackupRoot, const TAgeFilter &AAge);
    int CountZipEntries(const QString &ABackupRoot, const QString &AZipName, const TAgeFilter &AAge);
    // 3 no such archive, 1 readable, else the password prompt's result.
    int CheckZipPassword(const QString &ADir, const QString &AZipName);
    // Makes the compare folder reachable; false (logged, an error counted)
    // when it is not there.
    bool CheckCompareDirectory(QString &ADir, bool AQuiet, TVerifyCounters &ACount);
    // A folder of the backup that could not be read (ACode the listing's
    // result): logged with its reason, an error counted.
    void ReportUnreadableFolder(const QString &ADir, uint32_t ACode, TVerifyCounters &ACount);
    // A backup folder of which no file was selected: the log line that
    // says why (AEmpty: the folder holds nothing at all).
    void NoteNothingSelected(const QString &ADir, bool AEmpty);
    // Runs CompThread to its end: its code, and its message in AErrorText.
    int RunCompareThread(QString &AErrorText);
    void CompareProgress(int AAction, int64_t ACount);
    // Status lines: "n files verified" and "n files not found - m errors".
    static QString VerifiedCountText(uint32_t AExamined);
    static QString NotFoundAndErrorsText(uint32_t AMissing, uint32_t AErrors);
    // What the FTP walk shares with the local walks:
    // The password for an encrypted item while none is known: the fixed
    // one, else asked (AWrongPassword: after a wrong one). 1 a password is
    // set in CryptPwd (Decryption is the caller's), 2 cancelled (the run
    // is stopped), else skipped.
    int AskFilePassword(const QString &AShown, bool AWrongPassword);
    // The outcome of one selected file (AResult 0, kVerifyNotFound,
    // kVerifySkipped or a failure code; ACancelled: Cancel at the prompt):
    // the counters (errors; the caller counted missing files), the log
    // lines, the error entry of group "V", then the progress after a file.
    void ReportVerifyOutcome(TVerifyWalk AWalk, const TVerifyItem &AItem, int AResult, const QString &AErrorText,
                             bool ACancelled, TVerifyCounters &ACount);
    // The progress after a file: prompt, status lines, bars, main window.
    void ShowVerifyProgress(const QString &AStatusWord, const QString &APath, int64_t ASize,
                            const TVerifyCounters &ACount);
    // Pause and cancel of the progress window reach the comparison and the
    // archive reader through this.
    IRunControl *RunControl();

private:
    // The OnReadDirStatus handler of the zip readers: each text as the
    // progress prompt.
    void ZipDirectoryStatus(int32_t AValue, const QString &AText);
    class TVerifyControl;
    std::shared_ptr<TVerifyControl> FVerifyControl;
    // Opens an archive and reads its directory (asking again after a wrong
    // password); false when it cannot be read (an error, logged and
    // counted) or the user cancelled (the run is stopped).
    bool OpenVerifyZip(const QString &APath, std::unique_ptr<TZipRead> &AZip, TVerifyCounters &ACount);
    // Entry AIndex of AZip compared with AReference: its result.
    int VerifyZipEntry(TZipRead &AZip, int AIndex, TVerifyWalk AWalk, const QString &AShown,
                       const QString &AReference, TVerifyCounters &ACount);
    QByteArray FZipPwd;                  // the password the current archive reader has

public:
    // -- end: walks members --

    // -- begin: ftp members (VerifyFtp.cpp) --
    // One verification on FTP, connected and in the task's folder; the
    // connection is disconnected at the end (the caller frees it).
    TBuResult VerifyFtp(bool Prompt, bool Quiet, int Wait);
    void VerifyFtpDirectory(const QString &ARefRoot, const QString &ARefSub, TVerifyCounters &ACount,
                            const TAgeFilter &AAge, const QString &ARemoteSub);
    int CountFtpFiles(const TAgeFilter &AAge);
    int RunFtpCompareThread(QString &AErrorText);

private:
    // One selected server file of the current folder ADir: password,
    // comparison (asked again after a wrong password), outcome.
    void VerifyFtpFile(const TVerifyItem &AItem, const QString &ADir, TVerifyCounters &ACount);
    // One comparison of AItem through CompThread, decrypted with ACrypt.
    int CompareFtpFile(const TVerifyItem &AItem, TEncryption *ACrypt, QString &AErrorText);
    // The pre-count of the current server folder (ADepth levels below the
    // walk's start) and its subfolders, -1 when a listing failed; the walk
    // reports what it leaves out.
    int CountFtpLevel(const TAgeFilter &AAge, int32_t ADepth = 0);
    // An entry the walk will not use (AText names it): an error of the run.
    void ReportFtpEntryError(const QString &AText, TVerifyCounters &ACount);
    // Whether server file AName of reference name AReference and time
    // ATime (Unix seconds) is verified.
    bool FtpFileSelected(const QString &AName, const QString &AReference, int64_t ATime,
                         const TAgeFilter &AAge) const;
    // A server folder that cannot be entered or listed: an error of the
    // run (APattern names AFolder).
    void ReportFtpFolderError(const QString &APattern, const QString &AFolder, TVerifyCounters &ACount);
    // The drive a server folder AName stands for (empty: no drive folder),
    // also where a backup's name change wrote it.
    QString DriveOfServerFolder(const QString &AName) const;
    // FindDriveFolder for the server folder ADir, the same way.
    bool FindServerDriveFolder(const QString &ADir, QString &ADrive, QString &ARest) const;
    // The connection is gone: an error of the run, which stops.
    void FtpConnectionLost(TVerifyCounters &ACount);
    // Brings the connection back to ADir (AUp: one level up from it);
    // false, the connection reported lost, when it cannot get there.
    bool ReturnToFtpDir(const QString &ADir, bool AUp, TVerifyCounters &ACount);

public:
    // -- end: ftp members --

    // -- begin: window members (VerifyWindow.cpp) --
    // Binds the controls' handlers and sets the defaults of a new window.
    void FormCreate();
    void FormShow();
    // Whether the window may close: never during a run; else asks to save
    // a changed task (refused when that is cancelled).
    bool FormCloseQuery();
    // The window's own settings come back after a task file was used; the
    // passwords are forgotten.
    void FormClose();
    // Mode's controls; a zip mode chooses "Selected directory", and the
    // user's change to one on a shown window asks for the archive unless
    // the location names an existing file. AInitial: the task is not
    // marked changed.
    void SetVerifyMode(int AMode, bool AInitial = true);
    // The controls of VerifyMode, without asking for an archive or marking
    // the task changed.
    void ShowVerifyMode();
    // Enables the window's commands as the task's settings allow; while a
    // run is under way (RunActive) none at all, so no second start, load or
    // close frees what the run still uses. The run calls it when RunActive
    // is set and again when it is cleared.
    void UpdateRunState();
    // The location kind; switching to FTP on a shown window asks for the
    // FTP settings first. True when the location is now on a server.
    bool SetFtpSource(bool AFtp);
    void SetAgeMode(int AMode, bool ANoChange);
    void SetEditStatus(TEditStatus AStatus);
    // Keeps the window's own settings in VOptions, and brings them back.
    void SaveOptions();
    void RestoreOptions();
    void UpdateSecTexts();
    void UpdateFilterText();
    void UpdateLogModeText();
    void UpdatePasswordButton();
    void UpdateDriveHint();
    void UpdateCompareControls();
    // Where the view shows AControl (ScreenRectOf): its corners.
    QPoint TopRightOf(const TControlState &AControl) const;
    QPoint TopLeftOf(const TControlState &AControl) const;
    // Brings the shown window to the front (the end of a run).
    std::function<void()> OnToFront;
    // The fixed password was set or cleared (bbPassword's Tag changed).
    std::function<void()> OnPasswordChanged;

    // A location whose archive name is a pattern ("VL-Zip-*.zip", from a
    // zip name with a date placeholder): it names no archive to verify.
    static bool IsArchivePattern(const QString &ALocation);
    // The newest file the pattern's name matches in its folder (full
    // path), empty when none does.
    static QString NewestMatchingArchive(const QString &APattern);

    // The handlers of the buttons and of the controls whose change does
    // more than mark the task changed.
    void SelSourceClick();
    void VolumeClick();
    void AccountClick();
    void FtpClick();
    void SelDestClick();
    void DriveIdClick();
    void SecSettingsClick();
    void FilterClick();
    void LogSettingsClick();
    void ShowLogClick();
    void SendMailClick();
    void MailEditClick();
    void PasswordClick();
    void ScheduleClick();
    void VersionClick();
    void CloseClick();
    // F1: the window's help page.
    void HelpKey();
    // The age choice the radio buttons and the unit list give.
    int AgeModeFromControls() const;
    // The mail dialog for the task; true on OK (MailData, MailMode set).
    bool RunMailDialog();
    // -- end: window members --

    // -- begin: run members (VerifyRun.cpp) --
    // One verification of a local or network backup; AReason 1 backup not
    // found, 2 compare folder not found (then brError, nothing logged).
    TBuResult VerifyLocal(bool Prompt, bool Quiet, int &AReason, int Wait, int AMode);
    void WriteCompareHeader(const QString &ASource, const QString &ARefDir, bool AZip);
    // What the FTP run shares with the local one: the title of a run, the
    // final status page (the page's result; AStatusText and AMailError
    // set, the exit code too), the end of the run (its result).
    QString VerifyRunTitle() const;
    int ShowVerifyStatus(bool AFound, const TVerifyCounters &ACount, int AWait, QString &AStatusText,
                         bool &AMailError);
    TBuResult EndVerifyRun(int APageResult, const TVerifyCounters &ACount, const QString &AStatusText,
                           bool AMailError, bool APrompt);
    // Starts.
    TBuResult StartVerify(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode);
    void bbtStartClick();
    QString VerifyNew(const QString &BuTask);
    QString VerifyDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                      const QString &DriveId, int DestMode, bool UnComp);
    QString VerifyFTP(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest, const QString &DriveId);
    QString VerifyTask(const QString &VerFile);
    // The auto-close time of the final status page for the run's
    // interaction (the FTP run too).
    int StatusPageWait(bool APrompt, bool AQuiet, int AWait) const;

private:
    // The security copies a run leaves out: FFilter (files), BakDirMask
    // and SyncDirMask (folders).
    void BuildSecCopyFilter();
    // The window's settings for a new task from a backup (VerifyDir,
    // VerifyFTP); ADest empty compares with the source folders.
    void PrepareNewTask(const QString &BuTask, const QString &ADest, const QString &DriveId);
    // Shows the window modally; the task file it holds then.
    QString ShowModally();

public:
    // -- end: run members --
};

// ---- The module's entry points (VerifyEntry.cpp) ----

using TVerifyModule = TTaskKindModule<TVerifyDialog>;
TVerifyModule &VerifyModule();
// The window, or null before the first entry point created it.
TVerifyDialog *VerifyDialogInstance();
TBuResult RunVerifyTask(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode);
QString VerifyBackupDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                        const QString &DriveId, int DestMode, bool UnComp);
QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                        const QString &DriveId);
QString NewVerifyTask(const QString &BuTask);
QString EditVerifyTask(const QString &VerFile);
void SaveVerifySettings();
void ResetVerifyDialogPosition();
// Frees the window (program end, tests).
void FreeVerifyDialog();

} // namespace vl
