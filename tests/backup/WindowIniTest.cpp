// The task window's sections of the program settings file: read, written
// back, and the rest of the file left alone.
#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;

namespace {

const QString kPerMille(QChar(0x2030));

// Writes AValues (section, key, value) into a new settings file.
QString WriteIni(const QString &ADir, const std::vector<std::array<QString, 3>> &AValues)
{
    const QString name = ADir + u"/Velkor.ini"_s;
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, true);
    for (const auto &v : AValues)
        ini.WriteString(v[0], v[1], v[2]);
    ini.Save();
    return name;
}

void Load(TBackupForm &F, const QString &AName)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AName);
    F.LoadFromIni(ini);
}

void Save(TBackupForm &F, const QString &AName)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AName, false);
    F.SaveToIni(ini);
    ini.Save();
}

QString Read(const QString &AName, const QString &ASection, const QString &AKey)
{
    return TUnicodeIniFile::CreateForRead(AName).ReadString(ASection, AKey, u"<none>"_s);
}

} // namespace

// 150 stored type lists: the first 100 sections are read, a nameless one
// is left out without moving the others, and saving writes them back
// under consecutive numbers that read the same again.
TEST(WindowIni, TypeListsAreCappedAndNamelessOnesSkipped)
{
    const QString dir = MakeTempDir();
    std::vector<std::array<QString, 3>> values{{u"Backup"_s, u"FilterCount"_s, u"150"_s}};
    for (int i = 0; i < 150; ++i) {
        const QString sect = u"Filter%1"_s.arg(i);
        values.push_back({sect, u"Name"_s, i == 3 ? QString() : u"List %1"_s.arg(i)});
        values.push_back({sect, u"Mode"_s, i % 2 ? u"1"_s : u"0"_s});
        values.push_back({sect, u"Include"_s, u"IN%1,DOC"_s.arg(i)});
        values.push_back({sect, u"Exclude"_s, u"EX%1"_s.arg(i)});
    }
    const QString name = WriteIni(dir, values);

    TBackupForm form;
    Load(form, name);
    const QStringList items = form.FilterListe.Items();
    ASSERT_EQ(items.size(), 99);
    ASSERT_EQ(form.FilterListeObjects.size(), size_t(99));
    EXPECT_EQ(items[2], u"List 2"_s);
    EXPECT_EQ(items[3], u"List 4"_s);
    EXPECT_EQ(items.last(), u"List 99"_s);
    EXPECT_EQ(form.FilterListeObjects[3].InclMode, TIncludeMode::buInclude);
    EXPECT_EQ(form.FilterListeObjects[3].Include.NamesList(), QStringList({u"IN4"_s, u"DOC"_s}));
    EXPECT_EQ(form.FilterListeObjects[4].InclMode, TIncludeMode::buExclude);
    EXPECT_EQ(form.FilterListeObjects[4].Exclude.NamesList(), QStringList({u"EX5"_s}));

    Save(form, name);
    EXPECT_EQ(Read(name, u"Backup"_s, u"FilterCount"_s), u"99"_s);
    EXPECT_EQ(Read(name, u"Filter3"_s, u"Name"_s), u"List 4"_s);
    EXPECT_EQ(Read(name, u"Filter3"_s, u"Include"_s), u"IN4,DOC"_s);
    EXPECT_EQ(Read(name, u"Filter4"_s, u"Exclude"_s), u"EX5"_s);
    EXPECT_EQ(Read(name, u"Filter98"_s, u"Name"_s), u"List 99"_s);
    EXPECT_EQ(Read(name, u"Filter99"_s, u"Name"_s), u"<none>"_s);

    TBackupForm again;
    Load(again, name);
    EXPECT_EQ(again.FilterListe.Items(), items);
    for (size_t i = 0; i < again.FilterListeObjects.size(); ++i) {
        EXPECT_EQ(again.FilterListeObjects[i].InclMode, form.FilterListeObjects[i].InclMode) << i;
        EXPECT_EQ(again.FilterListeObjects[i].ActiveList().NamesList(),
                  form.FilterListeObjects[i].ActiveList().NamesList())
            << i;
    }
}

// Keys holding a comma or a blank are stored quoted and come back whole;
// ordinary keys are stored as they are.
TEST(WindowIni, TypeListKeysWithCommasRoundTrip)
{
    const QString name = WriteIni(MakeTempDir(), {});
    const QStringList keys{u"DOC"_s, u"A,B"_s, u"X Y"_s};
    TBackupForm form;
    for (const TIncludeMode mode : {TIncludeMode::buInclude, TIncludeMode::buExclude}) {
        TExtensionList list(form.NewPeriod, TSubDirMode::sdmNormal);
        list.InclMode = mode;
        for (const QString &k : keys)
            list.ActiveList().Add(k);
        form.FilterListeObjects.push_back(std::move(list));
    }
    form.FilterListe.SetItems(QStringList{u"In"_s, u"Ex"_s});
    Save(form, name);
    EXPECT_EQ(Read(name, u"Filter0"_s, u"Include"_s), uR"(DOC,"A,B","X Y")"_s);
    EXPECT_EQ(Read(name, u"Filter1"_s, u"Exclude"_s), uR"(DOC,"A,B","X Y")"_s);

    TBackupForm again;
    Load(again, name);
    ASSERT_EQ(again.FilterListeObjects.size(), size_t(2));
    EXPECT_EQ(again.FilterListeObjects[0].Include.NamesList(), keys);
    EXPECT_EQ(again.FilterListeObjects[1].Exclude.NamesList(), keys);
}

