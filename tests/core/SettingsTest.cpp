/*
 * Checks the defaults given to the settings record, and the date, time and number formats derived
 * from a locale or from the program's language. The formats are shared by the whole process, so a
 * test that changes them either sets them again at its end, starts from a fixed state, or does its
 * work in a child. For the language test the parent lists locales, languages and expected texts,
 * and passes each row through environment variables to a disabled test that does the comparing.
 */
#include "core/Settings.h"

#include "common/LocaleChild.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Language.h"
#include "core/FormatSettings.h"
#include "core/ProgramEnv.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(SettingsTest, DefaultsOfTheGlobalRecord)
{
    TVlSettings s;
    // Two members get values of their own before the defaults are applied, so that the last checks
    // can tell whether SetDefaultSettings leaves them alone.
    s.PrinterSettings.Feed = 7;
    s.LogSettings.LogDelSettings.Count = 3;
    SetDefaultSettings(s);

    EXPECT_EQ(s.CopySettings.BufferSize, 4 * 1024 * 1024);
    EXPECT_EQ(s.CopySettings.FTPBufferSize, 256 * 1024);
    EXPECT_EQ(s.CopySettings.CompMode, 1);
    // Looks at both ends of the list, which catches a cut or reordered list without repeating it
    // here.
    EXPECT_TRUE(s.CopySettings.NoCompress.startsWith(QStringLiteral("7z,ace,")));
    EXPECT_TRUE(s.CopySettings.NoCompress.endsWith(QStringLiteral(",zip,zipx")));
    EXPECT_EQ(s.SecCopySettings.BakPrefix, QStringLiteral("~"));
    EXPECT_EQ(s.SecCopySettings.SyncPrefix, QStringLiteral("_"));
    EXPECT_EQ(s.SecCopySettings.BakSuffix, QStringLiteral("bak"));
    EXPECT_EQ(s.SecCopySettings.SyncSuffix, QStringLiteral("sync"));
    EXPECT_EQ(s.ViewSettings.AutoWaitTime, 5);
    EXPECT_TRUE(s.ViewSettings.ShowToolTips);
    EXPECT_EQ(s.ViewSettings.ComBgCol, 0xA0FFFF);
    EXPECT_EQ(s.StartSettings.StartupDelay, 10);
    EXPECT_EQ(s.StartSettings.ProxySettings.Port, 80);
    EXPECT_EQ(s.ShutdownSettings.DownMode, TDownMode::dmShutdown);
    EXPECT_EQ(s.LogSettings.LogMode, 57);
    EXPECT_EQ(s.LogSettings.LogSize, 1000);
    EXPECT_EQ(s.LogSettings.MailLogPrefix, QStringLiteral("VL"));
    EXPECT_EQ(s.OtherSettings.MinPwdLength, 8);
    EXPECT_EQ(s.OtherSettings.MaxWaitTime, 2);
    EXPECT_EQ(s.OtherSettings.DefDriveId, QStringLiteral("Drv?"));
    EXPECT_TRUE(s.OtherSettings.UseWizard);
    EXPECT_EQ(s.PrinterSettings.FontName, QStringLiteral("Courier New"));
    EXPECT_EQ(s.PrinterSettings.Margins.Left, 200);
    EXPECT_EQ(s.PrinterSettings.Margins.Right, 100);
    EXPECT_EQ(s.Directories.IniLoc, TIniLoc::ilNormal);
    EXPECT_TRUE(s.Directories.UseTaskDir && s.Directories.UseLogDir && s.Directories.UseTempDir);
    // Not part of the defaults: kept as they were.
    EXPECT_EQ(s.PrinterSettings.Feed, 7);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 3);
}

