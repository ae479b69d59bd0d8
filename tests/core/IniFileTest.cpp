/*
 * Checks how ini text is parsed, edited in memory and written back, down to the exact bytes on
 * disk. Tests on TMemIniFile mostly feed text in with SetText and compare what Text or a read call
 * gives; the fixture tests work on a file in a temporary folder of their own. There, edits stay in
 * memory until Save or UpdateFile, while the one-shot functions load, change and write the file in
 * a single call. Tests of failing saves also compare the old bytes and list the folder, so a
 * damaged file or a leftover temporary shows up.
 */
#include "core/IniFile.h"

#include "common/TestUtils.h"
#include "core/Exceptions.h"
#include "platform/FileNames.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <cstdint>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// UTF-16LE with its mark, as every task file is written (built from Qt's
// own code units on this little-endian host, not by the code under test).
QByteArray Utf16File(const QString &text)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // Two bytes are copied for each UTF-16 code unit, in memory order and without a terminator. A
    // lone surrogate, which stands for a raw file name byte in some tests, passes through
    // unchanged.
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Every name in a folder, hidden ones included, by bytes.
QStringList Entries(const QString &dir)
{
    QStringList names;
    // A folder that cannot be opened gives an empty list, not a failure.
    if (DIR *d = ::opendir(EncodeFileName(dir).constData())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.append(DecodeFileName(QByteArray(e->d_name)));
        ::closedir(d);
    }
    // readdir promises no order, so the names are sorted to make the list comparable.
    names.sort();
    return names;
}

mode_t ModeOf(const QString &path)
{
    // stat follows symbolic links, so for a link this is the mode of its target. The mask drops
    // the file type bits and keeps the permission, set-id and sticky bits. If stat fails, the
    // zeroed struct gives mode 0 besides the recorded failure.
    struct stat st {};
    EXPECT_EQ(::stat(EncodeFileName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

class IniFileTest : public testing::Test {
protected:
    // Dir must stay declared before Path: members are initialised in declaration order, and Path
    // is built from Dir. The task file itself does not exist until a test writes it.
    QString Dir = test::MakeTempDir(QStringLiteral("ini"));
    QString Path = Dir + QStringLiteral("/task.buj");
};

// ---- layout of written files ----

TEST_F(IniFileTest, NewTaskFileIsByteExact)
{
    {
        // The second argument true starts from an empty ini that holds just the marker section;
        // false loads what the file already has. WriteProgramInfo puts its entries into that
        // marker section.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, true);
        ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
        ini.WriteProgramInfo(QStringLiteral("Version"), QStringLiteral("6.0.0"));
        ini.WriteString(QStringLiteral("Global"), QStringLiteral("Name"), QStringLiteral("\u00D6lkanne \u20AC"));
        ini.WriteInt64(QStringLiteral("Global"), QStringLiteral("Size"), -5000000000LL);
        EXPECT_FALSE(QFile::exists(Path)) << "nothing reaches the disk before Save";
        ini.Save();
    }
    const QByteArray bytes = ReadBytes(Path);
    // The length is given because the literal holds zero bytes, which would otherwise end it
    // early. After the mark come "[" and "U", each with its low byte first.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE[\0U\0", 6)));
    // Lines counts the lines that are not blank, itself and the end mark included. Here these are
    // five in the marker section, three in Global and the end mark, which makes 9, while the file
    // has 11 lines with the two blank ones.
    EXPECT_EQ(bytes, Utf16File(QStringLiteral("[Unicode]\r\n"
                                              "Encoding=UTF-16LE\r\n"
                                              "Program=Velkor\r\n"
                                              "Version=6.0.0\r\n"
                                              "Lines=9\r\n"
                                              "\r\n"
                                              "[Global]\r\n"
                                              "Name=\u00D6lkanne \u20AC\r\n"
                                              "Size=-5000000000\r\n"
                                              "\r\n"
                                              "; end of file\r\n")));
}

TEST_F(IniFileTest, DestructorNeverWrites)
{
    WriteBytes(Path, "[A]\nx=1\n");
    {
        // Clearing empties the object, not the file: without Save, both the clearing and the new
        // value are lost when the object goes away.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, true);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    }
    EXPECT_EQ(ReadBytes(Path), QByteArray("[A]\nx=1\n"));
}

// The marker section, with the line count, stands first once saved: a cut
// anywhere after it leaves fewer lines than it counts.
TEST_F(IniFileTest, Utf8FileGetsMarkerSectionFirstAndBecomesUtf16)
{
    WriteBytes(Path, "; comment\r\n[Global]\nName=caf\xC3\xA9\n");
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, false);
    // Section and key names are matched without regard to case.
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("NAME"), QString()), QStringLiteral("caf\u00E9"));
    ini.Save();
    // Save writes the whole file anew from the parsed entries, so the comment is gone and the LF
    // breaks have become CR LF. Six lines are not blank, hence Lines=6.
    EXPECT_EQ(ReadBytes(Path), Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=6\r\n\r\n"
                                                         "[Global]\r\nName=caf\u00E9\r\n\r\n"
                                                         "; end of file\r\n")));
}

