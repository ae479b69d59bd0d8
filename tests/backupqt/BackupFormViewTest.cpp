// The task window on the offscreen platform: it shows a loaded task, user
// actions reach the logic once, keys reach the window before its controls,
// the context menu runs its items, and a refused close keeps it open.
#include "backup/editor/qt/BackupFormView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "ui/AccessKeys.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTimer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

// A window whose close question and key handling a test answers.
class TScriptedView : public TBackupFormView {
public:
    using TBackupFormView::TBackupFormView;

    bool CloseAnswer = true;
    int CloseQuestions = 0;
    // Keys taken by the window (not passed on to the controls).
    bool TakeKeys = false;
    struct TKey {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        TControlState *Focused;
    };
    std::vector<TKey> Keys;

protected:
    bool QueryClose() override
    {
        ++CloseQuestions;
        return CloseAnswer;
    }
    // Records every key but the modifiers pressed on their own (a shortcut
    // brings its modifier's press first, as a keyboard does).
    bool KeyDown(int AKey, Qt::KeyboardModifiers AModifiers, TControlState *AFocused) override
    {
        if (AKey != Qt::Key_Control && AKey != Qt::Key_Shift && AKey != Qt::Key_Alt && AKey != Qt::Key_Meta)
            Keys.push_back({AKey, AModifiers, AFocused});
        return TakeKeys;
    }
};

template <typename W>
W *Named(const QWidget &AForm, const char *AName)
{
    auto *widget = AForm.findChild<W *>(QLatin1String(AName));
    EXPECT_NE(widget, nullptr) << AName;
    return widget;
}

class BackupFormViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        Dir = MakeTempDir(QStringLiteral("task"));
        Src = MakeTempDir(QStringLiteral("src"));
    }

    static void AddSource(TBackupForm &F, const QString &APath)
    {
        TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
        l.VPath = APath;
        l.SPath = APath;
        l.IsAvailable = true;
        F.SelectedDirBox.Add(APath, std::move(l));
    }

    // Shows the window and makes it the active one, so focus and keys
    // behave as on a desktop.
    static void ShowActive(QWidget &AView)
    {
        AView.show();
        AView.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&AView));
    }

    TMessageRecorder Messages;
    QString Dir;
    QString Src;
};

} // namespace

// A task saved by one window and loaded into another that is already
// shown: the widgets follow the loaded settings.
TEST_F(BackupFormViewTest, ShowsALoadedTask)
{
    const QString file = Dir + QStringLiteral("/weekly.buj");
    {
        TBackupForm f;
        f.InitNewTask();
        f.BuZiel.SetText(QStringLiteral("/srv/velkor-dest"));
        f.cbVerify.SetChecked(true);
        f.DestMode = 5;
        f.ShowDestMode();
        AddSource(f, Src);
        ASSERT_TRUE(f.SaveTask(file));
    }

    TBackupForm f;
    TScriptedView view(f);
    view.show();
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    ProcessMessages();

    EXPECT_EQ(Named<QComboBox>(view, "BuZiel")->currentText(), QStringLiteral("/srv/velkor-dest"));
    EXPECT_TRUE(Named<QCheckBox>(view, "cbVerify")->isChecked());
    EXPECT_TRUE(Named<QRadioButton>(view, "rbZip")->isChecked());
    EXPECT_TRUE(Named<QRadioButton>(view, "rbZipRoot")->isChecked());
    EXPECT_FALSE(Named<QRadioButton>(view, "rbRoot")->isChecked());
    EXPECT_EQ(Named<QStackedWidget>(view, "pcMethod")->currentIndex(), kMethodPageZip);
    auto *sources = Named<QListWidget>(view, "SelectedDirBox");
    ASSERT_EQ(sources->count(), 1);
    EXPECT_TRUE(sources->item(0)->text().contains(Src)) << qPrintable(sources->item(0)->text());
    EXPECT_EQ(sources->item(0)->checkState(), Qt::Checked);

    // The form's hints are the states' hints, so the logic reads what the
    // window shows.
    auto *compare = Named<QPushButton>(view, "btnCompare");
    EXPECT_FALSE(f.btnCompare.Hint().isEmpty());
    EXPECT_EQ(compare->toolTip(), f.btnCompare.Hint());
    EXPECT_EQ(f.lbOptions.Items().size(), 15);
    EXPECT_EQ(Named<QListWidget>(view, "lbOptions")->count(), 15);
    // Each option page is titled as the list entry that opens it.
    auto *pages = Named<QStackedWidget>(view, "pcOptions");
    ASSERT_EQ(pages->count(), 15);
    for (int i = 0; i < pages->count(); ++i) {
        const auto *title = pages->widget(i)->findChild<QLabel *>(pages->widget(i)->objectName() + QStringLiteral("Title"));
        ASSERT_TRUE(title) << pages->widget(i)->objectName().toStdString();
        EXPECT_EQ(title->text(), f.lbOptions.Items().value(i));
    }

    // Pages chosen in code show.
    f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    EXPECT_EQ(Named<QTabWidget>(view, "pcMain")->currentIndex(), TBackupForm::kMainPageOptions);
}

