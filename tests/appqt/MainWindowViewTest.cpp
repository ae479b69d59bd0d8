// The control panel's frame and the start dialog on the offscreen
// platform: the window opens on each page, its speed buttons and menu
// actions reach the logic, page widgets go into their containers, and the
// start dialog's buttons give their choices.
#include "app/qt/MainWindowView.h"
#include "app/qt/StartDialogView.h"
#include "app/qt/BackupPageView.h"
#include "app/qt/SchedulesPageView.h"
#include "app/qt/TaskSchedulerPageView.h"
#include "app/qt/ToolPagesView.h"

#include "app/AppDialogViews.h"
#include "app/ControlPanel.h"
#include "app/SingleInstance.h"
#include "app/AppList.h"
#include "app/BackupPage.h"
#include "app/SchedulesPage.h"
#include "app/qt/SchedulesPageView.h"
#include "app/TaskSchedulerPage.h"
#include "app/ToolPages.h"

#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "common/WindowFit.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/Settings.h"
#include "ui/AccessKeys.h"
#include "ui/ListDialogViews.h"
#include "ui/ValueDialogViews.h"
#include "ui/qt/QtListDialogViews.h"
#include "uiqt/ModalDriver.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetBuMainForm(&Main);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Main.OnQuit = [] {};
    }
    void TearDown() override { SetBuMainForm(nullptr); }

    // The action of the menu bar's menu AMenu named AAction.
    static QAction *MenuAction(QMainWindow &AView, const QString &AMenu, const QString &AAction)
    {
        for (QAction *top : AView.menuBar()->actions())
            if (WithoutAccessKey(top->text()) == AMenu && top->menu())
                for (QAction *action : top->menu()->actions())
                    if (WithoutAccessKey(action->text()) == AAction)
                        return action;
        return nullptr;
    }

    TMessageRecorder Messages;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

