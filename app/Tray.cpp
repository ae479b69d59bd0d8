/*
 * Drives the program's notification-area icon: the picture, tip and balloon it requests, the
 * clicks on it, and the menu as state with handlers. Free functions build names, texts and
 * positions from their arguments; TMainTray keeps the state and sends the requests with handles
 * from TrayIconHandle. Its constructor sets default callbacks and then builds the menu once; later
 * methods reach the items through the pointers kept there. A right click that leads to the menu
 * first refreshes the enabled states with MenuPopup. Runs started here set TaskActive around the
 * call, and RunUnderWay reads it to refuse a second run inside the first.
 */
#include "app/Tray.h"

#include "app/CommandLine.h"
#include "app/InfoDialogs.h"
#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/MenuCommands.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupForm.h"
#include "core/Format.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/LiteralCaption.h"

#include <QMutex>
#include <QStringList>

#include <algorithm>

namespace vl {

namespace {

// The tip texts of a run stay below this length.
constexpr int kTaskTextLimit = 245;

// Guards gIconNames. Names are appended and not removed, because a handle is a position in the
// list and must keep its meaning.
QMutex gIconNamesMutex;
QStringList gIconNames;

} // namespace

TIconHandle TrayIconHandle(const QString &AName)
{
    QMutexLocker lock(&gIconNamesMutex);
    qsizetype i = gIconNames.indexOf(AName);
    if (i < 0) {
        gIconNames << AName;
        i = gIconNames.size() - 1;
    }
    // Handles start at 1, so 0 stays free for "no icon", as ShowTrayMessage passes it. The first
    // name asked for gets 1, the second 2, and asking for the first again gives 1.
    return TIconHandle(i + 1);
}

QString TrayIconHandleName(TIconHandle AHandle)
{
    QMutexLocker lock(&gIconNamesMutex);
    // The range test comes before the index: with two names, handles 1 and 2 are found, while 0
    // and 3 give an empty string.
    return AHandle >= 1 && AHandle <= TIconHandle(gIconNames.size()) ? gIconNames[qsizetype(AHandle - 1)] : QString();
}

QString NotifyIconName(int AOldIcon)
{
    switch (AOldIcon) {
    case 1: return QStringLiteral("BICC");
    case 2: return QStringLiteral("BICB");
    default: return QStringLiteral("BIC");
    }
}

QString CurrentTrayIconName(int AOldIcon, int AErrorCount)
{
    return AErrorCount > 0 ? QString::fromLatin1(kErrorIconName) : NotifyIconName(AOldIcon);
}

QString AnimationFrameName(QChar AId, int AFrame)
{
    return QString(AId) + QLatin1Char('M') + QString::number(AFrame);
}

QString RunIconName(QChar AId)
{
    return QString(AId) + QStringLiteral("IC");
}

// The text begins with a separator because AnimateTick appends it to the title. Action "Copy",
// name "Docs" and 40 give " - Copy", a line break and "Docs - 40%"; with both texts empty only " -
// 40%" is left.
QString ProgressInfoText(const QString &AAction, const QString &AName, int AProgress)
{
    QString s;
    if (!AAction.isEmpty())
        s += QStringLiteral(" - ") + AAction;
    if (!AName.isEmpty())
        s += QStringLiteral("\r\n") + AName;
    return s + QStringLiteral(" - ") + QString::number(AProgress) + QLatin1Char('%');
}

QString TrayTaskText(const QString &AKind, const QString &ATasks)
{
    QString s = TitleWithVersion(3) + QStringLiteral("\r\n") + AKind + QStringLiteral(": ");
    const QString line = QStringLiteral("\r\n- ");
    if (ATasks.startsWith(QLatin1Char('#'))) {
        // Up to two digits before a comma name the entry.
        QString digits;
        // Starts behind the "#" and stops at the first character that is no digit, so "#12,x"
        // gives 12 and "#123" also gives 12.
        for (qsizetype i = 1; i < ATasks.size() && digits.size() < 2 && ATasks[i] != QLatin1Char(','); ++i) {
            if (!ATasks[i].isDigit())
                break;
            digits += ATasks[i];
        }
        // Without digits the conversion gives 0, so "#" and "#0" both take the branch for all
        // automatic backups.
        const uint n = digits.toUInt();
        if (n > 0)
            s += line + GuardedFormat(Tr("Automatic backup %u: "), n);
        else
            s += line + Tr("all") + QLatin1Char(' ') + Tr("Automatic backups");
        return s;
    }
    // The loop has no step of its own: it relies on SplitNextQuotedToken shortening rest. The line
    // prefix counts 4 characters, so at a text length of 200 an item of 40 still fits (244), while
    // one of 41 does not (245).
    for (QString rest = ATasks; !rest.isEmpty();) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"')).trimmed();
        if (item.isEmpty())
            continue;
        // Each item that does not fit is marked; a later, shorter one may.
        if (s.size() + line.size() + item.size() >= kTaskTextLimit)
            s += QStringLiteral(" ff.");
        else
            s += line + item;
    }
    return s;
}