TEST(SettingsTest, DefaultTaskFolderLiesBelowTheXdgDocumentsFolder)
{
    // The test relies on HOME and XDG_CONFIG_HOME being set: one supplies the expected folder, the
    // other the place of the file written below.
    const QString home = qEnvironmentVariable("HOME");
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    // The value contains $HOME literally, so it has to be expanded: with a home of /home/u the
    // task folder becomes /home/u/Papiere/Velkor/.
    test::WriteBytes(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
    TVlSettings s;
    SetDefaultSettings(s);
    // The file is read during SetDefaultSettings and can go at once. Left in place, it would
    // change the documents folder for later tests.
    QFile::remove(userDirs);
    EXPECT_EQ(s.Directories.TaskDir, home + QStringLiteral("/Papiere/Velkor/"));
}

TEST(SettingsTest, DateSeparatorFollowsTheBackupDatePlaceholder)
{
    const struct {
        // The separator is the character right after the placeholder, which is found in upper or
        // lower case and anywhere in the suffix. In ab%bdate%-12 that is the hyphen.
        const char *suffix;
        QChar sep;
    } cases[] = {
        {"%BDATE%_x", QLatin1Char('_')},
        {"ab%bdate%-12", QLatin1Char('-')},
        {"%bdate%_", QChar()}, // nothing follows the separator
        {"abc", QChar()},
        {"", QChar()},
    };
    for (const auto &c : cases) {
        TSecSettings s;
        // A value that no case expects, so a null separator in the result was really written and
        // not just left over.
        s.BDateSeparator = QLatin1Char('?');
        s.FileSuffix = QString::fromUtf8(c.suffix);
        s.GetBDateSeparator();
        EXPECT_EQ(s.BDateSeparator, c.sep) << c.suffix;
    }
}

TEST(SettingsTest, TimeFormatsFollowTheLocale)
{
    const struct {
        const char *locale;
        // The picker and the display formats use different letters: minutes are mm in the one and
        // nn in the other, and the half of the day is tt or am/pm.
        const char *pickerTime, *dispTime, *dispTimeSec, *date;
    } cases[] = {
        {"en_AU", "hh:mm tt", "hh:nn am/pm", "hh:nn:ss am/pm", "dd.MM.yyyy"},
        {"en_US", "hh:mm tt", "hh:nn am/pm", "hh:nn:ss am/pm", "MM/dd/yyyy"},
        {"de_DE", "HH:mm", "hh:nn", "hh:nn:ss", "dd.MM.yyyy"},
        {"sv_SE", "HH:mm", "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
        {"C", "HH:mm", "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
    };
    for (const auto &c : cases) {
        InitTimeFormats(QLocale(QString::fromUtf8(c.locale)));
        EXPECT_EQ(PickerTimeFormat, QString::fromUtf8(c.pickerTime)) << c.locale;
        EXPECT_EQ(DispTimeFormat, QString::fromUtf8(c.dispTime)) << c.locale;
        EXPECT_EQ(DispTimeSecFormat, QString::fromUtf8(c.dispTimeSec)) << c.locale;
        EXPECT_EQ(PickerDateFormat, QString::fromUtf8(c.date)) << c.locale;
        EXPECT_EQ(DispDateFormat, PickerDateFormat) << c.locale;
    }
    // Puts the shared formats back to those of the C locale for the tests that follow.
    InitTimeFormats(QLocale::c());
}

// In the child: the language of VL_TEST_LANGCODE put in force, the dates
// and numbers the windows and logs then show.
TEST(SettingsTest, DISABLED_FormatsOfTheLanguageInForce)
{
    // Must come first, as the formats compared below depend on the language in force.
    UseLanguage(qEnvironmentVariable("VL_TEST_LANGCODE"));
    // A day above 12 cannot be taken for a month, so a swapped order shows in the text.
    const TDateTime day = EncodeDate(2026, 12, 15);
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd"), day), qEnvironmentVariable("VL_TEST_DATE"));
    EXPECT_EQ(PickerDateFormat, qEnvironmentVariable("VL_TEST_PICKER"));
    EXPECT_EQ(FormatDateTime(DispDateFormat, day), qEnvironmentVariable("VL_TEST_SHOWN"));
    EXPECT_EQ(QString(FormatSettings().DecimalSeparator), qEnvironmentVariable("VL_TEST_DECIMAL"));
    // Names stay the session's: folder names made with them do not move.
    EXPECT_EQ(FormatSettings().LongDayNames, TFormatSettings::FromSystemLocale().LongDayNames);
}

// Dates and numbers follow the program's language when it differs from the
// session's: German windows and logs never show "2026/12/15" or "48.60".
TEST(SettingsTest, DatesAndNumbersFollowTheLanguageInForce)
{
    // Date: the short date of logs; Shown: the date the windows show.
    const struct {
        // An empty Code leaves the choice to the session's locale: en_US alone gives 12/15/2026,
        // and de on top of it gives 15.12.2026. With the C locale or none, English keeps the
        // neutral order, with slashes in logs and hyphens in windows.
        const char *Lang, *Code, *Date, *Shown, *Picker, *Decimal;
    } cases[] = {
        {"de_DE.UTF-8", "", "15.12.2026", "15.12.2026", "dd.MM.yyyy", ","},
        {"C.UTF-8", "de", "15.12.2026", "15.12.2026", "dd.MM.yyyy", ","},
        {nullptr, "de", "15.12.2026", "15.12.2026", "dd.MM.yyyy", ","},
        {"en_US.UTF-8", "de", "15.12.2026", "15.12.2026", "dd.MM.yyyy", ","},
        {"en_US.UTF-8", "", "12/15/2026", "12/15/2026", "MM/dd/yyyy", "."},
        {"de_DE.UTF-8", "en", "12/15/2026", "12/15/2026", "MM/dd/yyyy", "."},
        {"C.UTF-8", "en", "2026/12/15", "2026-12-15", "yyyy-MM-dd", "."},
        {nullptr, "", "2026/12/15", "2026-12-15", "yyyy-MM-dd", "."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(test::LocaleLabel(c.Lang) + " " + c.Code);
        // A fresh process for each row, so the language and formats of one cannot reach the next.
        // The name has to match the disabled test above exactly.
        test::RunTestInLocale("SettingsTest.DISABLED_FormatsOfTheLanguageInForce", c.Lang,
                              {{QStringLiteral("VL_TEST_LANGCODE"), QLatin1String(c.Code)},
                               {QStringLiteral("VL_TEST_DATE"), QLatin1String(c.Date)},
                               {QStringLiteral("VL_TEST_SHOWN"), QLatin1String(c.Shown)},
                               {QStringLiteral("VL_TEST_PICKER"), QLatin1String(c.Picker)},
                               {QStringLiteral("VL_TEST_DECIMAL"), QLatin1String(c.Decimal)}});
    }
}

TEST(SettingsTest, WeekDayNamesStartOnMonday)
{
    // Fixes the names to English, whatever the session's locale or an earlier test has set.
    SetFormatSettings(TFormatSettings::Invariant());
    EXPECT_EQ(LongWeekDayName(1), QStringLiteral("Monday"));
    EXPECT_EQ(LongWeekDayName(7), QStringLiteral("Sunday"));
    EXPECT_EQ(ShortWeekDayName(6), QStringLiteral("Sat"));
    // Valid days run from 1 to 7. The numbers just outside, 0 here and 8 below, give an empty name
    // instead of wrapping round.
    EXPECT_EQ(ShortWeekDayName(0), QString());
    EXPECT_EQ(LongWeekDayName(8), QString());
}

TEST(SettingsTest, QuietAndPromptingInteractions)
{
    using I = TInteraction;
    const struct {
        I mode;
        // The two are not opposites: iaQuietError is both, as it stays quiet but may still ask
        // about errors, while iaDelay and iaNone are neither.
        bool quiet, prompt;
    } cases[] = {
        {I::iaPrompt, false, true},     {I::iaDelay, false, false},     {I::iaQuiet, true, false},
        {I::iaErrorPrompt, false, true}, {I::iaQuietError, true, true}, {I::iaNone, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsQuietInteraction(c.mode), c.quiet) << int(c.mode);
        EXPECT_EQ(IsPromptInteraction(c.mode), c.prompt) << int(c.mode);
    }
}

} // namespace
} // namespace vl