TEST_F(IniFileTest, CreateForWriteHandlesExistingMarker)
{
    const QString u = QStringLiteral("Unicode"), enc = QStringLiteral("Encoding");
    // An existing Encoding value stays; a marker section without one gets it.
    WriteBytes(Path, "[Unicode]\nEncoding=Other\n[A]\nx=1\n");
    // None of the objects in this test is saved, so each step sees the bytes just written and not
    // the result of the step before.
    TUnicodeIniFile kept = TUnicodeIniFile::CreateForWrite(Path, false);
    EXPECT_EQ(kept.ReadString(u, enc, QString()), QStringLiteral("Other"));
    // The marker section that is already there is used; no second one is put in front.
    EXPECT_EQ(kept.ReadSections(), QStringList({u, QStringLiteral("A")}));

    WriteBytes(Path, "[A]\nx=1\n[Unicode]\nProgram=Velkor\n");
    TUnicodeIniFile added = TUnicodeIniFile::CreateForWrite(Path, false);
    // The marker section is found although it stands after another section, and the missing
    // Encoding entry goes after its existing ones.
    EXPECT_EQ(added.ReadSectionValues(u), QStringList({QStringLiteral("Program=Velkor"), QStringLiteral("Encoding=UTF-16LE")}));

    // Clearing leaves only the marker, with the value reset.
    WriteBytes(Path, "[Unicode]\nEncoding=Other\n[A]\nx=1\n");
    TUnicodeIniFile cleared = TUnicodeIniFile::CreateForWrite(Path, true);
    cleared.WriteString(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("2"));
    // Text has neither the Lines count nor the end mark. Both come in when the file is saved, so
    // text taken from here differs from the saved file in these two lines.
    EXPECT_EQ(cleared.Text(), QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[B]\r\ny=2\r\n\r\n"));
}

TEST_F(IniFileTest, EraseSectionValuesKeepsHeader)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, true);
    ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Path"), QStringLiteral("/home"));
    ini.WriteString(QStringLiteral("Dir001"), QStringLiteral("Path"), QStringLiteral("/srv"));
    ini.EraseSectionValues(QStringLiteral("dir000"));
    // A section that does not exist is no error, and erasing its values does not create it, as the
    // text below shows.
    ini.EraseSectionValues(QStringLiteral("Missing"));
    EXPECT_EQ(ini.Text(), QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
                                         "[Dir000]\r\n\r\n"
                                         "[Dir001]\r\nPath=/srv\r\n\r\n"));
}

// ---- reading ----

// A file that keeps its form gets only what changed: comments, blank
// lines, indents, order and line breaks stay; a saved file keeps its count
// true and its end mark last.
TEST(MemIniFileTest, TextKeepingFormChangesOnlyWhatChanged)
{
    const QString u = QStringLiteral("Unicode");
    // Each Edit works on the parsed entries, and the result is then merged into the old text. A
    // changed line keeps its indent and the old spelling of its key but loses the blanks around
    // the equals sign: writing X=5 over "  x = 1" gives "  x=5". An added line takes the break
    // style of the text, so a CR-only file gains "y=2" with a CR. Without a Lines entry, neither a
    // count nor an end mark is added.
    const struct {
        const char *Label;
        const char *Before;
        std::function<void(TMemIniFile &)> Edit;
        const char *After;
    } cases[] = {
        {"a value replaced on its line", "; c\n[A]\n  x = 1\n; y\n\n[B]\nz=2\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("5")); },
         "; c\n[A]\n  x=5\n; y\n\n[B]\nz=2\n"},
        {"an unchanged value keeps its blanks", "[A]\nx = 1\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1")); },
         "[A]\nx = 1\n"},
        {"a new key after the last key of its section", "[A]\nx=1\n; y\n\n[B]\nz=2\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("7")); },
         "[A]\nx=1\nn=7\n; y\n\n[B]\nz=2\n"},
        {"a key removed", "[A]\nx=1\n[B]\nz=2\n; end\n",
         [](TMemIniFile &i) { i.DeleteKey(QStringLiteral("B"), QStringLiteral("z")); }, "[A]\nx=1\n[B]\n; end\n"},
        {"a new section, no final line break", "[A]\r\nx=1",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("C"), QStringLiteral("k"), QStringLiteral("v")); },
         "[A]\r\nx=1\r\n\r\n[C]\r\nk=v\r\n"},
        {"a repeated section: the first changes", "[A]\nx=1\n[A]\nx=2\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("3")); },
         "[A]\nx=3\n[A]\nx=2\n"},
        {"a section erased, its comment kept", "[A]\n; keep\nx=1\n[B]\ny=2\n",
         [](TMemIniFile &i) { i.EraseSection(QStringLiteral("A")); }, "; keep\n[B]\ny=2\n"},
        {"CR line breaks", "[A]\rx=1\r",
         [&](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")); },
         "[A]\rx=1\ry=2\r"},
        {"a saved file: count true, end mark last", "[Unicode]\r\nLines=4\r\n[A]\r\nx=1\r\n; end of file\r\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")); },
         "[Unicode]\r\nLines=6\r\n[A]\r\nx=1\r\ny=2\r\n; end of file\r\n"},
        {"saved before the end mark existed", "[Unicode]\r\nLines=4\r\n[A]\r\nx=1\r\n",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")); },
         "[Unicode]\r\nLines=5\r\n[A]\r\nx=2\r\n; end of file\r\n"},
        {"a new section before the end mark", "[Unicode]\r\nLines=3\r\n\r\n; end of file\r\n",
         [&](TMemIniFile &i) { i.WriteString(QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("v")); },
         "[Unicode]\r\nLines=5\r\n\r\n\r\n[B]\r\nk=v\r\n; end of file\r\n"},
        // A section added by hand after the end mark: the mark moves to the
        // end, so a copy cut where it stood reads as cut.
        {"a section after the end mark", "[Unicode]\r\nLines=4\r\n[A]\r\nx=1\r\n; end of file\r\n[B]\r\nk=v",
         [](TMemIniFile &i) { i.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")); },
         "[Unicode]\r\nLines=7\r\n[A]\r\nx=2\r\n[B]\r\nk=v\r\n; end of file\r\n"},
        {"two end marks, one kept", "[Unicode]\r\nLines=7\r\n[A]\r\nx=1\r\n; end of file\r\n[B]\r\nk=v\r\n ; end of file \r\n",
         [&](TMemIniFile &i) { i.WriteString(QStringLiteral("C"), QStringLiteral("n"), QStringLiteral("1")); },
         "[Unicode]\r\nLines=9\r\n[A]\r\nx=1\r\n[B]\r\nk=v\r\n\r\n[C]\r\nn=1\r\n; end of file\r\n"},
        {"without a count, no end mark", "[Unicode]\nProgram=x\n",
         [&](TMemIniFile &i) { i.WriteString(u, QStringLiteral("Program"), QStringLiteral("Velkor")); },
         "[Unicode]\nProgram=Velkor\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString before = QString::fromUtf8(c.Before);
        TMemIniFile ini;
        // Parsing drops comments, blank lines and indents, so the object alone cannot restore
        // them. That is why the old text is handed in a second time, to TextKeepingForm.
        ini.SetText(before);
        c.Edit(ini);
        EXPECT_EQ(ini.TextKeepingForm(before), QString::fromUtf8(c.After));
    }
}

