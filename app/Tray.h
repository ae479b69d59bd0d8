// The main window's notification-area icon without widgets: which icon it
// shows (normal, error, the frames of a run), its tip and balloon texts, and
// its menu as state (ui/MenuState.h) with the "Start backups" list of the
// own schedules. The icon requests go through the tray functions of
// core/ShellUtils.h, so without a tray every request fails softly.
//
// Icons travel as handles that stand for a name ("BIC", "BM3", ...); the
// view draws or loads the icon of that name.
#pragma once

#include "app/OwnSchedules.h"
#include "core/MessageService.h"
#include "core/ShellUtils.h"
#include "ui/MenuState.h"
#include "ui/Placement.h"

#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace vl {

class TBuMainForm;

// The main window's tray icon: its id and callback message, and the window
// handle that stands for the main window in the tray requests.
inline constexpr uint32_t TaskBarId = 1;
inline constexpr uint32_t kTrayCallbackMessage = 1025;
inline constexpr TWindowHandle kMainTrayWindow = 1;

// The handle of an icon name (the same name always gives the same handle,
// never 0), and back (empty for a handle no name has).
TIconHandle TrayIconHandle(const QString &AName);
QString TrayIconHandleName(TIconHandle AHandle);

// Icon names.
inline constexpr char kAppIconName[] = "MAINICON";
inline constexpr char kErrorIconName[] = "BICA";
// The normal icon of an icon style ([Config] OldIcon): 0 "BIC", 1 "BICC",
// 2 "BICB"; any other value "BIC".
QString NotifyIconName(int AOldIcon);
// The error icon while the program-wide error counter is above 0, else the
// normal icon of the style.
QString CurrentTrayIconName(int AOldIcon, int AErrorCount);
// Frame AFrame (0-5) of a run's animation: ID + "M" + frame ("BM3").
QString AnimationFrameName(QChar AId, int AFrame);
// The icon a run of kind AId leaves: ID + "IC".
QString RunIconName(QChar AId);

// The text a run appends to the tip: " - " + action (when not empty),
// CR LF + name (when not empty), " - " + progress + "%".
QString ProgressInfoText(const QString &AAction, const QString &AName, int AProgress);

// The tip of a run of the task list ATasks: the title with version, CR LF,
// AKind, ": ", then one line per task ("#n": the entry, "#"/"#0": all
// automatic backups). Each task that would make the text 245 characters or
// longer adds " ff." in its place.
QString TrayTaskText(const QString &AKind, const QString &ATasks);

// Fills AMenu ("Start backups"): "All "By request"" (tag 0) and one item
// "%x - %s" per entry with a name (entry number n from 1 in hexadecimal,
// task name; tag n). Without any schedule entry the menu is left empty and
// disabled. A click calls AOnChoose with the item's tag.
void BuildTaskMenu(TMenuItemState &AMenu, const TAutoTaskArray &AEntries, const std::function<void(int ATag)> &AOnChoose);
void ClearTaskMenu(TMenuItemState &AMenu);

// Where the schedule box's lower right corner goes: 50 pixels inside the
// lower right corner of the work area of the monitor under ACursor (the
// tray's corner on most desktops); ACursor itself without monitors.
QPoint ScheduleInfoPos(const TMonitorList &AMonitors, QPoint ACursor);

// Tray commands whose windows other parts of the program own; their menu
// items stay disabled until a handler is set (SetCommand).
enum class TTrayCommand {
    tcShowMainWindow,
    tcOpenRestore,
    tcOpenVerify,
    tcOpenCleanup,
    tcShowLog,
    tcShowErrorLog,
    tcHelp,
    tcLicense,
    tcCheckUpdate,
    tcResetProgram,
};

class TMainTray {
public:
    explicit TMainTray(TBuMainForm &AMain);
    // A present icon goes with the program.
    ~TMainTray();
    TMainTray(const TMainTray &) = delete;
    TMainTray &operator=(const TMainTray &) = delete;