// Stored sizes below the floors give the designed client size; the panel
// proportions are numbers followed by the per-mille sign, anything else
// the designed layout (0).
TEST(WindowIni, WindowSizeFloorsAndPerMilleValues)
{
    struct TCase {
        QString Width, Height, AutoWidth, SelHeight;
        int W, H, CWidth, SHeight;
    };
    // The designed client size of a form without a view is 1000 x 700.
    const TCase cases[] = {
        {u"1200"_s, u"800"_s, u"250"_s + kPerMille, u"600"_s + kPerMille, 1200, 800, 250, 600},
        {u"900"_s, u"700"_s, u" 300 "_s + kPerMille, u"40"_s + kPerMille, 900, 700, 300, 40},
        {u"899"_s, u"699"_s, u"250"_s, u"abc"_s + kPerMille, 1000, 700, 0, 0},
        {u""_s, u""_s, u""_s, u""_s, 1000, 700, 0, 0},
    };
    for (const TCase &c : cases) {
        const QString dir = MakeTempDir();
        std::vector<std::array<QString, 3>> values{{u"MainWindow"_s, u"Left"_s, u"120"_s}, {u"MainWindow"_s, u"Top"_s, u"80"_s}};
        if (!c.Width.isEmpty())
            values.insert(values.end(), {{u"MainWindow"_s, u"Width"_s, c.Width},
                                         {u"MainWindow"_s, u"Height"_s, c.Height},
                                         {u"MainWindow"_s, u"AutoWidth"_s, c.AutoWidth},
                                         {u"MainWindow"_s, u"SelectionsHeight"_s, c.SelHeight}});
        const QString name = WriteIni(dir, values);
        TBackupForm form;
        Load(form, name);
        const QString what = c.Width + u"/"_s + c.AutoWidth;
        EXPECT_EQ(form.UForm.FormPos.w, c.W) << what.toStdString();
        EXPECT_EQ(form.UForm.FormPos.h, c.H) << what.toStdString();
        EXPECT_EQ(form.UForm.CWidth, c.CWidth) << what.toStdString();
        EXPECT_EQ(form.UForm.SHeight, c.SHeight) << what.toStdString();
        EXPECT_FALSE(form.UForm.UseDefault);
        EXPECT_EQ(form.UForm.FormPos.ymult, 80); // MultTop follows Top

        // A window not shown this session writes the proportions it read,
        // not its designed ones.
        Save(form, name);
        EXPECT_EQ(Read(name, u"MainWindow"_s, u"AutoWidth"_s), QString::number(c.CWidth) + kPerMille);
        EXPECT_EQ(Read(name, u"MainWindow"_s, u"Width"_s), QString::number(c.W));
    }
}

// Written proportions are those the window shows; the window's other keys
// come back as they were, and the older dual-monitor key gives way.
TEST(WindowIni, LayoutRoundTrip)
{
    const QString dir = MakeTempDir();
    const QString name = WriteIni(dir, {{u"MainWindow"_s, u"Left"_s, u"10"_s}, {u"MainWindow"_s, u"DualMonPos"_s, u"2000"_s},
                                        {u"MainWindow"_s, u"WindowState"_s, u"2"_s}, {u"MainWindow"_s, u"PixelsPerInch"_s, u"96"_s}});
    TBackupForm form;
    Load(form, name);
    EXPECT_EQ(form.UForm.FormPos.xmult, 2000);
    EXPECT_EQ(form.UForm.ws, TBackupForm::TWindowState::wsMaximized);

    form.Visible = true; // the open window's layout is written
    form.Layout.ClientWidth = 1200;
    form.Layout.RightWidth = 300;
    form.Layout.MainHeight = 500;
    form.Layout.SelectionsHeight = 200;
    Save(form, name);
    EXPECT_EQ(Read(name, u"MainWindow"_s, u"AutoWidth"_s), u"250"_s + kPerMille);
    EXPECT_EQ(Read(name, u"MainWindow"_s, u"SelectionsHeight"_s), u"400"_s + kPerMille);
    EXPECT_EQ(Read(name, u"MainWindow"_s, u"MultLeft"_s), u"2000"_s);
    EXPECT_EQ(Read(name, u"MainWindow"_s, u"DualMonPos"_s), u"<none>"_s);

    TBackupForm again;
    Load(again, name);
    // The view gives its designed sizes later; the stored place stays.
    TBackupForm::TFrameLayout designed = again.Layout;
    designed.ClientWidth = 1100;
    again.SetDesignedLayout(1116, 739, designed);
    EXPECT_FALSE(again.UForm.UseDefault);
    EXPECT_EQ(again.UForm.CWidth, 250);
    EXPECT_EQ(again.UForm.SHeight, 400);
    EXPECT_EQ(again.UForm.FormPos.xprim, 10);
    EXPECT_EQ(again.UForm.FormPos.xmult, 2000);
    EXPECT_EQ(again.UForm.ws, TBackupForm::TWindowState::wsMaximized);
}

