// The log settings and account dialogs on the offscreen platform: each
// opens with its values and its buttons reach the logic; the task window's
// "Show log" button and "Logs" menu reach the log viewing.
#include "backup/editor/AccountDialog.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/qt/BackupFormView.h"
#include "backupqt/QtBackupViews.h"

#include "common/MessageRecorder.h"
#include "common/LogFolderTest.h"
#include "common/PlaceholderPick.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"
#include "uiqt/ModalDriver.h"
#include "ui/AccessKeys.h"

#include <QDir>
#include <QUrl>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Tests the log settings and account dialogs and the task window's log commands, with the Qt views
// installed and message boxes recorded for each test's lifetime. For a dialog, a handler is
// registered with WhenModal, then an Edit function is called, which blocks while the handler
// checks and works the widgets; its return value and reference arguments tell the outcome. The
// recorder also supplies the answer to questions, which decides whether the task window goes on to
// open the log settings.
class LogDialogsViewTest : public TLogFolderTest {
protected:
    TQtBackupViews Views;
    TMessageRecorder Boxes;
};

} // namespace

TEST_F(LogDialogsViewTest, LogDialogOpensWithTheModeAndOkReturnsTheEdits)
{
    WhenModal(u"LogDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Settings for Verify log"_s);
        auto *mode = Child<QGroupBox>(D, "rgMode");
        EXPECT_TRUE(RadioOf(mode, u"Long"_s)->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbPrint")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbErrSummary")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(D, "cbWarning")->isVisible());
        EXPECT_TRUE(Child<QRadioButton>(D, "rbTaskLog")->isChecked());
        auto *name = Child<QLineEdit>(D, "edLogname");
        EXPECT_EQ(name->text(), u"V-run.log"_s);
        EXPECT_TRUE(Child<QCheckBox>(D, "cbDelLog")->isChecked());
        EXPECT_TRUE(Child<QLabel>(D, "laLogDir")->isVisible());
        // Short: the warning box shows; a new name is typed.
        RadioOf(mode, u"Short"_s)->click();
        // The warning box and the error summary box take turns: the first was not visible with
        // Long, the second is not with Short.
        auto *warning = Child<QCheckBox>(D, "cbWarning");
        EXPECT_TRUE(warning->isVisible());
        EXPECT_FALSE(Child<QCheckBox>(D, "cbErrSummary")->isVisible());
        warning->click();
        name->clear();
        QTest::keyClicks(name, u"checked"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    int mode = 0x1C2;
    QString name = u"V-run.log"_s;
    ASSERT_TRUE(EditLogSettings(QPoint(-1, -1), TLogKind::lkVerify, mode, name));
    // Of 0x1C2, the low 2 for Long becomes 1 for Short, 0x80 goes with the summary and 0x04 comes
    // with the ticked warning box. The remaining 0x140 is untouched: 0x140 + 0x04 + 0x01 = 0x145.
    EXPECT_EQ(mode, 0x145); // no summary below long
    // The name was typed as "checked"; the extension is added on the way back.
    EXPECT_EQ(name, u"checked.log"_s);
}

