/*
 * Pins the exact English wording of the text helpers: ordinals, dates, sizes, switches, log modes,
 * layouts, errors, filters and captions. Most tests pass a value in and compare the whole returned
 * string, so a changed space or bracket fails them. Several helpers also read global state, namely
 * the format settings, VlSettings and ProgramInfo. The fixture sets a known starting point for the
 * first two, and the caption test saves and restores the third itself.
 */
#include "core/ProgramTexts.h"
#include "core/ProjectAddresses.h"

#include "core/FormatSettings.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TextFilter.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

class ProgramTextsTest : public testing::Test {
protected:
    // Tests change the date format, DecimalSizes and LogMode in globals, so these are put back to
    // fixed values before each test. Without this the results would depend on the order of the
    // tests and on the locale of the machine. TearDown resets only VlSettings; changed format
    // settings last until the next SetUp.
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings::Invariant());
        SetDefaultSettings(VlSettings);
        InitTimeFormats(QLocale::c());
    }
    void TearDown() override { SetDefaultSettings(VlSettings); }
};

TEST_F(ProgramTextsTest, OrdinalsAreEnglish)
{
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3, and so do 111 and 112, while 21 and
    // 101 go back to "st". The trailing space belongs to the result, and zero gives a word instead
    // of a number.
    const struct {
        int n;
        const char *text;
    } cases[] = {
        {0, "no "},     {1, "1st "},     {2, "2nd "},     {3, "3rd "},     {4, "4th "},
        {11, "11th "},  {12, "12th "},   {13, "13th "},   {21, "21st "},   {22, "22nd "},
        {23, "23rd "},  {101, "101st "}, {111, "111th "}, {112, "112th "}, {1000, "1000th "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OrdinalText(c.n), QString::fromUtf8(c.text)) << c.n;
}

TEST_F(ProgramTextsTest, TimeStamps)
{
    EXPECT_EQ(FormatTimeStamp(0), QStringLiteral("Invalid timestamp"));
    // Whole days count from 1899-12-30 and the fraction is the time of day, so 1.5 is noon one day
    // later.
    EXPECT_EQ(FormatTimeStamp(1.5), QStringLiteral("1899-12-31 12:00:00"));
    // This is midnight of 2500-01-01, half a day after the last accepted value below, so the upper
    // limit lies between the two.
    EXPECT_EQ(FormatTimeStamp(219148), QStringLiteral("Invalid timestamp"));
    EXPECT_EQ(FormatTimeStamp(219147.5), QStringLiteral("2499-12-31 12:00:00"));

    const TDateTime t = EncodeDateTime(2024, 3, 9, 14, 5, 0, 0);
    EXPECT_EQ(DateTimeText(t), QStringLiteral("2024-03-09 14:05"));
    // The value is 21:36 on the last day before 2000. DateTimeText gives an empty text for it,
    // although FormatTimeStamp accepts dates as early as 1899.
    EXPECT_EQ(DateTimeText(36525.9), QString()); // 1999-12-31
    EXPECT_EQ(DateSuffixText(t), QStringLiteral(" ; 2024-03-09"));
    EXPECT_EQ(DateSuffixText(0), QString());
    // Bit 0 is Monday and bit 6 is Sunday, so 1, 4 and 64 pick days one, three and seven.
    EXPECT_EQ(WeekdaysText(1 | 4 | 64), QStringLiteral("Mon,Wed,Sun"));
}

TEST_F(ProgramTextsTest, ComparingDateTimeTexts)
{
    // The sign is the reverse of strcmp: 1 means the second text is the later one, -1 that the
    // first is.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("2024-01-05 10:00"), QStringLiteral("2024-01-06 09:00")), 1);
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("2024-01-05 10:00"), QStringLiteral("2024-01-05 09:59")), -1);
    // Missing seconds count as zero, so the two spellings are equal.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("2024-01-05 10:00"), QStringLiteral("2024-01-05 10:00:00")), 0);
    // A text that is no date ranks equal to an empty one and earlier than a real date.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("junk"), QStringLiteral("")), 0);
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("junk"), QStringLiteral("2024-01-05")), 1);

    // Day-month-year locale and a 12-hour clock.
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    SetFormatSettings(fs);
    // Read day first, this is 5 February against 4 March, hence 1. Read month first it would be 2
    // May against 3 April, and the sign would flip.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("05.02.2024 11:00 AM"), QStringLiteral("04.03.2024 01:00 AM")), 1);
    // Compared as plain text "11" would sort after "01"; PM turns the second time into 13:00.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("05.02.2024 11:00 AM"), QStringLiteral("05.02.2024 01:00 PM")), 1);
    // 12:30 AM is half past midnight, so the hour 12 has to become 0.
    EXPECT_EQ(CompareDateTimeTexts(QStringLiteral("05.02.2024 12:30 AM"), QStringLiteral("05.02.2024 00:30")), 0);
}