// LastDir names a folder of the tools page only while it exists; the other
// sections of the file stay as they were.
TEST(WindowIni, LastDirOnlyForExistingFolderAndOtherSectionsKept)
{
    const QString dir = MakeTempDir();
    const QString name = WriteIni(dir, {{u"Backup"_s, u"LastDir"_s, u"/old/folder"_s},
                                        {u"Backup"_s, u"LastFile"_s, u"Weekly.buj"_s},
                                        {u"Config"_s, u"Language"_s, u"de"_s},
                                        {u"MyBackup"_s, u"Task0"_s, u"Daily.buj"_s},
                                        {u"Filter120"_s, u"Name"_s, u"beyond the lists"_s}});
    const QString before = TUnicodeIniFile::CreateForRead(name).Text();

    TBackupForm form;
    Load(form, name);
    EXPECT_EQ(form.edFolder.Text(), u"/old/folder"_s);
    form.edFolder.SetText(dir + u"/missing"_s);
    form.BuZiel.SetText(u"/media/backup"_s);
    Save(form, name);
    EXPECT_EQ(Read(name, u"Backup"_s, u"LastDir"_s), u"/old/folder"_s);
    EXPECT_EQ(Read(name, u"Backup"_s, u"LastDest"_s), u"/media/backup"_s);
    EXPECT_EQ(Read(name, u"Backup"_s, u"LastFile"_s), u"Weekly.buj"_s);
    EXPECT_EQ(Read(name, u"Config"_s, u"Language"_s), u"de"_s);
    EXPECT_EQ(Read(name, u"MyBackup"_s, u"Task0"_s), u"Daily.buj"_s);
    EXPECT_EQ(Read(name, u"Filter120"_s, u"Name"_s), u"beyond the lists"_s);

    form.edFolder.SetText(dir);
    Save(form, name);
    EXPECT_EQ(Read(name, u"Backup"_s, u"LastDir"_s), dir);

    // Every section that is not the window's reads as before.
    TUnicodeIniFile after = TUnicodeIniFile::CreateForRead(name);
    TMemIniFile orig;
    orig.SetText(before);
    for (const QString &sect : orig.ReadSections()) {
        if (sect == u"Backup"_s)
            continue;
        // The saved file's line count follows its length.
        const auto values = [&](const TMemIniFile &AIni) {
            QStringList out = AIni.ReadSectionValues(sect);
            if (sect == u"Unicode"_s)
                out.removeIf([](const QString &ALine) { return ALine.startsWith(u"Lines="_s); });
            return out;
        };
        EXPECT_EQ(values(after), values(orig)) << sect.toStdString();
    }
}

// The destination history fills BuZiel's list; the recent tasks keep 25.
TEST(WindowIni, HistoriesRoundTrip)
{
    const QString dir = MakeTempDir();
    std::vector<std::array<QString, 3>> values{{u"Backup"_s, u"LastDest"_s, u"/b"_s},
                                               {u"BDestination"_s, u"History0"_s, u"/a"_s},
                                               {u"BDestination"_s, u"History1"_s, u"/b"_s}};
    for (int i = 0; i < 30; ++i)
        values.push_back({u"RecentBuTasks"_s, u"History%1"_s.arg(i), u"Task%1.buj"_s.arg(i)});
    const QString name = WriteIni(dir, values);

    TBackupForm form;
    Load(form, name);
    EXPECT_EQ(form.BuZiel.Items(), QStringList({u"/a"_s, u"/b"_s}));
    EXPECT_EQ(form.BuZiel.Text(), u"/b"_s);
    ASSERT_EQ(form.TaskList.Count(), 25);
    EXPECT_EQ(form.TaskList.Strings(24), u"Task24.buj"_s);

    form.TaskList.AddString(u"New.buj"_s);
    Save(form, name);
    EXPECT_EQ(Read(name, u"RecentBuTasks"_s, u"History0"_s), u"New.buj"_s);
    EXPECT_EQ(Read(name, u"RecentBuTasks"_s, u"History25"_s), u"<none>"_s);
    EXPECT_EQ(Read(name, u"BDestination"_s, u"History1"_s), u"/b"_s);

    TBackupForm again;
    Load(again, name);
    EXPECT_EQ(again.TaskList.Texts(), form.TaskList.Texts());
    EXPECT_EQ(again.BuZiel.Items(), form.BuZiel.Items());
}
