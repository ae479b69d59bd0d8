// The scheduling dialogs on the offscreen platform: each opens with the
// logic's values, and its controls reach the logic.
#include "schedule/qt/QtScheduleViews.h"

#include "platform/System.h"
#include "schedule/ScheduleDialogs.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// GoogleTest builds a new fixture for each test, so the views are installed before a body runs and
// released after it, even when an ASSERT leaves the body early.
class ScheduleDialogViewsTest : public ::testing::Test {
protected:
    ScheduleDialogViewsTest() { InstallScheduleViews(); }
    ~ScheduleDialogViewsTest() override { ReleaseScheduleViews(); }
};

// The radio button of a radio group's item.
QRadioButton *RadioItem(QWidget *AForm, const char *AGroup, int AIndex)
{
    // findChildren returns the buttons in the order they were added to the group, so AIndex
    // matches the item only while the view creates them in item order. AIndex must not be
    // negative; one past the end gives nullptr.
    const QList<QRadioButton *> buttons = Child<QGroupBox>(AForm, AGroup)->findChildren<QRadioButton *>();
    return AIndex < buttons.size() ? buttons[AIndex] : nullptr;
}

// Chooses an item as the user does.
void Choose(QComboBox *ACombo, int AIndex)
{
    ACombo->setCurrentIndex(AIndex);
    // setCurrentIndex alone emits currentIndexChanged but not activated, which Qt keeps for
    // choices made by the user. The signal is therefore sent by hand, after the index is set, so
    // that a slot reading the box finds the new item.
    Q_EMIT ACombo->activated(AIndex);
}

} // namespace

TEST_F(ScheduleDialogViewsTest, AlternatingScheduleDailyWithAFullBackupDay)
{
    // The steps are handed over before EditAlternatingSchedule is called, because that call
    // returns only once the dialog is closed.
    WhenModal(u"ScheduleDialog"_s, [](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u"Alternating schedule"_s);
        EXPECT_FALSE(Child<QComboBox>(w, "cbMode")->isEnabled());
        RadioItem(w, "rgRecurrence", kRecurDaily)->click();
        // Choosing daily fills in the cycle length by itself: the record came in with 1 step, and
        // the edit now shows 7.
        EXPECT_EQ(Child<QLineEdit>(w, "reStepsPerCycle")->text(), u"7"_s);
        EXPECT_FALSE(Child<QLineEdit>(w, "reCurrentStep")->isEnabled());
        auto *mode = Child<QComboBox>(w, "cbMode");
        ASSERT_TRUE(mode->isEnabled());
        Choose(mode, int(TSchedMode::smDiff));
        EXPECT_TRUE(Child<QComboBox>(w, "cbFullDay")->isVisible());
        // The box becomes visible only with the differential mode, so the mode has to be chosen
        // first. Item 2 comes back below as FullZyk 2, with no offset.
        Choose(Child<QComboBox>(w, "cbFullDay"), 2);
        RadioItem(w, "rgStartCycle", 0)->click();
        Child<QPushButton>(w, "OKBtn")->click();
    });
    TSchedule sched;
    sched.NumZyk = 1;
    sched.AktZyk = 1;
    // A starting value other than 0, so that the 0 expected after OK must have been written by the
    // dialog.
    sched.LastZyk = 1000;
    ASSERT_TRUE(EditAlternatingSchedule(sched));
    EXPECT_EQ(sched.StepMode, kRecurDaily);
    EXPECT_EQ(sched.SchedMode, TSchedMode::smDiff);
    EXPECT_EQ(sched.NumZyk, 7);
    EXPECT_EQ(sched.FullZyk, 2);
    EXPECT_EQ(sched.LastZyk, 0);
}

