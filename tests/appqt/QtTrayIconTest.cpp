#include "app/qt/QtTrayIcon.h"

#include "app/MainForm.h"
#include "app/Tray.h"
#include "app/qt/QtShellEvents.h"
#include "backup/BackupForm.h"
#include "core/Settings.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

QAction *FindAction(QMenu *AMenu, const QString &AText)
{
    for (QAction *a : AMenu->actions()) {
        if (a->text().remove(u'&') == AText)
            return a;
        if (a->menu())
            if (QAction *found = FindAction(a->menu(), AText))
                return found;
    }
    return nullptr;
}

// Where the desktop has no tray, every request is refused quietly; where it
// has one, the icon follows the requests.
TEST(QtTrayIcon, RequestsFollowTheTrayOrFailSoftly)
{
    TQtTrayIcon tray;
    SetTrayIconService(&tray);
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    EXPECT_EQ(AddTrayIcon(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, TrayIconHandle(u"BIC"_s), u"Title"_s,
                          u"Text"_s, u"Tip"_s, false),
              available);
    EXPECT_EQ(tray.HasIcon(kMainTrayWindow, TaskBarId), available);
    EXPECT_EQ(UpdateTrayIcon(kMainTrayWindow, TaskBarId, TrayIconHandle(u"BM3"_s), u"Tip"_s, false), available);
    EXPECT_EQ(ShowTrayBalloon(kMainTrayWindow, TaskBarId, u"Title"_s, u"Text"_s, false), available);
    EXPECT_EQ(DeleteTrayIcon(kMainTrayWindow, TaskBarId), available);
    EXPECT_FALSE(tray.HasIcon(kMainTrayWindow, TaskBarId));
    SetTrayIconService(nullptr);

    for (const QString &name : {u"BIC"_s, u"BICC"_s, u"BICB"_s, u"BICA"_s, u"RM4"_s, u"VIC"_s, u"MAINICON"_s})
        EXPECT_FALSE(TQtTrayIcon::IconByName(name).isNull()) << name.toStdString();
}

TEST(QtTrayIcon, MenuCommandsReachTheLogic)
{
    const TVlSettings saved = VlSettings;
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    CmdLineValid = true;
    main.FormCreate({}, 0);
    QList<TMainPage> shown;
    main.OnShowMainWindow = [&](TMainPage APage) {
        shown << APage;
        return true;
    };
    TQtTrayIcon tray;
    InstallMainTray(main, tray);
    QMenu *menu = tray.Menu(kMainTrayWindow, TaskBarId);
    ASSERT_NE(menu, nullptr);

    QAction *velkor = FindAction(menu, u"Velkor"_s);
    ASSERT_NE(velkor, nullptr);
    velkor->trigger();
    EXPECT_EQ(shown, QList<TMainPage>{TMainPage::mpBackup});

    QAction *yellow = FindAction(menu, u"Yellow arrow"_s);
    ASSERT_NE(yellow, nullptr);
    yellow->trigger();
    EXPECT_EQ(main.Settings.OldIcon, 1);
    EXPECT_EQ(main.Tray().NotifyIcon, u"BICC"_s);
    EXPECT_TRUE(yellow->isChecked());

    // A command another window owns is disabled until it gets its handler.
    QAction *restore = FindAction(menu, u"Open dialog ..."_s);
    ASSERT_NE(restore, nullptr);
    EXPECT_FALSE(restore->isEnabled());
    int opened = 0;
    main.Tray().SetCommand(TTrayCommand::tcOpenRestore, [&] { ++opened; });
    EXPECT_TRUE(restore->isEnabled());
    restore->trigger();
    EXPECT_EQ(opened, 1);
    UninstallMainTray();
    VlSettings = saved;
}

} // namespace
} // namespace vl
