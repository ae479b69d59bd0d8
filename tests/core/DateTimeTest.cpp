/*
 * Checks the conversions between day-number date-times, 100-ns file times, Unix seconds, timespecs
 * and packed DOS dates, together with date formatting and the text of file attributes. Most
 * expected values are built with EncodeDateTime, often through the helper FT, so the calendar
 * checks come first and the later tests lean on them. The date-time tests share a fixture that
 * resets the format settings. Tests that involve local time set a zone for a scope, so their
 * results do not depend on the machine's own zone.
 */
#include "core/DateTime.h"
#include "core/FileTimes.h"
#include "common/TestUtils.h"
#include "platform/LocalTime.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

#include <cstdlib>
#include <ctime>

using namespace vl;

namespace {

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

class DateTimeTest : public ::testing::Test {
protected:
    // Patterns such as "c" and "tt" take their layout from these settings, so without the reset
    // the expected texts would depend on what was set before.
    void SetUp() override { SetFormatSettings(TFormatSettings::Invariant()); }
};

// Turns UTC calendar parts into a file time. A failed conversion is reported by EXPECT_TRUE but
// does not stop the calling test.
TFileTime FT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    TFileTime ft = 0;
    EXPECT_TRUE(UtcDateTimeToFileTime(ft, EncodeDateTime(y, mo, d, h, mi, s, ms)));
    return ft;
}

} // namespace

TEST_F(DateTimeTest, CalendarEdges)
{
    // Day 0 is 1899-12-30 and earlier dates are negative; the start of Unix time is day 25569 and
    // the start of DOS dates is day 29221.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(1980, 1, 1), 29221.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    TDateTime v;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    // Before day 0 the whole part counts days back while the fraction still counts forward: -1.25
    // is day -1, 1899-12-29, plus a quarter of a day, so 06:00.
    const TDateParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(p.Year * 10000 + p.Month * 100 + p.Day, 18991229);
    EXPECT_EQ(p.Hour, 6);
    // The last millisecond of a second must not round up: 15 seconds and 999 ms give 15999, not
    // 16000.
    const TDateParts q = DecodeDateTime(EncodeDateTime(2106, 2, 7, 6, 28, 15, 999));
    EXPECT_EQ(q.Second * 1000 + q.MSec, 15999);
    // DayOfWeek starts the week with Sunday as 1, whereas IsoWeekday gives 7 for the same date.
    EXPECT_EQ(DecodeDateTime(EncodeDate(2024, 3, 10)).DayOfWeek, 1); // a Sunday
    // ISO weekdays: Monday 1 .. Sunday 7, also before day 0 and late in a day.
    EXPECT_EQ(IsoWeekday(EncodeDate(2024, 3, 10)), 7);
    EXPECT_EQ(IsoWeekday(EncodeDate(2024, 3, 11) + 0.99), 1);
    EXPECT_EQ(IsoWeekday(0), 6);  // 1899-12-30, a Saturday
    EXPECT_EQ(IsoWeekday(-1.25), 5); // 1899-12-29 06:00, a Friday
}

