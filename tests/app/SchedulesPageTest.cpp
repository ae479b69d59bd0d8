#include "app/SchedulesPage.h"
#include "app/Tray.h"

#include "app/BackupPage.h"
#include "app/ControlPanel.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/BackupWizard.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "schedule/TaskDefinition.h"
#include "ui/TimeSlotDialog.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The same point in time within a millisecond.
bool SameTime(TDateTime A, TDateTime B)
{
    return std::fabs(A - B) < 1.0 / 86400000.0;
}

TDateTime At(const QDate &ADay, int AHour, int AMinute)
{
    return EncodeDateTime(ADay.year(), ADay.month(), ADay.day(), AHour, AMinute, 0, 0);
}

TDateTime DayOf(const QDate &ADay)
{
    return EncodeDate(ADay.year(), ADay.month(), ADay.day());
}

// The page on a main form of its own; the clock stands at Clock, the
// message boxes are recorded and answered by Boxes.
class SchedulesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        Dir = test::MakeTempDir(u"sched"_s);
        Saved = {TaskFolder, IniFileName, ProgramLogName, ErrorCount, VlSettings};
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Tasks = Dir + u"/tasks"_s;
        QDir().mkpath(Tasks);
        TaskFolder = Tasks + u"/"_s;
        SetBuMainForm(&Main);
        Page.OnNow = [this] { return Clock; };
        Page.OnFocusControl = [this](TControlState &AControl) { Focused = &AControl; };
        Main.OnShowMainWindow = [this](TMainPage APage) {
            Shown << APage;
            return true;
        };
    }
    void TearDown() override
    {
        SetBuMainForm(nullptr);
        std::tie(TaskFolder, IniFileName, ProgramLogName, ErrorCount, VlSettings) = Saved;
    }

    TAutoTask &Entry(int AIndex) { return Main.Settings.AutoTasks[size_t(AIndex)]; }
    // Entry AIndex for the task file ATask, in mode AMode.
    TAutoTask &Use(int AIndex, const QString &AName, TAutoStart AMode)
    {
        TAutoTask &e = Entry(AIndex);
        e = TAutoTask(Tasks + u'/' + AName + u".buj"_s);
        e.BuProcess = AMode;
        return e;
    }

    std::tuple<QString, QString, QString, int, TVlSettings> Saved;
    QString Dir, Tasks;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    TSchedulesPage &Page = *Main.SchedulesPage;
    test::TMessageRecorder Boxes;
    // A Wednesday afternoon.
    TDateTime Clock = At(QDate(2026, 12, 16), 15, 0);
    TControlState *Focused = nullptr;
    QList<TMainPage> Shown;
};

TEST_F(SchedulesPageTest, ChangingTheModeAsksOnlyWhenAnActiveEntryChanges)
{
    const QString disable = u"Do you really want to disable this automatic backup (Nightly)?"_s;
    const QString change = u"Do you really want to change this automatic backup (Nightly)?"_s;
    struct Case {
        TAutoStart From, To;
        QString Question; // empty: none
        TModalResult Answer;
    } cases[] = {
        {TAutoStart::asDailyAt, TAutoStart::asNone, disable, mrNo},
        {TAutoStart::asDailyAt, TAutoStart::asNone, disable, mrYes},
        {TAutoStart::asDailyAt, TAutoStart::asLogon, change, mrNo},
        {TAutoStart::asWeekly, TAutoStart::asByRequest, change, mrYes},
        {TAutoStart::asNone, TAutoStart::asDailyAt, QString(), mrNo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.From) * 10 + int(c.To));
        TAutoTask &e = Use(2, u"Nightly"_s, c.From);
        e.NextTime = At(QDate(2026, 12, 17), 20, 30);
        e.WeekDay = 0x15;
        const TAutoTask before = e;
        Page.ShowAutoBackups(2);
        Boxes.Texts.clear();
        Boxes.Answer = c.Answer;
        ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(c.To)));
        EXPECT_EQ(Boxes.Texts, c.Question.isEmpty() ? QStringList() : QStringList{c.Question});
        const bool refused = !c.Question.isEmpty() && c.Answer == mrNo;
        if (refused) {
            // The entry stays and the page shows it again as it is.
            EXPECT_EQ(e.BuProcess, c.From);
            EXPECT_TRUE(SameTime(e.NextTime, before.NextTime));
            EXPECT_EQ(e.WeekDay, before.WeekDay);
            EXPECT_EQ(Page.cbAutoStart.ItemIndex(), int(c.From));
            EXPECT_EQ(Page.AutoMode, c.From);
            EXPECT_EQ(Page.dtpAutoTime.Visible(), c.From == TAutoStart::asDailyAt);
        } else {
            EXPECT_EQ(e.BuProcess, c.To);
            EXPECT_EQ(Page.AutoMode, c.To);
            EXPECT_EQ(e.TaskName, u"Nightly"_s);
        }
    }
    // Choosing the mode the entry has already changes nothing: no
    // question, and neither the entry nor the page take the mode's
    // defaults again.
    ASSERT_EQ(Page.AutoMode, TAutoStart::asDailyAt);
    TAutoTask &e = Entry(2);
    Page.cbAutoDays.SetSelected(0x15);
    ASSERT_TRUE(Page.cbAutoEnd.UserSelect(3));
    const TAutoTask before = e;
    Boxes.Texts.clear();
    Page.ChangeAutoStartMode(int(TAutoStart::asDailyAt), false);
    EXPECT_TRUE(Boxes.Texts.isEmpty());
    EXPECT_EQ(Page.cbAutoDays.Selected(), 0x15u);
    EXPECT_EQ(Page.cbAutoEnd.ItemIndex(), 3);
    EXPECT_EQ(e.WeekDay, before.WeekDay);
    EXPECT_TRUE(SameTime(e.NextTime, before.NextTime));
    EXPECT_EQ(e.AutoEnd, before.AutoEnd);
}

