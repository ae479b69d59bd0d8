/*
 * Runs the backup page's widgets against the real page logic, with no mocked layer between them. A
 * fixture writes a task file into a temporary folder and selects that task in the main form. Each
 * test then builds a view on the form's page, finds widgets by object name and compares them with
 * the logic's state. Changes are driven from both sides: through list rows and buttons, and by
 * calls to the page. The task folder is a global shared with other tests, so it is put back after
 * each one.
 */
#include "app/qt/BackupPageView.h"

#include "app/MainForm.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "common/WindowFit.h"
#include "core/Settings.h"
#include "ui/Styles.h"
#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QToolTip>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Only "Daily" has a file in the temporary folder, so the list offers both a task that loads and
// one that is missing.
class BackupPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the line that overwrites it, since TearDown can restore only what was kept
        // here.
        SavedFolder = TaskFolder;
        Dir = test::MakeTempDir(u"pageview"_s);
        TaskFolder = Dir + u"/"_s;
        // The note's two comma-separated parts become two lines of text, and the # signs around
        // "first line" do not show: the page test expects "first line", a line break, then
        // "second".
        test::WriteBytes(Dir + u"/Daily.buj"_s, "[Global]\r\nDestination=" + QFile::encodeName(Dir)
                                                    + "\r\nNote=#first line#,second\r\nCompress=1\r\n");
        Main.Settings.BackupList = {{u"Weekly"_s, false}, {u"Tasks of the week"_s, true}, {u"Daily"_s, false}};
        // The current task has to be set before the selection call, which takes no argument.
        // "Daily" is row 2 of the list above.
        Main.CurrentTask = Dir + u"/Daily.buj"_s;
        Main.BackupPage->SelectCurrentBackupTask();
    }
    void TearDown() override { TaskFolder = SavedFolder; }

    QString SavedFolder, Dir;
    TBackupForm Form;
    // Declared after Form because it is constructed with it: members are built in this order and
    // destroyed in reverse.
    TBuMainForm Main{Form, nullptr};
};

TEST_F(BackupPageViewTest, PageShowsTheListAndTheSelectedTask)
{
    // The task was selected before this view existed, so the view has to take over the present
    // state when it is built, not just later changes.
    TBackupPageView view(*Main.BackupPage);
    view.resize(900, 520);
    view.show();
    auto *list = test::Child<QListWidget>(&view, "lbMyBackups");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), u"Tasks of the week"_s);
    EXPECT_TRUE(list->item(2)->isSelected());
    EXPECT_EQ(test::Child<QLabel>(&view, "laBackupName")->text(), u"Daily"_s);
    EXPECT_EQ(test::Child<QPlainTextEdit>(&view, "meBackupDesc")->toPlainText(), u"first line\nsecond"_s);
    EXPECT_EQ(test::Child<QLineEdit>(&view, "edBuDest")->text(), Dir);
    EXPECT_TRUE(test::Child<QLabel>(&view, "imgMode")->isVisible());
    EXPECT_FALSE(test::Child<QLabel>(&view, "imgMail")->isVisible());
    EXPECT_TRUE(test::Child<QLabel>(&view, "pbStatus")->text().startsWith(u"Backup destination on local drive"_s));

    // Choosing the missing task empties the panel, but for its name and why.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(test::Child<QLabel>(&view, "laBackupName")->text(), u"Weekly"_s);
    EXPECT_TRUE(test::Child<QLabel>(&view, "pbStatus")->text().startsWith(u"Task file not found: "_s));
    EXPECT_TRUE(test::Child<QPlainTextEdit>(&view, "meBackupDesc")->toPlainText().isEmpty());
    EXPECT_FALSE(test::Child<QAbstractButton>(&view, "bbBuStart")->isEnabled());
}

