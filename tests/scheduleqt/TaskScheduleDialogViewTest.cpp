// The scheduled-task wizard and the starter dialog on the offscreen
// platform: they open with the logic's values, and their buttons and
// widgets reach the logic.
#include "schedule/qt/QtScheduleViews.h"
#include "schedule/qt/ShortcutDialogView.h"
#include "schedule/qt/TaskScheduleDialogView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/ProgramEnv.h"
#include "schedule/TaskScheduler.h"
#include "ui/qt/CheckComboView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

// Runs AStep on the modal dialog as soon as it is shown.
void OnModal(std::function<void(QWidget *)> AStep)
{
    // The caller is about to block in a modal dialog, so the step is started by a timer that the
    // dialog's own event loop serves. It looks every 20 ms until a modal widget is there.
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, AStep] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before AStep runs, because the step may process events itself and a further
            // tick would run it a second time. deleteLater is used because the timer is still
            // emitting its signal here.
            timer->stop();
            timer->deleteLater();
            AStep(modal);
        }
    });
    timer->start();
}

// A click on the box itself: a wide check box takes clicks only on its
// indicator and text.
void Tick(QAbstractButton *AButton)
{
    QTest::mouseClick(AButton, Qt::LeftButton, {}, QPoint(8, AButton->height() / 2));
}

void Click(QWidget *AForm, const char *AName)
{
    // With no position given, QTest clicks the centre of the button, so the click takes the same
    // way through the widget as a user's.
    QTest::mouseClick(Child<QPushButton>(AForm, AName), Qt::LeftButton);
}

class TaskScheduleDialogViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        Task = MakeTempDir(QStringLiteral("tasks")) + QStringLiteral("/Daily.buj");
        WriteBytes(Task, "[Unicode]\n");
        // The path is set in the logic before the view is built, so the view has to pick it up on
        // opening.
        Logic.edTasks.SetText(Task);
        View = std::make_unique<TTaskScheduleDialogQtView>(Logic);
        View->show();
        // The tests send mouse and key events and ask for visibility, which needs a window that is
        // really shown. If this fails, GoogleTest skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    // Reads the page from the widget and not from the logic, so a check of both shows that the
    // view follows.
    int Page(const char *AName) { return Child<QStackedWidget>(View.get(), AName)->currentIndex(); }

    TMessageRecorder Messages;
    QString Task;
    TTaskScheduleDialog Logic;
    // Declared after Logic and so destroyed before it, since the view is built on that object.
    std::unique_ptr<TTaskScheduleDialogQtView> View;
};

} // namespace