TEST_F(SchedulesPageTest, NewModesPresetTheirControls)
{
    const QDate today(2026, 12, 16);
    struct Case {
        TAutoStart Mode;
        bool Time, Days, Missed;
        QString TimeLabel;
        int AutoEnd; // index of cbAutoEnd
        uint32_t Mask;
        TDateTime Next;
    } cases[] = {
        // 08:00 lies before 15:00: the next logoff from tomorrow on.
        {TAutoStart::asLogoff, true, false, false, u"not before"_s, 1, 1, At(today.addDays(1), 8, 0)},
        // The current minute is not later than now: tomorrow.
        {TAutoStart::asDailyAt, true, true, true, u"at"_s, 1, 127, At(today.addDays(1), 15, 0)},
        {TAutoStart::asWeekDay, false, true, true, u"at"_s, 1, 1, DayOf(today.addDays(5)) + 0.1 / 86400},
        {TAutoStart::asByRequest, false, true, false, u"at"_s, 0, 127, DayOf(today) + 0.1 / 86400},
        {TAutoStart::asLogon, false, false, false, u"at"_s, 0, 1, DayOf(today) + 0.1 / 86400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TAutoTask &e = Use(0, u"Daily"_s, TAutoStart::asNone);
        Page.ShowAutoBackups(0);
        Focused = nullptr;
        ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(c.Mode)));
        EXPECT_EQ(Page.dtpAutoTime.Visible(), c.Time);
        EXPECT_EQ(Page.laAutoTime.Visible(), c.Time);
        EXPECT_EQ(Page.cbAutoDays.Visible(), c.Days);
        EXPECT_EQ(Page.cbRunIfMissed.Visible(), c.Missed);
        EXPECT_EQ(Page.cbRunIfMissed.Checked(), c.Missed);
        EXPECT_EQ(Page.laAutoTime.Caption(), c.TimeLabel);
        EXPECT_EQ(Page.cbAutoEnd.ItemIndex(), c.AutoEnd);
        EXPECT_EQ(Page.cbAutoDays.Selected(), c.Mask);
        EXPECT_EQ(Focused, c.Time ? &Page.dtpAutoTime : nullptr);
        EXPECT_TRUE(SameTime(e.NextTime, c.Next)) << FormatTimeStamp(e.NextTime).toStdString();
        EXPECT_EQ(Page.WeekdaysBesideTime(), c.Mode == TAutoStart::asDailyAt);
    }
    // "Always on logoff" shows 08:00 in its picker.
    Use(0, u"Daily"_s, TAutoStart::asNone);
    Page.ShowAutoBackups(0);
    Page.cbAutoStart.UserSelect(int(TAutoStart::asLogoff));
    EXPECT_TRUE(SameTime(Page.dtpAutoTime.DateTime(), 8.0 / 24));
}

TEST_F(SchedulesPageTest, FirstLogonWithMondayOnlyIsDueAfterToday)
{
    // Whatever today is, the next Monday after it just after midnight; on
    // a Monday that is a week ahead.
    for (const QDate &today : {QDate(2026, 12, 16), QDate(2026, 12, 14), QDate(2026, 12, 20)}) {
        SCOPED_TRACE(today.toString(Qt::ISODate).toStdString());
        Clock = At(today, 9, 41);
        QDate monday = today.addDays(1);
        while (monday.dayOfWeek() != 1)
            monday = monday.addDays(1);
        TAutoTask &e = Use(4, u"Weekly"_s, TAutoStart::asNone);
        Page.ShowAutoBackups(4);
        ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(TAutoStart::asWeekly)));
        EXPECT_EQ(e.WeekDay, 1u);
        EXPECT_TRUE(SameTime(e.NextTime, DayOf(monday) + 0.1 / 86400)) << FormatTimeStamp(e.NextTime).toStdString();
    }
}

TEST_F(SchedulesPageTest, TimeAndWeekdayChangesMoveTheDuePoint)
{
    const QDate today(2026, 12, 16); // a Wednesday
    TAutoTask &e = Use(1, u"Daily"_s, TAutoStart::asDailyAt);
    e.WeekDay = 127;
    Page.ShowAutoBackups(1);
    struct Case {
        int Hour, Minute;
        uint32_t Mask;
        TDateTime Next;
    } cases[] = {
        {16, 30, 127, At(today, 16, 30)},
        {14, 0, 127, At(today.addDays(1), 14, 0)},
        {16, 30, 1u << 4, At(today.addDays(2), 16, 30)},        // Friday
        {14, 0, 1u << 2, At(today.addDays(7), 14, 0)},          // Wednesday, time passed
    };
    for (const Case &c : cases) {
        Page.cbAutoDays.SetSelected(c.Mask);
        Page.cbAutoDays.CloseUp();
        ASSERT_TRUE(Page.dtpAutoTime.UserChange(c.Hour / 24.0 + c.Minute / 1440.0));
        EXPECT_EQ(e.WeekDay, c.Mask);
        EXPECT_TRUE(SameTime(e.NextTime, c.Next)) << c.Hour << ":" << c.Minute << " "
                                                   << FormatTimeStamp(e.NextTime).toStdString();
        // The list follows at once.
        ASSERT_GE(Page.lvSchedules.Rows().size(), 2u);
        EXPECT_EQ(Page.lvSchedules.Rows()[1].SubText, e.GetScheduleDesc());
    }
}

