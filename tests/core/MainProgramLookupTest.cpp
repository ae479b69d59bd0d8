// What VlStarter and Morvane share: finding the main program, fetching a
// settings file from the per-user folder, the information text and the
// after-run actions.
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;

namespace {

// Changes the current folder for the lifetime of the object.
class TScopedCwd {
public:
    // FOld is filled before the body runs, so it holds the folder to return to. The current folder
    // belongs to the whole process, and leaving it changed would alter later lookups.
    explicit TScopedCwd(const QString &ADir) : FOld(QDir::currentPath()) { QDir::setCurrent(ADir); }
    ~TScopedCwd() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

// Restores a global string.
class TScopedString {
public:
    // FVar refers to the caller's variable, which must outlive this object. FOld takes its copy
    // before the new value is assigned.
    TScopedString(QString &AVar, const QString &AValue) : FVar(AVar), FOld(AVar) { FVar = AValue; }
    ~TScopedString() { FVar = FOld; }

private:
    QString &FVar;
    QString FOld;
};

// setPermissions replaces the whole mode, so the file ends up as 0600, or 0700 when executable,
// whatever the umask is. Neither mode lets group or others write, which would be a reason of its
// own to refuse the file.
void PutProgram(const QString &APath, bool AExecutable, const QByteArray &AText = "#!/bin/sh\n")
{
    test::PutFile(APath, AText);
    QFile::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (AExecutable)
        p |= QFileDevice::ExeOwner;
    QFile::setPermissions(APath, p);
}

} // namespace

// Takes the candidates away one after another. The first row offers all three places at once, so
// its result proves the order and not just that the current folder is searched.
TEST(MainProgramLookup, CurrentFolderThenProgramFolderThenMachineRegistry)
{
    const QString root = test::MakeTempDir(QStringLiteral("lookup"));
    const QString cwd = root + QStringLiteral("/cur");
    const QString prog = root + QStringLiteral("/prog/");
    const QString reg = root + QStringLiteral("/registry.ini");
    const QString installed = root + QStringLiteral("/opt/Velkor");
    QDir().mkpath(cwd);
    QDir().mkpath(prog);
    // Only a folder no other account may write is searched.
    ::chmod(QFile::encodeName(cwd).constData(), 0700);
    PutProgram(installed, true);
    // Keeps the registry file inside the test folder, so that the rows alone decide what it says.
    test::TScopedEnv env{{"VELKOR_MACHINE_REGISTRY", reg}};
    TScopedCwd inCwd(cwd);
    TScopedString programPath(ProgramPath, prog);

    struct TCase {
        const char *Name;
        bool InCwd, CwdExec, InProg;
        QString Registry; // "Program" value; empty: none
        QString Expected;
    };
    // A candidate that fails is passed over and the next place is tried, as the second row shows.
    // A registry value that cannot be used gives an empty result. The relative value is refused
    // for being relative, not for being missing: seen from the current folder root/cur,
    // ../opt/Velkor is root/opt/Velkor, the very file that the "registry" row finds.
    const std::vector<TCase> cases{
        {"current folder, as an absolute path", true, true, true, installed, cwd + QStringLiteral("/Velkor")},
        {"not executable in the current folder", true, false, true, installed, prog + QStringLiteral("Velkor")},
        {"program folder", false, false, true, installed, prog + QStringLiteral("Velkor")},
        {"registry", false, false, false, installed, installed},
        {"registry names a missing file", false, false, false, root + QStringLiteral("/gone/Velkor"), QString()},
        {"relative registry value", false, false, false, QStringLiteral("../opt/Velkor"), QString()},
        {"registry names a folder", false, false, false, root + QStringLiteral("/opt"), QString()},
        {"nothing", false, false, false, QString(), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The rows share their folders, so a file left by the row before could win the search
        // here.
        QFile::remove(cwd + QStringLiteral("/Velkor"));
        QFile::remove(prog + QStringLiteral("Velkor"));
        QFile::remove(reg);
        if (c.InCwd)
            PutProgram(cwd + QStringLiteral("/Velkor"), c.CwdExec);
        if (c.InProg)
            PutProgram(prog + QStringLiteral("Velkor"), true);
        // With an empty value no registry file is written at all, which is how the last row
        // differs from those with a bad value.
        if (!c.Registry.isEmpty())
            test::WriteBytes(reg, "[Software\\Velkor6]\nProgram=" + c.Registry.toUtf8() + "\n");
        EXPECT_EQ(FindMainProgram(), c.Expected);
    }
}

// A program in the current folder (say /tmp) may have been put there by
// another account and would run under the caller's: it is taken only when
// it and the folder belong to the caller or root and neither is writable
// by group or others. As root the cases run as an ordinary account, so
// that root's own files count as someone else's.
TEST(MainProgramLookup, CurrentFolderOnlyWhenNoOtherAccountCanPlantIt)
{
    const bool root = ::geteuid() == 0;
    const QString base = test::MakeTempDir(QStringLiteral("planted"));
    const QString prog = base + QStringLiteral("/prog/");
    QDir().mkpath(prog);
    ::chmod(QFile::encodeName(base).constData(), 0755);
    ::chmod(QFile::encodeName(prog).constData(), 0755);
    // none.ini is not created and the program folder stays empty until the end of the test. An
    // empty result therefore means that the candidate in the current folder was refused.
    test::TScopedEnv env{{"VELKOR_MACHINE_REGISTRY", base + QStringLiteral("/none.ini")}};
    TScopedString programPath(ProgramPath, prog);

    enum TOwner { oCaller, oRoot, oOther };
    // Under uid 0, oCaller and oRoot would be the same account and the rows could not tell them
    // apart.
    const uid_t caller = root ? test::kNobodyUid : ::geteuid();
    // Uid 1 plays the other account. It is needed only when the test runs as root, because the
    // rows that use it are left out otherwise.
    const auto uidOf = [&](TOwner AOwner) -> uid_t {
        return AOwner == oCaller ? caller : AOwner == oRoot ? 0 : 1;
    };
    struct TCase {
        const char *Name;
        TOwner DirOwner;
        mode_t DirMode;
        TOwner FileOwner;
        mode_t FileMode;
        bool Taken;
    };
    // The sticky bit stops others from replacing a file in a shared folder but not from adding a
    // new one, so mode 01777 is refused even when root owns both folder and file. For the file,
    // 0775 sets only the group's write bit and 0757 only that of others, so each bit is tested by
    // itself.
    const std::vector<TCase> cases{
        {"private folder of the caller", oCaller, 0700, oCaller, 0700, true},
        {"folder everyone may read", oCaller, 0755, oCaller, 0755, true},
        {"root's folder and file", oRoot, 0755, oRoot, 0755, true},
        {"caller's file in root's folder", oRoot, 0755, oCaller, 0755, true},
        {"shared folder with sticky bit", oRoot, 01777, oRoot, 0755, false},
        {"folder everyone may write", oCaller, 0777, oCaller, 0755, false},
        {"folder the group may write", oCaller, 0775, oCaller, 0755, false},
        {"file everyone may write", oCaller, 0755, oCaller, 0757, false},
        {"file the group may write", oCaller, 0755, oCaller, 0775, false},
        {"file of another account", oCaller, 0755, oOther, 0755, false},
        {"folder of another account", oOther, 0755, oCaller, 0755, false},
        {"another's file in a shared folder", oRoot, 01777, oOther, 0755, false},
    };
    // The folder of each case; empty for cases that cannot be made.
    std::vector<QString> dirs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase &c = cases[i];
        // Without root only the caller's own files can be made.
        if (!root && (c.DirOwner != oCaller || c.FileOwner != oCaller))
            continue;
        dirs[i] = base + QStringLiteral("/case%1").arg(i);
        QDir().mkpath(dirs[i]);
        const QString file = dirs[i] + QStringLiteral("/Velkor");
        PutProgram(file, true);
        const QByteArray fileName = QFile::encodeName(file), dirName = QFile::encodeName(dirs[i]);
        if (root) {
            ASSERT_EQ(::chown(fileName.constData(), uidOf(c.FileOwner), test::kNobodyGid), 0);
            ASSERT_EQ(::chown(dirName.constData(), uidOf(c.DirOwner), test::kNobodyGid), 0);
        }
        // The modes are set explicitly because the folder was made under the umask, which could
        // have removed the very write bits that a row is about.
        ASSERT_EQ(::chmod(fileName.constData(), c.FileMode), 0);
        ASSERT_EQ(::chmod(dirName.constData(), c.DirMode), 0);
    }
    // Kept apart from the setup so that it can run under another account than the one that made
    // the files.
    const auto check = [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            if (dirs[i].isEmpty())
                continue;
            SCOPED_TRACE(cases[i].Name);
            TScopedCwd inCwd(dirs[i]);
            EXPECT_EQ(FindMainProgram(), cases[i].Taken ? dirs[i] + QStringLiteral("/Velkor") : QString());
        }
    };
    // Giving files to other accounts needs root, while the lookup must run as the ordinary caller.
    // That is why all rows are prepared first and checked afterwards.
    if (root)
        test::RunUnprivileged(check);
    else
        check();