TEST(MemIniFileTest, ParsesLinesLeniently)
{
    TMemIniFile ini;
    // The text mixes CR LF, lone CR and lone LF, and each of them ends a line. The last line has
    // no break at all and must still count.
    ini.SetText(QStringLiteral("lost=before any section\r\n"
                               "[ First ]\r"
                               "  Name =  Value  \n"
                               "\t; a comment\n"
                               "\n"
                               "no equals sign  \r\n"
                               "Path=a=b\r\n"
                               "=empty name\x01\r\n"
                               "[]\n"
                               "k=v"));
    // The blanks inside "[ First ]" are trimmed off, and "[]" is a real section whose name is
    // empty. The line before the first header belongs to no section and is dropped.
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("First"), QString()}));
    // A line without an equals sign is kept among the section's values. The control character
    // after "empty name" is trimmed like a blank.
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("first")),
              QStringList({QStringLiteral("Name=Value"), QStringLiteral("no equals sign"), QStringLiteral("Path=a=b"),
                           QStringLiteral("=empty name")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("First"), QStringLiteral("name"), QString()), QStringLiteral("Value"));
    // A line splits at its first equals sign, so the value may hold more of them.
    EXPECT_EQ(ini.ReadString(QStringLiteral("First"), QStringLiteral("Path"), QString()), QStringLiteral("a=b"));
    // A line without an equals sign is no key, so looking it up gives the default.
    EXPECT_EQ(ini.ReadString(QStringLiteral("First"), QStringLiteral("no equals sign"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("k"), QString()), QStringLiteral("v"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Nowhere"), QStringLiteral("lost"), QStringLiteral("d")), QStringLiteral("d"));
    // Just the key names are listed: the line without an equals sign is left out, and "=empty
    // name" contributes an empty name.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("First")),
              QStringList({QStringLiteral("Name"), QStringLiteral("Path"), QString()}));
}

TEST(MemIniFileTest, DuplicateSectionsStaySeparate)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[A]\nx=1\n[B]\ny=2\n[a]\nx=3\nz=4\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("1"));
    // The lookup stops at the first section that matches. It does not go on to the later [a],
    // which does hold z.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("z")));
    // The write follows the same rule as the lookup: z is added to the first section, although the
    // later one already has such a key.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("5"));
    EXPECT_EQ(ini.Text(), QStringLiteral("[A]\r\nx=1\r\nz=5\r\n\r\n[B]\r\ny=2\r\n\r\n[a]\r\nx=3\r\nz=4\r\n\r\n"));
    // Erasing the first makes the second reachable.
    ini.EraseSection(QStringLiteral("a"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("3"));
}

TEST(MemIniFileTest, WritesDeletesAndLookups)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[S]\nKey=1\nOther=2\nkey=3\n"));
    // Two keys match here, Key and key, and the write changes the first of them.
    ini.WriteString(QStringLiteral("s"), QStringLiteral("KEY"), QStringLiteral("x"));
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("Flag"), true);
    ini.WriteInteger(QStringLiteral("New"), QStringLiteral("Count"), -7);
    // In Text a rewritten line takes the spelling of the last write, so Key has become KEY.
    // TextKeepingForm differs in this and leaves the old spelling. A section that was missing is
    // appended at the end, and true is stored as 1.
    EXPECT_EQ(ini.Text(), QStringLiteral("[S]\r\nKEY=x\r\nOther=2\r\nkey=3\r\n\r\n[New]\r\nFlag=1\r\nCount=-7\r\n\r\n"));
    ini.DeleteKey(QStringLiteral("S"), QStringLiteral("key"));
    // One call removes one line: the first match goes, and the later key=3 stays and is what a
    // lookup finds from now on.
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("S")), QStringList({QStringLiteral("Other=2"), QStringLiteral("key=3")}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("NEW")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("new"), QStringLiteral("flag")));
    ini.EraseSection(QStringLiteral("New"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("New")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("New"), QStringLiteral("Flag")));
}

