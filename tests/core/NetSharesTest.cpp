/*
 * Checks how network share paths map to local mount points, get mounted through gio, are released
 * again and turn back into share names. SetUp writes a made-up mount table and installs fake
 * functions for gio, its folder and the pause, so no real share is needed. A typical fixture test
 * queues gio codes in FGioResults, scripts the password answers, calls ConnectNetworkShare and
 * then reads FRequests, FPauses and the prompts to see which steps were taken. The connected share
 * outlives a single call, so TearDown releases it. Plain tests at the end cover the write probe
 * and the translation of gio's messages.
 */
#include "core/NetShares.h"

#include "common/PasswordAnswers.h"
#include "common/TestUtils.h"
#include "core/PasswordService.h"
#include "platform/SysErrors.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

using namespace vl;

namespace {

// A mount table with one cifs and one nfs share, a gvfs folder, and a fake
// gio whose answers the test scripts; a successful fake mount of
// smb://nas/data appears in the gvfs folder as gio's would.
class NetSharesTest : public ::testing::Test {
protected:
    // The folders come first, then the table that names them, then the replaced system functions.
    // mnt/nfs is only a line in the table; unlike mnt/cifs/docs its folder is not created.
    void SetUp() override
    {
        FRoot = test::MakeTempDir(QStringLiteral("netshares"));
        FGvfs = FRoot + QStringLiteral("/gvfs");
        QDir().mkpath(FGvfs);
        QDir().mkpath(FRoot + QStringLiteral("/mnt/cifs/docs"));
        // In a mountinfo line the fifth field is the mount point, and after the lone dash come the
        // file system type and the source. The ext4 root line makes FRoot itself a local folder,
        // while paths below mnt/cifs and mnt/nfs belong to network mounts.
        test::WriteBytes(FRoot + QStringLiteral("/mountinfo"),
                         "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "40 21 0:50 / " + FRoot.toUtf8() + "/mnt/cifs rw - cifs //Office/Public rw\n"
                         "41 21 0:51 / " + FRoot.toUtf8() + "/mnt/nfs rw - nfs4 nas:/srv/export rw\n");
        TVolumeSources sources;
        sources.MountInfoFile = FRoot + QStringLiteral("/mountinfo");
        // The fixture never creates this folder, so labels, UUIDs and block devices of the host
        // cannot leak into a test.
        sources.ByLabelDir = sources.ByUuidDir = sources.SysBlockDir = FRoot + QStringLiteral("/none");
        SetVolumeSourcesForTesting(&sources);

        TNetShareSystem system;
        // The functions capture this and read the fields when they are called, so a test can still
        // change FGioAvailable or FGioResults after SetUp. For the same reason they must not stay
        // installed once the fixture is gone.
        system.GvfsDir = [this] { return FGvfs; };
        system.GioAvailable = [this] { return FGioAvailable; };
        system.RunGio = [this](const TGioMountRequest &r) {
            // Recorded before the code is chosen, so failed attempts count as requests too.
            FRequests.push_back(r);
            // One code is used up per request, unmounts included, and an empty queue means
            // success.
            const uint32_t code = FGioResults.empty() ? ERROR_SUCCESS : FGioResults.front();
            if (!FGioResults.empty())
                FGioResults.pop_front();
            // Only a successful mount changes the gvfs folder. After a successful unmount the
            // share's folder is still there, so a test that mounts the same share again has to
            // remove it first.
            if (code == ERROR_SUCCESS && !r.Unmount)
                QDir().mkpath(FGvfs + QStringLiteral("/smb-share:server=nas,share=data"));
            return code;
        };
        // Notes the wait without sleeping, so a retry costs no time and its length can be checked.
        system.Pause = [this](int ms) { FPauses.push_back(ms); };
        SetNetShareSystem(system);
    }
    void TearDown() override
    {
        // The release has to come before the system is reset: it may send an unmount request, and
        // that must still reach the fake gio. With nothing connected it returns -1, which does not
        // matter here.
        ReleaseNetworkShare();
        SetNetShareSystem({});
        SetVolumeSourcesForTesting(nullptr);
    }

