/*
 * Checks the folder menu entries that UpdateFolderContextMenu writes when given false and removes
 * when given true: a KDE service menu and one script each for Nautilus and Nemo. The fixture
 * points the XDG folders and the program's path into a temporary folder, which has to happen
 * before the first update. The written scripts are then really run, against a stub that records
 * its arguments in place of the program. Files of the user's own beside the entries, or under
 * their names, must survive both calls.
 */
#include "app/PrefsRegistry.h"

#include "common/TestUtils.h"
#include "core/ProgramEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The entries of the folder context menu in the file managers' places.
class FolderMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = test::MakeTempDir(u"foldermenus"_s);
        // Without these the test would write to and delete from the menus of whoever runs it.
        Env.Set("XDG_CONFIG_HOME", Root + u"/config"_s);
        Env.Set("XDG_DATA_HOME", Root + u"/data"_s);
        Env.Set("VELKOR_MACHINE_REGISTRY", Root + u"/machine-registry.ini"_s);
        QDir().mkpath(Root + u"/config"_s);
        // Both are globals shared with the other tests, so TearDown has to put them back.
        SavedProgramPath = ProgramPath;
        SavedProgramName = ProgramName;
        // Blanks, a quote and a "$" in the program's own path too.
        ProgramPath = Root + u"/it's my $bin/"_s;
        ProgramName = u"Velkor"_s;
        // The paths follow from the data folder set above. The scripts carry the menu text as
        // their file name.
        Kde = Root + u"/data/kio/servicemenus/velkor-backup-folder.desktop"_s;
        Scripts = {Root + u"/data/nautilus/scripts/Backup this folder using Velkor .."_s,
                   Root + u"/data/nemo/scripts/Backup this folder using Velkor .."_s};
    }
    void TearDown() override
    {
        ProgramPath = SavedProgramPath;
        ProgramName = SavedProgramName;
    }

    // A missing file, a folder or a file without the owner's execute bit gives false, so one call
    // covers both existence and mode.
    static bool IsExecutable(const QString &APath)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
               (st.st_mode & S_IXUSR);
    }

    // A stand-in for the program that records the arguments of each start:
    // every argument followed by a NUL, every start by a second NUL.
    void WriteStubProgram()
    {
        const QString exe = ProgramPath + ProgramName;
        // The output is appended, since one script run may start the program several times. NUL is
        // the separator because a folder name may contain line breaks but no NUL.
        test::PutFile(exe, "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >>\"$VL_STUB_OUT\"\n"
                           "printf '\\0' >>\"$VL_STUB_OUT\"\n");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs a script as the file manager does: chosen items as arguments,
    // the current folder as working folder. The starts the stub recorded.
    QList<QStringList> RunScript(const QString &AScript, const QStringList &AArgs, const QString &ACwd)
    {
        const QString out = Root + u"/starts.bin"_s;
        // The stub only appends, so starts left over from an earlier run would be counted again.
        QFile::remove(out);
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VL_STUB_OUT"_s, out);
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(ACwd);
        proc.start(AScript, AArgs);
        EXPECT_TRUE(proc.waitForFinished(60000)) << AScript.toStdString();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
        QList<QStringList> starts;
        QStringList args;
        // An empty field closes a start. "a", "b" and the end mark are stored as a, NUL, b, NUL,
        // NUL and split into "a", "b", "" and "": the first empty field stores the start, the
        // second finds no arguments and is skipped. A start without arguments would therefore not
        // show up in the list.
        for (const QByteArray &field : test::ReadBytes(out).split('\0')) {
            if (!field.isEmpty()) {
                args << QString::fromUtf8(field);
            } else if (!args.isEmpty()) {
                starts << args;
                args.clear();
            }
        }
        return starts;
    }

    test::TScopedEnv Env;
    QString Root, Kde;
    QStringList Scripts;
    QString SavedProgramPath, SavedProgramName;
};