TEST(MemIniFileTest, ReadsNumbers)
{
    // ReadInteger is not a cast of ReadInt64. Hex digits that fill exactly 32 bits wrap to a
    // signed number, so $FFFFFFFF reads as -1, while the decimal 2147483648 is out of range and
    // gives the default. 0xFFFFFFFFFFFFFFFF is -1 as a 64-bit number, yet ReadInteger refuses it
    // although -1 itself would fit. The default 99 is the value of no text in the table, so a row
    // with 99 means the text was refused.
    struct Case {
        const char *text;
        int64_t int64;  // ReadInt64, default 99
        int int32;      // ReadInteger, default 99
    } cases[] = {
        {"0x1F", 31, 31},
        {"0X1f", 31, 31},
        {"0x", 99, 99},
        {"$10", 16, 16},
        {"-$10", -16, -16},
        {"+42", 42, 42},
        {"-0", 0, 0},
        {"12a", 99, 99},
        {"1 ", 99, 99},
        {"", 99, 99},
        {"$", 99, 99},
        {"x1F", 99, 99},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648LL, 99},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"$FFFFFFFF", 4294967295LL, -1},
        {"$100000000", 4294967296LL, 99},
        {"9223372036854775807", INT64_MAX, 99},
        {"9223372036854775808", 99, 99},
        {"-9223372036854775808", INT64_MIN, 99},
        {"0xFFFFFFFFFFFFFFFF", -1, 99},
        {"0x10000000000000000", 99, 99},
    };
    for (const Case &c : cases) {
        // An empty file name gives an empty object without touching the disk. Being opened for
        // reading does not stop changes in memory.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
        // WriteString keeps the trailing blank of "1 " by storing it in quotes, so the number
        // reader really sees the blank and refuses it. As a bare line the value would be trimmed
        // and read as 1.
        ini.WriteString(QStringLiteral("S"), QStringLiteral("v"), QString::fromUtf8(c.text));
        EXPECT_EQ(ini.ReadInt64(QStringLiteral("S"), QStringLiteral("v"), 99), c.int64) << c.text;
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("v"), 99), c.int32) << c.text;
    }
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[S]\nTwo=2\nZero=0\nWord=yes\n"));
    // Any number other than zero counts as true, not just 1.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Two"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Zero"), true));
    // A word is no number, so the default decides. It is true here, which means this line does not
    // show that "yes" is understood.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Word"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Missing"), false));
}

// ---- values that a trimmed line would change ----

// Each value is stored in the text given, and reads back exactly, also
// after a save as UTF-16LE and a load.
TEST_F(IniFileTest, ValuesReadBackExactly)
{
    const QString s = QStringLiteral("S"), k = QStringLiteral("k");
    // A value is put in quotes when a bare line would not give it back: for blanks at either end,
    // for line breaks, and for text that itself looks like a quoted form. Inner quotes are
    // doubled, and a break is written between quoted pieces as its character code, so a, LF, b
    // becomes "a"#10"b". A single quote character, or three of them, stays bare, since neither
    // reads as a well-formed quoted value. Without any quotes, #10 is plain text.
    struct Case {
        const char *value;
        const char *stored;
    } cases[] = {
        {"/home/u/Photos ", "\"/home/u/Photos \""},
        {" lead", "\" lead\""},
        {"\ttab\t", "\"\ttab\t\""},
        {"a\nb", "\"a\"#10\"b\""},
        {"a\r\nb", "\"a\"#13#10\"b\""},
        {"\n", "\"\"#10\"\""},
        {"end\r", "\"end\"#13\"\""},
        {"a \"q\"\nb", "\"a \"\"q\"\"\"#10\"b\""},
        {"say \"hi\" now", "say \"hi\" now"},
        {"\"quoted\"", "\"\"\"quoted\"\"\""},
        {"\"\"", "\"\"\"\"\"\""},
        {"\"", "\""},
        {"\"\"\"", "\"\"\""},
        {"\"prog\" \"arg\"", "\"prog\" \"arg\""},
        {"\"a\"#10\"b\"", "\"\"\"a\"\"#10\"\"b\"\"\""},
        {"#10", "#10"},
        {"", ""},
        {"My Photos", "My Photos"},
    };
    // One object serves all the rows and overwrites the same key, so it must stay usable after
    // each Save.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, true);
    for (const Case &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        ini.WriteString(s, k, value);
        // ReadSectionValues shows the line as stored, quotes and codes included, while ReadString
        // undoes them. This pair checks both sides of the conversion.
        EXPECT_EQ(ini.ReadSectionValues(s), QStringList(k + QLatin1Char('=') + QString::fromUtf8(c.stored))) << c.value;
        // The default is a text that no row uses, so a lost key cannot pass for the empty value.
        EXPECT_EQ(ini.ReadString(s, k, QStringLiteral("<none>")), value) << c.value;
        ini.Save();
        // A fresh object reads from disk, so nothing the writing object still holds in memory can
        // hide a fault in the file.
        EXPECT_EQ(TUnicodeIniFile::CreateForRead(Path).ReadString(s, k, QStringLiteral("<none>")), value) << c.value;
    }
    // A line break never splits the line.
    ini.WriteString(s, k, QStringLiteral("one\r\ntwo"));
    ini.Save();
    EXPECT_EQ(TMemIniFile(Path).ReadSectionValues(s), QStringList(QStringLiteral("k=\"one\"#13#10\"two\"")));
}