    QString FRoot, FGvfs;
    bool FGioAvailable = true;
    std::deque<uint32_t> FGioResults;
    std::vector<TGioMountRequest> FRequests;
    std::vector<int> FPauses;
    test::TPasswordAnswers FPasswords;
};

TEST_F(NetSharesTest, NetworkPathsMapToTheirMountPoints)
{
    // The share name is percent-encoded in the folder name and the user follows it as a further
    // part. The lookup has to decode the one and skip the other for "//backup/Weekly Sets" to
    // match.
    QDir().mkpath(FGvfs + QStringLiteral("/smb-share:server=backup,share=weekly%20sets,user=ann"));
    // The mount's source is swapped for its mount point and the rest is kept:
    // "//office/public/docs/a.txt" matches the source "//Office/Public", leaving "/docs/a.txt" to
    // follow FRoot/mnt/cifs. The nfs source "nas:/srv/export" is matched as "//nas/srv/export",
    // where case is ignored for the server but not for the export path.
    const struct {
        const char *path;
        QString local; // empty: not mounted
    } cases[] = {
        {"//office/public/docs/a.txt", FRoot + QStringLiteral("/mnt/cifs/docs/a.txt")}, // SMB names ignore case
        {"//Office/Public/", FRoot + QStringLiteral("/mnt/cifs/")},
        {"//nas/srv/export/photos", FRoot + QStringLiteral("/mnt/nfs/photos")},
        {"//NAS/srv/export", FRoot + QStringLiteral("/mnt/nfs")},
        {"//nas/srv/Export/photos", QString()}, // nfs export paths keep case
        {"//nas/srv", QString()},               // above the export
        {"//backup/Weekly Sets/x", FGvfs + QStringLiteral("/smb-share:server=backup,share=weekly%20sets,user=ann/x")},
        {"//other/data", QString()},
        {"/home/ann", QStringLiteral("/home/ann")}, // not a network path
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(ResolveSharePath(path), c.local) << c.path;
        // What a run opens: a share that is not mounted stays as written.
        EXPECT_EQ(ShareMountPath(path), c.local.isEmpty() ? path : c.local) << c.path;
    }
}

TEST_F(NetSharesTest, MountedSharesAreConnectedWithoutMounting)
{
    EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//office/public/docs"), QString(), {}, false, true), 0);
    // The folder below the share is cut off, and the share keeps the caller's spelling, not the
    // "//Office/Public" of the mount table.
    EXPECT_EQ(GetConnectedShare(), QStringLiteral("//office/public"));
    // A local path on a network mount is connected as it is, and its share
    // is the mount's source.
    EXPECT_EQ(ConnectNetworkShare(FRoot + QStringLiteral("/mnt/nfs/photos"), QString(), {QStringLiteral("bob"), {}},
                                  false, true),
              0);
    EXPECT_EQ(GetConnectedShare(), QStringLiteral("nas:/srv/export"));
    QString user;
    // The account "bob" was passed in but not used, since the share was already mounted.
    EXPECT_FALSE(GetConnectedUser(user)) << "a mount of the user is never ours to unmount";
    // A local path on no network mount.
    EXPECT_EQ(ConnectNetworkShare(FRoot, QString(), {}, false, true), int32_t(ERROR_NOT_CONNECTED));
    // A failed connect also clears the share remembered from the call before, here
    // nas:/srv/export.
    EXPECT_TRUE(GetConnectedShare().isEmpty());
    EXPECT_TRUE(FRequests.empty());
    EXPECT_TRUE(FPasswords.Prompts.isEmpty());
}

TEST_F(NetSharesTest, UnmountedShareWithoutGioIsAClearError)
{
    // Takes effect although SetUp has already run, because the installed function reads the field
    // on each call.
    FGioAvailable = false;
    EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data/x"), QStringLiteral("ann"),
                                  {QStringLiteral("ann"), QStringLiteral("pw")}, false, true),
              int32_t(ERROR_SHARE_NOT_MOUNTED));
    EXPECT_TRUE(FRequests.empty());
    EXPECT_TRUE(FPasswords.Prompts.isEmpty()) << "a password cannot mount what cannot be mounted";
    EXPECT_TRUE(QString::fromUtf8(SysErrorText(ERROR_SHARE_NOT_MOUNTED)).contains(QStringLiteral("mount it")));
    EXPECT_FALSE(ReconnectNetworkPath(QStringLiteral("//nas/data")));
    EXPECT_FALSE(IsDriveAvailable(QStringLiteral("//nas/data")));
    // A share from the mount table needs no gio, so it stays available.
    EXPECT_TRUE(IsDriveAvailable(QStringLiteral("//office/public")));
}

