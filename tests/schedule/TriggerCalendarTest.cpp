/*
 * Checks when stored triggers start: one-time, daily, weekly and monthly calendars, repetitions,
 * end boundaries and daylight-saving changes. A table gives a trigger, a window and the expected
 * starts as text; TriggerStarts answers for the window at once, NextTriggerStart one start at a
 * time, and both must agree with the table. Times without a zone designator are read in the
 * process's time zone, so a test has to set the zone before it builds a trigger or a window.
 * Further tests cover the window's edges, the cost of sparse masks and the wall-clock conversion
 * underneath.
 */
#include "schedule/IsoTime.h"
#include "schedule/StoredTask.h"

#include "common/TestUtils.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vl;

namespace {

// A start as local wall clock with its offset in hours, so the two runs of
// a repeated hour look different.
QString Show(const QDateTime &Value)
{
    const QDateTime local = Value.toLocalTime();
    // The offset is divided down to whole hours, which suffices for the two zones used here: 7200
    // s shows as +2. On 27 October 2024 in Berlin, 02:30 thus appears once as +2 and an hour later
    // as +1.
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QString::asprintf("%+d", local.offsetFromUtc() / 3600);
}

QStringList Texts(const std::vector<const char *> &Values)
{
    QStringList texts;
    for (const char *value : Values)
        texts << QString::fromLatin1(value);
    return texts;
}

// Comparing texts instead of QDateTime values makes a failure print readable starts, and it also
// checks the offset, which two equal instants would not reveal.
QStringList ShowAll(const QList<QDateTime> &Values)
{
    QStringList texts;
    for (const QDateTime &value : Values)
        texts << Show(value);
    return texts;
}

// A local wall clock, or an instant when the text has a zone designator.
QDateTime At(const char *Iso)
{
    return IsoToQDateTime(QString::fromLatin1(Iso));
}

// Set runs last, so it sees Kind and Start filled in and may override them. Left out, it is an
// empty function, which must not be called; hence the test before the call.
TStoredTrigger Make(TTriggerKind Kind, const char *Start, const std::function<void(TStoredTrigger &)> &Set = {})
{
    TStoredTrigger trigger;
    trigger.Kind = Kind;
    trigger.Start = At(Start);
    if (Set)
        Set(trigger);
    return trigger;
}

// Bit 0 is Sunday here and January in the line below. Days and months that no case needs are not
// named.
constexpr uint32_t Sun = 1u << 0, Mon = 1u << 1, Wed = 1u << 3, Fri = 1u << 5, Sat = 1u << 6;
constexpr uint32_t Jan = 1u << 0, Feb = 1u << 1, Apr = 1u << 3, Jun = 1u << 5, Sep = 1u << 8, Nov = 1u << 10;
// N runs from 1 to 31. Day(31) is bit 30, which leaves bit 31 free for LastDay; an N of 0 would
// shift by a negative count, which is undefined.
constexpr uint32_t Day(int N) { return 1u << (N - 1); }
constexpr uint32_t LastDay = 1u << 31;
// Meant for 1 to 4: Week(5) would be bit 4, the same as LastWeek, so a fifth week cannot be asked
// for separately from the last.
constexpr uint32_t Week(int N) { return 1u << (N - 1); }
constexpr uint32_t LastWeek = 1u << 4;

// One row of the calendar table. Trigger already holds converted times, whereas the window stays
// text until the test converts it, so both steps must happen under the same zone.
struct TCalendarCase {
    const char *Name;
    TStoredTrigger Trigger;
    // Excluded from the window: a start exactly at this time does not count, as the second row of
    // the table shows.
    const char *After;
    const char *Until;
    // Written in the form Show produces and in ascending order, since the lists are compared
    // element by element.
    std::vector<const char *> Starts; // every start in (After, Until]
};

// Builds the table anew on each call instead of keeping it static, because Make converts the start
// boundaries through the current time zone. Call it after the zone is set, or the expected offsets
// will not match.
std::vector<TCalendarCase> CalendarCases()
{
    using K = TTriggerKind;
    // Intervals count from the start's own day or week, not from the window. Start on Wednesday 31
    // January with every 2 weeks: that week begins on Sunday 28 January, so Friday 2 February
    // runs, the week of the 4th is skipped, and the 12th and 16th run. A repetition's duration is
    // exclusive: 2 s for 7 s gives offsets 0, 2, 4 and 6, while 3600 s for 7200 s gives 0 and 3600
    // but not 7200. Repetitions add elapsed time; calendar starts keep the wall clock, so a daily
    // 10:00 moves from +1 to +2.
    return {
        {"time: its one start", Make(K::stTime, "2024-05-01T10:00:00"), "2024-01-01T00:00:00",
         "2034-01-01T00:00:00", {"2024-05-01 10:00:00+2"}},
        {"time: nothing at or after its start", Make(K::stTime, "2024-05-01T10:00:00"), "2024-05-01T10:00:00",
         "2034-01-01T00:00:00", {}},
        {"daily: every 3 days across Feb 29", Make(K::stDaily, "2024-02-27T10:00:00", [](auto &t) { t.DaysInterval = 3; }),
         "2024-02-01T00:00:00", "2024-03-08T00:00:00",
         {"2024-02-27 10:00:00+1", "2024-03-01 10:00:00+1", "2024-03-04 10:00:00+1", "2024-03-07 10:00:00+1"}},
        {"daily: counted from the start date, not from After",
         Make(K::stDaily, "2024-02-27T10:00:00", [](auto &t) { t.DaysInterval = 3; }), "2024-03-02T00:00:00",
         "2024-03-05T00:00:00", {"2024-03-04 10:00:00+1"}},
        {"daily: the time of day stays across spring forward", Make(K::stDaily, "2024-03-30T10:00:00"),
         "2024-03-30T00:00:00", "2024-04-01T12:00:00",
         {"2024-03-30 10:00:00+1", "2024-03-31 10:00:00+2", "2024-04-01 10:00:00+2"}},
        {"weekly: every 2 weeks on Monday and Friday",
         Make(K::stWeekly, "2024-01-31T08:00:00", [](auto &t) { t.WeeksInterval = 2; t.DaysOfWeek = Mon | Fri; }),
         "2024-01-01T00:00:00", "2024-03-02T00:00:00",
         {"2024-02-02 08:00:00+1", "2024-02-12 08:00:00+1", "2024-02-16 08:00:00+1", "2024-02-26 08:00:00+1",
          "2024-03-01 08:00:00+1"}},
        // The Sunday after a Saturday start begins the second week, which
        // does not run; weeks beginning Monday would run it.
        {"weekly: weeks begin on Sunday",
         Make(K::stWeekly, "2024-02-03T08:00:00", [](auto &t) { t.WeeksInterval = 2; t.DaysOfWeek = Sun | Sat; }),
         "2024-01-01T00:00:00", "2024-02-25T23:00:00",
         {"2024-02-03 08:00:00+1", "2024-02-11 08:00:00+1", "2024-02-17 08:00:00+1", "2024-02-25 08:00:00+1"}},
        {"weekly: every 3 weeks, asked long after the start",
         Make(K::stWeekly, "2024-01-01T06:00:00", [](auto &t) { t.WeeksInterval = 3; t.DaysOfWeek = Mon; }),
         "2025-06-01T00:00:00", "2025-06-30T23:00:00", {"2025-06-09 06:00:00+2", "2025-06-30 06:00:00+2"}},
        {"monthly: day 31 and the last day",
         Make(K::stMonthly, "2024-01-15T09:00:00", [](auto &t) { t.DaysOfMonth = Day(31) | LastDay; t.MonthsOfYear = 0xFFF; }),
         "2024-01-01T00:00:00", "2024-06-01T00:00:00",
         {"2024-01-31 09:00:00+1", "2024-02-29 09:00:00+1", "2024-03-31 09:00:00+2", "2024-04-30 09:00:00+2",
          "2024-05-31 09:00:00+2"}},
        {"monthly: day 31 of 30-day months never runs",
         Make(K::stMonthly, "2024-01-15T09:00:00",
              [](auto &t) { t.DaysOfMonth = Day(31); t.MonthsOfYear = Apr | Jun | Sep | Nov; }),
         "2024-01-01T00:00:00", "2040-01-01T00:00:00", {}},
        {"monthly: February 29 in leap years only",
         Make(K::stMonthly, "2024-03-01T09:00:00", [](auto &t) { t.DaysOfMonth = Day(29); t.MonthsOfYear = Feb; }),
         "2024-03-01T00:00:00", "2033-01-01T00:00:00", {"2028-02-29 09:00:00+1", "2032-02-29 09:00:00+1"}},
        {"monthly: months of the mask from the start's month on",
         Make(K::stMonthly, "2024-03-15T12:00:00", [](auto &t) { t.DaysOfMonth = Day(1); t.MonthsOfYear = Jan | Jun; }),
         "2024-01-01T00:00:00", "2025-07-01T00:00:00",
         {"2024-06-01 12:00:00+2", "2025-01-01 12:00:00+1", "2025-06-01 12:00:00+2"}},
        {"monthly on weekdays: first and last Monday",
         Make(K::stMonthlyDow, "2024-01-01T07:00:00",
              [](auto &t) { t.WeeksOfMonth = Week(1) | LastWeek; t.DaysOfWeek = Mon; t.MonthsOfYear = Jan | Feb; }),
         "2023-12-01T00:00:00", "2025-01-10T00:00:00",
         {"2024-01-01 07:00:00+1", "2024-01-29 07:00:00+1", "2024-02-05 07:00:00+1", "2024-02-26 07:00:00+1",
          "2025-01-06 07:00:00+1"}},
        {"monthly on weekdays: fourth and last Monday on one day run once",
         Make(K::stMonthlyDow, "2024-02-01T07:00:00",
              [](auto &t) { t.WeeksOfMonth = Week(4) | LastWeek; t.DaysOfWeek = Mon; t.MonthsOfYear = Feb; }),
         "2024-01-01T00:00:00", "2025-03-01T00:00:00", {"2024-02-26 07:00:00+1", "2025-02-24 07:00:00+1"}},
        {"monthly on weekdays: a fifth Wednesday is no fourth",
         Make(K::stMonthlyDow, "2024-01-01T07:00:00",
              [](auto &t) { t.WeeksOfMonth = Week(4); t.DaysOfWeek = Wed; t.MonthsOfYear = Jan; }),
         "2024-01-01T00:00:00", "2024-12-31T00:00:00", {"2024-01-24 07:00:00+1"}},
        {"monthly on weekdays: the last Friday, not the one a week before",
         Make(K::stMonthlyDow, "2024-05-01T07:00:00",
              [](auto &t) { t.WeeksOfMonth = LastWeek; t.DaysOfWeek = Fri; t.MonthsOfYear = 0xFFF; }),
         "2024-05-01T00:00:00", "2024-06-30T00:00:00", {"2024-05-31 07:00:00+2", "2024-06-28 07:00:00+2"}},
        {"monthly on weekdays: second Sunday and Friday",
         Make(K::stMonthlyDow, "2024-03-01T07:00:00",
              [](auto &t) { t.WeeksOfMonth = Week(2); t.DaysOfWeek = Sun | Fri; t.MonthsOfYear = 0xFFF; }),
         "2024-03-01T00:00:00", "2024-04-30T00:00:00",
         {"2024-03-08 07:00:00+1", "2024-03-10 07:00:00+1", "2024-04-12 07:00:00+2", "2024-04-14 07:00:00+2"}},
        {"end boundary: a start on it runs",
         Make(K::stDaily, "2024-01-01T10:00:00", [](auto &t) { t.End = At("2024-01-03T10:00:00"); }),
         "2023-12-31T00:00:00", "2024-02-01T00:00:00",
         {"2024-01-01 10:00:00+1", "2024-01-02 10:00:00+1", "2024-01-03 10:00:00+1"}},
        {"end boundary: none after it",
         Make(K::stDaily, "2024-01-01T10:00:00", [](auto &t) { t.End = At("2024-01-03T09:59:59"); }),
         "2023-12-31T00:00:00", "2024-02-01T00:00:00", {"2024-01-01 10:00:00+1", "2024-01-02 10:00:00+1"}},
        {"repetition: PT2S for PT7S",
         Make(K::stTime, "2024-06-01T12:00:00", [](auto &t) { t.RepInterval = 2; t.RepDuration = 7; }),
         "2024-06-01T00:00:00", "2024-06-02T00:00:00",
         {"2024-06-01 12:00:00+2", "2024-06-01 12:00:02+2", "2024-06-01 12:00:04+2", "2024-06-01 12:00:06+2"}},
        {"repetition: asked in the middle",
         Make(K::stTime, "2024-06-01T12:00:00", [](auto &t) { t.RepInterval = 2; t.RepDuration = 7; }),
         "2024-06-01T12:00:03", "2024-06-02T00:00:00", {"2024-06-01 12:00:04+2", "2024-06-01 12:00:06+2"}},
        {"repetition: the duration's end is outside",
         Make(K::stDaily, "2024-06-01T12:00:00", [](auto &t) { t.RepInterval = 3600; t.RepDuration = 7200; }),
         "2024-06-01T00:00:00", "2024-06-02T12:30:00",
         {"2024-06-01 12:00:00+2", "2024-06-01 13:00:00+2", "2024-06-02 12:00:00+2"}},
        {"repetition: without duration until the next calendar start",
         Make(K::stDaily, "2024-06-01T22:00:00", [](auto &t) { t.RepInterval = 5 * 3600; }),
         "2024-06-01T00:00:00", "2024-06-02T22:00:00",
         {"2024-06-01 22:00:00+2", "2024-06-02 03:00:00+2", "2024-06-02 08:00:00+2", "2024-06-02 13:00:00+2",
          "2024-06-02 18:00:00+2", "2024-06-02 22:00:00+2"}},
        {"repetition: without duration until the end boundary",
         Make(K::stTime, "2024-06-01T12:00:00",
              [](auto &t) { t.RepInterval = 3600; t.End = At("2024-06-01T14:30:00"); }),
         "2024-06-01T00:00:00", "2024-06-03T00:00:00",
         {"2024-06-01 12:00:00+2", "2024-06-01 13:00:00+2", "2024-06-01 14:00:00+2"}},
        {"repetition: real time across fall back",
         Make(K::stTime, "2024-10-27T00:30:00", [](auto &t) { t.RepInterval = 3600; t.RepDuration = 4 * 3600; }),
         "2024-10-26T00:00:00", "2024-10-28T00:00:00",
         {"2024-10-27 00:30:00+2", "2024-10-27 01:30:00+2", "2024-10-27 02:30:00+2", "2024-10-27 02:30:00+1"}},
        {"daylight saving: a start in the gap runs at its end", Make(K::stDaily, "2024-03-30T02:30:00"),
         "2024-03-29T00:00:00", "2024-04-01T12:00:00",
         {"2024-03-30 02:30:00+1", "2024-03-31 03:00:00+2", "2024-04-01 02:30:00+2"}},
        {"daylight saving: a start boundary in the gap", Make(K::stDaily, "2024-03-31T02:30:00"),
         "2024-03-29T00:00:00", "2024-04-01T12:00:00", {"2024-03-31 03:00:00+2", "2024-04-01 02:30:00+2"}},
        {"daylight saving: the repeated hour runs once", Make(K::stDaily, "2024-10-26T02:30:00"),
         "2024-10-25T00:00:00", "2024-10-28T12:00:00",
         {"2024-10-26 02:30:00+2", "2024-10-27 02:30:00+2", "2024-10-28 02:30:00+1"}},
        {"zone: a zoned start keeps its instant", Make(K::stTime, "2024-05-01T10:00:00+05:00"),
         "2024-05-01T00:00:00", "2024-05-02T00:00:00", {"2024-05-01 07:00:00+2"}},
        {"zone: recurring starts keep the local time of day of a zoned start",
         Make(K::stDaily, "2024-03-30T10:00:00+05:00"), "2024-03-29T00:00:00", "2024-04-01T00:00:00",
         {"2024-03-30 06:00:00+1", "2024-03-31 06:00:00+2"}},
        {"disabled: no start", Make(K::stDaily, "2024-01-01T10:00:00", [](auto &t) { t.Enabled = false; }),
         "2023-12-31T00:00:00", "2024-02-01T00:00:00", {}},
        {"empty weekday mask: no start", Make(K::stWeekly, "2024-01-01T10:00:00"), "2023-12-31T00:00:00",
         "2025-02-01T00:00:00", {}},
    };
}

} // namespace