void BuildTaskMenu(TMenuItemState &AMenu, const TAutoTaskArray &AEntries, const std::function<void(int ATag)> &AOnChoose)
{
    AMenu.Clear();
    bool any = false;
    // A path or a name is enough to enable the menu, but only named entries get an item below. A
    // single entry with a path and no name therefore leaves just the "All" item.
    for (const TAutoTask &e : AEntries)
        any = any || !e.TaskPath.isEmpty() || !e.TaskName.isEmpty();
    AMenu.SetEnabled(any);
    if (!any)
        return;
    // Each click handler holds its own copy of AOnChoose and of the tag, because the items outlive
    // this call and the caller's function object.
    const auto add = [&](const QString &ACaption, int ATag) {
        TMenuItemState &item = AMenu.Add(ACaption);
        item.SetTag(ATag);
        item.OnClick = [AOnChoose, ATag](TMenuItemState &) {
            if (AOnChoose)
                AOnChoose(ATag);
        };
    };
    add(Tr("All") + QStringLiteral(" \"") + Tr("By request") + QLatin1Char('"'), 0);
    // Tags and captions count from 1 since tag 0 means all. The entry at index 9 gets the caption
    // number "a" and tag 10. Skipped nameless entries still use up their number, so a tag leads
    // straight back to the entry.
    for (int i = 0; i < int(AEntries.size()); ++i) {
        const TAutoTask &e = AEntries[size_t(i)];
        if (!e.TaskName.isEmpty())
            add(QString::number(i + 1, 16) + QStringLiteral(" - ") + LiteralCaption(e.TaskName), i + 1);
    }
}

void ClearTaskMenu(TMenuItemState &AMenu)
{
    AMenu.Clear();
}

QPoint ScheduleInfoPos(const TMonitorList &AMonitors, QPoint ACursor)
{
    const int i = MonitorNearestPoint(AMonitors, ACursor);
    if (i < 0)
        return ACursor;
    // Left plus width is used because QRect::right() lies one pixel short of the edge. A work area
    // at 0,0 of 1920 x 1040 gives the point 1870,990.
    const QRect area = AMonitors[i].WorkArea;
    return QPoint(area.left() + area.width() - 50, area.top() + area.height() - 50);
}

// ---- TMainTray ------------------------------------------------------------------

TMainTray::TMainTray(TBuMainForm &AMain) : FMain(AMain)
{
    tmAnimate.setInterval(200);
    // The connection needs no context object: the timer is a member, so the connection ends
    // together with the object the lambda points to.
    QObject::connect(&tmAnimate, &QTimer::timeout, [this] { AnimateTick(); });
    OnAskStart = [](QPoint APos, const QString &ATaskName) { return AskStartImmediate(APos, ATaskName); };
    OnShowInfo = [](const QString &ATitle, const QString &AText, const QString &AButton, QPoint APos) {
        TShowInfoDialog dialog;
        // The button opens the control panel.
        return dialog.Execute(ATitle, AText, AButton, APos, true, true, false, {});
    };
    CursorPos = [] { return kDefaultPos; };
    OnResetWindowPositions = [this] { FMain.MenuCommands.ResetWindows(1); };
    // Building the menu reads FMain.AppList at once, through BuildUtilitiesMenu, so that member
    // must be initialised before the tray is constructed.
    BuildMenu();
}

TMainTray::~TMainTray()
{
    // Must happen in the destructor's body: the menu is a member and goes after it, and the
    // history lists would then keep pointers to destroyed items.
    DetachHistories();
    if (InTaskBar)
        RemoveTrayIcon();
}