TEST_F(SchedulesPageTest, ListRowsAndClicks)
{
    Page.UpdateSchedules(0);
    ASSERT_EQ(Page.lvSchedules.Rows().size(), 1u);
    EXPECT_EQ(Page.lvSchedules.Rows()[0].Caption, u"No automatic backups configured"_s);
    EXPECT_EQ(Page.lvSchedules.Rows()[0].Data, 0);
    // The placeholder row leads nowhere.
    Page.ShowAutoBackups(6);
    ASSERT_TRUE(Page.lvSchedules.UserClick(0));
    EXPECT_EQ(Page.ShownEntry(), 6);

    Use(0, u"First"_s, TAutoStart::asNone);
    TAutoTask &fifth = Use(4, u"Fifth"_s, TAutoStart::asByRequest);
    fifth.ErrStatus = 3;
    fifth.SchedProps.StepMode = 1;
    fifth.SchedProps.NumZyk = 4;
    Entry(7).TaskName = u"no file"_s; // a name without a task file is no row
    Page.ShowAutoBackups(0);
    const auto &rows = Page.lvSchedules.Rows();
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<TScheduleRow> expected{
        {OrdinalText(1), u"Backup task: First"_s, QString(), 1},
        {QString(), Entry(0).GetScheduleDesc(), QString(), 1},
        {OrdinalText(5), u"Backup task: Fifth"_s, QString(), 5},
        {QString(), fifth.GetScheduleDesc(), u" ("_s + fifth.GetAltSchedDesc() + u')', 5 + kRowActive + kRowFailed},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(Page.lvSchedules.ItemIndex(), 0);

    // The second row of entry 5 selects its first and shows entry 5.
    ASSERT_TRUE(Page.lvSchedules.UserClick(3));
    EXPECT_EQ(Page.lvSchedules.ItemIndex(), 2);
    EXPECT_EQ(Page.ShownEntry(), 4);
    EXPECT_EQ(Page.PressedButton(), 4);
    EXPECT_EQ(Page.edAutoName.Text(), u"Fifth"_s);
    EXPECT_EQ(Page.gbAutoTask.Caption(), OrdinalText(5) + u"Backup schedule"_s);
    EXPECT_EQ(Page.laLastStatus.Caption(), TaskErrorText(3));
    EXPECT_EQ(Page.laLastTime.Caption(), u"Not yet run"_s);
    // Back to entry 1 by its second row.
    ASSERT_TRUE(Page.lvSchedules.UserClick(1));
    EXPECT_EQ(Page.lvSchedules.ItemIndex(), 0);
    EXPECT_EQ(Page.ShownEntry(), 0);
    // A click on the entry shown (on either row) keeps what the user set
    // and has not stored yet.
    Page.edAutoName.UserEdit(u"Unsaved"_s);
    ASSERT_TRUE(Page.cbPriority.UserSelect(3));
    for (const int row : {1, 0}) {
        ASSERT_TRUE(Page.lvSchedules.UserClick(row));
        EXPECT_EQ(Page.lvSchedules.ItemIndex(), 0);
        EXPECT_EQ(Page.edAutoName.Text(), u"Unsaved"_s) << row;
        EXPECT_EQ(Page.cbPriority.ItemIndex(), 3) << row;
    }
    // A keyboard move only moves: the second row stays selected.
    Page.lvSchedules.SetItemIndex(3);
    EXPECT_EQ(Page.lvSchedules.ItemIndex(), 3);
    EXPECT_EQ(Page.ShownEntry(), 0);

    // Row data: the entry drops out of both rows' flags.
    for (int n = 1; n <= 16; ++n)
        for (int flags : {0, kRowActive, kRowFailed, kRowActive + kRowFailed})
            EXPECT_EQ(EntryOfRowData(n + flags), n - 1) << n << "+" << flags;
    EXPECT_EQ(EntryOfRowData(0), -1);
}

TEST_F(SchedulesPageTest, LeavingAnEntryKeepsWhatThePageShows)
{
    TAutoTask &first = Use(0, u"First"_s, TAutoStart::asDailyAt);
    first.WeekDay = 127;
    Use(2, u"Third"_s, TAutoStart::asLogon);
    Page.ShowAutoBackups(0);
    Page.edAutoName.UserEdit(u"Renamed"_s);
    Page.cbPriority.UserSelect(2);
    Page.cbAutoEnd.UserSelect(3);
    Page.cbRunIfMissed.UserClick();
    const bool missed = Page.cbRunIfMissed.Checked();
    Page.sbAutoNr[2].Click();
    EXPECT_EQ(first.TaskName, u"Renamed"_s);
    EXPECT_EQ(first.ThPr, kPriorityChoices[2]);
    EXPECT_EQ(first.AutoEnd, kAutoEndChoices[3]);
    EXPECT_EQ(first.RunIfMissed, missed);
    EXPECT_EQ(Page.ShownEntry(), 2);
    EXPECT_EQ(Page.PressedButton(), 2);
    EXPECT_EQ(Page.edAutoName.Text(), u"Third"_s);
    EXPECT_EQ(Page.lvSchedules.ItemIndex(), 2);

    // Controls never go into an entry they do not show.
    Page.ApplyAutoTaskControls(0);
    EXPECT_EQ(first.TaskName, u"Renamed"_s);
    EXPECT_EQ(first.BuProcess, TAutoStart::asDailyAt);
    // An entry number beyond the sixteen shows the first entry.
    Page.ShowAutoTask(20);
    EXPECT_EQ(Page.ShownEntry(), 0);
    EXPECT_EQ(Page.PressedButton(), 0);
    EXPECT_EQ(Page.edAutoName.Text(), u"Renamed"_s);
    // An entry without a name is never active.
    Entry(3).BuProcess = TAutoStart::asLogon;
    Page.ShowAutoTask(3);
    EXPECT_EQ(Entry(3).BuProcess, TAutoStart::asNone);
    EXPECT_FALSE(Page.bbAutoEdit.Enabled());
    EXPECT_FALSE(Page.bbAutoRun.Enabled());
}

TEST_F(SchedulesPageTest, SelectAsksBeforeReplacingATask)
{
    QList<TOpenFileRequest> requests;
    QString answer;
    Page.OnOpenFile = [&](const TOpenFileRequest &ARequest, QString &AName) {
        requests << ARequest;
        AName = answer;
        return !answer.isEmpty();
    };
    // An empty entry: no question.
    answer = Tasks + u"/Photos"_s;
    Page.ShowAutoBackups(3);
    Page.bbAutoSelect.Click();
    EXPECT_TRUE(Boxes.Texts.isEmpty());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].Title, u"Select backup task"_s);
    EXPECT_EQ(requests[0].InitialDir, TaskFolder);
    EXPECT_EQ(requests[0].Filter, u"Backup tasks|*.buj|all|*.*"_s);
    // The default extension completes a name without one.
    EXPECT_EQ(Entry(3).TaskPath, Tasks + u"/Photos.buj"_s);
    EXPECT_EQ(Entry(3).TaskName, u"Photos"_s);
    EXPECT_EQ(Page.edAutoName.Text(), u"Photos"_s);
    EXPECT_EQ(Page.edAutoName.Hint(), Tasks + u"/Photos.buj"_s);
    EXPECT_EQ(Page.lvSchedules.Rows().size(), 2u);

    // A used entry: the question names its number; No keeps the entry.
    Page.ShowAutoBackups(6);
    Use(6, u"Old"_s, TAutoStart::asLogon);
    Page.ShowAutoTask(6);
    Boxes.Answer = mrNo;
    answer = Tasks + u"/New.buj"_s;
    Page.bbAutoSelect.Click();
    EXPECT_EQ(Boxes.Texts, QStringList{u"Replace automatic task no. 7?"_s});
    EXPECT_EQ(requests.size(), 1);
    EXPECT_EQ(Entry(6).TaskName, u"Old"_s);
    Boxes.Answer = mrYes;
    Page.bbAutoSelect.Click();
    EXPECT_EQ(Entry(6).TaskPath, answer);
    EXPECT_EQ(Entry(6).TaskName, u"New"_s);
    // Cancelling the dialog changes nothing.
    answer.clear();
    Page.bbAutoSelect.Click();
    EXPECT_EQ(Entry(6).TaskPath, Tasks + u"/New.buj"_s);
}