// A name longer than the list is shortened at its end, the whole name the
// row's tooltip; a name that fits has none. The list does not scroll
// sideways.
TEST_F(BackupPageViewTest, ALongTaskNameIsShortenedWithItsWholeNameAsTooltip)
{
    const QString name = u"Monatliche Archivierung der Fotosammlung und Urlaubsvideos der ganzen Familie"_s;
    Main.Settings.BackupList = {{name, false}, {u"Daily"_s, false}};
    Main.BackupPage->SelectCurrentBackupTask();
    TBackupPageView view(*Main.BackupPage);
    view.resize(900, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = test::Child<QListWidget>(&view, "lbMyBackups");
    ASSERT_EQ(list->count(), 2);
    list->setFixedWidth(200);
    QApplication::processEvents();
    // Precondition of the test: if the name fitted into the narrowed list, the tooltip checks
    // below would prove nothing.
    ASSERT_LT(list->viewport()->width(), list->fontMetrics().horizontalAdvance(name));
    const auto tipAt = [list](int ARow) {
        // A tooltip hides after a short delay.
        QToolTip::hideText();
        // Lets the previous tip disappear first; otherwise row 0's tip could still be up and be
        // read as row 1's.
        QTest::qWait(400);
        const QRect row = list->visualItemRect(list->item(ARow));
        // The point is held to the middle of the viewport at most, so that it stays visible even
        // if a row's rectangle is wider than the list.
        const QPoint at(std::min(row.center().x(), list->viewport()->width() / 2), row.center().y());
        QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QTest::qWait(400);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(0), name);
    EXPECT_EQ(tipAt(1), QString());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(test::CutTexts(&view).filter(u"lbMyBackups"_s).isEmpty()) << test::CutTexts(&view).join(u"\n"_s).toStdString();
    QToolTip::hideText();
}

// A task without schedule: the note in the schedule list is wrapped to
// the list's width, whole, and reads 4.5:1 in the light and the dark style.
TEST_F(BackupPageViewTest, TheNoteOfATaskWithoutScheduleReads)
{
    TQtStyleManager styles;
    InstallStyleManager(&styles);
    SetDarkStyleName(kDarkStyleName);
    // Runs on an early return from a failed ASSERT too. Being declared after the manager and
    // before the view, it acts once the view is gone and while the manager still exists.
    const auto back = qScopeGuard([] {
        ApplyDarkMode(false);
        InstallStyleManager(nullptr);
    });
    TBackupPageView view(*Main.BackupPage);
    view.resize(640, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *times = test::Child<QListWidget>(&view, "lbTimeSched");
    ASSERT_EQ(times->count(), 1);
    ASSERT_FALSE(times->isEnabled());
    const QString note = times->item(0)->text();
    EXPECT_EQ(note, u"No schedule configured for this task"_s);
    // Narrower than the note's one line.
    times->setFixedWidth(times->fontMetrics().horizontalAdvance(note) * 2 / 3);
    for (const bool dark : {false, true}) {
        ApplyDarkMode(dark);
        // Handling a style change can post further layout events, so several rounds are run before
        // measuring.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        const QRect item = times->visualItemRect(times->item(0));
        EXPECT_LE(item.right(), times->viewport()->width()) << dark;
        // Measures the height the wrapped note needs at the row's width; 1000 is merely ample
        // room. If three lines of 16 pixels were needed, the row would have to be at least 48
        // high.
        const QRect needed =
            times->fontMetrics().boundingRect(QRect(0, 0, item.width(), 1000), Qt::TextWordWrap, note);
        EXPECT_LE(needed.height(), item.height()) << dark;
        const QPalette palette = times->palette();
        // The list is disabled here, so the disabled colours are the ones the reader sees.
        EXPECT_GE(test::ContrastRatio(palette.color(QPalette::Disabled, QPalette::Text),
                                      palette.color(QPalette::Disabled, QPalette::Base)),
                  4.5)
            << dark;
    }
}

// Encryption alone gives image 0, compression alone 1 and both together 2.
TEST_F(BackupPageViewTest, ModeIconAndDestinationHintFollowTheTask)
{
    TBackupPageView view(*Main.BackupPage);
    view.show();
    auto *icon = test::Child<QLabel>(&view, "imgMode");
    const struct {
        QByteArray Global;
        int Image;
    } cases[] = {{"Encrypt=1", 0}, {"Compress=1", 1}, {"Compress=1\r\nEncrypt=2", 2}};
    for (const auto &c : cases) {
        // The same file is rewritten for each case, so the page must read it afresh on every call.
        test::WriteBytes(Dir + u"/Mode.buj"_s,
                         "[Global]\r\nDestination=" + QFile::encodeName(Dir) + "\r\n" + c.Global + "\r\n");
        ASSERT_TRUE(Main.BackupPage->ShowBackupTaskInfo(u"Mode"_s));
        // Checks the logic's choice first, so that a failure below points to the widget.
        ASSERT_EQ(Main.BackupPage->imgMode.Tag(), c.Image);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_FALSE(icon->pixmap().isNull()) << c.Global.constData();
    }
    EXPECT_EQ(test::Child<QLineEdit>(&view, "edBuDest")->placeholderText(), u"Destination: "_s + Dir);
    // An empty name stands for no task, and the hint of the task shown before must go.
    Main.BackupPage->ShowBackupTaskInfo(QString());
    EXPECT_TRUE(test::Child<QLineEdit>(&view, "edBuDest")->placeholderText().isEmpty());
}

TEST_F(BackupPageViewTest, ButtonsReachTheLogic)
{
    test::TMessageRecorder messages;
    // Answers the question that the remove button asks; without a yes the entry would not be
    // expected to go.
    messages.Answer = mrYes;
    TBackupPageView view(*Main.BackupPage);
    view.show();
    auto *list = test::Child<QListWidget>(&view, "lbMyBackups");
    list->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    test::Child<QAbstractButton>(&view, "bbBuUp")->click();
    EXPECT_EQ(list->item(1)->text(), u"Daily"_s);
    // The new order must reach the stored list as well as the widget.
    EXPECT_EQ(Main.Settings.BackupList[1].Name, u"Daily"_s);

    // Nothing is selected anew after the move, so removal works on the selection the move left
    // behind. One question is asked, and both lists go from three entries to two.
    test::Child<QAbstractButton>(&view, "bbBuRemove")->click();
    EXPECT_EQ(messages.Texts, QStringList{u"Remove selected items from list?"_s});
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(Main.Settings.BackupList.size(), 2);
}

} // namespace
} // namespace vl