void TMainTray::DetachHistories()
{
    if (!FMain.ToolPages)
        return;
    // Only lists that point into this tray's menu are detached; a list attached to another menu
    // keeps it.
    for (THistoryList *list : {&FMain.ToolPages->RestList, &FMain.ToolPages->VerifyList, &FMain.ToolPages->CleanList})
        if (list->Menu() == itRestore || list->Menu() == itVerify || list->Menu() == itCleanup)
            list->SetMenu(nullptr);
}

bool TMainTray::Sound() const
{
    // The stored setting and the command line must both allow sound; either one alone can silence
    // the tray.
    return VlSettings.ViewSettings.PlaySound && FMain.Cmd.SoundOn;
}

bool TMainTray::NotificationsOn() const
{
    return VlSettings.ViewSettings.ShowNotifications;
}

QString TMainTray::CurrentTrayIcon() const
{
    return ErrorCount > 0 ? QString::fromLatin1(kErrorIconName) : NotifyIcon;
}

bool TMainTray::ShowTrayNotification(const QString &ATip, const QString &Text, const QString &Title,
                                     const QString &AIcon)
{
    // The new icon uses the same window and id as the present one, so the old one has to go first.
    if (InTaskBar)
        RemoveTrayIcon();
    IconName = AIcon.isEmpty() ? CurrentTrayIcon() : AIcon;
    Tip = ATip;
    const TIconHandle icon = TrayIconHandle(IconName);
    // Without notifications or a title the text is dropped as well, and only icon and tip are
    // added. InTaskBar takes the result, so after a failed request the next message tries to add
    // the icon again.
    if (NotificationsOn() && !Title.isEmpty())
        InTaskBar = AddTrayIconEx(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, icon,
                                  TrayIconHandle(QString::fromLatin1(kAppIconName)), Title, Text, ATip, Sound());
    else
        InTaskBar = AddTrayIcon(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, icon, QString(), QString(), ATip,
                                Sound());
    return InTaskBar;
}

bool TMainTray::ShowTrayMessage(const QString &ATip, const QString &Text, const QString &Title)
{
    const QString title = NotificationsOn() ? Title : QString();
    // With a present icon, ATip is not used and Tip and IconName keep their values; a failed
    // balloon leaves InTaskBar set.
    if (InTaskBar)
        return ShowTrayBalloon(kMainTrayWindow, TaskBarId, title, Text, Sound());
    IconName = CurrentTrayIcon();
    Tip = ATip;
    InTaskBar = AddTrayIconEx(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, TrayIconHandle(IconName),
                              title.isEmpty() ? 0 : TrayIconHandle(QString::fromLatin1(kAppIconName)), title, Text,
                              ATip, Sound());
    return InTaskBar;
}

void TMainTray::RemoveTrayIcon()
{
    DeleteTrayIcon(kMainTrayWindow, TaskBarId);
    // Cleared whatever the request returned, so the next notification adds the icon anew.
    InTaskBar = false;
}

void TMainTray::StartIconAnimate(QChar AId)
{
    tmAnimate.start();
    // The first frame is shown here at once and the first tick moves on to frame 2. This update
    // passes no tip; the progress text appears with the first tick, 200 ms later.
    TbIconCnt = 1;
    TbIconID = AId;
    IconName = AnimationFrameName(AId, TbIconCnt);
    UpdateTrayIconImage(kMainTrayWindow, TaskBarId, TrayIconHandle(IconName), Sound());
}

void TMainTray::AnimateTick()
{
    // Runs through 1, 2, 3, 4, 5, 0 and back to 1, so a full turn takes six ticks, about 1.2
    // seconds.
    TbIconCnt = (TbIconCnt + 1) % 6;
    IconName = AnimationFrameName(TbIconID, TbIconCnt);
    Tip = TitleWithVersion(3) + ProgressInfo;
    UpdateTrayIcon(kMainTrayWindow, TaskBarId, TrayIconHandle(IconName), Tip, false);
}

void TMainTray::StopIconAnimate(bool AIsBackup)
{
    tmAnimate.stop();
    // A backup ends on the normal or error icon. Other runs leave the icon of their kind, for
    // example "VIC" after the id V. A null id means that no animation has set one, so the current
    // icon is used then too.
    IconName = AIsBackup || TbIconID.isNull() ? CurrentTrayIcon() : RunIconName(TbIconID);
    Tip = TitleWithVersion(3);
    // Otherwise the first tick of the next run could show the progress of this one.
    ProgressInfo.clear();
    UpdateTrayIcon(kMainTrayWindow, TaskBarId, TrayIconHandle(IconName), Tip, false);
}

