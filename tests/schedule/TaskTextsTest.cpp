/*
 * Checks the English display texts of scheduled tasks: fixed names for enum values, lists spelled
 * out from bit masks, rounded intervals and one-line trigger sentences. The fixture replaces the
 * process-wide format settings before a test and puts the earlier ones back afterwards, so a test
 * may install its own in between. Most tests walk a table of inputs and expected texts. The
 * sentence tests wrap an XML fragment in a whole task definition, let the definition parse it and
 * ask the resulting trigger for its sentence.
 */
#include "schedule/TaskTexts.h"

#include "core/FormatSettings.h"

#include "common/TestUtils.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

// Lets the tables hold plain char literals. QString's comparison does not tell a null string from
// an empty one, so the rows expecting "" accept either.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// English texts and the invariant conventions (short date yyyy/mm/dd).
class TaskTextsTest : public ::testing::Test {
  protected:
    // The copy has to be taken before the invariant settings go in; the other way round, TearDown
    // would restore the invariant ones and leak them into later tests.
    void SetUp() override
    {
        Saved = FormatSettings();
        SetFormatSettings(TFormatSettings::Invariant());
    }
    // GoogleTest also runs this after a failed assertion, so tests that call SetFormatSettings
    // themselves need no cleanup of their own.
    void TearDown() override { SetFormatSettings(Saved); }

    // A definition whose only trigger is the XML given.
    TWinTaskTrigger *Trigger(const char *Xml)
    {
        // The definition is kept in the fixture so that it outlives this call. Assigning a new one
        // destroys the one before, so use a returned trigger before calling Trigger again.
        Task = NewTaskDefinition();
        // The two-argument form of arg fills both places in one pass, so a percent sign with a
        // digit inside Xml would not be taken for a placeholder. The default namespace on the root
        // also covers the fragment, which therefore needs none.
        Task->SetXmlText(QStringLiteral("<Task xmlns=\"%1\"><Triggers>%2</Triggers></Task>")
                             .arg(S(kTaskNamespace), S(Xml)));
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a pointer. A wrong count is therefore reported, and the call below still runs.
        EXPECT_EQ(Task->TriggerCount(), 1);
        return Task->Triggers(0);
    }

    // Constructed with the fixture, hence before SetUp, and destroyed after Task and Saved because
    // members go in reverse order. The variables thus cover the whole test, TearDown included.
    TScopedEnv Env{{"LANGUAGE", "en"}, {"LC_ALL", "C"}};
    TFormatSettings Saved;
    std::unique_ptr<TWinTask> Task;
};

} // namespace