TEST_F(NetSharesTest, AccountConnectionRetriesBrokenConnectionsAndIsReleased)
{
    // Two lost connections and then a success make three requests with a pause of 1000 before each
    // repeat. The queue is then empty, so the later unmount succeeds as well.
    FGioResults = {ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED, ERROR_SUCCESS};
    EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data/daily"), QString(),
                                  {QStringLiteral("WORK\\ann"), QStringLiteral("secret")}, false, false),
              0);
    // Stops the test here if requests are missing, since the lines below index into the vector.
    ASSERT_EQ(FRequests.size(), 3u);
    EXPECT_EQ(FPauses, (std::vector<int>{1000, 1000}));
    // The folder "daily" is not part of the request: what gets mounted is the whole share.
    EXPECT_EQ(FRequests[0].Uri, QStringLiteral("smb://nas/data"));
    EXPECT_EQ(FRequests[0].User, QStringLiteral("WORK\\ann"));
    EXPECT_EQ(FRequests[0].Password, QStringLiteral("secret"));
    EXPECT_TRUE(FRequests[0].WithPassword);
    EXPECT_EQ(GetConnectedShare(), QStringLiteral("//nas/data"));
    QString user;
    EXPECT_TRUE(GetConnectedUser(user));
    EXPECT_EQ(user, QStringLiteral("WORK\\ann"));

    EXPECT_EQ(ReleaseNetworkShare(), 0);
    ASSERT_EQ(FRequests.size(), 4u);
    EXPECT_TRUE(FRequests[3].Unmount);
    EXPECT_EQ(FRequests[3].Uri, QStringLiteral("smb://nas/data"));
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_EQ(ReleaseNetworkShare(), -1) << "nothing left to release";
}

TEST_F(NetSharesTest, WithoutAccountTheDefaultUserIsTriedWithoutPassword)
{
    FGioResults = {ERROR_BAD_NETPATH};
    EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data"), QStringLiteral("ann"), {}, false, true),
              int32_t(ERROR_BAD_NETPATH));
    // Unlike a lost connection, a missing server is not tried again.
    ASSERT_EQ(FRequests.size(), 1u);
    EXPECT_EQ(FRequests[0].User, QStringLiteral("ann"));
    EXPECT_FALSE(FRequests[0].WithPassword);
    EXPECT_TRUE(FPasswords.Prompts.isEmpty()) << "a missing server gets no dialog";
    // No account and no default user: a logon failure, or the question.
    EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data"), QString(), {}, false, false),
              int32_t(ERROR_LOGON_FAILURE));
    // Still the one request from the first call: with neither a user nor a password gio is not
    // started at all.
    EXPECT_EQ(FRequests.size(), 1u);
}