// A click reaches the control's handler exactly once and leaves the state
// as the widget shows it.
TEST_F(BackupFormViewTest, ClicksReachTheLogicOnce)
{
    TBackupForm f;
    TScriptedView view(f);
    ShowActive(view);

    struct TCase {
        const char *Widget;
        int Page;
        TNotifyEvent *Handler;
        std::function<bool()> StateAfter; // what the state holds after one click
    };
    const std::vector<TCase> cases = {
        {"cbVerify", TBackupForm::kMainPageSettings, &f.cbVerify.OnClick,
         [&, before = f.cbVerify.Checked()] { return f.cbVerify.Checked() != before; }},
        {"cbMail", TBackupForm::kMainPageOptions, &f.cbMail.OnClick,
         [&, before = f.cbMail.Checked()] { return f.cbMail.Checked() != before; }},
        {"rbZip", TBackupForm::kMainPageSettings, &f.rbZip.OnClick,
         [&] { return f.rbZip.Checked() && !f.rbSingle.Checked(); }},
        {"ExtBtn", TBackupForm::kMainPageOptions, &f.ExtBtn.OnClick, [] { return true; }},
        {"MailBtn", TBackupForm::kMainPageOptions, &f.MailBtn.OnClick, [] { return true; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Widget);
        int runs = 0;
        *c.Handler = [&](TControlState &) { ++runs; };
        f.pcMain.SetActivePage(c.Page);
        auto *widget = Named<QAbstractButton>(view, c.Widget);
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(c.StateAfter());
    }

    // A tab chosen by the user runs the page control's handler once.
    int pageChanges = 0;
    f.pcMain.OnChange = [&](TControlState &) { ++pageChanges; };
    f.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    Named<QTabWidget>(view, "pcMain")->setCurrentIndex(TBackupForm::kMainPageDirs);
    EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageDirs);
    EXPECT_EQ(pageChanges, 1);
}

// "Create timestamp file" ticked through the accessibility interface (a
// screen reader's toggle, which emits no clicked) reaches the task: the
// window offers to apply it, and applied it is the task's.
TEST_F(BackupFormViewTest, CheckBoxToggledByAssistiveTechnologyReachesTheTask)
{
    TBackupForm f;
    TScriptedView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    f.ShowOptionPage(TBackupForm::kOptTimestamp);
    f.btnApply.SetEnabled(false);
    auto *box = Named<QCheckBox>(view, "cbTimestamp");
    ASSERT_TRUE(box->isVisible() && box->isEnabled());
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(i && i->actionInterface());
    for (const bool expected : {!f.WriteTsFile, f.WriteTsFile}) {
        SCOPED_TRACE(expected);
        i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(box->isChecked(), expected);
        EXPECT_EQ(f.cbTimestamp.Checked(), expected);
        EXPECT_TRUE(f.btnApply.Enabled());
        f.btnApply.Click();
        EXPECT_EQ(f.WriteTsFile, expected);
    }
}

