// The task a run is started on (TTaskHost): the settings of the task
// (TBackupTaskModel) with what keeps them whole and what a run asks of
// whoever holds them (IRunHost): reading and writing the task file, the
// option rules that clear an option the destination, method or mode
// excludes, the source entries' counts and totals, the setting checks, and
// the start of a job (each job a fresh TBackupRun). It shows no page and
// takes no command: a run without a window uses this object alone; the
// task editor (TBackupForm, backup/editor/BackupForm.h) builds on it.
//
// The rules act on state objects of the controls that show the settings
// (pnZip, pcMethod, ...): the same objects whether or not a view shows
// them, so a task run without a window behaves as one run from the
// editor. The view-only reactions to a loaded task (the editor's pages)
// are the virtual hooks at the end.
#pragma once

#include "backup/run/BackupRun.h"
#include "backup/model/BackupTaskModel.h"
#include "backup/model/BackupTypes.h"
#include "ui/ControlState.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

struct TFileInfo;
class TTextFilter;
class TUnicodeIniFile;

// Pages of pcMethod.
inline constexpr int kMethodPageFiles = 0;
inline constexpr int kMethodPageZip = 1;

// The file count of a preview folder line whose folder is missing or
// cannot be listed.
inline constexpr int kPreviewDirUnreadable = -1;

class TTaskHost : public TBackupTaskModel, public TRunRequest, public IRunHost {
public:
    TTaskHost();
    ~TTaskHost() override;
    TTaskHost(const TTaskHost &) = delete;
    TTaskHost &operator=(const TTaskHost &) = delete;

    // ---- Editor state ----
    TEditStatus EditStatus = TEditStatus::esNew;
    TACaptionType ACaptType = TACaptionType::ctNew;
    bool UpdateBusy = false;
    TTimePeriod NewPeriod;
    // NewPeriod of a new task.
    void ResetNewPeriod();
    int IncludeItem = -1;
    int ExcludeItem = -1;

    // Controls that show settings of the task in another form.
    TRadioButtonState rbFtp;
    TRadioButtonState rbWin;
    TRadioButtonState rbDrives, rbOrigin, rbOneDir, rbRoot; // DestMode 0..3
    TRadioButtonState rbOneZip, rbZipRoot, rbZipDir, rbZipOrg; // DestMode 4..7
    TRadioButtonState rbSingle;
    TRadioButtonState rbZip;
    TPageControlState pcMethod;
    TButtonState FilterBtn;

    // ---- Controls the option rules act on ----
    TButtonState paTaskLog; // caption "Log: " + mode text; a click opens the log settings
    TControlState pnCrypt;
    TControlState pnZip;
    TControlState pnZipEnc;
    TButtonState PhZipBtn;
    TButtonState btnCompare;
    TControlState miPreviewAll;     // "Show all files to be backed up ..."
    TControlState miPreviewAllSub;  // the same for the current entry
    TControlState miPreviewExcluded; // "Show all files not to be backed up ..."
    TControlState gbReplMode;
    TControlState gbOther;
    TControlState gbSync;
    TControlState gbSecure;
    TControlState paDriveId;
    TControlState lblDriveId; // caption: the drive identifier shown
    TButtonState BakNameBtn;
    TButtonState SyncNameBtn;
    TButtonState TypBtn;
    TControlState lblNoComp;
    TButtonState btnCryptPassword;
    TControlState laTaskName;
    // The top panel: its hint is the task's full name and note.
    TControlState paTop;
    // Updates the task name label laTaskName and the hint of paTop.
    void UpdateTaskCaption();
    QString TaskCaption() const override { return laTaskName.Caption(); }

    // ---- Task file (BackupFormTaskFile.cpp) ----
    // Reads the task file. ARun: the whole task (settings reset first);
    // else only its source entries are appended. False when the file is
    // missing, unreadable, or loading stopped at a source whose medium
    // the user did not supply.
    bool LoadTask(const QString &AFileName, bool ARun, TInteraction AInterAct);
    // Writes the whole task; DirOrder, when not empty, names the list
    // positions of the entries to write, in that order. False when the
    // file could not be written (an error box said so).
    bool SaveTask(const QString &AFileName, const std::vector<int> &DirOrder = {});
    // Every task setting to its new-task value.
    void ResetTaskOptions();
    void SetEditStatus(TEditStatus AStatus);
    // Enciphered values as last read or written, with their plain text:
    // saving an unchanged secret writes the same text again (the cipher is
    // randomly padded), so an unchanged task is saved byte for byte.
    struct TStoredSecret {
        QString Key;
        QByteArray Plain;
        QString Cipher;
    };
    std::vector<TStoredSecret> StoredSecrets;