// Goes through the free functions value by value, then asks task, action and trigger objects for
// the same texts, so that the two routes cannot drift apart unnoticed.
TEST_F(TaskTextsTest, FixedTextsOfEveryValue)
{
    using St = TWinTaskStatus;
    const std::pair<St, const char *> status[] = {{St::tsUnknown, "Unknown"}, {St::tsReady, "Ready"},
                                                  {St::tsQueued, "Queued"},   {St::tsRunning, "Running"},
                                                  {St::tsDisabled, "Disabled"}};
    for (const auto &[v, text] : status)
        EXPECT_EQ(StatusText(v), S(text));

    using T = TWinTaskTriggerType;
    // ttMonthly and ttMonthlyDow share one text, so a type cannot be found again from its text.
    const std::pair<T, const char *> triggers[] = {{T::ttEvent, "On an event"},
                                                   {T::ttTime, "One time"},
                                                   {T::ttDaily, "Daily"},
                                                   {T::ttWeekly, "Weekly"},
                                                   {T::ttMonthly, "Monthly"},
                                                   {T::ttMonthlyDow, "Monthly"},
                                                   {T::ttIdle, "On idle"},
                                                   {T::ttRegistration, "On task creation/modification"},
                                                   {T::ttBoot, "At startup"},
                                                   {T::ttLogon, "At log on"},
                                                   {T::ttSessionStateChange, "On session state change"},
                                                   {T::ttCustom, "Custom trigger"}};
    for (const auto &[v, text] : triggers)
        EXPECT_EQ(TriggerTypeText(v), S(text));

    using A = TWinTaskActionType;
    const std::pair<A, const char *> actions[] = {{A::taExec, "Start a program"},
                                                  {A::taCom, "File handler"},
                                                  {A::taMail, "Send an email"},
                                                  {A::taMessage, "Display a message"}};
    for (const auto &[v, text] : actions)
        EXPECT_EQ(ActionTypeText(v), S(text));

    using C = TWinTaskCompatibility;
    // tcAT is the odd one out: it yields a lower-case word where the other levels yield a version.
    const std::pair<C, const char *> levels[] = {{C::tcAT, "deprecated"},
                                                 {C::tcXP, "Version 1.1"},
                                                 {C::tcVista, "Version 1.2"},
                                                 {C::tcWin7, "Version 1.3"},
                                                 {C::tcWin10, "Version 1.4"}};
    for (const auto &[v, text] : levels)
        EXPECT_EQ(CompatibilityText(v), S(text));

    // The objects' own texts.
    auto task = NewTaskDefinition();
    // Nothing has been set yet, so this also pins the default level of a new definition: the text
    // is the one listed for tcWin10.
    EXPECT_EQ(task->CompatibilityAsString(), u"Version 1.4");
    // The text must follow the setting and not stay at what the definition was created with.
    task->Settings()->SetCompatibility(C::tcVista);
    EXPECT_EQ(task->CompatibilityAsString(), u"Version 1.2");
    EXPECT_EQ(task->NewAction(A::taMail)->ActionTypeAsString(), u"Send an email");
    EXPECT_EQ(task->NewTrigger(T::ttMonthlyDow)->TriggerTypeAsString(), u"Monthly");
}

// Each mask lists its set bits from the lowest up, joined by a comma and a blank, and a mask of 0
// gives an empty text. The mask is streamed into the assertion so that a failure names its row.
TEST_F(TaskTextsTest, ListTexts)
{
    // Bit 0 is Sunday. 0x22 has bits 1 and 5 set, giving Monday and Friday; 0x41 has bits 0 and 6,
    // giving Sunday before Saturday.
    const std::pair<int, const char *> days[] = {
        {0, ""}, {1, "Sunday"}, {0x22, "Monday, Friday"}, {0x41, "Sunday, Saturday"},
        {127, "Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday"}};
    for (const auto &[mask, text] : days)
        EXPECT_EQ(DaysOfWeekText(mask), S(text)) << mask;
    // Bits 0 to 3 are the first to fourth week and bit 4 is the last, so 0x11 reads "First, Last".
    const std::pair<int, const char *> weeks[] = {
        {0, ""}, {1, "First"}, {0x11, "First, Last"}, {0x1F, "First, Second, Third, Fourth, Last"}};
    for (const auto &[mask, text] : weeks)
        EXPECT_EQ(WeeksOfMonthText(mask), S(text)) << mask;
    // Day N sits at bit N - 1 and bit 31 means the last day, which is why the type is unsigned:
    // 0x80000000 does not fit a 32-bit int. 0x80004001 has bits 0, 14 and 31, hence 1, 15 and
    // Last, while 0x40000000 is bit 30, the 31st.
    const std::pair<uint32_t, const char *> monthDays[] = {
        {0, ""}, {0x80004001, "1, 15, Last"}, {0x40000000, "31"}, {0x80000000, "Last"}};
    for (const auto &[mask, text] : monthDays)
        EXPECT_EQ(DaysOfMonthText(mask), S(text)) << mask;
    // Bit 0 is January: 0x41 adds bit 6, July, and 0x801 adds bit 11, December.
    const std::pair<int, const char *> months[] = {{0, ""}, {0x41, "January, July"}, {0x801, "January, December"}};
    for (const auto &[mask, text] : months)
        EXPECT_EQ(MonthsText(mask), S(text)) << mask;

    // Seconds are cut off, not rounded: 08:05:59 stays 08:05.
    EXPECT_EQ(TimeText(EncodeDateTime(2024, 5, 6, 8, 5, 59, 0)), u"08:05");
    // The singular is for exactly 1. Zero takes the plural form, with the count put in place of
    // %u.
    EXPECT_EQ(SingularPluralText(S("one file"), S("%u files"), 1), u"one file");
    EXPECT_EQ(SingularPluralText(S("one file"), S("%u files"), 0), u"0 files");
    EXPECT_EQ(SingularPluralText(S("one file"), S("%u files"), 12), u"12 files");

    // Month names are the locale's; day names those of the program's
    // language, whatever the locale says.
    TFormatSettings fs = TFormatSettings::Invariant();
    // Sunday comes first, as in the weekday mask. None of these names may turn up in the day text
    // checked below.
    fs.LongDayNames = QStringList({S("So"), S("Mo"), S("Di"), S("Mi"), S("Do"), S("Fr"), S("Sa")});
    // January alone is renamed, so mask 0x3 shows the replaced name next to the untouched
    // February.
    fs.LongMonthNames[0] = S("Januar");
    SetFormatSettings(fs);
    EXPECT_EQ(DaysOfWeekText(0x22), u"Monday, Friday");
    EXPECT_EQ(MonthsText(0x3), u"Januar, February");
}

