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
#include <unistd.h>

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

    // The unattended verification of the separate files in ABackup
    // against the reference folder ARef, with the password of the cases.
    TRun VerifyRun(const QString &ABackup, const QString &ARef)
    {
        VerifyModule().BackupForm = &Form;
        VerifyModule().IniName = Settings + QStringLiteral("/Velkor.ini");
        const QString task = WriteVerifyTask(Tasks + QStringLiteral("/hostile.vfj"), ABackup, ARef,
                                             [](TUnicodeIniFile &i) {
                                                 SetVerifyKey(i, "Password", StoredPasswordText(kPassword));
                                             });
        const QString log = TaskLog(task);
        const qint64 from = QFileInfo(log).size();
        ProgExitCode = 0;
        RunVerifyTask(task, 0, 0, 0, TInteraction::iaQuiet);
        TRun r;
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        FreeVerifyDialog();
        VerifyModule() = TVerifyModule();
        return r;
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
    const QString backup = MakeTempDir(QStringLiteral("backup"));
    const QString source = MakeTempDir(QStringLiteral("source"));
    WriteRaw(backup + QStringLiteral("/own.txt.gz"), own);
    WriteRaw(source + QStringLiteral("/own.txt.gz"), own);
    WriteRaw(source + QStringLiteral("/own.txt"), "another file of that name\n");
    const TRun v = VerifyRun(backup, source);
    EXPECT_EQ(v.Exit, 0) << v.Log.toStdString();
}

// A per-file gzip backup whose trailer was damaged, or that was cut at its
// end: the restore and the verification read the member to its end alike
// and both report the file as corrupt (exit 4); nothing comes back under
// its name.
TEST_F(RestoreHostileTargetTest, DamagedGzipTrailersFailRestoreAndVerifyAlike)
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "line " + QByteArray::number(i) + " of the document\n";
    WriteTree(Src, {{QStringLiteral("a.txt"), text}});
    const struct {
        const char *Label;
        std::function<void(QByteArray &)> Damage;
    } damages[] = {
        {"a CRC-32 byte flipped", [](QByteArray &d) { d[d.size() - 8] = char(d[d.size() - 8] ^ 0x01); }},
        {"an ISIZE byte flipped", [](QByteArray &d) { d[d.size() - 4] = char(d[d.size() - 4] ^ 0x01); }},
        {"the last byte cut", [](QByteArray &d) { d.chop(1); }},
        {"the trailer missing", [](QByteArray &d) { d.chop(8); }},
    };
    const std::vector<TForm> forms = LocalForms();
    for (const TForm &form : {forms[1], forms[2]}) {
        const QString packed = BackUp(form);
        const QStringList names = QDir(packed).entryList({QStringLiteral("a.txt.gz*")}, QDir::Files);
        ASSERT_EQ(names.size(), 1) << form.Label;
        const QByteArray whole = ReadRaw(packed + QLatin1Char('/') + names[0]);
        for (const auto &d : damages) {
            SCOPED_TRACE(std::string(form.Label) + ", " + d.Label);
            const QString backup = MakeTempDir(QStringLiteral("damaged"));
            QByteArray data = whole;
            d.Damage(data);
            WriteRaw(backup + QLatin1Char('/') + names[0], data);
            const QString root = MakeTempDir(QStringLiteral("trailer"));
            MkDir(root + QStringLiteral("/target"));
            const TState before = TreeState(root);

            const TRun r = Restore(TaskFor(backup, root + QStringLiteral("/target"), 0, 0));
            EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
            EXPECT_TRUE(r.Log.contains(QStringLiteral("Corrupt file"))) << r.Log.toStdString();
            ExpectOnlyChanged(before, TreeState(root), {}, r.Log.toStdString());

            const TRun v = VerifyRun(backup, Src);
            EXPECT_EQ(v.Exit, 4) << v.Log.toStdString();
            EXPECT_TRUE(v.Log.contains(QStringLiteral("Corrupt file"))) << v.Log.toStdString();
        }
    }
}