// Every start in a window, both through TriggerStarts and by following
// NextTriggerStart from start to start.
TEST(TriggerCalendarTest, StartsOfEachKind)
{
    // Has to stand before the loop: CalendarCases and At both read the zone when they run.
    test::TScopedTimeZone zone("Europe/Berlin");
    for (const TCalendarCase &c : CalendarCases()) {
        SCOPED_TRACE(c.Name);
        const QDateTime after = At(c.After);
        const QDateTime until = At(c.Until);
        EXPECT_EQ(ShowAll(TriggerStarts(c.Trigger, after, until)), Texts(c.Starts));

        QStringList followed;
        QDateTime at = after;
        // Allows one step more than there are expected starts, so a surplus start shows up in the
        // comparison, while a function that kept returning starts inside the window could not loop
        // forever.
        for (size_t i = 0; i <= c.Starts.size(); ++i) {
            // Feeding each result back in works because the search excludes the time it is given;
            // were it included, the same start would come back each time.
            at = NextTriggerStart(c.Trigger, at);
            // NextTriggerStart knows nothing of the window's end. A start later than until is a
            // valid answer, but it belongs outside the list.
            if (!at.isValid() || at > until)
                break;
            followed << Show(at);
        }
        EXPECT_EQ(followed, Texts(c.Starts));
    }
}

