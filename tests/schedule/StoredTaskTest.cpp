/*
 * Turns task XML into element trees, reads them into a TStoredTask, and checks the fields, the
 * refusals and the start times that follow. ParseTaskXml takes the bytes of a file and
 * ParseTaskXmlText takes text; the tree from either goes to ReadStoredTask, which fills the task
 * or returns false with an error text. TriggerStarts and NextTriggerStart then compute dates from
 * the triggers read. Boundaries without a zone count as local time, so the tests that compare
 * instants first pin the time zone. The last test checks by itself which event queries
 * IsWakeUpQuery accepts.
 */
#include "schedule/StoredTask.h"

#include "common/TestUtils.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

QByteArray Utf16File(const QString &Text)
{
    // FF FE is the byte order mark for little-endian UTF-16. utf16() returns units in the byte
    // order of the machine, so mark and text agree only on a little-endian one. size() counts
    // 16-bit units, hence two bytes for each.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
    return bytes;
}

QString WakeUpSubscription()
{
    // The query is itself XML. Escaped, its angle brackets and quotes arrive as the text of
    // Subscription instead of as child elements.
    return QString::fromLatin1(kWakeUpEventQuery).toHtmlEscaped();
}

// A task as another computer exports it: UTF-16, the task namespace, every
// trigger kind that runs here, two principals, quoted paths.
QString ExportedTask()
{
    // ReadsAnExportedTaskWithEveryKind addresses the triggers by position, 0 for the TimeTrigger
    // up to 9 for the RegistrationTrigger, so a new one belongs at the end. Some details are easy
    // to read wrongly: the principal Other stands before Author, one day is 32, which no month
    // has, the CalendarTrigger for day 7 names no months, and the second Exec has no working
    // directory. The %1 takes the escaped wake-up query.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
               "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
               "  <RegistrationInfo>\r\n"
               "    <Date>2024-01-10T09:00:00</Date>\r\n"
               "    <Author>HOST\\alice</Author>\r\n"
               "    <Description>Backup</Description>\r\n"
               "  </RegistrationInfo>\r\n"
               "  <Triggers>\r\n"
               "    <TimeTrigger id=\"once\">\r\n"
               "      <Repetition>\r\n"
               "        <Interval>PT10M</Interval>\r\n"
               "        <Duration>PT1H</Duration>\r\n"
               "        <StopAtDurationEnd>true</StopAtDurationEnd>\r\n"
               "      </Repetition>\r\n"
               "      <StartBoundary>2024-05-01T10:00:00+05:00</StartBoundary>\r\n"
               "      <EndBoundary>2024-12-31T23:59:59</EndBoundary>\r\n"
               "      <ExecutionTimeLimit>P1DT1H</ExecutionTimeLimit>\r\n"
               "      <Enabled>true</Enabled>\r\n"
               "      <RandomDelay>PT30S</RandomDelay>\r\n"
               "    </TimeTrigger>\r\n"
               "    <CalendarTrigger>\r\n"
               "      <StartBoundary>2024-01-02T03:04:05</StartBoundary>\r\n"
               "      <ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay>\r\n"
               "    </CalendarTrigger>\r\n"
               "    <CalendarTrigger>\r\n"
               "      <StartBoundary>2024-01-03T04:00:00</StartBoundary>\r\n"
               "      <Enabled>false</Enabled>\r\n"
               "      <ScheduleByWeek>\r\n"
               "        <DaysOfWeek><Monday /><Saturday /></DaysOfWeek>\r\n"
               "        <WeeksInterval>2</WeeksInterval>\r\n"
               "      </ScheduleByWeek>\r\n"
               "    </CalendarTrigger>\r\n"
               "    <CalendarTrigger>\r\n"
               "      <StartBoundary>2024-01-04T05:00:00</StartBoundary>\r\n"
               "      <ScheduleByMonth>\r\n"
               "        <DaysOfMonth><Day>1</Day><Day>15</Day><Day>31</Day><Day>Last</Day><Day>32</Day></DaysOfMonth>\r\n"
               "        <Months><January /><December /></Months>\r\n"
               "      </ScheduleByMonth>\r\n"
               "    </CalendarTrigger>\r\n"
               "    <CalendarTrigger>\r\n"
               "      <StartBoundary>2024-01-05T06:00:00</StartBoundary>\r\n"
               "      <ScheduleByMonthDayOfWeek>\r\n"
               "        <Weeks><Week>2</Week><Week>Last</Week></Weeks>\r\n"
               "        <DaysOfWeek><Sunday /><Friday /></DaysOfWeek>\r\n"
               "        <Months><March /></Months>\r\n"
               "      </ScheduleByMonthDayOfWeek>\r\n"
               "    </CalendarTrigger>\r\n"
               "    <CalendarTrigger>\r\n"
               "      <StartBoundary>2024-01-06T07:00:00</StartBoundary>\r\n"
               "      <ScheduleByMonth><DaysOfMonth><Day>7</Day></DaysOfMonth></ScheduleByMonth>\r\n"
               "    </CalendarTrigger>\r\n"
               "    <LogonTrigger><UserId>HOST\\alice</UserId><Delay>PT1M</Delay></LogonTrigger>\r\n"
               "    <BootTrigger><Delay>PT2M</Delay></BootTrigger>\r\n"
               "    <EventTrigger>\r\n"
               "      <StartBoundary>2024-01-01T00:00:00</StartBoundary>\r\n"
               "      <Subscription>%1</Subscription>\r\n"
               "      <Delay>PT30S</Delay>\r\n"
               "    </EventTrigger>\r\n"
               "    <RegistrationTrigger />\r\n"
               "  </Triggers>\r\n"
               "  <Principals>\r\n"
               "    <Principal id=\"Other\"><UserId>bob</UserId><LogonType>InteractiveToken</LogonType></Principal>\r\n"
               "    <Principal id=\"Author\">\r\n"
               "      <UserId>HOST\\alice</UserId>\r\n"
               "      <LogonType>Password</LogonType>\r\n"
               "      <RunLevel>HighestAvailable</RunLevel>\r\n"
               "    </Principal>\r\n"
               "  </Principals>\r\n"
               "  <Settings>\r\n"
               "    <MultipleInstancesPolicy>Queue</MultipleInstancesPolicy>\r\n"
               "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
               "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
               "    <AllowHardTerminate>false</AllowHardTerminate>\r\n"
               "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
               "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\r\n"
               "    <IdleSettings><StopOnIdleEnd>true</StopOnIdleEnd><RestartOnIdle>false</RestartOnIdle></IdleSettings>\r\n"
               "    <AllowStartOnDemand>false</AllowStartOnDemand>\r\n"
               "    <Enabled>false</Enabled>\r\n"
               "    <Hidden>false</Hidden>\r\n"
               "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\r\n"
               "    <WakeToRun>true</WakeToRun>\r\n"
               "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
               "    <Priority>7</Priority>\r\n"
               "  </Settings>\r\n"
               "  <Actions Context=\"Author\">\r\n"
               "    <Exec>\r\n"
               "      <Command>\"/opt/velkor/Velkor\"</Command>\r\n"
               "      <Arguments>\"/home/alice/my task.buj\" /prompt:quiet</Arguments>\r\n"
               "      <WorkingDirectory>\"/home/alice/My Tasks\"</WorkingDirectory>\r\n"
               "    </Exec>\r\n"
               "    <Exec><Command>/bin/true</Command></Exec>\r\n"
               "  </Actions>\r\n"
               "</Task>\r\n")
        .arg(WakeUpSubscription());
}