// Files written before: values outside quotes read trimmed, and one pair
// of enclosing quotes (inner quotes doubled) is taken away, as marked
// subfolders have always been read.
TEST(MemIniFileTest, OlderValuesReadAsBefore)
{
    // Quotes are taken away when they enclose the whole value and each inner quote is doubled:
    // "say ""hi""" gives say "hi". Otherwise the text stays as it stands, as in "a"b" with its
    // undoubled quote. The code #9 is not decoded between quoted pieces, unlike the codes for line
    // breaks.
    struct Case {
        const char *line;
        const char *value;
    } cases[] = {
        {"  k =  Value  ", "Value"},
        {"k=\tPhotos \t", "Photos"},
        {"k=\"sub dir\"", "sub dir"},
        {"k = \"/home/u/My Photos\" ", "/home/u/My Photos"},
        {"k=\"say \"\"hi\"\"\"", "say \"hi\""},
        {"k=\"\"", ""},
        {"k=\"unclosed", "\"unclosed"},
        {"k=\"a\" \"b\"", "\"a\" \"b\""},
        {"k=\"a\"b\"", "\"a\"b\""},
        {"k=\"a\"#10", "\"a\"#10"},
        {"k=\"a\"#9\"b\"", "\"a\"#9\"b\""},
        {"k=#x#", "#x#"},
    };
    for (const Case &c : cases) {
        TMemIniFile ini;
        // The line goes in through SetText because WriteString would choose the stored form
        // itself, and the older forms would not be tested.
        ini.SetText(QStringLiteral("[S]\r\n") + QString::fromUtf8(c.line) + QStringLiteral("\r\n"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<none>")),
                  QString::fromUtf8(c.value))
            << c.line;
    }
}

// Texts that carry their own quotes stay bare, as they have always been
// stored; only what a bare line cannot hold gets the quoted form. Each
// reads back exactly.
TEST(MemIniFileTest, StoredTextsReadBackExactly)
{
    const QString s = QStringLiteral("S"), k = QStringLiteral("k");
    // A quoted text stays bare if its content would not have needed quotes, because the quotes
    // must then be the text's own: "a b" is such a case. The content of " a" starts with a blank,
    // so the bare line would be the same as the stored form of a text with a leading blank and no
    // quotes. It therefore gets an outer pair and doubled inner quotes.
    struct Case {
        const char *text;
        const char *stored;
    } cases[] = {
        {"\"a b\"", "\"a b\""},
        {"\"a b\",c", "\"a b\",c"},
        {"\"\"", "\"\""},
        {"\"!x\"", "\"!x\""},
        {"\"/opt/my app/run\" %1", "\"/opt/my app/run\" %1"},
        {"\" a\"", "\"\"\" a\"\"\""},
        {" x", "\" x\""},
        {"\"a\nb\"", "\"\"\"a\"#10\"b\"\"\""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case &c : cases) {
        TMemIniFile ini;
        const QString text = QString::fromUtf8(c.text);
        ini.WriteStoredText(s, k, text);
        EXPECT_EQ(ini.ReadSectionValues(s), QStringList(k + QLatin1Char('=') + QString::fromUtf8(c.stored))) << c.text;
        TMemIniFile reread;
        // Passing the text to a second object parses it again as a load would, without needing a
        // file.
        reread.SetText(ini.Text());
        EXPECT_EQ(reread.ReadStoredText(s, k, QStringLiteral("<none>")), text) << c.text;
    }
    // A comma list an older file holds reads as it stands.
    TMemIniFile old;
    old.SetText(QStringLiteral("[S]\nk = \"My Docs\" \n"));
    // The same line gives two results. ReadStoredText trims the blanks around the value but keeps
    // its quotes, and ReadString takes the quotes away as well. A value must be read with the call
    // that matches the way it was written.
    EXPECT_EQ(old.ReadStoredText(s, k, QString()), QStringLiteral("\"My Docs\""));
    EXPECT_EQ(old.ReadString(s, k, QString()), QStringLiteral("My Docs"));
}

// Marked subfolders holding a blank keep the quoted form they have always
// had; the file holds nothing else that changes.
TEST_F(IniFileTest, QuotedFormKeepsOlderBytes)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, true);
    // WriteQuotedString puts quotes around a value that WriteString would leave bare, since quotes
    // in the middle of a text do no harm to a plain line.
    ini.WriteQuotedString(QStringLiteral("Dir000"), QStringLiteral("SubDir000"), QStringLiteral("sub \"x\" dir"));
    // A blank inside the value needs no quotes; just those at either end would be trimmed.
    ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), QStringLiteral("/home/u/My Photos"));
    ini.Save();
    EXPECT_EQ(ReadBytes(Path), Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=7\r\n\r\n"
                                                         "[Dir000]\r\nSubDir000=\"sub \"\"x\"\" dir\"\r\n"
                                                         "Source=/home/u/My Photos\r\n\r\n"
                                                         "; end of file\r\n")));
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(Path).ReadString(QStringLiteral("Dir000"), QStringLiteral("SubDir000"), QString()),
              QStringLiteral("sub \"x\" dir"));
}

