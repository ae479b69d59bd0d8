// The program's small dialogs: the schedule overview in the information
// window, the start-now question, the date selection on either page and
// the utility list editor.
#include "tools/screenshots/Screenshots.h"

#include "app/AppList.h"
#include "app/InfoDialogs.h"
#include "app/qt/AppListDialogView.h"
#include "app/qt/SelectDateDialogView.h"
#include "app/qt/ShowInfoDialogView.h"
#include "app/qt/StartImmDialogView.h"
#include "platform/Thread.h"

namespace vl::shots {

namespace {

// Each dialog here is a logic object filled through Setup, with a view built over it and a picture
// saved under a base name in ADir. The information window and the date selection have helpers of
// their own; RenderAppDialogs calls these, sets up the other two dialogs itself and joins the
// results into one. Every logic object is declared before its view, so the view, which is
// constructed from it, is destroyed first.
bool ShootInfoWindow(const QString &ADir, const TShotTheme &ATheme)
{
    TShowInfoDialog dialog;
    dialog.Setup(QStringLiteral("Velkor - schedules"),
                 QStringLiteral("Daily documents: every day at 12:30\r\n"
                                "Photos to NAS: Monday, Thursday at 20:00\r\n"
                                "Weekly full backup: on next logoff"),
                 QStringLiteral("Control Panel"), kDefaultPos, false, true, true,
                 [](QStringList &AList) { AList << QStringLiteral("/home/ann/Documents/letter.odt"); });
    dialog.ShowStatus(QStringLiteral("Next backup: today at 12:30"), QStringLiteral("3 files changed"));
    TShowInfoDialogView view(dialog);
    // The window's size is the logic's, not the form's natural one.
    view.Arrange();
    view.show();
    // The events that show() posts are handled before the picture is taken; without this round the
    // window could be saved before it is laid out and painted.
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("showinfo"), ATheme);
    view.hide();
    return ok;
}

bool ShootDateSelection(const QString &ADir, const TShotTheme &ATheme, const TDateSelection &ASelection,
                        const QString &ABaseName)
{
    TSelectDateDialog dialog;
    // The clock stands still at 13 December 2026, 10:00, and is set before Setup runs. With the
    // real time, a date counted from today could make the picture differ from run to run.
    dialog.Clock = [] { return EncodeDateTime(2026, 12, 13, 10, 0, 0, 0); };
    dialog.Setup(kDefaultPos, QStringLiteral("Delete log files older than"), ASelection);
    TSelectDateDialogView view(dialog);
    return ShootDialog(view, ADir, ABaseName, ATheme);
}

} // namespace

bool RenderAppDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    bool ok = ShootInfoWindow(ADir, ATheme);

    TStartImmDialog start;
    start.Setup(kDefaultPos, QStringLiteral("Daily documents"));
    TStartImmDialogView startView(start);
    // The call stands to the left of && so that it runs even when an earlier picture failed. With
    // ok first, one failure would skip all the pictures after it; this way a false ok still stays
    // false to the end.
    ok = ShootDialog(startView, ADir, QStringLiteral("startimm"), ATheme) && ok;

    // The two calls differ in their first two fields, 3 and 6 here against 0 and 1 below, and
    // share 1 June 2026. Each passes its own base name to keep the two pictures apart.
    ok = ShootDateSelection(ADir, ATheme, TDateSelection{3, 6, 0, EncodeDate(2026, 6, 1)},
                            QStringLiteral("selectdate-relative")) && ok;
    ok = ShootDateSelection(ADir, ATheme, TDateSelection{0, 1, 0, EncodeDate(2026, 6, 1)},
                            QStringLiteral("selectdate-fixed")) && ok;

    TAppList apps;
    apps.AddApp(QStringLiteral("Text editor"), QStringLiteral("/usr/bin/text-editor"));
    apps.AddApp(QStringLiteral("Disk usage"), QStringLiteral("/usr/bin/disk-usage"));
    apps.AddApp(QStringLiteral("Terminal"), QStringLiteral("/usr/bin/terminal"));
    TAppListDialog list;
    list.Setup(kDefaultPos, QStringLiteral("Edit list of utility programs"), QStringLiteral("/usr/bin"), apps);
    TAppListDialogView listView(list);
    ok = ShootDialog(listView, ADir, QStringLiteral("applist"), ATheme) && ok;
    return ok;
}

} // namespace vl::shots