TEST_F(MainWindowViewTest, OpensOnEachPageWithItsContainer)
{
    TMainWindow window(Main);
    TMainWindowView view(window);
    // The view asks the display for printers; here a fake one answers.
    ASSERT_TRUE(bool(Main.OnSelectPrinter));
    Main.OnSelectPrinter = [](const QString &) { return u"Lab"_s; };
    VlSettings.PrinterSettings.PrtName = u"Lab"_s;
    auto *pages = Child<QStackedWidget>(&view, "pcMain");
    ASSERT_NE(pages, nullptr);
    struct Case {
        TMainPage Page;
        const char *Container;
    } cases[] = {{TMainPage::mpBackup, "tsBackup"},
                 {TMainPage::mpRestore, "tsTools"},
                 {TMainPage::mpVerify, "tsTools"},
                 {TMainPage::mpCleanup, "tsTools"},
                 {TMainPage::mpAutoBackup, "tsAutoBackup"},
                 {TMainPage::mpScheduler, "tsScheduler"}};
    for (const Case &c : cases) {
        view.ShowAtPage(c.Page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(window.Visible);
        EXPECT_EQ(pages->currentWidget()->objectName(), QLatin1String(c.Container));
    }
    for (const char *name : {"sbAuto", "sbScheduler"})
        EXPECT_TRUE(Child<QToolButton>(&view, name)->isEnabled()) << name;

    auto *page = new QLabel(u"backup page"_s);
    view.InstallPage(TMainPage::mpBackup, page);
    EXPECT_EQ(page->parentWidget(), view.PageContainer(TMainSheet::msBackup));
    auto *tools = new QLabel(u"tools page"_s);
    view.InstallPage(TMainPage::mpCleanup, tools);
    EXPECT_EQ(tools->parentWidget(), view.PageContainer(TMainSheet::msTools));
    EXPECT_EQ(Child<QLabel>(&view, "paPrinter")->text(), u"Printer: Lab"_s);
    VlSettings.PrinterSettings.PrtName.clear();
    view.hide();
    window.Visible = false;
}

// The first size of the control panel, in each shipped language, and a
// place stored near the screen's edge: the window lies on the screen of
// 1024 x 768 at the size its pages ask for, no caption of it is cut and no
// control lies out of sight; so after "Set to default size", on the tools
// page too.
TEST_F(MainWindowViewTest, OpensOnTheScreenWithEveryButtonsText)
{
    const TLangCodeString before = CurrentLangCode();
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    InstallCatalogueTranslator();
    const QString savedTaskFolder = TaskFolder;
    TaskFolder = MakeTempDir(u"tasks"_s) + u"/"_s;
    // A task with a long method line, shown on the backup page.
    PutFile(TaskFolder + u"Docs.buj"_s, "[Global]\nDestMode=5\nZipName=Docs\nDestination=/media/b\nLogFile=2\n");
    Main.Settings.BackupList = {{u"Docs"_s, false}};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QString &language : {u"en"_s, u"de"_s}) {
        UseLanguage(language);
        ASSERT_EQ(Tr("Data backups") == u"Data backups"_s, language == u"en"_s) << "no catalogue for " << qPrintable(language);
        // The pages' texts in that language, as at a start with it.
        Main.BackupPage->Translate();
        Main.ToolPages->Translate();
        Main.SchedulesPage->Translate();
        Main.SchedulerPage->Translate();
        for (const QPoint place : {QPoint(50, 50), QPoint(area.right() - 100, area.bottom() - 100)}) {
            TMainWindow window(Main);
            TMainWindowView view(window);
            view.InstallPage(TMainPage::mpBackup, new TBackupPageView(*Main.BackupPage));
            view.InstallPage(TMainPage::mpRestore, new TToolPagesView(*Main.ToolPages));
            view.InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*Main.SchedulesPage));
            view.InstallPage(TMainPage::mpScheduler, new TTaskSchedulerPageView(*Main.SchedulerPage));
            ASSERT_TRUE(Main.BackupPage->SelectCurrentBackupTask());
            TFormPos &pos = Main.Settings.FormPos;
            pos = TFormPos();
            pos.xprim = pos.xmult = place.x();
            pos.yprim = pos.ymult = place.y();
            pos.w = Main.Settings.DefWidth;
            pos.h = Main.Settings.DefHeight;
            Main.OnSelectPrinter = [](const QString &) { return QString(); };
            view.ShowAtPage(TMainPage::mpBackup);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            QApplication::processEvents();
            // The size its pages ask for, as far as the screen has room.
            const QSize room = area.size() - (view.frameGeometry().size() - view.size());
            EXPECT_GE(view.width(), std::min(view.sizeHint().width(), room.width()));
            EXPECT_GE(view.height(), std::min(view.sizeHint().height(), room.height()));
            EXPECT_EQ(WindowFaults(&view), QStringList()) << qPrintable(language) << " " << place.x() << "," << place.y();
            // View > "Set to default size", on the tools page.
            window.ResetPlaceClick(2);
            view.ShowAtPage(TMainPage::mpRestore);
            QApplication::processEvents();
            EXPECT_EQ(WindowFaults(&view), QStringList()) << qPrintable(language) << " default size";
            for (const char *name : {"bbRestNew", "bbRestOpen", "bbRestEdit", "bbRestRemove"})
                EXPECT_TRUE(Child<QPushButton>(&view, name)->isVisible()) << name;
            view.hide();
            window.Visible = false;
        }
    }
    TaskFolder = savedTaskFolder;
    UseLanguage(before);
    BindTextDomains(ProgramPath + u"locale/"_s);
}