// The tray's "Start backups" list follows the page at once: an entry made
// there, renamed there and removed there.
TEST_F(SchedulesPageTest, TheTraysStartListFollowsThePageAtOnce)
{
    TMainTray &tray = Main.Tray();
    const auto captions = [&tray] {
        QStringList list;
        for (int i = 0; i < tray.itStartBackups->Count(); ++i)
            list << tray.itStartBackups->Items(i).Caption();
        return list;
    };
    Page.OnOpenFile = [this](const TOpenFileRequest &, QString &AName) {
        AName = Tasks + u"/Photos.buj"_s;
        return true;
    };
    Page.ShowAutoBackups(3);
    Page.bbAutoSelect.Click();
    EXPECT_EQ(captions(), (QStringList{u"All \"By request\""_s, u"4 - Photos"_s}));
    Page.edAutoName.SetText(u"Holiday photos"_s);
    Page.sbAutoNr[0].Click();
    EXPECT_EQ(captions(), (QStringList{u"All \"By request\""_s, u"4 - Holiday photos"_s}));
    Page.ShowAutoBackups(3);
    Boxes.Answer = mrYes;
    Page.bbAutoDelete.Click();
    EXPECT_TRUE(captions().isEmpty());
    EXPECT_FALSE(tray.itStartBackups->Enabled());
}

TEST_F(SchedulesPageTest, DeleteFreesTheEntryOnlyOnYes)
{
    for (const TModalResult answer : {mrNo, mrYes}) {
        TAutoTask &e = Use(5, u"Music"_s, TAutoStart::asLogoff);
        e.SchedProps.StepMode = 2;
        Page.ShowAutoBackups(5);
        Boxes.Texts.clear();
        Boxes.Answer = answer;
        Page.bbAutoDelete.Click();
        EXPECT_EQ(Boxes.Texts.value(0), u"Do you really want to remove this automatic backup (Music)?"_s);
        if (answer == mrNo) {
            EXPECT_EQ(e.TaskName, u"Music"_s);
            EXPECT_EQ(e.BuProcess, TAutoStart::asLogoff);
            continue;
        }
        EXPECT_TRUE(e.TaskName.isEmpty());
        EXPECT_TRUE(e.TaskPath.isEmpty());
        EXPECT_EQ(e.BuProcess, TAutoStart::asNone);
        EXPECT_EQ(e.SchedProps.StepMode, 0);
        EXPECT_TRUE(Page.edAutoName.Text().isEmpty());
        EXPECT_EQ(Page.cbAutoStart.ItemIndex(), 0);
        EXPECT_EQ(Page.lvSchedules.Rows().at(0).Data, 0);
    }
}

TEST_F(SchedulesPageTest, ClipboardListLinesUpItsColumns)
{
    TAutoTask &daily = Use(11, u"Daily"_s, TAutoStart::asByRequest);
    daily.SchedProps.StepMode = 1;
    daily.SchedProps.NumZyk = 7;
    TAutoTask &off = Use(2, u"Switched off with a long name"_s, TAutoStart::asNone);
    off.SchedProps.StepMode = 1;
    off.SchedProps.NumZyk = 3;
    TAutoTask &at = Use(0, u"Evening"_s, TAutoStart::asDailyAt);
    at.NextTime = At(QDate(2026, 12, 16), 20, 15);
    at.WeekDay = 0x1F;
    // A 12-hour clock: the list takes the program's short time format.
    struct TRestoreFormat {
        QString Saved = DispTimeFormat;
        ~TRestoreFormat() { DispTimeFormat = Saved; }
    } restore;
    DispTimeFormat = u"hh:nn am/pm"_s;
    QString copied;
    Page.OnCopyToClipboard = [&copied](const QString &AText) { copied = AText; };
    Page.bbCopyList.Click();

    QStringList lines = copied.split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString()); // every line ends
    ASSERT_EQ(lines.size(), 7);
    const QString title = TitleWithVersion(3) + u" - Automatic backups"_s;
    EXPECT_EQ(lines[0], title);
    EXPECT_EQ(lines[1], QString(title.size(), u'='));
    // The name column as wide as the longest name and a blank.
    EXPECT_EQ(lines[2], u"     "_s + u"Backup task"_s.leftJustified(30) + u"Schedule"_s);
    const QStringList entries{
        u" 1:  "_s + u"Evening"_s.leftJustified(30) + u"At 08:15 pm on "_s + WeekdaysText(0x1F),
        u" 3:  "_s + u"Switched off with a long name Deactivated"_s,
        u"12:  "_s + u"Daily"_s.leftJustified(30) + u"By request"_s.leftJustified(35) + u"D7"_s,
    };
    EXPECT_EQ(lines.mid(4), entries);
    qsizetype longest = 0;
    for (const QString &l : entries)
        longest = std::max(longest, l.size());
    EXPECT_EQ(lines[3], QString(longest, u'-'));
    // The task log's schedule line keeps its 24-hour time.
    EXPECT_EQ(ScheduleEntryText(at), u"At 20:15 on "_s + WeekdaysText(0x1F));
}

