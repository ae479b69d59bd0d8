// The time filter of a backup task's source entries and its last backup
// time in five locales: saved by the task window and written after a run
// in one locale, loaded in every locale; what a user's or an earlier
// version's file holds reads the same, and a date or time the filter
// selects by that cannot be read refuses the file instead of turning the
// filter into "all files".
#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "common/LocaleChild.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>

using namespace vl;
using namespace vl::test;

namespace {

constexpr const char *kDirVar = "VELKOR_TIME_FILTER_DIR";
constexpr const char *kNameVar = "VELKOR_TIME_FILTER_NAME";
const TDateTime kFrom = EncodeDate(2026, 1, 13);
const TDateTime kTo = EncodeDate(2026, 12, 13);
const TDateTime kDayTime = EncodeDateTime(1899, 12, 30, 18, 5, 0, 0);
const TDateTime kLastBackup = EncodeDateTime(2026, 12, 13, 18, 5, 9, 0);

int64_t Ms(TDateTime AValue)
{
    return std::llround(AValue * kMSecsPerDay);
}

class TimeFilterLocalesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LocaleInForce(), QString());
        SetFormatSettings(TFormatSettings::FromSystemLocale());
        SetDefaultSettings(VlSettings);
        Dir = qEnvironmentVariable(kDirVar);
        Src = Dir + QStringLiteral("/source");
    }

    // A task as a user or an earlier version may have written it.
    void WriteTask(const QString &AFile, int ATimeMode, const char *AFrom, const char *ATo, const char *ADayTime,
                   const char *ALastBackup) const
    {
        QByteArray text = "[Global]\r\nDestination=/srv/dest\r\nDirCount=1\r\n";
        if (ALastBackup)
            text += QByteArray("LastBackup=") + ALastBackup + "\r\n";
        text += "[Dir000]\r\nSource=" + Src.toUtf8() + "\r\nDays=7\r\nTimeMode=" + QByteArray::number(ATimeMode) + "\r\n";
        for (const auto &[key, value] : {std::pair{"DateFrom", AFrom}, {"DateTo", ATo}, {"DayTime", ADayTime}})
            if (value)
                text += QByteArray(key) + "=" + value + "\r\n";
        WriteBytes(AFile, text);
    }

    TMessageRecorder Messages;
    QString Dir, Src;
};

} // namespace

// In the child: the window saves a task and a run writes its time; an
// earlier version's file holds this locale's short forms.
TEST_F(TimeFilterLocalesTest, DISABLED_WriteInThisLocale)
{
    const QString name = qEnvironmentVariable(kNameVar);
    TBackupForm f;
    f.InitNewTask();
    TExtensionList l(f.NewPeriod, TSubDirMode::sdmNormal);
    l.VPath = l.SPath = Src;
    l.IsAvailable = true;
    l.TmPeriod.Mode = TTimeMode::tmSpan;
    l.TmPeriod.Dat1 = kFrom;
    l.TmPeriod.Dat2 = kTo;
    l.TmPeriod.DayTime = kDayTime;
    f.SelectedDirBox.Add(Src, std::move(l));
    f.BuZiel.SetText(QStringLiteral("/srv/dest"));
    const QString saved = Dir + QStringLiteral("/saved-") + name + QStringLiteral(".buj");
    ASSERT_TRUE(f.SaveTask(saved));
    f.Run().StartTime = kLastBackup;
    f.LastRun().WriteTaskStatistics(saved);
    WriteTask(Dir + QStringLiteral("/earlier-") + name + QStringLiteral(".buj"), int(TTimeMode::tmSpan),
              RegionalDateText(kFrom).toUtf8().constData(), RegionalDateText(kTo).toUtf8().constData(),
              RegionalTimeText(kDayTime).toUtf8().constData(), RegionalDateTimeText(kLastBackup).toUtf8().constData());
}

