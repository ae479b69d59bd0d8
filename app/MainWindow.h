// The control panel's frame without widgets: the page control pcMain with
// its speed buttons, the page title, the keyboard table, the status bar
// texts, the option "Keep running in background", closing into the
// background or for good, the main menu and the utilities menu, and the
// choice of the first start.
//
// The pages themselves (backup tasks, tools) are the logic of other
// classes; their commands reach them through OnPageCommand.
#pragma once

#include "app/MainForm.h"
#include "core/ProjectAddresses.h"
#include "ui/ControlState.h"
#include "ui/MenuState.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

class ILanguageMenu;
class TLanguageList;

// The sheets of pcMain, in page order.
enum class TMainSheet : int { msBackup = 0, msAutoBackup = 1, msScheduler = 2, msTools = 3 };

// The restore, verify and cleanup pages (the sub-pages of "Tools").
bool IsToolPage(TMainPage APage);
// The sheet that shows APage.
TMainSheet SheetOfPage(TMainPage APage);

// What a key press asks of the main window.
enum class TMainCommand {
    mcNone,
    mcScheduleEntry, // the schedules page with entry Entry
    mcMoveDown,      // move the selected entry of the visible list
    mcMoveUp,
    mcStartTask,     // start the task of the page (backup, restore, verify, cleanup)
    mcShowLog,
    mcHelpPage,
    mcHelpOverview,
    mcRefreshScheduler,
    mcOpenMenu,
    mcShowHint,
    mcLogSettings,
    mcClose,
    mcShowPage,      // show Page
    mcEditTask,      // edit the selected task of the current page
    mcNewTask,       // menu only: a new task of the page's kind
    mcDeleteLog,     // menu only: the current task's log
    mcOpenEntry,     // the focused task list's entry, as a double click opens it
};

struct TKeyCommand {
    TMainCommand Command = TMainCommand::mcNone;
    int Entry = -1;                        // mcScheduleEntry
    TMainPage Page = TMainPage::mpBackup;  // the page the command is for
    bool operator==(const TKeyCommand &) const = default;
};

// Modifiers of a key press, as the view reads them.
struct TKeyMods {
    bool Alt = false;
    bool Ctrl = false;
    bool Shift = false;
    bool Keypad = false; // the key is on the numeric keypad
};

// The keyboard table of the main window: AKey a Qt::Key value, APage the
// page shown, ATaskLogFocused whether the task-log panel has the focus,
// ATaskListFocused whether the page's task list has it. Keys that mean
// nothing on the page shown give mcNone.
TKeyCommand MainKeyCommand(int AKey, TKeyMods AMods, TMainPage APage, bool ATaskLogFocused,
                           bool ATaskListFocused = false);

// The status bar's user and printer texts.
QString StatusUserText(const QString &AUser);
QString StatusPrinterText(bool APrinterAvailable, const QString &APrinter);

// The focused control as F11 describes it.
struct TFocusedControl {
    QString Hint;
    bool LabelledEdit = false;
    QString TextHint;  // a labelled edit's grey text
    bool ListBox = false;
    QString Selected;  // a list box's selected entry
};
// The text of F11's message box: the control's hint; a labelled edit adds
// its text hint and AWindowHint, a list box its selected entry. Empty when
// there is nothing to say.
QString FocusedControlHintText(const TFocusedControl &AControl, const QString &AWindowHint);

// "References": the components Velkor is built with and their authors.
QString CreditsText();
// "Changelog": the translatable file "changelog-e.txt" of the program
// folder in the text viewer; false (after the error box) when missing.
bool ShowChangelog();

// The Help menu's entries for the project's web pages ("Homepage",
// "Download", "Donate"), each only where its address exists.
struct TWebEntry {
    QString Caption;
    QString Address;
    bool operator==(const TWebEntry &) const = default;
};
QList<TWebEntry> HelpWebEntries(const TProjectAddresses &AAddresses);

// Whether InitProgram asks the first-start choice: the settings file did
// not exist and was not named on the command line.
bool FirstStartChoiceDue(bool AIniExisted, TIniLoc AIniLoc);

// Answers of the first-start choice.
enum class TFirstStartChoice { fsDefault, fsImport };

class TMainWindow {
public:
    explicit TMainWindow(TBuMainForm &AMain);
    ~TMainWindow();
    TMainWindow(const TMainWindow &) = delete;
    TMainWindow &operator=(const TMainWindow &) = delete;

    TControlState Form;           // caption: the window title
    TPageControlState pcMain;     // TMainSheet
    TButtonState sbBackup;        // "Data backups"
    TButtonState sbAuto;          // "Backup schedules"
    TButtonState sbScheduler;     // "Task Scheduler"
    TButtonState sbTools;         // "Tools"
    TButtonState sbUtils;         // opens pmUtils
    TButtonState sbExit;          // closes the window
    TControlState laTitle;        // the page's title
    TCheckBoxState cbSysTray;     // "Keep running in background"
    TControlState paProgram;      // status bar: title, bitness, version
    TControlState paUser;         // status bar: "User name: "
    TControlState paPrinter;      // status bar: the printer

    TMenuItemState pmMain;        // the main menu; its items are the menu bar
    TMenuItemState pmUtils;       // the utilities menu
    TMenuItemState *pmiPrinter = nullptr;
    TMenuItemState *pmiLanguage = nullptr; // one item per language
    TMenuItemState *pmiClose = nullptr;    // "Close Velkor" of the actions menu

