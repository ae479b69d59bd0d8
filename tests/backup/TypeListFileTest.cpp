// Type list files: the exact bytes written, the quoting of keys, reading
// them back, replacing an old file whole, and files that hold no list.
#include "backup/model/TypeListFile.h"
#include "common/TestUtils.h"
#include "core/Exceptions.h"
#include "core/ProgramEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Builds the expected bytes by hand: the byte order mark FF FE, then each UTF-16 unit with its low
// byte first, whatever the byte order of the machine. U+00C4, for example, becomes C4 00.
QByteArray Utf16File(const QString &AText)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : AText) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Puts the keys into the list the mode uses and leaves the other one empty. The order of the keys
// is kept, which the round trip below relies on.
TExtensionList Preset(TIncludeMode AMode, const QStringList &AKeys)
{
    TExtensionList list(TTimePeriod(), TSubDirMode::sdmNormal);
    list.InclMode = AMode;
    for (const QString &key : AKeys)
        (AMode == TIncludeMode::buInclude ? list.Include : list.Exclude).Add(key);
    return list;
}

class TypeListFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version is written into the file header, so the byte comparison needs a fixed one.
        // ProgramInfo is shared by the whole program, hence the old value goes back in TearDown.
        SavedVersion = ProgramInfo.Version;
        ProgramInfo.Version = u"6.0.0"_s;
    }
    void TearDown() override { ProgramInfo.Version = SavedVersion; }

    QString SavedVersion;
    // The folder has to be empty when a test starts, because one test counts the files in it.
    QString Dir = MakeTempDir(u"butfile"_s);
    QString Path = Dir + u"/Bilder.but"_s;
};

} // namespace

TEST(TypeKeysCommaText, QuotesOnlyKeysThatNeedIt)
{
    // Each row is checked in both directions. A blank, a comma, a quote or a tab forces quotes,
    // and a quote inside is doubled, so Q"T becomes "Q""T". The angle brackets of <ohne> need
    // none, and an empty list is an empty text.
    const struct {
        QStringList Keys;
        const char *Text;
    } cases[] = {
        {{u"<ohne>"_s, u"JPG"_s}, "<ohne>,JPG"},
        {{u"A B"_s}, "\"A B\""},
        {{u"X,Y"_s, u"Z"_s}, "\"X,Y\",Z"},
        {{u"Q\"T"_s}, "\"Q\"\"T\""},
        {{u"TAB\tX"_s}, "\"TAB\tX\""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TypeKeysToCommaText(c.Keys), QString::fromUtf8(c.Text));
        EXPECT_EQ(TypeKeysFromCommaText(QString::fromUtf8(c.Text)), c.Keys);
    }
}

