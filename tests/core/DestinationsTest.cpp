/*
 * Checks how a destination path is understood: volume labels in front of a path, network shares,
 * drive folders below the backup folder, snapshot mappings, file system kinds and free space. Each
 * test gets a fresh fixture with a faked set of volumes and a message service that records boxes
 * instead of showing them. Paths go through the real functions, which look volumes up in the fake
 * mount table and put their questions to the recorder. The tests therefore compare both the
 * resulting path and the boxes raised on the way. The last tests run worker threads and wait for
 * them with a time limit.
 */
#include "core/Destinations.h"

#include "core/MessageService.h"
#include "FakeVolumes.h"

#include <QMutex>

#include <atomic>
#include <chrono>
#include <future>

namespace vl {
namespace {

// Records the boxes and answers Retry/Cancel questions from a script.
class TScriptedMessages : public THeadlessMessageService {
public:
    // The hint is stored before the script is asked, so the script sees a count that includes the
    // current question. Other boxes, and retry questions without a script, are answered with
    // Cancel, which keeps a retry loop from running on.
    TModalResult ShowMessageForm(QPoint, const QString &AHint, int32_t, TMsgDialogType DlgType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        Hints << AHint;
        if (DlgType == TMsgDialogType::mdtConfirmRetry && OnRetryQuestion)
            return OnRetryQuestion() ? mrRetry : mrCancel;
        return mrCancel;
    }
    QStringList Hints;
    // True answers Retry and false answers Cancel.
    std::function<bool()> OnRetryQuestion;
};

class DestinationsTest : public ::testing::Test {
protected:
    // The service is registered by address, so it has to be taken out again in the destructor,
    // whose body runs while FMessages still exists.
    DestinationsTest() { SetMessageService(&FMessages); }
    ~DestinationsTest() override { SetMessageService(nullptr); }

