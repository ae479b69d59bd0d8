// The desktop shortcut dialog on the offscreen platform: it opens with its
// proposals and switches, its controls reach the logic, the list of
// schedule entries drops below its button, and OK returns the edits.
#include "backup/editor/DesktopIconDialog.h"
#include "backupqt/QtBackupViews.h"

#include "common/MessageRecorder.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

// Runs the shortcut dialog modally and drives it from inside. A handler registered with WhenModal
// gets the dialog's window, checks what it shows, works its widgets and closes it while
// EditDesktopShortcutRunAs is still running. The handler therefore has to be registered before
// that call, and the caller's variables are compared once it has returned, since the edits come
// back through its reference arguments. The message recorder collects the boxes raised on the way,
// so that the tests can count and read them.
TEST(DesktopIconDialogViewTest, OpensWithTheSwitchesAndReturnsTheEdits)
{
    TQtBackupViews views;
    TMessageRecorder boxes;
    WhenModal(u"DesktopIconDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Create Desktop shortcut to start backups"_s);
        auto *name = Child<QLineEdit>(D, "edShortcut");
        EXPECT_EQ(name->text(), u"Vl-Bu-Daily"_s);
        EXPECT_EQ(Child<QLineEdit>(D, "edDescription")->text(), u"Backup: Daily"_s);
        auto *tasks = Child<QLineEdit>(D, "edTasks");
        EXPECT_TRUE(tasks->isReadOnly());
        EXPECT_EQ(tasks->text(), u"\"/t/Daily.buj\""_s);
        EXPECT_TRUE(Child<QPushButton>(D, "btAutoTask")->isVisible());
        EXPECT_FALSE(Child<QCheckBox>(D, "cbParallel")->isVisible());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbRunAs")->isVisible());
        // The incoming switches.
        auto *status = Child<QGroupBox>(D, "rgStatus");
        EXPECT_TRUE(RadioOf(status, u"Always wait for prompt"_s)->isChecked());
        auto *actions = Child<QGroupBox>(D, "rgAction");
        EXPECT_TRUE(RadioOf(actions, u"Restart"_s)->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(D, "cbSplash")->isChecked());
        EXPECT_FALSE(Child<QPushButton>(D, "bbErrorAction")->isEnabled());

        // The schedule list opens below its button; choosing "All" shows it
        // in the tasks edit and hides "Action changeable by user".
        QTimer::singleShot(50, D, [D] {
            auto *list = D->findChild<QMenu *>(u"cbAutoTask"_s);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isVisible());
            const QList<QAction *> items = list->actions();
            // The size is asserted before at(2) is used, as an index past the end is a fatal error
            // in Qt. An ASSERT in here leaves just this lambda, not the test.
            ASSERT_EQ(items.size(), 4);
            EXPECT_EQ(items.at(2)->text(), u"1: Weekly"_s);
            list->setActiveAction(items.at(2));
            QTest::keyClick(list, Qt::Key_Return);
        });
        // The next line already expects the choice, so this click has to last until the list has
        // closed. That is why the 50 ms timer is armed before it: its code runs while the list is
        // open and picks the entry.
        Child<QPushButton>(D, "btAutoTask")->click();
        EXPECT_EQ(tasks->text(), u"Automatic backup 1: Weekly"_s);
        EXPECT_FALSE(Child<QCheckBox>(D, "cbAction")->isVisible());

        RadioOf(status, u"Not visible"_s)->click();
        RadioOf(actions, u"Shutdown"_s)->click();
        Child<QCheckBox>(D, "cbRunAs")->click();
        // Typed keys go in at the cursor, so without clearing, the proposed "Vl-Bu-Daily" would
        // stay part of the name.
        name->clear();
        QTest::keyClicks(name, u"Weekly"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    QString shortcut = u"Vl-Bu-Daily"_s, desc = u"Backup: Daily"_s, options = u"/prompt:wait /end:r"_s;
    bool runAs = false;
    int autoTask = -1;
    ASSERT_TRUE(EditDesktopShortcutRunAs(u"Create Desktop shortcut to start backups"_s, u"\"/t/Daily.buj\""_s,
                                         u"\"1: Weekly\""_s, shortcut, desc, options, runAs, autoTask));
    EXPECT_EQ(shortcut, u"Weekly"_s);
    // No description was typed; the text came with the picked schedule entry and equals what the
    // tasks edit showed.
    EXPECT_EQ(desc, u"Automatic backup 1: Weekly"_s);
    // The comparison is exact, leading space included: /prompt:wait gave way to /prompt:quiet and
    // /end:r to /end:shutdown.
    EXPECT_EQ(options, u" /prompt:quiet /hide /end:shutdown"_s);
    EXPECT_TRUE(runAs);
    // The variable went in as -1 and comes back as 1, the number in "1: Weekly", not the entry's
    // position 2 in the list.
    EXPECT_EQ(autoTask, 1);
    // Ticking "Run as root" told what such a shortcut starts.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(u"pkexec"_s)) << boxes.Texts[0].toStdString();
}

TEST(DesktopIconDialogViewTest, BadNameKeepsTheDialogOpenAndCancelChangesNothing)
{
    TQtBackupViews views;
    TMessageRecorder boxes;
    WhenModal(u"DesktopIconDialog"_s, [&boxes](QWidget *D) {
        EXPECT_EQ(Child<QLineEdit>(D, "edTasks")->text(), u"2 selected tasks"_s);
        EXPECT_FALSE(Child<QPushButton>(D, "btAutoTask")->isVisible());
        auto *parallel = Child<QCheckBox>(D, "cbParallel");
        EXPECT_TRUE(parallel->isVisible());
        parallel->click();
        EXPECT_FALSE(Child<QCheckBox>(D, "cbAction")->isVisible());
        auto *name = Child<QLineEdit>(D, "edShortcut");
        name->clear();
        QTest::keyClicks(name, u"../Other"_s);
        Child<QPushButton>(D, "OKBtn")->click();
        // A refused name must leave the modal run going with a single box shown. This is checked
        // before Cancel, which is still needed to end the run and let the call below return.
        EXPECT_TRUE(D->isVisible());
        EXPECT_EQ(boxes.Texts.size(), 1);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    QString shortcut = u"Vl-Bu-A"_s, desc = u"Backup: A, B"_s, options;
    bool runAs = false;
    int autoTask = -1;
    EXPECT_FALSE(EditDesktopShortcutRunAs(u"T"_s, u"\"/t/A.buj\" \"/t/B.buj\""_s, QString(), shortcut, desc, options,
                                          runAs, autoTask));
    // The handler typed another name and ticked a switch, yet after Cancel the caller's values are
    // the ones passed in.
    EXPECT_EQ(shortcut, u"Vl-Bu-A"_s);
    EXPECT_TRUE(options.isEmpty());
}
