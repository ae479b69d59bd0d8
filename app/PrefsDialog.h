// The "Program preferences" dialog: edits a copy of the program-wide
// settings page by page, and manages the folder context-menu entry and the
// per-user settings-folder value of the registry.
//
// TPrefsDialog is the dialog's logic without widgets; a view shows it
// through the installed IPrefsDialogViews (headless: nothing is shown and
// the dialog ends as cancelled).
#pragma once

#include "core/Settings.h"
#include "ui/DialogLogic.h"
#include "ui/ListItemsState.h"
#include "ui/NumberEdits.h"

#include <QStringList>

#include <functional>

namespace vl {

class TBuMainForm;
class TPrefsDialog;

// Pages of the dialog, in the order of its page list.
enum class TPrefsPage { ppView, ppStart, ppShutdown, ppCopy, ppSecCopies, ppLog, ppPrinter, ppDirectories, ppOther };

// Runs the dialog at page AIndex (TPrefsPage) on ASettings; true on OK,
// when ASettings holds the edited values. AMain supplies the folders in
// use, the default-task dialog and the printers.
bool EditPreferences(TBuMainForm &AMain, int AIndex, TVlSettings &ASettings);

// What the dialog asks of the screen.
class IPrefsDialogViews {
public:
    virtual ~IPrefsDialogViews() = default;
    // Shows the dialog modally; returns when it is closed (the outcome is
    // its ModalResult).
    virtual void Execute(TPrefsDialog &ADialog) = 0;
    // The names of the installed printers (empty: none).
    virtual QStringList Printers() = 0;
    // The colour dialog (full open, any colour) at AColour (0x00BBGGRR);
    // ACustom holds its custom colours as "ColorA=RRGGBB"-style entries of
    // the same colour order ("BBGGRR" digits); after it closes, the slots
    // the user changed are written back (MergeCustomColors). False when
    // cancelled.
    virtual bool SelectColor(int &AColour, QStringList &ACustom) = 0;
    // The font dialog for printer fonts; ASize is the chosen size as it
    // stands (the dialog refuses sizes outside 6 to 24 pt); false when
    // cancelled.
    virtual bool SelectFont(QString &AName, int &ASize, TFontStyles &AStyle) = 0;
};

// Shows nothing: the dialog is cancelled, there is no printer and every
// dialog is cancelled.
class THeadlessPrefsDialogViews : public IPrefsDialogViews {
public:
    void Execute(TPrefsDialog &) override {}
    QStringList Printers() override { return {}; }
    bool SelectColor(int &, QStringList &) override { return false; }
    bool SelectFont(QString &, int &, TFontStyles &) override { return false; }
};

// The current views (headless until a program installs others); the caller
// keeps ownership, nullptr restores the headless views.
IPrefsDialogViews &PrefsDialogViews();
void SetPrefsDialogViews(IPrefsDialogViews *AViews);

// What the dialog needs of the program: the folders in use and its
// defaults (each with trailing delimiter), and the default-task dialog.
struct TPrefsContext {
    QString DefTaskDir;         // the default task folder
    QString TaskDir;            // the task folder in use
    QString SettingsDir;        // the settings folder in use
    QString DefaultSettingsDir; // the default settings folder
    QString TempDir;            // the program's temporary folder
    QString DocsDir;            // the documents folder
    QString IniFile;            // the program INI in use
    bool MainWindowVisible = false;
    // Lets the user pick the default task (in: the current one); false
    // when cancelled. Unset: no dialog.
    std::function<bool(QString &ATask)> GetDefaultTask;
};

// An edit that can be made read-only (observers hear saEnabled).
class TPrefsEdit : public TEditState {
public:
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);

private:
    bool FReadOnly = false;
};

// The controls and memory of one folder of the directories page.
struct TPrefsFolder {
    TRadioButtonState rbDefault;  // "Default"
    TRadioButtonState rbSelected; // "Selected"
    TPrefsEdit edDir;
    TButtonState btnDir;          // the browse button
    TControlState laHint;         // the command-line hint or the note
    // The last user-selected folder, restored by "Selected".
    QString Remembered;
    // The folder dialog's title, its start without a remembered folder
    // (also the browse button's fallback), its root, and what "Default"
    // shows.
    QString Title, Fallback, Root, DefaultDir;
    // False when the folder came from the command line.
    bool Changeable = true;
};