TEST(TypeKeysCommaText, BlanksOutsideQuotesSeparate)
{
    // Reading accepts more than writing produces, so these rows are checked in one direction. Runs
    // of commas and blanks count as one separator, an empty key is dropped even when it is quoted,
    // and a quote left open ends with the text.
    const struct {
        const char *Text;
        QStringList Keys;
    } cases[] = {
        {"DOC XLS,  PDF", {u"DOC"_s, u"XLS"_s, u"PDF"_s}},
        {",,DOC,,", {u"DOC"_s}},
        {"\"A B\" C", {u"A B"_s, u"C"_s}},
        {"\"\",X", {u"X"_s}},
        {"\"open", {u"open"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TypeKeysFromCommaText(QString::fromUtf8(c.Text)), c.Keys);
    }
}

TEST_F(TypeListFileTest, WritesTheFileByteExact)
{
    // The mode decides both the number and the name of the one list line: 0 goes with Include, 1
    // with Exclude.
    const struct {
        TIncludeMode Mode;
        const char *Lines;
    } cases[] = {
        {TIncludeMode::buInclude, "Mode=0\r\nInclude=<ohne>,\"A B\",TXT\r\n"},
        {TIncludeMode::buExclude, "Mode=1\r\nExclude=<ohne>,\"A B\",TXT\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TExtensionList list = Preset(c.Mode, {u"<ohne>"_s, u"A B"_s, u"TXT"_s});
        // The list the mode does not use is never written.
        (c.Mode == TIncludeMode::buInclude ? list.Exclude : list.Include).Add(u"NOT"_s);
        // The second case saves over the file of the first, so a remainder of the old content
        // would show in the comparison.
        SaveTypeListFile(Path, u"Bilder \u00C4"_s, list);
        // The text in Lines already ends its last line, so the line break added after it makes an
        // empty line before the end marker.
        EXPECT_EQ(ReadBytes(Path), Utf16File(u"[Unicode]\r\n"
                                             "Encoding=UTF-16LE\r\n"
                                             "Program=Velkor\r\n"
                                             "Version=6.0.0\r\n"
                                             "Lines=10\r\n"
                                             "\r\n"
                                             "[Filter]\r\n"
                                             "Name=Bilder \u00C4\r\n"_s
                                             + QString::fromUtf8(c.Lines) + u"\r\n; end of file\r\n"_s));
    }
}

TEST_F(TypeListFileTest, RoundTripKeepsModeKeysAndOrder)
{
    // The keys are deliberately unsorted and cover the quoting cases, so sorting them or losing a
    // quote on the way shows up.
    const QStringList keys{u"ZIP"_s, u"<ohne>"_s, u"A B"_s, u"X,Y"_s, u"Q\"T"_s, u"7Z"_s};
    for (TIncludeMode mode : {TIncludeMode::buInclude, TIncludeMode::buExclude}) {
        SCOPED_TRACE(int(mode));
        SaveTypeListFile(Path, u"Archive"_s, Preset(mode, keys));
        TTypeListFileData data;
        QString error;
        ASSERT_TRUE(ReadTypeListFile(Path, data, error)) << error.toStdString();
        EXPECT_EQ(data.Name, u"Archive"_s);
        // The default mode must not decide: the file names its own.
        const TIncludeMode other =
            mode == TIncludeMode::buInclude ? TIncludeMode::buExclude : TIncludeMode::buInclude;
        TExtensionList loaded = Preset(other, {u"OLD"_s});
        loaded.Include.Add(u"OLD2"_s);
        // The preset still holds keys of its own. With mode buInclude, for instance, OLD stands in
        // Exclude and OLD2 in Include. Applying has to replace the active list and empty the other
        // one, not add to them.
        ApplyTypeListFile(data, other, loaded);
        EXPECT_EQ(loaded.InclMode, mode);
        EXPECT_EQ(loaded.ActiveList().NamesList(), keys);
        EXPECT_TRUE((mode == TIncludeMode::buInclude ? loaded.Exclude : loaded.Include).IsEmpty());
    }
}

TEST_F(TypeListFileTest, ReadsOnlyTheListOfTheMode)
{
    // Section and key names are matched without regard to case, and plain line feeds are accepted.
    // Mode=7 reads as exclude although the caller's default is include, so a number out of range
    // does not fall back to the default.
    const struct {
        const char *Text;
        TIncludeMode Default;
        TIncludeMode Mode;
        QStringList Keys;
    } cases[] = {
        {"[filter]\nNAME=a\nmode=0\ninclude=DOC\nexclude=EXE\n", TIncludeMode::buExclude, TIncludeMode::buInclude,
         {u"DOC"_s}},
        {"[Filter]\nName=a\nMode=1\nInclude=DOC\nExclude=EXE\n", TIncludeMode::buInclude, TIncludeMode::buExclude,
         {u"EXE"_s}},
        {"[Filter]\nName=a\nMode=7\nExclude=EXE\n", TIncludeMode::buInclude, TIncludeMode::buExclude, {u"EXE"_s}},
        // Without Mode the caller's default decides.
        {"[Filter]\nName=a\nInclude=DOC\nExclude=EXE\n", TIncludeMode::buInclude, TIncludeMode::buInclude,
         {u"DOC"_s}},
        {"[Filter]\nName=a\nInclude=DOC\nExclude=EXE\n", TIncludeMode::buExclude, TIncludeMode::buExclude,
         {u"EXE"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // These are plain bytes without a byte order mark, so the reader must take such text as
        // well as the UTF-16 that saving writes.
        WriteBytes(Path, c.Text);
        TTypeListFileData data;
        QString error;
        ASSERT_TRUE(ReadTypeListFile(Path, data, error)) << error.toStdString();
        TExtensionList preset(TTimePeriod(), TSubDirMode::sdmNormal);
        ApplyTypeListFile(data, c.Default, preset);
        EXPECT_EQ(preset.InclMode, c.Mode);
        EXPECT_EQ(preset.ActiveList().NamesList(), c.Keys);
    }
}

// The new file replaces the old one whole: a second name of the old file
// still sees the old bytes, and no temporary file is left behind.
TEST_F(TypeListFileTest, ReplacesTheOldFileThroughANewOne)
{
    WriteBytes(Path, "[Filter]\r\nName=old\r\n");
    const QString link = Dir + u"/second-name"_s;
    // A hard link gives the same file content a second name. Writing into the old file in place
    // would change what both names show, while putting a new file under Path leaves the link with
    // the old bytes.
    ASSERT_EQ(::link(QFile::encodeName(Path).constData(), QFile::encodeName(link).constData()), 0);
    SaveTypeListFile(Path, u"new"_s, Preset(TIncludeMode::buInclude, {u"DOC"_s}));
    EXPECT_EQ(ReadBytes(link), QByteArray("[Filter]\r\nName=old\r\n"));
    TTypeListFileData data;
    QString error;
    ASSERT_TRUE(ReadTypeListFile(Path, data, error));
    EXPECT_EQ(data.Name, u"new"_s);
    // The two files are Path and the link. Hidden files are counted too, so a temporary file whose
    // name starts with a dot would be noticed.
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(TypeListFileTest, WriteErrorRaises)
{
    const QString missing = Dir + u"/no-such-folder/x.but"_s;
    // The error must arrive as an Exception whose message names the path, since that message is
    // what the user gets to see.
    try {
        SaveTypeListFile(missing, u"a"_s, Preset(TIncludeMode::buInclude, {u"DOC"_s}));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(missing)) << e.Message().toStdString();
    }
}

TEST_F(TypeListFileTest, FilesWithoutAListAreRefused)
{
    // A folder with the right extension exists but cannot be read as a file, which is a different
    // failure from a missing path.
    const QString folder = Dir + u"/folder.but"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString none = Dir + u"/none.but"_s;
    const struct {
        const char *Why;
        QString File;
        const char *Text; // nullptr: leave the file as it is
    } cases[] = {
        {"missing", Dir + u"/missing.but"_s, nullptr},
        {"not readable", folder, nullptr},
        {"no section", none, "[Unicode]\r\nEncoding=UTF-16LE\r\n"},
        {"binary", none, "\x01\x02\x03"},
        {"no name", none, "[Filter]\r\nMode=0\r\nInclude=DOC\r\n"},
        {"empty name", none, "[Filter]\r\nName=\r\nMode=0\r\nInclude=DOC\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        // Cases without text keep what is on disk: nothing for the missing file, a folder for the
        // unreadable one. The others write their text to the same file in turn.
        if (c.Text)
            WriteBytes(c.File, c.Text);
        TTypeListFileData data;
        QString error;
        EXPECT_FALSE(ReadTypeListFile(c.File, data, error));
        EXPECT_TRUE(error.contains(c.File)) << error.toStdString();
    }
}