void TMainTray::SetProgressInfo(const QString &AAction, const QString &AName, int AProgress)
{
    ProgressInfo = ProgressInfoText(AAction, AName, AProgress);
}

void TMainTray::ShowMainWindow()
{
    // A handler set with SetCommand takes precedence; the main form's callback is the fallback,
    // which is why this item works without a handler.
    const auto it = FCommands.find(TTrayCommand::tcShowMainWindow);
    if (it != FCommands.end() && it->second)
        it->second();
    else if (FMain.OnShowMainWindow)
        FMain.OnShowMainWindow(TMainPage::mpBackup);
}

void TMainTray::BringToFront()
{
    if (OnBringToFront)
        OnBringToFront();
}

bool TMainTray::RunUnderWay() const
{
    // The flag in Schedules is separate from this object's TaskActive, so both have to be asked.
    return TaskActive || FMain.BackupIsRunning || FMain.Dispatch.DownTask ||
           (FMain.Schedules && FMain.Schedules->TaskActive);
}

bool TMainTray::BatchWithoutEnd() const
{
    return (FMain.PreScanFlags & kPreScanBatch) && !(FMain.PreScanFlags & kPreScanEnd);
}

bool TMainTray::QuietClick()
{
    if (!IsQuietInteraction(FMain.Cmd.InterActiveMode))
        return false;
    // The click counts as handled even when no callback is set, so the callers do nothing further
    // in a quiet run.
    if (OnToggleProgress)
        OnToggleProgress();
    return true;
}

void TMainTray::TrayClick()
{
    if (QuietClick())
        return;
    // There is no return here: after the restore the click goes on to the checks below.
    if (ProgressMinimized && ProgressMinimized() && OnRestoreApplication)
        OnRestoreApplication();
    // Narrower than RunUnderWay: a backup or schedule started elsewhere does not stop the click
    // from reaching the main window.
    if (TaskActive || FMain.Dispatch.DownTask) {
        if (OnProgressToFront)
            OnProgressToFront();
        return;
    }
    if (MainWindowVisible && MainWindowVisible()) {
        // Hiding needs the setting, a window on top and a callback to hide it. A missing
        // MainWindowOnTop counts as on top. If one condition fails, the window is brought forward
        // instead.
        if (FMain.Settings.KeepRunning && (!MainWindowOnTop || MainWindowOnTop()) && OnHideMainWindow)
            OnHideMainWindow();
        else
            BringToFront();
        return;
    }
    if (BatchWithoutEnd())
        return;
    // The box returns the user's answer, so the application comes to the front only after the box
    // has closed.
    ShowScheduleInfo();
    BringToFront();
}

void TMainTray::TrayRightClick()
{
    if (QuietClick())
        return;
    if (TaskActive || FMain.Dispatch.DownTask) {
        if (OnProgressToFront)
            OnProgressToFront();
        return;
    }
    // Falls back to the main window's visibility when no wider test is set; with neither callback
    // the program counts as hidden and the menu can open.
    const bool windowShown =
        ProgramWindowVisible ? ProgramWindowVisible() : (MainWindowVisible && MainWindowVisible());
    const QPoint cursor = CursorPos ? CursorPos() : kDefaultPos;
    if (windowShown) {
        // Centred rather than at the cursor: at the icon, on a panel at the
        // screen's edge, the box's buttons would lie beyond the screen.
        if (!(MessageBoxOpen && MessageBoxOpen()) &&
            ConfirmBoxAt(kDefaultPos, TitleWithVersion(3) + QStringLiteral("\r\n") +
                                     Tr("Reset program windows to default position?"),
                         TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm) &&
            OnResetWindowPositions)
            OnResetWindowPositions();
        // This and the next step follow whatever the answer was, also when the question was not
        // asked because a message box was open.
        if (OnRestoreTaskWindow)
            OnRestoreTaskWindow();
        BringToFront();
        return;
    }
    if (BatchWithoutEnd())
        return;
    // Has to come before the menu opens, since the enabled states depend on runs and handlers that
    // may have changed since the last time.
    MenuPopup();
    if (OnOpenMenu)
        OnOpenMenu(cursor);
}