// In the child: every file loads with its filter; then the table of what
// the filter may hold.
TEST_F(TimeFilterLocalesTest, DISABLED_ReadInThisLocale)
{
    const QStringList files = QDir(Dir).entryList({QStringLiteral("*.buj")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), qsizetype(2 * kTestLocales.size()));
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(Dir + QLatin1Char('/') + file, true, TInteraction::iaNone));
        ASSERT_EQ(f.SelectedDirBox.Count(), 1);
        const TTimePeriod &tp = f.SelectedDirBox.Objects(0).TmPeriod;
        EXPECT_EQ(tp.Mode, TTimeMode::tmSpan);
        EXPECT_EQ(tp.Dat1, kFrom);
        EXPECT_EQ(tp.Dat2, kTo);
        EXPECT_EQ(Ms(tp.DayTime), Ms(kDayTime));
        EXPECT_EQ(Ms(f.LastBackupTime), Ms(kLastBackup));
    }

    const struct {
        const char *Label;
        TTimeMode Mode;
        const char *From, *To, *DayTime, *LastBackup;
        const char *RefusedKey; // nullptr: loads with Mode
    } cases[] = {
        {"German", TTimeMode::tmSpan, "13.01.26", "13.12.26", "18:05:00", "13.12.26 18:05:09", nullptr},
        {"American", TTimeMode::tmSpan, "1/13/26", "12/13/26", "6:05:00 PM", "12/13/26 6:05:09 PM", nullptr},
        {"C locale", TTimeMode::tmSpan, "13 Jan 2026", "13 Dec 2026", "18:05:00", "13 Dec 2026 18:05:09", nullptr},
        {"from date unreadable", TTimeMode::tmNewer, "someday", "2026-12-13", "18:05", nullptr, "[Dir000] DateFrom=\"someday\""},
        {"to date impossible", TTimeMode::tmOlder, "2026-01-13", "31.02.2026", "18:05", nullptr, "[Dir000] DateTo=\"31.02.2026\""},
        {"to date missing", TTimeMode::tmSpan, "2026-01-13", nullptr, "18:05", nullptr, "[Dir000] DateTo=\"\""},
        {"time of day unreadable", TTimeMode::tmToday, "2026-01-13", "2026-12-13", "25:00", nullptr, "[Dir000] DayTime=\"25:00\""},
        {"last backup unreadable", TTimeMode::tmUpdate, "2026-01-13", "2026-12-13", "18:05", "yesterday", "[Global] LastBackup=\"yesterday\""},
        // What the mode does not select by is left aside.
        {"not older than 7 days with unreadable dates", TTimeMode::tmLastDays, "someday", "someday", "x", "x", nullptr},
        {"time of day missing", TTimeMode::tmToday, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"never backed up", TTimeMode::tmUpdate, nullptr, nullptr, nullptr, "", nullptr},
    };
    const QString file = Dir + QStringLiteral("/table.task");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        WriteTask(file, int(c.Mode), c.From, c.To, c.DayTime, c.LastBackup);
        TBackupForm f;
        try {
            ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
            EXPECT_EQ(c.RefusedKey, nullptr);
            ASSERT_EQ(f.SelectedDirBox.Count(), 1);
            const TTimePeriod &tp = f.SelectedDirBox.Objects(0).TmPeriod;
            EXPECT_EQ(tp.Mode, c.Mode);
            if (c.Mode == TTimeMode::tmSpan) {
                EXPECT_EQ(tp.Dat1, kFrom);
                EXPECT_EQ(tp.Dat2, kTo);
                EXPECT_EQ(Ms(tp.DayTime), Ms(kDayTime));
                EXPECT_EQ(Ms(f.LastBackupTime), Ms(kLastBackup));
            }
        } catch (const Exception &e) {
            ASSERT_NE(c.RefusedKey, nullptr) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid task configuration: ") + QLatin1String(c.RefusedKey)))
                << e.Message().toStdString();
        }
    }
    QFile::remove(file);
}

TEST(TimeFilterLocales, EveryLocaleLoadsWhatEveryLocaleWrote)
{
    const QString dir = MakeTempDir(QStringLiteral("timefilter"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/source")));
    for (size_t i = 0; i < kTestLocales.size(); ++i)
        RunTestInLocale("TimeFilterLocalesTest.DISABLED_WriteInThisLocale", kTestLocales[i],
                        {{QLatin1String(kDirVar), dir}, {QLatin1String(kNameVar), QString::number(i)}});
    for (const char *lang : kTestLocales)
        RunTestInLocale("TimeFilterLocalesTest.DISABLED_ReadInThisLocale", lang, {{QLatin1String(kDirVar), dir}});
}
