// VlStarter's settings file: where it lives, the groups and the mail
// settings written and read back, entries of task files that are gone, and
// the sections of deleted groups.
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "starter/StarterMain.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::StarterMain;

// The app and settings folders differ, so a row shows which of the two a result was built from. An
// absolute argument moves the settings folder along with the file and fills AIniPath. An empty or
// relative argument leaves the settings folder at set and AIniPath empty.
TEST(StarterIni, ChoiceTable)
{
    const QString root = test::MakeTempDir(QStringLiteral("ini"));
    // Both folders end in a slash because the expected names are made by plain concatenation, such
    // as set + "VlStarter.ini" or app + "mine.ini".
    const QString app = root + QStringLiteral("/app/");
    const QString set = root + QStringLiteral("/set/");
    struct TCase {
        QString Arg;
        QString IniName, Folder, AIniPath;
    };
    // The extension decides the case. "/abs/other.cfg" has one, so it is the file itself and
    // "/abs/" its folder. The relative "mine" has none and becomes "mine.ini", while "mine.conf"
    // keeps its own. "/x/../abs/s.ini" must come back cleaned as "/abs/s.ini".
    const std::vector<TCase> cases{
        {QString(), set + QStringLiteral("VlStarter.ini"), set, QString()},
        {root + QStringLiteral("/abs/"), root + QStringLiteral("/abs/VlStarter.ini"), root + QStringLiteral("/abs/"),
         root + QStringLiteral("/abs/")},
        // No extension: a folder.
        {root + QStringLiteral("/my dir"), root + QStringLiteral("/my dir/VlStarter.ini"),
         root + QStringLiteral("/my dir/"), root + QStringLiteral("/my dir/")},
        {root + QStringLiteral("/abs/other.cfg"), root + QStringLiteral("/abs/other.cfg"),
         root + QStringLiteral("/abs/"), root + QStringLiteral("/abs/")},
        {root + QStringLiteral("/x/../abs/s.ini"), root + QStringLiteral("/abs/s.ini"), root + QStringLiteral("/abs/"),
         root + QStringLiteral("/abs/")},
        // Relative: a file of the default folder; the settings stay.
        {QStringLiteral("mine"), app + QStringLiteral("mine.ini"), set, QString()},
        {QStringLiteral("mine.conf"), app + QStringLiteral("mine.conf"), set, QString()},
        {QStringLiteral("sub/mine"), app + QStringLiteral("sub/mine.ini"), set, QString()},
        // "C:" style values are not absolute here.
        {QStringLiteral("C:\\x.ini"), app + QStringLiteral("C:\\x.ini"), set, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arg.toStdString());
        const TStarterIniChoice choice = ChooseStarterIni(c.Arg, app, set, QStringLiteral("VlStarter"));
        EXPECT_EQ(choice.IniName, c.IniName);
        EXPECT_EQ(choice.SettingsFolder, c.Folder);
        EXPECT_EQ(choice.AIniPath, c.AIniPath);
    }
}

