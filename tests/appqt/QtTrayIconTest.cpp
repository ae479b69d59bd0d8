#include "app/qt/QtTrayIcon.h"

#include "app/AppList.h"
#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "app/qt/QtAppDialogViews.h"
#include "app/qt/QtShellEvents.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "uiqt/ModalDriver.h"
#include "ui/qt/QtMessageService.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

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
    QAction *log = FindAction(menu, u"Log file"_s);
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isEnabled());
    int opened = 0;
    main.Tray().SetCommand(TTrayCommand::tcShowLog, [&] { ++opened; });
    EXPECT_TRUE(log->isEnabled());
    log->trigger();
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

// The program's tray with a tray for one test: the icon is shown, so its
// clicks and menu can be driven as the desktop would.
class QtMainTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Icon.TrayAvailable = [] { return true; };
        InstallMainTray(Main, Icon);
        ASSERT_TRUE(Main.Tray().ShowTrayNotification(u"Tip"_s, QString(), QString()));
        Menu = Icon.Menu(kMainTrayWindow, TaskBarId);
    }
    void TearDown() override
    {
        UninstallMainTray();
        VlSettings = Saved;
    }
    QSystemTrayIcon *Object() const { return Icon.IconObject(kMainTrayWindow, TaskBarId); }

    const TVlSettings Saved = VlSettings;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    TQtTrayIcon Icon;
    QMenu *Menu = nullptr;
};

// A left click on the icon of a hidden program shows the schedule box; its
// "Control Panel" button opens the control panel at the backup tasks.
TEST_F(QtMainTrayTest, ScheduleBoxOpensTheControlPanel)
{
    std::unique_ptr<IAppDialogViews> views = CreateQtAppDialogViews();
    SetAppDialogViews(views.get());
    QList<TMainPage> shown;
    Main.OnShowMainWindow = [&](TMainPage APage) {
        shown << APage;
        return true;
    };
    test::WhenModal(u"ShowInfoDialog"_s, [](QWidget *ADialog) {
        QPushButton *open = test::Child<QPushButton>(ADialog, "btOpen");
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->text(), u"Control Panel"_s);
        // A hidden button cannot be clicked: the box is closed instead.
        if (open->isVisible())
            open->click();
        else
            test::CloseModalWindows();
    });
    Q_EMIT Object()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shown, QList<TMainPage>{TMainPage::mpBackup});
    SetAppDialogViews(nullptr);
}

// The right click is the program's: the icon has no context menu of Qt's;
// a hidden program opens the menu, a shown window asks about the places.
TEST_F(QtMainTrayTest, RightClickOpensTheMenuOrAsks)
{
    test::TMessageRecorder boxes;
    boxes.Answer = mrNo;
    EXPECT_EQ(Object()->contextMenu(), nullptr);
    Q_EMIT Object()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(Menu->isVisible());
    Menu->hide();
    EXPECT_TRUE(boxes.Texts.isEmpty());

    QWidget window;
    Main.Tray().MainWindowVisible = [&window] { return window.isVisible(); };
    window.show();
    Q_EMIT Object()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(Menu->isVisible());
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].endsWith(u"Reset program windows to default position?"_s));
    Main.Tray().MainWindowVisible = nullptr;
}

// An error box a tray command raises opens at the pointer, at the icon in
// the corner of the screen, and stays whole on the screen there.
TEST_F(QtMainTrayTest, ErrorBoxOfACommandOpensAtThePointer)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 768));
    TQtMessageService messages;
    SetMessageService(&messages);
    const QPoint pointer(1010, 760);
    Main.Tray().CursorPos = [pointer] { return pointer; };
    Main.Tray().SetCommand(TTrayCommand::tcShowErrorLog,
                           [] { ShowErrorBox(u"File\r\n\"/home/ann/.velkor/VlErrors.log\"\r\nnot found!"_s, 0); });
    QRect frame;
    test::WhenModal(QString(), [&frame](QWidget *ABox) {
        frame = ABox->frameGeometry();
        test::CloseModalWindows();
    });
    QAction *errorLog = FindAction(Menu, u"Error log"_s);
    ASSERT_NE(errorLog, nullptr);
    errorLog->trigger();
    SetMessageService(nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
                                        << frame.height();
    // Pushed in from the corner by no more than the margins kept there.
    EXPECT_LE(std::abs(frame.right() - pointer.x()), 40) << frame.right();
    EXPECT_LE(std::abs(frame.bottom() - pointer.y()), 50) << frame.bottom();
}