TEST_F(MainWindowViewTest, SpeedButtonsKeysAndMenuReachTheLogic)
{
    TMainWindow window(Main);
    QList<TKeyCommand> commands;
    window.OnPageCommand = [&commands](const TKeyCommand &ACommand) {
        commands << ACommand;
        return true;
    };
    TMainWindowView view(window);
    view.ShowAtPage(TMainPage::mpBackup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto *tools = Child<QToolButton>(&view, "sbTools");
    QTest::mouseClick(tools, Qt::LeftButton);
    EXPECT_EQ(window.Page(), TMainPage::mpRestore);
    EXPECT_TRUE(tools->isChecked());
    EXPECT_FALSE(Child<QToolButton>(&view, "sbBackup")->isChecked());

    // A focused task list does not take the window's keys.
    auto *list = new QListWidget;
    list->setObjectName(u"lbMyBackups"_s);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->addItems({u"one"_s, u"two"_s, u"three"_s});
    list->setCurrentRow(1);
    view.InstallPage(TMainPage::mpBackup, list);
    QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(window.Page(), TMainPage::mpBackup);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->hasFocus(); }, 30000));
    QTest::keyClick(list, Qt::Key_B, Qt::AltModifier);

    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0], (TKeyCommand{TMainCommand::mcStartTask, -1, TMainPage::mpBackup}));
    // The menu's "Start selected" is the backup page's item.
    QAction *start = MenuAction(view, u"Actions"_s, u"Start selected backup tasks"_s);
    ASSERT_NE(start, nullptr);
    int pageStarts = 0;
    Main.BackupPage->miStartSelected.OnClick = [&pageStarts](TMenuItemState &) { ++pageStarts; };
    Main.BackupPage->miStartSelected.SetEnabled(true);
    start->trigger();
    EXPECT_EQ(pageStarts, 1);
    Main.BackupPage->miStartSelected.SetEnabled(false);
    EXPECT_FALSE(start->isEnabled());

    // Alt+Down moves the entry instead of the list's cursor, Ctrl+A is no
    // "select all", Ctrl+C opens the cleanup page instead of copying.
    commands.clear();
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(commands, (QList<TKeyCommand>{{TMainCommand::mcMoveDown, -1, TMainPage::mpBackup},
                                            {TMainCommand::mcMoveUp, -1, TMainPage::mpBackup}}));
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 1);
    // (Ctrl+A is the first schedule entry: its page is shown.)
    EXPECT_EQ(window.Page(), TMainPage::mpAutoBackup);
    window.ShowPage(TMainPage::mpBackup);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->hasFocus(); }, 30000));
    // Keys the table does not know stay the list's.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    // F11 on the list: its hint and selected entry in a box.
    list->setToolTip(u"My backup tasks"_s);
    Messages.Texts.clear();
    QTest::keyClick(list, Qt::Key_F11);
    EXPECT_EQ(Messages.Texts, QStringList{u"My backup tasks\r\nthree"_s});
    // Return on the list opens its entry as a double click does.
    commands.clear();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(commands, (QList<TKeyCommand>{{TMainCommand::mcOpenEntry, -1, TMainPage::mpBackup}}));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(window.Page(), TMainPage::mpCleanup);
    window.ShowPage(TMainPage::mpBackup);

    QAction *check = nullptr, *directories = nullptr;
    for (QAction *top : view.menuBar()->actions())
        if (top->menu())
            for (QAction *action : top->menu()->actions()) {
                if (WithoutAccessKey(action->text()) == u"Check for update ..."_s)
                    check = action;
                if (WithoutAccessKey(action->text()) == u"Directories ..."_s)
                    directories = action;
            }
    // The update check and the preferences reach the logic.
    ASSERT_NE(check, nullptr);
    ASSERT_NE(directories, nullptr);
    EXPECT_TRUE(check->isEnabled());
    Main.Updates.BaseUrl = u"http://127.0.0.1:1/velkor/download/"_s;
    Messages.Texts.clear();
    check->trigger();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!"_s));
    QList<int> pages;
    Main.OnEditPreferences = [&pages](TBuMainForm &, int AIndex, TVlSettings &) {
        pages << AIndex;
        return false;
    };
    directories->trigger();
    EXPECT_EQ(pages, QList<int>{7});

    // "Close" without the option ends the program.
    int quits = 0;
    Main.OnQuit = [&quits] { ++quits; };
    QTest::mouseClick(Child<QPushButton>(&view, "sbExit"), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(quits, 1);
}

// Runs the utility list editor: removes the first entry, then OK.
class TRemoveFirstUtility : public THeadlessAppDialogViews {
public:
    TRemoveFirstUtility() { SetAppDialogViews(this); }
    ~TRemoveFirstUtility() override { SetAppDialogViews(nullptr); }
    void ExecuteAppList(TAppListDialog &D) override
    {
        Title = D.Form.Caption();
        Position = D.Position;
        D.lbApps.UserSelect(0);
        D.RemoveApp();
        D.OKBtn.Click();
    }
    QString Title;
    QPoint Position;
};