TEST_F(ProgramTextsTest, CountsAndSizes)
{
    EXPECT_EQ(FilesCopiedText(3, 10, 1024, 2048), QStringLiteral("3 of 10 files copied (1.00 KiB of 2.00 KiB)"));
    // 1000 is still below 1024 and stays in whole bytes, while 2000 / 1024 = 1.953 is shown as
    // 1.95 KiB.
    EXPECT_EQ(FilesCopiedText(12345, 20000, 1000, 2000),
              QStringLiteral("12,345 of 20,000 files copied (1000 B of 1.95 KiB)"));
    // Units now step by 1000 instead of 1024, so 2000000 is exactly 2 MB. The first argument of
    // ByteSizeText decides whether the two decimals are dropped.
    VlSettings.LogSettings.DecimalSizes = true;
    EXPECT_EQ(ByteSizeText(true, 2000000), QStringLiteral("2 MB"));
    EXPECT_EQ(ByteSizeText(false, 2000000), QStringLiteral("2.00 MB"));

    EXPECT_EQ(FileCountText(0, false), QStringLiteral("No files"));
    EXPECT_EQ(FileCountText(1, true), QStringLiteral(" (1 file)"));
    // Four digits stay ungrouped and five get a comma. The flag adds the leading space and the
    // brackets.
    EXPECT_EQ(FileCountText(9999, false), QStringLiteral("9999 files"));
    EXPECT_EQ(FileCountText(12345, true), QStringLiteral(" (12,345 files)"));
}

TEST_F(ProgramTextsTest, CommandLineSwitches)
{
    EXPECT_EQ(CmdLineSwitch(QStringLiteral("hide")), QStringLiteral(" /hide"));
    // A space in the value puts the quotes around the whole switch, slash and name included, not
    // around the value alone.
    EXPECT_EQ(CmdLineTextSwitch(QStringLiteral("log"), QStringLiteral("/My Logs")), QStringLiteral(" \"/log:/My Logs\""));
    EXPECT_EQ(CmdLineTextSwitch(QStringLiteral("ini"), QStringLiteral("/a/b.ini")), QStringLiteral(" /ini:/a/b.ini"));
    // Inner quotes are doubled, so the argument ends in three: two for the one after hi and one
    // that closes the switch.
    EXPECT_EQ(CmdLineTextSwitch(QStringLiteral("t"), QStringLiteral("say \"hi\"")),
              QStringLiteral(" \"/t:say \"\"hi\"\"\""));
    EXPECT_EQ(CmdLineIntSwitch(QStringLiteral("logmode"), 1), QStringLiteral(" /logmode:1"));
}