// Keys go to the window first, with the control that has the focus; a key
// the window takes never reaches the control, one it leaves does, and each
// key is reported once however far it travels up.
TEST_F(BackupFormViewTest, KeysReachTheWindowBeforeItsControls)
{
    TBackupForm f;
    TScriptedView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    auto *folder = Named<QLineEdit>(view, "edFolder");
    ProcessMessages();
    ASSERT_TRUE(folder->isVisible());
    folder->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), folder);
    f.edFolder.SetText(QString());

    view.TakeKeys = true;
    QTest::keyClick(folder, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(folder, Qt::Key_X);
    ASSERT_EQ(view.Keys.size(), 2u);
    EXPECT_EQ(view.Keys[0].Key, Qt::Key_S);
    EXPECT_EQ(view.Keys[0].Modifiers, Qt::ControlModifier);
    EXPECT_EQ(view.Keys[0].Focused, &f.edFolder);
    EXPECT_EQ(f.edFolder.Text(), QString()); // taken: the edit never saw it

    view.TakeKeys = false;
    QTest::keyClick(folder, Qt::Key_X);
    ASSERT_EQ(view.Keys.size(), 3u);
    EXPECT_EQ(f.edFolder.Text(), QStringLiteral("x"));

    // A key the focused control ignores travels up to the window: still
    // one report.
    f.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    auto *verify = Named<QCheckBox>(view, "cbVerify");
    verify->setFocus();
    QTest::keyClick(verify, Qt::Key_F7);
    ASSERT_EQ(view.Keys.size(), 4u);
    EXPECT_EQ(view.Keys[3].Key, Qt::Key_F7);
    EXPECT_EQ(view.Keys[3].Focused, &f.cbVerify);
}

// A right click where no control has a menu of its own opens the help
// menu; its items run their handlers.
TEST_F(BackupFormViewTest, ContextMenuRunsHelpItems)
{
    TBackupForm f;
    int runs = 0;
    TMenuItemState &item = f.pmHelper.Add(QStringLiteral("Go to the test control"));
    item.OnClick = [&](TMenuItemState &) { ++runs; };
    TScriptedView view(f);
    ShowActive(view);

    auto *label = Named<QLabel>(view, "paTaskLog");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &event);
    QMenu *menu = view.HelpMenu();
    ASSERT_TRUE(menu->isVisible());
    QAction *action = nullptr;
    for (QAction *a : menu->actions())
        if (WithoutAccessKey(a->text()) == item.Caption())
            action = a;
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(runs, 1);
    menu->hide();
}

// The destination panel has a popup of its own instead of the help menu;
// a left click on the log line opens the log settings.
TEST_F(BackupFormViewTest, DestinationPopupAndLogLine)
{
    TBackupForm f;
    TScriptedView view(f);
    ShowActive(view);
    auto *panel = Named<QWidget>(view, "DestPanel");
    ASSERT_TRUE(panel->isVisible());
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(panel, &event);
    auto *menu = Named<QMenu>(view, "pmDest");
    ASSERT_TRUE(menu->isVisible());
    EXPECT_FALSE(view.HelpMenu()->isVisible());
    menu->hide();

    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    auto *label = Named<QLabel>(view, "paTaskLog");
    ASSERT_TRUE(label->isVisible());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageOptions);
    EXPECT_EQ(f.lbOptions.ItemIndex(), TBackupForm::kOptLogSettings);
}

// The logic's places and focus requests reach the widgets.
TEST_F(BackupFormViewTest, LogicFocusesAndPlacesItsControls)
{
    TBackupForm f;
    TScriptedView view(f);
    EXPECT_EQ(f.BottomRightOf(f.btnApply), kDefaultPos); // not shown yet
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    ProcessMessages();

    auto *apply = Named<QPushButton>(view, "btnApply");
    const QPoint corner = apply->mapToGlobal(QPoint(apply->width(), apply->height()));
    EXPECT_EQ(f.BottomRightOf(f.btnApply), corner);

    auto *sync = Named<QComboBox>(view, "cbSync");
    ASSERT_TRUE(f.FocusControl(f.cbSync));
    EXPECT_EQ(QApplication::focusWidget(), sync);
}