TEST_F(DateTimeTest, FormatPatterns)
{
    // Month, day, minute and second have one digit and the milliseconds two, so a missing or
    // unwanted leading zero shows in the result.
    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    struct Case { const char *pattern; const char *expected; };
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
        {"yyyymmdd-hhmm", "20240305-1407"},   // "mm" after "hh": minutes
        {"d.m.yy h:mm", "5.3.24 14:07"},
        {"mmm mmmm ddd dddd", "Mar March Tue Tuesday"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh AMPM", "02 PM"},
        {"'mm' \"dd\" mm", "mm dd 03"},
        {"hh:nn 'a/p'", "14:07 a/p"}, // a quoted am/pm is text: 24 hours
        {"dd/mm/yyyy", "05/03/2024"},
        {"c", "2024/03/05 14:07:09"},
        {"tt", "14:07:09"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTime(S(c.pattern), v), S(c.expected)) << c.pattern;
    // At midnight "c" leaves the time out altogether.
    EXPECT_EQ(FormatDateTime(S("c"), EncodeDate(2024, 3, 5)), S("2024/03/05"));
}

TEST_F(DateTimeTest, UnixSeconds)
{
    // Half a day after day 25569 is 0.5 * 86400 = 43200 seconds; one day before it is -86400.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5), 43200);
    EXPECT_EQ(DateTimeToUnixSeconds(25568), -86400);
    EXPECT_EQ(UnixSecondsToDateTime(0), 25569.0);
    // 4294967295 is the largest unsigned 32-bit value. Read as signed it would be -1 and land in
    // 1969 instead of 2106.
    const TDateParts p = DecodeDateTime(UnixSecondsToDateTime(4294967295u));
    EXPECT_EQ(FormatDateTime(S("yyyy-mm-dd hh:nn:ss"), UnixSecondsToDateTime(4294967295u)), S("2106-02-07 06:28:15"));
    EXPECT_EQ(p.MSec, 0);
    TFileTime ft;
    UnixSecondsToFileTime(4294967295u, ft);
    EXPECT_EQ(ft, kFileTimeUnixEpoch + 4294967295ULL * kFileTimeTicksPerSecond);
    EXPECT_EQ(FileTimeToUnixSeconds(ft), 4294967295LL);
    UnixSecondsToFileTime(0, ft);
    EXPECT_EQ(ft, kFileTimeUnixEpoch);
}

TEST_F(DateTimeTest, FileTimeEdges)
{
    // 1601-01-01 is tick 0; the largest representable time is in 30827.
    TDateTime v;
    ASSERT_TRUE(TryFileTimeToDateTime(0, v));
    EXPECT_EQ(v, EncodeDate(1601, 1, 1));
    EXPECT_EQ(FT(1601, 1, 1), 0u);
    EXPECT_EQ(FT(1970, 1, 1), kFileTimeUnixEpoch);
    // Beyond year 9999 no date-time exists: false and "now".
    EXPECT_FALSE(TryFileTimeToDateTime(0x7FFFFFFFFFFFFFFFULL, v));
    // The tolerance is 1/24 of a day, one hour.
    EXPECT_NEAR(v, Now(), 1.0 / 24);
    EXPECT_FALSE(TryFileTimeToDateTime(0x8000000000000000ULL, v));
    // Each time of a file reads as its calendar parts encoded, before
    // 1899-12-30 (the time of day counting forward) and up to the last
    // millisecond of 9999.
    const struct {
        int y, mo, d, h, mi, s, ms;
    } dates[] = {{1601, 1, 1, 0, 0, 0, 1},      {1899, 12, 29, 6, 0, 0, 500}, {1899, 12, 30, 0, 0, 0, 0},
                 {1970, 1, 1, 23, 59, 59, 999}, {2024, 2, 29, 12, 34, 56, 789}, {9999, 12, 31, 23, 59, 59, 999}};
    for (const auto &t : dates) {
        // One millisecond is 10000 ticks, so 9999 extra ticks must be cut off rather than rounded
        // into the next millisecond.
        ASSERT_TRUE(TryFileTimeToDateTime(FT(t.y, t.mo, t.d, t.h, t.mi, t.s, t.ms) + 9999, v)) << t.y;
        EXPECT_EQ(v, EncodeDateTime(t.y, t.mo, t.d, t.h, t.mi, t.s, t.ms)) << t.y << '-' << t.mo << '-' << t.d;
    }
    // With 10000 ticks added, the last millisecond of 9999 becomes the start of year 10000, which
    // has no date-time.
    EXPECT_FALSE(TryFileTimeToDateTime(FT(9999, 12, 31, 23, 59, 59, 999) + 10000, v));
    TFileTime ft = 1;
    EXPECT_FALSE(UtcDateTimeToFileTime(ft, EncodeDate(1600, 12, 31)));
    // Values far beyond any calendar give no file time: 2^32 years after
    // 2000 must not wrap to 1999-12-31.
    for (double far : {4294967296.0 * 365.2425 + 36526, 1e300, -1e19})
        EXPECT_FALSE(UtcDateTimeToFileTime(ft, far)) << far;
    // A value outside the calendar decodes to year 0, which no real date has.
    EXPECT_EQ(DecodeDateTime(1e300).Year, 0);
    QString text;
    FileTimeToText(0xFFFFFFFFFFFFFFFFULL, text);
    EXPECT_EQ(text, S("???"));
    FileTimeToText(FT(2024, 3, 5, 14, 7, 9), text);
    EXPECT_EQ(text, S("2024/03/05 14:07:09"));
    // Timespec round trip keeps 100-ns precision and times before 1970.
    const timespec ts{-5, 123456700};
    // The nanoseconds count forward from the second, so this time lies 4.8765433 seconds before
    // 1970. 123456700 is a multiple of 100 and survives the conversion to ticks exactly.
    const timespec back = FileTimeToTimespec(TimespecToFileTime(ts));
    EXPECT_EQ(back.tv_sec, -5);
    EXPECT_EQ(back.tv_nsec, 123456700);
    // Seconds beyond the tick range and invalid ticks saturate (no overflow).
    EXPECT_EQ(TimespecToFileTime(timespec{INT64_MAX / 1000, 0}), TFileTime(INT64_MAX));
    // Times before 1601 stop at tick 0, the low end of the range.
    EXPECT_EQ(TimespecToFileTime(timespec{INT64_MIN / 1000, 0}), 0u);
    const timespec latest = FileTimeToTimespec(0x8000000000000000ULL);
    EXPECT_EQ(latest.tv_sec, FileTimeToTimespec(TFileTime(INT64_MAX)).tv_sec);
    EXPECT_GT(latest.tv_sec, 0);
}

TEST_F(DateTimeTest, DosDates)
{
    EXPECT_EQ(FileDateToDateTimeDef(0), 29221.0); // month and day 0 are invalid
    // Packs 2024-03-05 14:07:08: years since 1980 from bit 25, then month, day, hour and minute,
    // and the seconds halved, so 4 stands for 8.
    const uint32_t dos = (uint32_t(2024 - 1980) << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (7u << 5) | 4u;
    EXPECT_EQ(FileDateToDateTimeDef(dos), EncodeDateTime(2024, 3, 5, 14, 7, 8, 0));
    EXPECT_EQ(FileTimeToFileDate(FT(2024, 3, 5, 14, 7, 9)), int32_t(dos)); // seconds in 2-s steps
    // The packed year reaches from 1980 to 2107. Dates on either side give 0, and the last
    // storable second of 2107 still gives a value.
    EXPECT_EQ(FileTimeToFileDate(FT(1979, 12, 31, 23, 59, 59)), 0);
    EXPECT_EQ(FileTimeToFileDate(FT(2108, 1, 1)), 0);
    EXPECT_NE(FileTimeToFileDate(FT(2107, 12, 31, 23, 59, 58)), 0);
    test::TScopedTimeZone zone("UTC");
    // The local variant reports a date before 1980 as -1, where FileTimeToFileDate gives 0.
    EXPECT_EQ(FileTimeToLocalFileDate(FT(1979, 6, 1)), -1);
    EXPECT_EQ(FileTimeToLocalFileDate(FT(2024, 3, 5, 14, 7, 9)), int32_t(dos));
    EXPECT_EQ(FileDateToUnixSeconds(dos), uint32_t(DateTimeToUnixSeconds(EncodeDateTime(2024, 3, 5, 14, 7, 8, 0))));
    EXPECT_EQ(FileDateToUnixSeconds(0), 0u);
}

TEST_F(DateTimeTest, LocalTimesFollowTheZoneRulesOfTheDate)
{
    // In this notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs from
    // the last Sunday of March to the last Sunday of October.
    test::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Summer: UTC+2; winter: UTC+1, whatever the current date is.
    TDateTime local;
    ASSERT_TRUE(TryFileTimeToLocalDateTime(FT(2024, 7, 1, 10, 0, 0), local));
    EXPECT_EQ(FormatDateTime(S("yyyy-mm-dd hh:nn"), local), S("2024-07-01 12:00"));
    ASSERT_TRUE(TryFileTimeToLocalDateTime(FT(2024, 1, 1, 10, 0, 0), local));
    EXPECT_EQ(FormatDateTime(S("hh:nn"), local), S("11:00"));
    TFileTime back;
    ASSERT_TRUE(LocalDateTimeToFileTime(back, EncodeDateTime(2024, 7, 1, 12, 0, 0, 0)));
    EXPECT_EQ(back, FT(2024, 7, 1, 10, 0, 0));
    ASSERT_TRUE(LocalDateTimeToFileTime(back, EncodeDateTime(2024, 1, 1, 11, 0, 0, 0)));
    EXPECT_EQ(back, FT(2024, 1, 1, 10, 0, 0));
    // Local DOS dates of zip entries round-trip through UTC.
    const int32_t dos = FileTimeToLocalFileDate(FT(2024, 7, 1, 10, 0, 0));
    EXPECT_EQ(FileDateToDateTimeDef(uint32_t(dos)), EncodeDateTime(2024, 7, 1, 12, 0, 0, 0));
    EXPECT_EQ(int64_t(FileDateToUnixSeconds(uint32_t(dos))), FileTimeToUnixSeconds(FT(2024, 7, 1, 10, 0, 0)));
    TFileTimestamps ts;
    // Both arguments are local times, creation first and last write second; the access time is
    // taken from the last write.
    ts.SetTimeStamps(EncodeDateTime(2024, 1, 1, 11, 0, 0, 0), EncodeDateTime(2024, 7, 1, 12, 0, 0, 0));
    EXPECT_TRUE(ts.Valid);
    EXPECT_EQ(ts.CreationTime, FT(2024, 1, 1, 10, 0, 0));
    EXPECT_EQ(ts.LastWriteTime, FT(2024, 7, 1, 10, 0, 0));
    EXPECT_EQ(ts.LastAccessTime, ts.LastWriteTime);
    ts.Reset();
    EXPECT_FALSE(ts.Valid);
    EXPECT_EQ(ts.LastWriteTime, 0u);
}

// The reading of the local clock the C library gives, encoded.
TDateTime LocalClockReading()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0. A leap second may read as 60, so the seconds
    // are capped at 59 to stay within the minute.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), 0);
}

TEST_F(DateTimeTest, TheClockAndLocalOffsetsFollowAChangeOfZone)
{
    const time_t summer = 1719828000; // 2024-07-01 10:00 UTC
    const double second = 1.0 / 86400;
    TLocalOffset offset;
    {
        test::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        for (int i = 0; i < 2; ++i) { // the second answer is the one kept
            ASSERT_TRUE(LocalOffsetAt(summer, offset));
            EXPECT_EQ(offset.Offset, 7200);
        }
    }
    {
        test::TScopedTimeZone zone("XYZ-5");
        // The same instant is asked for again under another zone, so an answer kept from the zone
        // before would show as 7200 instead of 18000.
        ASSERT_TRUE(LocalOffsetAt(summer, offset));
        EXPECT_EQ(offset.Offset, 5 * 3600);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(Now(), NowUtc() + 5.0 / 24, 2 * second);
    }
    {
        test::TScopedTimeZone zone("UTC0");
        EXPECT_NEAR(Now(), NowUtc(), 2 * second);
        EXPECT_NEAR(Now(), LocalClockReading(), 2 * second);
    }
    // A zone that counts leap seconds shows them in the local time, not in
    // its offset: the clock reads as the C library's local time.
    if (QFile::exists(S("/usr/share/zoneinfo/right/UTC"))) {
        // These zone files may not be installed, hence the check above. Their local time runs
        // behind NowUtc by the leap seconds counted, which is more than 20.
        test::TScopedTimeZone zone("right/UTC");
        EXPECT_NEAR(Now(), LocalClockReading(), 2 * second);
        EXPECT_GT(NowUtc() - Now(), 20 * second);
    }
}

TEST(FileAttrText, Letters)
{
    EXPECT_EQ(FileAttrToText(0), S("----"));
    EXPECT_EQ(FileAttrToText(0x20), S("-a--"));
    // The first four places are fixed and show a dash when unset; the "L" for 0x400 is a fifth
    // letter added only when that bit is set.
    EXPECT_EQ(FileAttrToText(0x01 | 0x02 | 0x400), S("r-h-L"));
    EXPECT_EQ(FileAttrToText(0x27), S("rahs"));
}