TEST_F(ProgramTextsTest, LogModeAndOptions)
{
    // The low two bits give the level: 0xC6 & 3 = 2 is Long, 0x45 & 3 = 1 is Short, 0x83 & 3 = 3
    // is Verbose. 0xC4 & 3 = 0 is Off and shows no letters, although it shares its higher bits
    // with 0xC6.
    const struct {
        uint8_t mode;
        const char *text;
    } cases[] = {
        {0xC6, "Long (SEP)"}, {0x45, "Short (WP)"}, {0x83, "Verbose (E)"},
        {0x07, "Verbose"},    {0xC4, "Off"},        {0x01, "Short"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogModeText(c.mode), QString::fromUtf8(c.text)) << int(c.mode);

    // The mode is 0x79. The answer for a set option is a mask, not 1: 0x41 is what remains of 0x79
    // without the bits 0x38. Callers can test it only for zero or non-zero.
    VlSettings.LogSettings.LogMode = 0x39 | 0x40;
    EXPECT_EQ(HasLogOption(0x08), 0x41);
    EXPECT_EQ(HasLogOption(0x200), 0); // a flag LogMode lacks
    EXPECT_EQ(LogIndentText(3), QStringLiteral("     -> "));
    EXPECT_EQ(LogIndentText(1), QStringLiteral("      "));
}

TEST_F(ProgramTextsTest, DestinationLayouts)
{
    // The size limit shows up for mode 6 but not for mode 3, even with a split of 100. Modes
    // without a description keep just the first part: 9 still counts as zip, -1 as separate files.
    const struct {
        int mode;
        int64_t split;
        const char *text;
    } cases[] = {
        {4, 0, "Zip archive(s) - All files into one zip archive"},
        {6, int64_t(1) << 30, "Zip archive(s) - Separated by volume and subdirectory (<= 1 GiB)"},
        {9, 0, "Zip archive(s)"},
        {1, 0, "Separate files - Full original directory structure"},
        {3, 100, "Separate files - Separated by root directory"},
        {-1, 0, "Separate files"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DestinationLayoutText(c.mode, c.split), QString::fromUtf8(c.text)) << c.mode;
}

TEST_F(ProgramTextsTest, OperationAndErrorTexts)
{
    // Restoring swaps the verbs for their opposites, but with neither compression nor encryption
    // both directions say "Copying". The three %s stay unfilled in the result, so their number and
    // order matter to whoever formats it.
    const struct {
        bool restore, compress, encrypt;
        const char *words;
    } cases[] = {
        {false, false, false, "Copying"},     {false, false, true, "Encrypting"},
        {false, true, false, "Compressing"},  {false, true, true, "Compressing and encrypting"},
        {true, false, false, "Copying"},      {true, false, true, "Decrypting"},
        {true, true, false, "Uncompressing"}, {true, true, true, "Uncompressing and decrypting"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CopyOperationText(c.restore, c.compress, c.encrypt),
                  QString::fromUtf8(c.words) + QStringLiteral(" of \"%s\" (%s) to \"%s\""));

    EXPECT_EQ(DirectoryErrorText(3), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(DirectoryErrorText(5), QStringLiteral("Error accessing directory: \"%s\""));
    EXPECT_EQ(TaskErrorText(2), QStringLiteral("Destination path not found!"));
    EXPECT_EQ(TaskErrorText(0), QStringLiteral("Unexpected error!"));
    // A lone dot means there is no extension. Otherwise only a leading dot is removed, and inner
    // ones as in tar.gz stay.
    EXPECT_EQ(ExtensionText(QStringLiteral(".")), QStringLiteral("<ohne>"));
    EXPECT_EQ(ExtensionText(QStringLiteral(".txt")), QStringLiteral("txt"));
    EXPECT_EQ(ExtensionText(QStringLiteral("tar.gz")), QStringLiteral("tar.gz"));
}

TEST_F(ProgramTextsTest, FilterDescriptions)
{
    // One filter object goes through all the steps, so the last text combines the exclude mode,
    // the "RE: " prefix from SetRegular and the new pattern.
    TTextFilter filter(true, true);
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("All files"));
    filter.SetMode(TFilterMode::fmInclude);
    filter.SetFilter(QStringLiteral("*.doc|*.odt"));
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("only *.doc|*.odt"));
    filter.SetMode(TFilterMode::fmExclude);
    filter.SetRegular(true);
    filter.SetFilter(QStringLiteral("^tmp"));
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("RE: all except ^tmp"));
}

TEST_F(ProgramTextsTest, CaptionsAndTitles)
{
    // The fixture does not restore ProgramInfo, so the test does. The checks are EXPECT, not
    // ASSERT, because a failed ASSERT would return before the last line puts the saved value back.
    const TFileVersionInfo saved = ProgramInfo;
    ProgramInfo.InternalName = QStringLiteral("Velkor");
    ProgramInfo.Version = QStringLiteral("6.1.2");
    // Only the file name of the path is shown, and empty parts take their separators with them.
    EXPECT_EQ(WindowCaption(QStringLiteral("Edit"), QStringLiteral("/t/a.buj")), QStringLiteral("Velkor - Edit [a.buj]"));
    EXPECT_EQ(WindowCaption(QString(), QString()), QStringLiteral("Velkor"));
    const QString bits = sizeof(void *) == 8 ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
    // The argument is the number of version parts to show: 2 cuts 6.1.2 to 6.1, and 0 leaves the
    // bracket out.
    EXPECT_EQ(TitleWithVersion(2), QStringLiteral("Velkor") + bits + QStringLiteral(" (Version 6.1)"));
    EXPECT_EQ(TitleWithVersion(0), QStringLiteral("Velkor") + bits);
    // The home page on a line of its own, none while the project has none;
    // the licence last.
    const QString home = ProjectAddresses().Homepage;
    EXPECT_EQ(CopyrightAddressText(), (home.isEmpty() ? CopyrightText() : CopyrightText() + QLatin1Char('\n') + home)
                                          + QStringLiteral("\nLicense: GNU General Public License, version 3 or later "
                                                           "(GPL-3.0-or-later)"));
    ProgramInfo = saved;
}

} // namespace
} // namespace vl