void TMainTray::ShowScheduleInfo()
{
    if (FInfoOpen || !OnShowInfo || !FMain.Schedules)
        return;
    // Set while the box is open, so that another click on the icon during that time does not open
    // a second one.
    FInfoOpen = true;
    const QPoint cursor = CursorPos ? CursorPos() : kDefaultPos;
    const TModalResult answer = OnShowInfo(TitleWithVersion(3), FMain.Schedules->GetSchedulesAsText(),
                                           Tr("Control Panel"),
                                           Monitors ? ScheduleInfoPos(Monitors(), cursor) : cursor);
    FInfoOpen = false;
    // Visibility is asked only now, because the main window may have been shown while the box was
    // open.
    if (answer == mrOpenPanel && !(MainWindowVisible && MainWindowVisible()) && FMain.OnShowMainWindow)
        FMain.OnShowMainWindow(TMainPage::mpBackup);
}

void TMainTray::ApplyIconStyle(int AStyle)
{
    // Values outside 0 to 2 become 0, so a damaged or unknown setting still gives an icon and a
    // marked item.
    if (AStyle < 0 || AStyle > 2)
        AStyle = 0;
    NotifyIcon = NotifyIconName(AStyle);
    if (itIconStyle && AStyle < itIconStyle->Count())
        itIconStyle->Items(AStyle).SetChecked(true);
}

void TMainTray::SetIconStyle(int AStyle)
{
    // The range is checked here too because the value is also stored in the settings; the
    // correction in ApplyIconStyle changes only its own copy.
    if (AStyle < 0 || AStyle > 2)
        AStyle = 0;
    ApplyIconStyle(AStyle);
    FMain.Settings.OldIcon = AStyle;
    // An absent icon is not added just for a new style. With no icon name given, CurrentTrayIcon
    // decides, so the error icon stays while errors are counted and the new style shows later.
    if (InTaskBar)
        ShowTrayNotification(TitleWithVersion(0), QString(), QString());
    try {
        FMain.SaveSettings();
    } catch (const std::exception &) {
        // The style stays for this run; the next start shows the old one.
    }
}

void TMainTray::MenuPopup()
{
    const bool batch = BatchWithoutEnd();
    const bool running = RunUnderWay();
    // The same test as in the free BuildTaskMenu, so "Start backups" is enabled here only where
    // that function would enable it.
    const auto hasEntries = [this] {
        for (const TAutoTask &e : FMain.Settings.AutoTasks)
            if (!e.TaskPath.isEmpty() || !e.TaskName.isEmpty())
                return true;
        return false;
    };
    // Only the top level is handled; items inside the submenus keep the state that SetCommand or
    // their builder gave them.
    for (int i = 0; i < pmTaskbar.Count(); ++i) {
        TMenuItemState &item = pmTaskbar.Items(i);
        bool enabled = !batch;
        if (&item == itStartBackups)
            enabled = enabled && hasEntries();
        // A command item needs a handler to be enabled. Showing the main window is exempt, as
        // ShowMainWindow has a fallback. The count comes before at(), which would throw for a
        // missing command.
        for (const auto &[command, commandItem] : FCommandItems)
            if (commandItem == &item && command != TTrayCommand::tcShowMainWindow)
                enabled = enabled && FCommands.count(command) && FCommands.at(command);
        // This check can only take the enabled state away, so it holds whatever the tests above
        // gave. Because it compares with top-level items, a submenu's parent is what belongs in
        // FRunItems.
        if (running && std::find(FRunItems.begin(), FRunItems.end(), &item) != FRunItems.end())
            enabled = false;
        item.SetEnabled(enabled);
    }
}

void TMainTray::BuildTaskMenu()
{
    // The vl:: prefix is needed because the member function hides the free one of the same name.
    if (itStartBackups)
        vl::BuildTaskMenu(*itStartBackups, FMain.Settings.AutoTasks,
                          [this](int ATag) { ErrorsAtPointer([this, ATag] { StartScheduled(ATag); })(); });
}

void TMainTray::ClearTaskMenu()
{
    if (itStartBackups)
        vl::ClearTaskMenu(*itStartBackups);
}

void TMainTray::NewToolTask(int AKind)
{
    // The menu was open before a run began.
    if (RunUnderWay() || !FMain.ToolPages || AKind < 0 || AKind > 2)
        return;
    TaskActive = true;
    FMain.ToolPages->NewClick(TToolKind(AKind));
    TaskActive = false;
}