// The menu entries of the window reach the logic: the utility list's
// editor rebuilds the utilities menu, the tools entries show their lists,
// and the hints follow the stored setting from the start on.
TEST_F(MainWindowViewTest, MenuEntriesReachTheLogic)
{
    const QString dir = MakeTempDir(u"utils"_s);
    const QString alpha = dir + u"/alpha.sh"_s, beta = dir + u"/beta.sh"_s;
    for (const QString &f : {alpha, beta})
        WriteBytes(f, "#!/bin/sh\n");
    Main.AppList->AddApp(u"Alpha"_s, alpha);
    Main.AppList->AddApp(u"Beta"_s, beta);
    TMainWindow window(Main);
    TMainWindowView view(window);
    view.ShowAtPage(TMainPage::mpBackup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList started;
    Main.AppList->OnAppMenuClick = [&started](TMenuItemState &, const QString &APath) { started << APath; };

    auto *utils = Child<QMenu>(&view, "pmUtils");
    ASSERT_NE(utils, nullptr);
    QAction *edit = MenuAction(view, u"Preferences"_s, u"Utility programs ..."_s);
    ASSERT_NE(edit, nullptr);
    TRemoveFirstUtility editor;
    Messages.Answer = mrYes;
    edit->trigger();
    EXPECT_EQ(editor.Title, u"Edit list of utility programs"_s);
    // At the utilities button's lower right corner.
    auto *button = Child<QToolButton>(&view, "sbUtils");
    EXPECT_EQ(editor.Position, button->mapToGlobal(QPoint(button->width(), button->height())));
    QStringList texts;
    for (QAction *action : utils->actions())
        texts << WithoutAccessKey(action->text());
    EXPECT_FALSE(texts.contains(u"Alpha"_s));
    ASSERT_EQ(texts.last(), u"Beta"_s);
    utils->actions().last()->trigger();
    EXPECT_EQ(started, QStringList{beta});

    for (const auto &[caption, page] : {std::pair{u"Restore files from backup"_s, TMainPage::mpRestore},
                                        std::pair{u"Verify backed-up files"_s, TMainPage::mpVerify},
                                        std::pair{u"Clean up backup directory"_s, TMainPage::mpCleanup}}) {
        QAction *action = MenuAction(view, u"Actions"_s, caption);
        ASSERT_NE(action, nullptr) << caption.toStdString();
        action->trigger();
        EXPECT_EQ(window.Page(), page) << caption.toStdString();
        EXPECT_EQ(Child<QStackedWidget>(&view, "pcMain")->currentWidget()->objectName(), u"tsTools"_s);
    }

    auto *exit = Child<QPushButton>(&view, "sbExit");
    for (const auto &[stored, hidden] : {std::pair{"0", true}, std::pair{"1", false}}) {
        PutFile(Main.IniName, QByteArray("[Config]\r\nShowHints=") + stored + "\r\n");
        Main.ReadSettings();
        EXPECT_EQ(exit->property("vlNoHint").toBool(), hidden) << stored;
    }
    QFile::remove(Main.IniName);
    view.hide();
    window.Visible = false;
}

// The program's end (tray, session end) closes a visible window as the
// user does: its place is kept with the settings.
TEST_F(MainWindowViewTest, EndOfTheProgramClosesTheVisibleWindow)
{
    TMainWindow window(Main);
    TMainWindowView view(window);
    int quits = 0;
    Main.OnQuit = [&quits] { ++quits; };
    view.ShowAtPage(TMainPage::mpBackup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Main.Settings.FormPos = {};
    window.cbSysTray.SetChecked(false);
    Main.EndProgram(false);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(window.Visible);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(Main.Settings.FormPos.w, view.width());
    EXPECT_EQ(Main.Settings.FormPos.h, view.height());
}

// A task handed over to the running program is selected in the control
// panel, whether the window comes up with it or is up already: Start,
// Show log and Shortcut act on it.
TEST_F(MainWindowViewTest, HandedOverTaskIsSelectedInTheControlPanel)
{
    const QString savedFolder = TaskFolder;
    const QString dir = MakeTempDir(u"handover"_s);
    TaskFolder = dir + u"/"_s;
    for (const char *name : {"Daily", "t1", "t2"})
        WriteBytes(dir + u'/' + QLatin1String(name) + u".buj"_s,
                   "[Global]\r\nDestination=" + QFile::encodeName(dir) + "\r\n");
    Main.Settings.BackupList = {{u"Daily"_s, false}};
    Main.OnSelectPrinter = [](const QString &) { return QString(); };
    TMainWindow window(Main);
    TMainWindowView view(window);
    view.InstallPage(TMainPage::mpBackup, new TBackupPageView(*Main.BackupPage));
    TControlPanel panel(Main, window);
    Main.OnShowMainWindow = [&view](TMainPage APage) { return view.ShowAtPage(APage); };
    // The start without arguments ends in the control panel.
    Main.tmStartTimer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = Child<QListWidget>(&view, "lbMyBackups");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), u"Daily"_s);
    const struct {
        const char *Task;
        bool WindowUp;
    } cases[] = {{"t1", true}, {"t2", false}};
    for (const auto &c : cases) {
        if (!c.WindowUp) {
            view.hide();
            window.Visible = false;
        }
        Main.ReceiveTaskFile(kHandOverShowTask, dir + u'/' + QLatin1String(c.Task) + u".buj"_s);
        QApplication::processEvents();
        EXPECT_TRUE(view.isVisible()) << c.Task;
        EXPECT_EQ(window.Page(), TMainPage::mpBackup) << c.Task;
        ASSERT_NE(list->currentItem(), nullptr) << c.Task;
        // A task added to the list is named as a file of the task folder.
        EXPECT_EQ(list->currentItem()->text(), QLatin1String(c.Task) + u".buj"_s);
        EXPECT_TRUE(list->currentItem()->isSelected()) << c.Task;
        for (const char *button : {"bbBuStart", "bbBuViewLog", "bbBuShortcut"})
            EXPECT_TRUE(Child<QAbstractButton>(&view, button)->isEnabled()) << c.Task << " " << button;
    }
    view.hide();
    window.Visible = false;
    TaskFolder = savedFolder;
}