// ChooseStarterIni is called here for its side effect: when the settings folder has no
// VlStarter.ini, one is brought there from another folder. The returned choice is dropped and the
// file is read back instead. The values "six" and "five" tell which source it came from.
TEST(StarterIni, MissingFileComesFromTheUserFolderOrThePreviousVersion)
{
    const QString appData = AppDataDirectory();
    // An empty folder name would turn the paths below into "/Velkor6/..." at the root of the file
    // system, so the test stops here.
    ASSERT_FALSE(appData.isEmpty());
    const QString moved = test::MakeTempDir(QStringLiteral("moved")) + QLatin1Char('/');
    // The per-user folder's file first ...
    test::PutFile(appData + QStringLiteral("/Velkor6/VlStarter.ini"), "[Config]\nLastTask=six\n");
    test::PutFile(appData + QStringLiteral("/Velkor5/VlStarter.ini"), "[Config]\nLastTask=five\n");
    ChooseStarterIni(QString(), appData + QStringLiteral("/Velkor6/"), moved, QStringLiteral("VlStarter"));
    EXPECT_EQ(ReadIniString(moved + QStringLiteral("VlStarter.ini"), QStringLiteral("Config"),
                            QStringLiteral("LastTask"), QString()),
              QStringLiteral("six"));
    // ... else the previous version's.
    QFile::remove(appData + QStringLiteral("/Velkor6/VlStarter.ini"));
    // A second, fresh folder is needed because moved already holds a file saying "six", and an
    // existing file is not replaced.
    const QString other = test::MakeTempDir(QStringLiteral("other")) + QLatin1Char('/');
    ChooseStarterIni(QString(), appData + QStringLiteral("/Velkor6/"), other, QStringLiteral("VlStarter"));
    EXPECT_EQ(ReadIniString(other + QStringLiteral("VlStarter.ini"), QStringLiteral("Config"),
                            QStringLiteral("LastTask"), QString()),
              QStringLiteral("five"));
    // An existing file is left alone.
    ChooseStarterIni(QString(), appData + QStringLiteral("/Velkor6/"), moved, QStringLiteral("VlStarter"));
    // The source the test left in place is Velkor5's file with "five", so reading "six" here shows
    // that nothing was copied over the existing file.
    EXPECT_EQ(ReadIniString(moved + QStringLiteral("VlStarter.ini"), QStringLiteral("Config"),
                            QStringLiteral("LastTask"), QString()),
              QStringLiteral("six"));
    // In the per-user folder itself (the usual case) there is nothing to
    // copy, and the previous version's file is still brought over.
    const QString own = appData + QStringLiteral("/Velkor6/");
    // With own passed twice, the file being looked for and the first place to copy from are the
    // same. The test removed it above, so "five" can come from Velkor5's file.
    ChooseStarterIni(QString(), own, own, QStringLiteral("VlStarter"));
    EXPECT_EQ(ReadIniString(own + QStringLiteral("VlStarter.ini"), QStringLiteral("Config"),
                            QStringLiteral("LastTask"), QString()),
              QStringLiteral("five"));
}

namespace {

// A form whose settings file is IniName in a temporary folder.
struct TSettingsFixture {
    QString Dir = test::MakeTempDir(QStringLiteral("settings"));
    // Has to stay below Dir: members are initialized in the order of their declaration, and this
    // initializer reads Dir.
    QString IniName = Dir + QStringLiteral("/VlStarter.ini");
    // Returns the full path of AName in Dir and creates the file if it is missing. The file must
    // exist because LoadSettings drops entries whose folder shows that they are gone. A second
    // call with the same name gives the same path and does not rewrite the file.
    QString Task(const QString &AName) const
    {
        const QString file = Dir + QLatin1Char('/') + AName;
        if (!QFile::exists(file))
            test::PutFile(file, "[Global]\n");
        return file;
    }
};

} // namespace