    // A refused candidate does not hide the installed program.
    const QString installed = prog + QStringLiteral("Velkor");
    // Installed only now, as it would have turned the empty results above into this path. The file
    // starts as 0700 for the account running the test, so its mode is widened to let the
    // unprivileged account run it too.
    PutProgram(installed, true);
    ::chmod(QFile::encodeName(installed).constData(), 0755);
    const auto fallback = [&] {
        // Entry 5 is the folder everyone may write. The caller owns both its folder and its file,
        // so it exists with and without root.
        TScopedCwd inCwd(dirs[5]);
        EXPECT_EQ(FindMainProgram(), installed);
    };
    if (root)
        test::RunUnprivileged(fallback);
    else
        fallback();
}

TEST(MainProgramLookup, CopyIniFromUserFolderTable)
{
    const QString appData = AppDataDirectory();
    ASSERT_FALSE(appData.isEmpty());
    const QString user = appData + QStringLiteral("/Velkor6/");
    const QString elsewhere = test::MakeTempDir(QStringLiteral("else")) + QLatin1Char('/');
    struct TCase {
        const char *Name;
        QString Target;
        bool TargetExists, UserExists;
        bool Result;
        QByteArray After; // the target's content afterwards (empty: missing)
    };
    // The result does not say whether the target exists afterwards. The first row returns true
    // with no file, because a target inside the user folder needs no copy. The third returns false
    // with a file present, because an existing target is kept as it is: it still reads "mine", not
    // "user".
    const std::vector<TCase> cases{
        {"in the user folder itself", user + QStringLiteral("S.ini"), false, false, true, {}},
        {"the user folder's own file", user + QStringLiteral("S.ini"), false, true, true, "user"},
        {"existing elsewhere", elsewhere + QStringLiteral("S.ini"), true, true, false, "mine"},
        {"missing elsewhere, copied", elsewhere + QStringLiteral("S.ini"), false, true, true, "user"},
        {"missing everywhere", elsewhere + QStringLiteral("S.ini"), false, false, false, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both places are cleared because the rows reuse the same two paths. In the first two rows
        // the target is the user's file itself, so UserExists alone decides whether it is there.
        QFile::remove(user + QStringLiteral("S.ini"));
        QFile::remove(elsewhere + QStringLiteral("S.ini"));
        if (c.UserExists)
            test::PutFile(user + QStringLiteral("S.ini"), "user");
        if (c.TargetExists)
            test::PutFile(c.Target, "mine");
        EXPECT_EQ(CopyIniFromUserFolder(c.Target), c.Result);
        // Checks existence apart from content, so that a copy created empty is not mistaken for a
        // missing file.
        EXPECT_EQ(QFile::exists(c.Target), !c.After.isEmpty());
        if (!c.After.isEmpty()) {
            EXPECT_EQ(test::ReadBytes(c.Target), c.After);
        }
    }
    // The copy keeps the time stamp.
    QFile::remove(elsewhere + QStringLiteral("S.ini"));
    test::PutFile(user + QStringLiteral("S.ini"), "user");
    QFile src(user + QStringLiteral("S.ini"));
    // setFileTime needs an open file, and ReadWrite opens it without cutting off its content. It
    // is closed again before the copy is made.
    ASSERT_TRUE(src.open(QIODevice::ReadWrite));
    // Years in the past, so a copy stamped with the current time cannot match by chance. Whole
    // seconds also survive on file systems that keep no fractions.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
    ASSERT_TRUE(src.setFileTime(old, QFileDevice::FileModificationTime));
    src.close();
    ASSERT_TRUE(CopyIniFromUserFolder(elsewhere + QStringLiteral("S.ini")));
    EXPECT_EQ(QFileInfo(elsewhere + QStringLiteral("S.ini")).lastModified(), old);
}

TEST(MainProgramLookup, PackageInfoNamesTheMainProgram)
{
    const QString dir = test::MakeTempDir(QStringLiteral("pkg"));
    const QString main = dir + QStringLiteral("/Velkor");
    // The record's marker is put together at run time: as one literal it
    // would make this test program itself carry a version record.
    QByteArray record = QByteArrayLiteral("VELKOR-");
    record += "VERSION:6.3.24.0\nCompanyName=Velkor developers\nFileDescription=Velkor backup\n"
              "InternalName=Velkor\nLegalCopyright=(C) Velkor developers\nComments=";
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape. The 13 bytes in front mean that the record has to be searched for and is not
    // found at the start of the file. A zero byte ends it.
    PutProgram(main, true, QByteArray("\x7f" "ELF padding ") + record + QByteArray(1, '\0'));
    // ProgramInfo is global, so the test works on changed values and puts the saved ones back at
    // the end. The name and version set here differ from those in the record, so the two sources
    // cannot be confused in the text.
    const TFileVersionInfo saved = ProgramInfo;
    ProgramInfo.InternalName = QStringLiteral("VlStarter");
    ProgramInfo.Version = QStringLiteral("4.4.1.0");
    struct TCase {
        QString Main;
        int Parts;
        QString Package; // the last line; empty: no package block
    };
    const std::vector<TCase> cases{
        {main, 3, QStringLiteral("Velkor") + BitnessText() + QStringLiteral(" (Version 6.3.24)")},
        {main, 2, QStringLiteral("Velkor") + BitnessText() + QStringLiteral(" (Version 6.3)")},
        {main, 0, QStringLiteral("Velkor") + BitnessText()},
        {dir + QStringLiteral("/missing"), 3, QString()},
        {QString(), 3, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Main.toStdString() << ' ' << c.Parts);
        QString text;
        GetPackageInfoText(c.Main, QStringLiteral("1.2.2026"), c.Parts, text);
        const QStringList lines = text.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QStringLiteral("VlStarter") + BitnessText() +
                                     QStringLiteral(" (Version 4.4.1.0) - 1.2.2026"));
        if (c.Package.isEmpty()) {
            EXPECT_FALSE(text.contains(QStringLiteral("Part of program package:")));
        } else {
            // The shortest valid text has the program's line, the heading and the package line. An
            // assertion is used because the index two from the end needs that many.
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Part of program package:"));
            EXPECT_EQ(lines.last(), c.Package);
        }
    }
    ProgramInfo = saved;
}

