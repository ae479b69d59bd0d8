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

#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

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
// automatic backups). A task that would make the text 245 characters or
// longer ends it with " ff.".
QString TrayTaskText(const QString &AKind, const QString &ATasks);

// Fills AMenu ("Start backups") with the entries that have a name: "All
// "By request"" (tag 0) and "%x - %s" (entry number n from 1 in
// hexadecimal, task name; tag n). Without any such entry the menu is left
// empty and disabled. A click calls AOnChoose with the item's tag.
void BuildTaskMenu(TMenuItemState &AMenu, const TAutoTaskArray &AEntries, const std::function<void(int ATag)> &AOnChoose);
void ClearTaskMenu(TMenuItemState &AMenu);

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
    tcUtilities,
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
    bool ShowTrayNotification(const QString &Tip, const QString &Text, const QString &Title);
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
    // A left click on the icon: a visible main window comes to the front;
    // a hidden one shows the schedules (ShowScheduleInfo), except during a
    // run started from the command line without a due end action.
    void TrayClick();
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
    // Rebuilds and clears the "Start backups" submenu.
    void BuildTaskMenu();
    void ClearTaskMenu();
    // The choice of an item of "Start backups" (tag 0: all entries started
    // on request, else entry n).
    void StartScheduled(int ATag);
    // A command item gets its handler and is enabled.
    void SetCommand(TTrayCommand ACommand, std::function<void()> AHandler);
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
    TMenuItemState *itIconStyle = nullptr;

    // The start-now dialog at the cursor (default: AskStartImmediate).
    std::function<TModalResult(QPoint APos, const QString &ATaskName)> OnAskStart;
    // The cursor position (default: none known).
    std::function<QPoint()> CursorPos;
    // Whether the main window is visible (default: never).
    std::function<bool()> MainWindowVisible;
    // The information box (default: TShowInfoDialog); mrOpenPanel for its
    // button.
    std::function<TModalResult(const QString &ATitle, const QString &AText, const QString &AButton, QPoint APos)>
        OnShowInfo;
    // Set while a run from the tray is under way.
    bool TaskActive = false;

private:
    bool Sound() const;
    bool NotificationsOn() const;
    void BuildMenu();
    void AddCommandItem(TMenuItemState &AParent, const QString &ACaption, TTrayCommand ACommand);
    void EndWithoutBackup(TDownMode AMode);
    void ShowMainWindow();

    TBuMainForm &FMain;
    std::map<TTrayCommand, std::function<void()>> FCommands;
    std::map<TTrayCommand, TMenuItemState *> FCommandItems;
    bool FInfoOpen = false;
};

} // namespace vl