// Enter on steps outside their range: the range error, and the dialog
// stays open with the edit focused; Cancel leaves the record.
TEST_F(ScheduleDialogViewsTest, AlternatingScheduleRefusesStepsOutsideTheRange)
{
    // Declared outside the lambda and captured by reference, so the texts recorded while the
    // dialog is open can be read there.
    test::TMessageRecorder messages;
    WhenModal(u"ScheduleDialog"_s, [&messages](QWidget *w) {
        auto *steps = Child<QLineEdit>(w, "reStepsPerCycle");
        // The keys go to the edit while the focus stays on OK: the refusal
        // itself has to bring the focus to the edit.
        Child<QPushButton>(w, "OKBtn")->setFocus();
        // Typing replaces a selection. Without this the digits would be added to those already in
        // the edit, and the text would not be 500.
        steps->selectAll();
        QTest::keyClicks(steps, u"500"_s);
        // The edit accepts the number while it is being typed; the range is checked on Enter.
        ASSERT_EQ(steps->text(), u"500"_s);
        QTest::keyClick(steps, Qt::Key_Return);
        // The whole list is compared, so the refusal has to give exactly one message. 500 lies
        // above the upper bound of 52.
        EXPECT_EQ(messages.Texts, QStringList{u"Range check error (1 .. 52)"_s});
        EXPECT_TRUE(w->isVisible());
        // The dialog's focusWidget() is its focused child whether or not the window itself is
        // active, which a hasFocus() check on the edit would depend on.
        EXPECT_EQ(w->focusWidget(), steps);
        // The refused Enter leaves the dialog running, so it takes Cancel to let
        // EditAlternatingSchedule return.
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    TSchedule sched;
    sched.StepMode = kRecurWeekly;
    sched.NumZyk = 4;
    sched.AktZyk = 2;
    EXPECT_FALSE(EditAlternatingSchedule(sched));
    EXPECT_EQ(sched.NumZyk, 4);
}

TEST_F(ScheduleDialogViewsTest, AdvancedOptionsShowAndTakeTheValues)
{
    WhenModal(u"AdvancedScheduleDialog"_s, [](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u"Advanced Schedule Options"_s);
        EXPECT_EQ(Child<QLineEdit>(w, "reInterval")->text(), u"90"_s);
        EXPECT_EQ(Child<QComboBox>(w, "cbIntervalUnit")->currentIndex(), kRepeatMinutes);
        EXPECT_EQ(Child<QLineEdit>(w, "reLimit")->text(), u"3"_s);
        EXPECT_TRUE(Child<QWidget>(w, "udLimit") != nullptr);
        EXPECT_FALSE(Child<QCheckBox>(w, "cbStopBattery")->isEnabled());
        Child<QCheckBox>(w, "cbPowerOnly")->click();
        EXPECT_TRUE(Child<QCheckBox>(w, "cbStopBattery")->isChecked());
        // A change of unit puts in a new value instead of converting the old one: 3 days would be
        // 4320 minutes, but the edit shows 30.
        Choose(Child<QComboBox>(w, "cbLimitUnit"), kLimitMinutes);
        EXPECT_EQ(Child<QLineEdit>(w, "reLimit")->text(), u"30"_s);
        Child<QPushButton>(w, "OKBtn")->click();
    });
    TAdvancedSettings adv;
    adv.RepeatTask = true;
    adv.UseLimit = true;
    adv.MinutesInterval = 90;
    adv.MinutesDuration = 600;
    // 4320 minutes, which the dialog shows as 3 because it picks days as the unit.
    adv.MinutesLimit = 3 * 1440;
    ASSERT_TRUE(EditAdvancedSchedule(adv));
    EXPECT_EQ(adv.MinutesInterval, 90);
    EXPECT_EQ(adv.MinutesLimit, 30);
    EXPECT_TRUE(adv.PowerOnly);
    // The test never clicks cbStopBattery; the value comes from its state after cbPowerOnly was
    // switched on.
    EXPECT_TRUE(adv.StopBattery);
}

TEST_F(ScheduleDialogViewsTest, ErrorActionsOkAndCancel)
{
    WhenModal(u"ErrorActionDialog"_s, [](QWidget *w) {
        EXPECT_EQ(Child<QGroupBox>(w, "gbErrors")->title(), u"No shutdown on these errors"_s);
        EXPECT_TRUE(Child<QCheckBox>(w, "cbTaskNotFound")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(w, "cbOtherErrors")->isChecked());
        Child<QCheckBox>(w, "cbOtherErrors")->click();
        Child<QPushButton>(w, "OKBtn")->click();
    });
    int mask = 33;
    ASSERT_TRUE(EditErrorActions(QPoint(40, 40), u"shutdown"_s, mask));
    // Compared as a whole: the mask has to hold these two flags and nothing else left over from
    // the starting 33.
    EXPECT_EQ(mask, kErrActTaskNotFound | kErrActOtherErrors);
    // The second run starts from the mask the first one returned. One more box is ticked before
    // Cancel, so a dialog that wrote its boxes back regardless would change the mask.
    WhenModal(u"ErrorActionDialog"_s, [](QWidget *w) {
        Child<QCheckBox>(w, "cbSource")->click();
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    EXPECT_FALSE(EditErrorActions(QPoint(40, 40), u"shutdown"_s, mask));
    EXPECT_EQ(mask, kErrActTaskNotFound | kErrActOtherErrors);
}

TEST_F(ScheduleDialogViewsTest, TaskSelectionListsSortsSwitchesAndEdits)
{
    const QString dir = test::MakeTempDir(u"select"_s);
    // Points the XDG folders into the temporary folder before the scheduler is opened, which keeps
    // these tasks apart from the user's own. Being declared before the scheduler, it is also
    // destroyed after it.
    test::TScopedEnv env({{"XDG_CONFIG_HOME", dir + u"/config"_s},
                          {"XDG_STATE_HOME", dir + u"/state"_s},
                          {"VELKOR_SCHEDULER_NO_AGENT", "1"}});
    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_EQ(OpenTaskScheduler(scheduler), 0u);
    for (const QString &name : {u"Alpha"_s, u"beta"_s}) {
        auto task = scheduler->NewTask();
        task->NewTrigger(TWinTaskTriggerType::ttLogon);
        task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(u"/opt/velkor/Velkor"_s);
        // RegisterTask reports failure as a negative number, and the folder's message then
        // explains it in the test output.
        ASSERT_GE(scheduler->TaskFolder()->RegisterTask(name, *task, QString(), QString()), 0)
            << scheduler->TaskFolder()->ErrorMessage().toStdString();
    }
    test::TMessageRecorder messages;
    WhenModal(u"SelectSchedTaskDialog"_s, [&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u"Select Scheduled Task (Velkor)"_s);
        auto *list = Child<QTreeWidget>(w, "lvTasks");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(kColName), u"Alpha"_s);
        // A logon trigger has no date to show, so the column holds a text instead.
        EXPECT_EQ(list->topLevelItem(0)->text(kColNextRun), u"on logon"_s);
        // Name twice: descending.
        Q_EMIT list->header()->sectionClicked(kColName);
        Q_EMIT list->header()->sectionClicked(kColName);
        EXPECT_EQ(list->topLevelItem(0)->text(kColName), u"beta"_s);
        // In descending order Alpha is the second row, index 1. Making it current is what fills
        // the details checked next.
        list->setCurrentItem(list->topLevelItem(1));
        EXPECT_EQ(Child<QGroupBox>(w, "gbDetails")->title(), u"Properties of task: Alpha"_s);
        EXPECT_EQ(Child<QLineEdit>(w, "edApplication")->text(), u"/opt/velkor/Velkor"_s);
        EXPECT_EQ(Child<QListWidget>(w, "lbTriggers")->count(), 1);
        auto *sw = Child<QCheckBox>(w, "swEnabled");
        ASSERT_TRUE(sw->isChecked());
        // The row's status and the Run button follow the switch at once, while the dialog is still
        // open.
        sw->click();
        EXPECT_EQ(sw->text(), u"No"_s);
        EXPECT_EQ(list->topLevelItem(1)->text(kColStatus), u"Disabled"_s);
        EXPECT_FALSE(Child<QPushButton>(w, "btRun")->isEnabled());
        Child<QPushButton>(w, "OKBtn")->click();
    });
    // Starting at -1 shows that the indexes checked below were set by the dialog, since 0 is a
    // valid result.
    int task = -1, trigger = -1;
    EXPECT_EQ(SelectScheduledTask(u"Velkor"_s, *scheduler, u"Velkor"_s, task, trigger), mrOk);
    ASSERT_NE(scheduler->TaskFolder(), nullptr);
    // The result is the task's index in the folder, not its row in the list: Alpha was on row 1
    // after sorting, whatever its place in the folder.
    EXPECT_EQ(task, scheduler->TaskFolder()->IndexOfTask(u"Alpha"_s));
    EXPECT_EQ(trigger, 0);
    // Reads the task from the folder again, so the switch must have changed the scheduler's task
    // and not just the list.
    EXPECT_FALSE(scheduler->TaskFolder()->GetTask(task)->Enabled());
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(u'|').toStdString();
}