TEST_F(SchedulesPageTest, PageChangesReachTheSettingsFile)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    Main.Settings.ReadFromIni(ini, Main.Cmd);
    Use(8, u"Photos"_s, TAutoStart::asNone);
    Page.ShowAutoBackups(8);
    ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(TAutoStart::asDailyAt)));
    Page.cbAutoDays.SetSelected(0x41);
    Page.cbAutoDays.CloseUp();
    ASSERT_TRUE(Page.dtpAutoTime.UserChange(21.5 / 24));
    // Not yet stored in the entry: what the page shows at writing time.
    Page.cbPriority.UserSelect(1);
    Page.cbAutoEnd.UserSelect(4);
    Page.edAutoName.UserEdit(u"Photo archive"_s);
    ASSERT_TRUE(Main.SaveSettings());

    SetDefaultSettings(VlSettings);
    TProgramSettings reread;
    reread.ReadFromIni(ini, Main.Cmd);
    const TAutoTask &e = reread.AutoTasks[8];
    EXPECT_EQ(e.TaskPath, Tasks + u"/Photos.buj"_s);
    EXPECT_EQ(e.TaskName, u"Photo archive"_s);
    EXPECT_EQ(e.BuProcess, TAutoStart::asDailyAt);
    EXPECT_EQ(e.WeekDay, 0x41u);
    EXPECT_EQ(FormatDateTime(u"hh:nn"_s, e.NextTime), u"21:30"_s);
    EXPECT_EQ(e.ThPr, kPriorityChoices[1]);
    EXPECT_EQ(e.AutoEnd, kAutoEndChoices[4]);
    // A timed entry keeps the program running in the background.
    EXPECT_TRUE(Main.Settings.KeepRunning);
}

TEST_F(SchedulesPageTest, AlternatingScheduleIsEditedOnTheEntry)
{
    TAutoTask &e = Use(1, u"Cycle"_s, TAutoStart::asLogon);
    Page.ShowAutoBackups(1);
    for (const bool ok : {false, true}) {
        Page.OnEditAlternatingSchedule = [ok](TSchedule &ASched) {
            ASched.StepMode = 3;
            ASched.NumZyk = 8;
            ASched.SchedMode = TSchedMode(2);
            return ok;
        };
        Page.bbAltSettings.Click();
        EXPECT_EQ(e.SchedProps.StepMode, ok ? 3 : 0);
        EXPECT_EQ(Page.laAltSchedule.Caption(), e.GetScheduleInfo());
        EXPECT_EQ(Page.lvSchedules.Rows()[1].AltText, ok ? u" (W8-I)"_s : QString());
    }
}