TEST_F(IniFileTest, ReadsEveryEncoding)
{
    // Both characters exist in Windows-1252, so each of the encodings can hold the text. In that
    // code page they are the bytes E9 80 followed by a CR. This is not valid UTF-8, where E9 needs
    // two continuation bytes, so the 8-bit file can be told apart without a mark.
    const QString text = QStringLiteral("[S]\r\nv=\u00E9\u20AC\r\n");
    for (TTextEncoding enc : {TTextEncoding::teUtf8, TTextEncoding::teUtf8Bom, TTextEncoding::teUtf16LE,
                              TTextEncoding::teUtf16BE, TTextEncoding::teWindows1252}) {
        WriteBytes(Path, EncodeText(text, enc));
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("v"), QString()), QStringLiteral("\u00E9\u20AC"));
        EXPECT_EQ(ini.Encoding(), enc);
    }
}

TEST_F(IniFileTest, MissingAndUnreadableFiles)
{
    // No name, a missing file and a missing folder all read as an empty ini, so callers get their
    // defaults and no exception.
    for (const QString &name : {QString(), Dir + QStringLiteral("/missing.ini"), Dir + QStringLiteral("/no/such/dir.ini")}) {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(name);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        ini.Save(); // opened for reading: writes nothing
    }
    EXPECT_TRUE(Entries(Dir).isEmpty());
    // A folder exists but is no readable file.
    EXPECT_THROW(TUnicodeIniFile::CreateForRead(Dir), EFOpenError);
    // The braces matter: as a statement, TMemIniFile(Dir) would declare a new empty object named
    // Dir, and nothing would be opened or thrown.
    EXPECT_THROW(TMemIniFile{Dir}, EFOpenError);
}

TEST_F(IniFileTest, ReadOnlyObjectNeverWrites)
{
    WriteBytes(Path, "[S]\nk=1\n");
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Path);
    EXPECT_TRUE(ini.ReadOnly());
    // The change is accepted in memory, and the Save after it does nothing instead of failing.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    ini.Save();
    EXPECT_EQ(ReadBytes(Path), QByteArray("[S]\nk=1\n"));
}

// ---- saving ----

TEST_F(IniFileTest, ReadOnlyFileFailsAndStaysIntact)
{
    const QByteArray old = Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
    WriteBytes(Path, old);
    ASSERT_EQ(::chmod(EncodeFileName(Path).constData(), 0444), 0); // root too must not replace it
    // Opening a file without write permission succeeds; the refusal comes at Save.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, false);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("Name"), QStringLiteral("x"));
    try {
        ini.Save();
        ADD_FAILURE() << "no EWriteError";
    } catch (const EWriteError &e) {
        // The system's reason follows, in words.
        const QString head = QStringLiteral("Error writing to \"%1\". ").arg(Path);
        ASSERT_TRUE(e.Message().startsWith(head)) << e.Message().toStdString();
        const QString reason = e.Message().mid(head.size());
        // toInt sets the flag if the whole text is a number, so a bare error code in place of
        // words fails the test.
        bool number = false;
        reason.toInt(&number);
        EXPECT_FALSE(reason.isEmpty() || number) << reason.toStdString();
    }
    // The other two ways of writing must refuse as well, not just Save.
    EXPECT_THROW(ini.UpdateFile(), EWriteError);
    EXPECT_THROW(WriteIniString(Path, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")), EWriteError);
    EXPECT_EQ(ReadBytes(Path), old);
    EXPECT_EQ(ModeOf(Path), mode_t(0444));
    // A single entry means that the failed saves have left no temporary file behind.
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("task.buj")}));
}

TEST_F(IniFileTest, FailedWriteLeavesOldFileAndNoTemporary)
{
    const QByteArray old = Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[A]\r\nx=1\r\n\r\n"));
    WriteBytes(Path, old);
    // A file-size limit makes the write fail part-way, as a full disk does.
    // In a child process, so the limit touches nothing else.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets the write
        // return an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        // The old file takes 90 bytes and fits, but 500 more characters take 1000 bytes in UTF-16,
        // so the write has to run into the limit. Just the soft limit changes; the hard one is
        // passed back as it was read.
        lim.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The child reports through its exit status, as its own test results would not reach the
        // parent. The code stays 1 if Save returns without throwing. The child leaves with _exit,
        // so it does not run the parent's exit handlers or the fixture's clean-up.
        int rc = 1;
        try {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, false);
            ini.WriteString(QStringLiteral("A"), QStringLiteral("Long"), QString(500, QLatin1Char('z')));
            ini.Save();
        } catch (const EWriteError &) {
            rc = 0;
        }
        ::_exit(rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to read, so this must be checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must fail with EWriteError";
    EXPECT_EQ(ReadBytes(Path), old);
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("task.buj")}));
}

// Replacing by rename needs only the folder's write permission; a user
// who may not write the file itself must still not replace it.
TEST_F(IniFileTest, UnwritableFileOfAnotherUserIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const QByteArray old("[S]\r\nk=1\r\n\r\n");
    WriteBytes(Path, old);
    test::ChownTree(Dir); // the folder is the unprivileged user's ...
    // This has to follow ChownTree, which would otherwise hand the file over together with the
    // folder.
    ASSERT_EQ(::chown(EncodeFileName(Path).constData(), 0, 0), 0); // ... the file is not
    // Others may read the file but not write it, so loading works and the refusal must come from
    // the write check.
    ASSERT_EQ(::chmod(EncodeFileName(Path).constData(), 0644), 0);
    test::RunUnprivileged([&] {
        EXPECT_THROW(WriteIniString(Path, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")), EWriteError);
    });
    EXPECT_EQ(ReadBytes(Path), old);
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("task.buj")}));
}