// One form is saved and a second one loads the file, so what the second shows must have passed
// through the disk. Values such as Delay 9, Status 3 and Port 465 differ from the defaults 5, 1
// and 25, so a setting that is not written or not read is noticed.
TEST(StarterSettings, RoundTripKeepsGroupsAndMail)
{
    TSettingsFixture f;
    TMainForm out;
    out.IniName = f.IniName;
    out.Top = 40;
    out.Left = 50;
    out.LastTask = QStringLiteral("Nightly");
    out.LastDir = f.Dir + QStringLiteral("/");
    auto g1 = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
    g1->User = QStringLiteral("DOM\\backup");
    // The literal is split after \xa9 because a hex escape takes in the hex digits that follow it;
    // written in one piece, the "c" of "cret" would become part of the escape.
    g1->Pwd = QString::fromUtf8("s\xc3\xa9" "cret pw");
    g1->PwdPrompt = false;
    g1->AltLogDir = QStringLiteral("/var/log/my logs");
    g1->NoSplash = true;
    g1->PlaySound = false;
    g1->ParProc = true;
    g1->RunAs = true;
    g1->StartDelay = 15;
    g1->Delay = 9;
    g1->Status = 3;
    g1->AddTask(f.Task(QStringLiteral("a b.buj")), true);
    // In memory an entry is the path, a "|" and the check flag, so a file name that has a "|"
    // itself must not be cut at the wrong place.
    g1->AddTask(f.Task(QStringLiteral("c|d.buj")), false);
    out.Groups.push_back(std::move(g1));
    auto g2 = std::make_unique<TTaskProperties>(QString()); // gets its section's name
    out.Groups.push_back(std::move(g2));
    out.MailData.SMTP = QStringLiteral("mail.example.com");
    out.MailData.Port = 465;
    out.MailData.Username = QStringLiteral("me");
    out.MailData.Password = QStringLiteral("mail pw");
    out.MailData.Sender = QStringLiteral("me@example.com");
    out.MailData.ReplyTo = QStringLiteral("reply@example.com");
    out.MailData.Recipients = QStringLiteral("a@example.com,b@example.com");
    out.MailData.Subject = QStringLiteral("Trouble");
    out.MailData.SecureMode = TSecTransfer::stImplicit;
    out.MailData.Enabled = true;
    // Set to true on purpose, so that the false found after loading cannot be a value that was
    // simply never changed.
    out.MailData.WriteLog = true;
    out.SaveSettings();

    const QByteArray raw = test::ReadBytes(f.IniName);
    // FF FE is the byte order mark of little-endian UTF-16. The conversion in the next line takes
    // it for granted, hence ASSERT and not EXPECT.
    ASSERT_TRUE(raw.startsWith("\xff\xfe"));
    // Skips the two bytes of the mark and halves the rest, since fromUtf16 counts 16-bit units and
    // not bytes: a file of 102 bytes gives 50 units. The cast reads the units in the byte order of
    // the machine, which has to be little-endian like the file.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData() + 2), (raw.size() - 2) / 2);
    EXPECT_FALSE(text.contains(QString::fromUtf8("s\xc3\xa9" "cret"))) << "passwords are stored enciphered";
    EXPECT_FALSE(text.contains(QStringLiteral("mail pw")));
    // A "#" in front of the path stores an unchecked entry. "c|d.buj" was added second and with
    // false, so it is number 01 and carries the sign.
    EXPECT_TRUE(text.contains(QStringLiteral("TaskFile01=#")));

    TMainForm in;
    in.IniName = f.IniName;
    in.LoadSettings();
    // Stops the test on a wrong count, because Groups[0] and Groups[1] are used below without
    // another check.
    ASSERT_EQ(in.Groups.size(), 2u);
    const TTaskProperties &g = *in.Groups[0];
    EXPECT_EQ(g.Desc, QStringLiteral("Nightly"));
    EXPECT_EQ(g.User, QStringLiteral("DOM\\backup"));
    EXPECT_EQ(g.Pwd, QString::fromUtf8("s\xc3\xa9" "cret pw"));
    EXPECT_FALSE(g.PwdPrompt);
    EXPECT_EQ(g.AltLogDir, QStringLiteral("/var/log/my logs"));
    EXPECT_TRUE(g.NoSplash);
    EXPECT_FALSE(g.PlaySound);
    EXPECT_TRUE(g.ParProc);
    EXPECT_TRUE(g.RunAs);
    EXPECT_EQ(g.StartDelay, 15);
    EXPECT_EQ(g.Delay, 9);
    EXPECT_EQ(g.Status, 3);
    ASSERT_EQ(g.Tasks.size(), 2);
    EXPECT_EQ(g.TaskFile(0), f.Dir + QStringLiteral("/a b.buj"));
    EXPECT_TRUE(g.IsChecked(0));
    EXPECT_EQ(g.TaskFile(1), f.Dir + QStringLiteral("/c|d.buj"));
    EXPECT_FALSE(g.IsChecked(1));
    // The group was saved without a name at index 1. Sections count from 00 with two digits, so
    // its section is Task01, and that name stands in for the missing one.
    EXPECT_EQ(in.Groups[1]->Desc, QStringLiteral("Task01"));
    EXPECT_EQ(in.Groups[1]->Index, 1);
    // The extra parentheses keep the comma inside the braces from being read as a separator of the
    // macro's arguments.
    EXPECT_EQ(in.cbGroups.Items(), (QStringList{QStringLiteral("Nightly"), QStringLiteral("Task01")}));
    EXPECT_EQ(in.Top, 40);
    EXPECT_EQ(in.Left, 50);
    EXPECT_EQ(in.LastTask, QStringLiteral("Nightly"));
    EXPECT_EQ(in.LastDir, f.Dir + QStringLiteral("/"));
    EXPECT_EQ(in.MailData.SMTP, out.MailData.SMTP);
    EXPECT_EQ(in.MailData.Port, 465);
    EXPECT_EQ(in.MailData.Username, out.MailData.Username);
    EXPECT_EQ(in.MailData.Password, out.MailData.Password);
    EXPECT_EQ(in.MailData.Sender, out.MailData.Sender);
    EXPECT_EQ(in.MailData.ReplyTo, out.MailData.ReplyTo);
    EXPECT_EQ(in.MailData.Recipients, out.MailData.Recipients);
    EXPECT_EQ(in.MailData.Subject, out.MailData.Subject);
    EXPECT_EQ(in.MailData.SecureMode, TSecTransfer::stImplicit);
    EXPECT_TRUE(in.MailData.Enabled);
    EXPECT_FALSE(in.MailData.WriteLog) << "the communication log is never stored";
}

