// Dates and times that task and settings files store: written in one
// locale, read in every other, including LANG unset and "C" (cron,
// systemd units and the scheduling agent start the programs there).
#include "core/StoredDates.h"
#include "core/FormatSettings.h"

#include "common/LocaleChild.h"
#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>

using namespace vl;
using namespace vl::test;

namespace {

constexpr const char *kDirVar = "VELKOR_DATES_DIR";
constexpr const char *kNameVar = "VELKOR_DATES_NAME";

// Milliseconds: values from different arithmetic compare exactly.
int64_t Ms(TDateTime AValue)
{
    return std::llround(AValue * kMSecsPerDay);
}

TDateTime Date(int AYear, int AMonth, int ADay)
{
    return EncodeDate(AYear, AMonth, ADay);
}

TDateTime Time(int AHour, int AMinute, int ASecond = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeTime(AHour, AMinute, ASecond, 0, t));
    return t;
}

bool InUsLocale()
{
    return qEnvironmentVariable("LANG").startsWith(QStringLiteral("en_US"));
}

enum class TKind { Date, Time, DateTime };

bool Read(TKind AKind, const QString &AText, TDateTime &AValue)
{
    switch (AKind) {
    case TKind::Date: return TryStoredTextToDate(AText, AValue);
    case TKind::Time: return TryStoredTextToTime(AText, AValue);
    default: return TryStoredTextToDateTime(AText, AValue);
    }
}