// A file another user owns and lets this one write stays that user's: a
// replacement the writer could not give back would leave it 0600 and
// unreadable for its owner, so nothing is replaced.
TEST_F(IniFileTest, WritableFileOfAnotherUserKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const QByteArray old("[S]\r\nk=1\r\n\r\n");
    WriteBytes(Path, old);
    test::ChownTree(Dir);
    ASSERT_EQ(::chown(EncodeFileName(Path).constData(), 0, 0), 0);
    // Unlike in the test above, the writer does have permission on the file itself, so a check for
    // write access alone would let the replacement through.
    ASSERT_EQ(::chmod(EncodeFileName(Path).constData(), 0666), 0);
    test::RunUnprivileged([&] {
        EXPECT_THROW(WriteIniString(Path, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")), EWriteError);
    });
    struct stat st {};
    ASSERT_EQ(::stat(EncodeFileName(Path).constData(), &st), 0);
    // A file put in place by rename would belong to the user who wrote it, so the unchanged owner
    // shows that no replacement took place.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(ReadBytes(Path), old);
    EXPECT_EQ(Entries(Dir), QStringList({QStringLiteral("task.buj")}));
}

TEST_F(IniFileTest, SaveKeepsModeAndSymlink)
{
    // The target lives in a second folder, so the test can tell a file replaced at its real place
    // from one put where the link stands.
    const QString realDir = test::MakeTempDir(QStringLiteral("real"));
    const QString real = realDir + QStringLiteral("/real.ini");
    WriteBytes(real, "[A]\nx=1\n");
    ASSERT_EQ(::chmod(EncodeFileName(real).constData(), 0640), 0);
    ASSERT_EQ(::symlink(EncodeFileName(real).constData(), EncodeFileName(Path).constData()), 0);

    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path, false);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    ini.Save();

    // A rename onto Path itself would have turned the link into a plain file and left the target
    // with its old content.
    EXPECT_EQ(QFileInfo(Path).symLinkTarget(), real);
    // Task files may hold enciphered passwords: group and others lose access.
    EXPECT_EQ(ModeOf(real), mode_t(0600));
    EXPECT_EQ(ReadBytes(real), Utf16File(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=6\r\n\r\n[A]\r\nx=2\r\n\r\n"
                                                             "; end of file\r\n")));
    // The target's folder is checked too, since a temporary file could have been left there.
    EXPECT_EQ(Entries(realDir), QStringList({QStringLiteral("real.ini")}));

    // A dangling link gets its target created.
    const QString link2 = Dir + QStringLiteral("/dangling.ini");
    const QString target2 = realDir + QStringLiteral("/new.ini");
    // A relative target is resolved from the folder of the link, not from the current one. The
    // path works because both temporary folders have the same parent.
    const QByteArray relative = "../" + EncodeFileName(QFileInfo(realDir).fileName()) + "/new.ini";
    ASSERT_EQ(::symlink(relative.constData(), EncodeFileName(link2).constData()), 0);
    WriteIniString(link2, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    // A file made by a one-shot call has no marker section, no count and no end mark.
    EXPECT_EQ(ReadBytes(target2), QByteArray("[S]\r\nk=v\r\n\r\n"));
    EXPECT_TRUE(QFileInfo(link2).isSymLink());
}

// Task and settings files may hold passwords enciphered under a built-in
// key: whatever the umask, a saved file is the owner's only; a mode the
// user narrowed stays.
TEST_F(IniFileTest, SavedFilesAreTheOwnersOnly)
{
    struct Case {
        int existing; // -1: a new file
        mode_t umask;
        mode_t expected;
    };
    // Just the bits of group and others are taken away: 0666 becomes 0600, while 0700 keeps the
    // owner's execute bit. With umask 0 the system removes nothing itself, so those rows show that
    // the save sets the mode on its own.
    const Case cases[] = {
        {-1, 022, 0600}, {-1, 0, 0600}, {0644, 022, 0600}, {0666, 0, 0600}, {0640, 022, 0600},
        {0600, 022, 0600}, {0700, 022, 0700},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = Dir + QStringLiteral("/mode%1.cuj").arg(++n);
        if (c.existing >= 0) {
            WriteBytes(path, "[A]\nx=1\n");
            // The mode is set outright, as the one a new file gets depends on the umask in force.
            ASSERT_EQ(::chmod(EncodeFileName(path).constData(), mode_t(c.existing)), 0);
        }
        // The umask belongs to the whole process. It is put back before the check so that later
        // rows and tests do not inherit it.
        const mode_t saved = ::umask(c.umask);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("Password"), QStringLiteral("secret"));
        ini.Save();
        // The one-shot call writes the file a second time under the same umask, and the mode must
        // not widen again.
        WriteIniString(path, QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("v"));
        ::umask(saved);
        EXPECT_EQ(ModeOf(path), c.expected) << "existing " << std::oct << c.existing << " umask " << c.umask;
    }
}

TEST_F(IniFileTest, NonUtf8FileNameAndEscapedValue)
{
    // File name and value hold the byte E9, which is no UTF-8.
    const QString name = Dir + QStringLiteral("/caf") + QChar(0xDCE9) + QStringLiteral(".buj");
    const QString value = QStringLiteral("/data/caf") + QChar(0xDCE9);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, true);
    ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Path"), value);
    ini.Save();
    EXPECT_EQ(EncodeFileName(Entries(Dir).join(QLatin1Char('|'))), QByteArray("caf\xE9.buj"));
    // UTF-16 can store the lone surrogate as an ordinary code unit, so the value survives the
    // save. UTF-8 has no form for it.
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(name).ReadString(QStringLiteral("Dir000"), QStringLiteral("Path"), QString()), value);
}