TEST(StarterSettings, DefaultsOfAnEmptyFile)
{
    TSettingsFixture f;
    // TaskCount=1 and [Task00] yield one group, and the keys left out must take their defaults.
    // Enabled=1 is there to be overruled: a server is given but no recipient.
    test::PutFile(f.IniName, "[Config]\nTaskCount=1\n[Mail]\nSMTP=host\nEnabled=1\n[Task00]\nCount=0\n");
    TMainForm in;
    in.IniName = f.IniName;
    in.LoadSettings();
    ASSERT_EQ(in.Groups.size(), 1u);
    const TTaskProperties &g = *in.Groups[0];
    EXPECT_EQ(g.Desc, QStringLiteral("Task00"));
    EXPECT_TRUE(g.PwdPrompt);
    EXPECT_TRUE(g.PlaySound);
    EXPECT_EQ(g.Delay, 5);
    EXPECT_EQ(g.Status, 1);
    EXPECT_EQ(in.MailData.Port, 25);
    EXPECT_EQ(in.MailData.Sender, QStringLiteral("VlStarter"));
    EXPECT_FALSE(in.MailData.Subject.isEmpty());
    EXPECT_FALSE(in.MailData.Enabled) << "no recipients: mail cannot be enabled";
}

// Ports from 1 to 32767 are taken as they are and the rest become 25. The rows stand on both sides
// of each limit: 0 and 1, 32767 and 32768.
TEST(StarterSettings, MailPortOutsideTheValidRangeIsTheDefault)
{
    TSettingsFixture f;
    const struct {
        const char *Line; // the [Mail] Port line; empty: none
        int Port;
    } cases[] = {
        {"", 25},           {"Port=587", 587}, {"Port=1", 1},   {"Port=32767", 32767},
        {"Port=32768", 25}, {"Port=0", 25},    {"Port=-25", 25}, {"Port=99999", 25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line);
        // Starting with a QByteArray makes each + join text; two plain character pointers could
        // not be added. The empty Line just leaves a blank line in the section, so the key is
        // missing.
        test::PutFile(f.IniName, QByteArray("[Mail]\nSMTP=host\n") + c.Line + "\n");
        // A new form for each row, so a port loaded by the row before cannot pass for the result
        // of this one.
        TMainForm in;
        in.IniName = f.IniName;
        in.LoadSettings();
        EXPECT_EQ(in.MailData.Port, c.Port);
    }
}