TEST_F(FolderMenusTest, EntriesAreWrittenValidAndRemovedWhenCleared)
{
    // Looked up before anything is written, so a machine without the tool skips the whole test.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";

    // A script of the user's own beside ours stays through both.
    const QString own = Root + u"/data/nautilus/scripts/My script"_s;
    test::PutFile(own, "#!/bin/sh\necho mine\n");

    UpdateFolderContextMenu(false);
    for (const QString &file : QStringList{Kde} + Scripts) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(IsExecutable(file));
    }
    QProcess validate;
    validate.start(validator, {Kde});
    ASSERT_TRUE(validate.waitForFinished(60000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    // Output is wrong even with exit code 0, as the validator may print remarks on a file it
    // accepts. The read in the line above runs only on failure, so it does not empty the output
    // first.
    EXPECT_EQ(validate.readAll(), QByteArray());
    // The program's path as one word of the command, then the folder.
    const QByteArray kde = test::ReadBytes(Kde);
    // The file must hold two backslashes before the "$". Reading the entry's text value turns them
    // into one, and the quoting rules of Exec then turn that and the "$" into a plain "$". The
    // blanks and the single quote need no more than the double quotes around the path.
    const QByteArray exec = "Exec=\"" + QFile::encodeName(Root) + "/it's my \\\\$bin/Velkor\" /hide /dir:%f\n";
    EXPECT_TRUE(kde.contains("\n[Desktop Action backupFolder]\nName=Backup this folder using Velkor ..\n"));
    EXPECT_TRUE(kde.contains("\nMimeType=inode/directory;\n"));
    // The same command line has to appear exactly twice in the file.
    EXPECT_EQ(kde.count(exec), 2) << kde.toStdString();

    UpdateFolderContextMenu(true);
    for (const QString &file : QStringList{Kde} + Scripts)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(test::ReadBytes(own), "#!/bin/sh\necho mine\n");
}

TEST_F(FolderMenusTest, AFileOfTheUserUnderAnEntrysNameStays)
{
    const QByteArray mine = "#!/bin/sh\necho mine\n";
    const QStringList entries = QStringList{Kde} + Scripts;
    // Each of the three places is taken by a user's file in turn. Writing must leave that file
    // alone and still fill the other two, and clearing must remove just those two.
    for (const QString &taken : entries) {
        SCOPED_TRACE(taken.toStdString());
        test::PutFile(taken, mine);
        UpdateFolderContextMenu(false);
        // The other file managers get their entries all the same.
        for (const QString &file : entries) {
            if (file == taken)
                EXPECT_EQ(test::ReadBytes(file), mine);
            else
                EXPECT_TRUE(IsExecutable(file)) << file.toStdString();
        }
        UpdateFolderContextMenu(true);
        for (const QString &file : entries)
            EXPECT_EQ(QFileInfo::exists(file), file == taken) << file.toStdString();
        EXPECT_EQ(test::ReadBytes(taken), mine);
        // Frees the place again, so that the next round has one taken entry and not two.
        QFile::remove(taken);
    }
}

TEST_F(FolderMenusTest, ScriptStartsTheProgramOncePerChosenFolder)
{
    // Has to come before the runs, since the scripts start whatever lies at the program's path.
    WriteStubProgram();
    UpdateFolderContextMenu(false);

    const QString parent = Root + u"/chosen"_s;
    // Names that break careless shell code: a double blank, quotes with expansions and a wildcard,
    // a name that looks like an option, and a line break. If a script let the shell evaluate the
    // second one, a file "pwned" would appear.
    const QStringList names = {u"two  blanks"_s, u"quote \" and ' $HOME $(touch pwned) `id` \\n *"_s,
                               u"-n"_s, u"line\nbreak"_s};
    for (const QString &name : names)
        QDir().mkpath(parent + u'/' + name);
    // Passed along with the folders in both cases but absent from the expected starts, so a script
    // must leave out plain files.
    test::PutFile(parent + u"/a file"_s, "not a folder\n");

    struct TCase {
        const char *Name;
        QStringList Args;
    };
    QStringList absolute, relative;
    for (const QString &name : names) {
        absolute << parent + u'/' + name;
        relative << name;
    }
    // The relative names must lead to the same full paths as the absolute ones, since both cases
    // are compared with one expected list.
    const TCase cases[] = {{"full paths", absolute + QStringList{parent + u"/a file"_s}},
                           {"names relative to the current folder", relative + QStringList{u"a file"_s}}};
    QList<QStringList> expected;
    // One start per folder, in the order chosen, with the path attached to "/dir:" as a single
    // argument.
    for (const QString &folder : absolute)
        expected << QStringList{u"/hide"_s, u"/dir:"_s + folder};

    for (const QString &script : Scripts) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(script.toStdString() + " with " + c.Name);
            EXPECT_EQ(RunScript(script, c.Args, parent), expected);
        }
    }
    // The scripts run in parent, so a command hidden in a name would leave its file there; the
    // folder above is checked as well.
    EXPECT_FALSE(QFileInfo::exists(parent + u"/pwned"_s));
    EXPECT_FALSE(QFileInfo::exists(Root + u"/pwned"_s));
}

} // namespace
} // namespace vl
