// Morvane's backup: the task file it writes for the main program (and
// reads back), the record of profile folders in the backup folder, the
// status switches of the run, and the runs themselves, with a stand-in for
// the main program and with the real one.
#include "backup/RunJobFixture.h"
#include "backup/model/ThunderbirdTask.h"
#include "common/CutTaskFiles.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "engine/PasswordCipher.h"
#include "engine/WinExecute.h"
#include "mailprofile/MvMain.h"
#include "starter/FakeVelkor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

using MvMain::TMainForm;

// Turns UTF-8 literals into a string list, so that an expected INI section can be written as plain
// "Key=value" lines. QStringList compares item by item, so every comparison built on it also
// checks the order of the keys.
QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList out;
    for (const char *s : AItems)
        out << QString::fromUtf8(s);
    return out;
}

// Sets a box as the user's earlier choices left it, without the window's
// click handler (which would ask for a password or open a dialog).
void Preset(TCheckBoxState &ABox, bool AChecked)
{
    // The handler is kept aside and put back after the change, so that changes made later by the
    // code under test still reach it. Because it does not run here, a test must set by hand the
    // state behind the box, such as SyncMode or CryptMode.
    const TNotifyEvent handler = ABox.OnClick;
    ABox.OnClick = nullptr;
    ABox.SetChecked(AChecked);
    ABox.OnClick = handler;
}

// Undoes both layers of a stored password: the INI text back to ANSI bytes, then those to a
// QString. Tests compare passwords through it because the padding is random, and two stored texts
// of one password need not match.
QString Deciphered(const QString &AStored)
{
    return AnsiToPassword(PasswordFromStoredText(AStored));
}

// Gives each test a form of its own and fresh temporary folders. Members are built in the order
// they stand: Messages comes before F, so messages are recorded for the form's whole life, and
// Task is put together from Jobs, which must therefore stay above it.
class MorvaneBackup : public ::testing::Test {
protected:
    TMessageRecorder Messages;
    TMainForm F;
    QString Jobs = MakeTempDir(u"task folder"_s);
    QString Dest = MakeTempDir(u"backup folder"_s);
    // Only the parent folder exists at this point; the profile folder itself is made in SetUp.
    QString Profile = MakeTempDir(u"thunderbird"_s) + u"/abcd.default-release"_s;
    // The same path that TaskFileName gives for the profile "default-release" in Jobs, written out
    // so that the tests do not lean on the method they check.
    QString Task = Jobs + u"/mv-default-release.buj"_s;
    // ProgramInfo outlives a single test. The version is taken here, before SetUp replaces it, so
    // that TearDown can put it back for the tests that follow.
    QString SavedVersion = ProgramInfo.Version;

    void SetUp() override
    {
        // A fixed version keeps the expected line "Version=4.6.2" of a written task independent of
        // the real version of the program.
        ProgramInfo.Version = u"4.6.2"_s;
        QDir().mkpath(Profile);
        F.JobDir = Jobs + u'/';
        F.MailProfile = u"default-release"_s;
        F.MailDir = Profile;
        F.DestDir = F.RealDir = Dest;
        F.DriveId = GetDefaultDriveId();
        // The window fills these choices; the logic only needs their count.
        if (F.cbLogFile.Items().isEmpty())
            F.cbLogFile.SetItems({u"Short"_s, u"Long"_s});
        // Five entries, in the order of the prompt modes 0 to 4 that StartOptions turns into
        // /prompt switches. The list is filled only when empty, so entries the form brings along
        // are left as they are.
        if (F.cbStatus.Items().isEmpty())
            F.cbStatus.SetItems({u"Wait for prompt"_s, u"Close automatically"_s, u"Not visible"_s,
                                 u"Wait only on error"_s, u"Not visible except on errors"_s});
        F.cbLogFile.SetItemIndex(0);
        F.cbStatus.SetItemIndex(MvMain::scDelay);
        // The range is set before the value, so that 5 lies within 1 to 99 at the moment it is
        // assigned. The tests' later values, 3 to 42, fit the same range.
        F.edWait.SetMinValue(1);
        F.edWait.SetMaxValue(99);
        F.edWait.SetValue(5);
        Preset(F.cbCalendar, true);
        // Errors then show as boxes of the window, without the title that
        // a hidden run puts in front.
        F.Visible = true;
    }
    void TearDown() override { ProgramInfo.Version = SavedVersion; }

    // Opens the file anew for each check, so the assertions see what was saved to disk and not
    // what a writer still holds in memory.
    TUnicodeIniFile Read(const QString &AFile) const { return TUnicodeIniFile::CreateForRead(AFile); }
};

// ---- Task file name -----------------------------------------------------------

TEST_F(MorvaneBackup, TaskFileNameReplacesWhatNoFileNameMayHold)
{
    struct TCase {
        QString Profile;
        QString File;
    };
    // Each forbidden character becomes one underscore, and runs are not merged: the nine
    // characters between q and z give nine underscores. Control characters count as forbidden too,
    // here U+0001, tab, U+007F and U+0085.
    const TCase cases[] = {
        {u"work/home"_s, u"mv-work_home.buj"_s},
        {u"default-release"_s, u"mv-default-release.buj"_s},
        {u"a\u0001b\tc\u007fd\u0085e"_s, u"mv-a_b_c_d_e.buj"_s},
        {u"q\"*/:<>?\\|z"_s, u"mv-q_________z.buj"_s},
        // Blanks, dollars, quotes and letters beyond ASCII stay.
        {u"Müller's $HOME Post"_s, u"mv-Müller's $HOME Post.buj"_s},
    };
    // The task folder may be given with or without a closing slash; either way exactly one slash
    // must stand before the file name.
    for (const QString &jobDir : {Jobs, Jobs + u'/'}) {
        F.JobDir = jobDir;
        for (const TCase &c : cases)
            EXPECT_EQ(F.TaskFileName(c.Profile), Jobs + u'/' + c.File) << c.Profile.toStdString();
    }
}

// ---- Written task file --------------------------------------------------------