// Until is included, Max is kept, After is excluded to the millisecond.
TEST(TriggerCalendarTest, WindowBounds)
{
    test::TScopedTimeZone zone("Europe/Berlin");
    const TStoredTrigger daily = Make(TTriggerKind::stDaily, "2024-01-01T10:00:00");
    // Both edges fall on a start: 1 January at 10:00 equals After and is left out, 3 January at
    // 10:00 equals Until and is kept.
    EXPECT_EQ(ShowAll(TriggerStarts(daily, At("2024-01-01T10:00:00"), At("2024-01-03T10:00:00"))),
              Texts({"2024-01-02 10:00:00+1", "2024-01-03 10:00:00+1"}));
    // The window holds 366 starts, one for each day of 2024, so the 3 can come only from the
    // limit. A limit of 0 must give an empty list and not mean unlimited.
    EXPECT_EQ(TriggerStarts(daily, At("2024-01-01T00:00:00"), At("2025-01-01T00:00:00"), 3).size(), 3);
    EXPECT_TRUE(TriggerStarts(daily, At("2024-01-01T00:00:00"), At("2025-01-01T00:00:00"), 0).isEmpty());
    // A window whose end lies before its beginning is empty rather than an error.
    EXPECT_TRUE(TriggerStarts(daily, At("2024-02-01T00:00:00"), At("2024-01-01T00:00:00")).isEmpty());

    // Half a second past 10:00 the start of that day is gone, so the next is a day later. One
    // millisecond before 10:00 it is still ahead. Cutting the time down to seconds would get the
    // first of these wrong.
    QDateTime justAfter = At("2024-01-02T10:00:00").addMSecs(500);
    EXPECT_EQ(Show(NextTriggerStart(daily, justAfter)), u"2024-01-03 10:00:00+1");
    QDateTime justBefore = At("2024-01-02T10:00:00").addMSecs(-1);
    EXPECT_EQ(Show(NextTriggerStart(daily, justBefore)), u"2024-01-02 10:00:00+1");
    // An invalid time to search from gives an invalid result, not the trigger's first start.
    EXPECT_FALSE(NextTriggerStart(daily, QDateTime()).isValid());
}

