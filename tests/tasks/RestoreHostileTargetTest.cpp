// Restores that must never write outside their target: backups of every
// local form made by the backup run, restored unattended into targets that
// hold a link where the restore needs a folder or a file, and backups
// holding damaged or foreign gzip files. Each case hashes the whole test
// tree before and after: only the files the case expects may change.
#include "common/RawFs.h"
#include "core/PathUtils.h"
#include "engine/PasswordCipher.h"
#include "tasks/RestoreRunFixture.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <sys/stat.h>

#include <functional>
#include <map>

namespace vl::test {
namespace {

const QByteArray kPassword = "hostile target pass";
// 2021-06-15 10:20:30 UTC: older than the backup of any case.
constexpr time_t kOld = 1623752430;

using TState = std::map<QString, QString>;

QString Md5(const QByteArray &AData)
{
    return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex());
}

void SetOld(const QString &APath)
{
    const timespec times[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, N(APath).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The tree after a run is the tree before it, except for AExpected: the
// files (relative to the state's folder) the run was to write, which must
// now hold these bytes.
void ExpectOnlyChanged(TState ABefore, TState AAfter, const TTree &AExpected, const std::string &ALog)
{
    for (const auto &[path, data] : AExpected) {
        const auto it = AAfter.find(path);
        if (it == AAfter.end()) {
            ADD_FAILURE() << "not restored: " << path.toStdString() << "\n" << ALog;
            continue;
        }
        EXPECT_TRUE(it->second.startsWith(QLatin1String("f ")) && it->second.endsWith(Md5(data)))
            << path.toStdString() << ": " << it->second.toStdString();
        AAfter.erase(it);
        ABefore.erase(path);
        // Folders made on the way to it.
        for (QString dir = ParentDirectory(path); !dir.isEmpty() && !ABefore.count(dir); dir = ParentDirectory(dir))
            if (const auto d = AAfter.find(dir); d != AAfter.end() && d->second.startsWith(QLatin1String("d ")))
                AAfter.erase(d);
    }
    EXPECT_EQ(ABefore, AAfter) << ALog;
}

struct TForm {
    const char *Label;
    std::function<void(TBackupForm &)> Backup;
    // The restore task's location below the backup folder.
    std::function<QString(const QString &ASrc)> Location;
    int RestoreMode;
    // The entries keep the path below the drive: the tree comes back at
    // the target + the source's path.
    bool FullPath;
};

class RestoreHostileTargetTest : public RestoreRunTest {
protected:
    static TTree Tree()
    {
        return {{QStringLiteral("a.txt"), "alpha\n"},
                {QStringLiteral("sub/b.txt"), "beta\n"},
                {QStringLiteral("sub/new.txt"), "only in the backup\n"},
                {QStringLiteral("sub/deeper/c.txt"), "gamma\n"}};
    }

    // The backup of Src in AForm; the restore task's location.
    QString BackUp(const TForm &AForm)
    {
        Dest = MakeTempDir(QStringLiteral("dest"));
        const TRun backup = Run(MakeTask(QStringLiteral("hostile"), [&](TBackupForm &f) {
            f.DestMode = 0;
            f.cbCompress.SetChecked(false);
            AForm.Backup(f);
        }));
        EXPECT_EQ(backup.Exit, 0) << backup.Log.toStdString();
        return JoinPath(Dest, AForm.Location(Src));
    }

    QString TaskFor(const QString &ALocation, const QString &ATarget, int ARestoreMode, int AOverwrite)
    {
        return WriteRestoreTask(Tasks + QStringLiteral("/hostile.rsj"), ALocation, ATarget, [&](TUnicodeIniFile &i) {
            SetRestoreKey(i, "RestoreMode", ARestoreMode);
            SetRestoreKey(i, "Overwrite", AOverwrite);
            SetRestoreKey(i, "Password", StoredPasswordText(kPassword));
        });
    }
};

std::vector<TForm> LocalForms()
{
    const auto encrypted = [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = kPassword;
        f.cbFixPwd.SetChecked(true);
    };
    const auto drive = [](const QString &ASrc) { return QStringLiteral("Drvroot") + ASrc; };
    const auto perFolder = [](const QString &ASrc) { return QStringLiteral("Drvroot") + ASrc + QStringLiteral("/Data.zip"); };
    const auto single = [](const QString &) { return QStringLiteral("Data.zip"); };
    return {
        {"plain copies", [](TBackupForm &) {}, drive, 0, false},
        {"per-file gzip", [](TBackupForm &f) { f.cbCompress.SetChecked(true); }, drive, 0, false},
        {"gzip and encrypted",
         [=](TBackupForm &f) {
             f.cbCompress.SetChecked(true);
             encrypted(f);
         },
         drive, 0, false},
        {"encrypted", encrypted, drive, 0, false},
        {"single-file zips",
         [](TBackupForm &f) {
             f.cbCompress.SetChecked(true);
             f.cbZipCompress.SetChecked(true);
         },
         drive, 0, false},
        {"zip per folder", [](TBackupForm &f) { f.DestMode = 6; }, perFolder, 1, false},
        {"one zip", [](TBackupForm &f) { f.DestMode = 4; }, single, 2, true},
        {"split zip",
         [](TBackupForm &f) {
             f.DestMode = 4;
             f.MaxZipSize = 65536;
         },
         single, 2, true},
        {"AES zip",
         [=](TBackupForm &f) {
             f.DestMode = 4;
             encrypted(f);
             f.rbEnc256.SetChecked(true);
         },
         single, 2, true},
    };
}

// A link at each level of the target, in every form and overwrite mode: the
// files below it are error lines naming the link (exit 4), the rest is
// restored, and the link and what it points to stay as they were. A link at
// a file's own name is replaced by the file where the mode overwrites it,
// never written through.
TEST_F(RestoreHostileTargetTest, ALinkInTheTargetIsNeverWrittenThrough)
{
    WriteTree(Src, Tree());
    for (const TForm &form : LocalForms()) {
        SCOPED_TRACE(form.Label);
        const QString location = BackUp(form);
        // Where the tree comes back below the target.
        const QString prefix = form.FullPath ? Src.mid(1) : QString();
        struct TLink {
            const char *Label;
            QString At;          // below the target
            QStringList Refused; // files of the tree below the link
        };
        std::vector<TLink> links{
            {"at a folder", JoinPath(prefix, QStringLiteral("sub")),
             {QStringLiteral("sub/b.txt"), QStringLiteral("sub/new.txt"), QStringLiteral("sub/deeper/c.txt")}},
            {"at a deeper folder", JoinPath(prefix, QStringLiteral("sub/deeper")), {QStringLiteral("sub/deeper/c.txt")}},
            {"at a file", JoinPath(prefix, QStringLiteral("a.txt")), {}},
        };
        if (form.FullPath)
            links.push_back({"at the top folder of the stored paths", prefix.section(QLatin1Char('/'), 0, 0),
                             {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"), QStringLiteral("sub/new.txt"),
                              QStringLiteral("sub/deeper/c.txt")}});
        for (int overwrite = 0; overwrite <= 2; ++overwrite) {
            for (const TLink &link : links) {
                SCOPED_TRACE(std::string(link.Label) + ", overwrite mode " + std::to_string(overwrite));
                const QString root = MakeTempDir(QStringLiteral("hostile"));
                const QString target = root + QStringLiteral("/target");
                const QString outside = root + QStringLiteral("/outside");
                // What a write through the link would change or add.
                WriteTree(outside, {{QStringLiteral("a.txt"), "outside a\n"},
                                    {QStringLiteral("b.txt"), "outside b\n"},
                                    {QStringLiteral("c.txt"), "outside c\n"},
                                    {QStringLiteral("deeper/c.txt"), "outside deeper c\n"}});
                for (const char *f : {"a.txt", "b.txt", "c.txt", "deeper/c.txt"})
                    SetOld(outside + QLatin1Char('/') + QLatin1String(f));
                const QString linkPath = JoinPath(target, link.At);
                ASSERT_TRUE(QDir().mkpath(ParentDirectory(linkPath)));
                const bool atFile = link.At.endsWith(QLatin1String(".txt"));
                SymLink(atFile ? outside + QStringLiteral("/a.txt") : outside, linkPath);
                const TState before = TreeState(root);

                const TRun r = Restore(TaskFor(location, target, form.RestoreMode, overwrite));

                TTree expected;
                for (const auto &[path, data] : Tree())
                    if (!link.Refused.contains(path) && !(atFile && path == QLatin1String("a.txt") && overwrite > 0))
                        expected[JoinPath(QStringLiteral("target"), JoinPath(prefix, path))] = data;
                ExpectOnlyChanged(before, TreeState(root), expected, r.Log.toStdString());
                if (link.Refused.isEmpty()) {
                    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
                } else {
                    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
                    EXPECT_TRUE(r.Log.contains(QStringLiteral("the path goes through the link \"%1\"").arg(linkPath)))
                        << r.Log.toStdString();
                }
            }
        }
    }
}

// A backup's ".gz" file that is cut inside its header or empty is a damaged
// backup file: an error line and exit 4, and neither it nor anything else
// lands in the target (a file of that name there stays). A gzip file the
// program did not write (gzip -N, no size field) is the user's own: the
// restore gives it back as it is, and the verify compares it as it is.
TEST_F(RestoreHostileTargetTest, DamagedAndForeignGzipFiles)
{
    WriteTree(Src, {{QStringLiteral("a.txt"), QByteArray(5000, 'a')}});
    const QString packed = BackUp({"gz", [](TBackupForm &f) { f.cbCompress.SetChecked(true); },
                                   [](const QString &ASrc) { return QStringLiteral("Drvroot") + ASrc; }, 0, false});
    const QByteArray whole = ReadRaw(packed + QStringLiteral("/a.txt.gz"));
    ASSERT_GT(whole.size(), 60);

    // A user's own gzip file, as gzip -N writes it.
    const QString work = MakeTempDir(QStringLiteral("gzip"));
    WriteRaw(work + QStringLiteral("/own.txt"), "the user's own\n");
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-N"), work + QStringLiteral("/own.txt")});
    ASSERT_TRUE(gzip.waitForFinished(20000));
    ASSERT_EQ(gzip.exitCode(), 0);
    const QByteArray own = ReadRaw(work + QStringLiteral("/own.txt.gz"));

    const struct {
        const char *Label;
        const char *Name;
        QByteArray Data;
        int Exit;
        const char *Restored; // "" nothing
    } cases[] = {
        {"cut inside the header", "cut.txt.gz", whole.left(30), 4, ""},
        {"cut at 45 bytes", "cut.txt.gz", whole.left(45), 4, ""},
        {"empty", "cut.txt.gz", QByteArray(), 4, ""},
        {"gzip -N of the user", "own.txt.gz", own, 0, "own.txt.gz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString backup = MakeTempDir(QStringLiteral("backup"));
        WriteRaw(backup + QLatin1Char('/') + QLatin1String(c.Name), c.Data);
        const QString root = MakeTempDir(QStringLiteral("gztarget"));
        const QString target = root + QStringLiteral("/target");
        // The file the damaged one stands for, as the user has it now.
        WriteTree(target, {{QStringLiteral("cut.txt"), "the user's current text\n"}});
        SetOld(target + QStringLiteral("/cut.txt"));
        const TState before = TreeState(root);

        const TRun r = Restore(TaskFor(backup, target, 0, 0));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        TTree expected;
        if (*c.Restored)
            expected[QStringLiteral("target/") + QLatin1String(c.Restored)] = c.Data;
        ExpectOnlyChanged(before, TreeState(root), expected, r.Log.toStdString());
    }

    // Verify decides as the restore: the user's gzip file is compared as
    // it is with the same file in the source, not unpacked and compared
    // with the file its header names.
    VerifyModule().BackupForm = &Form;
    VerifyModule().IniName = Settings + QStringLiteral("/Velkor.ini");
    const QString backup = MakeTempDir(QStringLiteral("backup"));
    const QString source = MakeTempDir(QStringLiteral("source"));
    WriteRaw(backup + QStringLiteral("/own.txt.gz"), own);
    WriteRaw(source + QStringLiteral("/own.txt.gz"), own);
    WriteRaw(source + QStringLiteral("/own.txt"), "another file of that name\n");
    const QString task = WriteVerifyTask(Tasks + QStringLiteral("/gz.vfj"), backup, source);
    ProgExitCode = 0;
    RunVerifyTask(task, 0, 0, 0, TInteraction::iaQuiet);
    const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
    EXPECT_EQ(ProgExitCode, 0) << log.toStdString();
    FreeVerifyDialog();
    VerifyModule() = TVerifyModule();
}

// Folders come back with the modes the backup holds for them in every
// form: a private folder stays private, a folder the target already has
// loses what the backup's does not allow, and the target folder named in
// the task keeps its own.
TEST_F(RestoreHostileTargetTest, FoldersKeepTheirModes)
{
    WriteTree(Src, {{QStringLiteral("priv/p.txt"), "mine\n"},
                    {QStringLiteral("priv/inner/x.txt"), "inner\n"},
                    {QStringLiteral("pub/q.txt"), "for all\n"},
                    {QStringLiteral("was/w.txt"), "existed\n"}});
    ASSERT_EQ(::chmod(N(Src + QStringLiteral("/priv/inner")).constData(), 0750), 0);
    ASSERT_EQ(::chmod(N(Src + QStringLiteral("/priv")).constData(), 0700), 0);
    ASSERT_EQ(::chmod(N(Src + QStringLiteral("/pub")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(N(Src + QStringLiteral("/was")).constData(), 0710), 0);
    const mode_t mask = ::umask(022);
    for (const TForm &form : LocalForms()) {
        SCOPED_TRACE(form.Label);
        const QString location = BackUp(form);
        const QString target = MakeTempDir(QStringLiteral("modes"));
        ASSERT_EQ(::chmod(N(target).constData(), 0751), 0);
        const QString tree = form.FullPath ? target + Src : target;
        // A folder that is there already, open to everyone.
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/was")));
        ASSERT_EQ(::chmod(N(tree + QStringLiteral("/was")).constData(), 0777), 0);

        const TRun r = Restore(TaskFor(location, target, form.RestoreMode, 0));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        const struct {
            const char *Folder;
            mode_t Mode;
        } expected[] = {{"priv", 0700}, {"priv/inner", 0750}, {"pub", 0755}, {"was", 0710}};
        for (const auto &e : expected) {
            struct stat st {};
            ASSERT_EQ(::lstat(N(tree + QLatin1Char('/') + QLatin1String(e.Folder)).constData(), &st), 0) << e.Folder;
            EXPECT_EQ(st.st_mode & 07777, e.Mode) << e.Folder << "\n" << r.Log.toStdString();
        }
        struct stat st {};
        ASSERT_EQ(::lstat(N(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
    }
    ::umask(mask);
}

} // namespace
} // namespace vl::test
