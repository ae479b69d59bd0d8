// Backup and restore as one round trip: a tree with the awkward cases
// (empty files and folders, a private file, a name that is not UTF-8, user
// xattrs, a folder link) backed up by the backup run in each local form,
// the source removed, and restored by an unattended restore run into the
// place it came from (through the drive folder of the backup), or, from one
// zip archive, below a folder of the test; the tree must come back byte for byte, with its
// modes and times as far as the form keeps them.
#include "core/PathUtils.h"
#include "engine/PasswordCipher.h"
#include "platform/FileSystem.h"
#include "common/RawFs.h"
#include "tasks/OldZipSeparators.h"
#include "tasks/RestoreRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <functional>

namespace vl::test {
namespace {

// 2021-06-15 10:20:30 UTC: an even second, which zip times keep exactly.
constexpr time_t kFileTime = 1623752430;
const QByteArray kPassword = "round trip pass";

class RestoreRoundTripTest : public RestoreRunTest {
protected:
    // The files of the tree by relative path (names as the program sees
    // them: the 0xE9 byte is a lone surrogate).
    static TTree Tree()
    {
        QByteArray big(300000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char((uint32_t(i) * 7919u) >> 5 ^ uint32_t(i));
        return {{QStringLiteral("empty.txt"), QByteArray()},
                {QStringLiteral("private.txt"), "only mine\n"},
                {DecodeFileName("caf\xe9.txt", 8), "latin-1 name\n"},
                {QStringLiteral("attr.txt"), "with a note\n"},
                // Kept uncompressed (the no-compression list): encrypted
                // alone when the task encrypts.
                {QStringLiteral("photo.jpg"), "not really a jpeg\n"},
                // A user's own archive, copied as it is, must come back as
                // it is.
                {QStringLiteral("x.tar.gz"), QByteArray("\x1f\x8b\x08\x00user's own", 15)},
                {QStringLiteral("sub/big.bin"), big},
                {QStringLiteral("sub/deeper/x.txt"), "deep\n"}};
    }

    // The source folder gone, by bytes (a name that is not UTF-8 included).
    void RemoveSource()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(N(Src).toStdString()), ec);
        ASSERT_FALSE(Exists(Src));
    }

    void MakeSource()
    {
        RemoveSource();
        QDir().mkpath(Src);
        QDir().mkpath(Src + QStringLiteral("/sub/deeper"));
        // By bytes: the name with 0xE9 is no UTF-8.
        for (const auto &[path, data] : Tree())
            WriteRaw(Src + QLatin1Char('/') + path, data);
        QDir().mkpath(Src + QStringLiteral("/emptydir"));
        ASSERT_EQ(Chmod(Src + QStringLiteral("/private.txt"), 0600), 0u);
        XattrsWork = UserXattrsWork(Src);
        if (XattrsWork) {
            ASSERT_EQ(setxattr(N(Src + QStringLiteral("/attr.txt")).constData(), "user.note", "hello", 5, 0), 0);
        }
        SymLink(Src + QStringLiteral("/sub"), Src + QStringLiteral("/linkdir"));
        const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        for (const auto &[path, data] : Tree())
            ASSERT_EQ(utimensat(AT_FDCWD, N(Src + QLatin1Char('/') + path).constData(), times, 0), 0);
    }