// The file holds the accounts' and the mail server's passwords: only its
// owner may read it, whatever it was before; a stricter mode stays.
TEST(StarterSettings, SettingsFileIsReadableByItsOwnerOnly)
{
    // Under mask 022 a file created with the usual 0666 would end up as 0644, so 0600 for the new
    // file has to come from the saving code. The mask belongs to the whole process, which is why
    // the old one is kept to be put back.
    const mode_t oldMask = ::umask(022);
    const struct {
        const char *Name;
        int Before; // -1: no file yet
        mode_t After;
    } cases[] = {
        {"new file", -1, 0600},
        {"readable by all", 0644, 0600},
        {"writable by all", 0666, 0600},
        {"the owner's only", 0600, 0600},
        {"stricter stays", 0700, 0700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsFixture f;
        if (c.Before >= 0) {
            test::PutFile(f.IniName, "[Config]\n");
            // The mode is set by hand because creating a file under mask 022 cannot give it 0666.
            ASSERT_EQ(::chmod(QFile::encodeName(f.IniName).constData(), mode_t(c.Before)), 0);
        }
        TMainForm out;
        out.IniName = f.IniName;
        auto g = std::make_unique<TTaskProperties>(QStringLiteral("G"));
        g->User = QStringLiteral("someone");
        g->Pwd = QStringLiteral("secret");
        out.Groups.push_back(std::move(g));
        out.SaveSettings();
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(f.IniName).constData(), &st), 0);
        // st_mode also holds the file type. The mask 07777 leaves the permission and special bits,
        // so a regular file's 0100600 compares as 0600.
        EXPECT_EQ(st.st_mode & 07777, c.After);
    }
    // Every settings file is the owner's only, not just this one.
    TSettingsFixture other;
    test::PutFile(other.IniName, "[Config]\n");
    ::chmod(QFile::encodeName(other.IniName).constData(), 0644);
    // No TMainForm takes part here, so the change from 0644 to 0600 must be the work of
    // TUnicodeIniFile itself.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(other.IniName, false);
    ini.WriteString(QStringLiteral("Config"), QStringLiteral("x"), QStringLiteral("1"));
    ini.Save();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(other.IniName).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::umask(oldMask);
}

// Entries are dropped only when their folder says the file is gone; files
// behind a closed folder or on media not mounted stay in the group.
TEST(StarterSettings, OnlyEntriesKnownToBeGoneAreDropped)
{
    TSettingsFixture f;
    const QString present = f.Task(QStringLiteral("present.buj"));
    const QString gone = f.Dir + QStringLiteral("/gone.buj");
    // Not even the folder above the file exists, as with a medium that is not mounted. A missing
    // folder says nothing about the file, so the entry has to stay.
    const QString unmounted = f.Dir + QStringLiteral("/media/stick/tasks/t.buj");
    const QString closedDir = f.Dir + QStringLiteral("/closed");
    QDir().mkpath(closedDir);
    // The file itself is not created. Once its folder has mode 0, a lookup fails for lack of
    // permission and not because the file is known to be missing, so the entry must stay.
    const QString closed = closedDir + QStringLiteral("/t.buj");
    // Of the six entries 00, 03 and 04 are expected back; 01 is gone, 02 is empty and 05 is a "#"
    // without a path. The "#" of 03 turns into flag 0. Passing the four paths to one arg() call
    // replaces the markers in a single pass, so a "%" in a path is not taken for a marker.
    test::PutFile(f.IniName, QStringLiteral("[Config]\nTaskCount=1\n[Task00]\nDescription=G\nCount=6\n"
                                            "TaskFile00=%1\nTaskFile01=%2\nTaskFile02=\nTaskFile03=#%3\n"
                                            "TaskFile04=%4\nTaskFile05=#\n")
                                 .arg(present, gone, unmounted, closed)
                                 .toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(closedDir).constData(), 0), 0);

    // Returns a copy of the list, as the form ends with the call. A file that gives no group
    // yields an empty list, which fails the comparison and does not index Groups[0] out of range.
    const auto load = [&f] {
        TMainForm in;
        in.IniName = f.IniName;
        in.LoadSettings();
        return in.Groups.empty() ? QStringList() : in.Groups[0]->Tasks;
    };
    const QStringList expected{present + QStringLiteral("|1"), unmounted + QStringLiteral("|0"),
                               closed + QStringLiteral("|1")};
    if (::geteuid() == 0) {
        // Root sees through closed folders: read as someone else.
        test::ChownTree(f.Dir);
        test::RunUnprivileged([&] { EXPECT_EQ(load(), expected); });
    } else {
        EXPECT_EQ(load(), expected);
    }
    ::chmod(QFile::encodeName(closedDir).constData(), 0700);

    // Asks the rule directly, without LoadSettings. A file counts as gone when its folder is there
    // and lacks it; a missing folder or an empty name does not count.
    EXPECT_TRUE(TaskFileIsGone(gone));
    EXPECT_FALSE(TaskFileIsGone(present));
    EXPECT_FALSE(TaskFileIsGone(unmounted));
    EXPECT_FALSE(TaskFileIsGone(QString()));
}

