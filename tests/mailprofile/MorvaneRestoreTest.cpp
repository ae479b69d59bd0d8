// Restoring a profile through the window's logic with scripted answers:
// the backup made by the real main program from a task file written here,
// the restore task written by Morvane and run by the real main program.
#include "MorvaneProfileFixture.h"

#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"

#include <QProcess>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

using MvMain::BackupDataFormat;
using MvMain::ReadProfilePath;

TEST(MorvaneBackupData, FormByTheFilesOfTheFolder)
{
    struct TCase {
        QStringList Files;
        int Form;
    };
    const TCase cases[] = {
        {{QStringLiteral("prefs.js.zip")}, 3},
        {{QStringLiteral("prefs.js.zip"), QStringLiteral("prefs.js.gz")}, 3},
        {{QStringLiteral("prefs.js.gz")}, 1},
        {{QStringLiteral("prefs.js.gze")}, 1},
        {{QStringLiteral("prefs.js.gz"), QStringLiteral("prefs.js")}, 1},
        {{QStringLiteral("prefs.js")}, 0},
        {{QStringLiteral("user.js"), QStringLiteral("prefs.js.bak")}, -1},
        {{}, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Files.join(u',').toStdString());
        // Each case needs a folder of its own: a prefs.js.zip left from the first case would turn
        // the later results into 3.
        const QString dir = MakeTempDir(QStringLiteral("data"));
        for (const QString &f : c.Files)
            WriteBytes(dir + QLatin1Char('/') + f, "x");
        EXPECT_EQ(BackupDataFormat(dir), c.Form);
        // A closing slash must not change the answer.
        EXPECT_EQ(BackupDataFormat(dir + QLatin1Char('/')), c.Form);
    }
    // A folder that does not exist counts as one without profile data, not as an error of another
    // kind.
    EXPECT_EQ(BackupDataFormat(MakeTempDir(QStringLiteral("none")) + QStringLiteral("/missing")), -1);
}

// The profile's name is the section and Path the key. One name and folder have a space and an
// umlaut, so both must survive the way through the file. An unlisted profile, an empty name and a
// missing file all give an empty path, so a caller cannot tell these apart from the result.
TEST(MorvaneBackupData, RecordedProfilePath)
{
    const QString file = MakeTempDir(QStringLiteral("bu")) + QStringLiteral("/bu-profiles.ini");
    {
        // The block ends the writer's life before the file is read back.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
        ini.WriteString(QStringLiteral("default-release"), QStringLiteral("Path"), QStringLiteral("/home/a/.thunderbird/x"));
        ini.WriteString(QStringLiteral("Jürgen Mail"), QStringLiteral("Path"), QStringLiteral("/data/Jürgen Mail"));
        ini.Save();
    }
    // Written as UTF-16LE with its mark, as the backup writes it.
    ASSERT_TRUE(ReadBytes(file).startsWith("\xff\xfe"));
    struct TCase {
        QString File, Profile, Path;
    };
    const TCase cases[] = {
        {file, QStringLiteral("default-release"), QStringLiteral("/home/a/.thunderbird/x")},
        {file, QStringLiteral("Jürgen Mail"), QStringLiteral("/data/Jürgen Mail")},
        {file, QStringLiteral("other"), QString()},
        {file, QString(), QString()},
        {file + QStringLiteral(".missing"), QStringLiteral("default-release"), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Profile.toStdString());
        EXPECT_EQ(ReadProfilePath(c.File, c.Profile), c.Path);
    }
}

// Common ground of the restore tests. A test fills the backup folder, either with BackUp or by
// writing files below DataDir and an entry in bu-profiles.ini, sets F.VlPath to the program to
// run, queues answers in Messages and Dialogs and calls F.RestoreClick(). It then checks the task
// file, the folders and the dialogs that were recorded.
class MorvaneRestore : public MorvaneProfileTest {
protected:
    void SetUp() override
    {
        MorvaneProfileTest::SetUp();
        Backup = MakeTempDir(QStringLiteral("backup"));
        F.RealDir = Backup + QLatin1Char('/');
        // The main program's status window would wait for a user.
        F.RestorePrompt = QStringLiteral("quiet");
        F.DestDir = F.RealDir;
    }

    // The folder that holds the backed-up files of a profile folder.
    QString DataDir(const QString &AProfileDir) const
    {
        // The drive mask is part of the path, so the same profile has another data folder under
        // another mask. Only the path is worked out from AProfileDir; tests also pass a folder
        // that was never created, such as /elsewhere/abcd.
        return BuildTargetDir(0, F.DriveId, Backup, AProfileDir);
    }