// The menu's "Restore", "Verify" and "Cleanup" hold "Open dialog ..." and
// the lists of the tools page; "Utilities" the programs to start.
TEST_F(QtMainTrayTest, MenuShowsToolHistoriesAndUtilities)
{
    test::TMessageRecorder boxes;
    const QString dir = test::MakeTempDir(u"traymenu"_s);
    const QString savedFolder = TaskFolder;
    TaskFolder = dir + u"/"_s;
    test::WriteBytes(dir + u"/Photos.vfj"_s, "[Verify]\n");
    Main.ToolPages->TaskList(TToolKind::tkVerify) = {{u"Photos"_s, false}};
    QStringList calls;
    TToolSubPage &page = Main.ToolPages->Page(TToolKind::tkVerify);
    page.Calls.EditTask = [&](const QString &AFile) {
        calls << u"edit:"_s + AFile;
        return QString();
    };
    page.Calls.NewTask = [&](const QString &) {
        calls << u"new"_s;
        return QString();
    };
    Main.ToolPages->LoadHistories();
    Main.AppList->AddApp(u"Disk cleaner"_s, dir + u"/none"_s);
    Main.Tray().BuildUtilitiesMenu();
    Q_EMIT Menu->aboutToShow();

    QAction *verify = nullptr;
    for (QAction *a : Menu->actions())
        if (a->text() == u"Verify"_s)
            verify = a;
    ASSERT_NE(verify, nullptr);
    ASSERT_NE(verify->menu(), nullptr);
    QAction *entry = FindAction(verify->menu(), u"1 Photos"_s);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    QAction *open = FindAction(verify->menu(), u"Open dialog ..."_s);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    open->trigger();
    EXPECT_EQ(calls, (QStringList{u"edit:"_s + dir + u"/Photos.vfj"_s, u"new"_s}));

    QAction *tool = FindAction(Menu, u"Disk cleaner"_s);
    ASSERT_NE(tool, nullptr);
    tool->trigger();
    EXPECT_EQ(boxes.Texts, QStringList{u"Program \""_s + dir + u"/none\" not found!"_s});
    // Companion programs not installed beside Velkor get no item.
    EXPECT_EQ(FindAction(Menu, u"Real time backup monitoring"_s), nullptr);
    TaskFolder = savedFolder;
}

// A batch run shows its icon with the tasks in the tip; where the desktop
// has no tray the run goes on without it.
TEST(QtMainTray, BatchRunsShowTheirIconOrGoOnWithout)
{
    test::TMessageRecorder boxes;
    const TVlSettings saved = VlSettings;
    const QString savedFolder = TaskFolder;
    TaskFolder = test::MakeTempDir(u"traybatch"_s) + u"/"_s;
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        CmdLineValid = true;
        main.FormCreate({u"/verify"_s, u"Gone"_s, u"/prompt:wait"_s}, 0);
        main.OnQuit = [] {};
        TQtTrayIcon tray;
        tray.TrayAvailable = [available] { return available; };
        InstallMainTray(main, tray);
        main.tmStartTimer();
        EXPECT_EQ(tray.HasIcon(kMainTrayWindow, TaskBarId), available);
        if (available) {
            ASSERT_NE(tray.IconObject(kMainTrayWindow, TaskBarId), nullptr);
            EXPECT_TRUE(tray.IconObject(kMainTrayWindow, TaskBarId)->toolTip().contains(u"Verify task: \n- Gone"_s));
        }
        // The missing task was reported all the same.
        EXPECT_TRUE(boxes.Texts.join(u'|').contains(TaskFolder + u"Gone.vfj"_s)) << boxes.Texts.join(u'|').toStdString();
        boxes.Texts.clear();
        UninstallMainTray();
        ProgExitCode = 0;
    }
    VlSettings = saved;
    TaskFolder = savedFolder;
}

// The progress window's minimise button minimises the program's windows.
TEST(QtMainTray, MinimiseButtonMinimisesTheWindows)
{
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    CmdLineValid = true;
    main.FormCreate({}, 0);
    InstallRunWindowHooks(main);
    QWidget window;
    window.show();
    form.LastRun().RunControl().MinimizeRun(false);
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(main.AppMinimized);
    main.AppRestore();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(main.AppMinimized);
}

} // namespace
} // namespace vl