TEST_F(SchedulesPageTest, HandlersShowTheModelsErrorsInABox)
{
    Use(0, u"Broken"_s, TAutoStart::asLogon);
    Page.ShowAutoBackups(0);
    struct Case {
        const char *Name;
        std::function<void()> Throw;
        TButtonState *Button;
        QString Message;
    } cases[] = {
        {"scheduler", [] { throw ETaskSchedulerError(0x80041318, u"The task XML is malformed"_s); },
         &Page.bbAltSettings, u"The task XML is malformed"_s},
        {"std", [] { throw std::runtime_error("out of memory"); }, &Page.bbAutoSelect, u"out of memory"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Page.OnEditAlternatingSchedule = [&c](TSchedule &) -> bool {
            c.Throw();
            return true;
        };
        Page.OnOpenFile = [&c](const TOpenFileRequest &, QString &) -> bool {
            c.Throw();
            return true;
        };
        Boxes.Answer = mrYes;
        Boxes.Texts.clear();
        EXPECT_NO_THROW(c.Button->Click());
        EXPECT_EQ(Boxes.Texts.last(), c.Message);
        EXPECT_FALSE(Page.AtShowing);
    }
}

TEST_F(SchedulesPageTest, BackupPageButtonsOpenThePageAtTheEntry)
{
    const QString task = Tasks + u"/Current.buj"_s;
    test::WriteBytes(task, "[Global]\r\nDestination=/tmp\r\n");
    Main.CurrentTask = task;
    TAutoTask &e = Use(3, u"Current"_s, TAutoStart::asLogon);
    e.TaskName = u"an old name"_s;
    // Another file whose name differs by case only.
    Use(1, u"CURRENT"_s, TAutoStart::asLogon);
    TBackupPage &backup = *Main.BackupPage;
    ASSERT_TRUE(backup.ShowBackupTaskInfo(task));
    ASSERT_EQ(backup.lbTimeSched.Items().size(), 1);
    ASSERT_TRUE(backup.bbEditSchedule.Enabled());
    Shown.clear();
    backup.bbEditSchedule.Click();
    EXPECT_EQ(Shown, QList<TMainPage>{TMainPage::mpAutoBackup});
    EXPECT_EQ(Page.ShownEntry(), 3);
    EXPECT_EQ(e.TaskName, u"Current"_s);
    EXPECT_EQ(Page.edAutoName.Text(), u"Current"_s);

    // "Add time schedule" takes the first free entry and opens it.
    Boxes.Answer = mrYes;
    backup.bbAddSchedule.Click();
    EXPECT_EQ(Page.ShownEntry(), 0);
    EXPECT_EQ(Entry(0).TaskPath, task);
    EXPECT_EQ(Page.edAutoName.Text(), u"Current"_s);
    EXPECT_EQ(Main.Schedules->AutoTaskIndexOf(task, 0), 0);
    EXPECT_EQ(Main.Schedules->AutoTaskIndexOf(task, 1), 3);
}

TEST_F(SchedulesPageTest, ScheduleEntryKeyShowsTheEntry)
{
    Use(9, u"Tenth"_s, TAutoStart::asLogon);
    TMainWindow window(Main);
    TControlPanel panel(Main, window);
    window.Execute({TMainCommand::mcScheduleEntry, 9, TMainPage::mpAutoBackup});
    EXPECT_EQ(window.Page(), TMainPage::mpAutoBackup);
    EXPECT_EQ(Page.ShownEntry(), 9);
    EXPECT_EQ(Page.edAutoName.Text(), u"Tenth"_s);
}

TEST_F(SchedulesPageTest, TaskCommandsWorkOnTheEntrysFile)
{
    const QString task = Tasks + u"/Photos.buj"_s;
    test::WriteBytes(task, "[Global]\r\nDestination=/tmp\r\nLogFile=0\r\n");
    Use(2, u"Photos"_s, TAutoStart::asLogon);
    Use(3, u"Gone"_s, TAutoStart::asLogon); // its file does not exist
    Main.Settings.BackupList.clear();

    // A double click on a pair's row makes an existing task file the
    // current backup task and shows the backup page.
    for (const int entry : {3, 2}) {
        Page.ShowAutoBackups(entry);
        Shown.clear();
        Page.lvSchedules.OnDblClick(Page.lvSchedules);
        const bool exists = entry == 2;
        EXPECT_EQ(Shown, exists ? QList<TMainPage>{TMainPage::mpBackup} : QList<TMainPage>{}) << entry;
        EXPECT_EQ(Main.CurrentTask, exists ? task : QString()) << entry;
        EXPECT_EQ(Main.Settings.BackupList.size(), exists ? 1 : 0) << entry;
    }

    // The log of the entry's task.
    QStringList logs;
    Page.OnShowLog = [&logs](const QString &ALog) { logs << ALog; };
    Page.ShowAutoBackups(2);
    Page.bbShowLog.Click();
    EXPECT_EQ(logs, QStringList{GetTaskLogFileName(task)});

    // The editor: a saved task becomes the current one at the top of the
    // backup task list.
    const QString saved = Tasks + u"/Photos copy.buj"_s;
    test::WriteBytes(saved, "[Global]\r\nDestination=/tmp\r\n");
    QStringList edited;
    Main.OnEditBackupTask = [&](const QString &AFile) {
        edited << AFile;
        return saved;
    };
    Main.CurrentTask.clear();
    Page.bbAutoEdit.Click();
    EXPECT_EQ(edited, QStringList{task});
    EXPECT_EQ(Main.CurrentTask, saved);
    ASSERT_FALSE(Main.Settings.BackupList.isEmpty());
    EXPECT_EQ(Main.Settings.BackupList.first().Name, TaskListName(saved));
}

TEST_F(SchedulesPageTest, KeepRunningFollowsTimedEntriesAndNamesTheExit)
{
    Main.Settings.KeepRunning = false;
    TMainWindow window(Main);
    TControlPanel panel(Main, window);
    Use(0, u"Evening"_s, TAutoStart::asNone);
    Page.ShowAutoBackups(0);
    // A hidden window takes no mode change, and its combo shows the
    // stored mode again; nor does it take the option.
    window.Visible = false;
    Page.cbAutoStart.UserSelect(int(TAutoStart::asDailyAt));
    EXPECT_EQ(Entry(0).BuProcess, TAutoStart::asNone);
    EXPECT_EQ(Page.cbAutoStart.ItemIndex(), int(TAutoStart::asNone));
    ASSERT_TRUE(window.cbSysTray.UserClick());
    EXPECT_FALSE(Main.Settings.KeepRunning);
    EXPECT_FALSE(window.cbSysTray.Checked());
    EXPECT_EQ(window.sbExit.Caption(), u"End"_s);

    window.Visible = true;
    Page.ShowAutoTask(0);
    struct Case {
        TAutoStart Mode;
        bool Keep;
    } cases[] = {{TAutoStart::asLogon, false}, {TAutoStart::asDailyAt, true}, {TAutoStart::asLogoff, true}};
    for (const Case &c : cases) {
        Boxes.Answer = mrYes;
        window.cbSysTray.SetChecked(false);
        ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(c.Mode)));
        EXPECT_EQ(window.cbSysTray.Checked(), c.Keep) << int(c.Mode);
        EXPECT_EQ(Main.Settings.KeepRunning, c.Keep);
        EXPECT_EQ(window.sbExit.Caption(), c.Keep ? u"Background"_s : u"End"_s);
        EXPECT_EQ(window.sbExit.Hint(), c.Keep ? u"Move Velkor to background"_s : u"Close Velkor"_s);
        ASSERT_NE(window.pmiClose, nullptr);
        EXPECT_EQ(window.pmiClose->Caption(), window.sbExit.Hint());
    }
    // The user's own choice names the exit too.
    ASSERT_TRUE(window.cbSysTray.UserClick());
    EXPECT_FALSE(Main.Settings.KeepRunning);
    EXPECT_EQ(window.sbExit.Caption(), u"End"_s);
    EXPECT_EQ(window.pmiClose->Caption(), u"Close Velkor"_s);
}

TEST_F(SchedulesPageTest, ButtonHintsNameTheTasksAndWeekdaysHaveBothNames)
{
    Use(0, u"Documents"_s, TAutoStart::asLogon);
    Use(9, u"Photos"_s, TAutoStart::asNone);
    Page.ShowAutoBackups(0);
    for (int i = 0; i < kAutoTaskCount; ++i)
        EXPECT_EQ(Page.sbAutoNr[size_t(i)].Hint(), i == 0 ? u"Documents"_s : i == 9 ? u"Photos"_s : QString()) << i;
    const QStringList longNames{u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s,
                                u"Friday"_s, u"Saturday"_s, u"Sunday"_s};
    const QStringList shortNames{u"Mo"_s, u"Tu"_s, u"We"_s, u"Th"_s, u"Fr"_s, u"Sa"_s, u"Su"_s};
    ASSERT_EQ(Page.cbAutoDays.Count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Page.cbAutoDays.GetLongString(i), longNames[i]);
        EXPECT_EQ(Page.cbAutoDays.GetShortString(i), shortNames[i]);
    }
}