    // ---- Option rules (BackupFormOptions.cpp) ----
    void UpdateOptionControls();
    void UpdateDestModeControls();
    void UpdateCompressionControls();
    void UpdateCryptControls();
    // Sources on one volume; sets SourceType from the first source.
    bool AllSourcesOnOneVolume();
    // Shows DriveId (or the default) in lblDriveId.
    void ShowDriveIdentifier();
    // Index of BuModeCB from ClearDest and the archive-bit settings.
    int BackupModeIndex() const;
    // -- begin: further option-rule members --
    // Sets the method radio buttons (and the page of pcMethod) from
    // DestMode; a loaded or new task calls it once its fields are set.
    void ShowDestMode();
    // A snapshot provider can take the volume of APath (answer kept per
    // volume, as the providers run tools to decide).
    bool SnapshotPossible(const QString &APath);
    // Why the sources cannot be read through a snapshot; empty when they
    // can (the snapshot option is offered then).
    QString SnapshotRefusal();
    // A source entry's disk (or labelled volume) is not there now.
    bool SourceDiskAbsent();
    // Enables ABox; a disabled box is cleared unless the destination is
    // unavailable (its file system is then unknown).
    void EnableOrKeepForAbsentTarget(TCheckBoxState &ABox, bool AEnabled);
    TControlState gbDestMode; // its hint heads the hints of rbDrives and rbZipDir
    QString SnapshotVolume; // the volume SnapshotFits answers for
    bool SnapshotFits = false;
    QString SnapshotMisfit; // why no provider fits SnapshotVolume
    // -- end: further option-rule members --

    // ---- Source entries (BackupFormSources.cpp) ----
    void ClearDirList();
    void SaveDirCounters();
    void RestoreDirCounters();
    bool ScanSourceDir(TExtensionList &AList, bool ShowStatus);
    void ScanSourceDirs(bool All, bool ShowStatus);
    void UpdateFileTotals();
    void OpenStatusWindow(const QString &Title, const QString &Stat, int AInterval, bool AllowBreak);
    void CloseStatusWindow();
    void UpdateDirAvailability();
    // Adds (or removes) the filter marks of the subdirectories matched by
    // the entry's directory filters; RebuildTree then builds the
    // subdirectory tree anew on the entry.
    void ApplyDirFilters(TExtensionList &AList, bool Add, bool RebuildTree);
    // -- begin: further source members --
    // The current entry has more than 5000 files: edits leave its rescan
    // to the "Update view" buttons.
    bool NoAutoUpdate = false;
    // Subdirectory tags changed since the last scan.
    bool ExDirChanged = false;
    // Totals: of the ticked entries; of the current entry's included and
    // excluded files (also shown on the subdirectory and file pages).
    TControlState lblSum;
    TControlState IncludeSumme;
    TControlState ExcludeSumme;
    TControlState lblDirTotal;
    TControlState lblFilesTotal;
    TButtonState btnUpdate;
    TButtonState btnFilesUpdate;
    TButtonState btnTypesUpdate;
    // The line of an entry in the source list: the path (with its volume
    // label unless NoVolCheck) and the selection summary, or
    // " (not available)". Fit: the short summary and the path as stored
    // (a view elides it to its width); else placeholders expanded.
    // WithCounts appends a line with the totals.
    void GetDirEntryText(const TExtensionList &AList, bool Fit, QString &AText, bool WithCounts) const;
    // The part of a fitted entry text after its path: the short summary,
    // or " (not available)".
    QString DirEntrySummary(const TExtensionList &AList) const;
    // GetDirEntryText(Fit) of every item, and each item enabled as its
    // entry is available.
    void RefreshDirEntryTexts();
    // "No files", "1 file totaling %s", "%u files totaling %s".
    static QString FilesTotalText(int ACount, int64_t ABytes);

    // The count of one directory and, below it, of its subdirectories;
    // false when cancelled. ALinkPath: the real path of the parent.
    bool CountFiles(const QString &ABase, const QString &ASubDir, TExtensionList &AList, bool ShowStatus,
                    bool InTagged, const QString &ALinkPath, TWalkAncestors &AAncestors);
    // Lists, as a run would take them, the directories and files of an
    // entry (Excluded: what it leaves out). Start with the entry's SPath,
    // empty SubDir and RealParent, ParentIncluded false, zero counters.
    // Lines: "#" + dir (files not listed), "*" + dir (object: the number
    // of file lines that follow, kPreviewDirUnreadable for a folder that is
    // missing or cannot be listed), " " + name + "|" + time + "|" + size.
    void ScanPreview(const QString &SourceRoot, const QString &SubDir, const QString &RealParent,
                     bool ParentIncluded, bool Excluded, bool FullPaths, bool UseArchive, int &Count,
                     int64_t &Bytes, TStringList &Lines, const TExtensionList &List);
    void ScanPreviewDir(const QString &SourceRoot, const QString &SubDir, const QString &RealParent,
                        bool ParentIncluded, bool Excluded, bool FullPaths, bool UseArchive, int &Count,
                        int64_t &Bytes, TStringList &Lines, const TExtensionList &List,
                        TWalkAncestors &AAncestors);
    // Tags (Add) or untags the subdirectories below ABase/ASubDir whose
    // name (or, for a pattern holding "/", full path with trailing "/")
    // the filter matches; a match is not searched further, links and
    // pseudo mounts never.
    void MatchSubDirs(const QString &ABase, const QString &ASubDir, TStringList &ATags, const TTextFilter &AFilter,
                      bool Add);
    // -- end: further source members --