// These kinds are given a start boundary on purpose: having one must not make them run by the
// calendar.
TEST(TriggerCalendarTest, EventTriggersHaveNoCalendarStarts)
{
    test::TScopedTimeZone zone("Europe/Berlin");
    for (const TTriggerKind kind : {TTriggerKind::stLogon, TTriggerKind::stBoot, TTriggerKind::stWakeUp,
                                    TTriggerKind::stRegistration}) {
        const TStoredTrigger trigger = Make(kind, "2024-01-01T10:00:00");
        EXPECT_FALSE(NextTriggerStart(trigger, At("2023-01-01T00:00:00")).isValid()) << int(kind);
        EXPECT_TRUE(TriggerStarts(trigger, At("2023-01-01T00:00:00"), At("2030-01-01T00:00:00")).isEmpty());
    }
    // A default-constructed trigger has no start to count from, so there is nothing to return.
    EXPECT_FALSE(NextTriggerStart(TStoredTrigger(), At("2023-01-01T00:00:00")).isValid()); // no start boundary
}

// Masks that match seldom or never, a far end boundary and many starts: the
// calendar walks days, not seconds, and gives up ten years ahead. The bound
// is loose; walking seconds would take hours.
TEST(TriggerCalendarTest, SparseMasksAreFast)
{
    test::TScopedTimeZone zone("Europe/Berlin");
    QElapsedTimer timer;
    // Started before the first search so that the limit at the end covers all the work of this
    // test together.
    timer.start();
    // February has neither a 30th nor a 31st, so no date matches although the end boundary is
    // centuries away. Without a limit on the search, each call would walk up to the year 2999.
    const TStoredTrigger never = Make(TTriggerKind::stMonthly, "2024-01-01T09:00:00", [](auto &t) {
        t.DaysOfMonth = Day(30) | Day(31);
        t.MonthsOfYear = Feb;
        t.End = At("2999-01-01T00:00:00");
    });
    QDateTime after = At("2024-01-01T00:00:00");
    // Steps of 17 days move the starting point through a little over nine years, so the fruitless
    // search begins at many different dates and must give up from each of them.
    for (int i = 0; i < 200; ++i, after = after.addDays(17))
        ASSERT_FALSE(NextTriggerStart(never, after).isValid());

    // Combines a rare date with a dense repetition: one matching day in four years or more, then a
    // start each minute for 86400 s.
    const TStoredTrigger leap = Make(TTriggerKind::stMonthly, "2024-01-01T09:00:00", [](auto &t) {
        t.DaysOfMonth = Day(29);
        t.MonthsOfYear = Feb;
        t.RepInterval = 60;
        t.RepDuration = 86400;
        t.End = At("2999-01-01T00:00:00");
    });
    // A leap day's minutes for a day; 2100 is no leap year.
    EXPECT_EQ(Show(NextTriggerStart(leap, At("2097-01-01T00:00:00"))), u"2104-02-29 09:00:00+1");
    // No limit is passed, so the default applies and the list stops at 1000. The repetitions of 29
    // February 2024 ended on 1 March at 09:00, before this window opens, which makes 2028 the
    // first year found.
    const QList<QDateTime> minutes = TriggerStarts(leap, At("2024-03-02T00:00:00"), At("2999-01-01T00:00:00"));
    // Stops the test if the list is short, as first and last need a non-empty one.
    ASSERT_EQ(minutes.size(), 1000);
    EXPECT_EQ(Show(minutes.first()), u"2028-02-29 09:00:00+1");
    // The thousandth start is 999 minutes after the first: 16 hours 39 minutes past 09:00 is 01:39
    // on the next day.
    EXPECT_EQ(Show(minutes.last()), u"2028-03-01 01:39:00+1");

    // Repeats each second without a duration, so each day's repetition runs up to the next
    // calendar start. The window lies 34 years after the start boundary and holds 86400 starts, of
    // which the default limit keeps 1000.
    const TStoredTrigger daily = Make(TTriggerKind::stDaily, "1990-01-01T09:00:00", [](auto &t) { t.RepInterval = 1; });
    EXPECT_EQ(TriggerStarts(daily, At("2024-05-01T09:00:00"), At("2024-05-02T09:00:00")).size(), 1000);
    EXPECT_LT(timer.elapsed(), 5000);
}