void TMainTray::BuildUtilitiesMenu()
{
    if (!itUtilities)
        return;
    // Translate and changes of the program list call this again, so the old items have to go
    // first.
    itUtilities->Clear();
    AddCompanionProgramItems(
        *itUtilities, Tr("Real time backup monitoring"),
        [this] {
            return FMain.BackupPage ? RestoreFilesOptions(FMain.BackupPage->edBuDest.Text(), FMain.BackupPage->FtpBackup)
                                    : RestoreFilesOptions(QString(), false);
        },
        [this] { return FMain.CurrentTask.isEmpty() ? QString() : RestoreZipOptions(FMain.CurrentTask); });
    if (FMain.AppList && FMain.AppList->Count() > 0) {
        if (itUtilities->Count() > 0)
            itUtilities->Add(QStringLiteral("-"));
        for (const TAppDesc &app : FMain.AppList->Entries()) {
            // The handler keeps a copy of the path, so it does not depend on the list entry after
            // the menu is built.
            const QString path = app.AppPath;
            itUtilities->Add(app.Caption, [path] { StartProgram(path, QString()); });
        }
    }
    itUtilities->SetEnabled(itUtilities->Count() > 0);
}

void TMainTray::StartScheduled(int ATag)
{
    // The menu was open before a run began.
    if (RunUnderWay())
        return;
    // Tag 3 stands for index 2 here, while the run below gets the text "#3", which counts from 1
    // like the tag.
    const TAutoTask *entry = ATag > 0 ? FMain.AutoTask(ATag - 1) : nullptr;
    if (ATag > 0 && !entry)
        return;
    // The name is copied before the dialog opens and the entry pointer is not used afterwards, so
    // a list that changes meanwhile does no harm to it.
    const QString shown = ATag == 0 ? Tr("all") : entry->TaskName;
    const TModalResult answer = OnAskStart ? OnAskStart(CursorPos ? CursorPos() : kDefaultPos, shown) : mrCancel;
    // Three answers start the run: mrOk runs only, mrYes goes to standby afterwards and mrNo
    // hibernates. Every other answer cancels.
    if (answer != mrOk && answer != mrYes && answer != mrNo)
        return;
    TaskActive = true;
    FMain.RunAutoTasks(QLatin1Char('#') + QString::number(ATag), kRunGiven, FMain.Cmd.BuThPr, TInteraction::iaDelay);
    // The run is over before standby or hibernation is requested, so the tray does not count as
    // busy during it.
    TaskActive = false;
    if (answer == mrYes)
        FMain.DoStandby();
    else if (answer == mrNo)
        FMain.DoHibernate();
}

void TMainTray::SetCommand(TTrayCommand ACommand, std::function<void()> AHandler)
{
    FCommands[ACommand] = std::move(AHandler);
    // An empty handler disables the item again. A handler for a command without an item is only
    // stored.
    if (TMenuItemState *item = CommandItem(ACommand))
        item->SetEnabled(bool(FCommands[ACommand]));
}

TMenuItemState *TMainTray::CommandItem(TTrayCommand ACommand) const
{
    const auto it = FCommandItems.find(ACommand);
    return it == FCommandItems.end() ? nullptr : it->second;
}

std::function<void()> TMainTray::ErrorsAtPointer(std::function<void()> AHandler)
{
    return [this, handler = std::move(AHandler)] {
        // Created at the click, so it takes the pointer's position at that moment, and it must
        // stay a named local to last until the handler returns.
        const TErrorBoxPlace place(CursorPos ? CursorPos() : kDefaultPos);
        handler();
    };
}

TMenuItemState &TMainTray::AddTranslated(TMenuItemState &AParent, const char *ASource, std::function<void()> AHandler)
{
    TMenuItemState &item =
        AHandler ? AParent.Add(Tr(ASource), ErrorsAtPointer(std::move(AHandler))) : AParent.Add(Tr(ASource));
    // Keeps the item's address and the text pointer, so the text must outlive the tray, as a
    // literal does, and the item must not be removed. Submenus that get cleared are therefore
    // filled with Add instead.
    FMenuTexts.emplace_back(&item, ASource);
    return item;
}