    // Backs AProfileDir up with the real main program as Morvane's backup
    // task asks for it (per-file zip archives, drive subfolder layout) and
    // records the folder in bu-profiles.ini.
    void BackUp(const QString &AProfileDir)
    {
        const QString task = JobDir + QStringLiteral("backup-test.buj");
        {
            // The block ends the writer's life before the main program opens the task.
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
            ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
            const QString g = QStringLiteral("Global");
            ini.WriteString(g, QStringLiteral("Destination"), F.RealDir);
            ini.WriteString(g, QStringLiteral("DriveId"), F.DriveId);
            // Has to describe the same layout that DataDir works out, because the check after the
            // run looks for the archives there.
            ini.WriteInteger(g, QStringLiteral("DestMode"), 0);
            ini.WriteBool(g, QStringLiteral("Compress"), true);
            // One zip archive for each file is what makes prefs.js.zip appear, and with it form 3
            // in the check after the run.
            ini.WriteBool(g, QStringLiteral("CompressAsZip"), true);
            ini.WriteBool(g, QStringLiteral("EmptyDirs"), true);
            ini.WriteBool(g, QStringLiteral("CreationTime"), true);
            // One folder, described by the section Dir000 below.
            ini.WriteInteger(g, QStringLiteral("DirCount"), 1);
            // A run requires every key that narrows what it backs up.
            ini.WriteBool(g, QStringLiteral("UseArch"), false);
            ini.WriteBool(g, QStringLiteral("OnlyArch"), false);
            const QString d = QStringLiteral("Dir000");
            ini.WriteBool(d, QStringLiteral("Enabled"), true);
            ini.WriteString(d, QStringLiteral("Source"), AProfileDir);
            ini.WriteInteger(d, QStringLiteral("BackupMode"), 1);
            ini.WriteString(d, QStringLiteral("ExtFilter"), QStringLiteral("*"));
            // Zero here, "*" as the extension filter and empty Exclude and DirFilter leave nothing
            // of the profile out. The restore tests compare whole trees, so a file skipped by the
            // backup would show there as a difference.
            for (const char *key : {"Regular", "FilterMode", "ExtRegular", "ExtFilterMode", "TimeMode", "SizeMode",
                                    "Attributes", "IncludeDirs", "SubCount"})
                ini.WriteInteger(d, QLatin1String(key), 0);
            ini.WriteString(d, QStringLiteral("Exclude"), QString());
            ini.WriteString(d, QStringLiteral("DirFilter"), QString());
            ini.Save();
        }
        QProcess p;
        // Nobody can answer a prompt here, so the program runs hidden and quiet. The wait below
        // allows 120000 ms, two minutes, where QProcess would give up after 30 seconds by default.
        p.start(QStringLiteral(VL_VELKOR_BIN), {QStringLiteral("/force"), task, QStringLiteral("/prompt:quiet"),
                                                QStringLiteral("/hide")});
        // A failed ASSERT leaves BackUp only, not the test that called it. The test runs on with
        // the failure recorded, so look at the first failure before the later ones.
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        ASSERT_EQ(BackupDataFormat(DataDir(AProfileDir)), 3) << DataDir(AProfileDir).toStdString();
        // Recorded only once the archives are known to be there. The section is the name of the
        // selected profile, under which the restore looks the folder up.
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), AProfileDir);
        list.Save();
    }

    // The profile after a day of use: a mail gone, one changed, one new.
    void UseProfile(const QString &ADir)
    {
        // Each of the three changes needs something else from a restore: the deleted file must
        // come back, the changed one must be overwritten, and the new one, which no backup holds,
        // goes only if the target is cleared first.
        QFile::remove(ADir + QStringLiteral("/Mail/Local Folders/Inbox.msf"));
        WriteBytes(ADir + QStringLiteral("/prefs.js"), "changed");
        WriteBytes(ADir + QStringLiteral("/Mail/Local Folders/New"), "new mail");
    }

    // The window's answers: every question Yes; the choice dialog's
    // "Continue" with "clear" checked.
    void AnswerContinue()
    {
        Messages.Answer = mrYes;
        // The pair is the button and the state of the check box. In this dialog 1 continues, 0
        // chooses another directory and -1 cancels. The answer goes behind any that are still
        // queued.
        Dialogs.Choices.push_back({1, true});
    }

    QString TaskValue(const QString &AKey) const
    {
        return TUnicodeIniFile::CreateForRead(F.ReTaskName).ReadString(QStringLiteral("Restore"), AKey, QStringLiteral("<none>"));
    }

    // Has no closing slash, unlike F.RealDir, which names the same folder.
    QString Backup;
};