// "Keep running in background" ticked through the accessibility interface
// (a screen reader's toggle, which emits no clicked) is the program's
// setting: closing the window then keeps the program in the background.
TEST_F(MainWindowViewTest, KeepRunningToggledByAssistiveTechnologyIsHeard)
{
    TMainWindow window(Main);
    TMainWindowView view(window);
    int quits = 0;
    Main.OnQuit = [&quits] { ++quits; };
    Main.Settings.KeepRunning = false;
    view.ShowAtPage(TMainPage::mpBackup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *box = Child<QCheckBox>(&view, "cbSysTray");
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(i && i->actionInterface());
    i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window.cbSysTray.Checked());
    EXPECT_TRUE(Main.Settings.KeepRunning);
    view.close();
    QApplication::processEvents();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(quits, 0) << "the program ended although it was to keep running";
    window.Visible = false;
}

// Ctrl+Shift+digit by the key's place, whatever the layout makes of it.
TEST(MainKeyOfEventTest, DigitRowByKeyCode)
{
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int Key;
        Qt::KeyboardModifiers Mods;
        quint32 Code;
        int Expected;
    } cases[] = {
        {Qt::Key_section, ctrlShift, 12, Qt::Key_3},   // Shift+3 of a German layout
        {Qt::Key_Exclam, ctrlShift, 10, Qt::Key_1},
        {Qt::Key_ParenRight, ctrlShift, 19, Qt::Key_0},
        {Qt::Key_Q, ctrlShift, 24, Qt::Key_Q},          // not on the digit row
        {Qt::Key_section, Qt::ShiftModifier, 12, Qt::Key_section},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.Key, c.Mods, c.Code, 0, 0);
        EXPECT_EQ(MainKeyOfEvent(&event), c.Expected) << c.Code;
    }
}