    // The languages of the list file "Language.cfg" in AFolder, shown in
    // pmiLanguage (the constructor reads the program folder's).
    void LoadLanguages(const QString &AFolder);
    const TLanguageList *Languages() const { return FLanguages.get(); }
    // A language item: nothing for the language in use; else the language
    // changes and the window's texts follow.
    void SetLanguageClick(const QString &ACode);

    TBuMainForm &Main() const { return FMain; }

    // The page shown (a tool sub-page for the tools sheet).
    TMainPage Page() const { return FPage; }
    // Shows APage: the sheet, its speed button down, its title.
    bool ShowPage(TMainPage APage);
    // The user chose APage (speed button, menu, key): shown, then its
    // page's logic selects what the page starts with (OnPageChosen).
    void ChoosePage(TMainPage APage);
    // What the window does when it is shown.
    void FormShow();
    // The exit button (its tag: 1 the background glyph, 0 the close glyph)
    // and the quit item follow "Keep running in background".
    void UpdateExitCaptions();
    // The keyboard: true when the key was taken.
    bool KeyDown(int AKey, TKeyMods AMods, bool ATaskLogFocused, bool ATaskListFocused = false);
    // Runs a command of the keyboard table or the menu.
    void Execute(const TKeyCommand &ACommand);

    // Closing the visible window: FormCloseQuery takes the option, then
    // FormClose saves and either ends the program (true) or stays in the
    // background (false).
    void FormCloseQuery();
    bool FormClose();
    // The program's end while the window is visible: the window closes as
    // by the user (FormCloseQuery, FormClose); false when it was hidden.
    bool CloseVisible();
    // F11: the focused control's hint in a message box (nothing when it has
    // none).
    void ShowControlHint(const TFocusedControl &AControl);
    // Whether the window is shown (the view tells).
    bool Visible = false;

    // The first-start choice box (when due): "Import" runs the import.
    TFirstStartChoice AskFirstStart();

    // ---- Hooks ----
    // A command for a page's logic (start, edit, move, log, new task);
    // unset or false: nothing happened.
    std::function<bool(const TKeyCommand &ACommand)> OnPageCommand;
    // The pages refresh what they show when the window is shown.
    std::function<void()> OnFormShow;
    // The user chose a page (ChoosePage), after it is shown.
    std::function<void(TMainPage APage)> OnPageChosen;
    // The page widgets learn which tool sub-page to show.
    std::function<void(TMainPage APage)> OnToolPageShown;
    // The Task Scheduler page is about to be shown: it lists the tasks;
    // false (after telling why) when it cannot, and the page stays.
    std::function<bool()> OnSchedulerPageShown;
    // The view: opens the main menu, shows the focused control's hint,
    // closes the window.
    std::function<void()> OnOpenMenu;
    std::function<void()> OnShowHint;
    std::function<void()> OnCloseWindow;
    // The view: keeps the window's place and size in the settings' form
    // position, and puts the window at the one stored there.
    std::function<void()> OnStorePlace;
    std::function<void()> OnRestorePlace;
    // The view: the window hides (true) or shows again.
    std::function<void(bool AHide)> OnHide;
    // The view: the hints of the window's controls shown (AShow) or not.
    std::function<void(bool AShow)> OnApplyToolTips;
    // Pickers of the view; unset: nothing chosen.
    // The destination the backup page shows and whether it is an FTP
    // address (the options of "Restore files").
    std::function<QString()> ShownDestination;
    std::function<bool()> ShownFtp;
    // The screen position of the utilities button's lower right corner.
    std::function<QPoint()> UtilsButtonCorner;
    // Several task files (AFilter as TOpenFileRequest::Filter).
    std::function<QStringList(const QString &ATitle, const QString &AStartDir, const QString &AFilter,
                              int AFilterIndex)>
        PickTaskFiles;

    // The menu commands (public for the tray and tests).
    void DeleteTaskFilesClick();
    void ExportClick();
    // The import's question and file; WithPrefs preset by the caller
    // (the first start asks with the preferences).
    bool ImportClick(bool AAskFirst, bool AWithPrefs);
    void DeleteOldLogsClick();
    // "Set to default position" (1) / "size" (2): also a visible window
    // moves or resizes at once, keeping the other of the two.
    void ResetPlaceClick(int AFlags);
    void ShowErrorLogClick();
    // "Show other log ...": a log file picked in the log folder, shown in
    // the log viewer.
    void ShowOtherLogClick();
    // "Utility programs ...": the list's editor; after OK the menus that
    // show the list are built again and the list is saved.
    void EditUtilitiesClick();

private:
    void BuildMainMenu();
    void BuildUtilsMenu();
    // A menu item whose caption is ASource in the language in use, also
    // after a change of language.
    TMenuItemState &AddTranslated(TMenuItemState &AParent, const char *ASource,
                                  std::function<void()> AHandler = nullptr);
    void ShowStatusBar();
    bool PageCommand(TMainCommand ACommand, TMainPage APage);

    // The texts of the window's own controls, in the language in use.
    void Translate();

    TBuMainForm &FMain;
    std::unique_ptr<ILanguageMenu> FLanguageMenu;
    std::unique_ptr<TLanguageList> FLanguages;
    TMainPage FPage = TMainPage::mpBackup;
    TMainPage FLastToolPage = TMainPage::mpRestore;
    // The backup page's items the main menu follows.
    std::vector<std::pair<TMenuItemState *, int>> FPageItemSubscriptions;
    // The main menu's items with their captions in the language in use.
    std::vector<std::pair<TMenuItemState *, std::function<QString()>>> FMenuTexts;
};

} // namespace vl