// A task file that exists but cannot be read: every way onto its entry
// says so in a box and leaves the page whole on the entry it showed, so
// that storing the page never gives that entry another one's schedule.
TEST_F(SchedulesPageTest, AnUnreadableTaskFileLeavesThePageOnItsEntry)
{
    const QString broken = Tasks + u"/Broken.buj"_s;
    ASSERT_TRUE(QFile::link(u"/proc/self/mem"_s, broken));
    TAutoTask &bad = Use(3, u"Broken"_s, TAutoStart::asLogon);
    bad.NextTime = At(QDate(2026, 12, 18), 0, 0);
    const TAutoTask badBefore = bad;
    TMainWindow window(Main);
    TControlPanel panel(Main, window);
    window.Visible = true;

    // The sheet comes up for the first time on the unreadable entry.
    Main.Schedules->AutoTaskNr = 3;
    EXPECT_NO_THROW(window.ShowPage(TMainPage::mpAutoBackup));
    EXPECT_TRUE(Boxes.Texts.value(0).contains(broken)) << Boxes.Texts.value(0).toStdString();
    EXPECT_EQ(Page.ShownEntry(), -1);
    EXPECT_FALSE(Page.AtShowing);

    TAutoTask &first = Use(0, u"First"_s, TAutoStart::asDailyAt);
    first.NextTime = At(QDate(2026, 12, 16), 20, 30);
    first.WeekDay = 0x15;
    const std::pair<const char *, std::function<void()>> paths[] = {
        {"number button", [this] { Page.sbAutoNr[3].Click(); }},
        {"list click", [this] { Page.lvSchedules.UserClick(2); }},
        {"opened at the entry", [this] { Main.ShowAutoBackups(3); }},
        {"backup page", [this, &broken] {
             Main.CurrentTask = broken;
             Page.bbBuEditScheduleClick(3);
         }},
    };
    for (const auto &[name, go] : paths) {
        SCOPED_TRACE(name);
        Page.ShowAutoBackups(0);
        Boxes.Texts.clear();
        EXPECT_NO_THROW(go());
        ASSERT_EQ(Boxes.Texts.size(), 1);
        EXPECT_TRUE(Boxes.Texts[0].contains(broken)) << Boxes.Texts[0].toStdString();
        EXPECT_FALSE(Page.AtShowing);
        EXPECT_EQ(Page.ShownEntry(), 0);
        EXPECT_EQ(Main.Schedules->AutoTaskNr, 0);
        EXPECT_EQ(Page.edAutoName.Text(), u"First"_s);
        EXPECT_EQ(Page.cbAutoStart.ItemIndex(), int(TAutoStart::asDailyAt));
        Page.StoreShownEntry();
        EXPECT_EQ(bad.BuProcess, badBefore.BuProcess);
        EXPECT_TRUE(SameTime(bad.NextTime, badBefore.NextTime));
        EXPECT_EQ(bad.TaskName, u"Broken"_s);
        EXPECT_EQ(first.BuProcess, TAutoStart::asDailyAt);
        EXPECT_EQ(first.WeekDay, 0x15u);
    }

    // The shown entry's own file became unreadable: showing the window
    // and a change elsewhere say so; the page keeps the entry.
    first.TaskPath = broken;
    const std::pair<const char *, std::function<void()>> again[] = {
        {"window shown", [&window] { window.FormShow(); }},
        {"changed elsewhere", [this] { Main.AutoTaskRenamed(0); }},
    };
    for (const auto &[name, go] : again) {
        SCOPED_TRACE(name);
        Boxes.Texts.clear();
        EXPECT_NO_THROW(go());
        ASSERT_FALSE(Boxes.Texts.isEmpty());
        EXPECT_TRUE(Boxes.Texts.last().contains(broken)) << Boxes.Texts.last().toStdString();
        EXPECT_EQ(Page.ShownEntry(), 0);
        EXPECT_FALSE(Page.AtShowing);
        EXPECT_EQ(Page.cbAutoStart.ItemIndex(), int(TAutoStart::asDailyAt));
    }
}