TEST_F(LogDialogsViewTest, LogModeDialogHasNoFileGroupAndCancels)
{
    int fullHeight = 0;
    WhenModal(u"LogDialog"_s, [&](QWidget *D) {
        // The height of the complete dialog is kept for comparison, so this run has to come first.
        fullHeight = D->height();
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    int mode = 1;
    QString name;
    EXPECT_FALSE(EditLogSettings(QPoint(-1, -1), TLogKind::lkBackup, mode, name));
    WhenModal(u"LogDialog"_s, [&](QWidget *D) {
        EXPECT_FALSE(Child<QGroupBox>(D, "gbLogFile")->isVisible());
        // Leaving out the file group must also make the window shorter, not leave a gap where the
        // group was.
        EXPECT_LT(D->height(), fullHeight);
        Child<QPushButton>(D, "bbPrefs")->click();
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    EXPECT_FALSE(EditLogMode(QPoint(-1, -1), TLogKind::lkCleanup, mode));
    // Both runs ended with Cancel, so the mode is still the one passed in.
    EXPECT_EQ(mode, 1);
}

// A placeholder goes in at the caret, which stays behind it; F1 opens the
// log settings' help page.
TEST_F(LogDialogsViewTest, LogDialogPlaceholderAtTheCaretAndHelpKey)
{
    // ProgramPath is global, so it is put back after the dialog run for the tests that follow.
    const QString savedPath = ProgramPath;
    // Paths are formed by plain joining, so the folder needs its closing slash.
    ProgramPath = MakeTempDir(u"help"_s) + u'/';
    QDir().mkpath(ProgramPath + u"help"_s);
    const QString page = ProgramPath + u"help/vl-log.html"_s;
    WriteBytes(page, "<html></html>");
    QList<QUrl> opened;
    // Takes the place of the real opener, so that no browser starts, and returns true to report
    // success. The lambda refers to the local list, so it has to be withdrawn before the test
    // ends.
    SetHelpOpener([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    TPlaceholderPick pick;
    // The pick and the expected text use the same index, 1, so the test doesn't depend on how that
    // placeholder is spelled.
    pick.Item = 1;
    const QString ph = QString(LogPlaceHolders[1]);
    WhenModal(u"LogDialog"_s, [&](QWidget *D) {
        // Focus and shortcuts need the active window.
        D->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(D));
        auto *name = Child<QLineEdit>(D, "edLogname");
        name->setFocus();
        // Position 2 lies between "a-" and "b.log". The placeholder goes in there and the caret
        // moves on by its length, so that further typing continues behind it.
        name->setCursorPosition(2);
        Child<QToolButton>(D, "btLogPh")->click();
        EXPECT_EQ(name->text(), u"a-"_s + ph + u"b.log"_s);
        EXPECT_EQ(name->cursorPosition(), 2 + int(ph.size()));
        // Choosing from the button must give the focus back to the edit, where F1 is pressed next.
        EXPECT_TRUE(name->hasFocus());
        QTest::keyClick(name, Qt::Key_F1);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    int mode = 1;
    QString name = u"a-b.log"_s;
    EXPECT_FALSE(EditLogSettings(QPoint(-1, -1), TLogKind::lkBackup, mode, name));
    SetHelpOpener(nullptr);
    ProgramPath = savedPath;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toLocalFile(), page);
    EXPECT_TRUE(Boxes.Texts.isEmpty());
}

// F11 on an edit names its label, not the grey text inside it.
TEST_F(LogDialogsViewTest, AccountDialogHintKeyNamesTheLabels)
{
    WhenModal(u"AccountDialog"_s, [this](QWidget *D) {
        // A shortcut fires only in the active window.
        D->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(D));
        const struct {
            const char *Edit;
            QString Label;
        } cases[] = {{"edtName", u"Name:"_s}, {"edtPwd", u"Password:"_s}, {"edtRepPwd", u"Repeat password:"_s}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Edit);
            auto *edit = Child<QLineEdit>(D, c.Edit);
            edit->setFocus();
            // Emptied in each round so that the comparison sees just the box of the current edit.
            Boxes.Texts.clear();
            QTest::keyClick(edit, Qt::Key_F11);
            EXPECT_EQ(Boxes.Texts, QStringList{c.Label});
        }
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    QString user = u"ann"_s;
    QString pwd = u"pa55word"_s;
    EXPECT_FALSE(EditAccount(u"Network share"_s, QString(), user, pwd, true, true, 0));
}

TEST_F(LogDialogsViewTest, AccountDialogChecksTheRepeatAndShowsThePassword)
{
    WhenModal(u"AccountDialog"_s, [this](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Network share"_s);
        EXPECT_EQ(Child<QLabel>(D, "laHint")->text(), u"Account for //nas"_s);
        auto *name = Child<QLineEdit>(D, "edtName");
        auto *pwd = Child<QLineEdit>(D, "edtPwd");
        auto *rep = Child<QLineEdit>(D, "edtRepPwd");
        EXPECT_EQ(name->text(), u"ann"_s);
        EXPECT_EQ(pwd->text(), u"pa55word"_s);
        EXPECT_TRUE(rep->isVisible());
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
        auto *show = Child<QToolButton>(D, "btnShow");
        show->click();
        // The button switches both password edits together, and a second click hides the text
        // again.
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(rep->echoMode(), QLineEdit::Normal);
        show->click();
        EXPECT_EQ(rep->echoMode(), QLineEdit::Password);

        rep->setFocus();
        // Adds an "x" at the end of the repeat, making "pa55wordx", which no longer matches the
        // password.
        QTest::keyClick(rep, Qt::Key_X);
        // The focus is moved away first; otherwise finding it on the repeat after the refused OK
        // would prove nothing.
        pwd->setFocus();
        Child<QPushButton>(D, "OKBtn")->click();
        EXPECT_EQ(Boxes.Texts, QStringList{u"Passwords do not match!"_s});
        EXPECT_TRUE(D->isVisible());
        EXPECT_EQ(D->focusWidget(), rep);
        // The repeat is selected for retyping.
        EXPECT_EQ(rep->selectedText(), u"pa55wordx"_s);
        // The wrong repeat is still selected, so typing replaces it and no clearing is needed.
        QTest::keyClicks(rep, u"pa55word"_s);
        Child<QPushButton>(D, "OKBtn")->click();
        // If OK were refused again, the dialog would stay open and the test would hang. Cancel
        // ends the run, and the ASSERT on the return value then reports the failure.
        if (D->isVisible())
            Child<QPushButton>(D, "CancelBtn")->click();
    });
    QString user = u"ann"_s;
    QString pwd = u"pa55word"_s;
    ASSERT_TRUE(EditAccount(u"Network share"_s, u"Account for //nas"_s, user, pwd, true, true, 6));
    EXPECT_EQ(pwd, u"pa55word"_s);

    // With both switches passed as false, the repeat edit and the show button are not visible.
    WhenModal(u"AccountDialog"_s, [](QWidget *D) {
        EXPECT_FALSE(Child<QLineEdit>(D, "edtRepPwd")->isVisible());
        EXPECT_FALSE(Child<QToolButton>(D, "btnShow")->isVisible());
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    EXPECT_FALSE(EditAccount(u"Network share"_s, QString(), user, pwd, false, false, 0));
}

// The window's button and menu reach the log viewing: with logging off
// both ask first, and Yes opens the log settings dialog.
TEST_F(LogDialogsViewTest, ShowLogButtonAndLogsMenuOfTheTaskWindow)
{
    TBackupForm f;
    TBackupFormView view(f);
    view.show();
    // 0 means logging is off. A log file is set and written all the same, so the question concerns
    // the mode and not a missing file.
    f.TaskProtMode = 0;
    f.LastLogFile = Logs + u"/task.log"_s;
    WriteBytes(f.LastLogFile, "log\n");
    const QString question = u"Logging is disabled for opened task!\r\nChange settings?"_s;

    // With No the click must end after the question: no handler is registered here to close a
    // dialog.
    Boxes.Answer = mrNo;
    auto *button = Child<QToolButton>(&view, "btnShowLog");
    EXPECT_EQ(button->text(), u"Show log"_s);
    button->click();
    EXPECT_EQ(Boxes.Texts, QStringList{question});

    auto *logs = Child<QToolButton>(&view, "btnLogs");
    EXPECT_EQ(logs->text(), u"Logs"_s);
    QMenu *menu = logs->menu();
    ASSERT_NE(menu, nullptr);
    // value(0) gives a null pointer for an empty menu, which the ASSERT below reports, where at(0)
    // would be a fatal error.
    QAction *current = menu->actions().value(0);
    ASSERT_NE(current, nullptr);
    // The menu text may carry an access key mark, which is taken out before comparing.
    EXPECT_EQ(WithoutAccessKey(current->text()), u"Current log"_s);
    ASSERT_NE(current->menu(), nullptr);
    QAction *showItem = current->menu()->actions().value(0);
    ASSERT_NE(showItem, nullptr);
    Boxes.Answer = mrYes;
    // The checks inside the handler count only if it ran at all, so it leaves a mark that is
    // tested afterwards.
    bool opened = false;
    WhenModal(u"LogDialog"_s, [&](QWidget *D) {
        opened = true;
        // The task's mode is 0, yet the dialog opens with Short chosen, so a plain OK is enough to
        // turn logging on.
        EXPECT_TRUE(RadioOf(Child<QGroupBox>(D, "rgMode"), u"Short"_s)->isChecked());
        Child<QPushButton>(D, "OKBtn")->click();
    });
    showItem->trigger();
    EXPECT_TRUE(opened);
    // The recorder was not emptied in between: one question came from the button and one from the
    // menu item.
    EXPECT_EQ(Boxes.Texts.size(), 2);
    EXPECT_EQ(f.TaskProtMode, 1);
    // A mode changed through this detour counts as an edit of the task, just like one made in the
    // window itself.
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
}