// A number edit with its spin buttons.
struct TPrefsNumber {
    TRangeEdit ed;
    TNumUpDown ud;
    // Sets name, range and step, and attaches the spin buttons.
    void Setup(const QString &AName, int AMin, int AMax, int AStep = 1);
    // The value read from the text, clamped to the range.
    int Value();
};

class TPrefsDialog : public TDialogLogic {
public:
    explicit TPrefsDialog(const TPrefsContext &AContext);
    ~TPrefsDialog() override;

    // ---- Frame ----
    TListBoxState lbPages;       // the nine page captions
    TPageControlState pcPages;   // the page shown
    TControlState pnTitle;       // caption: the page's caption
    TControlState laHeader;      // the program's title with version
    TButtonState OKBtn, CancelBtn, HelpBtn;

    // ---- Copy ----
    TControlState laFileTypes;   // caption of the file-type list
    TListItemsState lbFileTypes; // sorted, several selected at a time
    TButtonState btnAddType, btnEditType, btnRemoveType, btnDefaultTypes;
    TPrefsNumber BufferSize, FtpBufferSize; // KiB
    TRadioGroupState rgCompMode; // "No compression", "Compress as zip", "Compress as gz"

    // ---- Security copies ----
    TEditState edBakPrefix, edSyncPrefix, edBakSuffix, edSyncSuffix;

    // ---- View ----
    TRadioButtonState rbSizeProgress, rbCountProgress;
    TCheckBoxState cbStatusOnTop, cbPlaySound, cbShowToolTips, cbDarkMode, cbNotifications;
    TPrefsNumber AutoWait;       // s
    TButtonState btnComBgCol, btnComFgCol;
    TControlState pbComment;     // the comment-colour preview; the view paints it

    // ---- Program start ----
    TCheckBoxState cbNoSplash;
    TPrefsNumber StartDelay;     // s
    TCheckBoxState cbFailNotify, cbScanOnStart, cbCheckUpdates, cbUseProxy;
    TEditState edProxyServer, edProxyUser;
    TPrefsNumber ProxyPort;
    TPrefsEdit edProxyPwd;       // read-only: one dot per character
    TButtonState btnProxyPwd;    // "Specify password"
    TControlState laEventLog;    // "Event logging enabled"

    // ---- Shutdown ----
    TRadioButtonState rbPowerOff, rbRestart, rbHybrid;
    TCheckBoxState cbLockComputer;
    TPrefsNumber ShutdownDelay;  // s

    // ---- Printer ----
    TComboBoxState cbPrinter;
    TFloatEdit edMarginLeft, edMarginTop, edMarginRight, edMarginBottom; // cm
    TPrefsEdit edFont;           // read-only: name - size pt
    TButtonState btnFont;
    TRadioButtonState rbPortrait, rbLandscape;

    // ---- Log ----
    TComboBoxState cbLogLevel;   // "Off", "Short", "Long", "Verbose"
    TCheckBoxState cbLogExtra;   // caption by level, bit $4
    TCheckBoxState cbLogPrint;   // "Print automatically after backup"
    TRadioButtonState rbDefaultLog, rbTaskLog;
    TCheckBoxState cbDeleteLog;  // "Delete previous log entries"
    TCheckBoxState cbLogVerify, cbLogRestore, cbLogCleanup;
    TPrefsNumber LogSize;
    TRadioButtonState rbBinaryUnits, rbDecimalUnits;
    TControlState laSizeUnit;    // "KiB" or "kb"
    TEditState edMailPrefix;
    TPrefsNumber LogDelCount;
    TComboBoxState cbLogDelUnit; // day(s), week(s), month(s), year(s)
    TRadioButtonState rbDelOnDemand, rbDelAtStart;

    // ---- Other ----
    TEditState edDefaultTask;
    TButtonState btnDefaultTask;
    TEditState edDriveId;
    TPrefsNumber MinPwdLength, MaxWaitTime;
    TCheckBoxState cbUseWizard, cbVssLog, cbSmtpLog, cbContextMenu;

    // ---- Directories ----
    TPrefsFolder TaskFolder, LogFolder, TempFolder, IniFolder;