// The name a gzip header stores does not name the restored file: with a
// byte of it flipped, or naming the neighbour, each file still comes back
// under its backup file's name with its own data. The restore logs the
// stored name in a line, the verification counts it as an error.
TEST_F(RestoreHostileTargetTest, GzipHeaderNamesDoNotNameTheRestoredFile)
{
    const TTree tree{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("b.txt"), "beta\n"}};
    WriteTree(Src, tree);
    const struct {
        const char *Label;
        char First; // of the stored name "a.txt"
    } cases[] = {{"a flipped byte", 'q'}, {"the neighbour's name", 'b'}};
    const std::vector<TForm> forms = LocalForms();
    for (const TForm &form : {forms[1], forms[2]}) {
        const QString packed = BackUp(form);
        const QStringList files = QDir(packed).entryList(QDir::Files | QDir::Hidden);
        const QStringList names = QDir(packed).entryList({QStringLiteral("a.txt.gz*")}, QDir::Files);
        ASSERT_EQ(names.size(), 1) << form.Label;
        // The name follows the fixed header and the extra field (20 bytes,
        // 26 with the key mode).
        const qsizetype at = names[0].endsWith(QLatin1String(".gze")) ? 38 : 32;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(form.Label) + ", " + c.Label);
            const QString backup = MakeTempDir(QStringLiteral("names"));
            for (const QString &f : files)
                WriteRaw(backup + QLatin1Char('/') + f, ReadRaw(packed + QLatin1Char('/') + f));
            QByteArray data = ReadRaw(packed + QLatin1Char('/') + names[0]);
            ASSERT_EQ(data.mid(at, 6), QByteArray("a.txt\0", 6));
            data[at] = c.First;
            WriteRaw(backup + QLatin1Char('/') + names[0], data);
            const QString stored = QLatin1Char(c.First) + QStringLiteral(".txt");
            const QString root = MakeTempDir(QStringLiteral("named"));
            MkDir(root + QStringLiteral("/target"));
            const TState before = TreeState(root);

            const TRun r = Restore(TaskFor(backup, root + QStringLiteral("/target"), 0, 0));
            EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
            EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Backup file \"%1\" stores another name: \"%2\" - restored "
                                                      "by its own name")
                                           .arg(names[0], stored)))
                << r.Log.toStdString();
            ExpectOnlyChanged(before, TreeState(root),
                              {{QStringLiteral("target/a.txt"), "alpha\n"}, {QStringLiteral("target/b.txt"), "beta\n"}},
                              r.Log.toStdString());

            const TRun v = VerifyRun(backup, Src);
            EXPECT_EQ(v.Exit, 4) << v.Log.toStdString();
            EXPECT_TRUE(v.Log.contains(QStringLiteral("Backup file \"%1\" stores another name: \"%2\"").arg(names[0], stored)))
                << v.Log.toStdString();
            EXPECT_TRUE(v.Log.contains(QStringLiteral("1 error"))) << v.Log.toStdString();
        }
    }
}

// A restore of one archive back to the original places goes through a link
// on the way that only root can have made (a folder moved to another
// volume and linked back); a link of another user's, or one in a folder
// others may write to, stays refused. Links of another owner need root.
TEST_F(RestoreHostileTargetTest, OnlyRootLinksOnTheWayBackAreFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another owner need root";
    const struct {
        const char *Label;
        uid_t Owner;      // of the link
        mode_t FolderMode; // of the folder holding it
        bool Followed;
    } cases[] = {
        {"a link of root's", 0, 0755, true},
        {"a link of another user's", 4242, 0755, false},
        {"a link of root's in a folder anyone may write to", 0, 0777, false},
    };
    const TForm oneZip = LocalForms()[6];
    ASSERT_STREQ(oneZip.Label, "one zip");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString root = MakeTempDir(QStringLiteral("moved"));
        Src = root + QStringLiteral("/data/src");
        WriteTree(Src, {{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}});
        const QString location = BackUp(oneZip);
        // The folder has moved; a link leads to it from its old place.
        ASSERT_EQ(::rename(N(root + QStringLiteral("/data")).constData(), N(root + QStringLiteral("/real")).constData()), 0);
        SymLink(QStringLiteral("real"), root + QStringLiteral("/data"));
        ASSERT_EQ(::lchown(N(root + QStringLiteral("/data")).constData(), c.Owner, c.Owner), 0);
        ASSERT_EQ(::chmod(N(root).constData(), c.FolderMode), 0);
        // What the restore is to bring back.
        WriteRaw(root + QStringLiteral("/real/src/a.txt"), "changed\n");
        ASSERT_EQ(::unlink(N(root + QStringLiteral("/real/src/sub/b.txt")).constData()), 0);
        const TState before = TreeState(root);

        const TRun r = Restore(TaskFor(location, QStringLiteral("/"), oneZip.RestoreMode, 0));
        TTree expected;
        if (c.Followed) {
            EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
            expected = {{QStringLiteral("real/src/a.txt"), "alpha\n"}, {QStringLiteral("real/src/sub/b.txt"), "beta\n"}};
        } else {
            EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
            EXPECT_TRUE(r.Log.contains(
                QStringLiteral("the path goes through the link \"%1\"").arg(root + QStringLiteral("/data"))))
                << r.Log.toStdString();
        }
        ExpectOnlyChanged(before, TreeState(root), expected, r.Log.toStdString());
        ASSERT_EQ(::chmod(N(root).constData(), 0700), 0);
    }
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