// The question is repeated only while the password is refused; any other
// error ends it (a broken server must not keep the run asking forever).
TEST_F(NetSharesTest, InteractiveConnectLoopLeavesOnNonCredentialErrors)
{
    // The fourth row shows that a denied access counts as a refused password: "a" is refused, the
    // second question finds no answer left, and the result is ERROR_CANCELLED after two questions.
    // In the third row ERROR_SHARE_NOT_MOUNTED ends the loop after one question and "b" is never
    // used.
    const struct {
        QStringList passwords;
        std::deque<uint32_t> gio; // after the first attempt, which the default user's mount fails
        int32_t result;
        int questions;
    } cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b")}, {ERROR_LOGON_FAILURE, ERROR_SUCCESS}, 0, 2},
        {{QStringLiteral("a"), QStringLiteral("b")}, {ERROR_LOGON_FAILURE, ERROR_TIMEOUT}, int32_t(ERROR_TIMEOUT), 2},
        {{QStringLiteral("a"), QStringLiteral("b")}, {ERROR_SHARE_NOT_MOUNTED}, int32_t(ERROR_SHARE_NOT_MOUNTED), 1},
        {{QStringLiteral("a")}, {ERROR_ACCESS_DENIED}, int32_t(ERROR_CANCELLED), 2},
        {{}, {}, int32_t(ERROR_CANCELLED), 1}, // the headless answer
    };
    for (const auto &c : cases) {
        // The fake unmount leaves this folder behind. Without removing it, the case after a
        // successful one would find the share already mounted and ask nothing.
        QDir(FGvfs + QStringLiteral("/smb-share:server=nas,share=data")).removeRecursively();
        // Answers left over from the case before must not be given in this one.
        FPasswords.Script.clear();
        FPasswords.AnswerInTurn(c.passwords);
        FPasswords.Prompts.clear();
        FGioResults = c.gio;
        // Used up by the first attempt, which goes out with the default user and no password; its
        // failure is what brings up the first question.
        FGioResults.push_front(ERROR_LOGON_FAILURE);
        EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data"), QStringLiteral("ann"), {}, true, true), c.result);
        EXPECT_EQ(FPasswords.Prompts.size(), c.questions);
        EXPECT_EQ(GetConnectedShare().isEmpty(), c.result != 0);
        // A repeated question says why it is asked again.
        EXPECT_FALSE(FPasswords.Prompts.value(0).contains(QStringLiteral("refused")));
        if (c.questions > 1) {
            EXPECT_TRUE(FPasswords.Prompts.value(1).startsWith(QStringLiteral("The password was refused.")))
                << FPasswords.Prompts.value(1).toStdString();
        }
        // A share mounted at the question is this run's, with the account
        // asked for, and is released again.
        QString connected;
        EXPECT_EQ(GetConnectedUser(connected), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(connected, QStringLiteral("ann"));
            // FRequests is not cleared between the cases, so the unmount is counted from here. The
            // search after the loop relies on the same: it finds "b" among the requests of the
            // earlier cases.
            const size_t before = FRequests.size();
            EXPECT_EQ(ReleaseNetworkShare(), 0);
            ASSERT_EQ(FRequests.size(), before + 1);
            EXPECT_TRUE(FRequests.back().Unmount);
        }
    }
    EXPECT_TRUE(FPasswords.Prompts.value(0).contains(QStringLiteral("\"ann\"")));

    // The answered password reaches gio with the default user.
    EXPECT_TRUE(std::any_of(FRequests.begin(), FRequests.end(), [](const TGioMountRequest &r) {
        return r.WithPassword && r.User == QStringLiteral("ann") && r.Password == QStringLiteral("b");
    }));
}

