// The task editor's logic (TBackupForm): the rules between the task
// window's controls, its pages and its commands, on the task it edits
// (TBackupTaskModel, backup/model/BackupTaskModel.h); it has no widgets. The
// settings live in the model's state objects: loading, saving and running
// all read the same objects, so a task run without a window behaves as one
// run from the editor.
//
// The methods are spread over several files by topic (task file, sources,
// option rules, log, destination operations); each section below names its
// file.
#pragma once

#include "backup/model/AutoTask.h"
#include "backup/run/BackupRun.h"
#include "backup/model/BackupTaskModel.h"
#include "backup/host/TaskHost.h"
#include "backup/model/BackupTypes.h"
#include "backup/editor/EditorPages.h"
#include "backup/run/ExternalPrograms.h"
#include "backup/editor/LogDialog.h"
#include "backup/model/MailSettings.h"
#include "backup/model/SecCopyNames.h"
#include "backup/model/SourceListState.h"
#include "backup/editor/TypeViewState.h"
#include "core/NetShares.h"
#include "core/Settings.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "ui/ControlState.h"
#include "ui/DirTree.h"
#include "ui/ExternalProgramsDialog.h"
#include "ui/ListItemsState.h"
#include "ui/History.h"
#include "ui/MenuState.h"
#include "ui/NumberEdits.h"
#include "ui/ShellFolders.h"
#include "ui/WindowMemory.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

class TExtFtp;
class TUnicodeIniFile;
struct TFileInfo;
struct TBackupTask;