// A task with one Exec and the given triggers and actions put in.
std::unique_ptr<TXmlElement> TaskWith(const QString &Triggers, const QString &Actions)
{
    QString error;
    // Both values go into one arg call, so a percent sign followed by a digit inside Triggers is
    // not taken for a place marker.
    auto root = ParseTaskXmlText(QStringLiteral("<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                                                "<Triggers>%1</Triggers><Actions Context=\"Author\">%2</Actions></Task>")
                                     .arg(Triggers, Actions),
                                 error);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse only
    // records the error and the null tree goes back to the caller.
    EXPECT_TRUE(root) << error.toStdString();
    return root;
}

// A small action that the reader accepts. A task without any Exec is refused, so tests about
// triggers and settings need it too.
const char *kExec = "<Exec><Command>/bin/true</Command></Exec>";

} // namespace

TEST(StoredTaskTest, ReadsAnExportedTaskWithEveryKind)
{
    // The expected local times further down, such as 07:00 for the first start, depend on this
    // zone.
    test::TScopedTimeZone zone("Europe/Berlin");
    QString error;
    auto root = ParseTaskXml(Utf16File(ExportedTask()), error);
    ASSERT_TRUE(root) << error.toStdString();
    TStoredTask stored;
    ASSERT_TRUE(ReadStoredTask(*root, QStringLiteral("\\Velkor\\Nightly"), stored, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(stored.Path, u"\\Velkor\\Nightly");

    // Each of these settings differs from the value that DefaultsOfTheSchema expects for a missing
    // element, so one that was never read would show.
    EXPECT_FALSE(stored.Enabled);
    EXPECT_FALSE(stored.AllowDemandStart);
    EXPECT_FALSE(stored.AllowHardTerminate);
    EXPECT_TRUE(stored.RunIfMissed);
    EXPECT_FALSE(stored.DisallowOnBatteries);
    EXPECT_FALSE(stored.StopOnBatteries);
    EXPECT_TRUE(stored.RunOnlyIfNetwork);
    EXPECT_TRUE(stored.WakeToRun);
    // PT0S is kept as 0 and must not be mixed up with a missing element, which gives 72 hours.
    EXPECT_EQ(stored.ExecutionTimeLimit, 0);
    EXPECT_EQ(stored.Instances, TInstancePolicy::siQueue);
    // The principal of the actions' context, not the first one.
    EXPECT_EQ(stored.UserId, u"HOST\\alice");
    EXPECT_EQ(stored.Logon, TStoredLogon::slPassword);
    EXPECT_TRUE(stored.HighestRunLevel);

    ASSERT_EQ(stored.Actions.size(), 2);
    // Quotes around the whole command and the whole working directory are removed. The arguments
    // keep theirs, since there they mark where one argument ends: without them the path with a
    // space would fall into two.
    EXPECT_EQ(stored.Actions[0].Command, u"/opt/velkor/Velkor");
    EXPECT_EQ(stored.Actions[0].Arguments, u"\"/home/alice/my task.buj\" /prompt:quiet");
    EXPECT_EQ(stored.Actions[0].WorkingDirectory, u"/home/alice/My Tasks");
    EXPECT_EQ(stored.Actions[1].Command, u"/bin/true");
    EXPECT_TRUE(stored.Actions[1].WorkingDirectory.isEmpty());

    ASSERT_EQ(stored.Triggers.size(), 10);
    const TStoredTrigger &time = stored.Triggers[0];
    EXPECT_EQ(time.Kind, TTriggerKind::stTime);
    EXPECT_EQ(time.Id, u"once");
    EXPECT_TRUE(time.Enabled);
    // The written offset counts, not the zone of the test: 10:00 at +05:00 is 05:00 UTC.
    EXPECT_EQ(time.Start.toSecsSinceEpoch(), QDateTime(QDate(2024, 5, 1), QTime(5, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(time.End, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(time.RepInterval, 600);
    EXPECT_EQ(time.RepDuration, 3600);
    EXPECT_TRUE(time.StopAtDurationEnd);
    // P1DT1H is one day and one hour, 86400 + 3600 seconds. This limit belongs to the trigger and
    // is separate from the PT0S of the task.
    EXPECT_EQ(time.ExecutionTimeLimit, 90000);
    EXPECT_EQ(time.RandomDelay, 30);
    EXPECT_EQ(time.Delay, 0);

    const TStoredTrigger &daily = stored.Triggers[1];
    EXPECT_EQ(daily.Kind, TTriggerKind::stDaily);
    EXPECT_EQ(daily.DaysInterval, 3);
    EXPECT_EQ(daily.Start, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // The time of day is also kept as written, because Start can differ from it on a day when the
    // clocks change; see WallClockBoundariesInDaylightSavingChanges.
    EXPECT_EQ(daily.StartClock, QTime(3, 4, 5));
    EXPECT_FALSE(daily.End.isValid());
    EXPECT_EQ(daily.RepInterval, 0);
    EXPECT_EQ(daily.ExecutionTimeLimit, 0);

    const TStoredTrigger &weekly = stored.Triggers[2];
    EXPECT_EQ(weekly.Kind, TTriggerKind::stWeekly);
    EXPECT_FALSE(weekly.Enabled);
    EXPECT_EQ(weekly.WeeksInterval, 2);
    // Bit 0 is Sunday, so Monday is bit 1 and Saturday bit 6, which makes 2 + 64 = 66.
    EXPECT_EQ(weekly.DaysOfWeek, (1u << 1) | (1u << 6));

    const TStoredTrigger &monthly = stored.Triggers[3];
    EXPECT_EQ(monthly.Kind, TTriggerKind::stMonthly);
    // Day n is bit n - 1: days 1, 15 and 31 set bits 0, 14 and 30. Last takes bit 31, the top one,
    // and day 32 adds no bit beyond these.
    EXPECT_EQ(monthly.DaysOfMonth, (1u << 0) | (1u << 14) | (1u << 30) | (1u << 31));
    EXPECT_EQ(monthly.MonthsOfYear, (1u << 0) | (1u << 11));

    const TStoredTrigger &monthlyDow = stored.Triggers[4];
    EXPECT_EQ(monthlyDow.Kind, TTriggerKind::stMonthlyDow);
    // Week n is bit n - 1, so week 2 is bit 1. Last is bit 4, the place after the fourth week.
    EXPECT_EQ(monthlyDow.WeeksOfMonth, (1u << 1) | (1u << 4));
    EXPECT_EQ(monthlyDow.DaysOfWeek, (1u << 0) | (1u << 5));
    EXPECT_EQ(monthlyDow.MonthsOfYear, 1u << 2);

    EXPECT_EQ(stored.Triggers[5].MonthsOfYear, 0xFFFu); // no Months: every month
    EXPECT_EQ(stored.Triggers[5].DaysOfMonth, 1u << 6);

    const TStoredTrigger &logon = stored.Triggers[6];
    EXPECT_EQ(logon.Kind, TTriggerKind::stLogon);
    EXPECT_EQ(logon.LogonUserId, u"HOST\\alice");
    EXPECT_EQ(logon.Delay, 60);
    // Logon triggers are valid without a StartBoundary, and Start stays invalid; a TimeTrigger or
    // CalendarTrigger without one is refused.
    EXPECT_FALSE(logon.Start.isValid());

    EXPECT_EQ(stored.Triggers[7].Kind, TTriggerKind::stBoot);
    EXPECT_EQ(stored.Triggers[7].Delay, 120);

    const TStoredTrigger &wake = stored.Triggers[8];
    // An EventTrigger gets this kind through the query in its Subscription; RefusesWhatCannotRun
    // shows one with another query being refused.
    EXPECT_EQ(wake.Kind, TTriggerKind::stWakeUp);
    EXPECT_EQ(wake.Delay, 30);
    EXPECT_EQ(wake.Start, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));

    EXPECT_EQ(stored.Triggers[9].Kind, TTriggerKind::stRegistration);
    EXPECT_TRUE(stored.Triggers[9].Enabled);

    // What was read drives the calendar: the zoned one-time start keeps its
    // instant and repeats every ten minutes for an hour.
    const QList<QDateTime> starts =
        TriggerStarts(time, QDateTime(QDate(2024, 5, 1), QTime(0, 0)), QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    // An hour of ten-minute steps gives 3600 / 600 = 6 starts, from 07:00 to 07:50. The moment at
    // which the duration ends, 08:00, is not a start any more.
    ASSERT_EQ(starts.size(), 6);
    EXPECT_EQ(starts.first(), QDateTime(QDate(2024, 5, 1), QTime(7, 0)));
    EXPECT_EQ(starts.last(), QDateTime(QDate(2024, 5, 1), QTime(7, 50)));
    // The 5th of January is a Friday too, but only March is allowed. March 2024 begins on a
    // Friday, so its second Friday is the 8th, two days ahead of the second Sunday on the 10th.
    EXPECT_EQ(NextTriggerStart(monthlyDow, QDateTime(QDate(2024, 1, 5), QTime(6, 0))),
              QDateTime(QDate(2024, 3, 8), QTime(6, 0))); // second Friday of March
}

// A task file that says little gets the schema's defaults.
TEST(StoredTaskTest, DefaultsOfTheSchema)
{
    auto root = TaskWith(QString(), QString::fromLatin1(kExec));
    ASSERT_TRUE(root);
    TStoredTask stored;
    stored.Enabled = false; // all of it is replaced
    stored.Triggers << TStoredTrigger();
    QString error;
    ASSERT_TRUE(ReadStoredTask(*root, QStringLiteral("\\T"), stored, error)) << error.toStdString();
    EXPECT_TRUE(stored.Enabled);
    EXPECT_TRUE(stored.Triggers.isEmpty());
    EXPECT_TRUE(stored.AllowDemandStart);
    EXPECT_TRUE(stored.AllowHardTerminate);
    EXPECT_FALSE(stored.RunIfMissed);
    EXPECT_TRUE(stored.DisallowOnBatteries);
    EXPECT_TRUE(stored.StopOnBatteries);
    EXPECT_FALSE(stored.RunOnlyIfNetwork);
    EXPECT_FALSE(stored.WakeToRun);
    EXPECT_EQ(stored.ExecutionTimeLimit, 72 * 3600);
    EXPECT_EQ(stored.Instances, TInstancePolicy::siIgnoreNew);
    EXPECT_EQ(stored.Logon, TStoredLogon::slToken);
    EXPECT_FALSE(stored.HighestRunLevel);
    EXPECT_TRUE(stored.UserId.isEmpty());

    auto withTrigger = TaskWith(QStringLiteral("<CalendarTrigger><StartBoundary>2024-01-01T00:00:00</StartBoundary>"
                                               "<ScheduleByDay><DaysInterval>0</DaysInterval></ScheduleByDay>"
                                               "</CalendarTrigger>"),
                                QString::fromLatin1(kExec));
    ASSERT_TRUE(ReadStoredTask(*withTrigger, QStringLiteral("\\T"), stored, error)) << error.toStdString();
    ASSERT_EQ(stored.Triggers.size(), 1);
    EXPECT_TRUE(stored.Triggers[0].Enabled);
    EXPECT_EQ(stored.Triggers[0].DaysInterval, 1); // 0 days is no interval
    EXPECT_EQ(stored.Triggers[0].RepInterval, 0);
    EXPECT_FALSE(stored.Triggers[0].StopAtDurationEnd);
}

// Files that bind the task namespace to a prefix read the same.
TEST(StoredTaskTest, ReadsPrefixedElementNames)
{
    QString error;
    // Also leaves out what the exported task has: there are no Principals, Actions has no Context,
    // and Settings stand before Triggers. Names have to be matched by the part after the prefix,
    // for triggers, schedules and days alike.
    auto root = ParseTaskXmlText(
        QStringLiteral("<t:Task xmlns:t=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                       "<t:Settings><t:StartWhenAvailable>true</t:StartWhenAvailable></t:Settings>"
                       "<t:Triggers><t:CalendarTrigger><t:StartBoundary>2024-01-01T08:00:00</t:StartBoundary>"
                       "<t:ScheduleByWeek><t:DaysOfWeek><t:Tuesday/></t:DaysOfWeek></t:ScheduleByWeek>"
                       "</t:CalendarTrigger></t:Triggers>"
                       "<t:Actions><t:Exec><t:Command>/bin/echo</t:Command></t:Exec></t:Actions></t:Task>"),
        error);
    ASSERT_TRUE(root) << error.toStdString();
    TStoredTask stored;
    ASSERT_TRUE(ReadStoredTask(*root, QStringLiteral("\\P"), stored, error)) << error.toStdString();
    EXPECT_TRUE(stored.RunIfMissed);
    ASSERT_EQ(stored.Triggers.size(), 1);
    EXPECT_EQ(stored.Triggers[0].Kind, TTriggerKind::stWeekly);
    EXPECT_EQ(stored.Triggers[0].DaysOfWeek, 1u << 2);
    // WeeksInterval is missing in the text and counts as 1, that is every week.
    EXPECT_EQ(stored.Triggers[0].WeeksInterval, 1);
    ASSERT_EQ(stored.Actions.size(), 1);
    EXPECT_EQ(stored.Actions[0].Command, u"/bin/echo");
}

// Start boundaries without zone in the daylight-saving changes: the gap
// runs at its end but later days keep the written time; the repeated hour
// is its first occurrence.
TEST(StoredTaskTest, WallClockBoundariesInDaylightSavingChanges)
{
    // The dates below are the two clock changes of 2024 in Berlin: on 31 March the clock goes from
    // 02:00 to 03:00, on 27 October from 03:00 back to 02:00.
    test::TScopedTimeZone zone("Europe/Berlin");
    auto root = TaskWith(QStringLiteral("<CalendarTrigger><StartBoundary>2024-03-31T02:30:00</StartBoundary>"
                                        "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>"
                                        "<TimeTrigger><StartBoundary>2024-10-27T02:30:00</StartBoundary></TimeTrigger>"),
                         QString::fromLatin1(kExec));
    ASSERT_TRUE(root);
    TStoredTask stored;
    QString error;
    ASSERT_TRUE(ReadStoredTask(*root, QStringLiteral("\\D"), stored, error)) << error.toStdString();
    ASSERT_EQ(stored.Triggers.size(), 2);
    const TStoredTrigger &gap = stored.Triggers[0];
    ASSERT_TRUE(gap.Start.isValid());
    // 02:30 does not exist on this day. The start moves to the end of the gap, 03:00 summer time
    // or 01:00 UTC, and not to 03:30.
    EXPECT_EQ(gap.Start.toUTC(), QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC));
    EXPECT_EQ(gap.StartClock, QTime(2, 30));
    // A start equal to the time given is not returned, so the result is on the next day. It falls
    // at the written 02:30, which is 00:30 UTC in summer time; counting 24 hours on from Start
    // would give 01:00 UTC.
    EXPECT_EQ(NextTriggerStart(gap, gap.Start), QDateTime(QDate(2024, 4, 1), QTime(0, 30), Qt::UTC));

    const TStoredTrigger &repeated = stored.Triggers[1];
    // 02:30 comes twice on this day, at 00:30 UTC in summer time and at 01:30 UTC in winter time;
    // the first is taken.
    EXPECT_EQ(repeated.Start.toUTC(), QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC));
    const QList<QDateTime> starts = TriggerStarts(repeated, QDateTime(QDate(2024, 10, 26), QTime(0, 0)),
                                                  QDateTime(QDate(2024, 10, 28), QTime(0, 0)));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].toUTC(), QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC));
}

// What cannot run here is refused as a whole, with the element named.
TEST(StoredTaskTest, RefusesWhatCannotRun)
{
    const QString exec = QString::fromLatin1(kExec);
    const QString start = QStringLiteral("<StartBoundary>2024-01-01T08:00:00</StartBoundary>");
    // A valid trigger, so that in the rows with an unsupported action or a missing command the
    // actions are the only reason for the refusal.
    const QString daily = QStringLiteral("<CalendarTrigger>%1<ScheduleByDay><DaysInterval>1</DaysInterval>"
                                         "</ScheduleByDay></CalendarTrigger>")
                              .arg(start);
    // An unsupported trigger is refused even if it is disabled and stands beside a valid one, and
    // an unsupported action is refused even after a valid Exec. A command of blanks or of an empty
    // pair of quotes counts as missing. 30 February is written in the right form but is no valid
    // date. An empty EventTrigger gets the same error as one with a foreign query.
    const struct {
        QString Triggers;
        QString Actions;
        const char *Error;
    } cases[] = {
        {QStringLiteral("<IdleTrigger/>"), exec, "The trigger type IdleTrigger is not supported"},
        {daily + QStringLiteral("<SessionStateChangeTrigger><Enabled>false</Enabled><StateChange>SessionLock"
                                "</StateChange></SessionStateChangeTrigger>"),
         exec, "The trigger type SessionStateChangeTrigger is not supported"},
        {QStringLiteral("<WnfStateChangeTrigger/>"), exec, "The trigger type WnfStateChangeTrigger is not supported"},
        {QStringLiteral("<EventTrigger><Subscription>&lt;QueryList&gt;&lt;Query Id=\"0\" Path=\"Application\"&gt;"
                        "&lt;Select Path=\"Application\"&gt;*[System[EventID=1000]]&lt;/Select&gt;&lt;/Query&gt;"
                        "&lt;/QueryList&gt;</Subscription></EventTrigger>"),
         exec, "The event query of the EventTrigger is not supported"},
        {QStringLiteral("<EventTrigger/>"), exec, "The event query of the EventTrigger is not supported"},
        {QStringLiteral("<CalendarTrigger>%1</CalendarTrigger>").arg(start), exec,
         "The schedule element is missing in CalendarTrigger"},
        {QStringLiteral("<CalendarTrigger>%1<ScheduleByYear><DaysOfMonth><Day>1</Day></DaysOfMonth>"
                        "</ScheduleByYear></CalendarTrigger>")
             .arg(start),
         exec, "The trigger type ScheduleByYear is not supported"},
        {QStringLiteral("<TimeTrigger><Enabled>true</Enabled></TimeTrigger>"), exec,
         "The element StartBoundary is missing in TimeTrigger"},
        {QStringLiteral("<CalendarTrigger><ScheduleByDay/></CalendarTrigger>"), exec,
         "The element StartBoundary is missing in CalendarTrigger"},
        {QStringLiteral("<TimeTrigger><StartBoundary>soon</StartBoundary></TimeTrigger>"), exec,
         "The element StartBoundary of TimeTrigger holds no valid date"},
        {QStringLiteral("<TimeTrigger>%1<EndBoundary>2024-02-30T00:00:00</EndBoundary></TimeTrigger>").arg(start),
         exec, "The element EndBoundary of TimeTrigger holds no valid date"},
        {daily, QStringLiteral("<ShowMessage><Title>t</Title><Body>b</Body></ShowMessage>"),
         "The action type ShowMessage is not supported"},
        {daily, exec + QStringLiteral("<SendEmail><Server>mail</Server></SendEmail>"),
         "The action type SendEmail is not supported"},
        {daily, QStringLiteral("<ComHandler><ClassId>{0}</ClassId></ComHandler>"),
         "The action type ComHandler is not supported"},
        {daily, QStringLiteral("<Exec><Arguments>/x</Arguments></Exec>"), "The element Command is missing in Exec"},
        {daily, QStringLiteral("<Exec><Command>  </Command></Exec>"), "The element Command is missing in Exec"},
        {daily, QStringLiteral("<Exec><Command>\"\"</Command></Exec>"), "The element Command is missing in Exec"},
        {daily, QString(), "The element Exec is missing in Actions"},
    };
    for (const auto &c : cases) {
        auto root = TaskWith(c.Triggers, c.Actions);
        // Each row is well-formed XML, so a null tree would mean a mistake in the table, not a
        // refusal by the reader.
        ASSERT_TRUE(root);
        TStoredTask stored;
        QString error;
        EXPECT_FALSE(ReadStoredTask(*root, QStringLiteral("\\R"), stored, error)) << c.Error;
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
    }

    // The tree is built by hand, since TaskWith always makes a Task root.
    TXmlElement other(QStringLiteral("Job"));
    TStoredTask stored;
    QString error;
    EXPECT_FALSE(ReadStoredTask(other, QStringLiteral("\\R"), stored, error));
    EXPECT_EQ(error, u"The element Task is missing");
}

// The wake-up query as written, as an editor may have reflowed it, and
// other wordings of the same two Kernel-Power events; nothing else.
TEST(StoredTaskTest, WakeUpQueries)
{
    const QString standard = QString::fromLatin1(kWakeUpEventQuery);
    QString reflowed = standard;
    reflowed.replace(QStringLiteral("><"), QStringLiteral(">\r\n  <"));
    // The condition on the event is left open at %1, so rows can vary it while provider and path
    // stay valid. Rows that change those use QString(kernel), a copy, because replace alters the
    // string it is called on.
    const QString kernel = QStringLiteral("<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">"
                                          "*[System[Provider[@Name='Microsoft-Windows-Kernel-Power'] and %1]]"
                                          "</Select></Query></QueryList>");
    // Either of the events 107 and 507 is enough, alone or joined by or, and 507 may stand first;
    // letter case, spaces, the kind of quotes and round brackets do not matter. One more event,
    // such as 42, widens the query and is turned down, as are >= and !=. The 1070 guards against
    // comparing only the first digits. The System log and the Kernel-Power provider are both
    // required, and a Suppress element is refused because it takes events out again.
    const struct {
        QString Query;
        bool WakeUp;
    } cases[] = {
        {standard, true},
        {reflowed, true},
        {standard.toUpper(), true},
        {QStringLiteral("  ") + standard + QStringLiteral("\n"), true},
        {kernel.arg(QStringLiteral("EventID=107")), true},
        {kernel.arg(QStringLiteral("(EventID = 507)")), true},
        {kernel.arg(QStringLiteral("(EventID=507 or EventID=107)")), true},
        {QString(kernel).replace(u'\'', u'"').arg(QStringLiteral("EventID=107")), true},
        {kernel.arg(QStringLiteral("(EventID=107 or EventID=42)")), false},
        {kernel.arg(QStringLiteral("EventID=1070")), false},
        {kernel.arg(QStringLiteral("EventID!=107")), false},
        {kernel.arg(QStringLiteral("EventID&gt;=107")), false},
        {kernel.arg(QStringLiteral("Level=2")), false},
        {QString(kernel).replace(QStringLiteral("Kernel-Power"), QStringLiteral("Kernel-General"))
             .arg(QStringLiteral("EventID=107")),
         false},
        {QString(kernel).replace(QStringLiteral("Path=\"System\""), QStringLiteral("Path=\"Application\""))
             .arg(QStringLiteral("EventID=107")),
         false},
        {QStringLiteral("<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[EventID=107]]"
                        "</Select></Query></QueryList>"),
         false},
        {QString(standard).replace(QStringLiteral("</Query>"),
                                   QStringLiteral("<Suppress Path=\"System\">*[System[EventID=507]]</Suppress></Query>")),
         false},
        {QString(), false},
        {QStringLiteral("   "), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWakeUpQuery(c.Query), c.WakeUp) << c.Query.toStdString();
}
