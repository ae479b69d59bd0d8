/*
 * Checks the conversion between the program's time values and ISO 8601 text: durations as seconds,
 * and dates as local TDateTime values with or without a zone designator. The date tests set the
 * time zone before they convert anything, since both the written offset and the result of reading
 * depend on it.
 */
#include "schedule/IsoTime.h"

#include "common/TestUtils.h"

#include <gtest/gtest.h>

using namespace vl;

TEST(IsoTimeTest, Durations)
{
    // Parts that are zero are left out: 172861 is 2 * 86400 + 60 + 1, so it has days, minutes and
    // seconds but no hours. Zero itself gives empty text.
    const struct {
        int64_t Seconds;
        const char *Text;
    } writes[] = {{0, ""}, {3600, "PT1H"}, {5400, "PT1H30M"}, {59, "PT59S"}, {86400, "P1D"}, {90000, "P1DT1H"},
                  {172861, "P2DT1M1S"}};
    for (const auto &c : writes)
        EXPECT_EQ(SecondsToIsoDuration(c.Seconds), QString::fromLatin1(c.Text)) << c.Seconds;
    // Lower case is accepted and a week counts 7 * 86400 = 604800 seconds. Text without the
    // leading P, such as T1H, gives 0.
    const struct {
        const char *Text;
        int64_t Seconds;
    } reads[] = {{"PT1H30M", 5400}, {"P2D", 172800}, {"P1DT12H", 129600}, {"PT", 0},  {"", 0},
                 {"pt45s", 45},     {"T1H", 0},       {"P1DT1H", 90000},   {"PT0S", 0}, {"P1W", 604800}};
    for (const auto &c : reads)
        EXPECT_EQ(IsoDurationToSeconds(QString::fromLatin1(c.Text)), c.Seconds) << c.Text;
}

// A zone designator is applied (local time at that date) and the offset
// written is the one valid at the date, summer or winter.
TEST(IsoTimeTest, DatesUnderALocalZone)
{
    test::TScopedTimeZone zone("Europe/Berlin");
    const TDateTime summer = EncodeDateTime(2024, 5, 1, 8, 30, 0, 0);
    const TDateTime winter = EncodeDateTime(2024, 1, 15, 8, 30, 0, 0);
    EXPECT_EQ(DateTimeToIso(summer, true), u"2024-05-01T08:30:00+02:00");
    EXPECT_EQ(DateTimeToIso(winter, true), u"2024-01-15T08:30:00+01:00");
    EXPECT_EQ(DateTimeToIso(summer, false), u"2024-05-01T08:30:00");
    // A zero date stands for no date and is written as empty text.
    EXPECT_EQ(DateTimeToIso(0, true), u"");

    bool zoned = false;
    EXPECT_DOUBLE_EQ(IsoToDateTime(QStringLiteral("2024-05-01T08:30:00+02:00"), &zoned), summer);
    EXPECT_TRUE(zoned);
    EXPECT_DOUBLE_EQ(IsoToDateTime(QStringLiteral("2024-05-01T06:30:00Z")), summer);
    // 02:30 at -05:00 is 07:30 UTC, which is 08:30 in Berlin in January.
    EXPECT_DOUBLE_EQ(IsoToDateTime(QStringLiteral("2024-01-15T02:30:00-05:00")), winter);
    EXPECT_DOUBLE_EQ(IsoToDateTime(QStringLiteral("2024-05-01T08:30:00"), &zoned), summer);
    EXPECT_FALSE(zoned);
    // Only a valid designator is a zone; the time is then taken as written.
    const struct {
        const char *Text;
        bool Zoned;
    } designators[] = {{"2024-05-01T08:30:00   ", false}, {"2024-05-01T08:30:00 junk", false},
                       {"2024-05-01T08:30:00+25:00", false}, {"2024-05-01T08:30:00+2", false},
                       {"2024-05-01T06:30:00Z", true},       {"2024-05-01T08:30:00+0200", true}};
    for (const auto &d : designators) {
        // Preset to the opposite, so a flag that is never written fails the check.
        zoned = !d.Zoned;
        EXPECT_DOUBLE_EQ(IsoToDateTime(QString::fromLatin1(d.Text), &zoned), summer) << d.Text;
        EXPECT_EQ(zoned, d.Zoned) << d.Text;
    }
    EXPECT_EQ(IsoToDateTime(QStringLiteral("2024-13-01T00:00:00")), 0);
    EXPECT_EQ(IsoToDateTime(QString()), 0);

    const QDateTime instant = IsoToQDateTime(QStringLiteral("2024-05-01T06:30:00Z"));
    // QDateTime built from a date and a time means local time, here two hours ahead of UTC.
    EXPECT_EQ(instant.toSecsSinceEpoch(), QDateTime(QDate(2024, 5, 1), QTime(8, 30)).toSecsSinceEpoch());
    EXPECT_FALSE(IsoToQDateTime(QStringLiteral("x")).isValid());
}

TEST(IsoTimeTest, ZoneZeroWritesZ)
{
    test::TScopedTimeZone zone("UTC");
    EXPECT_EQ(DateTimeToIso(EncodeDateTime(2024, 5, 1, 8, 30, 0, 0), true), u"2024-05-01T08:30:00Z");
}