// Closing asks the window; a refusal keeps it open and visible to the
// logic, consent closes it.
TEST_F(BackupFormViewTest, RefusedCloseKeepsTheWindowOpen)
{
    TBackupForm f;
    TScriptedView view(f);
    view.show();
    EXPECT_TRUE(f.Visible);

    view.CloseAnswer = false;
    EXPECT_FALSE(view.close());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(f.Visible);

    view.CloseAnswer = true;
    ASSERT_TRUE(f.OnCloseWindow);
    f.OnCloseWindow(); // the logic's own way ("Close")
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(f.Visible);
    EXPECT_EQ(view.CloseQuestions, 2);
}

// A size typed into the zip size combo is read once when the edit is left:
// a valid one becomes the task's limit, an invalid one brings one error box.
TEST_F(BackupFormViewTest, TypedZipSizeReachesTheLogicOnce)
{
    TBackupForm f;
    TBackupFormView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    f.rbZip.SetChecked(true);
    ProcessMessages();
    auto *size = Named<QComboBox>(view, "cbZipSize");
    ASSERT_TRUE(size->isVisible() && size->isEnabled() && size->lineEdit());
    const struct {
        const char *Typed;
        int64_t Limit;
        int Boxes;
    } cases[] = {{"700 MB", 700000000, 0}, {"lots", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        Messages.Texts.clear();
        size->setFocus();
        size->lineEdit()->selectAll();
        QTest::keyClicks(size->lineEdit(), QString::fromLatin1(c.Typed));
        QTest::keyClick(size->lineEdit(), Qt::Key_Return);
        Named<QCheckBox>(view, "cbVerify")->setFocus(); // leaves the combo
        ProcessMessages();
        EXPECT_EQ(f.MaxZipSize, c.Limit);
        EXPECT_EQ(Messages.Texts.size(), c.Boxes) << Messages.Texts.join(u'|').toStdString();
    }
}

// F10 pops up the window's main menu below the menu button, F12 the help
// menu.
TEST_F(BackupFormViewTest, MenuKeysPopUpTheirMenus)
{
    TBackupForm f;
    TBackupFormView view(f);
    QMenu &mainMenu = *view.MainMenu();
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    ProcessMessages();

    auto *verify = Named<QCheckBox>(view, "cbVerify");
    verify->setFocus();
    QTest::keyClick(verify, Qt::Key_F10);
    EXPECT_TRUE(mainMenu.isVisible());
    mainMenu.hide();
    EXPECT_FALSE(view.HelpMenu()->isVisible());
    // The help menu opens at the window's top right corner.
    QPoint helpAt;
    const auto popupHelp = f.OnPopupHelperMenu;
    f.OnPopupHelperMenu = [&](QPoint APos) {
        helpAt = APos;
        popupHelp(APos);
    };
    QTest::keyClick(verify, Qt::Key_F12);
    EXPECT_TRUE(view.HelpMenu()->isVisible());
    EXPECT_NE(helpAt, kDefaultPos);
    EXPECT_EQ(helpAt, view.mapToGlobal(QPoint(view.width(), 0)));
    view.HelpMenu()->hide();
}

// The window's own handling, not a stand-in's: a shortcut turns the page,
// a help item of the logic shows its control, and a close the task
// question cancels keeps the window open.
TEST_F(BackupFormViewTest, ShortcutsHelpItemsAndCloseQuestionOfTheWindow)
{
    TBackupForm f;
    TBackupFormView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    ProcessMessages();
    auto *pages = Named<QTabWidget>(view, "pcMain");
    auto *folder = Named<QLineEdit>(view, "edFolder");
    folder->setFocus();
    QTest::keyClick(folder, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), TBackupForm::kMainPageOptions);

    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    QAction *item = nullptr;
    for (QAction *a : view.HelpMenu()->actions())
        if (WithoutAccessKey(a->text()) == QStringLiteral("Task settings") && a->menu())
            for (QAction *b : a->menu()->actions())
                if (WithoutAccessKey(b->text()) == QStringLiteral("Backup mode"))
                    item = b;
    ASSERT_NE(item, nullptr);
    item->trigger();
    ProcessMessages();
    EXPECT_EQ(pages->currentIndex(), TBackupForm::kMainPageSettings);
    auto *mode = Named<QComboBox>(view, "BuModeCB");
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == mode || mode->isAncestorOf(focused));

    // Cancel in the save question: the window stays.
    Messages.Answer = mrCancel;
    f.SetEditStatus(TEditStatus::esChanged);
    EXPECT_FALSE(view.close());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(f.Visible);
    f.SetEditStatus(TEditStatus::esSaved);
}