// Calls WriteRestoreTask alone, without the window's questions or a run of the main program. The
// source and target folders are made up, so writing the task must not depend on their being there.
TEST_F(MorvaneRestore, RestoreTaskKeys)
{
    // Left by the main program's restore window: [Global] goes, the other
    // entries stay, the prefix of folders is deleted.
    WriteBytes(F.ReTaskName, "[Global]\nOld=1\n[Restore]\nDirPrefix=x\nFilter=*.eml\nPassword=secret\n[Mail]\nServer=m\n");
    // Shows up in LogName with %taskname% still unexpanded: the placeholder has to reach the task
    // file as it is.
    F.LogDir = QStringLiteral("/var/log/mv/");
    ASSERT_TRUE(F.WriteRestoreTask(QStringLiteral("/b/Drvroot/p/"), QStringLiteral("/t/p"), true, 3));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(F.ReTaskName);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Global")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Server"), QString()), u"m"_s);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()), u"Velkor"_s);
    struct TCase {
        const char *Key;
        QString Value;
    };
    // Three keys show what becomes of old entries: Password loses its old value "secret",
    // DirPrefix is gone altogether, and Filter, which the restore task does not set, keeps
    // "*.eml". ClearDest 1 and UnCompress 3 are the last two arguments of the call above.
    const TCase cases[] = {
        {"Source", u"/b/Drvroot/p/"_s}, {"DestDir", u"/t/p"_s}, {"Origin", u"0"_s}, {"Overwrite", u"0"_s},
        {"RestoreMode", u"0"_s}, {"ClearDest", u"1"_s}, {"LogName", u"/var/log/mv/%taskname%.log"_s},
        {"CreationTime", u"1"_s}, {"CopyPermissions", u"0"_s}, {"AllowJunctions", u"0"_s}, {"CopySummary", u"0"_s},
        {"EmptyDirs", u"0"_s}, {"UnCompress", u"3"_s}, {"NoDecrypt", u"0"_s}, {"Password", QString()},
        {"SecurityCopies", u"0"_s}, {"BakSecMode", u"0"_s}, {"BakDirs", u"1"_s}, {"BakFiles", u"1"_s},
        {"BakPrefix", u"~"_s}, {"BakSuffix", u"bak"_s}, {"SyncSecMode", u"0"_s}, {"SyncDirs", u"1"_s},
        {"SyncFiles", u"1"_s}, {"SyncPrefix", u"_"_s}, {"SyncSuffix", u"sync"_s}, {"DirPrefix", u"<none>"_s},
        {"Regular", u"0"_s}, {"FilterMode", u"0"_s},
        {"DriveId", u"Drv?"_s}, {"Timespan", u"2"_s}, {"IgnoreDst", u"1"_s}, {"FtpBackup", u"0"_s},
        {"Filter", u"*.eml"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(TaskValue(QLatin1String(c.Key)), c.Value);
    }
    // The clear choice and the data form are the caller's.
    ASSERT_TRUE(F.WriteRestoreTask(QStringLiteral("/b"), QStringLiteral("/t"), false, -1));
    EXPECT_EQ(TaskValue(u"ClearDest"_s), u"0"_s);
    // The -1 for a folder without prefs.js is written as it is and not turned into 0, which would
    // mean plain files.
    EXPECT_EQ(TaskValue(u"UnCompress"_s), u"-1"_s);
}

// The data and its record are complete, so the task file is the only thing that can stop this
// restore.
TEST_F(MorvaneRestore, UnwritableTaskFileStopsBeforeTheMainProgram)
{
    WriteTree(DataDir(ProfileDir), {{u"prefs.js"_s, "p"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    // A folder stands where the task file would go.
    ASSERT_TRUE(QDir().mkpath(F.ReTaskName));
    // This process passes for a running Thunderbird. If the restore went on after the failed
    // write, it would ask to have it closed and take the second queued answer, so the single
    // dialog counted below proves that it stopped earlier.
    auto holder = TProfileHolder::Named(ProcessName);
    ASSERT_TRUE(holder->Ready);
    // MarkerProgram takes the main program's place: it notes that it was run, and with which
    // words, and ends with the given exit code.
    F.VlPath = MarkerProgram(0);
    Dialogs.Choices = {{1, true}, {0, true}};
    F.RestoreClick();
    EXPECT_TRUE(Messages.Texts.contains(u"Error saving task \""_s + F.ReTaskName + u"\"!"_s))
        << Messages.Texts.join(u'\n').toStdString();
    // Neither the question for Thunderbird nor the main program.
    EXPECT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_FALSE(MainProgramRan());
}

// The whole way with the real main program on both sides: back up, change the profile, restore
// into the same folder and compare the trees.
TEST_F(MorvaneRestore, SlowProfileComesBackByteExact)
{
    const TTree before = ReadTree(ProfileDir);
    BackUp(ProfileDir);
    UseProfile(ProfileDir);
    // Without a real difference here the comparison after the restore would pass even if nothing
    // had been restored.
    ASSERT_NE(ReadTree(ProfileDir), before);
    F.VlPath = QStringLiteral(VL_VELKOR_BIN);
    AnswerContinue();
    F.RestoreClick();
    EXPECT_EQ(ReadTree(ProfileDir), before) << Messages.Texts.join(u'\n').toStdString();
    // Found through bu-profiles.ini without asking.
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Title, u"Restore mail data from: "_s + F.RealDir);
    // Button 1, "Continue", has the focus and the box for clearing is already checked, so a user
    // who just confirms gets the target cleared.
    EXPECT_EQ(Dialogs.Asked[0].Focus, 1);
    EXPECT_TRUE(Dialogs.Asked[0].OptionPreset);
    EXPECT_EQ(TaskValue(u"Source"_s), WithTrailingDelimiter(DataDir(ProfileDir)));
    EXPECT_EQ(TaskValue(u"UnCompress"_s), u"3"_s);
    // A restore into the profile's own folder registers nothing: the path stays relative as it
    // was.
    EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"Path"_s), u"abcd.default-release"_s);
}