TEST(StartDialogViewTest, ButtonsGiveTheirChoice)
{
    TMessageRecorder messages;
    const QString dir = MakeTempDir(u"startview"_s);
    const QString task = dir + u"/Daily.buj"_s;
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
        ini.WriteBool(u"Global"_s, u"Compress"_s, true);
        ini.WriteInteger(u"Global"_s, u"Encrypt"_s, 1);
        ini.WriteString(u"Global"_s, u"Note"_s, u"first,second"_s);
        ini.Save();
    }
    InstallStartDialogView();
    struct Case {
        const char *Button;
        TModalResult Result;
    } cases[] = {{"btnStart", 1}, {"btnEdit", 6}, {"btnPanel", 7}, {"btnCancel", 2}};
    for (const Case &c : cases) {
        TStartDialog dialog;
        dialog.SettingsFile = dir + u"/none.ini"_s;
        WhenModal(u"StartDialog"_s, [&c](QWidget *AView) {
            auto *image = AView->findChild<QLabel *>(u"imgMode"_s);
            EXPECT_TRUE(image && image->isVisible() && !image->pixmap().isNull());
            EXPECT_EQ(image ? image->toolTip() : QString(), u"Encrypt and compress files"_s);
            QTest::mouseClick(Child<QPushButton>(AView, c.Button), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.Execute(u"Velkor"_s, task), c.Result) << c.Button;
    }
    SetStartDialogRunner({});
}

// The first start's question has its focus and default on "Default":
// Return keeps the defaults and imports nothing.
TEST_F(MainWindowViewTest, FirstStartQuestionKeepsTheDefaultsOnReturn)
{
    struct TFilesAsked : THeadlessValueDialogViews {
        TFilesAsked() { SetValueDialogViews(this); }
        ~TFilesAsked() override { SetValueDialogViews(nullptr); }
        bool OpenFile(const TOpenFileRequest &, QString &) override
        {
            ++Asked;
            return false;
        }
        int Asked = 0;
    } files;
    const std::unique_ptr<IListDialogViews> views = CreateQtListDialogViews();
    SetListDialogViews(views.get());
    TMainWindow window(Main);
    QString focused;
    bool isDefault = false;
    WhenModal(u"SelectDialog"_s, [&](QWidget *ADialog) {
        auto *button = qobject_cast<QPushButton *>(ADialog->focusWidget());
        focused = button ? WithoutAccessKey(button->text()) : QString();
        isDefault = button && button->isDefault();
        QTest::keyClick(ADialog, Qt::Key_Return);
    });
    EXPECT_EQ(window.AskFirstStart(), TFirstStartChoice::fsDefault);
    EXPECT_EQ(focused, u"Default"_s);
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(files.Asked, 0);
    SetListDialogViews(nullptr);
}

TEST(StartScreenViewTest, LabelsAppearAfterTheTimer)
{
    TStartScreen screen;
    screen.ShowMsg(u"Velkor 6.3"_s, u"(C)"_s, TStartScreen::StartHint(true));
    TStartScreenView view(screen);
    view.show();
    auto *hint = Child<QLabel>(&view, "laHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([hint] { return hint->isVisible(); }, 30000));
    EXPECT_EQ(hint->text(), u"Starting batch processing"_s);
    // The panel behind the texts is opaque, also in the margin around them:
    // drawn on a clear image without the window's background.
    QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    for (const QPoint at : {QPoint(shot.width() / 2, 3), QPoint(shot.width() / 2, shot.height() - 4)})
        EXPECT_EQ(shot.pixelColor(at).alpha(), 255) << at.x() << ',' << at.y();
}

// The schedules page in the main window at its smallest: the weekday label
// of a daily schedule (time and weekdays both shown) shows whole.
TEST_F(MainWindowViewTest, SchedulesPageShowsTheWeekdayLabelWhole)
{
    TAutoTask &entry = Main.Settings.AutoTasks[0];
    entry = TAutoTask(u"/srv/tasks/Documents.buj"_s);
    entry.BuProcess = TAutoStart::asDailyAt;
    TMainWindow window(Main);
    TMainWindowView view(window);
    view.InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*Main.SchedulesPage));
    view.ShowAtPage(TMainPage::mpAutoBackup);
    Main.SchedulesPage->ShowAutoBackups(0);
    view.resize(view.minimumSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    auto *label = Child<QLabel>(&view, "laAutoDays");
    ASSERT_TRUE(label->isVisible());
    // The label names the day list: it may mark an access key.
    EXPECT_EQ(WithoutAccessKey(label->text()), u"on these days of the week"_s);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(WithoutAccessKey(label->text())));
    // Nothing of it lies outside the group that holds it.
    QWidget *group = Child<QWidget>(&view, "gbAutoTask");
    const QRect inGroup(label->mapTo(group, QPoint(0, 0)), label->size());
    EXPECT_TRUE(group->rect().contains(inGroup));
    view.hide();
    window.Visible = false;
}