TEST_F(TaskScheduleDialogViewTest, OpensWithTheLogicsValues)
{
    EXPECT_EQ(Page("pcWizard"), kPageProgram);
    EXPECT_EQ(Child<QLineEdit>(View.get(), "edTasks")->text(), Task);
    EXPECT_EQ(Child<QLineEdit>(View.get(), "edCmdLine")->text(), Logic.edCmdLine.Text());
    EXPECT_TRUE(Child<QCheckBox>(View.get(), "cbNoSplash")->isChecked());
    EXPECT_EQ(Child<QComboBox>(View.get(), "cbStatus")->currentIndex(), kPromptDelay);
    EXPECT_EQ(Child<QComboBox>(View.get(), "cbKind")->count(), 6);
    // findChild matches type and name together, so a plain combo box of the same name would not
    // pass.
    for (const char *name : {"ccDays", "ccWeeks", "ccWeekdays"})
        EXPECT_NE(View->findChild<TCheckComboBoxView *>(QLatin1String(name)), nullptr) << name;
    for (const char *name : {"edCloseAfterSpin", "edDaysSpin", "edWeeksSpin", "edRandomDelaySpin", "edDelaySpin"})
        EXPECT_NE(View->findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
}

TEST_F(TaskScheduleDialogViewTest, StepsAndChoicesReachTheLogic)
{
    // An option of the program page recomposes the command line shown.
    Tick(Child<QCheckBox>(View.get(), "cbParallel"));
    EXPECT_TRUE(Logic.cbParallel.Checked());
    EXPECT_TRUE(Child<QLineEdit>(View.get(), "edCmdLine")->text().contains(QStringLiteral("/parallel")));

    Click(View.get(), "NextBtn");
    EXPECT_EQ(Logic.pcWizard.ActivePage(), kPageSchedule);
    EXPECT_EQ(Page("pcWizard"), kPageSchedule);
    EXPECT_EQ(Page("pcSchedule"), kStepDaily);

    // One key press moves from the daily entry to the next one, weekly, and the step page has to
    // change with it.
    QTest::keyClick(Child<QComboBox>(View.get(), "cbKind"), Qt::Key_Down);
    EXPECT_EQ(Logic.cbKind.ItemIndex(), kKindWeekly);
    EXPECT_EQ(Page("pcSchedule"), kStepWeekly);
    Tick(Child<QCheckBox>(View.get(), "cbFriday"));
    // The days count from Monday as 0, so Friday is 4.
    EXPECT_TRUE(Logic.cbWeekDay[4].Checked());

    Click(View.get(), "NextBtn");
    EXPECT_EQ(Page("pcSchedule"), kStepAccount);
    // The account step is the last one, so the same button now finishes the wizard.
    EXPECT_EQ(Child<QPushButton>(View.get(), "NextBtn")->text(), QStringLiteral("Done"));
    Tick(Child<QRadioButton>(View.get(), "rbWithPassword"));
    EXPECT_TRUE(Logic.edUserName.Enabled());
    EXPECT_TRUE(Child<QLineEdit>(View.get(), "edPassword")->isVisible());

    Click(View.get(), "BackBtn");
    // Back returns to the weekly step, not the daily one, because the kind chosen is still weekly.
    EXPECT_EQ(Page("pcSchedule"), kStepWeekly);
    Click(View.get(), "BackBtn");
    EXPECT_EQ(Page("pcWizard"), kPageProgram);
    EXPECT_FALSE(Child<QPushButton>(View.get(), "BackBtn")->isEnabled());
}

// Through the installed view: a starter task made in the wizard is stored
// with the caller's command line; the starter dialog returns its choice.
TEST(ScheduleViewsTest, InstalledViewsRunTheDialogs)
{
    TScopedEnv env{{"VELKOR_SCHEDULER_NO_AGENT", QStringLiteral("1")}};
    TMessageRecorder messages;
    InstallScheduleViews();
    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_EQ(OpenTaskScheduler(scheduler), 0u);
    TTaskScheduleDialog wizard;
    // The wizard gets a bare pointer; the test keeps ownership. The scheduler is declared first
    // and therefore outlives the wizard.
    wizard.InitTaskScheduler(scheduler.get());
    OnModal([](QWidget *AForm) {
        // For a starter task the wizard opens on the schedule page, so two clicks are enough: one
        // to the account step, one on Done.
        EXPECT_EQ(AForm->findChild<QStackedWidget *>(QStringLiteral("pcWizard"))->currentIndex(), kPageSchedule);
        Click(AForm, "NextBtn");
        Click(AForm, "NextBtn");
    });
    int taskNr = -1, trgNr = -1;
    EXPECT_EQ(wizard.Execute(-1, -1, TVlAction::paStarter, QString(), QStringLiteral("Nightly"),
                             QStringLiteral("Daily /force"), taskNr, trgNr, false),
              mrOk)
        << messages.Texts.join(u'|').toStdString();
    // Guards the lookups below, which use taskNr as an index into the folder.
    ASSERT_GE(taskNr, 0);
    // The name passed in was "Nightly"; the stored task carries the prefix "Starter-".
    EXPECT_EQ(scheduler->TaskFolder()->GetTask(taskNr)->TaskName(), QStringLiteral("Starter-Nightly"));
    EXPECT_EQ(scheduler->TaskFolder()->GetTask(taskNr)->Definition()->Actions(0)->Arguments(),
              QStringLiteral("Daily /force"));

    TShortcutDialog starter;
    OnModal([](QWidget *AForm) {
        auto *groups = AForm->findChild<QListWidget *>(QStringLiteral("lbGroups"));
        ASSERT_NE(groups, nullptr);
        ASSERT_EQ(groups->count(), 2);
        // visualItemRect is in viewport coordinates, so the click is sent to the viewport and not
        // to the list widget. Item 1 is "My Files".
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(1)).center());
        auto *action = AForm->findChild<QComboBox *>(QStringLiteral("cbAction"));
        // Each press moves one entry down, so this reaches the shutdown entry as long as the box
        // starts at entry 0 and the constant equals its row.
        for (int i = 0; i < kStarterShutdown; ++i)
            QTest::keyClick(action, Qt::Key_Down);
        Click(AForm, "OKBtn");
    });
    QString name = QStringLiteral("Nightly"), cmdLine;
    // The list is separated by commas, and the entry with a blank is in quotes: Daily and My Files
    // make the two rows counted above.
    EXPECT_TRUE(starter.Execute(QStringLiteral("Create Scheduled Task"), QStringLiteral("Name of task:"), false,
                                QStringLiteral("Daily,\"My Files\""), name, cmdLine, QStringLiteral("Next")));
    // The chosen group keeps its quotes because of the blank, and the chosen action appears as
    // /end:shutdown.
    EXPECT_EQ(cmdLine, QStringLiteral("\"My Files\" /force /end:shutdown"));
    // A plain TEST has no fixture to do this, so the views installed at the top are released here.
    ReleaseScheduleViews();
}