// "Edit time schedule" works from the backup page's lines, which the
// schedules page keeps current; a stale entry number never writes the
// task back into an entry that was deleted or given another task.
TEST_F(SchedulesPageTest, EditTimeScheduleNeverWritesAStaleEntry)
{
    const QString task = Tasks + u"/Current.buj"_s;
    test::WriteBytes(task, "[Global]\r\nDestination=/tmp\r\n");
    Main.CurrentTask = task;
    Use(1, u"Current"_s, TAutoStart::asLogon);
    Use(3, u"Current"_s, TAutoStart::asByRequest);
    TBackupPage &backup = *Main.BackupPage;
    ASSERT_TRUE(backup.ShowBackupTaskInfo(task));
    ASSERT_EQ(backup.lbTimeSched.Items().size(), 2);

    // Entry 4 gets another task on the schedules page.
    Page.ShowAutoBackups(3);
    Boxes.Answer = mrYes;
    const QString other = Tasks + u"/Other.buj"_s;
    Page.OnOpenFile = [&other](const TOpenFileRequest &, QString &AName) {
        AName = other;
        return true;
    };
    Page.bbAutoSelect.Click();
    ASSERT_EQ(Entry(3).TaskPath, other);
    EXPECT_EQ(backup.lbTimeSched.Items().size(), 1);
    // Clicked with the number the backup page listed before: the task's
    // remaining entry opens, entry 4 keeps its task.
    Page.bbBuEditScheduleClick(3);
    EXPECT_EQ(Entry(3).TaskPath, other);
    EXPECT_EQ(Entry(3).TaskName, u"Other"_s);
    EXPECT_EQ(Page.ShownEntry(), 1);

    // Entry 2, the last of the task, is deleted: nothing to edit.
    Page.bbAutoDelete.Click();
    ASSERT_TRUE(Entry(1).TaskPath.isEmpty());
    EXPECT_FALSE(backup.lbTimeSched.Enabled());
    EXPECT_FALSE(backup.bbEditSchedule.Enabled());
    Page.ShowAutoBackups(5);
    Shown.clear();
    Page.bbBuEditScheduleClick(1);
    EXPECT_TRUE(Entry(1).TaskPath.isEmpty());
    EXPECT_TRUE(Entry(1).TaskName.isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(Page.ShownEntry(), 5);
}

// A change made elsewhere to the shown entry (its task file renamed)
// shows the new task; what the user set on the page and has not stored
// yet stays and is stored later.
TEST_F(SchedulesPageTest, EntryChangedElsewhereKeepsThePagesValues)
{
    TAutoTask &e = Use(2, u"Old"_s, TAutoStart::asLogon);
    Page.ShowAutoBackups(2);
    ASSERT_TRUE(Page.cbPriority.UserSelect(3));
    ASSERT_TRUE(Page.cbAutoEnd.UserSelect(2));
    const QString renamed = Tasks + u"/New.buj"_s;
    e.TaskPath = renamed;
    e.TaskName = u"New"_s;
    Main.AutoTaskRenamed(2);
    EXPECT_EQ(Page.edAutoName.Text(), u"New"_s);
    EXPECT_EQ(Page.edAutoName.Hint(), renamed);
    EXPECT_EQ(Page.cbPriority.ItemIndex(), 3);
    EXPECT_EQ(Page.cbAutoEnd.ItemIndex(), 2);
    EXPECT_EQ(Page.lvSchedules.Rows().at(0).SubText, u"Backup task: New"_s);
    Page.StoreShownEntry();
    EXPECT_EQ(e.TaskPath, renamed);
    EXPECT_EQ(e.TaskName, u"New"_s);
    EXPECT_EQ(e.ThPr, kPriorityChoices[3]);
    EXPECT_EQ(e.AutoEnd, kAutoEndChoices[2]);
}

// The wizard's schedule: the entry shown is stored first, then the page
// shows the wizard's entry as the wizard filled it.
TEST_F(SchedulesPageTest, WizardEntryIsShownAfterTheShownOneIsStored)
{
    Main.Settings.KeepRunning = false;
    Use(0, u"First"_s, TAutoStart::asLogon);
    Page.ShowAutoBackups(0);
    Page.edAutoName.UserEdit(u"Edited"_s);
    ASSERT_TRUE(Page.cbPriority.UserSelect(2));
    TBackupTask wizard;
    wizard.NewTaskName = Tasks + u"/Wizard.buj"_s;
    wizard.AutoMode = TAutoStart::asDailyAt;
    wizard.AutoTime = At(QDate(2026, 12, 17), 7, 45);
    wizard.AutoDays = 0x1F;
    wizard.Resume = true;
    // Into another entry, then into the shown one: the wizard's schedule
    // is what the page shows and keeps.
    for (const int nr : {4, 4}) {
        wizard.AutoNr = nr;
        Main.SetAutoTask(wizard);
        EXPECT_EQ(Entry(0).TaskName, u"Edited"_s);
        EXPECT_EQ(Entry(0).ThPr, kPriorityChoices[2]);
        EXPECT_EQ(Main.Schedules->AutoTaskNr, nr);
        EXPECT_EQ(Page.ShownEntry(), nr);
        EXPECT_EQ(Page.edAutoName.Text(), u"Wizard"_s);
        EXPECT_EQ(Page.cbAutoStart.ItemIndex(), int(TAutoStart::asDailyAt));
        EXPECT_EQ(Page.cbAutoDays.Selected(), 0x1Fu);
        EXPECT_TRUE(Page.cbRunIfMissed.Checked());
        EXPECT_TRUE(SameTime(Page.dtpAutoTime.DateTime(), 7.75 / 24));
        EXPECT_EQ(Page.sbAutoNr[size_t(nr)].Hint(), u"Wizard"_s);
        EXPECT_TRUE(Main.Settings.KeepRunning); // a timed entry waits
        // The page changes the mode; the wizard's second run puts its own back.
        Boxes.Answer = mrYes;
        ASSERT_TRUE(Page.cbAutoStart.UserSelect(int(TAutoStart::asLogon)));
    }
    Page.StoreShownEntry();
    EXPECT_EQ(Entry(4).BuProcess, TAutoStart::asLogon);
}

// The run button runs the entry's own task file: a real backup of a small
// folder into another.
TEST_F(SchedulesPageTest, SlowRunButtonRunsTheEntrysTask)
{
    test::TScopedEnv env;
    const QString logs = Dir + u"/logs"_s;
    QDir().mkpath(logs);
    env.Set("VELKOR_POWER_DRYRUN", logs + u"/power.txt"_s);
    env.Set("VELKOR_EVENTLOG", logs + u"/events.txt"_s);
    VlSettings.Directories.LogDir = logs;
    VlSettings.OtherSettings.MaxWaitTime = 0;
    ProgramLogName = logs + u"/Velkor.log"_s;
    const QString src = Dir + u"/src"_s, dest = Dir + u"/dest"_s;
    QDir().mkpath(src + u"/sub"_s);
    test::WriteBytes(src + u"/a.txt"_s, "alpha\n");
    test::WriteBytes(src + u"/sub/b.txt"_s, "beta\n");
    QDir().mkpath(dest);
    const QString task = Tasks + u"/Small.buj"_s;
    {
        TBackupForm f;
        f.InitNewTask();
        f.BuZiel.SetText(dest);
        f.TargetType = GetFileSystemType(dest);
        f.DestMode = 1;
        f.cbCompress.SetChecked(false);
        f.cbZipCompress.SetChecked(false);
        TExtensionList l(f.NewPeriod, TSubDirMode::sdmNormal);
        l.VPath = src;
        l.SPath = src;
        l.IsAvailable = true;
        f.SelectedDirBox.Add(src, std::move(l));
        f.ShowDestMode();
        ASSERT_TRUE(f.SaveTask(task));
    }
    Use(6, u"Small"_s, TAutoStart::asByRequest);
    Page.ShowAutoBackups(6);

    // No: nothing runs.
    Boxes.AnswerFor = [](const QString &) { return mrNo; };
    Page.bbAutoRun.Click();
    EXPECT_EQ(Boxes.Texts.value(0), u"Run unscheduled backup"_s);
    EXPECT_FALSE(QFileInfo::exists(dest + u"/a.txt"_s) || QDir(dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() > 0);

    Boxes.AnswerFor = [](const QString &AText) { return AText == u"Run unscheduled backup"_s ? mrYes : mrOk; };
    bool activeDuringRun = false;
    Main.Schedules->DoBackupJob = [&](int Nr, TInteraction Ia, TThreadPriority Pr, const QString &APath) {
        activeDuringRun = Main.Schedules->TaskActive;
        EXPECT_EQ(Ia, TInteraction::iaPrompt);
        return Form.DoBackupJob(Nr, Ia, Pr, APath);
    };
    Page.bbAutoRun.Click();
    EXPECT_TRUE(activeDuringRun);
    EXPECT_FALSE(Main.Schedules->TaskActive);
    // The copies lie below the destination (with the source's folder
    // layout of the task), byte for byte.
    QStringList found;
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
        QDirIterator it(dest, {name}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            found << QString::fromUtf8(test::ReadBytes(it.next()));
    }
    EXPECT_EQ(found, (QStringList{u"alpha\n"_s, u"beta\n"_s}));
    EXPECT_EQ(ProgExitCode, 0);
}

} // namespace
} // namespace vl