    // ---- Dialog state ----
    QString FFontName;
    int FFontSize = 10;
    TFontStyles FFontStyle;
    int FComBgCol = 0, FComFgCol = 0;
    QString ProxyPwd;            // the proxy password in clear
    // The last user-selected folders (of TaskFolder ... IniFolder).
    QString &ATaskDir = TaskFolder.Remembered;
    QString &ALogDir = LogFolder.Remembered;
    QString &AIniDir = IniFolder.Remembered;
    QString &ATempDir = TempFolder.Remembered;
    int OldPageIndex = 0;
    // The colour dialog's custom colours ("ColorA=..." entries).
    QStringList CustomColors;
    // The printers found when the dialog opened.
    QStringList PrinterNames;

    // Called when a comment colour changed (the view repaints the preview).
    std::function<void()> OnColorsChanged;
    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> FocusControl;
    // The folder dialog; default SelectDirectory (ui/DirectoryDialog.h).
    // ADir: in the start folder, out the choice.
    std::function<bool(const QString &ATitle, const QString &ARoot, QString &ADir)> SelectFolder;

    // Loads the controls from ASettings, shows the dialog at page AIndex
    // and, on OK, writes the controls back; false (ASettings unchanged) on
    // anything but OK.
    bool Execute(int AIndex, TVlSettings &ASettings);
    // The two halves of Execute.
    void Load(int AIndex, const TVlSettings &ASettings);
    void Store(TVlSettings &ASettings);
    // OK: a number edit with a bad entry or a settings folder that cannot
    // be created keeps the dialog open with the focus on that edit;
    // otherwise the dialog closes with mrOk.
    void Accept();
    // Shows page AIndex; the printer page without printers says so and the
    // previous page stays. False when the page was refused.
    bool ShowPage(int AIndex);

    // Enters AColour (0x00BBGGRR) into the custom colours ACols: nothing
    // when an entry up to the first free one ("FFFFFFFF") holds it, else
    // the first free one takes it, else a new entry is appended while
    // there are fewer than 16, else it replaces entry 0 (background) or
    // entry 1 (AFontColour).
    static void AddCustomColor(QStringList &ACols, int AColour, bool AFontColour);
    // The colour of custom-colour entry AIndex (0x00BBGGRR); -1 for a
    // free, unreadable or missing entry.
    static int CustomColorAt(const QStringList &ACols, int AIndex);
    // Takes back what the colour dialog returned: AShown holds the colours
    // it was opened with (slot by slot), AChosen those it closed with; only
    // a slot the user changed is written into ACols (entries up to it that
    // are missing are added free), so free and unreadable entries stay as
    // they were.
    static void MergeCustomColors(QStringList &ACols, const QList<int> &AShown, const QList<int> &AChosen);
    // The file types of AEntries, each of which may hold several separated
    // by commas: a leading "*" and "." dropped, empty ones and those
    // already listed (ignoring case) left out, sorted ignoring case.
    static QStringList FileTypeList(const QStringList &AEntries);
    // The log levels' captions of the extra box ("" for none).
    static QString LogExtraCaption(int ALevel);

private:
    void SetupFolder(TPrefsFolder &AFolder);
    void LoadFolder(TPrefsFolder &AFolder, const QString &AStored, bool AChangeable);
    void FolderDefaultClick(TPrefsFolder &AFolder);
    void FolderSelectedClick(TPrefsFolder &AFolder);
    void FolderBrowse(TPrefsFolder &AFolder);
    void LogLevelChange();
    // The log page's controls for a log level.
    void ApplyLogLevel(int ALevel);
    void LogFileChoiceClick();
    void LogUnitChange();
    void SizeUnitClick();
    void LockComputerClick();
    void ContextMenuClick();
    void ShowFont();
    void SelectPrinterFont();
    void SelectCommentColor(bool AFont);
    void SpecifyProxyPassword();
    void AddFileType();
    void EditFileType();
    void RemoveFileTypes();
    void DefaultFileTypes();
    void SetFileTypes(const QStringList &ATypes, const QString &ASelect);
    void PickDefaultTask();
    bool CheckNumbers();
    bool CheckSettingsFolder();
    void FocusOn(TPrefsPage APage, TControlState &AControl);

    TPrefsContext FContext;
    // Values at opening that OK compares with.
    bool FOldToolTips = false;
    bool FOldUseProxy = false, FOldCheckUpdates = false;
    QString FOldServer, FOldUser, FOldPwd;
    int FOldPort = 0;
    bool FContextFlag = false;
    // The registry's settings-folder value at opening, as stored (also
    // when its folder is gone and "Default" is shown).
    QString FOldIniDir;
    bool FInBrowse = false;
};

} // namespace vl