void TMainTray::Translate()
{
    for (const auto &[item, source] : FMenuTexts)
        item->SetCaption(Tr(source));
    // The items of these two submenus are not in FMenuTexts; building them anew is what translates
    // their captions.
    BuildTaskMenu();
    BuildUtilitiesMenu();
}

void TMainTray::AddCommandItem(TMenuItemState &AParent, const char *ASource, TTrayCommand ACommand)
{
    // The handler is looked up at the click, so SetCommand may set or replace it at any time after
    // the item was made.
    TMenuItemState &item = AddTranslated(AParent, ASource, [this, ACommand] {
        const auto it = FCommands.find(ACommand);
        if (it != FCommands.end() && it->second)
            it->second();
    });
    item.SetEnabled(false);
    FCommandItems[ACommand] = &item;
}

void TMainTray::EndWithoutBackup(TDownMode AMode)
{
    // Both values are set before the end is requested. DownTask also makes RunUnderWay true, which
    // keeps further runs from starting in the tray.
    FMain.Dispatch.DownTask = true;
    FMain.Cmd.LogOffMode = AMode;
    FMain.EndProgram(false);
}

void TMainTray::BuildMenu()
{
    itVelkor = &pmTaskbar.Add(QStringLiteral("Velkor"));
    FCommandItems[TTrayCommand::tcShowMainWindow] = itVelkor;
    // Set directly instead of through AddCommandItem, which would leave the item disabled until a
    // handler came.
    itVelkor->OnClick = [this](TMenuItemState &) {
        // During a run its progress window is what the user looks for.
        if (RunUnderWay() && OnProgressToFront)
            OnProgressToFront();
        else
            ShowMainWindow();
    };
    pmTaskbar.Add(QStringLiteral("-"));
    itStartBackups = &AddTranslated(pmTaskbar, VL_TR_NOOP("Start backups"));
    itStartBackups->SetEnabled(false);

    TMenuItemState &restore = AddTranslated(pmTaskbar, VL_TR_NOOP("Restore"));
    AddCommandItem(restore, VL_TR_NOOP("Open dialog ..."), TTrayCommand::tcOpenRestore);
    TMenuItemState &verify = AddTranslated(pmTaskbar, VL_TR_NOOP("Verify"));
    AddCommandItem(verify, VL_TR_NOOP("Open dialog ..."), TTrayCommand::tcOpenVerify);
    TMenuItemState &cleanup = AddTranslated(pmTaskbar, VL_TR_NOOP("Cleanup"));
    AddCommandItem(cleanup, VL_TR_NOOP("Open dialog ..."), TTrayCommand::tcOpenCleanup);
    itRestore = &restore;
    itVerify = &verify;
    itCleanup = &cleanup;
    // The tool pages' histories follow below "Open dialog ..." (the
    // program attaches them, TBuMainForm::Tray).
    SetCommand(TTrayCommand::tcOpenRestore, [this] { NewToolTask(int(TToolKind::tkRestore)); });
    // These calls must follow AddCommandItem: it disables its item, and SetCommand can enable only
    // an item that is already registered.
    SetCommand(TTrayCommand::tcOpenVerify, [this] { NewToolTask(int(TToolKind::tkVerify)); });
    SetCommand(TTrayCommand::tcOpenCleanup, [this] { NewToolTask(int(TToolKind::tkCleanup)); });
    pmTaskbar.Add(QStringLiteral("-"));

    TMenuItemState &standby = AddTranslated(pmTaskbar, VL_TR_NOOP("Standby"));
    // The logoff backups of these items are runs from the tray as well.
    AddTranslated(standby, VL_TR_NOOP("with backup"), [this] {
        // MenuPopup disables the parent during a run, but a run may begin while the menu is open,
        // so the click asks again.
        if (RunUnderWay())
            return;
        TaskActive = true;
        FMain.BackupThenSuspend(TSuspendMode::smStandby);
        TaskActive = false;
    });
    AddTranslated(standby, VL_TR_NOOP("without backup"), [this] { FMain.DoStandby(); });

    // The program ends only when the backups were not aborted.
    const auto backupThenEnd = [this](TDownMode AMode) {
        // Returns a handler with its own copy of the mode, so one body serves shutdown, hybrid
        // sleep, restart and logoff.
        return [this, AMode] {
            if (RunUnderWay())
                return;
            TaskActive = true;
            const bool end = FMain.BackupThenEnd(AMode);
            // Reset before EndProgram is called, so the finished backup no longer counts as a run
            // from the tray.
            TaskActive = false;
            if (end)
                FMain.EndProgram(false);
        };
    };
    TMenuItemState &shutdown = AddTranslated(pmTaskbar, VL_TR_NOOP("Shutdown"));
    AddTranslated(shutdown, VL_TR_NOOP("with backup"), backupThenEnd(TDownMode::dmShutdown));
    AddTranslated(shutdown, VL_TR_NOOP("with backup then hybrid sleep"), backupThenEnd(TDownMode::dmHybrid));
    AddTranslated(shutdown, VL_TR_NOOP("with backup then restart"), backupThenEnd(TDownMode::dmRestart));
    AddTranslated(shutdown, VL_TR_NOOP("without backup"), [this] { EndWithoutBackup(TDownMode::dmPowerOff); });
    AddTranslated(shutdown, VL_TR_NOOP("and allow hybrid sleep"), [this] { EndWithoutBackup(TDownMode::dmHybrid); });
    AddTranslated(shutdown, VL_TR_NOOP("and restart"), [this] { EndWithoutBackup(TDownMode::dmRestart); });

    TMenuItemState &logoff = AddTranslated(pmTaskbar, VL_TR_NOOP("Logoff"));
    AddTranslated(logoff, VL_TR_NOOP("with backup"), backupThenEnd(TDownMode::dmLogOff));
    AddTranslated(logoff, VL_TR_NOOP("without backup"), [this] { EndWithoutBackup(TDownMode::dmLogOff); });
    pmTaskbar.Add(QStringLiteral("-"));

    TMenuItemState &show = AddTranslated(pmTaskbar, VL_TR_NOOP("Show"));
    AddCommandItem(show, VL_TR_NOOP("Log file"), TTrayCommand::tcShowLog);
    AddCommandItem(show, VL_TR_NOOP("Error log"), TTrayCommand::tcShowErrorLog);
    AddCommandItem(show, VL_TR_NOOP("Help"), TTrayCommand::tcHelp);
    AddTranslated(show, VL_TR_NOOP("Version info"), [this] { FMain.ShowVersionInfo(); });
    AddCommandItem(show, VL_TR_NOOP("License"), TTrayCommand::tcLicense);

    itIconStyle = &AddTranslated(pmTaskbar, VL_TR_NOOP("Tray icon"));
    // The order is the style number: the index goes to SetIconStyle, is stored as OldIcon and
    // picks the item to mark. Reordering the texts would change what stored settings mean.
    const char *const styles[] = {VL_TR_NOOP("White arrow"), VL_TR_NOOP("Yellow arrow"), VL_TR_NOOP("Old-style")};
    for (int i = 0; i < 3; ++i) {
        TMenuItemState &item = AddTranslated(*itIconStyle, styles[i], [this, i] { SetIconStyle(i); });
        item.SetRadioItem(true);
        item.SetGroupIndex(1);
    }
    // Matches the initial NotifyIcon "BIC" until ApplyIconStyle brings in the stored style.
    itIconStyle->Items(0).SetChecked(true);

    itUtilities = &AddTranslated(pmTaskbar, VL_TR_NOOP("Utilities"));
    // Works only after itUtilities is set, since it returns at once while that pointer is null.
    BuildUtilitiesMenu();
    AddCommandItem(pmTaskbar, VL_TR_NOOP("Check for update ..."), TTrayCommand::tcCheckUpdate);
    AddCommandItem(pmTaskbar, VL_TR_NOOP("Reset program"), TTrayCommand::tcResetProgram);
    pmTaskbar.Add(QStringLiteral("-"));
    // Kept as a reference for FRunItems, which is filled only now because CommandItem gives null
    // for the update item until it has been added.
    TMenuItemState &quit = AddTranslated(pmTaskbar, VL_TR_NOOP("Quit program"), [this] { FMain.EndProgram(false); });
    // The update check may end the program to install the new version.
    FRunItems = {itStartBackups, &restore, &verify, &cleanup, &standby, &shutdown, &logoff,
                 CommandItem(TTrayCommand::tcCheckUpdate), &quit};
    // Has no handler, so choosing it runs nothing.
    AddTranslated(pmTaskbar, VL_TR_NOOP("Cancel"));
}

} // namespace vl