TEST_F(MorvaneBackup, NewTaskFileHoldsTheProfileTaskInOrder)
{
    // The folder holds a blank and already ends in a slash. LogName is expected as this text
    // followed directly by "%taskname%.log", with no second slash.
    F.LogDir = u"/var/log/mail backups/"_s;
    // The file stores the choice counted from one, so index 1 is expected as LogFile=2.
    F.cbLogFile.SetItemIndex(1);
    Preset(F.cbNoCompress, true);
    Preset(F.cbCalendar, false);
    F.SyncMode = 1;
    Preset(F.cbSync, true);
    Preset(F.cbRecycler, true);
    // Set beforehand so that the check after the write proves that a successful save clears the
    // flag. FailedWriteIsReportedOnce covers the other side, where it must stay set.
    F.Changed = true;

    ASSERT_TRUE(F.WriteBackupTask(Task, false));
    EXPECT_FALSE(F.Changed);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    // FF FE is the byte order mark of UTF-16LE, the encoding that the file's own [Unicode] section
    // names.
    EXPECT_EQ(ReadBytes(Task).left(2), QByteArray("\xff\xfe"));

    const TUnicodeIniFile ini = Read(Task);
    EXPECT_EQ(ini.ReadSections(), L({"Unicode", "Global", "Mail", "DirFilter", "Dir000", "Dir001"}));
    // The last line of the section depends on the length of the saved file, so it is worked out
    // from the file itself instead of being written down here.
    EXPECT_EQ(ini.ReadSectionValues(u"Unicode"_s),
              L({"Encoding=UTF-16LE", "Program=Velkor", "Version=4.6.2"}) << SavedLineCountLine(Task));
    QStringList global = L({"FtpBackup=0", "Destination=", "Note=#Thunderbird mail backup#", "DriveId=",
                            "SendMail=0", "DeleteFile=0", "DeleteDirs=0", "Verify=0", "UseVss=0", "Compress=0",
                            "CompressAsZip=1",
                            "NoCompTypes=7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                            "odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx",
                            "Encrypt=0", "FixPassword=0", "Password=", "LogFile=2",
                            "LogName=/var/log/mail backups/%taskname%.log", "Timespan=2", "IgnoreDst=1",
                            "AllowJunctions=0", "FollowJunctions=0", "ScanDirectories=0", "NoWriteCache=0",
                            "TimestampFile=0", "SkipUnavailDir=0", "DestMode=0", "SyncMode=1", "UseRecycler=1",
                            "CopySummary=0", "CopyPermissions=0", "CreationTime=1", "EmptyDirs=1", "ClearDest=0",
                            "ArchBit=0", "UseArch=0", "OnlyArch=0", "DirCount=2"});
    // Items 1 and 3 are "Destination=" and "DriveId=", whose values are known only at run time.
    // Adding or moving a line near the top of the expected list shifts these positions.
    global[1] += Dest;
    global[3] += F.DriveId;
    EXPECT_EQ(ini.ReadSectionValues(u"Global"_s), global);
    // The test sets no note, so this is the form's standard one. In the form it has double quotes,
    // while the file holds # in their place; loading turns them back.
    EXPECT_EQ(F.TaskNote, u"\"Thunderbird mail backup\""_s);
    // The six masks are written twice: here as numbered keys with a count, and in [Dir000] as one
    // comma-separated DirFilter. Both must change together, as CommandLineValuesShapeTheTask
    // checks.
    EXPECT_EQ(ini.ReadSectionValues(u"DirFilter"_s),
              L({"Mask000=*cache*", "Mask001=log*", "Mask002=crash*", "Mask003=calendar-data", "Mask004=backup",
                 "Mask005=datareporting", "Count=6"}));
    QStringList dir0 = L({"Enabled=1", "Source=", "Volume=", "Regular=0", "FilterMode=2",
                          "Filter=parent.lock|global-messages-db.sqlite", "ExtRegular=0", "ExtFilterMode=0",
                          "ExtFilter=*", "TimeMode=0", "SizeMode=0", "Attributes=0", "SyncCount=0",
                          "BackupMode=1",
                          "Exclude=SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK",
                          "DirFilter=*cache*,log*,crash*,calendar-data,backup,datareporting", "IncludeDirs=0",
                          "SubCount=0"});
    dir0[1] += Profile;
    EXPECT_EQ(ini.ReadSectionValues(u"Dir000"_s), dir0);
    // The calendar folder has a section of its own because the mask "calendar-data" keeps it out
    // of [Dir000]. Its single mask leaves out its "backup" subfolder. With the calendar box off
    // the section is still written, with Enabled=0, so DirCount stays 2.
    QStringList dir1 = L({"Enabled=0", "Source=", "Volume=", "Regular=0", "FilterMode=0", "ExtRegular=0",
                          "ExtFilterMode=0", "ExtFilter=*", "TimeMode=0", "SizeMode=0", "Attributes=0", "SyncCount=0",
                          "BackupMode=1", "Exclude=",
                          "DirFilter=backup", "IncludeDirs=0", "SubCount=0"});
    dir1[1] += Profile + u"/calendar-data"_s;
    EXPECT_EQ(ini.ReadSectionValues(u"Dir001"_s), dir1);
}

// A profile without calendar data leaves the calendar out of the task even
// with "Include calendar data" on: the main program would fail the whole
// backup for the missing folder.
TEST_F(MorvaneBackup, CalendarIsBackedUpOnlyWhereTheProfileHasOne)
{
    const QString calendar = Profile + u"/calendar-data"_s;
    const struct {
        bool Checked, Exists, Enabled;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    // All three cases write to the same task file, so Enabled has to be replaced each time: it
    // goes 1, 0, 0. The folder is made, removed and made again to suit each case.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "checked " << c.Checked << ", exists " << c.Exists);
        Preset(F.cbCalendar, c.Checked);
        if (c.Exists)
            QDir().mkpath(calendar);
        else
            QDir(calendar).removeRecursively();
        ASSERT_TRUE(F.WriteBackupTask(Task, false));
        // The default -1 tells a key that was not written from one written as 0.
        EXPECT_EQ(Read(Task).ReadInteger(u"Dir001"_s, u"Enabled"_s, -1), c.Enabled ? 1 : 0);
    }
}

// A missing source the main program reports names the folder.
TEST_F(MorvaneBackup, MissingSourceNamesTheFolder)
{
    const QString dir = MakeTempDir(u"stand in"_s);
    const QString script = dir + u"/three"_s;
    WriteBytes(script, "#!/bin/sh\nexit 3\n");
    // A newly written file is not executable; without this bit the run would fail at its start
    // instead of returning 3.
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    // This folder is never made. Writing the task succeeds all the same; the missing folder shows
    // only in the result of the run.
    F.MailDir = Profile + u"-gone"_s;
    ASSERT_TRUE(F.WriteBackupTask(Task, false));
    EXPECT_EQ(F.RunMainProgram(ChildCommandWord(script)), 3);
    // Result 3 adds a second line with the folder to the usual error text. The whole text is
    // compared here, while RunResultsAndTheirMessages checks only how its message begins.
    EXPECT_EQ(Messages.Texts, QStringList{u"Error reported by Velkor: "_s + TaskErrorText(3) + u"\r\nDirectory \""_s +
                                          F.MailDir + u"\" not found!"_s});
}

TEST_F(MorvaneBackup, RewriteKeepsForeignKeysAndReplacesItsOwn)
{
    // A task that the main program changed: an FTP destination, keys of
    // its own, and values Morvane writes differently.
    {
        // The inner block ends the writer's life before the code under test opens the same file.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Task, true);
        ini.WriteString(u"Global"_s, u"Custom"_s, u"1"_s);
        ini.WriteString(u"Global"_s, u"Destination"_s, u"/old/place"_s);
        ini.WriteString(u"Global"_s, u"Verify"_s, u"1"_s);
        ini.WriteString(u"Global"_s, u"BackupCount"_s, u"17"_s);
        ini.WriteString(u"Ftp"_s, u"Host"_s, u"ftp.example.org"_s);
        ini.WriteString(u"Ftp"_s, u"Port"_s, u"2121"_s);
        // Nine masks, Mask000 to Mask008, are more than the six that Morvane writes. If the
        // section were merged instead of replaced, Mask006 to Mask008 would remain and the key
        // list checked below would be longer.
        for (int i = 0; i < 9; ++i)
            ini.WriteString(u"DirFilter"_s, u"Mask%1"_s.arg(i, 3, 10, QLatin1Char('0')), u"old%1"_s.arg(i));
        ini.WriteString(u"DirFilter"_s, u"Count"_s, u"9"_s);
        ini.WriteString(u"Dir000"_s, u"Source"_s, u"/old/profile"_s);
        ini.WriteString(u"Dir000"_s, u"Priority"_s, u"high"_s);
        // A third folder section, beyond the two that Morvane writes. It must come through the
        // rewrite untouched.
        ini.WriteString(u"Dir002"_s, u"Source"_s, u"/another"_s);
        ini.Save();
    }
    F.TaskNote = u"My \"own\" note"_s;
    ASSERT_TRUE(F.WriteBackupTask(Task, false));

    const TUnicodeIniFile ini = Read(Task);
    const QString g = u"Global"_s;
    EXPECT_EQ(ini.ReadString(g, u"Custom"_s, {}), u"1"_s);
    EXPECT_EQ(ini.ReadString(g, u"BackupCount"_s, {}), u"17"_s);
    EXPECT_EQ(ini.ReadString(g, u"Destination"_s, {}), Dest);
    EXPECT_EQ(ini.ReadString(g, u"Verify"_s, {}), u"0"_s);
    EXPECT_EQ(ini.ReadString(g, u"Note"_s, {}), u"My #own# note"_s);
    EXPECT_EQ(ini.ReadSectionValues(u"Ftp"_s), L({"Host=ftp.example.org", "Port=2121"}));
    EXPECT_EQ(ini.ReadString(u"Dir000"_s, u"Source"_s, {}), Profile);
    EXPECT_EQ(ini.ReadString(u"Dir000"_s, u"Priority"_s, {}), u"high"_s);
    EXPECT_EQ(ini.ReadString(u"Dir002"_s, u"Source"_s, {}), u"/another"_s);
    // The mask list is Morvane's own: nothing of the longer old one stays.
    EXPECT_EQ(ini.ReadSection(u"DirFilter"_s),
              L({"Mask000", "Mask001", "Mask002", "Mask003", "Mask004", "Mask005", "Count"}));
    // Exactly one of each key.
    for (const QString &section : ini.ReadSections()) {
        // Removing duplicates from a copy must change nothing; a key that had been appended
        // instead of replaced would make the two lists differ.
        QStringList keys = ini.ReadSection(section);
        keys.removeDuplicates();
        EXPECT_EQ(keys, ini.ReadSection(section)) << section.toStdString();
    }
}