    // ---- The icon ----
    // The icon is removed first when present, then added with the tip and,
    // when notifications are on and a title is given, with the balloon.
    // AIcon: the icon's name (empty: CurrentTrayIcon).
    bool ShowTrayNotification(const QString &Tip, const QString &Text, const QString &Title,
                              const QString &AIcon = QString());
    // A present icon gets the balloon only; otherwise the icon is added with
    // it. The title counts only when notifications are on.
    bool ShowTrayMessage(const QString &Tip, const QString &Text, const QString &Title);
    void RemoveTrayIcon();
    // The icon the program shows when no run is under way.
    QString CurrentTrayIcon() const;

    // ---- Runs ----
    void StartIconAnimate(QChar AId);
    // One tick of tmAnimate: the next frame, the tip with ProgressInfo.
    void AnimateTick();
    void StopIconAnimate(bool AIsBackup);
    void SetProgressInfo(const QString &AAction, const QString &AName, int AProgress);

    // ---- Clicks ----
    // A left click on the icon: in a quiet run it shows or hides the
    // progress window, and nothing more. Otherwise a minimised progress
    // window restores the application; during a run from the tray or with
    // a due session end the progress window comes to the front. A visible
    // main window hides into the tray when "Keep running in background" is
    // set and it is on top (MainWindowOnTop), else the application comes to
    // the front. A hidden one shows the schedules (ShowScheduleInfo),
    // except for a batch start without an end action.
    void TrayClick();
    // A right click: in a quiet run the progress window shows or hides;
    // during a run from the tray or with a due session end the progress
    // window comes to the front. While a window of the program is visible
    // (ProgramWindowVisible) the user is asked whether the windows go back
    // to their default places (not while a message box is open), then a
    // minimised task window is restored and the application comes to the
    // front. Otherwise the menu opens at the cursor, except for a batch
    // start without an end action.
    void TrayRightClick();
    // The schedules in an information box at the cursor; its "Control
    // Panel" button shows the main window with the backup tasks page.
    // Nothing while the box is already open.
    void ShowScheduleInfo();

    // ---- Menu ----
    // The style chosen in the menu (0-2): the icon is added again with the
    // program title and [Config] OldIcon is written at once.
    void SetIconStyle(int AStyle);
    // The style as the settings file has it: the normal icon and the
    // marked menu item, nothing written.
    void ApplyIconStyle(int AStyle);
    // Before the menu opens: while a run is under way or the session end is
    // due, the items that run something or end the program are disabled
    // (a run processes events, so a second run could start inside it);
    // for a batch start without an end action the whole menu is disabled.
    void MenuPopup();
    // A backup, a schedule, a run from the tray or a session end is under
    // way.
    bool RunUnderWay() const;
    // Started for a batch run that ends the program without an end action.
    bool BatchWithoutEnd() const;
    // Rebuilds and clears the "Start backups" submenu.
    void BuildTaskMenu();
    void ClearTaskMenu();
    // (Re)builds the "Utilities" submenu: the companion programs, then the
    // user's utility programs (TBuMainForm::AppList). Call it after the
    // list changed.
    void BuildUtilitiesMenu();
    // "Open dialog ..." of "Restore", "Verify" and "Cleanup": a new task of
    // that kind, as the tools page's "New" makes it, with TaskActive set
    // while its window is open.
    void NewToolTask(int AKind);
    // The choice of an item of "Start backups" (tag 0: all entries started
    // on request, else entry n).
    void StartScheduled(int ATag);
    // A command item gets its handler and is enabled.
    void SetCommand(TTrayCommand ACommand, std::function<void()> AHandler);
    // The menu's texts in the language in use (after a change of language).
    void Translate();
    TMenuItemState *CommandItem(TTrayCommand ACommand) const;

    // ---- State ----
    bool InTaskBar = false;
    QString NotifyIcon = QStringLiteral("BIC");
    QChar TbIconID;
    int TbIconCnt = 0;
    QString ProgressInfo;
    QString Tip; // the tip as last requested
    QString IconName; // the icon as last requested
    // The animation of a run (200 ms while it lasts). The dispatch has its
    // own start timer, so the animation does not share it.
    QTimer tmAnimate;