// The text uses the largest unit that fits at least once and drops the remainder. A count of one
// leaves the number out, and 0 falls through to seconds.
TEST_F(TaskTextsTest, IntervalTexts)
{
    // 119 s is one minute and a rest of 59, so "every minute"; 5400 s is an hour and a half, so
    // "every hour"; 86399 s is one second short of a day and reads as 23 hours; 90000 s is 25
    // hours and reads as a day.
    const std::pair<int64_t, const char *> cases[] = {
        {0, "every 0 seconds"},     {1, "every second"},        {59, "every 59 seconds"},
        {60, "every minute"},       {119, "every minute"},      {1800, "every 30 minutes"},
        {3600, "every hour"},       {5400, "every hour"},       {7200, "every 2 hours"},
        {86399, "every 23 hours"},  {86400, "every day"},       {129600, "every day"},
        {172800, "every 2 days"},   {90000, "every day"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(IntervalText(seconds), S(text)) << seconds;
}

// One sentence per trigger, with the edge cases of each form.
TEST_F(TaskTextsTest, TriggerSentences)
{
    // Repetitions go through the same rounding as IntervalText: PT90M is 5400 s and reads "every
    // hour", PT36H is 129600 s and reads "every day". A repetition without a duration counts as 0
    // seconds and says so. A day interval of -3 reads like 1, and a missing week interval reads
    // "every week".
    const struct {
        const char *Xml;
        // "Unknown" is the expected answer for session changes, for the unrecognised trigger
        // element and for a calendar trigger that has no schedule inside.
        const char *Sentence;
    } cases[] = {
        // Daily: interval 1 says nothing of its repetition.
        {"<CalendarTrigger><Repetition><Interval>PT1H</Interval></Repetition>"
         "<StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every day"},
        {"<CalendarTrigger><StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>-3</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every day"},
        {"<CalendarTrigger><Repetition><Interval>PT30M</Interval><Duration>PT8H</Duration></Repetition>"
         "<StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every 3 days - After triggered, repeat every 30 minutes for a duration of every 8 hours"},
        {"<CalendarTrigger><Repetition><Interval>PT90M</Interval><Duration>PT36H</Duration></Repetition>"
         "<StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>2</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every 2 days - After triggered, repeat every hour for a duration of every day"},
        // An indefinite duration.
        {"<CalendarTrigger><Repetition><Interval>PT5M</Interval></Repetition>"
         "<StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>2</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every 2 days - After triggered, repeat every 5 minutes for a duration of every 0 seconds"},
        {"<CalendarTrigger><StartBoundary>2024-05-06T06:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>2</DaysInterval></ScheduleByDay></CalendarTrigger>",
         "At 06:00 every 2 days"},
        // Weekly.
        {"<CalendarTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary>"
         "<ScheduleByWeek><WeeksInterval>2</WeeksInterval><DaysOfWeek><Monday/><Friday/></DaysOfWeek>"
         "</ScheduleByWeek></CalendarTrigger>",
         "At 08:30 every Monday, Friday of every 2 weeks, starting 2024/05/06"},
        {"<CalendarTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary>"
         "<ScheduleByWeek><DaysOfWeek><Sunday/></DaysOfWeek></ScheduleByWeek></CalendarTrigger>",
         "At 08:30 every Sunday of every week, starting 2024/05/06"},
        // Monthly.
        {"<CalendarTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary>"
         "<ScheduleByMonth><DaysOfMonth><Day>1</Day><Day>15</Day><Day>Last</Day></DaysOfMonth>"
         "<Months><January/><July/></Months></ScheduleByMonth></CalendarTrigger>",
         "At 08:30 on 1, 15, Last of January, July, starting 2024/05/06"},
        {"<CalendarTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary>"
         "<ScheduleByMonthDayOfWeek><Weeks><Week>1</Week><Week>Last</Week></Weeks>"
         "<DaysOfWeek><Monday/></DaysOfWeek><Months><March/></Months></ScheduleByMonthDayOfWeek></CalendarTrigger>",
         "Runs on the First, Last Monday, each March starting 2024/05/06"},
        // Once.
        {"<TimeTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary></TimeTrigger>", "At 08:30 on 2024/05/06"},
        // Events, boot and logon name their start only when they have one.
        {"<EventTrigger><Subscription>q</Subscription></EventTrigger>", "On an event"},
        {"<EventTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary></EventTrigger>",
         "On an event, starting at 08:30 on 2024/05/06"},
        {"<BootTrigger/>", "At system startup"},
        {"<BootTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary></BootTrigger>",
         "At system startup, starting at 08:30 on 2024/05/06"},
        {"<LogonTrigger/>", "At logon of any user"},
        {"<LogonTrigger><UserId>eva</UserId><StartBoundary>2024-05-06T08:30:00</StartBoundary></LogonTrigger>",
         "At logon of eva, starting at 08:30 on 2024/05/06"},
        {"<IdleTrigger/>", "When computer is idle"},
        {"<RegistrationTrigger/>", "When task is created or modified"},
        {"<SessionStateChangeTrigger><StateChange>SessionLock</StateChange></SessionStateChangeTrigger>", "Unknown"},
        {"<WnfStateChangeTrigger/>", "Unknown"},
        {"<CalendarTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary></CalendarTrigger>", "Unknown"},
    };
    // The pointer from Trigger is used up within the statement, before the next pass replaces the
    // task it belongs to.
    for (const auto &c : cases)
        EXPECT_EQ(Trigger(c.Xml)->TriggerString(), S(c.Sentence)) << c.Xml;

    // A trigger without a sentence of its own still has a type text, even when its StateChange is
    // absent.
    EXPECT_EQ(Trigger("<SessionStateChangeTrigger/>")->TriggerTypeAsString(), u"On session state change");
    EXPECT_EQ(Trigger("<WnfStateChangeTrigger/>")->TriggerTypeAsString(), u"Custom trigger");
}

// The short date is the locale's.
TEST_F(TaskTextsTest, SentencesUseTheLocaleDate)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    // Day and month swap places against the fixture's format, so 6 May must come out as 06.05.2024
    // instead of 2024/05/06.
    fs.ShortDateFormat = S("dd.mm.yyyy");
    fs.DateSeparator = QLatin1Char('.');
    SetFormatSettings(fs);
    EXPECT_EQ(Trigger("<TimeTrigger><StartBoundary>2024-05-06T08:30:00</StartBoundary></TimeTrigger>")
                  ->TriggerString(),
              u"At 08:30 on 06.05.2024");
}