// Wall clocks in the two daylight-saving changes of a year.
TEST(TriggerCalendarTest, LocalWallClockTime)
{
    // The expected values are in UTC, where no hour is missing or repeated, so the two readings of
    // an ambiguous wall clock stay distinct.
    test::TScopedTimeZone zone("Europe/Berlin");
    const struct {
        QDate Date;
        QTime Time;
        // In the gap on 31 March, 02:00 and 02:59:59 both give 01:00Z, the same instant as 03:00:
        // the time is moved to the end of the gap, not shifted by an hour. On 27 October 02:30
        // exists twice, at 00:30Z and 01:30Z, and the earlier is taken. By 03:00 the offset is
        // back to +1, hence 02:00Z.
        const char *Utc;
    } cases[] = {
        {{2024, 1, 15}, {8, 30}, "2024-01-15T07:30:00Z"},
        {{2024, 7, 15}, {8, 30, 5}, "2024-07-15T06:30:05Z"},
        {{2024, 3, 31}, {2, 0}, "2024-03-31T01:00:00Z"},   // gap: its end
        {{2024, 3, 31}, {2, 59, 59}, "2024-03-31T01:00:00Z"},
        {{2024, 3, 31}, {3, 0}, "2024-03-31T01:00:00Z"},
        {{2024, 3, 31}, {1, 59, 59}, "2024-03-31T00:59:59Z"},
        {{2024, 10, 27}, {2, 0}, "2024-10-27T00:00:00Z"},  // repeated: the first
        {{2024, 10, 27}, {2, 30}, "2024-10-27T00:30:00Z"},
        {{2024, 10, 27}, {3, 0}, "2024-10-27T02:00:00Z"},
    };
    for (const auto &c : cases) {
        const QDateTime value = LocalWallClockTime(c.Date, c.Time);
        ASSERT_TRUE(value.isValid()) << c.Utc;
        EXPECT_EQ(value.toUTC().toString(Qt::ISODate), QString::fromLatin1(c.Utc));
    }
    // 30 February is no date and a default QTime is null; either one makes the result invalid
    // instead of being adjusted to a nearby value.
    EXPECT_FALSE(LocalWallClockTime(QDate(2024, 2, 30), QTime(1, 0)).isValid());
    EXPECT_FALSE(LocalWallClockTime(QDate(2024, 2, 1), QTime()).isValid());
}

// Another zone's changes: the rules follow TZ, not a fixed table.
TEST(TriggerCalendarTest, FollowsTheProcessZone)
{
    // New York changes on 10 March 2024, three weeks before Berlin, so 02:30 falls into its gap
    // that day and runs at 03:00 with offset -4. The day after is back at 02:30: each start is
    // taken from the trigger's own time of day, not from the start before it.
    test::TScopedTimeZone zone("America/New_York");
    const TStoredTrigger daily = Make(TTriggerKind::stDaily, "2024-03-09T02:30:00");
    EXPECT_EQ(ShowAll(TriggerStarts(daily, At("2024-03-09T00:00:00"), At("2024-03-11T12:00:00"))),
              Texts({"2024-03-09 02:30:00-5", "2024-03-10 03:00:00-4", "2024-03-11 02:30:00-4"}));
}