    // The tray menu and its items the logic changes.
    TMenuItemState pmTaskbar;
    TMenuItemState *itVelkor = nullptr;
    TMenuItemState *itStartBackups = nullptr;
    // "Restore", "Verify", "Cleanup": "Open dialog ..." and the tool
    // pages' histories.
    TMenuItemState *itRestore = nullptr;
    TMenuItemState *itVerify = nullptr;
    TMenuItemState *itCleanup = nullptr;
    TMenuItemState *itIconStyle = nullptr;
    TMenuItemState *itUtilities = nullptr;

    // The start-now dialog at the cursor (default: AskStartImmediate).
    std::function<TModalResult(QPoint APos, const QString &ATaskName)> OnAskStart;
    // The cursor position (default: none known).
    std::function<QPoint()> CursorPos;
    // The monitors with their work areas (default: none known).
    std::function<TMonitorList()> Monitors;
    // Whether the main window is visible (default: never).
    std::function<bool()> MainWindowVisible;
    // The information box (default: TShowInfoDialog); mrOpenPanel for its
    // button.
    std::function<TModalResult(const QString &ATitle, const QString &AText, const QString &AButton, QPoint APos)>
        OnShowInfo;
    // Brings the progress window of the current run to the front.
    std::function<void()> OnProgressToFront;
    // Brings the application to the front.
    std::function<void()> OnBringToFront;
    // Closes the visible main window into the tray.
    std::function<void()> OnHideMainWindow;
    // Whether the main window is the application's first top-level window,
    // no modal window is open and the progress window is not the active one
    // (default: it is).
    std::function<bool()> MainWindowOnTop;
    // Set while a run from the tray is under way.
    bool TaskActive = false;
    // Shows or hides the progress window (the clicks of a quiet run).
    std::function<void()> OnToggleProgress;
    // Whether the progress window is minimised, and the application's
    // restore from minimised (default: never minimised).
    std::function<bool()> ProgressMinimized;
    std::function<void()> OnRestoreApplication;
    // Whether the main window, the backup task window or the restore or
    // cleanup window is visible (default: the main window's visibility).
    std::function<bool()> ProgramWindowVisible;
    // Whether a message box is open (default: none).
    std::function<bool()> MessageBoxOpen;
    // Restores the backup task window when it is minimised.
    std::function<void()> OnRestoreTaskWindow;
    // Puts the program's windows at their default places (default: the
    // stored places only, TMainMenuCommands::ResetWindows).
    std::function<void()> OnResetWindowPositions;
    // Opens the tray menu at APos.
    std::function<void(QPoint APos)> OnOpenMenu;

private:
    bool Sound() const;
    bool NotificationsOn() const;
    void BuildMenu();
    void AddCommandItem(TMenuItemState &AParent, const char *ASource, TTrayCommand ACommand);
    // An item captioned ASource in the language in use, also after a
    // change of language (Translate).
    TMenuItemState &AddTranslated(TMenuItemState &AParent, const char *ASource,
                                  std::function<void()> AHandler = nullptr);
    // AHandler with the error boxes it raises at the pointer: the user looks
    // at the tray icon, not at the middle of the screen.
    std::function<void()> ErrorsAtPointer(std::function<void()> AHandler);
    void EndWithoutBackup(TDownMode AMode);
    void ShowMainWindow();
    void BringToFront();
    // The clicks of a quiet run: true when the click was one.
    bool QuietClick();
    // Detaches the tool pages' histories from the menu.
    void DetachHistories();

    TBuMainForm &FMain;
    std::map<TTrayCommand, std::function<void()>> FCommands;
    std::map<TTrayCommand, TMenuItemState *> FCommandItems;
    // The items that run something or end the program.
    std::vector<TMenuItemState *> FRunItems;
    // The fixed items and their English texts.
    std::vector<std::pair<TMenuItemState *, const char *>> FMenuTexts;
    bool FInfoOpen = false;
};

} // namespace vl