// Focus meant for a group box goes to its first control that takes the
// focus, so the keyboard lands where the user can type.
TEST_F(BackupFormViewTest, FocusOnAGroupGoesToItsFirstControl)
{
    TBackupForm f;
    TBackupFormView view(f);
    ShowActive(view);
    const struct {
        const char *Box;
        TControlState *State;
        int Page;
    } cases[] = {
        {"gbSync", &f.gbSync, TBackupForm::kMainPageOptions},
        {"gbSecure", &f.gbSecure, TBackupForm::kMainPageOptions},
        {"gbDestMode", &f.gbDestMode, TBackupForm::kMainPageSettings},
        {"gbProcess", &f.gbProcess, TBackupForm::kMainPageSettings},
        {"gbOther", &f.gbOther, TBackupForm::kMainPageSettings},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Box);
        f.pcMain.SetActivePage(c.Page);
        ProcessMessages();
        auto *box = Named<QWidget>(view, c.Box);
        ASSERT_TRUE(f.FocusControl(*c.State));
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(focused, box);
        EXPECT_TRUE(box->isAncestorOf(focused));
        EXPECT_TRUE(focused->focusPolicy() & Qt::TabFocus);
    }
}

// The key length buttons carry the hint their row's label shows.
TEST_F(BackupFormViewTest, KeyLengthButtonsCarryTheirHint)
{
    TBackupForm f;
    TBackupFormView view(f);
    const QString hint = QStringLiteral("AES encryption key length");
    EXPECT_EQ(Named<QLabel>(view, "laKeyLength")->text(), hint);
    for (const auto &[name, state] :
         {std::pair{"rbEnc128", &f.rbEnc128}, {"rbEnc256", &f.rbEnc256}, {"rbEncAuto", &f.rbEncAuto}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Named<QRadioButton>(view, name)->toolTip(), hint);
        EXPECT_EQ(state->Hint(), hint);
    }
}