// An interactive run uses the window's folder and log choice, even when BuDir and LogMode are set.
// An unattended run prefers BuDir and LogMode, and falls back on the window where BuDir is empty
// or LogMode is -1. Excluded folders count in both kinds of run.
TEST_F(MorvaneBackup, CommandLineValuesShapeTheTask)
{
    struct TCase {
        const char *Name;
        bool Unattended;
        QString BuDir;
        int LogMode;
        int LogChoice;
        QString Excluded;
        QString Destination;
        int LogFile;
        QStringList ExtraMasks;
    };
    const QString buDir = u"/media/usb/mail %date%"_s;
    // LogMode 0 is a real value and is written as 0; only -1 stands for "not given", so choice 1
    // then yields LogFile=2. The list " Trash , ,Spam," is split at commas, trimmed and freed of
    // blanks, which leaves Trash and Spam. The placeholder %date% reaches the task file
    // unexpanded.
    const TCase cases[] = {
        {"interactive", false, buDir, 3, 1, {}, Dest, 2, {}},
        {"unattended log mode", true, {}, 3, 0, {}, Dest, 3, {}},
        {"unattended log mode 0", true, {}, 0, 1, {}, Dest, 0, {}},
        {"unattended without log mode", true, {}, -1, 1, {}, Dest, 2, {}},
        {"unattended backup folder", true, buDir, -1, 0, {}, buDir, 1, {}},
        {"two more folders", true, {}, -1, 0, u"Junk Mail,Archives"_s, Dest, 1, {u"Junk Mail"_s, u"Archives"_s}},
        {"blank items dropped", false, {}, -1, 0, u" Trash , ,Spam,"_s, Dest, 1, {u"Trash"_s, u"Spam"_s}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // F and the task file are shared by all cases, so every input is set again in each pass
        // and nothing carries over from the case before.
        F.BuDir = c.BuDir;
        F.LogMode = c.LogMode;
        F.cbLogFile.SetItemIndex(c.LogChoice);
        F.ExcludedDirs = c.Excluded;
        ASSERT_TRUE(F.WriteBackupTask(Task, c.Unattended));
        const TUnicodeIniFile ini = Read(Task);
        EXPECT_EQ(ini.ReadString(u"Global"_s, u"Destination"_s, {}), c.Destination);
        EXPECT_EQ(ini.ReadInteger(u"Global"_s, u"LogFile"_s, -1), c.LogFile);
        const QStringList masks = QString::fromLatin1(MvMain::kProfileDirFilter).split(u',') + c.ExtraMasks;
        EXPECT_EQ(ini.ReadInteger(u"DirFilter"_s, u"Count"_s, -1), masks.size());
        QStringList written;
        for (int i = 0; i < masks.size() + 2; ++i)
            written << ini.ReadString(u"DirFilter"_s, NumberedKey(u"Mask"_s, i), u"<none>"_s);
        EXPECT_EQ(written, masks + QStringList({u"<none>"_s, u"<none>"_s}));
        EXPECT_EQ(ini.ReadString(u"Dir000"_s, u"DirFilter"_s, {}), masks.join(u','));
    }
}

TEST_F(MorvaneBackup, FailedWriteIsReportedOnce)
{
    // The task folder is a file: nothing can be written below it.
    const QString blocker = Jobs + u"/blocker"_s;
    // A path below a regular file can be created by nobody, whatever the permissions, so the
    // failure does not depend on the user who runs the test.
    WriteBytes(blocker, "x");
    F.Changed = true;
    EXPECT_FALSE(F.WriteBackupTask(blocker + u"/mv-x.buj"_s, false));
    // Comparing the whole list shows both the text and that exactly one message appeared. Changed
    // stays true after it, since the settings are still unsaved.
    EXPECT_EQ(Messages.Texts, QStringList{u"Error saving task \"%1/mv-x.buj\"!"_s.arg(blocker)});
    EXPECT_TRUE(F.Changed);
}

// ---- Reading the task back ------------------------------------------------------

TEST_F(MorvaneBackup, OptionsSurviveWriteAndLoad)
{
    F.LogDir = u"/tmp/logs/"_s;
    F.cbLogFile.SetItemIndex(1);
    Preset(F.cbNoCompress, true);
    F.CryptMode = 3;
    Preset(F.cbEncrypt, true);
    Preset(F.cbFixedPwd, true);
    // Letters beyond ASCII, an ampersand, quotes and blanks must all survive enciphering, the INI
    // text and the way back.
    F.CryptPwd = u"Grüße & \"quotes\" 12345"_s;
    F.SyncMode = 1;
    Preset(F.cbSync, true);
    Preset(F.cbRecycler, true);
    F.MailMode = TMailMode::mmError;
    F.MailData.SMTP = u"smtp.example.org"_s;
    F.MailData.Recipients = u"me@example.org"_s;
    F.MailData.Password = u"mail secret"_s;
    F.BackupCount = 4;
    ASSERT_TRUE(F.WriteBackupTask(Task, false));
    // The password is kept enciphered only.
    const QByteArray bytes = ReadBytes(Task);
    // The file is UTF-16, so its bytes are read as 16-bit units, half as many as there are bytes,
    // before the text is searched for the plain password.
    EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                     .contains(u"Grüße"_s));
    EXPECT_EQ(Deciphered(Read(Task).ReadString(u"Global"_s, u"Password"_s, {})), F.CryptPwd);

    TMainForm G;
    // The items must be there before loading, because a stored choice is checked against them.
    // LogFile=2 becomes index 1 only if the list has a second entry; otherwise it falls back to 0.
    G.cbLogFile.SetItems(F.cbLogFile.Items());
    // Set so that the check after loading proves that the load itself clears the flag.
    G.Changed = true;
    ASSERT_TRUE(G.LoadTaskSettings(Task));
    EXPECT_FALSE(G.Changed);
    EXPECT_EQ(G.TaskNote, u"\"Thunderbird mail backup\""_s);
    EXPECT_EQ(G.DriveId, F.DriveId);
    EXPECT_TRUE(G.cbNoCompress.Checked());
    EXPECT_TRUE(G.cbEncrypt.Checked());
    EXPECT_EQ(G.CryptMode, 3);
    EXPECT_TRUE(G.cbFixedPwd.Checked());
    EXPECT_TRUE(G.cbFixedPwd.Enabled());
    EXPECT_EQ(G.CryptPwd, F.CryptPwd);
    EXPECT_EQ(G.cbLogFile.ItemIndex(), 1);
    EXPECT_EQ(G.SyncMode, 1);
    EXPECT_TRUE(G.cbSync.Checked());
    EXPECT_TRUE(G.cbRecycler.Checked());
    EXPECT_TRUE(G.cbRecycler.Enabled());
    EXPECT_EQ(G.MailMode, TMailMode::mmError);
    EXPECT_TRUE(G.cbMail.Checked());
    EXPECT_EQ(G.MailData, F.MailData);

    // Written again by the reader, the task is the same (the enciphered
    // passwords are padded at random: compared deciphered).
    G.JobDir = F.JobDir;
    // The profile and the folders are given to the second form by hand. It writes under another
    // file name, so that both files can be read side by side.
    G.MailProfile = F.MailProfile;
    G.MailDir = F.MailDir;
    G.DestDir = F.DestDir;
    G.LogDir = F.LogDir;
    Preset(G.cbCalendar, true);
    const QString again = Jobs + u"/again.buj"_s;
    ASSERT_TRUE(G.WriteBackupTask(again, false));
    const TUnicodeIniFile a = Read(Task), b = Read(again);
    EXPECT_EQ(a.ReadSections(), b.ReadSections());
    for (const QString &section : a.ReadSections()) {
        for (const QString &key : a.ReadSection(section)) {
            const QString va = a.ReadString(section, key, {}), vb = b.ReadString(section, key, {});
            // In [Global], Encrypt is the plain encryption mode and is compared as it stands; in
            // [Mail] the key of the same name is compared deciphered, like the passwords.
            if (key == u"Password"_s || (section == u"Mail"_s && key == u"Encrypt"_s))
                EXPECT_EQ(Deciphered(va), Deciphered(vb)) << section.toStdString() << "/" << key.toStdString();
            else
                EXPECT_EQ(va, vb) << section.toStdString() << "/" << key.toStdString();
        }
    }
}