TEST(StarterSettings, SectionsOfDeletedGroupsAreErased)
{
    TSettingsFixture f;
    TMainForm out;
    out.IniName = f.IniName;
    // User and password are filled in because they are what would stay behind in the file if the
    // section of a deleted group were kept.
    for (int i = 0; i < 5; ++i) {
        auto g = std::make_unique<TTaskProperties>(QStringLiteral("G%1").arg(i));
        g->User = QStringLiteral("user%1").arg(i);
        g->Pwd = QStringLiteral("password%1").arg(i);
        out.Groups.push_back(std::move(g));
    }
    out.SaveSettings();
    // A stale section beyond a gap, as older versions may have left.
    {
        // Written through the ini class because the form numbers sections by position and, with
        // five groups, ends at Task04. Task05 and Task06 stay missing, so a cleanup that stops at
        // the first gap would leave Task07 behind.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(f.IniName, false);
        ini.WriteString(QStringLiteral("Task07"), QStringLiteral("Password"), QStringLiteral("old"));
        ini.WriteString(QStringLiteral("Applications"), QStringLiteral("App0"), QStringLiteral("/usr/bin/true"));
        ini.Save();
    }
    // Drops the last two groups. The next save writes Task00 to Task02 and has to remove Task03
    // and Task04 itself.
    out.Groups.resize(3);
    out.SaveSettings();

    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(f.IniName);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("TaskCount"), 0), 3);
    for (const char *gone : {"Task03", "Task04", "Task07"})
        EXPECT_FALSE(ini.SectionExists(QString::fromLatin1(gone))) << gone;
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Task02")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Applications"), QStringLiteral("App0"), QString()),
              QStringLiteral("/usr/bin/true"))
        << "other sections stay";
}