// The forms the readers take in every locale; -1 is a refusal. Only the
// locale's own form may read a date that other locales read otherwise.
void CheckFormsInThisLocale()
{
    const TDateTime dec13 = Date(2026, 12, 13);
    const struct {
        TKind Kind;
        const char *Text;
        TDateTime Expected;
        TDateTime InUs; // where en_US differs
    } cases[] = {
        {TKind::Date, "2026-12-13", dec13, dec13},
        {TKind::Date, " 2026/12/13 ", dec13, dec13},
        {TKind::Date, "2026. 12. 13.", dec13, dec13},
        {TKind::Date, "13 Dec 2026", dec13, dec13},
        {TKind::Date, "13. Dez. 2026", dec13, dec13},
        {TKind::Date, "13. Dezember 2026", dec13, dec13},
        {TKind::Date, "Dec 13, 2026", dec13, dec13},
        {TKind::Date, "Sunday, December 13, 2026", dec13, dec13},
        {TKind::Date, "Sonntag, 13. Dezember 2026", dec13, dec13},
        {TKind::Date, "13.12.26", dec13, dec13},
        {TKind::Date, "13.12.2026", dec13, dec13},
        {TKind::Date, "13-12-2026", dec13, dec13},
        {TKind::Date, "12/13/26", dec13, dec13},
        {TKind::Date, "13/12/2026", dec13, dec13},
        {TKind::Date, "31.12.99", Date(1999, 12, 31), Date(1999, 12, 31)},
        {TKind::Date, "5/5/26", Date(2026, 5, 5), Date(2026, 5, 5)},
        {TKind::Date, "1/2/26", -1, Date(2026, 1, 2)},
        {TKind::Date, "31.02.2026", -1, -1},
        {TKind::Date, "2026-13-01", -1, -1},
        {TKind::Date, "13 Foo 2026", -1, -1},
        {TKind::Date, "13.12", -1, -1},
        {TKind::Date, "someday", -1, -1},
        {TKind::Date, "", -1, -1},
        {TKind::Time, "18:05:09", Time(18, 5, 9), Time(18, 5, 9)},
        {TKind::Time, "18:05", Time(18, 5), Time(18, 5)},
        {TKind::Time, "6:05:09 PM", Time(18, 5, 9), Time(18, 5, 9)},
        {TKind::Time, "6:05 p.m.", Time(18, 5), Time(18, 5)},
        {TKind::Time, "12:00 AM", Time(0, 0), Time(0, 0)},
        {TKind::Time, "18.05.09", Time(18, 5, 9), Time(18, 5, 9)},
        {TKind::Time, "24:00", -1, -1},
        {TKind::Time, "13:00 PM", -1, -1},
        {TKind::Time, "6:05 XM", -1, -1},
        {TKind::Time, "18:05.09", -1, -1},
        {TKind::Time, "", -1, -1},
        {TKind::DateTime, "2026-12-13 18:05:09", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "2026-12-13T18:05:09", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "2026-3-5T18:05", Date(2026, 3, 5) + Time(18, 5), Date(2026, 3, 5) + Time(18, 5)},
        {TKind::DateTime, "2026-123-13T18:05", -1, -1},
        {TKind::DateTime, "20261-12-13T18:05", -1, -1},
        {TKind::DateTime, "13 Dec 2026 18:05:09", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "12/13/26 6:05:09 PM", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "13.12.26 18:05:09", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "Sunday, December 13, 2026 6:05:09 PM", dec13 + Time(18, 5, 9), dec13 + Time(18, 5, 9)},
        {TKind::DateTime, "2026-12-13", dec13, dec13},
        {TKind::DateTime, "2026-12-13 25:00", -1, -1},
        {TKind::DateTime, "1/2/26 6:05 PM", -1, Date(2026, 1, 2) + Time(18, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const TDateTime expected = InUsLocale() ? c.InUs : c.Expected;
        TDateTime value = -7;
        const bool read = Read(c.Kind, QString::fromUtf8(c.Text), value);
        EXPECT_EQ(read, expected >= 0);
        if (read && expected >= 0) {
            EXPECT_EQ(Ms(value), Ms(expected));
        }
    }
}

const TDateTime kDec13 = EncodeDateTime(2026, 12, 13, 18, 5, 9, 0);
const TDateTime kMar5 = EncodeDate(2026, 3, 5);

} // namespace

// In the child: what this locale writes, the program's form and the
// regional forms earlier versions wrote, one "kind|strict|text" line each.
TEST(StoredDatesTest, DISABLED_WriteInThisLocale)
{
    ASSERT_EQ(LocaleInForce(), QString());
    SetFormatSettings(TFormatSettings::FromSystemLocale());
    QStringList lines = {
        QStringLiteral("date|1|") + StoredDateText(kDec13),
        QStringLiteral("time|1|") + StoredTimeText(kDec13),
        QStringLiteral("datetime|1|") + StoredDateTimeText(kDec13),
        QStringLiteral("date|1|") + RegionalDateText(kDec13),
        QStringLiteral("time|1|") + RegionalTimeText(kDec13),
        QStringLiteral("datetime|1|") + RegionalDateTimeText(kDec13),
        QStringLiteral("mar5|1|") + StoredDateText(kMar5),
        // Day and month below 13: readable in other locales only where
        // no other date could be meant.
        QStringLiteral("mar5|0|") + RegionalDateText(kMar5),
    };
    const QString file = qEnvironmentVariable(kDirVar) + QLatin1Char('/') + qEnvironmentVariable(kNameVar);
    WriteBytes(file, lines.join(QLatin1Char('\n')).toUtf8());
}

// In the child: every file the writers left reads back here; a form that
// need not read never reads as another date.
TEST(StoredDatesTest, DISABLED_ReadInThisLocale)
{
    ASSERT_EQ(LocaleInForce(), QString());
    SetFormatSettings(TFormatSettings::FromSystemLocale());
    const QDir dir(qEnvironmentVariable(kDirVar));
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_EQ(files.size(), qsizetype(kTestLocales.size()));
    for (const QString &name : files) {
        for (const QString &line : QString::fromUtf8(ReadBytes(dir.filePath(name))).split(QLatin1Char('\n'))) {
            SCOPED_TRACE((name + QStringLiteral(": ") + line).toStdString());
            const QStringList f = line.split(QLatin1Char('|'));
            ASSERT_EQ(f.size(), 3);
            const QString &kind = f.at(0);
            TDateTime value = -7;
            const bool read = Read(kind == u"time" ? TKind::Time : kind == u"datetime" ? TKind::DateTime : TKind::Date,
                                   f.at(2), value);
            const TDateTime expected = kind == u"time"   ? TimeOnly(kDec13)
                                       : kind == u"date" ? DateOnly(kDec13)
                                       : kind == u"mar5" ? kMar5
                                                         : kDec13;
            if (f.at(1) == u"1") {
                EXPECT_TRUE(read);
            }
            if (read) {
                EXPECT_EQ(Ms(value), Ms(expected));
            }
        }
    }
    CheckFormsInThisLocale();
}

// Each locale, in a process of its own, reads the forms of the table and
// what each of the five locales wrote.
TEST(StoredDatesTest, EveryLocaleReadsWhatEveryLocaleWrote)
{
    const QString dir = MakeTempDir(QStringLiteral("dates"));
    for (size_t i = 0; i < kTestLocales.size(); ++i)
        RunTestInLocale("StoredDatesTest.DISABLED_WriteInThisLocale", kTestLocales[i],
                        {{QLatin1String(kDirVar), dir}, {QLatin1String(kNameVar), QString::number(i)}});
    for (const char *lang : kTestLocales)
        RunTestInLocale("StoredDatesTest.DISABLED_ReadInThisLocale", lang, {{QLatin1String(kDirVar), dir}});
}