TEST(MainProgramLookup, AfterRunActionsAskForTheRightAction)
{
    const QString dir = test::MakeTempDir(QStringLiteral("power"));
    const QString file = dir + QStringLiteral("/requests");
    test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", file}};
    struct TCase {
        bool Suspend;
        // Holds a value of either enum as a number; Suspend decides which type it is cast back to
        // and which function is called.
        int Mode;
        const char *Request;
    };
    // Shutdown and power off lead to the same request. The opening bracket ends the expected name,
    // so a longer name with the same beginning would not pass, while the arguments stay unchecked.
    const std::vector<TCase> cases{
        {false, int(TDownMode::dmShutdown), "PowerOff("},    {false, int(TDownMode::dmPowerOff), "PowerOff("},
        {false, int(TDownMode::dmRestart), "Reboot("},       {false, int(TDownMode::dmLogOff), "TerminateSession("},
        {true, int(TSuspendMode::smStandby), "Suspend("},    {true, int(TSuspendMode::smHibernate), "Hibernate("},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Request);
        // Without this, an action that wrote nothing could pass on the request of the row before.
        QFile::remove(file);
        const bool ok = c.Suspend ? SuspendAfterRun(TSuspendMode(c.Mode)) : ShutdownAfterRun(TDownMode(c.Mode));
        EXPECT_TRUE(ok);
        EXPECT_TRUE(test::ReadBytes(file).startsWith(c.Request)) << test::ReadBytes(file).constData();
    }

    // A request that cannot be made is shown with the system's reason.
    test::TScopedEnv broken{{"VELKOR_POWER_DRYRUN", dir + QStringLiteral("/no/such/folder/requests")}};
    // Created after the rows that succeed, so it sees only the two failures that follow. Their
    // messages are expected in the order of the calls.
    test::TMessageRecorder boxes;
    EXPECT_FALSE(ShutdownAfterRun(TDownMode::dmShutdown));
    EXPECT_FALSE(SuspendAfterRun(TSuspendMode::smStandby));
    // Must stop the test on a mismatch, as the lines below index both entries. Exactly two also
    // means that neither failure is reported twice.
    ASSERT_EQ(boxes.Texts.size(), 2);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("  *** Error on shutting down or logging off!\r\n")));
    // The wording of the reason depends on the system, so the check only asks that some text
    // follows the heading.
    EXPECT_GT(boxes.Texts[0].size(), QStringLiteral("  *** Error on shutting down or logging off!\r\n").size());
    EXPECT_TRUE(boxes.Texts[1].startsWith(QStringLiteral("  *** Error on suspending system!\r\n")));
}
