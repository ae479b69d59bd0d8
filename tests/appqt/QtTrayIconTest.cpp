#include "app/qt/QtTrayIcon.h"

#include "app/MainForm.h"
#include "app/Tray.h"
#include "app/qt/QtShellEvents.h"
#include "backup/BackupForm.h"
#include "core/Settings.h"

#include <QAction>
#include <QImage>
#include <QPointer>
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

// With a tray the icon follows the requests; without one every request is
// refused quietly.
TEST(QtTrayIcon, RequestsFollowTheTrayOrFailSoftly)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        TQtTrayIcon tray;
        tray.TrayAvailable = [available] { return available; };
        SetTrayIconService(&tray);
        EXPECT_EQ(AddTrayIcon(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, TrayIconHandle(u"BIC"_s), QString(),
                              QString(), u"Tip\r\nline"_s, false),
                  available);
        EXPECT_EQ(tray.HasIcon(kMainTrayWindow, TaskBarId), available);
        EXPECT_EQ(UpdateTrayIcon(kMainTrayWindow, TaskBarId, TrayIconHandle(u"BM3"_s), u"Run"_s, false), available);
        EXPECT_EQ(ShowTrayBalloon(kMainTrayWindow, TaskBarId, u"Title"_s, u"Text"_s, false), available);
        if (available) {
            QSystemTrayIcon *icon = tray.IconObject(kMainTrayWindow, TaskBarId);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->toolTip(), u"Run"_s);
            EXPECT_EQ(icon->icon().pixmap(32).toImage(), TQtTrayIcon::IconByName(u"BM3"_s).pixmap(32).toImage());
        }
        EXPECT_EQ(DeleteTrayIcon(kMainTrayWindow, TaskBarId), available);
        EXPECT_FALSE(tray.HasIcon(kMainTrayWindow, TaskBarId));
        // A deleted icon takes no further changes.
        EXPECT_FALSE(UpdateTrayIcon(kMainTrayWindow, TaskBarId, TrayIconHandle(u"BIC"_s), u"Tip"_s, false));
        SetTrayIconService(nullptr);
    }
}

// A click or menu item of the icon may remove the icon: the object it runs
// in lives on, hidden, and serves the next addition.
TEST(QtTrayIcon, DeletionFromTheIconsOwnSignalKeepsTheObject)
{
    TQtTrayIcon tray;
    tray.TrayAvailable = [] { return true; };
    SetTrayIconService(&tray);
    ASSERT_TRUE(AddTrayIcon(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, TrayIconHandle(u"BIC"_s), QString(),
                            QString(), u"Tip"_s, false));
    QPointer<QSystemTrayIcon> icon = tray.IconObject(kMainTrayWindow, TaskBarId);
    ASSERT_FALSE(icon.isNull());
    bool deleted = false;
    tray.OnActivated = [&](TWindowHandle Wnd, uint32_t ID, QSystemTrayIcon::ActivationReason) {
        deleted = DeleteTrayIcon(Wnd, ID);
    };
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(deleted);
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon->isVisible());
    EXPECT_FALSE(tray.HasIcon(kMainTrayWindow, TaskBarId));
    ASSERT_TRUE(AddTrayIcon(kMainTrayWindow, TaskBarId, kTrayCallbackMessage, TrayIconHandle(u"BICA"_s), QString(),
                            QString(), u"Tip"_s, false));
    EXPECT_EQ(tray.IconObject(kMainTrayWindow, TaskBarId), icon.data());
    EXPECT_TRUE(icon->isVisible());
    SetTrayIconService(nullptr);
}

// The icons of the styles and the error icon can be told apart.
TEST(QtTrayIcon, StyleAndErrorIconsDiffer)
{
    const QStringList names{u"BIC"_s, u"BICC"_s, u"BICB"_s, u"BICA"_s};
    QList<QImage> images;
    for (const QString &name : names) {
        const QIcon icon = TQtTrayIcon::IconByName(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        images << icon.pixmap(32).toImage();
    }
    for (qsizetype i = 0; i < images.size(); ++i)
        for (qsizetype j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << names[i].toStdString() << " / " << names[j].toStdString();
    for (const QString &name : {u"RM4"_s, u"VIC"_s, u"MAINICON"_s})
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
    // The menu follows the runs each time it opens.
    QAction *quit = FindAction(menu, u"Quit program"_s);
    ASSERT_NE(quit, nullptr);
    main.BackupIsRunning = true;
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(quit->isEnabled());
    main.BackupIsRunning = false;
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(quit->isEnabled());
    UninstallMainTray();
    VlSettings = saved;
}

} // namespace
} // namespace vl