    test::TFakeVolumes FVolumes;
    TScriptedMessages FMessages;
};

TEST_F(DestinationsTest, ResolveVolumeLabelPaths)
{
    // Result 1 means the label was resolved, 0 that the path has no label form, and 2 that it is
    // empty or its volume is missing. On 0 and 2 the path stays unchanged and the label comes back
    // empty. Labels match without regard to case, yet Label keeps the spelling of the path:
    // ":usb:" finds the volume USB and gives "usb".
    struct TCase {
        const char *Path;
        int Result;
        const char *Resolved;
        const char *Label;
    };
    const TCase cases[] = {
        {":usb:/Backup/Daily", 1, "/media/ann/USB/Backup/Daily", "usb"},
        {":USB:", 1, "/media/ann/USB/", "USB"},
        {":USB:/", 1, "/media/ann/USB/", "USB"},
        {":My Disk:/a", 1, "/media/ann/My Disk/a", "My Disk"},
        {":pool:/@data/d", 1, "/srv/data/d", "pool"},
        {":Missing:/x", 2, ":Missing:/x", ""},
        {"", 2, "", ""},
        {"/home/ann", 0, "/home/ann", ""},
        {":USB:Backup", 0, ":USB:Backup", ""}, // no label form: an ordinary (relative) name
    };
    for (const TCase &c : cases) {
        QString path = QString::fromUtf8(c.Path);
        // Starting from a non-empty text shows that the label is overwritten in every case, also
        // when nothing is found.
        QString label = QStringLiteral("stale");
        EXPECT_EQ(ResolveVolumeLabelPath(path, label, false), c.Result) << c.Path;
        EXPECT_EQ(path, QString::fromUtf8(c.Resolved)) << c.Path;
        EXPECT_EQ(label, QString::fromUtf8(c.Label)) << c.Path;
    }
    EXPECT_TRUE(IsVolumeLabelPathAvailable(QStringLiteral("/anything")));
    EXPECT_FALSE(IsVolumeLabelPathAvailable(QStringLiteral(":Missing:/x")));
    // A missing volume was looked up above, but with false as the last argument it raises no
    // question.
    EXPECT_TRUE(FMessages.Hints.isEmpty());
}

TEST_F(DestinationsTest, MissingVolumeIsAskedForUntilItIsPluggedIn)
{
    // Leaves only the root file system mounted, so the label "usb" cannot be found at first.
    FVolumes.SetMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    FMessages.OnRetryQuestion = [this] {
        // The first question is answered with Retry while nothing has changed, so the lookup fails
        // again. During the second the default mounts return, and the next lookup succeeds, which
        // makes exactly two questions.
        if (FMessages.Hints.size() == 2) // plugged in while the second question is open
            FVolumes.SetMountInfo(test::TFakeVolumes::DefaultMountInfo());
        return true;
    };
    EXPECT_EQ(ResolvedVolumePath(QStringLiteral(":usb:/Backup"), true), QStringLiteral("/media/ann/USB/Backup"));
    ASSERT_EQ(FMessages.Hints.size(), 2);
    EXPECT_EQ(FMessages.Hints[0], QStringLiteral("Volume \"usb\" not found!\r\nPlease insert medium!"));

    // Cancel: not found, the path stays as it was.
    FMessages.Hints.clear();
    FMessages.OnRetryQuestion = [] { return false; };
    EXPECT_EQ(ResolvedVolumePath(QStringLiteral(":Missing:/x"), true), QStringLiteral(":Missing:/x"));
    // Cancel ends the loop at once, so there is one question and no further lookup is offered.
    EXPECT_EQ(FMessages.Hints.size(), 1);
}

TEST_F(DestinationsTest, ToggleBetweenDriveAndLabelForm)
{
    for (const char *path : {"/media/ann/USB/Data", "/media/ann/USB/", "/srv/data/x", "/home/ann/Docs"}) {
        const QString original = QString::fromUtf8(path);
        // Toggling twice must lead back to the exact starting text, including the trailing slash
        // of "/media/ann/USB/".
        const QString labelled = ToggleVolumeLabelPath(original);
        EXPECT_TRUE(labelled.startsWith(QLatin1Char(':'))) << path << " gave " << labelled.toStdString();
        EXPECT_EQ(ToggleVolumeLabelPath(labelled), original) << path;
    }
    EXPECT_EQ(ToggleVolumeLabelPath(QStringLiteral("/media/ann/USB/Data")), QStringLiteral(":USB:/Data"));
    // /srv/data shows only the part @data of the volume pool, so the label form has to carry that
    // part to find the same folder again.
    EXPECT_EQ(ToggleVolumeLabelPath(QStringLiteral("/srv/data/x")), QStringLiteral(":pool:/@data/x"));
    EXPECT_EQ(PathWithVolumeLabel(QStringLiteral("/home/ann"), QStringLiteral("home")), QStringLiteral(":home:/ann"));
    // A path on a network mount comes back unchanged, even though a label is passed in.
    EXPECT_EQ(PathWithVolumeLabel(QStringLiteral("/mnt/nas/x"), QStringLiteral("nas")), QStringLiteral("/mnt/nas/x"));
    EXPECT_TRUE(FMessages.Hints.isEmpty());

    // The root file system has no label; a network share is no local volume.
    EXPECT_EQ(ToggleVolumeLabelPath(QStringLiteral("/etc")), QString());
    // On failure the result is an empty string rather than the path given, and the box names the
    // mount point /mnt/nas, not the whole path.
    EXPECT_EQ(ToggleVolumeLabelPath(QStringLiteral("/mnt/nas/x")), QString());
    EXPECT_EQ(FMessages.Hints,
              (QStringList{QStringLiteral("No volume name available for /"),
                           QStringLiteral("No volume name available for /mnt/nas")}));
}

TEST_F(DestinationsTest, ApplyDriveMapping)
{
    // Each row holds the path, the mapping as "folder=replacement" and the expected path. The
    // folder matches whole path parts in exact case, so "/home" leaves both "/homework/x" and
    // "/Home/ann" alone. A trailing slash on the folder makes no difference, and a mapping with
    // either side empty does nothing.
    const char *const cases[][3] = {
        {"/home/ann", "/home=/run/snap/home", "/run/snap/home/ann"},
        {"/home", "/home/=/run/snap/home", "/run/snap/home"},
        {"/home/ann", "/=/run/snap/root", "/run/snap/root/home/ann"},
        {"/homework/x", "/home=/run/snap/home", "/homework/x"},
        {"/Home/ann", "/home=/run/snap/home", "/Home/ann"},
        {"/home/ann", "", "/home/ann"},
        {"/home/ann", "/home=", "/home/ann"},
        {"/home/ann", "=/x", "/home/ann"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApplyDriveMapping(QString::fromUtf8(c[0]), QString::fromUtf8(c[1])), QString::fromUtf8(c[2]))
            << c[0] << " with " << c[1];
    }
}

TEST_F(DestinationsTest, DriveMappingLeavesPathsOnNestedMountsLive)
{
    // /proc is always a file system of its own below "/": a snapshot of
    // "/" does not hold it, so its paths must stay as they are; a path on
    // the folder's own file system is mapped.
    EXPECT_EQ(ApplyDriveMapping(QStringLiteral("/proc/self/status"), QStringLiteral("/=/run/snap/root")),
              QStringLiteral("/proc/self/status"));
    // Here the mapped folder and the file share one file system, so the front of the path is
    // replaced and "/f" is kept.
    const QString dir = test::MakeTempDir();
    test::WriteBytes(dir + QStringLiteral("/f"), "x");
    EXPECT_EQ(ApplyDriveMapping(dir + QStringLiteral("/f"), dir + QStringLiteral("=/run/snap/t")),
              QStringLiteral("/run/snap/t/f"));
}

TEST_F(DestinationsTest, DriveSubfoldersAndTheirNames)
{
    // The drive's name takes the place of "?"; a mask without "?" gets the name appended, as in
    // "DiskUSB/". A share path becomes server and share without using the mask, and a relative
    // path is only given its closing slash. An empty path gives an empty name, not a lone slash.
    const char *const cases[][4] = {
        // mask, path or drive, subfolder, name read back
        {"Drv?", "/", "Drvroot/", "root"},
        {"Drv?", "/home/ann", "Drvroot/", "root"},
        {"Drv?", "/media/ann/USB/Photos", "DrvUSB/", "USB"},
        {"Lw?", "/mnt/nas/x", "Lwnas_data/", "nas_data"},
        {"?-disk", "/media/ann/stick", "5E6F-7A8B-disk/", "5E6F-7A8B"},
        {"Disk", "/media/ann/USB", "DiskUSB/", ""},
        {"Drv?", "//nas/share/dir", "nas/share/", ""},
        {"Drv?", "relative/dir", "relative/dir/", ""},
        {"Drv?", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString mask = QString::fromUtf8(c[0]);
        const QString subdir = DriveSubdirName(mask, QString::fromUtf8(c[1]));
        EXPECT_EQ(subdir, QString::fromUtf8(c[2])) << c[0] << " " << c[1];
        // An empty last column means that reading the name back is not checked for that row.
        if (*c[3]) {
            EXPECT_EQ(DriveLetterFromSubdir(subdir, mask), QString::fromUtf8(c[3])) << c[2];
        }
    }
}

// A folder names a drive only when it is the mask with "?" replaced by a
// name the program writes for a drive ("root", a label, a UUID, a share
// name, a drive letter), the rest of the mask in its own case: restore to
// the origin and cleanup write and delete where such a name leads.
TEST_F(DestinationsTest, DriveMaskTakesOnlyFoldersItAllows)
{
    // The text around "?" has to match exactly, apart from "Drv" and "Lw" standing in for each
    // other when the mask is one of the two. Where "?" occurs twice, both places must hold the
    // same name: "USB-USB" is the drive USB, but "USB-EXT" is no drive folder. A trailing slash on
    // the folder is accepted.
    const char *const cases[][3] = {
        // mask, folder name, drive name (empty: no drive folder)
        {"Drv?", "Drvroot", "root"},
        {"Drv?", "DrvUSB", "USB"},
        {"Drv?", "DrvUSB/", "USB"},
        {"Drv?", "Drvbak", "bak"},
        {"Drv?", "DrvC", "C"},
        {"Drv?", "DrvMy Disk", "My Disk"},
        {"Drv?", "Drv5E6F-7A8B", "5E6F-7A8B"},
        {"Drv?", "Drv0f3c9a2e-1b4d-4c8e-9a7f-2d5e6b8c1a30", "0f3c9a2e-1b4d-4c8e-9a7f-2d5e6b8c1a30"},
        {"Lw?", "Lwnas_data", "nas_data"},
        {"?-disk", "USB-disk", "USB"},
        {"?-?", "USB-USB", "USB"},
        // The masks chosen by language read each other's folders.
        {"Drv?", "Lwroot", "root"},
        {"Lw?", "DrvUSB", "USB"},
        {"Drv?", "lwroot", ""},
        {"Disk?", "Lwroot", ""},
        {"?-disk", "Drvroot", ""},
        // The rest of the mask in another case: ordinary folders.
        {"Drv?", "drvbak", ""},
        {"Drv?", "drvUSB", ""},
        {"Drv?", "DRVroot", ""},
        {"Lw?", "lwC", ""},
        {"?-disk", "USB-Disk", ""},
        // Names the program never writes for a drive.
        {"Drv?", "Drv", ""},
        {"Drv?", "Drv ", ""},
        {"Drv?", "Drv USB", ""},
        {"Drv?", "DrvUSB ", ""},
        {"Drv?", "Drv..", ""},
        {"Drv?", "Drv.", ""},
        {"Drv?", "DrvC/Users", ""},
        {"Drv?", "Drva:b", ""},
        {"Drv?", "Drva*b", ""},
        {"Drv?", "Drva\\b", ""},
        {"Drv?", "Drva\tb", ""},
        // Not the mask at all.
        {"Drv?", "Data", ""},
        {"Drv?", "xDrvC", ""},
        {"Disk", "DiskUSB", ""},
        {"?-?", "USB-EXT", ""},
    };
    for (const auto &c : cases) {
        // The function takes the folder first and the mask second, the reverse of the columns in
        // the table.
        EXPECT_EQ(DriveLetterFromSubdir(QString::fromUtf8(c[1]), QString::fromUtf8(c[0])), QString::fromUtf8(c[2]))
            << c[0] << " " << c[1];
    }
}

// A share path is connected and becomes the folder of the share's mount,
// which the run opens; a local path on the mount stays as it is.
TEST_F(DestinationsTest, ConnectedShareIsUsedThroughItsMount)
{
    // The server name matches in any case, and a trailing slash is carried over to the mount path.
    const struct {
        const char *Dest, *Used;
    } cases[] = {
        {"//nas/data/BU", "/mnt/nas/BU"},
        {"//NAS/data/BU/", "/mnt/nas/BU/"},
        {"/mnt/nas/BU", "/mnt/nas/BU"},
    };
    for (const auto &c : cases) {
        QString dest = QString::fromUtf8(c.Dest);
        EXPECT_TRUE(ConnectDestination(QStringLiteral("Task"), dest, true)) << c.Dest;
        EXPECT_EQ(dest, QString::fromUtf8(c.Used));
    }
}

TEST_F(DestinationsTest, BuildTargetDirForEveryLayoutMode)
{
    // The destination has no trailing slash; BuildTargetDir puts one between it and the part taken
    // from the source.
    const QString dest = QStringLiteral("/media/ann/USB/BU");
    struct TSource {
        const char *Dir;
        const char *DriveFolder; // modes 0, 4, 5, 6
        const char *Below;       // modes 1, 7
        const char *Last;        // mode 3
    };
    // The source "/" leaves nothing to append in modes 1, 3 and 7, so the result is the
    // destination with its closing slash. "/home/ann/Docs" counts as lying on the root drive here,
    // although the label form elsewhere treats /home as a volume.
    const TSource sources[] = {
        {"/home/ann/Docs", "Drvroot/home/ann/Docs", "home/ann/Docs", "Docs"},
        {"/media/ann/My Disk/Photos", "DrvMy Disk/Photos", "Photos", "Photos"},
        {"/mnt/nfs/share", "Drvfiles_export_backup/share", "share", "share"},
        {"//nas/data/docs/x", "nas/data/docs/x", "docs/x", "x"},
        {"/", "Drvroot/", "", ""},
        {"sub/dir", "sub/dir", "sub/dir", "dir"},
    };
    for (const TSource &s : sources) {
        const QString dir = QString::fromUtf8(s.Dir);
        const QString base = dest + QLatin1Char('/');
        // These modes build the same folder: the drive's name through the mask, then the path on
        // that drive. For example "/media/ann/My Disk/Photos" becomes "DrvMy Disk/Photos".
        for (int mode : {0, 4, 5, 6})
            EXPECT_EQ(BuildTargetDir(mode, QStringLiteral("Drv?"), dest, dir), base + QString::fromUtf8(s.DriveFolder))
                << "mode " << mode << " " << s.Dir;
        // These modes drop the drive's name and keep the path on the drive, so the folder Photos
        // of two different drives would end up in the same target.
        for (int mode : {1, 7})
            EXPECT_EQ(BuildTargetDir(mode, QStringLiteral("Drv?"), dest, dir), base + QString::fromUtf8(s.Below))
                << "mode " << mode << " " << s.Dir;
        // Mode 2 takes nothing from the source, so each source maps to the destination itself;
        // mode 3 below appends only the last folder name.
        EXPECT_EQ(BuildTargetDir(2, QStringLiteral("Drv?"), dest, dir), base) << s.Dir;
        EXPECT_EQ(BuildTargetDir(3, QStringLiteral("Drv?"), dest, dir), base + QString::fromUtf8(s.Last)) << s.Dir;
    }
    // Without a destination the result is relative: no slash is put in front.
    EXPECT_EQ(BuildTargetDir(1, QStringLiteral("Drv?"), QString(), QStringLiteral("/home/ann")),
              QStringLiteral("home/ann"));
}

TEST_F(DestinationsTest, FileSystemOfDestination)
{
    // The kind tells how a destination is handled, so xfs is filed under Ext4. A share counts as
    // remote even when it is not mounted, as "//other/share" shows, while a vanished local mount
    // or a missing label is not available.
    const std::pair<const char *, TFileSystem> cases[] = {
        {"/media/ann/USB/x", TFileSystem::fsFat},
        {":usb:/x", TFileSystem::fsFat},
        {"/home/ann", TFileSystem::fsExt4},
        {"/srv/snap", TFileSystem::fsBTRFS},
        {"/opt/xfs/a", TFileSystem::fsExt4}, // no FAT limits on xfs
        {"/mnt/nas/x", TFileSystem::fsRemote},
        {"//nas/data/x", TFileSystem::fsRemote},
        {"//other/share", TFileSystem::fsRemote},
        {"/media/ann/Gone/x", TFileSystem::fsNotAvail},
        {":Missing:", TFileSystem::fsNotAvail},
        {"", TFileSystem::fsNotAvail},
    };
    for (const auto &[path, fs] : cases)
        EXPECT_EQ(FileSystemText(GetFileSystemType(QString::fromUtf8(path))), FileSystemText(fs)) << path;
}

// The log names the file system itself, not only the kind it is handled as.
TEST_F(DestinationsTest, FileSystemTextNamesTheRealType)
{
    // For xfs this differs from the test above, which expects the kind Ext4 for the same path.
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/xfs/a", "xfs"},
        {"/home/ann", "Ext4"},
        {"/srv/snap", "BTRFS"},
        {"/media/ann/USB/x", "FAT/FAT32"},
        {"/mnt/nas/x", "Remote"},
        {"", "n/a"},
    };
    for (const auto &[path, text] : cases)
        EXPECT_EQ(FileSystemTextOf(QString::fromUtf8(path)), QString::fromUtf8(text)) << path;
}

TEST_F(DestinationsTest, StatusLineOfDestination)
{
    // 9 is none of the results expected here (0 local, 1 server, 2 not available), so a call that
    // left kind untouched would be noticed.
    uint8_t kind = 9;
    const QString onStick = GetDestinationStatus(QStringLiteral(":USB:/BU"), kind);
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(onStick.startsWith(QStringLiteral("Backup destination on local drive /media/ann/USB/BU (")))
        << onStick.toStdString();
    // The amounts themselves are left out of the comparison; only the text before them and between
    // them is checked.
    EXPECT_TRUE(onStick.contains(QStringLiteral(" free of "))) << onStick.toStdString();

    EXPECT_EQ(GetDestinationStatus(QStringLiteral("//nas/data/BU"), kind), QStringLiteral("Backup destination on server"));
    EXPECT_EQ(kind, 1);
    for (const char *gone : {":Missing:/BU", "/media/ann/Gone/BU"}) {
        kind = 9;
        EXPECT_EQ(DestinationStatusText(QString::fromUtf8(gone)), QStringLiteral("Backup destination not available"));
        EXPECT_EQ(GetDestinationStatus(QString::fromUtf8(gone), kind), QStringLiteral("Backup destination not available"));
        EXPECT_EQ(kind, 2) << gone;
    }
}

TEST_F(DestinationsTest, ConnectDestination)
{
    // The path is passed by reference and rewritten: after a successful call it is the real
    // folder, with the label replaced by its mount point.
    QString dest = QStringLiteral(":usb:/BU");
    EXPECT_TRUE(ConnectDestination(QStringLiteral("Task"), dest, true));
    EXPECT_EQ(dest, QStringLiteral("/media/ann/USB/BU"));
    dest = QStringLiteral("/home/ann/BU");
    EXPECT_TRUE(ConnectDestination(QStringLiteral("Task"), dest, true));
    dest = QStringLiteral("/media/ann/Gone/BU");
    // Success needs the volume to be there; a path below a mount point that is gone is refused
    // just like an unknown label.
    EXPECT_FALSE(ConnectDestination(QStringLiteral("Task"), dest, true));
    dest = QStringLiteral(":Missing:/BU");
    EXPECT_FALSE(ConnectDestination(QStringLiteral("Task"), dest, true));
    EXPECT_TRUE(FMessages.Hints.isEmpty()); // quiet: no question
    // A user without password: nobody answers the password question here.
    dest = QStringLiteral("//nas/data/BU");
    EXPECT_FALSE(ConnectDestinationAs(QStringLiteral("Task"), QStringLiteral("ann"), QString(), false, dest));
}

TEST_F(DestinationsTest, InformationFilesAndKeyModes)
{
    // The name is compared without regard to case and without its folder, but it must match as a
    // whole, so "x$TimeStamp.vlu" is refused. With false as the first argument the same name is
    // refused as well.
    EXPECT_TRUE(IsBackupInfoFile(true, QStringLiteral("$timestamp.VLU")));
    EXPECT_TRUE(IsBackupInfoFile(true, QStringLiteral("/media/ann/USB/BU/VssBackupDoc.xml")));
    EXPECT_FALSE(IsBackupInfoFile(false, QStringLiteral("$TimeStamp.vlu")));
    EXPECT_FALSE(IsBackupInfoFile(true, QStringLiteral("x$TimeStamp.vlu")));
    EXPECT_TRUE(IsLinkInfoFile(QStringLiteral("Docs.VLLINK")));
    // The ending has to follow a dot; a file merely called "vllink" is no link file.
    EXPECT_FALSE(IsLinkInfoFile(QStringLiteral("vllink")));
    EXPECT_EQ(CryptModeForPassword(QString()), 0);
    // The step lies at 16 characters: 15 still give mode 1, 16 give mode 3, and an empty password
    // gives 0.
    EXPECT_EQ(CryptModeForPassword(QString(15, QLatin1Char('x'))), 1);
    EXPECT_EQ(CryptModeForPassword(QString(16, QLatin1Char('x'))), 3);
}

TEST_F(DestinationsTest, FreeSpaceWorkerReportsToItsOwner)
{
    const QString dir = test::MakeTempDir(QStringLiteral("dest"));
    int calls = 0;
    int64_t seenFree = -1;
    // The callback gets the worker itself and reads the result from its fields; nFree is used only
    // when fSuccess is set, otherwise -1 stays visible as a failure.
    const auto thread = TNetGetVolThread::Create(dir, [&](TNetGetVolThread &t) {
        ++calls;
        seenFree = t.fSuccess ? t.nFree : -1;
    });
    // The wait ends with the first call or after its limit, so a callback that never comes fails
    // the next check instead of hanging the test.
    WaitUntil([&] { return calls > 0; }, 10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenFree, 1024);
    EXPECT_EQ(thread->nTotal, 4096);
}

TEST_F(DestinationsTest, HungFreeSpaceQueryIsAbandonedAfterItsTimeOut)
{
    // The query blocks like a network mount that does not answer, until the
    // test lets it go.
    auto release = std::make_shared<std::promise<void>>();
    // A shared future lets two queries wait for the same release: the one started by
    // MeasureDiskSpace and the one of the worker created below.
    std::shared_future<void> released = release->get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // The future and the flag are captured by value because an abandoned query may still be using
    // them after the test's own variables are gone.
    FVolumes.SetDiskSpace([released, returned](const QString &, int64_t &freeBytes, int64_t &totalBytes) -> uint32_t {
        released.wait();
        freeBytes = 5;
        totalBytes = 6;
        returned->store(true);
        return 0;
    });
    const QString dir = test::MakeTempDir(QStringLiteral("dest"));

    int64_t freeBytes = -1, totalBytes = -1;
    const auto start = std::chrono::steady_clock::now();
    // The query is still blocked when the 100 ms are over. The call then returns false and sets
    // both amounts to 0, replacing the -1 they started with.
    EXPECT_FALSE(MeasureDiskSpace(dir, 100, freeBytes, totalBytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(totalBytes, 0);

    // A worker abandoned by hand: once it comes back late it writes nothing
    // and its owner is not called.
    bool called = false;
    const auto thread = TNetGetVolThread::Create(dir, [&](TNetGetVolThread &) { called = true; });
    EXPECT_FALSE(thread->WaitFor(50));
    // The worker has to be abandoned before the release. In the other order it could finish in
    // time and call its owner rightly, and the checks below would fail.
    thread->Abandon();
    release->set_value();
    WaitUntil([&] { return thread->Done(); }, 10);
    // Gives a call to the owner that is still queued the chance to arrive, so the check that none
    // came is meaningful.
    ProcessMessages();
    // Both blocked queries share this flag, so it tells that at least one of them ran on to its
    // end after the release.
    EXPECT_TRUE(returned->load());
    EXPECT_FALSE(called);
    EXPECT_FALSE(thread->fSuccess);
    EXPECT_EQ(thread->nFree, 0);
}

} // namespace
} // namespace vl