// A window made with a parent is still a window of its own and takes its
// keys.
TEST_F(BackupFormViewTest, WindowWithAParentTakesItsKeys)
{
    QWidget owner;
    TBackupForm f;
    auto *view = new TBackupFormView(f, &owner);
    EXPECT_TRUE(view->isWindow());
    ShowActive(*view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    ProcessMessages();
    auto *folder = Named<QLineEdit>(*view, "edFolder");
    folder->setFocus();
    QTest::keyClick(folder, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageOptions);
    delete view;
}

// The window reports its client size, the source panels' sizes and its
// state, applies those the logic asks for, and goes no smaller than the
// logic allows.
TEST_F(BackupFormViewTest, LayoutGoesBothWays)
{
    TBackupForm f;
    TBackupFormView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    EXPECT_TRUE(f.FormCanResize(view.minimumWidth(), view.minimumHeight()));
    EXPECT_FALSE(f.FormCanResize(view.minimumWidth() - 1, view.minimumHeight()));
    EXPECT_FALSE(f.FormCanResize(view.minimumWidth(), view.minimumHeight() - 1));

    auto *right = Named<QWidget>(view, "paRight");
    auto *selections = Named<QWidget>(view, "pnSelections");
    auto *pages = Named<QTabWidget>(view, "pcMain");
    view.resize(view.width() + 120, view.height() + 80);
    ProcessMessages();
    EXPECT_EQ(f.Layout.ClientWidth, view.width());
    EXPECT_EQ(f.Layout.ClientHeight, view.height());
    EXPECT_EQ(f.Layout.RightWidth, right->width());
    EXPECT_EQ(f.Layout.MainHeight, pages->height());
    EXPECT_EQ(f.Layout.SelectionsHeight, selections->height());
    EXPECT_EQ(f.Layout.State, TBackupForm::TWindowState::wsNormal);

    f.Layout.RightWidth = 420;
    f.Layout.SelectionsHeight = 150;
    ASSERT_TRUE(f.OnLayoutChanged);
    f.OnLayoutChanged();
    ProcessMessages();
    EXPECT_EQ(right->width(), 420);
    EXPECT_EQ(selections->height(), 150);
    EXPECT_EQ(f.Layout.MainHeight, pages->height());
}

// The options pages: the log name's selection is known before the
// placeholder button runs, the log folder shows elided with its path as
// tip, the replacement character is a single one.
TEST_F(BackupFormViewTest, OptionPageEditsReportWhatTheLogicNeeds)
{
    TBackupForm f;
    TBackupFormView view(f);
    ShowActive(view);
    f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    ProcessMessages();

    auto *logName = Named<QLineEdit>(view, "edLogname");
    f.edLogname.SetText(QStringLiteral("backup-log"));
    logName->setSelection(2, 4);
    EXPECT_EQ(f.LogNameSelStart, 2);
    EXPECT_EQ(f.LogNameSelLength, 4);
    logName->setCursorPosition(5);
    EXPECT_EQ(f.LogNameSelStart, 5);
    EXPECT_EQ(f.LogNameSelLength, 0);

    auto *logDir = Named<QLabel>(view, "laLogDir");
    const QString shortPath = QStringLiteral("/var/log");
    const QString longPath = QStringLiteral("/home/user/") + QString(200, u'x') + QStringLiteral("/logs");
    f.laLogDir.SetCaption(longPath);
    EXPECT_NE(logDir->text(), longPath);
    EXPECT_TRUE(logDir->text().startsWith(QStringLiteral("/home/user/"))) << logDir->text().toStdString();
    EXPECT_TRUE(logDir->text().endsWith(QStringLiteral("/logs")));
    EXPECT_EQ(logDir->toolTip(), longPath);
    f.laLogDir.SetCaption(shortPath);
    EXPECT_EQ(logDir->text(), shortPath);
    EXPECT_EQ(logDir->toolTip(), QString());

    auto *repl = Named<QLineEdit>(view, "edReplChar");
    EXPECT_EQ(repl->maxLength(), 1);

    // The zip name's caret and selection, for its placeholder button.
    auto *zipName = Named<QLineEdit>(view, "ZipNameEdit");
    f.ZipNameEdit.SetText(QStringLiteral("daily.zip"));
    zipName->setCursorPosition(5);
    EXPECT_EQ(f.ZipNameSelStart, 5);
    EXPECT_EQ(f.ZipNameSelLength, 0);
    zipName->setSelection(1, 3);
    EXPECT_EQ(f.ZipNameSelStart, 1);
    EXPECT_EQ(f.ZipNameSelLength, 3);
}

// The main window shows the editor modally: the window's result is what
// the logic closed it with, Cancel when the user just closed it; the
// destination combo's selection and the clipboard reach the logic.
TEST_F(BackupFormViewTest, ModalShowingEndsWithTheLogicsResult)
{
    TBackupForm f;
    TScriptedView view(f);
    ASSERT_TRUE(f.OnShowModal);
    QTimer::singleShot(0, &view, [&f] {
        EXPECT_TRUE(f.Visible);
        f.CloseModal(mrOk);
    });
    EXPECT_EQ(f.OnShowModal(), mrOk);
    EXPECT_FALSE(view.isVisible());

    QTimer::singleShot(0, &view, [&view] { view.close(); });
    EXPECT_EQ(view.ShowModal(), mrCancel);

    // A refused close keeps the loop running until a later one succeeds.
    view.CloseAnswer = false;
    QTimer::singleShot(0, &view, [&view, &f] {
        view.close();
        EXPECT_TRUE(view.isVisible());
        view.CloseAnswer = true;
        f.CloseModal(mrOk);
    });
    EXPECT_EQ(view.ShowModal(), mrOk);

    view.show();
    auto *edit = Named<QComboBox>(view, "BuZiel")->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("/mnt/backup/daily"));
    edit->setSelection(5, 7);
    EXPECT_EQ(f.BuZielSelStart, 5);
    EXPECT_EQ(f.BuZielSelLength, 7);
    f.CopyTextItemClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("backup/"));
    EXPECT_EQ(f.ClipboardText(), QStringLiteral("backup/"));
}