// Source and target come from different places here: the source follows the path recorded at
// backup time, the target is the folder that profiles.ini names now.
TEST_F(MorvaneRestore, SlowAfterAMoveTheRecordedFolderIsUsed)
{
    const TTree before = ReadTree(ProfileDir);
    BackUp(ProfileDir);
    // The profile moved since (as Morvane's move leaves it).
    const QString moved = Home + QStringLiteral("/Mail/abcd");
    QDir().mkpath(Home + QStringLiteral("/Mail"));
    ASSERT_TRUE(QDir().rename(ProfileDir, moved));
    QByteArray ini = ProfilesIni();
    // The searched text must match ProfilesIni() to the letter. Otherwise replace() changes
    // nothing and the profile stays registered at the old folder, which no longer exists.
    ini.replace("IsRelative=1\nPath=abcd.default-release", "IsRelative=0\nPath=" + moved.toUtf8());
    WriteBytes(F.TbProf, ini);
    UseProfile(moved);
    F.VlPath = QStringLiteral(VL_VELKOR_BIN);
    AnswerContinue();
    F.RestoreClick();
    ASSERT_GE(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Thunderbird configuration was changed since last backup!"_s))
        << Messages.Texts.join(u'\n').toStdString();
    // The archives lie under the old path, so the source is worked out from ProfileDir although
    // that folder has been renamed away.
    EXPECT_EQ(TaskValue(u"Source"_s), WithTrailingDelimiter(DataDir(ProfileDir)));
    EXPECT_EQ(TaskValue(u"DestDir"_s), moved);
    EXPECT_EQ(ReadTree(moved), before);
}

// The recorded folder differs from the current one, which raises the question about the changed
// configuration. No must end the restore there: no choice dialog, no task file, no run.
TEST_F(MorvaneRestore, ChangedConfigurationAnsweredNoEndsTheRestore)
{
    // The data folder does exist, so a missing backup cannot be what stops the restore.
    const QString data = DataDir(QStringLiteral("/elsewhere/abcd"));
    WriteTree(data, {{u"prefs.js.zip"_s, "zip"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), QStringLiteral("/elsewhere/abcd"));
        list.Save();
    }
    F.VlPath = MarkerProgram(0);
    Messages.Answer = mrNo;
    F.RestoreClick();
    EXPECT_FALSE(MainProgramRan());
    EXPECT_FALSE(QFileInfo::exists(F.ReTaskName));
    EXPECT_TRUE(Dialogs.Asked.empty());
}

// Choosing another target changes the profile's registration only if the main program ends with
// success. After a failure profiles.ini must be the same byte for byte and F.MailDir must still
// name the old folder.
TEST_F(MorvaneRestore, SlowOtherTargetIsRegisteredOnlyAfterSuccess)
{
    BackUp(ProfileDir);
    const TTree before = ReadTree(ProfileDir);
    struct TCase {
        const char *Name;
        bool Succeeds;
    };
    // The failing round has to come first. After the successful one F.MailDir and profiles.ini
    // name the new target, and the checks for an unchanged state could not hold.
    for (const TCase c : {TCase{"fails", false}, TCase{"succeeds", true}}) {
        SCOPED_TRACE(c.Name);
        const QString target = MakeTempDir(QStringLiteral("target"));
        // Exit code 2 counts as a failed restore, although the program was started.
        F.VlPath = c.Succeeds ? QStringLiteral(VL_VELKOR_BIN) : MarkerProgram(2);
        Messages.Answer = mrYes;
        Dialogs.Choices = {{0, true}};
        Dialogs.Dirs = {target};
        F.RestoreClick();
        ASSERT_FALSE(Dialogs.DirAsked.empty());
        // DirAsked is not emptied between the rounds, so the last entry is the one of this round.
        EXPECT_EQ(Dialogs.DirAsked.back().Title, u"Select directory to which to restore files"_s);
        EXPECT_EQ(TaskValue(u"DestDir"_s), target);
        if (c.Succeeds) {
            EXPECT_EQ(ReadTree(target), before);
            EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"Path"_s), target);
            // The target lies outside Thunderbird's folder, so it is registered with its full path
            // and IsRelative=0.
            EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"IsRelative"_s), u"0"_s);
            EXPECT_EQ(F.MailDir, target);
        } else {
            EXPECT_TRUE(MainProgramRan());
            EXPECT_EQ(ReadBytes(F.TbProf), ProfilesIni());
            EXPECT_EQ(F.MailDir, ProfileDir);
        }
    }
}