// Each case loads a small hand-written task and checks how the values limit one another. A fixed
// password needs encryption and a text that can be deciphered, the recycler needs synchronising,
// and mail needs both a server and recipients. Whatever fails its condition is loaded as switched
// off.
TEST_F(MorvaneBackup, LoadedValuesAreCheckedAgainstEachOther)
{
    struct TCase {
        const char *Name;
        QString Global; // lines of [Global]
        QString Mail;   // lines of [Mail]
        bool NoCompress, Encrypt, FixedPwd, FixedPwdEnabled;
        int CryptMode;
        bool Sync, Recycler, RecyclerEnabled;
        int LogChoice;
        TMailMode MailMode;
        QString Note;
    };
    const QString pwd = StoredPasswordText("fixed-pwd");
    // Some rows traced: "Password=garbage" with Encrypt=1 turns the fixed password off but leaves
    // its box enabled, since encryption is on. Encrypt=9 gives mode 0 and no encryption. LogFile
    // is stored counted from one, so 2 selects index 1, while 0 and 1025 fall back to index 0.
    // SendMail=2 with server and recipients gives mmError.
    const TCase cases[] = {
        {"empty task: defaults", {}, {}, false, false, false, false, 0, false, false, false, 0, TMailMode::mmNone, {}},
        {"note quotes", u"Note=#Mail# of #Anna#"_s, {}, false, false, false, false, 0, false, false, false, 0,
         TMailMode::mmNone, u"\"Mail\" of \"Anna\""_s},
        {"fixed password without encryption", u"Encrypt=0\nFixPassword=1\nPassword="_s + pwd, {}, false, false,
         false, false, 0, false, false, false, 0, TMailMode::mmNone, {}},
        {"fixed password that does not decipher", u"Encrypt=1\nFixPassword=1\nPassword=garbage"_s, {}, false, true,
         false, true, 1, false, false, false, 0, TMailMode::mmNone, {}},
        {"encryption mode out of range", u"Encrypt=9\nCompress=0"_s, {}, true, false, false, false, 0, false, false,
         false, 0, TMailMode::mmNone, {}},
        {"recycler only with synchronising", u"SyncMode=0\nUseRecycler=1"_s, {}, false, false, false, false, 0, false,
         false, false, 0, TMailMode::mmNone, {}},
        {"synchronising with recycler", u"SyncMode=1\nUseRecycler=1"_s, {}, false, false, false, false, 0, true, true,
         true, 0, TMailMode::mmNone, {}},
        {"log choice beyond the items", u"LogFile=1025"_s, {}, false, false, false, false, 0, false, false, false, 0,
         TMailMode::mmNone, {}},
        {"log choice below the items", u"LogFile=0"_s, {}, false, false, false, false, 0, false, false, false, 0,
         TMailMode::mmNone, {}},
        {"long log", u"LogFile=2"_s, {}, false, false, false, false, 0, false, false, false, 1, TMailMode::mmNone, {}},
        {"mail without server", u"SendMail=1"_s, u"Recipients=me@example.org"_s, false, false, false, false, 0, false,
         false, false, 0, TMailMode::mmNone, {}},
        {"mail without recipients", u"SendMail=1"_s, u"SMTP=smtp.example.org"_s, false, false, false, false, 0, false,
         false, false, 0, TMailMode::mmNone, {}},
        {"mail", u"SendMail=2"_s, u"SMTP=smtp.example.org\nRecipients=me@example.org"_s, false, false, false, false, 0,
         false, false, false, 0, TMailMode::mmError, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text = u"[Global]\n"_s + c.Global + u"\n"_s;
        if (!c.Mail.isEmpty())
            text += u"[Mail]\n"_s + c.Mail + u"\n"_s;
        // Plain UTF-8 without a byte order mark and with bare line feeds must load as well as the
        // UTF-16 files that the form writes.
        WriteBytes(Task, text.toUtf8());
        // What an earlier profile left in the window must not leak through.
        F.CryptPwd = u"left over"_s;
        F.CryptMode = 2;
        Preset(F.cbEncrypt, true);
        Preset(F.cbFixedPwd, true);
        // Index 1 is preset because the fallback is 0: had the load left the list alone, the cases
        // that expect 0 would fail.
        F.cbLogFile.SetItemIndex(1);
        EXPECT_TRUE(F.LoadTaskSettings(Task));
        EXPECT_EQ(F.cbNoCompress.Checked(), c.NoCompress);
        EXPECT_EQ(F.cbEncrypt.Checked(), c.Encrypt);
        EXPECT_EQ(F.CryptMode, c.CryptMode);
        EXPECT_EQ(F.cbFixedPwd.Checked(), c.FixedPwd);
        EXPECT_EQ(F.cbFixedPwd.Enabled(), c.FixedPwdEnabled);
        // The button follows the checked state of the box, not its enabled state. With the
        // password that cannot be deciphered the box is enabled, yet the button is not.
        EXPECT_EQ(F.btnFixedPwd.Enabled(), c.FixedPwd);
        // The password is empty whenever it is not fixed, which also shows that "left over" is
        // gone.
        EXPECT_EQ(F.CryptPwd, c.FixedPwd ? u"fixed-pwd"_s : QString());
        EXPECT_EQ(F.cbSync.Checked(), c.Sync);
        EXPECT_EQ(F.cbRecycler.Checked(), c.Recycler);
        EXPECT_EQ(F.cbRecycler.Enabled(), c.RecyclerEnabled);
        EXPECT_EQ(F.cbLogFile.ItemIndex(), c.LogChoice);
        EXPECT_EQ(F.MailMode, c.MailMode);
        EXPECT_EQ(F.cbMail.Checked(), c.MailMode != TMailMode::mmNone);
        EXPECT_EQ(F.TaskNote, c.Note);
        // None of the cases names a backup count or a drive, so both must come back as their
        // defaults.
        EXPECT_EQ(F.BackupCount, 1);
        EXPECT_EQ(F.DriveId, ProgramDriveId());
    }
}

// A task file that does not exist is no error for the user: the load returns false without a
// message. It still resets everything an earlier profile left in the form and clears Changed.
TEST_F(MorvaneBackup, MissingTaskFileGivesDefaults)
{
    F.CryptPwd = u"left over"_s;
    F.CryptMode = 1;
    Preset(F.cbEncrypt, true);
    F.SyncMode = 1;
    Preset(F.cbSync, true);
    F.BackupCount = 9;
    F.Changed = true;
    EXPECT_FALSE(F.LoadTaskSettings(Jobs + u"/mv-none.buj"_s));
    EXPECT_FALSE(F.cbEncrypt.Checked());
    EXPECT_TRUE(F.CryptPwd.isEmpty());
    EXPECT_EQ(F.SyncMode, 0);
    EXPECT_FALSE(F.cbSync.Checked());
    EXPECT_EQ(F.BackupCount, 1);
    EXPECT_FALSE(F.Changed);
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// ---- bu-profiles.ini --------------------------------------------------------------

TEST_F(MorvaneBackup, ProfileListGainsOneSectionPerProfile)
{
    const QString list = Dest + u"/bu-profiles.ini"_s;
    WriteBytes(list, QByteArray());
    {
        // The list starts with a section that belongs to no profile. It must outlive the three
        // writes that follow.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(list, false);
        ini.WriteString(u"Notes"_s, u"Kept"_s, u"yes"_s);
        ini.Save();
    }
    ASSERT_TRUE(F.WriteProfileList(Dest));
    F.MailProfile = u"Work Mail"_s;
    F.MailDir = u"/data/mail/work $x"_s;
    // The folder is passed with a closing slash here and without one above; both entries must end
    // up in the same file.
    ASSERT_TRUE(F.WriteProfileList(Dest + u'/'));
    // The same profile again, now elsewhere: its one entry follows.
    F.MailProfile = u"DEFAULT-release"_s;
    F.MailDir = u"/moved/profile"_s;
    // Section names match regardless of case: "DEFAULT-release" finds "default-release", keeps
    // that spelling and replaces only its Path. A third profile section would mean that the match
    // had failed.
    ASSERT_TRUE(F.WriteProfileList(Dest));

    EXPECT_EQ(ReadBytes(list).left(2), QByteArray("\xff\xfe"));
    const TUnicodeIniFile ini = Read(list);
    EXPECT_EQ(ini.ReadSections(), L({"Unicode", "Notes", "default-release", "Work Mail"}));
    EXPECT_EQ(ini.ReadSectionValues(u"default-release"_s), L({"Path=/moved/profile"}));
    EXPECT_EQ(ini.ReadSectionValues(u"Work Mail"_s), L({"Path=/data/mail/work $x"}));
    EXPECT_EQ(ini.ReadString(u"Notes"_s, u"Kept"_s, {}), u"yes"_s);
    // Looking up a path ignores case as well: "work mail" finds [Work Mail].
    EXPECT_EQ(MvMain::ReadProfilePath(list, u"work mail"_s), u"/data/mail/work $x"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty());

    // A folder that cannot hold the file: reported, false.
    const QString blocker = Dest + u"/blocker"_s;
    WriteBytes(blocker, "x");
    // The target is a regular file, so no list can be written below it. The failure gives false
    // and one message that names the path.
    EXPECT_FALSE(F.WriteProfileList(blocker));
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts.at(0).contains(blocker)) << Messages.Texts.at(0).toStdString();
}

// ---- Status switches ------------------------------------------------------------

TEST_F(MorvaneBackup, FixedPasswordTurnedOffIsWipedFromTheTask)
{
    const QString g = u"Global"_s;
    // The reverse of Deciphered: first to ANSI bytes, then to the enciphered text that the task
    // file holds.
    const QString stored = StoredPasswordText(PasswordToAnsi(u"old secret"_s));
    PutFile(Task, "[Global]\r\nEncrypt=1\r\nFixPassword=1\r\nPassword=" + stored.toUtf8() + "\r\n");
    // These steps must hold before the test goes on: if the load had not taken the password over,
    // finding it empty later would prove nothing.
    ASSERT_TRUE(F.LoadTaskSettings(Task));
    ASSERT_TRUE(F.cbFixedPwd.Checked());
    ASSERT_EQ(F.CryptPwd, u"old secret"_s);

    // Still fixed: the password is written again.
    ASSERT_TRUE(F.WriteBackupTask(Task, false));
    EXPECT_EQ(Deciphered(Read(Task).ReadString(g, u"Password"_s, {})), u"old secret"_s);

    // Turned off, while the window still holds the password: the key
    // stays, empty.
    Preset(F.cbFixedPwd, false);
    ASSERT_TRUE(F.WriteBackupTask(Task, false));
    const TUnicodeIniFile ini = Read(Task);
    EXPECT_EQ(ini.ReadInteger(g, u"FixPassword"_s, -1), 0);
    EXPECT_TRUE(ini.ReadSection(g).contains(u"Password"_s));
    // The default "missing" separates a key that is there but empty from one that was removed.
    // Only an empty key overwrites the password that the file held before.
    EXPECT_EQ(ini.ReadString(g, u"Password"_s, u"missing"_s), QString());
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

// Checks the task writer without the form. WritePassword alone decides whether the key is touched,
// and an empty StoredPassword then wipes it. The text is written as given, so the caller must have
// enciphered it already.
TEST_F(MorvaneBackup, TaskWriterTouchesThePasswordOnlyWhenAsked)
{
    const QString g = u"Global"_s;
    struct TCase {
        const char *Name;
        bool WritePassword;
        QString Stored;
        QString Expected;
    };
    const TCase cases[] = {
        {"not asked: kept", false, u"ignored"_s, u"kept"_s},
        {"asked, empty: wiped", true, {}, {}},
        {"asked, given: replaced", true, u"new"_s, u"new"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The INI object is never saved, so each case starts without a file and sees only the
        // value "kept" set here.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Task, true);
        ini.WriteString(g, u"Password"_s, u"kept"_s);
        TThunderbirdTaskOptions o;
        o.ProfileDir = Profile;
        o.WritePassword = c.WritePassword;
        o.StoredPassword = c.Stored;
        WriteThunderbirdTaskFile(ini, o);
        EXPECT_EQ(ini.ReadString(g, u"Password"_s, u"missing"_s), c.Expected);
    }
}

// An unattended run takes its prompt mode and delay from StatusPrompt and WaitDelay, an
// interactive one from the status list and the wait field. The on-top box counts for both.
TEST_F(MorvaneBackup, StartOptionsFollowTheRunKind)
{
    struct TCase {
        bool Unattended;
        int Mode;  // StatusPrompt, or the window's choice
        int Delay; // WaitDelay, or the display time
        bool OnTop;
        QString Options;
    };
    // Modes 0 to 4 give wait, delay, quiet, error and silent. The /wait switch appears only with
    // delay and error: mode 3 with delay 12 gives "/prompt:error /wait:12", while mode 4 drops the
    // 12. The order of the switches is part of the expected text.
    const TCase cases[] = {
        {true, 0, 7, false, u" /prompt:wait /status:normal /hide /force"_s},
        {true, 1, 7, false, u" /prompt:delay /wait:7 /status:normal /hide /force"_s},
        {true, 2, 7, false, u" /prompt:quiet /status:normal /hide /force"_s},
        {true, 3, 7, true, u" /prompt:error /wait:7 /status:ontop /hide /force"_s},
        {true, 4, 7, false, u" /prompt:silent /status:normal /hide /force"_s},
        // A status list without a choice runs as "Close automatically".
        {false, -1, 3, false, u" /prompt:delay /wait:3 /status:normal /hide /force"_s},
        {false, 0, 12, true, u" /prompt:wait /status:ontop /hide /force"_s},
        {false, 1, 5, false, u" /prompt:delay /wait:5 /status:normal /hide /force"_s},
        {false, 3, 12, false, u" /prompt:error /wait:12 /status:normal /hide /force"_s},
        {false, 4, 12, false, u" /prompt:silent /status:normal /hide /force"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Options.toStdString());
        // The other source of the values is set apart, so a mix-up shows.
        if (c.Unattended) {
            // The window's values are decoys here, and StatusPrompt and WaitDelay are the decoys
            // in the other branch. Reading the wrong source would, for example, turn /wait:7 into
            // /wait:42.
            F.StatusPrompt = c.Mode;
            F.WaitDelay = c.Delay;
            F.cbStatus.SetItemIndex(2);
            F.edWait.SetValue(42);
        } else {
            F.StatusPrompt = 2;
            F.WaitDelay = 42;
            F.cbStatus.SetItemIndex(c.Mode);
            F.edWait.SetValue(c.Delay);
        }
        Preset(F.cbOnTop, c.OnTop);
        EXPECT_EQ(F.StartOptions(c.Unattended), c.Options);
    }
}

// ---- Runs with a stand-in --------------------------------------------------------

TEST_F(MorvaneBackup, RunResultsAndTheirMessages)
{
    const QString dir = MakeTempDir(u"stand in"_s);
    // Writes a shell script with the given body, makes it executable and returns its path as one
    // word of a command line. The scripts are made while the table below is being built.
    const auto script = [&](const QString &AName, const QByteArray &ABody) {
        const QString file = dir + u'/' + AName;
        WriteBytes(file, "#!/bin/sh\n" + ABody + "\n");
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
        return ChildCommandWord(file);
    };
    struct TCase {
        QString Cmd;
        int Result;
        QString Message; // empty: none
    };
    // A process killed by signal 9 is reported as 128 + 9 = 137. The first script sleeps for 0.3
    // seconds so that the waiting loop gets a chance to process messages. For the program that
    // cannot be started only the beginning of the message is fixed.
    const TCase cases[] = {
        {script(u"ok"_s, "sleep 0.3; exit 0"), 0, {}},
        {script(u"three"_s, "exit 3"), 3, u"Error reported by Velkor: "_s + TaskErrorText(3)},
        {script(u"killed"_s, "kill -9 $$"), 137, u"Error reported by Velkor: "_s + TaskErrorText(137)},
        {ChildCommandWord(dir + u"/missing"_s), MvMain::kRunStartFailed, u"Error on starting Velkor: "_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Cmd.toStdString());
        Messages.Texts.clear();
        int pumped = 0;
        F.ProcessMessages = [&] { ++pumped; };
        EXPECT_EQ(F.RunMainProgram(c.Cmd), c.Result);
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
        } else {
            ASSERT_EQ(Messages.Texts.size(), 1);
            EXPECT_TRUE(Messages.Texts.at(0).startsWith(c.Message)) << Messages.Texts.at(0).toStdString();
        }
        // The message count is checked only for the script that sleeps; the others may end before
        // the first round of waiting.
        if (c.Result == 0) {
            EXPECT_GE(pumped, 1) << "the window's messages are processed while the program runs";
        }
    }
}

TEST_F(MorvaneBackup, BackupStartsTheMainProgramWithOneWordPerArgument)
{
    // The blank and the dollar sign in the folder name, like the quotes and $HOME in the profile
    // name below, would split or expand if a word of the command line were not quoted properly.
    TFakeVelkor fake(MakeTempDir(u"fake $velkor"_s));
    F.VlPath = fake.Program;
    F.MailProfile = u"Anna's \"$HOME\" mail"_s;
    F.StatusPrompt = MvMain::scQuiet;
    F.BuDir = Dest + u"/unattended $x"_s;
    // Double quotes may not stand in a file name but the apostrophe and the dollar sign may, so
    // the file is "mv-Anna's _$HOME_ mail.buj".
    const QString task = F.TaskFileName(F.MailProfile);

    // One call writes the task file, records the profile in the backup folder and runs the main
    // program. BuDir does not exist before it, so the folder has to be made on the way.
    EXPECT_EQ(F.BackupProfile(task, true), 0) << Messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    ASSERT_EQ(fake.Calls().size(), 1);
    // The task path must arrive as a single argument despite its blanks and quotes. After it come
    // /startapp:morvane and the switches from StartOptions, each as an argument of its own.
    EXPECT_EQ(fake.Calls().at(0),
              (QStringList{task, u"/startapp:morvane"_s, u"/prompt:quiet"_s, u"/status:normal"_s, u"/hide"_s,
                           u"/force"_s}));
    EXPECT_EQ(Read(task).ReadString(u"Global"_s, u"Destination"_s, {}), F.BuDir);
    EXPECT_EQ(MvMain::ReadProfilePath(F.BuDir + u"/bu-profiles.ini"_s, F.MailProfile), Profile);

    // Interactive: the window's folder and choices.
    F.cbStatus.SetItemIndex(MvMain::scError);
    F.edWait.SetValue(9);
    // BuDir and StatusPrompt are still set from the unattended run. The interactive one must
    // ignore them and use the window's folder and choices.
    EXPECT_EQ(F.BackupProfile(task, false), 0);
    ASSERT_EQ(fake.Calls().size(), 2);
    EXPECT_EQ(fake.Calls().at(1), (QStringList{task, u"/startapp:morvane"_s, u"/prompt:error"_s, u"/wait:9"_s,
                                               u"/status:normal"_s, u"/hide"_s, u"/force"_s}));
    EXPECT_EQ(Read(task).ReadString(u"Global"_s, u"Destination"_s, {}), Dest);
    EXPECT_EQ(MvMain::ReadProfilePath(Dest + u"/bu-profiles.ini"_s, F.MailProfile), Profile);

    // The main program's result is the backup's.
    F.MailProfile = u"exit4"_s;
    EXPECT_EQ(F.BackupProfile(F.TaskFileName(F.MailProfile), false), 4);
    EXPECT_EQ(Messages.Texts, QStringList{u"Error reported by Velkor: "_s + TaskErrorText(4)});
}

// Each failure before the start gives result 5 and exactly one message, and the main program is
// not called. The cases follow the order of the steps: no folder named, folder cannot be made,
// task file cannot be written.
TEST_F(MorvaneBackup, FailuresBeforeTheRunStartNothing)
{
    TFakeVelkor fake;
    F.VlPath = fake.Program;
    const QString blocker = Dest + u"/blocker"_s;
    WriteBytes(blocker, "x");
    struct TCase {
        const char *Name;
        QString RealDir;
        QString JobDir;
        QString Message;
    };
    const TCase cases[] = {
        {"no backup folder", {}, Jobs, u"Destination: No directory specified!"_s},
        {"folder below a file", blocker + u"/sub"_s, Jobs,
         u"Could not create directory:\r\n\"%1/sub\""_s.arg(blocker)},
        {"task file not writable", Dest, blocker, u"Error saving task \"%1/mv-default-release.buj\"!"_s.arg(blocker)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Texts.clear();
        F.DestDir = F.RealDir = c.RealDir;
        F.JobDir = c.JobDir;
        // TaskFileName builds on JobDir, so it is called only after the case has set that folder.
        // In the last case this gives a path below the blocker file.
        EXPECT_EQ(F.BackupProfile(F.TaskFileName(F.MailProfile), false), 5);
        EXPECT_EQ(Messages.Texts, QStringList{c.Message});
    }
    EXPECT_TRUE(fake.Calls().isEmpty());
}

// ---- Runs of the real main program -----------------------------------------------

// A Thunderbird profile tree in a temporary home, backed up by Morvane's
// logic with the real main program, headless.
class MorvaneBackupRun : public MorvaneBackup {
protected:
    // A null value takes the variable out of the environment. As a member, the setting lasts for
    // the whole test, including the child processes it starts.
    TScopedEnv Env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}};
    QString Home = QDir::homePath();
    QString TbApp = Home + u"/.thunderbird"_s;

    // Files that every full backup must hold. places.sqlite stands here while its -wal and -shm
    // companions are in Dropped, so the filter has to tell them apart by their endings.
    TTree Kept{{u"prefs.js"_s, "user_pref(\"mail.x\", 1);\n"},
               {u"Mail/Local Folders/Inbox"_s, QByteArray(4000, 'm')},
               {u"ImapMail/imap.example.org/INBOX.msf"_s, "msf"},
               {u"places.sqlite"_s, QByteArray(3000, 'p')},
               {u"abook.sqlite"_s, "contacts"}};
    TTree Calendar{{u"local.sqlite"_s, "calendar"}};
    // Each entry meets a rule of the written task: the first two its file filter, -wal and -shm
    // its excluded endings, the folders its masks. "startupCache" against "*cache*" also needs a
    // match that ignores case. The last entry is dropped by the calendar section's own "backup"
    // mask.
    TTree Dropped{{u"parent.lock"_s, "lock"},
                  {u"global-messages-db.sqlite"_s, "index"},
                  {u"places.sqlite-wal"_s, "wal"},
                  {u"places.sqlite-shm"_s, "shm"},
                  {u"cache2/entries/ABC"_s, "cached"},
                  {u"startupCache/startupCache.8.little"_s, "cached"},
                  {u"crashes/events/x"_s, "crash"},
                  {u"datareporting/state.json"_s, "{}"},
                  {u"calendar-data/backup/old.sqlite"_s, "old"}};

    void MakeProfile(const QString &ADir)
    {
        WriteTree(ADir, Kept);
        WriteTree(ADir + u"/calendar-data"_s, Calendar);
        WriteTree(ADir, Dropped);
    }

    void SetUp() override
    {
        // The base set-up runs first, because it points the form at its own folders; the lines
        // below then replace these with the profile in the home folder.
        MorvaneBackup::SetUp();
        Profile = TbApp + u"/abcd.default-release"_s;
        MakeProfile(Profile);
        PutFile(TbApp + u"/profiles.ini"_s,
                "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n\n"
                "[Profile1]\nName=Work Mail\nIsRelative=1\nPath=efgh.work\n\n[General]\nStartWithLastProfile=1\n");
        F.VlPath = QStringLiteral(VL_VELKOR_BIN);
        F.MailDir = Profile;
        F.StatusPrompt = MvMain::scQuiet;
        F.BuDir = Dest;
        // The window's folder is left empty, so an unattended run that looked there instead of in
        // BuDir would stop with "No directory specified".
        F.DestDir = F.RealDir = QString();
    }

    // What the backup folder holds for a profile folder: its files as the
    // zip files' contents.
    TTree Backed(const QString &AProfileDir)
    {
        TTree out;
        // The folder that the main program derives from drive, destination and source path. Each
        // profile gets a different one, so two profiles can share one backup folder.
        const QString base = BuildTargetDir(0, F.DriveId, Dest, AProfileDir);
        for (const auto &[path, data] : DestView(base)) {
            if (!path.endsWith(u".zip"_s)) {
                // Files that are not zip files are passed on under their own names, so an
                // uncompressed file would differ from the expected tree only if its name or
                // content did.
                out[path] = data;
                continue;
            }
            // Each source file has a zip file of its own with exactly one entry. Taking ".zip" off
            // restores the name: "prefs.js.zip" becomes "prefs.js". The check for an empty archive
            // is needed because EXPECT_EQ does not end the function, and begin() of an empty tree
            // must not be read.
            const TTree entries = ZipEntries(base + u'/' + path);
            EXPECT_EQ(entries.size(), 1u) << path.toStdString();
            if (!entries.empty())
                out[path.chopped(4)] = entries.begin()->second;
        }
        return out;
    }
    TTree Expected() const
    {
        // A full backup: the kept files, and the calendar files put back under "calendar-data/" as
        // they lie in the profile.
        TTree out = Kept;
        for (const auto &[path, data] : Calendar)
            out[u"calendar-data/"_s + path] = data;
        return out;
    }
};

TEST_F(MorvaneBackupRun, SlowProfilesAreBackedUpAsZipFilesWithTheirRecord)
{
    const QString task = F.TaskFileName(F.MailProfile);
    ASSERT_EQ(F.BackupProfile(task, true), 0) << Messages.Texts.join(u'|').toStdString();
    EXPECT_EQ(Describe(Backed(Profile)), Describe(Expected()));
    EXPECT_EQ(MvMain::ReadProfilePath(Dest + u"/bu-profiles.ini"_s, u"default-release"_s), Profile);

    // A second profile into the same folder: its own files and section.
    const QString work = TbApp + u"/efgh.work"_s;
    MakeProfile(work);
    // Different content in one file makes the two backups distinguishable; had the second run
    // taken files of the first profile, prefs.js would give it away.
    WriteBytes(work + u"/prefs.js"_s, "work prefs");
    F.MailProfile = u"Work Mail"_s;
    F.MailDir = work;
    ASSERT_EQ(F.BackupProfile(F.TaskFileName(F.MailProfile), true), 0) << Messages.Texts.join(u'|').toStdString();
    TTree expected = Expected();
    expected[u"prefs.js"_s] = "work prefs";
    EXPECT_EQ(Describe(Backed(work)), Describe(expected));
    const TUnicodeIniFile list = Read(Dest + u"/bu-profiles.ini"_s);
    EXPECT_EQ(list.ReadString(u"default-release"_s, u"Path"_s, {}), Profile);
    EXPECT_EQ(list.ReadString(u"Work Mail"_s, u"Path"_s, {}), work);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(MorvaneBackupRun, SlowCalendarSwitchedOffAndMoreFoldersLeftOut)
{
    Preset(F.cbCalendar, false);
    F.ExcludedDirs = u"ImapMail"_s;
    ASSERT_EQ(F.BackupProfile(F.TaskFileName(F.MailProfile), true), 0) << Messages.Texts.join(u'|').toStdString();
    // Starts from Kept and not from Expected(), because the calendar is off. The erased file is
    // the only one below ImapMail, the folder named as excluded.
    TTree expected = Kept;
    expected.erase(u"ImapMail/imap.example.org/INBOX.msf"_s);
    EXPECT_EQ(Describe(Backed(Profile)), Describe(expected));
}

TEST_F(MorvaneBackupRun, SlowMainProgramErrorIsTheResult)
{
    // The profile folder is gone: the main program fails the task.
    F.MailDir = TbApp + u"/gone.default"_s;
    const int result = F.BackupProfile(F.TaskFileName(F.MailProfile), true);
    // The exact code is left to the main program. It must only be an error of its own, not one of
    // the two values that Morvane uses for a failed start or a missing exit code.
    EXPECT_NE(result, 0);
    EXPECT_NE(result, MvMain::kRunStartFailed);
    EXPECT_NE(result, MvMain::kRunNoExitCode);
    // Only result 3 adds the line that names the folder, so the expected text is built to match
    // the code received.
    const QString missing = result == 3 ? u"\r\nDirectory \""_s + F.MailDir + u"\" not found!"_s : QString();
    EXPECT_EQ(Messages.Texts, QStringList{u"Error reported by Velkor: "_s + TaskErrorText(result) + missing});
}

#ifdef VL_MORVANE_BIN
// ---- The Morvane program, unattended ---------------------------------------------

// "Morvane /force ..." as a shortcut or a scheduled task starts it: no
// display, the profiles of the temporary home, the real main program
// beside Morvane, power actions as a dry run.
class MorvaneBackupProgram : public MorvaneBackupRun {
protected:
    // Only the folder is made here. The file appears when a power action is requested, so its
    // absence means that nothing was requested.
    QString DryRun = MakeTempDir(u"power"_s) + u"/requests"_s;
    QString Cwd = MakeTempDir(u"cwd"_s);
    QString Stderr;

    void SetUp() override
    {
        MorvaneBackupRun::SetUp();
        // The profiles.ini of the base class already lists this folder, but only this set-up fills
        // it for every test.
        MakeProfile(TbApp + u"/efgh.work"_s);
    }

    // The exit code; -1 when it did not end in time.
    int Run(const QStringList &AArgs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program gets its own copy of the environment without a display, so it must get
        // through the run without a window.
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(u"VELKOR_POWER_DRYRUN"_s, DryRun);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Cwd);
        p.start(QStringLiteral(VL_MORVANE_BIN), AArgs);
        // Waits up to two minutes. After kill() the second wait lets the process end before the
        // QProcess object goes away. The -1 cannot be mistaken for an expected result, as the
        // tests here expect 0, 3 or 5.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        Stderr = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QByteArray Requests() const { return QFileInfo::exists(DryRun) ? ReadBytes(DryRun) : QByteArray(); }
};

TEST_F(MorvaneBackupProgram, SlowForcedBackupsOfTwoProfiles)
{
    const QStringList common{u"/backupdir:"_s + Dest, u"/prompt:quiet"_s, u"/taskdir:"_s + Jobs};
    // A hand-added key of the task file survives the run.
    PutFile(Task, "[Global]\r\nCustom=1\r\nVerify=1\r\n[Ftp]\r\nHost=ftp.example.org\r\n");
    // With no profile named after /force, the one marked Default=1 in profiles.ini is backed up.
    ASSERT_EQ(Run(QStringList{u"/force"_s} + common), 0) << Stderr.toStdString();
    EXPECT_EQ(Describe(Backed(Profile)), Describe(Expected()));
    const TUnicodeIniFile task = Read(Task);
    EXPECT_EQ(task.ReadString(u"Global"_s, u"Custom"_s, {}), u"1"_s);
    EXPECT_EQ(task.ReadString(u"Global"_s, u"Verify"_s, {}), u"0"_s);
    EXPECT_EQ(task.ReadString(u"Ftp"_s, u"Host"_s, {}), u"ftp.example.org"_s);
    EXPECT_EQ(task.ReadString(u"Global"_s, u"Destination"_s, {}), Dest);

    // The second argument picks the profile by its name, blank included, and the task file is
    // named after it.
    ASSERT_EQ(Run(QStringList{u"/force"_s, u"Work Mail"_s, u"/exclude:ImapMail,Junk"_s, u"/logmode:3"_s} + common), 0)
        << Stderr.toStdString();
    const TUnicodeIniFile work = Read(Jobs + u"/mv-Work Mail.buj"_s);
    // Six standard masks and the two from /exclude make 8. The test profile has no "Junk" folder,
    // so only the ImapMail file is missing from the backup below.
    EXPECT_EQ(work.ReadInteger(u"DirFilter"_s, u"Count"_s, 0), 8);
    EXPECT_EQ(work.ReadInteger(u"Global"_s, u"LogFile"_s, 0), 3);
    TTree expected = Expected();
    expected.erase(u"ImapMail/imap.example.org/INBOX.msf"_s);
    EXPECT_EQ(Describe(Backed(TbApp + u"/efgh.work"_s)), Describe(expected));
    const TUnicodeIniFile list = Read(Dest + u"/bu-profiles.ini"_s);
    EXPECT_EQ(list.ReadString(u"default-release"_s, u"Path"_s, {}), Profile);
    EXPECT_EQ(list.ReadString(u"Work Mail"_s, u"Path"_s, {}), TbApp + u"/efgh.work"_s);
    // Without "/end:" nothing is shut down.
    EXPECT_FALSE(Requests().contains("PowerOff(")) << Requests().constData();
}

TEST_F(MorvaneBackupProgram, SlowExitCodesAndAfterRunAction)
{
    // A stand-in main program in the current folder is found first; it
    // ends with the code in the task's name.
    TFakeVelkor fake(Cwd);
    PutFile(TbApp + u"/profiles.ini"_s,
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n\n"
            "[Profile1]\nName=exit3\nIsRelative=1\nPath=efgh.work\n\n"
            "[Profile2]\nName=exit7\nIsRelative=1\nPath=efgh.work\n\n"
            "[Profile3]\nName=exit8\nIsRelative=1\nPath=efgh.work\n");
    // One that dies of a signal, as the current folder of its own runs.
    const QString killedCwd = MakeTempDir(u"killed cwd"_s);
    const QString killed = killedCwd + u"/Velkor"_s;
    const QString killedMark = MakeTempDir(u"killed runs"_s) + u"/ran"_s;
    WriteBytes(killed, "#!/bin/sh\n: > '" + killedMark.toUtf8() + "'\nkill -9 $$\n");
    // The owner may write, everybody else may only read and run. Setting this outright for the
    // file and its folder keeps both independent of the umask.
    const auto readAndRun = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther;
    QFile::setPermissions(killed, readAndRun);
    QFile::setPermissions(killedCwd, readAndRun);
    // A backup folder that cannot be made: below a file.
    const QString blocker = Dest + u"/blocker"_s;
    WriteBytes(blocker, "x");

    const QString shutdown = u"/end:shutdown"_s;
    struct TCase {
        const char *Name;
        QStringList Args;
        int Exit;
        bool Shutdown; // a power-off request in the dry-run file
        int Runs;      // of the stand-in in the current folder
        // The default values let most rows of the table leave out the last two fields.
        QString WorkDir = {}; // empty: that of the stand-in
        QString BackupDir = {}; // empty: the test's backup folder
    };
    // Exit codes 3 and 0 are passed on, while 7, 8 and a death by signal all become 5. The
    // after-run action also follows a failed backup, even one whose folder could not be made. It
    // is left out only when it was not asked for or when the named profile does not exist.
    const TCase cases[] = {
        {"success", {u"/force"_s, shutdown}, 0, true, 1},
        {"success without an after-run action", {u"/force"_s}, 0, false, 1},
        {"main program error", {u"/force"_s, u"exit3"_s, shutdown}, 3, true, 1},
        // Codes beyond the main program's own count as a failed run.
        {"main program ends with 7", {u"/force"_s, u"exit7"_s, shutdown}, 5, true, 1},
        {"main program ends with 8", {u"/force"_s, u"exit8"_s, shutdown}, 5, true, 1},
        {"main program killed", {u"/force"_s, shutdown}, 5, true, 0, killedCwd},
        {"backup folder cannot be made", {u"/force"_s, shutdown}, 5, true, 0, {}, blocker + u"/sub"_s},
        {"profile not found", {u"/force"_s, u"Nobody"_s, shutdown}, 5, false, 0},
    };
    const QString cwd = Cwd;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Requests and mark of the case before are removed, since either file left behind would
        // count for this case too.
        QFile::remove(DryRun);
        QFile::remove(killedMark);
        Cwd = c.WorkDir.isEmpty() ? cwd : c.WorkDir;
        // The list of calls grows over the whole test, so each case is judged by how much it adds.
        const qsizetype before = fake.Calls().size();
        const QString backupDir = c.BackupDir.isEmpty() ? Dest : c.BackupDir;
        EXPECT_EQ(Run(c.Args + QStringList({u"/backupdir:"_s + backupDir, u"/prompt:quiet"_s})), c.Exit)
            << Stderr.toStdString();
        // Where no shutdown is expected, the request file must also be empty, which rules out any
        // other power action.
        EXPECT_EQ(Requests().startsWith("PowerOff("), c.Shutdown) << Requests().constData();
        if (!c.Shutdown) {
            EXPECT_TRUE(Requests().isEmpty()) << Requests().constData();
        }
        EXPECT_EQ(fake.Calls().size() - before, c.Runs);
        // The mark must exist in exactly the one case that runs in the folder of the self-killing
        // script.
        EXPECT_EQ(QFileInfo::exists(killedMark), c.WorkDir == killedCwd);
    }
    Cwd = cwd;
}
#endif

} // namespace
} // namespace vl::test