    bool XattrsWork = false;
};

struct TForm {
    const char *Label;
    std::function<void(TBackupForm &)> Backup;
    // The restore task's location below the backup folder (empty: the
    // folder itself) and its keys.
    std::function<QString(const QString &ASrc)> Location;
    int RestoreMode;
    bool ToFolder;     // restore into a folder of the test (one zip archive, whose
                       // entries keep the path below the drive)
    bool FilesForm;    // separate files: empty folders and links come back
    bool KeepsXattrs;  // plain copies keep user xattrs
    // The archive's names rewritten as older versions stored them, with
    // "\" between folders.
    bool OldSeparators = false;
};

TEST_F(RestoreRoundTripTest, EveryLocalFormRestoresTheTree)
{
    auto encrypted = [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = kPassword;
        f.cbFixPwd.SetChecked(true);
    };
    auto drives = [](TBackupForm &f) {
        f.DestMode = 0;
        f.IgnoreJunctions = false;
        f.cbCopyPerms.SetChecked(true);
        f.cbAltStreams.SetChecked(true);
    };
    auto aes = [&](TBackupForm &f) {
        f.DestMode = 4;
        encrypted(f);
        f.rbEnc256.SetChecked(true);
    };
    auto none = [](const QString &) { return QString(); };
    // Zip archives per folder lie in the drive folder's copy of the source.
    auto perFolder = [](const QString &ASrc) { return QStringLiteral("Drvroot") + ASrc + QStringLiteral("/Data.zip"); };
    auto single = [](const QString &) { return QStringLiteral("Data.zip"); };
    const TForm forms[] = {
        {"plain", drives, none, 0, false, true, true},
        {"gz", [&](TBackupForm &f) { drives(f); f.cbCompress.SetChecked(true); }, none, 0, false, true, false},
        {"gze", [&](TBackupForm &f) { drives(f); f.cbCompress.SetChecked(true); encrypted(f); }, none, 0, false, true,
         false},
        {"encrypted without compression", [&](TBackupForm &f) { drives(f); encrypted(f); f.cbCompress.SetChecked(false); }, none, 0, false, true,
         false},
        {"single-file zips",
         [&](TBackupForm &f) {
             drives(f);
             f.cbCompress.SetChecked(true);
             f.cbZipCompress.SetChecked(true);
         },
         none, 0, false, true, false},
        {"zip per folder", [](TBackupForm &f) { f.DestMode = 6; }, perFolder, 1, false, false, false},
        {"one zip", [](TBackupForm &f) { f.DestMode = 4; }, single, 2, true, false, false},
        {"split segments",
         [](TBackupForm &f) {
             f.DestMode = 4;
             f.MaxZipSize = 100000;
         },
         single, 2, true, false, false},
        {"AES", aes, single, 2, true, false, false},
        {"one zip named by an older version", [](TBackupForm &f) { f.DestMode = 4; }, single, 2, true, false, false,
         true},
        {"AES named by an older version", aes, single, 2, true, false, false, true},
        {"encrypted names", [&](TBackupForm &f) { aes(f); f.cbEncNames.SetChecked(true); }, single, 2, true, false,
         false},
    };
    for (const TForm &form : forms) {
        SCOPED_TRACE(form.Label);
        MakeSource();
        Dest = MakeTempDir(QStringLiteral("dest"));
        const TRun backup = Run(MakeTask(QStringLiteral("roundtrip"), [&](TBackupForm &f) {
            f.cbCompress.SetChecked(false);
            form.Backup(f);
        }));
        ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
        if (form.OldSeparators) {
            ASSERT_GT(StoreOldSeparatorsBelow(Dest), 0);
        }
        RemoveSource();

        const QString location = JoinPath(Dest, form.Location(Src));
        // Never the real root: the archive's paths go below a folder here.
        const QString folder = form.ToFolder ? MakeTempDir(QStringLiteral("root")) : QString();
        const QString restored = folder + Src;
        const QString task = WriteRestoreTask(
            Tasks + QStringLiteral("/roundtrip.rsj"), location, folder,
            [&](TUnicodeIniFile &i) {
                SetRestoreKey(i, "Origin", form.ToFolder ? 0 : 1);
                SetRestoreKey(i, "RestoreMode", form.RestoreMode);
                for (const char *key : {"CreationTime", "CopyPermissions", "CopyAltStreams", "AllowJunctions",
                                        "EmptyDirs"})
                    SetRestoreKey(i, key, 1);
                SetRestoreKey(i, "Password", StoredPasswordText(kPassword));
            });
        const TRun r = Restore(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();

        EXPECT_EQ(Describe(RawFiles(restored)), Describe(Tree())) << r.Log.toStdString();
        for (const auto &[path, data] : Tree()) {
            struct stat st {};
            ASSERT_EQ(::lstat(N(restored + QLatin1Char('/') + path).constData(), &st), 0) << path.toStdString();
            EXPECT_EQ(st.st_mtim.tv_sec, kFileTime) << path.toStdString();
        }
        struct stat priv {};
        ASSERT_EQ(::stat(N(restored + QStringLiteral("/private.txt")).constData(), &priv), 0);
        EXPECT_EQ(priv.st_mode & 07777, 0600u);
        if (form.FilesForm) {
            EXPECT_TRUE(IsDir(restored + QStringLiteral("/emptydir")));
            QString target;
            EXPECT_EQ(ReadSymLink(restored + QStringLiteral("/linkdir"), target), 0u);
            EXPECT_EQ(target, Src + QStringLiteral("/sub"));
        }
        if (form.KeepsXattrs && XattrsWork) {
            char value[16] = {};
            EXPECT_EQ(getxattr(N(restored + QStringLiteral("/attr.txt")).constData(), "user.note", value, sizeof value), 5);
            EXPECT_STREQ(value, "hello");
        }
    }
}

} // namespace
} // namespace vl::test