    // ---- Runs of the task (BackupFormRun.cpp) ----
    // The editor, the main window, the command line and the schedules
    // start a job through DoBackupJob (the task file ATaskPath is read
    // first) or StartDirectBackup (the task as the editor shows it); each
    // job is a fresh TBackupRun on this task. Nr: the schedule entry
    // (1..16) that started the job, 0 or less for any other start.
    TBuResult DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority, const QString &ATaskPath);
    // A fresh run for a job: nothing of an earlier run carries over. The
    // caller keeps it while the job lasts: a job started meanwhile (a
    // schedule firing while the window's run waits) gets a run of its own
    // and leaves this one whole.
    std::shared_ptr<TBackupRun> NewJobRun();
    // The run of the current job; after it ended, the last one until the
    // next starts (what it left stays readable); a fresh one when there
    // was none yet.
    TBackupRun &LastRun() const;
    TBackupRun::TRunContext &Run() const;
    // Log display (LogView.cpp).
    bool ShowProt(const QString &LogName, bool AllowEdit);
    void ProtView(bool CheckMode, bool AllowEdit);
    // ---- File selection (FileSelection.cpp) ----
    // Reference date of the selection test (midnight), set when a run or a
    // scan starts.
    TDateTime Heute = 0;
    // The name, attribute, size and time tests of backup/model/FileSelection.h
    // for Info.Name, with this task's command-line period, Heute and
    // LastBackupTime.
    bool IsFileInfoSelected(const TFileInfo &Info, const TExtensionList &List) const;

    // Task setting checks (SettingChecks.cpp).
    bool CheckBeforeSave(const QString &AQuestion);
    bool CheckTaskSettings();
    bool ConfirmDestructiveOptions(QPoint APos, const QString &AText);
    bool CheckSourcesForDestMode(const QString &APath, const QString &AVolName, int AExcept);
    bool DestinationIsSourceRoot() const;
    int IndexOfNestedSource(const QString &APath, bool BothWays, int AExcept) const;
    int IndexOfOverlappingSource(const QString &APath, int AExcept) const
    {
        return IndexOfNestedSource(APath, true, AExcept);
    }
    // -- begin: further setting-check members --
    // The group box "File processing": the setting checks show their boxes
    // at its top-left corner, which a view stores in gbProcessPos (screen
    // coordinates); kDefaultPos centres them.
    TControlState gbProcess;
    QPoint gbProcessPos{-1, -1};
    // The FTP settings dialog for a backup task on its first page; true on
    // OK with FtpPar changed. A view sets it; without one the question is
    // answered as unattended (cancelled).
    std::function<bool(TFtpParams &AFtpPar)> OnEditFtpSettings;
    // -- end: further setting-check members --

    // ---- Destination, method and mode rules (BackupFormDestPage.cpp,
    // BackupFormMethod.cpp, BackupFormSyncMail.cpp) ----
    // Pages of pcDest.
    static constexpr int kDestPageWin = 0; // tsWin, "Destination folder"
    static constexpr int kDestPageFtp = 1; // tsFtp, "FTP server destination"
    TPageControlState pcDest;
    // Shows the page of the current destination kind, refreshes the rules
    // and (DestinationShown) the destination hint.
    void UpdateDestinationPage();
    // Shows APage of pcDest (kDestPageWin, kDestPageFtp) and makes BuFtp
    // follow it; a task buffer at the program's size for the old kind
    // takes the size for the new one. The FTP page opens the FTP settings
    // when the server is not configured or Ask is set; false when they were
    // cancelled (BuFtp is then false, and the caller switches back). While
    // a task is loaded nothing is asked and the buffer stays as read.
    bool SetDestinationPage(int APage, bool Ask);
    // The reaction to a new DestMode.
    void ApplyDestMode();
    // The button of destination structure AMode (DestMode 0..7).
    TRadioButtonState &StructureButton(int AMode);
    // The mode combo's entries: bit 1 "use archive bit", bit 0 "reset it".
    static constexpr int kModeUseArchive = 2;
    static constexpr int kModeResetArchive = 1;
    // The largest maximum zip size that is refused (typed or stored): a
    // limit must leave room for more than an archive's own records.
    static constexpr int64_t kMaxRefusedZipSize = 65535;
    // The text cbZipSize shows for MaxZipSize: its list entry, else a size
    // that SetZipSize reads back to the same value.
    QString ZipSizeText() const;
    // The mode combo from ClearDest and the archive-bit boxes, which are
    // brought in line with what it shows; locked (disabled) for the zip
    // methods and for one folder with several sources.
    void UpdateBackupModeCombo();
    // The structure leaves the mode no choice: zip archives are written
    // anew, one folder for several sources only takes updates.
    bool BackupModeLocked() const;
    // The link options, which the structure rules switch.
    TCheckBoxState cbFollowJunction, cbJunctions, cbIgnoreJunctions;
    // Whether AChar may replace the characters destination names cannot
    // hold: never a separator, NUL, half a character, or "." (which could
    // turn a name into "." or "..").
    static bool IsUsableReplChar(QChar AChar);
    // The one way to change SyncMode: switching on from off asks first
    // (ConfirmSyncOn); every switch on restarts the entries' SyncCount. The
    // combo, "Before backup"/"After backup" and the task caption follow
    // the mode.
    void SetSyncMode(int AValue);
    // "Use Trash" (cbSyncRecycle) enabled exactly when synchronisation is
    // on, renames nothing and the destination is a folder whose file
    // system the Trash can take; cleared when disabled unless the
    // destination is unavailable (it says nothing of its file system).
    void UpdateSyncRecycle();

    // The handlers of the option boxes whose reactions change other
    // settings (BackupFormProcessing.cpp, BackupFormSyncMail.cpp). Loading a
    // task sets the boxes, which runs them: they are wired here, so a task
    // loaded without an editor ends with the same settings.
    void cbCopySummaryClick();
    void cbUseVssClick();
    void KeepBakCBClick();
    void KeepSyncCBClick();

    // ---- Directory filters (BackupFormSubDirs.cpp) ----
    // MatchSubDirs below one folder, every folder on the walk's path
    // entered once.
    void MatchDirs(const QString &ABase, const QString &ASubDir, TStringList &ATags, const TTextFilter &AFilter,
                   bool Add, TWalkAncestors &AAncestors);

    // ---- Writing the task file (BackupFormTaskFile.cpp) ----
    // The task's own fixed password, or another one an export writes.
    struct TFixedPassword {
        bool Fixed = false;
        QByteArray Password;
    };
    // Writes the task file as SaveTask does (DirOrder the same) without
    // making it the task's file: ASections gets the section each entry was
    // written to (empty for entries left out). APassword, when given,
    // replaces the task's fixed password in the file.
    bool WriteTaskFile(const QString &AFileName, const std::vector<int> &DirOrder, const TFixedPassword *APassword,
                       std::vector<QString> &ASections);

    // ---- Program settings file (BackupFormIni.cpp) ----
    // What the task keeps there whoever runs it: the last log and
    // destination and the destination history (a run without a display
    // updates them as well); an editor adds its window's sections.
    virtual void LoadFromIni(TUnicodeIniFile &AIniFile);
    virtual void SaveToIni(TUnicodeIniFile &AIniFile);

    // ---- What an editor shows of the task (its overrides) ----
    // Without one these do nothing: nothing of them changes a setting.
    // The current entry's settings on the selection pages (tree, file
    // filter, types), optionally rescanned; -1 shows no entry.
    virtual void ShowDirSettings(int AIndex, bool ShowStatus, bool KeepSelected, bool RebuildTree, bool Rescan);
    // ShowDirSettings of the current entry.
    virtual void RefreshCurrentDir(bool ShowStatus, bool Rescan, bool RebuildTree);
    // ALocked: the root alone, not walked; ATaggedOnly: tags mean "only these".
    virtual void BuildSubDirTree(const QString &ADir, TStringList &ATags, bool ALocked, bool ATaggedOnly);
    // While a status window is open the window takes no input.
    virtual void EnableWindow(bool AEnabled);
    // Switching synchronisation on from off: true to go on.
    virtual bool ConfirmSyncOn();
    // The destination page is shown (AFtp: the server page): its hint and
    // help items, and an option page that shows values of the kind.
    virtual void DestinationShown(bool AFtp);
    virtual void DestinationKindChanged();

protected:
    // Nesting depth of OpenStatusWindow: the window is disabled meanwhile.
    int StatusWindowDepth = 0;

private:
    mutable std::shared_ptr<TBackupRun> FLastRun;
};

} // namespace vl