class TBackupForm : public TTaskHost,
                    public TEditorFrameState,
                    public TOptionPagesState,
                    public TFilesPageState,
                    public TTypesPageState,
                    public TDestEditMenuState {
public:
    TBackupForm();
    ~TBackupForm();
    TBackupForm(const TBackupForm &) = delete;
    TBackupForm &operator=(const TBackupForm &) = delete;

    // An empty new task: settings reset, source list cleared, no file.
    void InitNewTask();
    // What the window adds to the task's own steps: the save commands
    // follow the edit status, the current entry goes with the list, the
    // window is disabled under a status window, switching synchronisation
    // on asks on the "Other options" page, and the destination page shows
    // its hint and help items.
    void SetEditStatus(TEditStatus AStatus) override;
    void ClearDirList() override;
    void EnableWindow(bool AEnabled) override;
    bool ConfirmSyncOn() override;
    void DestinationShown(bool AFtp) override;
    void DestinationKindChanged() override;


    // ==== The task window (the editor) ====
    // The window's controls that the sections above do not hold, the
    // places a view reports, and the handlers of its pages. Each page's
    // handlers live in a file of their own (named in its block); the
    // constructor wires them to the controls through the Init* function of
    // that file. A handler changes the task the moment it runs: the window
    // never shows one thing while the task file says another.

    // Main pages of pcMain.
    static constexpr int kMainPageDirs = 0;     // "Directories to be backed up"
    static constexpr int kMainPageSettings = 1; // "Task settings"
    static constexpr int kMainPageOptions = 2;  // "Other options"

    // -- Places and focus, as the view reports them (BackupFormControls.cpp) --
    // Where the view shows a control, in screen coordinates (no view: an
    // empty rectangle at kDefaultPos, so boxes open centred), and where the
    // mouse is.
    std::function<QRect(const TControlState &AControl)> ScreenRectOf;
    std::function<QPoint()> CursorPos;
    // Gives a control the keyboard focus (set by the view).
    std::function<void(TControlState &AControl)> OnFocusControl;
    QRect ControlScreenRect(const TControlState &AControl) const;
    QPoint BottomRightOf(const TControlState &AControl) const;
    QPoint BottomLeftOf(const TControlState &AControl) const;
    QPoint TopRightOf(const TControlState &AControl) const;
    QPoint TopLeftOf(const TControlState &AControl) const;
    QPoint MousePos() const;
    // Focuses AControl when it is visible and enabled; false otherwise.
    bool FocusControl(TControlState &AControl);
    // The window itself: its caption is the title bar text.
    TControlState Form;

    // -- Frame and lifecycle (BackupFormFrame.cpp, BackupFormIni.cpp) --
    TPageControlState pcMain;
    TControlState paRight;
    TControlState pnSelections;
    TControlState DestPanel;
    TButtonState sbMenu;
    TButtonState AddBtn; // "Add directories\r\nto task" (source page)
    TEditState edFolder; // folder edit of the tools page "Directories"
    TButtonState PhPathBtn;
    // Preconfigured file type lists: the items of FilterListe and, at the
    // same index, their lists; the settings file keeps kMaxTypeLists.
    TComboBoxState FilterListe;
    std::vector<TExtensionList> FilterListeObjects;
    static constexpr int kMaxTypeLists = 100;
    TButtonState bbBack; // "Close"
    void InitWindowFrame();
    // What the view reports of the window itself.
    void FormShow();
    void FormResize();
    // False: the window stays open (the user cancelled the save question).
    bool FormCloseQuery();
    void FormClose();
    // A key pressed anywhere in the window, before its controls see it:
    // the Qt key code and modifiers, and the control that has the focus
    // (null when it is none of the bound ones). True when the window took
    // the key.
    bool FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers, TControlState *AFocused);
    // Set by the view: closes the window (FormCloseQuery decides).
    std::function<void()> OnCloseWindow;
    // -- begin: frame members --
    // The designed outer and client sizes and proportions; the view calls
    // it with its form's sizes once it is built.
    void SetDesignedLayout(int AOuterWidth, int AOuterHeight, const TFrameLayout &ADesigned);
    int LastIndex = -1;    // source entry the selection pages show
    // Recent task files (at most 25), stored in [RecentBuTasks].
    THistoryList TaskList;
    // Pages of the first main page's selections and of the tools panel.
    static constexpr int kSelPageSubDirs = 0;
    static constexpr int kSelPageFiles = 1;
    static constexpr int kSelPageTypes = 2;
    static constexpr int kToolsPageDirs = 0;
    static constexpr int kToolsPageTypes = 1;
    TPageControlState pcSelect;
    TPageControlState pcTools;
    TControlState tsTypes; // hidden while no entry selects types
    // Controls of the source pages the keys and the help menu reach.
    TDirTreeState DirTreeView;
    TRadioButtonState rbExcludeDirs;
    TRadioButtonState IncludeRB;
    TTypeViewState lvInclude; // "Back up only these file types"
    TComboBoxState cbTimeSlot;
    TControlState gbMail;
    TControlState gbExtProg;
    // Follow whether the own task store can be reached.
    TButtonState btnTaskScheduler;
    TMenuItemState *itmScheduledTasks = nullptr; // in pmMain
    // Set by the view: pop up the main menu (F10) and pmHelper (F12) there.
    std::function<void(QPoint APos)> OnPopupMainMenu;
    std::function<void(QPoint APos)> OnPopupHelperMenu;
    // Loads ActTaskName into the window; a file that exists but could not
    // be read is remembered with the reason (UnreadTaskFile).
    bool InitTask();
    // The task file the window was opened on but could not read, and why:
    // the window never writes over it unasked (MayReplaceUnreadTask).
    QString UnreadTaskFile;
    QString UnreadTaskReason;
    void StoreLayout();
    void ApplyPanelProportions();
    void ApplyLayout(bool ARestore);
    void SetDefaultPos();
    void SetDefaultSize();
    void UpdateLanguage();
    // Opens the window's own help page (F1, and the main window's help
    // command for this window); true: the help was handled.
    bool FormHelp();
    // False: the new size is below the smallest one.
    bool FormCanResize(int ANewWidth, int ANewHeight) const;
    void bbBackClick();
    void PhPathBtnClick();
    void edFolderChange();
    // Measures edFolder's text in its font (set by the view).
    TTextWidthFunc edFolderTextWidth;
    int edFolderWidth = 0;
    // The folder tree's selected folders (set by the view); clearing it
    // is the view's (OnClearTreeSelection).
    std::function<int()> TreeSelectionCount;
    std::function<void()> OnClearTreeSelection;
    // Caret and selection of edFolder (set by the view before the click).
    int edFolderSelStart = -1;
    int edFolderSelLength = 0;
    void DefaultsizeItemClick();
    void UpdateReplaceMenu();
    void SelectFirstAvailableDir();
    TMenuItemState miReplaceDir;       // "Replace selected directory ..."
    TMenuItemState miReplaceMissing;   // "Replace directories no longer available ..."
    TMenuItemState miRemoveMissing;    // "Remove all directories no longer available"
    // Program settings file: the window's sections besides the task's.
    void LoadFromIni(TUnicodeIniFile &AIniFile) override;
    void SaveToIni(TUnicodeIniFile &AIniFile) override;
    // Page switches of the source pages' commands.
    void ShowSourcePage(int ASelPage);
    // The types page and the preconfigured lists (when the types tab is
    // shown), then AFocus (may be null); false when the tab is hidden.
    bool ShowTypesPage(TControlState *AFocus);
    // The user chose another main page.
    void pcMainChange();
    // -- end: frame members --

    // -- Destination page (BackupFormDestPage.cpp) --
    TButtonState btnDir;
    TButtonState btnVolume;
    TButtonState PhDirBtn;
    TButtonState btnAccount;
    TButtonState btnFtp;
    void InitDestinationPage();
    // The destination combo BuZiel: entering and leaving it (focus or
    // mouse), a key released in it (with the caret position), a list entry
    // chosen. The drive identifier panel clicked (or Enter on it).
    void BuZielEnter();
    void BuZielExit(int ACaret);
    void BuZielKeyUp(int ACaret);
    void BuZielCloseUp();
    void paDriveIdClick();
    // -- begin: destination page members --
    // The handlers of the destination panel's controls (also run by the
    // help menu items through the controls' Click).
    void rbWinClick();
    void rbFtpClick();
    void btnDirClick();
    void btnVolumeClick();
    void PhDirBtnClick();
    void btnAccountClick();
    void btnFTPClick();
    // BuZiel's OnChange: while the window is shown and no task is loaded.
    void BuZielChange();
    // The volume label that every source entry's drive shares; empty when
    // there is no entry, the entries lie on different drives or volumes,
    // or a label cannot be read ("%volume%" of the destination needs it).
    QString GetCommonSourceVolume() const;
    // The account dialog (title, hint, user name, password, confirmation
    // field, show-password button, minimum length); true on OK with the
    // name and password changed. A view sets it; unset: cancelled.
    std::function<bool(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd,
                       bool AConfirm, bool AShow, int AMinLen)>
        OnEditAccount;
    // Which help menu items of the destination apply: the five of a
    // folder destination (true) or "FTP connection" (false). Set by
    // UpdateDestinationPage, which then runs OnDestinationItemsChanged.
    bool DestFolderItemsShown = true;
    std::function<void()> OnDestinationItemsChanged;
    // -- end: destination page members --

    // -- Backup method and mode (BackupFormMethod.cpp) --
    void InitMethodPage();
    void PhZipBtnClick();
    // -- begin: method page members --
    // "Separate files" / "Zip archive(s)": show that page, then take the
    // structure its buttons hold.
    void rbSingleClick();
    void rbZipClick();
    // DestMode from the structure button set on the page shown.
    void pcMethodChange();
    // The structure buttons: DestMode := AMode, then ApplyDestMode.
    void DestModeClick(int AMode);
    // The mode combo's choice: archive-bit boxes and ClearDest from it.
    void BuModeCBCloseUp();
    void UseArchivCBClick();
    void ResArchivCBClick();
    void cbArchFileClick();
    // A size chosen from the list, or typed and left (the view passes the
    // text typed).
    void cbZipSizeCloseUp();
    void cbZipSizeExit(const QString &AText);
    // "unlimited" (any case) or a byte size above 65535; anything else is
    // refused with a message and gives unlimited.
    void SetZipSize(const QString &AText);
    // The selection in ZipNameEdit as the view reports it (the caret when
    // nothing is selected); a placeholder replaces it. A start outside the
    // text puts it at the end.
    int ZipNameSelStart = -1;
    int ZipNameSelLength = 0;
    // The file comparison settings of the update mode.
    void DstBtnClick();
    // The comparison settings dialog: position (its bottom edge there when
    // ABottomPos), whether it edits a backup task, whether the size
    // comparisons are offered (ANoSizeCompare: not), the compare mode,
    // tolerance in seconds and the one-hour flag. True on OK with the three
    // values changed. Unset: cancelled.
    std::function<bool(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &ACompareMode,
                       int &ADeltaTime, bool &AIgnoreHour)>
        OnEditCompareSettings;
    // -- end: method page members --

    // -- Option pages (BackupFormOptionPages.cpp) --
    void InitOptionPages();
    // Selects entry AIndex of lbOptions and fills its page from the task.
    void ShowOptionPage(int AIndex);
    // -- begin: option page members --
    // The Log settings page from a log mode value (level, warnings, print,
    // error summary).
    void ShowLogOptions(int tpm);
    // The case change of destination names: FtpPar.CaseMode for an FTP
    // destination, else FnMode.
    void SetCaseMode(TTextChange AMode);
    // A log name as the task stores it: below the log folder relative to
    // it, elsewhere on the log folder's drive relative with ".." steps,
    // else unchanged.
    static QString LogNameForTask(const QString &AName);
    // Handlers of the option pages.
    void lbOptionsClick();
    // Writes the shown page into the task; false when it refused the
    // entries (a box said why, Apply stays enabled).
    bool btnApplyClick();
    void OptionsChange();
    void reTimeoutChange();
    void btnRestBufClick();
    void rgModeClick();
    void bbLogResetClick();
    void rbDefLogClick();
    void rbTaskLogClick();
    void btLogPhClick();
    void btLogResetClick();
    void rbNoReplClick();
    void rbReplClick();
    void cbIgnoreJunctionsClick();
    void cbJunctionsClick();
    void cbNoAttributesClick();
    // Captions and visibility of the Log settings page for a level.
    void ShowLogLevel(int ALevel);
    // Fills the "Log file" page; the folder a relative name lies in.
    void ShowLogFilePage();
    // Apply of the pages that can refuse their entries.
    bool ApplyTaskPassword();
    bool ApplyFilenameProcessing();
    void ApplyLogFile();
    void ApplyLogSettings();
    // -- end: option page members --

    // -- File processing and copy options (BackupFormProcessing.cpp) --
    void InitProcessingControls();
    // -- begin: processing members --
    // Handlers of "File processing", "Miscellaneous" and the snapshot box
    // of the "Task settings" page.
    void cbEncryptClick();
    void rbEncClick();
    // "Use fixed password": only the user's toggle (mouse or keyboard) asks
    // for a password; a change made in code leaves the password alone.
    void cbFixPwdClick();
    void btnCryptPasswordClick();
    void cbSourceDeleteClick();
    void cbCompressClick();
    void cbZipCompressClick();
    // The change handler shared by the plain option boxes and the
    // destination combo: while the window is shown and no task is being
    // loaded, the destination page is refreshed and the task marked
    // changed.
    void OptionBoxChanged();
    // The confirmation of "Delete source files after backup" under ATitle;
    // ADelDirs: the empty directories deleted as well (bit 0
    // subdirectories, bit 1 roots), set on Yes. True on Yes. Unset: refused.
    std::function<bool(const QString &ATitle, int &ADelDirs)> OnConfirmSourceDeletion;
    // -- end: processing members --

    // -- Synchronisation, security copies, mail, programs (BackupFormSyncMail.cpp) --
    TButtonState MailBtn;
    TButtonState ExtBtn;
    void InitSyncMailControls();
    // -- begin: sync and mail members --
    // Handlers of the synchronisation, security-copy, mail and program
    // boxes of the "Other options" page.
    void cbSyncCloseUp();
    void rbSyncClick();
    void BakNameBtnClick();
    void SyncNameBtnClick();
    void cbMailClick();
    void MailBtnClick();
    void cbPreCClick();
    void cbPostCClick();
    void ExtBtnClick();
    // The program boxes and their hints from BuPreCmd and BuPostCmd.
    void ShowProgramBoxes();
    // A program box toggled: its run bit in AProg.Wait; set on a program
    // without a command, the programs dialog opens (window shown only).
    void ProgramBoxClick(TCheckBoxState &ABox, TExternalProg &AProg);
    // Mail switched on: the mail settings dialog decides; cancelled, mail
    // stays off.
    void SwitchMailOn();
    // The mail settings dialog on MailData and MailMode (changed on OK
    // only); true on OK.
    bool RunMailDialog();
    // The dialogs that edit the security-copy names: the kind of
    // destination, whether the method separates drives, the settings (on
    // OK). True on OK; unset: cancelled.
    using TBakOptions = vl::TBakOptions;
    std::function<bool(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec)> OnEditBakSecSettings;
    std::function<bool(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec)> OnEditSyncSecSettings;
    // The mail settings dialog: the sender of test mails, the task shown in
    // its head, the settings and the mode (on OK). True on OK; unset:
    // cancelled.
    std::function<bool(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode)>
        OnEditMailSettings;
    // -- end: sync and mail members --

    // -- Help navigation menu (BackupFormHelpMenu.cpp) --
    // The window's own context menu: a map of the editor's controls.
    TMenuItemState pmHelper;
    void InitHelpMenu();
    // -- begin: help menu members --
    // Selects a main page (and the page's own sub-page) for the items.
    void HelpSelectSources();
    void HelpSelectFiles();
    // False: the "Types" tab is hidden (only the main page is shown).
    bool HelpSelectTypes(bool APreset);
    // -- end: help menu members --

    // -- Source list (BackupFormSourceList.cpp) --
    void InitSourceList();
    // The current entry's settings on the selection pages (tree, file
    // filter, types), optionally rescanned; -1 shows no entry.
    void ShowDirSettings(int AIndex, bool ShowStatus, bool KeepSelected, bool RebuildTree, bool Rescan) override;
    // ShowDirSettings of the current entry.
    void RefreshCurrentDir(bool ShowStatus, bool Rescan, bool RebuildTree) override;
    // Selects the current entry's folder in the tools-page tree.
    void SyncShellTree();
    void SetToolsPage(int APage);
    void SetSelectionPage(int APage);
    // The entry whose types the type views show (points into the source
    // list: cleared when that entry is deleted).
    TExtensionList *ExtList = nullptr;
    TButtonState UpBtn;
    TButtonState DownBtn;
    TButtonState SortBtn; // glyph in Tag: 0 unsorted, 1 sorted
    TButtonState RemBtn;  // "Remove selected directory from task"
    TButtonState btFolder;
    TButtonState btAddFile;
    // The tools page's folder tree.
    TShellTreeState ShellTreeView;
    TMenuItemState pmFolder; // popup of the source list
    TMenuItemState pmDir;    // popup of the folder tree
    TMenuItemState pmDest;   // popup of the destination panel
    // -- begin: source list members --
    // Adds one directory after the current entry; the new item's index, or
    // -1 (refused by the method, the overlap question or a failed scan).
    int AddSourceDir(const QString &APath, TSubDirMode ASubDirMode);
    // Full paths of files: one file-mode entry per folder, in the order the
    // folders first appear, each selecting exactly its own files.
    void AddSourceFiles(const QStringList &AFiles);
    // Lets the user choose a new folder for entry AIndex; the entry changes
    // only when the new folder could be scanned.
    void ReplaceSourceDir(const QString &APrompt, int AIndex);
    // Sets SortDirs and SortBtn's glyph (Tag); returns the value.
    bool SetSortDirs(bool Value);
    // LastIndex from ExtList after the list changed (-1 and no ExtList when
    // that entry is gone).
    void SyncLastIndex();
    void AddBtnClick();
    void AddDirBtnClick();
    void btAddFileClick();
    void pmiReplaceClick();
    void pmiReplDirClick();
    void pmiRemoveClick();
    // Moves the current entry by ADelta rows (the list is unsorted then).
    void MoveCurrentSource(int ADelta);
    void UpBtnClick();
    void DownBtnClick();
    void SortBtnClick();
    void SelectedDirBoxClick();
    // The box of row SelectedDirBox.CheckedIndex() was ticked or cleared.
    void SelectedDirBoxClickCheck();
    // Names dropped on the window (decoded to file names by the view):
    // folders become entries, files one file-mode entry per folder.
    void DropFiles(const QStringList &ANames);
    // Folders of the tree dropped on the source list.
    void ShellTreeViewDrop();
    // An item of the source list dropped on the tree: removes it.
    void SourceItemDroppedOnTree();
    void ShellTreeViewChange();
    void itUpdateTreeClick();
    void btnUpdateClick();
    void UpdateItemClick();
    void pcToolsChange();
    void pcSelectionChange();
    // False refuses the page change (no entry current, or busy).
    bool pcSelectionChanging();
    void pcSelectionMouseDown();
    // A file system was mounted or unmounted.
    void MountsChanged();
    void laTaskLogClick();
    void LoadListBtnClick();
    // The hover hint of row AIndex (AElided: the view shortened its path):
    // the whole entry with its counts, or only the counts when the row
    // shows the path in full; empty when no hint is to be shown (hints
    // switched off in the program settings, or an entry being shown).
    QString EntryHintText(int AIndex, bool AElided = false) const;
    // The folder dialog with placeholders: position, caption, start folder;
    // true on OK with the folder in ADir. Unset: cancelled.
    std::function<bool(QPoint APos, const QString &ACaption, const QString &AStart, QString &ADir)> OnPhDirDialog;
    // "Select files to be backed up": several files of one folder, as full
    // paths. Unset: cancelled.
    std::function<bool(const QString &AStartDir, QStringList &AFiles)> OnSelectSourceFiles;
    // Runs a call after the current event (set by the view); unset: at once.
    std::function<void(std::function<void()> ACall)> OnPostCall;
    // Pops up the recent-task menu (from TaskList) at a screen point.
    std::function<void(QPoint APos)> OnPopupRecentTasks;
    // -- end: source list members --

    // -- Subdirectory tree and directory filters (BackupFormSubDirs.cpp) --
    void InitSubDirPage();
    void ShowSubDirTree();
    // ALocked: the root alone, not walked; ATaggedOnly: tags mean "only these".
    void BuildSubDirTree(const QString &ADir, TStringList &ATags, bool ALocked, bool ATaggedOnly) override;
    void ClearSubDirTree();
    TRadioButtonState rbIncludeDirs;
    TButtonState EditDirFilterBtn;
    TButtonState ApplyDirFilterBtn;
    TButtonState RemDirFilterBtn;
    TControlState gbDirFilters; // "Directory filters"
    TMenuItemState pmTree;
    // -- begin: subdirectory members --
    // Shows AList's subdirectory selection: drops its patterns the task no
    // longer has, selects the others in DirFilterList, sets the mode
    // buttons and applies the patterns (tree rebuilt with RebuildTree when
    // the folder exists). ShowSubDirTree() does so for the current entry
    // with the tree rebuilt (or empties the tree without one).
    void ShowSubDirTree(TExtensionList &AList, bool RebuildTree);
    // The tags of the shown entry (its SubDirList; an empty list while the
    // tree is empty) and its mode.
    TStringList *MarkedDirs = nullptr;
    bool IncludeSubDirs = false;
    // The node expanded last (cleared by a press and a rebuild); the user
    // is collapsing a node.
    TDirNode *LastTreeNode = nullptr;
    bool IsCollapsing = false;
    // Children of ANode read from the disk, each with its state from the
    // tags; links and pseudo mounts only with UseJunctions.
    void AddSubDirNodes(TDirNode *ANode);
    // The node's folder: its texts from the root down, "/"-joined, with a
    // trailing "/"; empty for no node.
    QString GetNodePath(const TDirNode *ANode) const;
    // Tags or untags the node's folder when the press was on its state
    // image and the node is not locked.
    void ToggleSubDirTag(TDirNode *ANode, bool AOnStateImage);
    // Gives every node below ANode the state; state 0 also drops their
    // tags.
    void SetSubtreeState(TDirNode *ANode, int AState);
    // Recomputes the states of ANode's ancestors, handing a tag further up
    // down to the tagged children level by level.
    void UpdateParentStates(TDirNode *ANode, int AState);
    // All tags of the current entry become hand-made; its patterns go.
    void ForgetDirFilterTags();
    // "excluded", "partially excluded", "included", "partially included"
    // for states 1-4; empty otherwise.
    static QString SubDirStateText(int AState);
    void DirTreeViewExpanding(TDirNode *ANode);
    void DirTreeViewCollapsing(TDirNode *ANode);
    void DirTreeViewMouseDown(TDirNode *ANode, bool AOnStateImage, bool ALeftButton);
    void DirTreeViewKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
    void rbExcludeDirsClick();
    void DirFilterListDblClick();
    void EditDirFilterBtnClick();
    void ApplyDirFilterBtnClick();
    void RemDirFilterBtnClick();
    void itmShowfilesClick();
    // pmTree: "Show files of subdirectory ...", "Show all selected files
    // ...", "Show all excluded files ...", "Cancel".
    TMenuItemState *itmShowfiles = nullptr;
    TMenuItemState *itmTreeSelected = nullptr;
    TMenuItemState *itmTreeExcluded = nullptr;
    // -- end: subdirectory members --

    // -- File filter page (BackupFormFiles.cpp) --
    void InitFilesPage();
    void ShowFileFilterPage();
    void ShowFilterMask();
    // Rescans the current entry after an edit unless NoAutoUpdate.
    void AutoRescan();
    void FilterBtnClick();
    // -- begin: file filter members --
    // The picker of a file-mode entry's files (set by the view): the
    // entry's folder, the names picked (in: those the entry takes now) and
    // whether all files but those are taken. False: cancelled.
    std::function<bool(const QString &ADir, QStringList &ANames, bool &AExcept)> OnSelectFilesDialog;
    // Set by the view: the movable controls of the page have new places
    // (FilesPlaceOf).
    std::function<void()> OnArrangeFilesPage;
    // Where a movable control of the page sits: beside (the date and day
    // fields: below) this control; nullptr while it is hidden.
    const TControlState *FilesPlaceOf(const TControlState &AControl) const;
    // Stores an attribute's mode from its two boxes; a change is saved
    // and rescanned.
    void SetAttrMode(bool AInclude, bool AExclude, TAttrMode &AMode);
    // Reads the size field the mode uses (the upper one first); 0 read
    // (or nothing to read), 1 lower field invalid, 2 upper field invalid.
    int ReadSizeLimits(int AWhich);
    void ShowSizeEdits();
    void ShowTimeSlotControls();
    void SizeModeChanged();
    void TimeSlotChanged();
    void CopyBtnClick();
    void cbTimeSlotCloseUp();
    void rgTimeSelectClick();
    void bbApplyTimeslotClick();
    void FromDateChange();
    void ToDateChange();
    void CopyTimeBtnClick();
    // The "Only" (AOwn is an include box) or "Not" box AOwn of an
    // attribute was clicked; AOther is its partner.
    void AttrBoxClick(TCheckBoxState &AOwn, TCheckBoxState &AOther, bool AOwnIsInclude, TAttrMode &AMode);
    void rbSzAllClick();
    void rbSzSmallerClick();
    void rbSzLargerClick();
    void rbSzBetweenClick();
    // The focus left a size field holding AText.
    void edMinExit(const QString &AText);
    void edMaxExit(const QString &AText);
    // -- end: file filter members --

    // -- File type lists (BackupFormTypes.cpp) --
    void InitTypesPage();
    // The type views of the current entry (part of ShowDirSettings).
    void FillTypeViews();
    void FilterListeChange();
    // -- begin: type list members --
    // File name of a type list file (".but") to load (ASave false) or save
    // (ASave true): false when cancelled. On entry AName is the task folder
    // with a trailing "/" (load) or that folder plus the preset's name
    // (save); a name chosen for saving without extension gets ".but".
    std::function<bool(bool ASave, QString &AName)> OnTypeListFile;

    static TTypeGauge TypeGauge(int64_t ASize);

    void IncludeRBClick();
    void AnBtnClick();
    void AusBtnClick();
    void AlleAnBtnClick();
    void AlleAusBtnClick();
    void ExtFilterBtnClick();
    void lvColumnClick(TTypeViewState &AView, int AColumn);
    void NeuFilterBtnClick();
    void UpdateFilterBtnClick();
    void UseFilterClick();
    void DelFilterClick();
    void LoadFilterBtnClick();
    void SaveFilterBtnClick();
    void TypenListeDblClick();
    void TypBtnClick();
    // Sorts the view, clears its selection and selects by ASel: 0 or more
    // the row whose Index is ASel, a negative n the row at -n-1 (the last
    // row when there are fewer).
    static void SortTypeView(TTypeViewState &AView, int ASel);
    // Deletes AList's item AIndex; later items get their new positions.
    static void DeleteTypeEntry(TTypeList &AList, int AIndex);
    // Overwrites preset AIndex with the current entry's type selection.
    void UpdateTypeListPreset(int AIndex);
    // -- end: type list members --

    // -- Removing a source (BackupFormRemove.cpp) --
    void InitSourceRemoval();
    void RemBtnClick();
    // -- begin: removal members --
    // The question before the current entry goes, with the entry's folder
    // and the folder its backups occupy: mrCancel keeps everything, mrYes
    // removes the entry and deletes that folder, any other result removes
    // the entry only. Unset: Cancel.
    std::function<TModalResult(QPoint APos, const QString &ASource, const QString &ABackupDir)> OnConfirmDelDir;
    // Where the backups of entry AIndex lie: ABase the destination folder
    // (FTP: its directory on the server), ADir the entry's folder below it
    // (FTP: in "/" form), AResolved the result of resolving a volume-label
    // destination (0: no label; the user may be asked for the medium).
    // True when ADir may be offered for deletion: it must hold this
    // entry's backups and nothing else's, so not when it is the
    // destination itself, a mount point, a relative path, the same as,
    // inside or above another entry's folder, or holds a source, nor when
    // the entry lies in the destination.
    bool RemovalTarget(int AIndex, QString &ABase, QString &ADir, int &AResolved);
    // Deletes the backups of ASource below ABase on the task's FTP server
    // (ADir: where they lie, for the messages) and reports the outcome.
    void DeleteSourceBackupFtp(const QString &ABase, const QString &ADir, const QString &ASource);
    // The same in a folder, once its drive is ready.
    void DeleteSourceBackupLocal(const QString &ABase, const QString &ADir, int AResolved, const QString &ASource);
    // Removes entry AIndex: DeleteSourceItem, then ShowAfterSourceRemoval.
    void RemoveSourceItem(int AIndex);
    // Frees entry AIndex and deletes its item; the entry the selection
    // pages show (ExtList, LastIndex) follows.
    void DeleteSourceItem(int AIndex);
    // After items were deleted: AIndex (else the last item) becomes
    // current, or the first available one when that is unavailable; its
    // pages are shown (none: the tree is emptied), the replace menu and
    // the method controls follow, and the task is marked changed.
    void ShowAfterSourceRemoval(int AIndex);
    // -- end: removal members --

    // -- Selection previews (BackupFormPreview.cpp) --
    void InitPreviews();
    void ShowSelectionPreview(const QString &ATitle, bool Excluded, bool ForRun, bool UseArchive);
    void PreviewBtnClick();
    void pmiExludePreviewClick();
    void pmiBackupPreviewClick();
    void pmiNoBackupPreviewClick();
    // -- begin: preview members --
    // The preview window (set by the view): title, base folder, totals
    // text, the lines of ScanPreview and the flags (kPreview*).
    std::function<void(const QString &ATitle, const QString &ABase, const QString &ATotals,
                       const TStringList &ALines, int AFlags)>
        OnShowFilePreview;
    static constexpr int kPreviewTaggedExcluded = 1; // excluded files of a "tagged only" entry
    static constexpr int kPreviewForRun = 2;         // what a run would (not) back up
    static constexpr int kPreviewAllEntries = 4;     // every ticked entry
    static constexpr int kPreviewCreationTime = 8;   // times are creation times
    // The run previews apply the archive bit: always for the folder
    // methods, for zips only when "Use" is ticked.
    bool RunPreviewUseArchive() const;
    // Every ticked entry's files to be backed up.
    void pmiBackupInfoClick();
    // -- end: preview members --

    // -- Log viewing (LogView.cpp) --
    void InitLogViewing();
    // -- begin: log viewing members --
    // The log settings dialog (set by the view): position, kind, mode and
    // name (on OK). True on OK; unset: cancelled.
    std::function<bool(QPoint APos, TLogKind AKind, int &ALogMode, QString &ALogName)> OnEditLogSettings;
    TButtonState btnShowLog;  // "Show log"
    TMenuItemState miLogs;    // "Logs", the view's menu of log files
    TMenuItemState *miCurrentLog = nullptr;   // "Current log", in miLogs
    TMenuItemState *miShowLog = nullptr;      // "Show ...", in miCurrentLog
    TMenuItemState *miDelLog = nullptr;       // "Delete ...", in miCurrentLog
    TMenuItemState *miShowOtherLog = nullptr; // "Show other ...", in miLogs
    // The last log; with logging off, offers the log settings first.
    void ProtViewClick();
    // Deletes the last log (else the default log) after asking.
    void ProtDelClick();
    // Shows a log file the user picks in the log folder.
    void ViewLogFileItemClick();
    // -- end: log viewing members --

    // -- Task management commands (BackupFormTasks.cpp) --
    // -- begin: task management members --
    // The task buttons; the menu items mirror them. sbSaveTask is enabled
    // exactly while the task is not saved as it is shown (SetEditStatus).
    TButtonState NewTaskBtn, LoadTaskBtn, sbSaveTask, sbSaveTaskAs;
    // The wizard of a new task: fills ATask and returns its modal result
    // (6 completed, 7 configure by hand, anything else cancelled); by
    // default RunBackupWizard. Unset, a new task is configured by hand.
    std::function<int(TBackupTask &ATask)> OnRunBackupWizard;
    // The commands of the menus and task buttons.
    void NewTaskItemClick();
    void TbTaskItemClick();
    void OpenTaskItemClick();
    void OpenDefaultItemClick();
    void LoadFromListClick(const QString &AFileName);
    void SaveTaskItemClick();
    void SaveTaskAsItemClick();
    void ImportItemClick();
    void ExportItemClick();
    void ResetCountItemClick();
    // Offers to save unsaved changes before the task is replaced or the
    // window closes: 0 go on, 1 go on (a new task was dropped unsaved), 2
    // stay (cancelled, or the task could not be saved).
    int QuerySaveTask();
    // A new task, by the wizard (UseWizard) or by hand; the wizard's modal
    // result (7 without it).
    int CreateNewTask(const QString &ADestination, bool AFtp, const TFtpParams &AFtpParams);
    // Asks for a Thunderbird profile, a destination and a task file and
    // writes the task; TaskName: in the proposed, out the written file.
    bool NewTbTask(QString &TaskName);
    // Opens a task file. A file that cannot be read leaves the current task
    // as it was; a load stopped midway (a medium not supplied) leaves an
    // empty new task. ARun: all sources are scanned when the task says so.
    bool OpenTask(const QString &AFileName, bool ARun);
    void OpenTaskDialog(const QString &AInitialDir);
    // The save dialog, starting at AFilename; false (AFilename emptied)
    // when cancelled.
    bool SelectSaveName(QString &AFilename);
    // The caller has checked the settings (CheckBeforeSave or the save
    // question's checks) before.
    void SaveTaskAs(bool AskFixedPwd);
    // Writes the task to its own file (asking for the overwrite password);
    // true when written.
    bool SaveCurrentTask();
    // Before a save over a task file the window could not read: says why,
    // and offers to keep it (the task is saved under another name) or to
    // replace it after a second confirmation. True only when the file may
    // be written; false when kept (saved elsewhere or not at all).
    bool MayReplaceUnreadTask();
    // Writes the task under a new name that becomes its file; true when
    // written. A failed save changes nothing.
    bool SaveAsNewTask(const QString &AFileName);
    bool CheckTaskPassword();
    // What to do with the fixed encryption password of a task written under
    // another name: 0 retain, 1 edit, 2 clear, negative cancelled.
    int AskFixedPasswordAction();
    // Writes the task file for a Thunderbird profile; false (an error box
    // said so) when it could not be written.
    static bool WriteThunderbirdTask(const QString &FileName, const QString &ProfileDir, const QString &DestDir,
                                     const QString &ADriveId);
    // The filter of the task file dialogs ("Backup tasks|*.buj|all|*.*").
    static QString TaskFileFilter();
    // The folder of the current task file, else the task folder.
    QString CurrentTaskFolder() const;
    // The task file exists and may not be written (no write permission or
    // the read-only attribute).
    static bool IsReadOnlyTaskFile(const QString &AFileName);
    // -- end: task management members --

    // -- Run commands of the task window (BackupFormRun.cpp) --
    // -- begin: run command members --
    // "Start backup" (also the menu entries of that name).
    TButtonState StartBtn;
    // Runs the task the editor shows (ATaskName empty) or, opened first, the
    // task file ATaskName; its boxes appear at APos.
    void StartDirectBackup(QPoint APos, const QString &ATaskName);
    void StartBtnClick();
    void itmSimBackupClick();
    // The zip name of a run from the editor, with the questions about it;
    // false when the user declined.
    bool PrepareRunZipName(QPoint APos);
    // The task commands a run from the editor uses: open a task file (ARun:
    // for a run), "Save as" and save; by default OpenTask, SaveTaskAs and
    // SaveCurrentTask (tests put stand-ins here).
    std::function<bool(const QString &AFileName, bool ARun)> OnOpenTask;
    std::function<void(bool AskFixedPwd)> OnSaveTaskAs;
    std::function<bool()> OnSaveCurrentTask;
    // -- end: run command members --

    // -- Actions for the main window: verify, schedules, help, the
    //    destination's edit menu (BackupFormActions.cpp) --
    // -- begin: main window action members --
    // The editor on ATaskName, shown modally on main page APageIndex; the
    // task file when it exists after the window closed, else empty.
    QString EditBackupTask(const QString &ATaskName, int APageIndex);
    // A new task (ADir, AFtp and AFtpPar proposed as its destination) in the
    // editor; the task file when one was saved, else empty.
    QString NewBackupTask(const QString &ADir, bool AFtp, const TFtpParams &AFtpPar);
    // Lets the user pick the default task; false (ADefaultTask unchanged)
    // when cancelled.
    bool GetDefaultTask(QString &ADefaultTask);
    // Shows the window modally and returns its modal result; set by the
    // program that has a display. Unset, the window cannot be shown.
    std::function<int()> OnShowModal;
    // The result the window closes with (mrNone until CloseModal).
    TModalResult ModalResult = mrNone;
    void CloseModal(TModalResult AResult);
    // The new-task step of the task commands (by default CreateNewTask): 2
    // when the wizard was cancelled.
    std::function<int(const QString &ADir, bool AFtp, const TFtpParams &AFtpPar)> OnCreateNewTask;

    // Where the verify dialog finds a backup: its location, the base folder
    // of a zip layout (else empty), and where the backed-up data lies.
    struct TVerifyLocations {
        QString Backup;
        QString Base;
        QString Original;
        bool operator==(const TVerifyLocations &) const = default;
    };
    // What the locations follow from: the method, the first source (empty:
    // none), the destination text, the archive name of the run (MakeZipName
    // of the pattern), the archive name of the first source by root
    // (method 5), the drive identifier and the documents folder.
    struct TVerifySource {
        int DestMode = 0;
        QString Source;
        QString Dest;
        QString ZipName;
        QString RootZipName;
        QString DriveId;
        QString Documents;
    };
    static TVerifyLocations VerifyLocations(const TVerifySource &ASource);
    // The same for the editor's current values.
    TVerifySource CurrentVerifySource() const;
    // "Verify backup ...".
    void VerifyBackupItemClick();
    // "Time schedule".
    TButtonState btnSchedule;
    void TimeScheduleBtnClick();
    // "Task Scheduler" and "Scheduled tasks" > "Add current backup task".
    void TaskSchedulerBtnClick();
    // "Scheduled tasks" > "Edit scheduled task".
    void EditScheduledTaskItemClick();
    // Commands that need the task in a file: true when it is saved (a
    // changed task after the save question allowed going on).
    bool TaskSavedForCommand();
    // "Log settings" and "Task description" of the task popup.
    void LogSettingsItemClick();
    void TaskDescItemClick();
    // The help menu.
    void HelpBackupItemClick();
    // The help topic of what the window shows (see HelpBackupItemClick).
    THelpTopic ContextHelpTopic() const;
    // The selection pages (or a control on them) have the keyboard focus;
    // set by the view. Unset: false.
    std::function<bool()> SelectionPagesFocused;
    void HelpOverviewItemClick();
    void LicenseItemClick();
    void VersionItemClick();
    // The project's home page (ProjectAddresses); its item is hidden while
    // there is none.
    void HomepageItemClick();
    // Items of pmMain whose commands need windows that may be missing;
    // UpdateActionAvailability enables each as its window exists.
    TMenuItemState *itmVerifyBackup = nullptr;
    TMenuItemState *itmAddScheduledTask = nullptr;
    TMenuItemState *itmEditScheduledTask = nullptr;
    TMenuItemState *itmHomepage = nullptr;
    TMenuItemState *itmTimeSchedule = nullptr;
    TMenuItemState *itmVersion = nullptr;
    void UpdateActionAvailability();

    void InitDestinationEditMenu();
    void pmComboBoxPopup();
    void CutTextItemClick();
    void CopyTextItemClick();
    void PasteTextItemClick();
    void DeleteTextItemClick();
    void EditListItemClick();
    void ClearListItemClick();
    // -- end: main window action members --

    // -- Desktop shortcuts (BackupFormShortcuts.cpp) --
    // -- begin: shortcut members --
    // A desktop shortcut that runs the task file ATaskName (full path), or
    // a schedule entry chosen in the dialog; nothing for an empty name.
    void CreateShortcut(const QString &ATaskName);
    // A desktop shortcut that runs several task files: ATaskNames holds
    // their paths, each in double quotes (inner quotes doubled), separated
    // by blanks; AName and ADesc are proposed in the dialog.
    void CreateMultiShortcut(const QString &AName, const QString &ADesc, const QString &ATaskNames);
    // "for several tasks ...": picks task files and proposes a shortcut
    // for them.
    void MultiShortcutItemClick();
    // -- end: shortcut members --

    // -- The window's menus and task buttons (BackupFormCommands.cpp) --
    // -- begin: command members --
    // The main menu (sbMenu, F10), the task popup (a right click on the
    // task name) and the recent tasks' popup (LoadListBtn); the recent
    // tasks (TaskList) are mirrored into itmTasks and pmFiles.
    TMenuItemState pmMain;
    TMenuItemState pmTask;
    TMenuItemState pmFiles;
    TMenuItemState *itmTasks = nullptr;
    TMenuItemState *SaveTaskItem = nullptr;
    TMenuItemState *pmiSaveTaskItem = nullptr;
    TMenuItemState *itmSimBackup = nullptr; // exists hidden, never shown
    TButtonState LoadListBtn; // "Open" with the recent tasks
    TButtonState btnShortcut; // "Shortcut"
    void InitTaskCommands();
    // The save commands follow the edit status (sbSaveTask).
    void UpdateTaskCommands();
    // -- end: command members --

};

} // namespace vl