// A folder of a desktop-mounted share reads as the share path the task
// names; other folders, and a folder that merely begins like the share's,
// stay as they are.
TEST_F(NetSharesTest, GvfsFoldersReadAsTheirSharePaths)
{
    const QString share = FGvfs + QStringLiteral("/smb-share:server=nas,share=data");
    QDir().mkpath(share + QStringLiteral("/bk"));
    // The folder name is taken apart into server and share and the rest is appended, so
    // ".../smb-share:server=nas,share=data/bk/Data.zip" becomes "//nas/data/bk/Data.zip". With "x"
    // added, the folder name would end in "share=datax", which is not the mounted share. A folder
    // on a share from the mount table is not translated either.
    const struct {
        QString Local, Shown;
    } cases[] = {
        {share, QStringLiteral("//nas/data")},
        {share + QStringLiteral("/bk/Data.zip"), QStringLiteral("//nas/data/bk/Data.zip")},
        {share + QStringLiteral("x/bk"), share + QStringLiteral("x/bk")},
        {FRoot + QStringLiteral("/mnt/cifs/docs"), FRoot + QStringLiteral("/mnt/cifs/docs")},
        {QStringLiteral("//nas/data/bk"), QStringLiteral("//nas/data/bk")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShareDisplayPath(c.Local), c.Shown) << c.Local.toStdString();
}

TEST_F(NetSharesTest, InteractiveConnectionToReadOnlyShareFailsTheWriteTest)
{
    // Root may write to a folder whatever its mode, so the check only means something for an
    // ordinary user. The tree changes its owner first so that this user can still create the
    // share's folder in it.
    test::ChownTree(FRoot);
    test::RunUnprivileged([&] {
        FPasswords.AnswerInTurn({QStringLiteral("pw")});
        FGioResults = {ERROR_LOGON_FAILURE, ERROR_SUCCESS};
        TNetShareSystem system;
        system.GvfsDir = [this] { return FGvfs; };
        system.GioAvailable = [] { return true; };
        system.RunGio = [this](const TGioMountRequest &) {
            const uint32_t code = FGioResults.front();
            FGioResults.pop_front();
            const QString share = FGvfs + QStringLiteral("/smb-share:server=nas,share=data");
            // Mode 0555 allows listing and entering the folder but not creating a file, so the
            // mount itself succeeds and the write test afterwards cannot.
            if (code == ERROR_SUCCESS && QDir().mkpath(share))
                chmod(QFile::encodeName(share).constData(), 0555);
            return code;
        };
        SetNetShareSystem(system);
        // The queue holds no ERROR_ACCESS_DENIED, so this result comes from the write test and not
        // from gio.
        EXPECT_EQ(ConnectNetworkShare(QStringLiteral("//nas/data"), QStringLiteral("ann"), {}, false, true),
                  int32_t(ERROR_ACCESS_DENIED));
    });
}

TEST(NetSharesWriteTest, WriteTestNeverTouchesExistingFiles)
{
    const QString dir = test::MakeTempDir(QStringLiteral("writetest"));
    // Every name but one is taken, so whatever number the test starts with,
    // it has to move on to the free one.
    for (int i = 0; i < 1000; ++i) {
        // The number is padded to three digits, so 7 gives "test-007.tmp" and the names run from
        // 000 to 999.
        if (i != 500)
            test::WriteBytes(dir + QStringLiteral("/test-%1.tmp").arg(i, 3, 10, QLatin1Char('0')), "mine");
    }
    EXPECT_TRUE(TestWriteAccess(dir));
    EXPECT_EQ(test::ReadBytes(dir + QStringLiteral("/test-000.tmp")), "mine");
    EXPECT_EQ(test::ReadBytes(dir + QStringLiteral("/test-999.tmp")), "mine");
    // Still 999 files: the probe made test-500.tmp and removed it again.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 999);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/test-500.tmp")));

    // All names taken: no test is possible, and nothing is overwritten.
    test::WriteBytes(dir + QStringLiteral("/test-500.tmp"), "mine");
    EXPECT_FALSE(TestWriteAccess(dir));
    EXPECT_EQ(test::ReadBytes(dir + QStringLiteral("/test-500.tmp")), "mine");

    // Folders created for the test go again; the existing parent stays.
    EXPECT_TRUE(TestWriteAccess(dir + QStringLiteral("/new/deeper")));
    // The parent is still full at this point, so the probe file must have been tried in the new
    // folder and not in dir.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/new")));
    EXPECT_TRUE(QFile::exists(dir));
}

TEST(NetSharesGioTest, GioMessagesGiveErrorNumbers)
{
    // The exit code alone does not decide: "already mounted" comes with 2 and still counts as
    // success. The server named "timeout-nas" makes sure that the message is judged and not the
    // address in front of it. A real timeout gives ERROR_NETNAME_DELETED, the code that
    // ConnectNetworkShare tries again, while unknown or empty output gives
    // ERROR_SHARE_NOT_MOUNTED, which ends the password questions.
    const struct {
        int exitCode;
        const char *output;
        uint32_t error;
    } cases[] = {
        {0, "", ERROR_SUCCESS},
        {2, "gio: smb://nas/data/: Location is already mounted\n", ERROR_SUCCESS},
        {2, "Password: gio: smb://nas/data/: Failed to mount Windows share: Permission denied\n", ERROR_LOGON_FAILURE},
        {2, "Authentication Required\nPassword:\ngio: smb://nas/data/: Password dialog cancelled\n", ERROR_LOGON_FAILURE},
        {2, "gio: smb://nas/data/: Failed to mount Windows share: Permission denied\n", ERROR_LOGON_FAILURE},
        {2, "gio: smb://nas/data/: Failed to retrieve share list from server: No such file or directory\n",
         ERROR_BAD_NETPATH},
        {2, "gio: smb://timeout-nas/data/: Failed to mount Windows share: Connection refused\n", ERROR_BAD_NETPATH},
        {2, "gio: smb://nas/data/: Timeout was reached\n", ERROR_NETNAME_DELETED},
        {2, "gio: smb://nas/data/: The specified location is not supported\n", ERROR_SHARE_NOT_MOUNTED},
        {2, "", ERROR_SHARE_NOT_MOUNTED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GioMountError(c.exitCode, QString::fromUtf8(c.output)), c.error) << c.output;
}

} // namespace