// The texts of a menu's actions and of their sub-menus, each with where it
// is shown.
void AddActionTexts(QList<std::pair<QString, QString>> &ATexts, const QString &AAt, const QList<QAction *> &AActions)
{
    for (qsizetype i = 0; i < AActions.size(); ++i) {
        const QString at = AAt + u'/' + QString::number(i);
        ATexts.append({at, WithoutAccessKey(AActions[i]->text())});
        if (QMenu *menu = AActions[i]->menu())
            AddActionTexts(ATexts, at, menu->actions());
    }
}

// Every text a window shows: its title and, for each widget below it, the
// text, title, tool tip, placeholder, rows, choices and column titles, and
// its menu bar's menus, each with where it is shown.
QList<std::pair<QString, QString>> ShownTexts(QWidget *AWindow)
{
    QList<std::pair<QString, QString>> texts{{u"window title"_s, AWindow->windowTitle()}};
    for (QWidget *w : AWindow->findChildren<QWidget *>()) {
        const QString at = w->objectName();
        texts.append({at + u" tool tip"_s, w->toolTip()});
        if (auto *label = qobject_cast<QLabel *>(w))
            texts.append({at, WithoutAccessKey(label->text())});
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts.append({at, WithoutAccessKey(button->text())});
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            texts.append({at, WithoutAccessKey(group->title())});
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts.append({at + u" placeholder"_s, edit->placeholderText()});
        else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            for (int i = 0; i < tree->columnCount(); ++i)
                texts.append({at + u" column"_s, tree->headerItem()->text(i)});
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                for (int i = 0; i < tree->columnCount(); ++i)
                    texts.append({at + u" row"_s, (*it)->text(i)});
        } else if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                texts.append({at + u" row"_s, list->item(i)->text()});
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts.append({at + u" choice"_s, combo->itemText(i)});
    }
    for (QToolButton *button : AWindow->findChildren<QToolButton *>())
        if (button->menu())
            AddActionTexts(texts, button->objectName() + u" menu"_s, button->menu()->actions());
    if (auto *main = qobject_cast<QMainWindow *>(AWindow))
        AddActionTexts(texts, u"menu bar"_s, main->menuBar()->actions());
    texts.removeIf([](const auto &AText) { return AText.second.trimmed().isEmpty(); });
    return texts;
}

// The captions of a menu's state and of its sub-items.
void AddMenuStateTexts(QList<std::pair<QString, QString>> &ATexts, const QString &AAt, const TMenuItemState &AMenu)
{
    for (int i = 0; i < AMenu.Count(); ++i) {
        const QString at = AAt + u'/' + QString::number(i);
        ATexts.append({at, AMenu.Items(i).Caption()});
        AddMenuStateTexts(ATexts, at, AMenu.Items(i));
    }
}

// The texts that the catalogue in force would translate: texts left in
// English (a caption made of a text and a colon counts too, and so does a
// fact that starts with such a caption, "Method: ...").
QStringList UntranslatedTexts(const QList<std::pair<QString, QString>> &ATexts)
{
    const auto translated = [](const QString &ASource) { return Tr(ASource.toUtf8().constData()) != ASource; };
    QStringList left;
    for (const auto &[at, text] : ATexts) {
        const QString source = text.trimmed();
        const qsizetype colon = source.indexOf(u": "_s);
        if (translated(source) || (source.endsWith(u':') && translated(source.chopped(1)))
            || (colon > 0 && translated(source.left(colon + 2))))
            left << at + u": "_s + text;
    }
    return left;
}