TEST(StarterSettings, SaveReplacesTheFileAtomically)
{
    TSettingsFixture f;
    test::PutFile(f.IniName, "[Global]\nx=1\n");
    TMainForm out;
    out.IniName = f.IniName;
    out.Groups.push_back(std::make_unique<TTaskProperties>(QStringLiteral("G")));
    out.SaveSettings();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(f.IniName);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Global")));
    // QDir::Hidden is needed to find a leftover whose name begins with a dot; without it such a
    // file would go unnoticed.
    EXPECT_EQ(QDir(f.Dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VlStarter.ini")})
        << "no temporary file left";

    // A folder that cannot be written: the error reaches the caller, the
    // old file stays.
    if (::geteuid() != 0) {
        const QByteArray before = test::ReadBytes(f.IniName);
        ::chmod(QFile::encodeName(f.Dir).constData(), 0500);
        // Without a change a save that did go through could write the same bytes, and the
        // comparison below would prove nothing. Mode 0500 on the folder allows reading but no
        // creating or renaming in it. Root is left out because the mode does not stop it.
        out.Groups[0]->Desc = QStringLiteral("changed");
        EXPECT_ANY_THROW(out.SaveSettings());
        ::chmod(QFile::encodeName(f.Dir).constData(), 0700);
        EXPECT_EQ(test::ReadBytes(f.IniName), before);
    }
}

TEST(StarterSettings, CommandLineGroupWinsOverTheLastShown)
{
    TSettingsFixture f;
    test::PutFile(f.IniName, "[Config]\nLastTask=first\nTaskCount=2\n[Task00]\nDescription=First\n"
                             "[Task01]\nDescription=Second\n");
    TMainForm shown;
    // The file named by "/ini:" also fixes the places around it: AIniPath is its folder with a
    // slash, and Velkor.ini and the starter's log are expected in the same folder.
    shown.FormCreate({QStringLiteral("/ini:") + f.IniName});
    EXPECT_EQ(shown.TaskIndex, 0) << "the last group, found ignoring case";
    EXPECT_EQ(shown.IniName, f.IniName);
    EXPECT_EQ(shown.AIniPath, f.Dir + QLatin1Char('/'));
    EXPECT_EQ(shown.MainIniName, f.Dir + QStringLiteral("/Velkor.ini"));
    // section(0, -2) cuts off the last part of the path, so "/tmp/x/some.log" gives "/tmp/x". The
    // name of the log is left open here.
    EXPECT_EQ(shown.LogName.section(QLatin1Char('/'), 0, -2), f.Dir);

    TMainForm named;
    named.FormCreate({QStringLiteral("/ini:") + f.IniName, QStringLiteral("SECOND")});
    EXPECT_EQ(named.TaskIndex, 1);
    // LastTask keeps the spelling of the command line, although the group found for it is called
    // "Second".
    EXPECT_EQ(named.LastTask, QStringLiteral("SECOND"));

    TMainForm unknown;
    unknown.FormCreate({QStringLiteral("/ini:") + f.IniName, QStringLiteral("none")});
    // A name that matches no group ends at index 0 and not at -1, so the window has a group to
    // show.
    EXPECT_EQ(unknown.TaskIndex, 0);
}

// A damaged file with huge counts loads at once what it really holds.
TEST(StarterSettings, HugeCountsReadOnlyWhatTheFileHolds)
{
    TSettingsFixture f;
    const QString task = f.Task(QStringLiteral("t.buj"));
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(f.IniName, true);
        // Both counts claim two billion, while the numbered names in the file end at Task02 and
        // TaskFile03. Loading has to stop at these, or it would make groups and entries up to the
        // claimed count.
        ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("TaskCount"), 2000000000);
        ini.WriteString(QStringLiteral("Task00"), QStringLiteral("Description"), QStringLiteral("A"));
        ini.WriteInteger(QStringLiteral("Task00"), QStringLiteral("Count"), 2000000000);
        ini.WriteString(QStringLiteral("Task00"), QStringLiteral("TaskFile00"), task);
        ini.WriteString(QStringLiteral("Task00"), QStringLiteral("TaskFile03"), QLatin1Char('#') + task);
        ini.WriteString(QStringLiteral("Task02"), QStringLiteral("Description"), QStringLiteral("C"));
        ini.Save();
    }
    TMainForm form;
    form.IniName = f.IniName;
    form.LoadSettings();
    // Task01 is missing but lies below the last section: read with defaults.
    ASSERT_EQ(form.Groups.size(), 3u);
    EXPECT_EQ(form.Groups[0]->Desc, QStringLiteral("A"));
    EXPECT_EQ(form.Groups[1]->Desc, QStringLiteral("Task01"));
    EXPECT_EQ(form.Groups[2]->Desc, QStringLiteral("C"));
    // TaskFile01 and TaskFile02 are missing and leave no empty rows, so TaskFile00 and TaskFile03
    // become rows 0 and 1. The "#" makes the second one unchecked.
    ASSERT_EQ(form.Groups[0]->Tasks.size(), 2);
    EXPECT_TRUE(form.Groups[0]->IsChecked(0));
    EXPECT_FALSE(form.Groups[0]->IsChecked(1));

    // NumberedEnd gives one more than the highest number behind the prefix, ignoring case:
    // "taskfile07" gives 8, while "TaskFileX" and "TaskFile-3" do not count. 2147483647 is the
    // largest 32-bit int, so one more would overflow; such a name is passed over and the result is
    // 0.
    const struct {
        QStringList Names;
        int End;
    } cases[] = {{{}, 0},
                 {{QStringLiteral("Count"), QStringLiteral("TaskFile00")}, 1},
                 {{QStringLiteral("taskfile07"), QStringLiteral("TaskFileX"), QStringLiteral("TaskFile-3")}, 8},
                 {{QStringLiteral("TaskFile2147483647")}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Names.join(u',').toStdString());
        EXPECT_EQ(NumberedEnd(c.Names, QStringLiteral("TaskFile")), c.End);
    }
}