TEST(MemIniFileTest, SaveWithoutFileNameFails)
{
    TMemIniFile ini;
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    // With no name there is nowhere to write, and this is reported as a write error instead of
    // being passed over.
    EXPECT_THROW(ini.UpdateFile(), EWriteError);
}

// ---- one-shot functions ----

TEST_F(IniFileTest, OneShotWritesKeepEncoding)
{
    // All the characters used here exist in each of the encodings, so none of them forces a change
    // of encoding.
    const QString before = QStringLiteral("[S]\r\nName=caf\u00E9\r\n");
    const QString after = QStringLiteral("[S]\r\nName=caf\u00E9\r\nNew=\u20AC\r\n\r\n");
    for (TTextEncoding enc : {TTextEncoding::teUtf8, TTextEncoding::teUtf8Bom, TTextEncoding::teUtf16LE,
                              TTextEncoding::teUtf16BE, TTextEncoding::teWindows1252}) {
        WriteBytes(Path, EncodeText(before, enc));
        WriteIniString(Path, QStringLiteral("s"), QStringLiteral("New"), QStringLiteral("\u20AC"));
        // The file is laid out anew, which adds the blank line after the section, but a one-shot
        // write puts in no marker section, not even for UTF-16.
        EXPECT_EQ(ReadBytes(Path), EncodeText(after, enc)) << int(enc);
    }
    // 8-bit file: the euro sign is written as the code-page byte 80.
    EXPECT_EQ(ReadBytes(Path), QByteArray("[S]\r\nName=caf\xE9\r\nNew=\x80\r\n\r\n"));
}

TEST_F(IniFileTest, OneShotNewFileAndLegacyOverflow)
{
    WriteIniInteger(Path, QStringLiteral("S"), QStringLiteral("Count"), 12);
    WriteIniBool(Path, QStringLiteral("S"), QStringLiteral("On"), true);
    WriteIniString(Path, QStringLiteral("T"), QStringLiteral("Name"), QStringLiteral("\u00E9"));
    // A file that did not exist starts as UTF-8 without a mark. The second call finds the section
    // made by the first and adds to it, and the third appends a new section.
    EXPECT_EQ(ReadBytes(Path), QByteArray("[S]\r\nCount=12\r\nOn=1\r\n\r\n[T]\r\nName=\xC3\xA9\r\n\r\n"));
    EXPECT_EQ(ReadIniInteger(Path, QStringLiteral("s"), QStringLiteral("count"), 0), 12);
    EXPECT_TRUE(ReadIniBool(Path, QStringLiteral("S"), QStringLiteral("On"), false));
    EXPECT_EQ(ReadIniString(Path, QStringLiteral("T"), QStringLiteral("Name"), QString()), QStringLiteral("\u00E9"));
    EXPECT_EQ(ReadIniString(Dir + QStringLiteral("/none.ini"), QStringLiteral("T"), QStringLiteral("Name"), QStringLiteral("d")),
              QStringLiteral("d"));

    // A character the legacy code page lacks is not lost: the file turns
    // into UTF-8.
    WriteBytes(Path, "[S]\r\nName=caf\xE9\r\n");
    WriteIniString(Path, QStringLiteral("S"), QStringLiteral("Greek"), QStringLiteral("\u03A9"));
    // The value that was already there is converted too: its single byte E9 is now C3 A9, so the
    // file does not end up with two encodings.
    EXPECT_EQ(ReadBytes(Path), QByteArray("[S]\r\nName=caf\xC3\xA9\r\nGreek=\xCE\xA9\r\n\r\n"));
}

TEST_F(IniFileTest, OneShotKeepsEscapedFileNameBytes)
{
    // Byte E9 of a non-UTF-8 path has no UTF-8 form; the file turns into
    // UTF-16LE instead of storing '?'.
    const QString path = QStringLiteral("/data/caf") + QChar(0xDCE9);
    const QString after = QStringLiteral("[S]\r\nName=caf\u00E9\r\nPath=") + path + QStringLiteral("\r\n\r\n");
    // The empty entry stands for a file made by the one-shot call itself. The others are UTF-8,
    // UTF-8 with a mark and the 8-bit code page, and all four must end as the same UTF-16LE bytes.
    const QByteArray before[] = {QByteArray(), QByteArray("[S]\r\nName=caf\xC3\xA9\r\n"),
                                 QByteArray("\xEF\xBB\xBF[S]\r\nName=caf\xC3\xA9\r\n"),
                                 QByteArray("[S]\r\nName=caf\xE9\r\n")};
    for (const QByteArray &bytes : before) {
        ::unlink(EncodeFileName(Path).constData());
        // The first write holds just an ordinary character, so the new file starts as UTF-8, and
        // it is the path written next that forces the change.
        if (bytes.isEmpty())
            WriteIniString(Path, QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("caf\u00E9"));
        else
            WriteBytes(Path, bytes);
        WriteIniString(Path, QStringLiteral("S"), QStringLiteral("Path"), path);
        EXPECT_EQ(ReadBytes(Path), Utf16File(after)) << bytes.toHex().toStdString();
        EXPECT_EQ(ReadIniString(Path, QStringLiteral("S"), QStringLiteral("Path"), QString()), path);
    }
}

} // namespace
} // namespace vl