// The language menu's item named AName in the window's menu bar.
QAction *LanguageAction(QMainWindow &AView, const QString &AName)
{
    for (QMenu *menu : AView.menuBar()->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (WithoutAccessKey(action->text()) == AName && action->isCheckable())
                return action;
    return nullptr;
}

// The open control panel and its pages follow a language chosen in its
// menu: no text of them stays in the language before, and choosing
// English again shows every text as before the change.
TEST_F(MainWindowViewTest, OpenWindowFollowsTheChosenLanguage)
{
    const TLangCodeString before = CurrentLangCode();
    const QString oldCfg = ConfigFileName();
    SetConfigFileName(MakeTempDir(u"cfg"_s) + u"/Velkor.cfg"_s);
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    InstallCatalogueTranslator();
    SaveLanguage(u"en"_s);
    UseLanguage(u"en"_s);
    // A restore task whose mode line differs from the form's text.
    const QString savedTaskFolder = TaskFolder;
    TaskFolder = MakeTempDir(u"tasks"_s) + u"/"_s;
    PutFile(TaskFolder + u"Vinyl.rsj"_s, "[Restore]\nSource=/media/b/Vinyl.zip\nRestoreMode=2\n");
    PutFile(TaskFolder + u"Photos.rsj"_s, "[Restore]\nSource=/media/b/Photos\nDestDir=/home/ann\n");
    Main.Settings.RestoreList = {{u"Photos"_s, false}, {u"Vinyl"_s, false}};
    // A backup task whose facts the backup page shows, with a schedule.
    PutFile(TaskFolder + u"Docs.buj"_s, "[Global]\nDestMode=4\nZipName=Docs\nDestination=/media/b\nLogFile=1\n");
    Main.Settings.BackupList = {{u"Docs"_s, false}};
    TAutoTask &entry = Main.Settings.AutoTasks[0];
    entry = TAutoTask(TaskFolder + u"Docs.buj"_s);
    entry.BuProcess = TAutoStart::asDailyAt;
    {
        TMainWindow window(Main);
        window.LoadLanguages(QStringLiteral(VL_BIN_DIR));
        TMainWindowView view(window);
        view.InstallPage(TMainPage::mpBackup, new TBackupPageView(*Main.BackupPage));
        view.InstallPage(TMainPage::mpRestore, new TToolPagesView(*Main.ToolPages));
        view.InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*Main.SchedulesPage));
        view.InstallPage(TMainPage::mpScheduler, new TTaskSchedulerPageView(*Main.SchedulerPage));
        view.ShowAtPage(TMainPage::mpRestore);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        Main.ToolPages->ShowToolsPage(0);
        Child<QListWidget>(&view, "lbMyRestores")->setCurrentRow(1);
        ASSERT_EQ(WithoutAccessKey(Child<QLabel>(&view, "laRestore")->text()), u"Restore from single zip archive:"_s);
        ASSERT_TRUE(Main.BackupPage->SelectCurrentBackupTask());
        Main.SchedulesPage->ShowAutoBackups(0);
        view.ShowAtPage(TMainPage::mpRestore);
        // What the window shows and the task scheduler page's menu.
        const auto shown = [&view, this] {
            auto texts = ShownTexts(&view);
            AddMenuStateTexts(texts, u"pmSchedTasks"_s, Main.SchedulerPage->pmSchedTasks);
            return texts;
        };
        const auto english = shown();

        QAction *german = LanguageAction(view, u"Deutsch"_s);
        ASSERT_NE(german, nullptr);
        german->trigger();
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        ASSERT_EQ(CurrentLangCode(), u"de"_s);
        ASSERT_NE(Tr("My backup tasks"), u"My backup tasks"_s) << "no German catalogue";
        EXPECT_EQ(UntranslatedTexts(shown()), QStringList());
        EXPECT_NE(shown(), english);
        // The backup task editor, kept hidden for later, too.
        EXPECT_EQ(Form.Form.Caption(), WindowCaption(Tr("Configure backup task"), QString()));

        // The list's names are German now.
        QAction *englishItem = LanguageAction(view, u"Englisch"_s);
        ASSERT_NE(englishItem, nullptr);
        englishItem->trigger();
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        ASSERT_EQ(CurrentLangCode(), u"en"_s);
        EXPECT_EQ(shown(), english);
        view.hide();
        window.Visible = false;
    }
    TaskFolder = savedTaskFolder;
    SaveLanguage(before);
    UseLanguage(before);
    BindTextDomains(ProgramPath + u"locale/"_s);
    SetConfigFileName(oldCfg);
}

} // namespace