// An empty folder is accepted at once, a non-empty one leads to a second choice: use it anyway
// (1), pick another (0) or cancel (-1). The backup holds only prefs.js.gz, hence UnCompress 1 in
// each task written.
TEST_F(MorvaneRestore, NonEmptyTargetAsksAgainWithOtherDirectoryFocused)
{
    const QString data = DataDir(ProfileDir);
    WriteTree(data, {{u"prefs.js.gz"_s, "gz"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    const QString full = MakeTempDir(QStringLiteral("full"));
    WriteBytes(full + QStringLiteral("/keep"), "x");
    const QString empty = MakeTempDir(QStringLiteral("empty"));
    struct TCase {
        const char *Name;
        std::deque<TScriptedDialogs::TChoice> Choices;
        std::deque<QString> Dirs;
        QString Target; // empty: no restore
        QString Clear;
    };
    // The check box counts in the first dialog, and in the second one only if its folder is taken.
    // In "non-empty, other, then empty" the first answer leaves it unchecked and the second checks
    // it while asking for another folder; the empty folder is then restored with ClearDest 0. In
    // "non-empty taken and cleared" the second answer continues, so its check gives 1.
    const TCase cases[] = {
        {"empty taken at once", {{0, true}}, {empty}, empty, u"1"_s},
        {"non-empty, other, then empty", {{0, false}, {0, true}}, {full, empty}, empty, u"0"_s},
        {"non-empty taken without clearing", {{0, true}, {1, false}}, {full}, full, u"0"_s},
        {"non-empty taken and cleared", {{0, false}, {1, true}}, {full}, full, u"1"_s},
        {"non-empty, cancel", {{0, true}, {-1, true}}, {full}, QString(), QString()},
        {"directory dialog cancelled", {{0, true}}, {QString()}, QString(), QString()},
        {"first choice cancelled", {{-1, true}}, {}, QString(), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed before each round, so that a task file found afterwards can only come from that
        // round.
        QFile::remove(F.ReTaskName);
        // A restore into another folder registered it: back to the start.
        WriteBytes(F.TbProf, ProfilesIni());
        Dialogs.Asked.clear();
        // Set anew in each round: the cancelled rounds come after rounds with a run and still
        // expect that the main program did not run.
        F.VlPath = MarkerProgram(0);
        Dialogs.Choices = c.Choices;
        Dialogs.Dirs = c.Dirs;
        F.RestoreClick();
        // The main program runs exactly in the cases that name a target.
        EXPECT_EQ(MainProgramRan(), !c.Target.isEmpty());
        if (c.Target.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(F.ReTaskName));
            continue;
        }
        EXPECT_EQ(TaskValue(u"DestDir"_s), c.Target);
        EXPECT_EQ(TaskValue(u"ClearDest"_s), c.Clear);
        EXPECT_EQ(TaskValue(u"UnCompress"_s), u"1"_s);
        // The first dialog is the general one; those after it, if there are any, ask about the
        // non-empty folder. The focus is on button 0, the other directory, so that a quick
        // confirmation does not take a folder with files in it.
        for (size_t i = 1; i < Dialogs.Asked.size(); ++i) {
            EXPECT_EQ(Dialogs.Asked[i].Caption, u"The selected directory \""_s + full + u"\" is not empty!"_s);
            EXPECT_EQ(Dialogs.Asked[i].Focus, 0);
            EXPECT_EQ(Dialogs.Asked[i].Option, u"Clear directory completely prior to restoring?"_s);
        }
    }
}

// There is no bu-profiles.ini at all here. Yes to the question leads to the directory dialog,
// which comes back after a folder without profile data: "nodata" holds only readme.txt and is
// refused, "gz" holds prefs.js.gze and is taken with form 1.
TEST_F(MorvaneRestore, ManualSourceUntilAFolderHoldsProfileData)
{
    const QString noData = MakeTempDir(QStringLiteral("nodata"));
    WriteBytes(noData + QStringLiteral("/readme.txt"), "x");
    const QString gz = MakeTempDir(QStringLiteral("gz"));
    WriteBytes(gz + QStringLiteral("/prefs.js.gze"), "x");
    F.VlPath = MarkerProgram(0);
    Messages.Answer = mrYes;
    Dialogs.Dirs = {noData, gz};
    // Continue with the box unchecked: the target stays the profile's own folder and ClearDest
    // becomes 0.
    Dialogs.Choices = {{1, false}};
    F.RestoreClick();
    ASSERT_EQ(Dialogs.DirAsked.size(), 2u);
    EXPECT_EQ(Dialogs.DirAsked[0].Title, u"Select directory from which to restore files"_s);
    // No backup information: the question, then the error for the folder
    // without data.
    ASSERT_GE(Messages.Texts.size(), 2);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Could not find backup information for selected profile!"_s));
    EXPECT_TRUE(Messages.Texts[1].contains(u"No Thunderbird data found in \""_s + noData));
    EXPECT_EQ(TaskValue(u"Source"_s), gz + QLatin1Char('/'));
    EXPECT_EQ(TaskValue(u"UnCompress"_s), u"1"_s);
    EXPECT_EQ(TaskValue(u"DestDir"_s), ProfileDir);
    EXPECT_EQ(TaskValue(u"ClearDest"_s), u"0"_s);
    ASSERT_TRUE(MainProgramRan());
    // The words the main program got.
    EXPECT_EQ(ReadBytes(Marker).trimmed(), QFile::encodeName(F.ReTaskName) + " /hide /prompt:quiet /restore");
}

TEST_F(MorvaneRestore, SourceFromTheRecordedOrTheCurrentFolder)
{
    // bu-profiles.ini names the profile's folder, or lists only other
    // profiles (then the current folder is taken without asking); the data
    // form follows the files found there.
    struct TCase {
        const char *Name;
        bool Listed;
        TTree Data;
        QString UnCompress;
    };
    // In "listed, no prefs.js" the restore goes on with form -1. A folder picked by hand is
    // refused without profile data, a folder found through the backup information is not.
    const TCase cases[] = {
        {"listed, zip archives", true, {{u"prefs.js.zip"_s, "z"}}, u"3"_s},
        {"listed, no prefs.js", true, {{u"Mail/Local Folders/Inbox"_s, "mail"}}, u"-1"_s},
        {"not listed, zip archives", false, {{u"prefs.js.zip"_s, "z"}}, u"3"_s},
        {"not listed, plain files", false, {{u"prefs.js"_s, "p"}}, u"0"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The backup folder is emptied for each case: a prefs.js.zip of the case before would give
        // form 3 where -1 or 0 is expected.
        ASSERT_TRUE(QDir(Backup).removeRecursively() && QDir().mkpath(Backup));
        WriteTree(DataDir(ProfileDir), c.Data);
        {
            TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
            // The other profile is listed in each case, so the file is there and has an entry even
            // when the selected profile is not in it. Without the file the restore would ask about
            // missing backup information instead.
            list.WriteString(u"work"_s, QStringLiteral("Path"), OtherDir);
            if (c.Listed)
                list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
            list.Save();
        }
        QFile::remove(F.ReTaskName);
        Messages.Texts.clear();
        Dialogs.Asked.clear();
        Dialogs.DirAsked.clear();
        F.VlPath = MarkerProgram(0);
        AnswerContinue();
        F.RestoreClick();
        // AnswerContinue would answer a question with Yes, so the empty list is needed to show
        // that none was asked.
        EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();
        EXPECT_TRUE(Dialogs.DirAsked.empty());
        EXPECT_EQ(TaskValue(u"Source"_s), WithTrailingDelimiter(DataDir(ProfileDir)));
        EXPECT_EQ(TaskValue(u"UnCompress"_s), c.UnCompress);
        EXPECT_EQ(TaskValue(u"DestDir"_s), ProfileDir);
        EXPECT_TRUE(MainProgramRan());
    }
    // Not listed and no backup below the current folder: asked for another.
    ASSERT_TRUE(QDir(Backup).removeRecursively() && QDir().mkpath(Backup));
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(u"work"_s, QStringLiteral("Path"), OtherDir);
        list.Save();
    }
    Messages.Texts.clear();
    // No must end it with this one message and without a directory dialog's result being needed.
    Messages.Answer = mrNo;
    F.VlPath = MarkerProgram(0);
    F.RestoreClick();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(Messages.Texts[0], u"Could not find backup directory \""_s + DataDir(ProfileDir)
                                     + u"\"!\r\nRestore from another directory?"_s);
    EXPECT_FALSE(MainProgramRan());
}

// A backup whose task was written in the other language keeps the profile
// in the other drive folder ("Lwroot" while the window's mask is "Drv?"):
// the restore task reads it from there without asking.
TEST_F(MorvaneRestore, BackupInTheOtherLanguagesDriveFolderIsFound)
{
    // The test needs a window mask other than "Lw?"; with the same mask the folder below would be
    // the one looked up first anyway.
    ASSERT_EQ(F.DriveId, u"Drv?"_s);
    const QString german = BuildTargetDir(0, u"Lw?"_s, Backup, ProfileDir);
    // Nothing is created below DataDir(ProfileDir), so the data can be found only under the other
    // mask.
    WriteTree(german, {{u"prefs.js.zip"_s, "z"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    F.VlPath = MarkerProgram(0);
    AnswerContinue();
    F.RestoreClick();
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();
    EXPECT_EQ(TaskValue(u"Source"_s), WithTrailingDelimiter(german));
    EXPECT_EQ(TaskValue(u"UnCompress"_s), u"3"_s);
    EXPECT_TRUE(MainProgramRan());
}

// Each case offers a forbidden folder first and a good one second. The refusal must bring the
// directory dialog back, and the restore into the good folder must then register it everywhere.
TEST_F(MorvaneRestore, OtherTargetMayNotOverlapBackupOrProfiles)
{
    // Without the closing slash, because the path is extended with "/Mail" and must match the text
    // of the message exactly.
    const QString data = WithoutSlash(DataDir(ProfileDir));
    WriteTree(data, {{u"prefs.js.zip"_s, "z"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    const QString overlapsBackup = u"The selected directory \"%1\" overlaps the backup to be restored!"_s;
    const QString holdsProfiles = u"The selected directory \"%1\" holds Thunderbird's profiles!"_s;
    const QString overlapsWork = u"The selected directory \"%1\" overlaps the folder of profile \"work\"!"_s;
    struct TCase {
        const char *Name;
        QString Refused;
        QString Error;
    };
    // Overlap counts in both directions, for a folder inside the protected one as well as for one
    // that holds it. Clearing such a target before the restore would delete the archives or
    // another profile.
    const TCase cases[] = {
        {"the backup's folder", data, overlapsBackup},
        {"the backup folder holding it", Backup, overlapsBackup},
        {"inside the backup", data + u"/Mail"_s, overlapsBackup},
        {"Thunderbird's folder", WithoutSlash(TbApp), holdsProfiles},
        {"the home holding Thunderbird's folder", Home, holdsProfiles},
        {"another profile", OtherDir, overlapsWork},
        {"inside another profile", OtherDir + u"/Mail"_s, overlapsWork},
    };
    // A new folder below Thunderbird's is a fine target.
    const QString good = TbApp + u"restored.default"_s;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The round before registered the good folder in both files, so both go back to their
        // start.
        WriteBytes(F.TbProf, ProfilesIni());
        WriteBytes(TbApp + u"installs.ini"_s, InstallsIni());
        QDir(good).removeRecursively();
        QFile::remove(F.ReTaskName);
        Messages.Texts.clear();
        Dialogs.Asked.clear();
        Dialogs.DirAsked.clear();
        F.VlPath = MarkerProgram(0);
        Messages.Answer = mrYes;
        // One choice is enough for two directories: after a refused folder the directory dialog
        // comes again, not the choice dialog.
        Dialogs.Choices = {{0, true}};
        Dialogs.Dirs = {c.Refused, good};
        F.RestoreClick();
        EXPECT_TRUE(Messages.Texts.contains(QString(c.Error).arg(c.Refused))) << Messages.Texts.join(u'\n').toStdString();
        ASSERT_EQ(Dialogs.DirAsked.size(), 2u);
        EXPECT_EQ(Dialogs.DirAsked[1].Title, u"Select directory to which to restore files"_s);
        ASSERT_TRUE(MainProgramRan());
        EXPECT_EQ(TaskValue(u"DestDir"_s), good);
        EXPECT_EQ(TaskValue(u"Source"_s), WithTrailingDelimiter(data));
        // Clearing was chosen, so check that the backup still has its archive.
        EXPECT_EQ(ReadTree(data).count(u"prefs.js.zip"_s), 1u);
        // The restored folder is the profile's now, for Thunderbird too.
        EXPECT_EQ(F.MailDir, good);
        // The new folder lies directly below Thunderbird's own, so it is registered by its bare
        // name with IsRelative=1, unlike a target elsewhere, which gets its full path.
        EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"Path"_s), u"restored.default"_s);
        EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"IsRelative"_s), u"1"_s);
        // Thunderbird picks the profile of an installation by the Default entry of its section,
        // kept in profiles.ini and in installs.ini. Both must follow, or it would open the old
        // folder.
        EXPECT_EQ(IniValue(F.TbProf, u"Install4F96D1932A9F858E"_s, u"Default"_s), u"restored.default"_s);
        EXPECT_EQ(IniValue(TbApp + u"installs.ini"_s, u"4F96D1932A9F858E"_s, u"Default"_s), u"restored.default"_s);
        // The other profile's entry must stay as it was.
        EXPECT_EQ(IniValue(F.TbProf, u"Profile1"_s, u"Path"_s), u"efgh.work"_s);
    }
}

// The profile is listed, but no data folder exists for it. No ends the restore, Yes opens the
// directory dialog.
TEST_F(MorvaneRestore, RecordedSourceMissing)
{
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    F.VlPath = MarkerProgram(0);
    struct TCase {
        TModalResult Answer;
        bool DirAsked;
    };
    for (const TCase c : {TCase{mrNo, false}, TCase{mrYes, true}}) {
        Messages.Texts.clear();
        Dialogs.DirAsked.clear();
        Messages.Answer = c.Answer;
        // The empty string is a cancelled directory dialog, so the Yes round ends without a run as
        // well.
        Dialogs.Dirs = {QString()};
        F.RestoreClick();
        ASSERT_FALSE(Messages.Texts.isEmpty());
        EXPECT_EQ(Messages.Texts[0], u"Could not find backup directory \""_s + DataDir(ProfileDir)
                                         + u"\"!\r\nRestore from another directory?"_s);
        EXPECT_EQ(!Dialogs.DirAsked.empty(), c.DirAsked);
        EXPECT_FALSE(MainProgramRan());
    }
}

// Thunderbird counts as running if the profile is locked or if a process has its name; either is
// enough. The check comes after the task file is written and before the main program starts.
TEST_F(MorvaneRestore, RefusedWhileThunderbirdHoldsTheProfile)
{
    WriteTree(DataDir(ProfileDir), {{u"prefs.js"_s, "p"}});
    {
        TUnicodeIniFile list = TUnicodeIniFile::CreateForWrite(Backup + QStringLiteral("/bu-profiles.ini"), false);
        list.WriteString(F.MailProfile, QStringLiteral("Path"), ProfileDir);
        list.Save();
    }
    struct TCase {
        const char *Name;
        bool ByLock;
        bool ClosesOnRequest; // the user closes it before "Continue"
        bool CancelAsked;
    };
    // Continue while it still runs aborts with a message, Continue after it was closed starts the
    // main program, and Cancel ends without that message.
    const TCase cases[] = {
        {"locked profile", true, false, false},
        {"named process", false, false, false},
        {"locked profile, closed", true, true, false},
        {"named process, closed", false, true, false},
        {"cancelled", true, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(F.ReTaskName);
        auto holder = c.ByLock ? TProfileHolder::Locking(ProfileDir) : TProfileHolder::Named(ProcessName);
        ASSERT_TRUE(holder->Ready);
        F.VlPath = MarkerProgram(0);
        Messages.Texts.clear();
        Dialogs.Asked.clear();
        Messages.Answer = mrYes;
        // In the second dialog 0 is "Continue", while in the first one it is 1.
        Dialogs.Choices = {{1, true}, {c.CancelAsked ? -1 : 0, false}};
        Dialogs.OnChoice = [&] {
            // The second dialog is the request to close Thunderbird. Stopping the holder during
            // the first one would leave nothing to ask about, and the second dialog would not
            // appear.
            if (c.ClosesOnRequest && Dialogs.Asked.size() == 2)
                holder->Stop();
        };
        F.RestoreClick();
        // The function refers to holder and c of this round, so it must not outlive them.
        Dialogs.OnChoice = nullptr;
        ASSERT_EQ(Dialogs.Asked.size(), 2u);
        EXPECT_EQ(Dialogs.Asked[1].Caption,
                  u"Please close the running Thunderbird application\r\nand then click \"Continue\" to start the restore!"_s);
        EXPECT_EQ(Dialogs.Asked[1].Focus, 1);
        EXPECT_EQ(MainProgramRan(), c.ClosesOnRequest);
        const bool aborted = Messages.Texts.contains(u"Thunderbird is still running - restore aborted!"_s);
        // The message belongs to one outcome only: Continue was chosen and the profile was still
        // held.
        EXPECT_EQ(aborted, !c.ClosesOnRequest && !c.CancelAsked) << Messages.Texts.join(u'\n').toStdString();
        // The task was written before the question.
        EXPECT_TRUE(QFileInfo::exists(F.ReTaskName));
    }
}

} // namespace
} // namespace vl::test
