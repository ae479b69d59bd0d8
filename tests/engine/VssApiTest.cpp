/*
 * Checks the VSS-style snapshot layer from its result codes up to real btrfs snapshots. Helper
 * objects install a made-up mount table, providers and writers in process-wide hooks and take them
 * out again when their scope ends, so a test must keep them alive while it calls the engine. The
 * writer tests turn descriptions into writer objects, run the selection over them and read the
 * outcome from component flags, the service and the shared log gLog. The service tests walk a
 * fixed order of calls: initialize, optionally set a context, start a set, add volumes, take the
 * set, then query or delete. The btrfs and LVM argument lists are compared as plain text, and one
 * last test mounts a loop device when the machine allows it.
 */
#include "engine/VssApi.h"

#include "common/TestUtils.h"
#include "engine/SnapshotService.h"
#include "engine/VssWriters.h"
#include "platform/SysErrors.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace test;
using namespace Qt::StringLiterals;

// ---- Fixtures ----

// A mount table of its own: "/" on /dev/vda1, Data on /dev/vdb1 (mounted
// at two points, the shorter one first found by length), and what the test adds.
class TFakeMounts {
public:
    // extra is appended as it stands, so it must hold whole mountinfo lines, each with its own
    // line end. The fields are mount id, parent id, device number, folder of the file system
    // shown, mount point, options, then after the dash the type, the source and the super block
    // options.
    explicit TFakeMounts(const QByteArray &extra = QByteArray())
    {
        const QString dir = MakeTempDir(QStringLiteral("mounts"));
        FSources.MountInfoFile = dir + QStringLiteral("/mountinfo");
        WriteBytes(FSources.MountInfoFile, "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n"
                                           "2 1 8:17 / /srv/data/long rw - ext4 /dev/vdb1 rw\n"
                                           "3 1 8:17 / /data rw - ext4 /dev/vdb1 rw\n"
                                               + extra);
        // The hook gets the address of a member, which is why this object cannot be copied and has
        // to outlive the lookups made through it. The file is written first, so the table is
        // complete once it is installed.
        SetVolumeSourcesForTesting(&FSources);
    }
    // Clears the hook and does not bring back an earlier table. Two overlapping instances would
    // therefore leave none installed as soon as the first of them ends.
    ~TFakeMounts() { SetVolumeSourcesForTesting(nullptr); }
    TFakeMounts(const TFakeMounts &) = delete;
    TFakeMounts &operator=(const TFakeMounts &) = delete;

private:
    TVolumeSources FSources;
};

// Installs providers and writers for one test.
class TScopedService {
public:
    // Callers pass temporaries such as {NewTestSnapshotProvider(FStore)}, which end with the
    // declaration of the object, so these addresses can be relied on just during the two calls.
    // Without a second argument the writer list is installed empty, not left as it was.
    explicit TScopedService(const TSnapshotProviders &providers, const std::vector<TWriterDesc> &writers = {})
    {
        SetSnapshotProvidersForTest(&providers);
        SetWritersForTest(&writers);
    }
    ~TScopedService()
    {
        SetSnapshotProvidersForTest(nullptr);
        SetWritersForTest(nullptr);
    }
    TScopedService(const TScopedService &) = delete;
    TScopedService &operator=(const TScopedService &) = delete;
};

// Shared by the tests of this program and not emptied between them. A test clears it right before
// the call whose lines it looks at; Select does so itself.
QStringList gLog;
const TOutputString kLog = [](const QString &s) { gLog << s; };

// Makes a readable id that differs for different n: Id(101) is
// {00000065-1111-2222-0000-000000000065}. The fixed middle parts keep it from being GUID_NULL even
// for 0.
VSS_ID Id(int n)
{
    return VSS_ID(uint(n), 0x1111, 0x2222, 0, 0, 0, 0, 0, 0, 0, uchar(n));
}

// The default path lies below no mount point but "/" in the table of TFakeMounts, so such a
// component belongs to /dev/vda1. Tests pass /data/... to place one on /dev/vdb1.
TWriterComponentDesc Component(const QString &logicalPath, const QString &name, bool selectable,
                               const QString &filePath = QStringLiteral("/home/db"))
{
    TWriterComponentDesc c;
    c.LogicalPath = logicalPath;
    c.Name = name;
    c.Selectable = selectable;
    c.Files.push_back({filePath, QStringLiteral("*"), QString(), true});
    return c;
}

// Derives both ids from n: Writer(1, ...) has the writer id Id(1) and the instance id Id(101).
// Tests rebuild the ids by this rule, so a change here must be followed there; n below 100 keeps
// the two ranges apart.
TWriterDesc Writer(int n, const QString &name, std::vector<TWriterComponentDesc> components)
{
    TWriterDesc w;
    w.InstanceId = Id(100 + n);
    w.WriterId = Id(n);
    w.Name = name;
    w.Components = std::move(components);
    return w;
}

// Sends each description through NewWriterMetadata and Initialize, so full paths, descriptors and
// volumes are worked out by the engine and not by the test. The order of descs is kept, which lets
// tests address writers by index.
TVssWriterList BuildWriters(const std::vector<TWriterDesc> &descs)
{
    TVssWriterList list;
    for (const auto &d : descs) {
        auto w = std::make_unique<TVssWriter>(kLog);
        w->Initialize(*NewWriterMetadata(d));
        list.push_back(std::move(w));
    }
    return list;
}

// Uses at(), so a wrong index throws and fails the test instead of reading past the end. The
// reference is good as long as the list lives.
const TVssComponent &Comp(const TVssWriterList &writers, int w, int c)
{
    return *writers.at(size_t(w))->Components.at(size_t(c));
}

// ---- Result texts and the common check ----

TEST(VssApiTest, ErrorTextsOfTableGapsAndSystemCodes)
{
    // The table covers success codes, which have texts as well, two neighbouring codes that share
    // one text, and gaps. Facility 4 alone does not make a code known: 0x80042310 has a text,
    // 0x80040154 has none. For facility 7 the low word is the system code, so 0x80070005 is looked
    // up as 5.
    const struct {
        // Kept unsigned because values such as 0x8000FFFF do not fit a signed 32-bit number, which
        // a braced initializer would reject; the cast to HRESULT is made in the loop.
        uint32_t Code;
        QString Text;
    } cases[] = {
        {0x00000000u, QStringLiteral("Operation succeeded")},
        {0x00000001u, QStringLiteral("Operation succeeded but returned \"FALSE\"")},
        {0x0004230Bu, QStringLiteral("VSS: asynchronous operation has been cancelled")},
        {0x8000FFFFu, QStringLiteral("Catastrophic failure")},
        {0x8004230Fu, QStringLiteral("VSS:  unexpected provider error")},
        {0x80042310u, QStringLiteral("VSS: XML document is invalid")},
        {0x80042311u, QStringLiteral("VSS: XML document is invalid")},
        {0x80042416u, QStringLiteral("active system partition is hidden")},
        {0x80042305u, QStringLiteral("<Unknown error code>")}, // a gap of the table
        {0x8004240Bu, QStringLiteral("<Unknown error code>")},
        {0x80040154u, QStringLiteral("<Unknown error code>")}, // facility 4
        {0x80070005u, QString::fromUtf8(SysErrorText(5))},      // facility 7: the system's text
        {0x80070002u, QString::fromUtf8(SysErrorText(2))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VssErrorText(HRESULT(c.Code)), c.Text) << std::hex << c.Code;
    // The facility 7 rows compare with SysErrorText itself and would also pass if both sides were
    // empty. This makes sure there is a text at all.
    EXPECT_FALSE(QString::fromUtf8(SysErrorText(5)).isEmpty());
}

TEST(VssApiTest, CheckComCallPassesEveryResultThatIsNotNegative)
{
    gLog.clear();
    // Success is judged by the sign and not by equality with S_OK. S_FALSE and even a cancelled
    // asynchronous operation get through, so a caller that cares must look at the value itself.
    for (HRESULT hr : {S_OK, S_FALSE, VSS_S_ASYNC_PENDING, VSS_S_ASYNC_FINISHED, VSS_S_ASYNC_CANCELLED})
        EXPECT_NO_THROW(CheckComCall(hr, QStringLiteral("T"), kLog)) << hr;
    EXPECT_TRUE(gLog.isEmpty());
}

TEST(VssApiTest, CheckComCallLogsThreeLinesAndRaisesWithTheCode)
{
    // An empty call name is shown as "<unknown>", in the log and in the exception alike, so
    // neither has a blank where the name belongs.
    const struct {
        QString Text;
        QString Shown;
    } cases[] = {
        {QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.SetBackupState"),
         QStringLiteral("TVolumeShadowCopy.Initialize:VssBackupComponents.SetBackupState")},
        {QString(), QStringLiteral("<unknown>")},
    };
    for (const auto &c : cases) {
        gLog.clear();
        try {
            CheckComCall(VSS_E_SNAPSHOT_SET_IN_PROGRESS, c.Text, kLog);
            // Reached when the call returns normally. Without it a check that never throws would
            // pass this part, as the expectations on the exception sit in the handler.
            ADD_FAILURE() << "no exception";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), c.Shown + QStringLiteral(" (VSS: Another shadow copy creation is already in progress)"));
            EXPECT_EQ(e.ErrorCode(), VSS_E_SNAPSHOT_SET_IN_PROGRESS);
        }
        // Compares the whole list, so an additional line or another order fails too. The code is
        // written with a dollar sign and eight hex digits.
        EXPECT_EQ(gLog, QStringList({QStringLiteral("ERROR : COM call \"") + c.Shown + QStringLiteral("\" failed."),
                                     QStringLiteral("- Returned HRESULT = $80042316"),
                                     QStringLiteral("- Error text: VSS: Another shadow copy creation is already in progress")}));
    }
    // Hex digits in upper case, and no log needed.
    gLog.clear();
    try {
        CheckComCall(VSS_E_VOLUME_NOT_SUPPORTED, QStringLiteral("X"), kLog);
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("X (VSS: specified volume is not supported)"));
    }
    // value() gives an empty string when the entry is missing, so a log that stayed empty shows up
    // as a failed comparison and not as an access out of range.
    EXPECT_EQ(gLog.value(1), QStringLiteral("- Returned HRESULT = $8004230C"));
    // Without an output function there is nowhere to log, but the exception must still come.
    EXPECT_THROW(CheckComCall(E_UNEXPECTED, QStringLiteral("X")), EOleSysError);
}

TEST(VssApiTest, WithoutProviderTheServiceIsNotLoaded)
{
    // An empty provider list is what makes the service count as not loaded.
    const TScopedService service({});
    EXPECT_FALSE(IsVssApiLoaded());
    auto components = NewSnapshotBackupComponents(); // set, to see it reset
    // The object made above shows that the components themselves can be built without a provider;
    // it is this entry point that refuses. It must also clear the pointer, so that a caller who
    // overlooks the result does not go on with the old object.
    EXPECT_EQ(CreateVssBackupComponents(components), E_UNEXPECTED);
    EXPECT_EQ(components, nullptr);
    QString out = QStringLiteral("x");
    EXPECT_FALSE(ClusterIsPathOnSharedVolume(QStringLiteral("/")));
    EXPECT_FALSE(ClusterGetVolumePathName(QStringLiteral("/"), out));
    EXPECT_FALSE(ClusterGetVolumeNameForVolumeMountPoint(QStringLiteral("/"), out));
}

TEST(VssApiTest, GuidRegistryForm)
{
    // The bytes are chosen to show zero padding (0x0A1B, 0x06) and upper case letters in the text
    // form.
    const VSS_ID id(0xAB12CD34, 0xEF56, 0x0A1B, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39);
    EXPECT_EQ(GuidToString(id), QStringLiteral("{AB12CD34-EF56-0A1B-C2D3-E4F506172839}"));
    VSS_ID back;
    // Reading takes lower case as well, which matters for ids typed into the exclusion lists.
    EXPECT_TRUE(StringToGuid(QStringLiteral("{ab12cd34-ef56-0a1b-c2d3-e4f506172839}"), back));
    EXPECT_EQ(back, id);
    EXPECT_TRUE(StringToGuid(GuidToString(GUID_NULL), back));
    // The null id is a valid text, so failure has to be read from the return value and not from a
    // null result.
    EXPECT_TRUE(back.isNull());
    EXPECT_FALSE(StringToGuid(QStringLiteral("writer"), back));
}

// ---- Writer and component model ----

TEST(VssWritersTest, FullPathsAndAncestors)
{
    // A full path starts with exactly one backslash, whether the logical path is empty, lacks the
    // leading one or already has it: "\x" and "y" give "\x\y".
    const struct {
        QString LogicalPath, Name, FullPath;
    } paths[] = {
        {QStringLiteral("a\\b"), QStringLiteral("c"), QStringLiteral("\\a\\b\\c")},
        {QString(), QStringLiteral("c"), QStringLiteral("\\c")},
        {QStringLiteral("\\x"), QStringLiteral("y"), QStringLiteral("\\x\\y")},
    };
    for (const auto &p : paths) {
        const TVssWriterList w = BuildWriters({Writer(1, QStringLiteral("W"), {Component(p.LogicalPath, p.Name, true)})});
        EXPECT_EQ(Comp(w, 0, 0).FullPath, p.FullPath);
    }
    // Sets FullPath and nothing else, so the ancestor test is shown to depend on the path text
    // alone.
    const auto component = [](const QString &full) {
        TVssComponent c;
        c.FullPath = full;
        return c;
    };
    // An ancestor must match up to a separator, so "\a" is none of "\ab". Case does not count, and
    // a component is not its own ancestor, otherwise it would be dropped as its own child in the
    // selection.
    const struct {
        QString A, D;
        bool Ancestor;
    } cases[] = {
        {QStringLiteral("\\a"), QStringLiteral("\\a\\b"), true},
        {QStringLiteral("\\a"), QStringLiteral("\\a\\b\\c"), true},
        {QStringLiteral("\\A"), QStringLiteral("\\a\\b"), true},
        {QStringLiteral("\\a"), QStringLiteral("\\ab"), false},
        {QStringLiteral("\\a"), QStringLiteral("\\a"), false},
        {QStringLiteral("\\a\\b"), QStringLiteral("\\a"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(component(c.A).IsAncestorOf(component(c.D)), c.Ancestor) << c.A.toStdString() << " " << c.D.toStdString();
}

TEST(VssWritersTest, DescriptorsExpandLongPathsAndFindTheirVolumes)
{
    const TFakeMounts mounts;
    // Longer than the 255 bytes a Linux file name may have, so the folder cannot exist. The volume
    // therefore has to come from the path text and the mount table, and the expansion must not cut
    // the name.
    const QString longName = QString(300, QLatin1Char('d'));
    // Has to be in place before BuildWriters, since the paths are expanded while the writer is
    // initialized.
    TScopedEnv env{{"VL_VSS_LONG", longName}};
    TWriterComponentDesc c = Component(QString(), QStringLiteral("c"), true, QStringLiteral("/data/%VL_VSS_LONG%"));
    c.Databases.push_back({QStringLiteral("${VL_VSS_UNSET_NAME}/x"), QStringLiteral("*.db"), QString(), false});
    c.LogFiles.push_back({QStringLiteral("/srv/data/long/log"), QStringLiteral("*.log"), QString(), false});
    const TVssWriterList w = BuildWriters({Writer(1, QStringLiteral("W"), {c})});
    const TVssComponent &comp = Comp(w, 0, 0);
    // Stops the test here if the number is wrong, as the indexes below rely on it. The order is
    // files, databases, log files.
    ASSERT_EQ(comp.Descriptors.size(), 3u);
    EXPECT_EQ(comp.Descriptors[0]->fdType, VSS_FDT_FILELIST);
    EXPECT_EQ(comp.Descriptors[0]->ExpandedPath, QStringLiteral("/data/") + longName + QLatin1Char('/'));
    EXPECT_EQ(comp.Descriptors[1]->fdType, VSS_FDT_DATABASE);
    // An unknown name stays; a relative path lies on no volume.
    EXPECT_EQ(comp.Descriptors[1]->ExpandedPath, QStringLiteral("${VL_VSS_UNSET_NAME}/x/"));
    // Where no volume is found, the expanded path itself stands in as the volume name. It matches
    // no volume of the table, so it cannot pass for one that is in the snapshot set.
    EXPECT_EQ(comp.Descriptors[1]->AffectedVolume, comp.Descriptors[1]->ExpandedPath);
    EXPECT_EQ(comp.Descriptors[2]->fdType, VSS_FDT_DATABASE_LOG);
    // Three descriptors give two volumes, because /data/... and /srv/data/long/log are both on
    // /dev/vdb1. The entries come in string order, not in descriptor order: "$" sorts before "/".
    EXPECT_EQ(comp.AffectedVolumes,
              QStringList({QStringLiteral("${VL_VSS_UNSET_NAME}/x/"), QStringLiteral("/dev/vdb1")}));
    QString mount;
    EXPECT_TRUE(ShortestMountPath(QStringLiteral("/dev/vdb1"), mount));
    // /srv/data/long comes first in the table but has 14 characters against 5, so this shows that
    // length decides and not position.
    EXPECT_EQ(mount, QStringLiteral("/data"));
    EXPECT_FALSE(ShortestMountPath(QStringLiteral("/dev/none"), mount));
}

// A device mounted twice with the same folder is one volume; a mount that
// shows another folder of it is a volume of its own, named by its mount
// point, and so is each file system of a source name that several share
// (every tmpfs is "tmpfs"). A mount point in the snapshot set stands for
// the volume there.
TEST(VssWritersTest, VolumeNamesOfMounts)
{
    const TFakeMounts mounts("4 1 8:17 /sub /bind rw - ext4 /dev/vdb1 rw\n"
                             "5 1 0:23 / /run rw - tmpfs tmpfs rw\n"
                             "6 1 0:40 / /home/ann/ram rw - tmpfs tmpfs rw\n");
    // The longest mount point that contains the path wins: /home/ann/ram/x lies below both "/" and
    // /home/ann/ram and belongs to the latter. /bind/x is on /dev/vdb1 too, but that mount shows
    // the folder /sub, so the volume is called /bind.
    const struct {
        QString Path;
        QString Volume;
        QString Mount; // the mount the snapshot of Volume is taken at
    } names[] = {
        {u"/home/x"_s, u"/dev/vda1"_s, u"/"_s},
        {u"/srv/data/long/x"_s, u"/dev/vdb1"_s, u"/data"_s},
        {u"/data"_s, u"/dev/vdb1"_s, u"/data"_s},
        {u"/bind/x"_s, u"/bind"_s, u"/bind"_s},
        {u"/home/ann/ram/x"_s, u"/home/ann/ram"_s, u"/home/ann/ram"_s},
        {u"/run/x"_s, u"/run"_s, u"/run"_s},
    };
    for (const auto &k : names) {
        QString name;
        EXPECT_TRUE(VolumeNameForPath(k.Path, name)) << k.Path.toStdString();
        EXPECT_EQ(name, k.Volume) << k.Path.toStdString();
        QString mount;
        // The name just found is fed back in: whatever VolumeNameForPath returns must lead to a
        // mount again, also when it is a mount point and not a device.
        EXPECT_TRUE(ShortestMountPath(name, mount)) << k.Path.toStdString();
        EXPECT_EQ(mount, k.Mount) << k.Path.toStdString();
    }
    // "tmpfs" names no one file system.
    QString mount;
    EXPECT_FALSE(ShortestMountPath(u"tmpfs"_s, mount)) << mount.toStdString();
    // An entry may be a device in any case or a mount point with or without a final slash. /home
    // lies on /dev/vda1 but is no mount point, so it does not stand for that volume.
    const struct {
        QString Volume;
        QString Entry;
        bool Same;
    } same[] = {
        {u"/dev/vda1"_s, u"/DEV/VDA1"_s, true}, {u"/dev/vda1"_s, u"/"_s, true},
        {u"/dev/vdb1"_s, u"/srv/data/long"_s, true}, {u"/bind"_s, u"/bind/"_s, true},
        {u"/dev/vdb1"_s, u"/bind"_s, false},     {u"/dev/vda1"_s, u"/home"_s, false},
    };
    for (const auto &k : same)
        EXPECT_EQ(SameVolume(k.Volume, k.Entry), k.Same) << k.Volume.toStdString() << " " << k.Entry.toStdString();
}

// Returns the service along with the writers, so that a test can compare the flags on the writers
// with what was really added to the service.
struct TSelection {
    TVssWriterList Writers;
    std::shared_ptr<IVssBackupComponents> Service;
};

// Runs the whole selection through the service (which checks every added
// component against the gathered metadata).
TSelection Select(const std::vector<TWriterDesc> &descs, const QStringList &volumes, const QStringList *excluded,
                  const QStringList *included)
{
    TSelection s;
    s.Service = NewSnapshotBackupComponents();
    std::shared_ptr<IVssAsync> async;
    EXPECT_EQ(s.Service->InitializeForBackup(), S_OK);
    // Must come before the selection, as the service refuses components it has not seen in
    // gathered metadata.
    EXPECT_EQ(s.Service->GatherWriterMetadata(async), S_OK);
    // These are the test's own objects. They match the service's metadata because the callers
    // install the same descs with TScopedService first.
    s.Writers = BuildWriters(descs);
    gLog.clear();
    // Throws EOleSysError when an inclusion entry fails. The caller then gets no TSelection, but
    // gLog keeps the lines written up to that point.
    SelectComponentsForBackup(s.Writers, volumes, excluded, included, false, *s.Service, kLog);
    return s;
}

TEST(VssWritersTest, SelectionKeepsOnlyTopmostIncludableComponents)
{
    const TFakeMounts mounts;
    const std::vector<TWriterDesc> descs = {
        Writer(1, QStringLiteral("Db"), {Component(QString(), QStringLiteral("a"), true),
                                         Component(QStringLiteral("a"), QStringLiteral("b"), true)}),
        Writer(2, QStringLiteral("Empty"), {}),
    };
    // No provider is needed here: the selection asks the service about writers and components but
    // takes no snapshot.
    const TScopedService service({}, descs);
    const TSelection s = Select(descs, {QStringLiteral("/dev/vda1")}, nullptr, nullptr);
    // "\a" is an ancestor of "\a\b" and both could be included, so the parent is added and the
    // child is covered by it. Adding both would name the same data twice.
    EXPECT_TRUE(Comp(s.Writers, 0, 0).IsTopLevel);
    EXPECT_FALSE(Comp(s.Writers, 0, 1).IsTopLevel);
    EXPECT_TRUE(Comp(s.Writers, 0, 0).IsExplicitlyIncluded);
    EXPECT_FALSE(Comp(s.Writers, 0, 1).IsExplicitlyIncluded);
    EXPECT_TRUE(s.Writers[1]->IsExcluded);
    EXPECT_TRUE(gLog.contains(QStringLiteral("- Excluding writer \"Empty\" since it has no selected components for restore.")));
    // The filtered list must equal one single line, which also rules out an entry for the child.
    EXPECT_EQ(gLog.filter(QStringLiteral("Add component")), QStringList({QStringLiteral("  - Add component \\a")}));
    uint32_t writers = 0;
    EXPECT_EQ(s.Service->GetWriterComponentsCount(writers), S_OK);
    // Counts writers with added components: Db is there, while Empty was excluded and leaves no
    // trace in the service.
    EXPECT_EQ(writers, 1u);
}

TEST(VssWritersTest, ComponentOutsideTheSetExcludesItsAncestorsAndItsWriter)
{
    const TFakeMounts mounts;
    // The exclusion travels upwards. "\a\b" needs /dev/vdb1, which is not in the set, so it drops
    // out; its parent "\a" then has an excluded descendant; and as "\a" is top-level and not
    // selectable, the whole writer goes.
    const std::vector<TWriterDesc> descs = {
        Writer(1, QStringLiteral("Db"), {Component(QString(), QStringLiteral("a"), false),
                                         Component(QStringLiteral("a"), QStringLiteral("b"), true, QStringLiteral("/data/x")),
                                         Component(QString(), QStringLiteral("c"), true)}),
    };
    const TScopedService service({}, descs);
    const TSelection s = Select(descs, {QStringLiteral("/dev/vda1")}, nullptr, nullptr);
    EXPECT_TRUE(Comp(s.Writers, 0, 1).IsExcluded);
    EXPECT_TRUE(Comp(s.Writers, 0, 0).IsExcluded);
    // "\c" is fine by itself and keeps its flag clear. It is still not added, because its writer
    // is excluded; code that reads the component flag must check the writer's as well.
    EXPECT_FALSE(Comp(s.Writers, 0, 2).IsExcluded);
    EXPECT_TRUE(s.Writers[0]->IsExcluded);
    // The first line names the volume by its mount point "/data" and not by the device, which is
    // the form a user can act on.
    const QStringList expected = {
        QStringLiteral("    Component \"\\a\\b\" from writer \"Db\" is excluded from backup (it requires \"/data\" in the shadow set)"),
        QStringLiteral("- Component \"\\a\" from writer \"Db\" is excluded from backup (it has an excluded descendent: b)"),
        QStringLiteral("- The writer \"Db\" is now entirely excluded from the backup:"),
        QStringLiteral("  (the top-level non-selectable component \"\\a\" is an excluded component)"),
    };
    for (const QString &line : expected)
        EXPECT_TRUE(gLog.contains(line)) << line.toStdString() << "\n" << gLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(gLog.filter(QStringLiteral("Add component")).isEmpty());
}

TEST(VssWritersTest, ExclusionAndInclusionLists)
{
    const TFakeMounts mounts;
    const std::vector<TWriterDesc> descs = {
        Writer(1, QStringLiteral("Db"), {Component(QString(), QStringLiteral("a"), true),
                                         Component(QStringLiteral("a"), QStringLiteral("b"), false),
                                         Component(QString(), QStringLiteral("c"), true)}),
        Writer(2, QStringLiteral("Mail"), {Component(QString(), QStringLiteral("m"), true)}),
    };
    const TScopedService service({}, descs);
    // Mail is Writer(2), so its instance id is Id(102). The lower case shows that ids in the list
    // are compared without regard to case.
    const QString mailInstance = GuidToString(Id(102)).toLower();
    // An entry is either a component, written as writer name, colon and full path, or a whole
    // writer, given here by its instance id.
    const QStringList excluded = {QStringLiteral("db:\\A"), mailInstance};
    const QStringList volumes = {QStringLiteral("/dev/vda1")};

    // With "\a" and Mail excluded, just "Db:\c" can be satisfied. The texts differ on purpose of
    // the check: the child "\a\b" is reported as not included, the excluded "\a" itself as not
    // found in the list, and a bare writer name asks for the complete writer.
    const struct {
        QString Entry;
        QString Error; // empty: passes
    } cases[] = {
        {QStringLiteral("Db:\\c"), QString()},
        {QStringLiteral("Db"), QStringLiteral("ERROR : The writer \"Db\" has components not included in the backup! Aborting backup ...")},
        {QStringLiteral("Db:\\a\\b"), QStringLiteral("ERROR : The component \"Db:\\a\\b\" was not included in the backup! Aborting backup ...")},
        {QStringLiteral("Db:\\a"), QStringLiteral("ERROR : The component \"Db:\\a\" was not found in the writer components list! Aborting backup ...")},
        {QStringLiteral("Mail"), QStringLiteral("ERROR : The writer \"Mail\" was not included in the backup! Aborting backup ...")},
        {QStringLiteral("Nobody"), QStringLiteral("ERROR : The writer \"Nobody\" was not found! Aborting backup ...")},
    };
    for (const auto &c : cases) {
        const QStringList included = {c.Entry};
        try {
            const TSelection s = Select(descs, volumes, &excluded, &included);
            // Reached when the selection did not throw, so an entry that should have failed is
            // caught here; the handler makes the opposite check for the entry that should pass.
            EXPECT_TRUE(c.Error.isEmpty()) << c.Entry.toStdString();
            EXPECT_TRUE(gLog.contains(QStringLiteral(" - The component \"Db:\\c\" is selected")));
            EXPECT_TRUE(s.Writers[1]->IsExcluded);
            EXPECT_TRUE(Comp(s.Writers, 0, 0).IsExcluded);
            EXPECT_TRUE(gLog.contains(QStringLiteral("- Component \"\\a\" from writer \"Db\" is explicitly excluded from backup")));
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), E_INVALIDARG);
            EXPECT_FALSE(c.Error.isEmpty()) << c.Entry.toStdString();
            EXPECT_TRUE(gLog.contains(c.Error)) << c.Entry.toStdString() << "\n" << gLog.join(QLatin1Char('\n')).toStdString();
            // Nothing was added after a failed verification.
            EXPECT_TRUE(gLog.filter(QStringLiteral("Add component")).isEmpty());
        }
    }
}

TEST(VssWritersTest, PrintListsWriterAndComponent)
{
    const TFakeMounts mounts;
    const TVssWriterList w = BuildWriters({Writer(1, QStringLiteral("Db"), {Component(QStringLiteral("a"), QStringLiteral("b"), true)})});
    gLog.clear();
    ListWriterMetadata(w, true, kLog);
    // Guards the two direct index accesses below, which are not checked in a release build of Qt.
    ASSERT_GE(gLog.size(), 3);
    EXPECT_EQ(gLog[0], QStringLiteral("Listing writer metadata ..."));
    // A writer's heading is one log entry with line breaks inside it, so the parts are searched
    // within gLog[1] and not as entries of their own.
    EXPECT_TRUE(gLog[1].startsWith(QStringLiteral("\r\n* WRITER \"Db\"\r\n    - WriterId   = {00000001-1111-2222")));
    // Writer() sets no restore method, so this is the default of the description.
    EXPECT_TRUE(gLog[1].contains(QStringLiteral("    - Restore method = VSS_RME_RESTORE_IF_CAN_REPLACE\r\n")));
    EXPECT_TRUE(gLog.contains(QStringLiteral("      - File List : Path = /home/db, Filespec = * Recursive : Yes")));
    // The volume is followed by its shortest mount point in brackets: /home/db lies on /dev/vda1,
    // which is mounted at "/".
    EXPECT_TRUE(gLog.contains(QStringLiteral("          - /dev/vda1 [/]")));
    // A number outside the enumeration must give a text too, as the value comes from metadata.
    EXPECT_EQ(TVssWriter::GetStringFromRestoreMethod(VSS_RESTOREMETHOD_ENUM(9)), QStringLiteral("Undefined"));
    EXPECT_EQ(TVssWriter::GetStringFromRestoreConditions(VSS_WRE_NEVER), QStringLiteral("VSS_WRE_NEVER"));
    EXPECT_EQ(TVssComponent::GetStringFromComponentType(VSS_CT_UNDEFINED), QStringLiteral("Unknown constant"));
}

// ---- The service with the test provider ----

class SnapshotServiceTest : public ::testing::Test {
protected:
    // Builds a tree of four entries (a.txt, link, sub and sub/b.txt) and declares its folder to be
    // the mount point of /dev/vdc1. VolumesTheServiceRefuses relies on that number being above its
    // limit of 2.
    void SetUp() override
    {
        FSource = MakeTempDir(QStringLiteral("source"));
        FStore = MakeTempDir(QStringLiteral("store"));
        QDir().mkpath(FSource + QStringLiteral("/sub"));
        WriteBytes(FSource + QStringLiteral("/a.txt"), "alpha");
        WriteBytes(FSource + QStringLiteral("/sub/b.txt"), "beta");
        // The target is relative, so in a copy of the tree the link leads to the a.txt of the copy
        // and not back to the live file.
        ASSERT_EQ(symlink("a.txt", QFile::encodeName(FSource + QStringLiteral("/link")).constData()), 0);
        // The folder name goes into the line unescaped. Blanks separate the fields there, so the
        // name must not contain one.
        FMounts = std::make_unique<TFakeMounts>("9 1 8:33 / " + QFile::encodeName(FSource) + " rw - ext4 /dev/vdc1 rw\n");
    }

    // Returns components with a set already open, so a test goes straight to AddToSnapshotSet. The
    // context is set before the set is started, and 0 means that SetContext is not called.
    std::shared_ptr<IVssBackupComponents> Start(int32_t context = 0)
    {
        std::shared_ptr<IVssBackupComponents> c;
        EXPECT_EQ(CreateVssBackupComponents(c), S_OK);
        EXPECT_EQ(c->InitializeForBackup(), S_OK);
        if (context) {
            EXPECT_EQ(c->SetContext(context), S_OK);
        }
        EXPECT_EQ(c->SetBackupState(true, false, VSS_BT_COPY), S_OK);
        VSS_ID set;
        EXPECT_EQ(c->StartSnapshotSet(set), S_OK);
        return c;
    }

    // The outcome of the set is in the status of the asynchronous object: DoSnapshotSet and Wait
    // are expected to give S_OK even when the set fails, as in SetThatFailsKeepsNothing. Callers
    // must therefore compare the returned value with VSS_S_ASYNC_FINISHED.
    static HRESULT Finish(IVssBackupComponents &c)
    {
        std::shared_ptr<IVssAsync> async;
        EXPECT_EQ(c.DoSnapshotSet(async), S_OK);
        EXPECT_EQ(async->Wait(), S_OK);
        HRESULT result = S_OK;
        EXPECT_EQ(async->QueryStatus(result), S_OK);
        return result;
    }

    QString FSource, FStore;
    // A pointer, so that a test can replace the table halfway. It has to be reset before the new
    // one is made.
    std::unique_ptr<TFakeMounts> FMounts;
};

TEST_F(SnapshotServiceTest, FrozenCopyStaysWhenTheSourceChanges)
{
    const TScopedService service({NewTestSnapshotProvider(FStore)});
    ASSERT_TRUE(IsVssApiLoaded());
    // Declared outside the block because the path is needed after the components object is gone.
    QString root;
    {
        auto c = Start();
        VSS_ID snap;
        ASSERT_EQ(c->AddToSnapshotSet(QStringLiteral("/dev/vdc1"), GUID_NULL, snap), S_OK);
        ASSERT_EQ(Finish(*c), VSS_S_ASYNC_FINISHED);
        VSS_SNAPSHOT_PROP prop;
        ASSERT_EQ(c->GetSnapshotProperties(snap, prop), S_OK);
        root = prop.m_pwszSnapshotDeviceObject;
        EXPECT_EQ(prop.m_pwszOriginalVolumeName, QStringLiteral("/dev/vdc1"));
        EXPECT_TRUE(root.startsWith(FStore + QLatin1Char('/')));

        // Changes, removes and adds a file, the three ways in which a copy that still shares
        // something with the source would give itself away.
        WriteBytes(FSource + QStringLiteral("/a.txt"), "changed");
        QFile::remove(FSource + QStringLiteral("/sub/b.txt"));
        WriteBytes(FSource + QStringLiteral("/new.txt"), "new");

        EXPECT_EQ(ReadBytes(root + QStringLiteral("/a.txt")), "alpha");
        EXPECT_EQ(ReadBytes(root + QStringLiteral("/sub/b.txt")), "beta");
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/new.txt")));
        // The link must resolve inside the snapshot, or a backup would read the changed live file
        // through it.
        EXPECT_EQ(QFileInfo(root + QStringLiteral("/link")).symLinkTarget(), root + QStringLiteral("/a.txt"));
        // Permission bits do not bind root, so the check has a meaning only for an ordinary user
        // and passes for root in either case.
        EXPECT_FALSE(QFileInfo(root + QStringLiteral("/a.txt")).isWritable() && geteuid() != 0);

        std::shared_ptr<IVssEnumObject> list;
        ASSERT_EQ(c->Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, list), S_OK);
        VSS_OBJECT_PROP obj;
        uint32_t fetched = 0;
        EXPECT_EQ(list->Next(1, &obj, fetched), S_OK);
        EXPECT_EQ(obj.Snap.m_SnapshotId, snap);
        // The end of the list is S_FALSE with a count of 0, which is not an error code; a loop
        // over the list has to test for it.
        EXPECT_EQ(list->Next(1, &obj, fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
    }
    // A snapshot of context 0 ends with the object that made it.
    EXPECT_FALSE(QFileInfo::exists(root));
    auto c = Start();
    std::shared_ptr<IVssEnumObject> list;
    // A query that finds nothing answers S_FALSE as well. The new object would also find a record
    // that had been left behind.
    EXPECT_EQ(c->Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, list), S_FALSE);
}

TEST_F(SnapshotServiceTest, PersistentSnapshotStaysUntilDeleted)
{
    const TScopedService service({NewTestSnapshotProvider(FStore)});
    // Carries the id out of the block whose end releases the object that made the snapshot.
    VSS_ID snap;
    {
        auto c = Start(int32_t(VSS_CTX_CLIENT_ACCESSIBLE));
        ASSERT_EQ(c->AddToSnapshotSet(FSource, GUID_NULL, snap), S_OK); // a mount point names its volume too
        ASSERT_EQ(Finish(*c), VSS_S_ASYNC_FINISHED);
    }
    auto c = Start();
    VSS_SNAPSHOT_PROP prop;
    // Another object finds the snapshot by its id alone, so the knowledge of it must have been
    // stored outside the first one.
    ASSERT_EQ(c->GetSnapshotProperties(snap, prop), S_OK);
    EXPECT_EQ(ReadBytes(prop.m_pwszSnapshotDeviceObject + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(uint32_t(prop.m_lSnapshotAttributes) & VSS_VOLSNAP_ATTR_PERSISTENT, VSS_VOLSNAP_ATTR_PERSISTENT);
    int32_t deleted = 0;
    VSS_ID failed;
    EXPECT_EQ(c->DeleteSnapshots(snap, VSS_OBJECT_SNAPSHOT, false, deleted, failed), S_OK);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(QFileInfo::exists(prop.m_pwszSnapshotDeviceObject));
    // Both the record and the files are gone, so asking for the snapshot or deleting it a second
    // time gives the same "not found" and no success.
    EXPECT_EQ(c->GetSnapshotProperties(snap, prop), VSS_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(c->DeleteSnapshots(snap, VSS_OBJECT_SNAPSHOT, false, deleted, failed), VSS_E_OBJECT_NOT_FOUND);
}

// Snapshots are recorded below $XDG_STATE_HOME only when it is an absolute
// path; a relative one is invalid and would scatter the record over
// whatever folder the process runs in.
TEST_F(SnapshotServiceTest, RegistryLiesBelowAnAbsoluteStateHomeOnly)
{
    // An empty folder used as the current one, so that a record written by a relative path would
    // become visible there.
    const QString work = MakeTempDir(QStringLiteral("work"));
    const QString own = MakeTempDir(QStringLiteral("state"));
    const QString fallback = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state/velkor/snapshots.json");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // "state" would be a usable folder name, yet it must lead to the fallback just like an empty
    // or an unset variable. nullptr stands for unset, which differs from "".
    const struct {
        const char *Name;
        TEnvValue StateHome;
        QString Registry;
    } cases[] = {
        {"absolute", own, own + QStringLiteral("/velkor/snapshots.json")},
        {"relative", "state", fallback},
        {"empty", "", fallback},
        {"unset", nullptr, fallback},
    };
    const TScopedService service({NewTestSnapshotProvider(FStore)});
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.Name);
        // Three of the cases share the fallback path, so the record of the case before is taken
        // away first.
        QFile::remove(cs.Registry);
        const TScopedEnv env({{"XDG_STATE_HOME", cs.StateHome}});
        // Declared after env and therefore released before it, so the components see the same
        // state folder until their end.
        auto c = Start(int32_t(VSS_CTX_CLIENT_ACCESSIBLE));
        VSS_ID snap;
        ASSERT_EQ(c->AddToSnapshotSet(FSource, GUID_NULL, snap), S_OK);
        ASSERT_EQ(Finish(*c), VSS_S_ASYNC_FINISHED);
        EXPECT_TRUE(ReadBytes(cs.Registry).contains(GuidToString(snap).toUtf8()));
        // With the relative value taken at its word, a folder "state" would have appeared here.
        EXPECT_TRUE(QDir(work).isEmpty());
        int32_t deleted = 0;
        VSS_ID failed;
        // A persistent snapshot outlives its object, so it is deleted by hand; the next case then
        // starts without it.
        EXPECT_EQ(c->DeleteSnapshots(snap, VSS_OBJECT_SNAPSHOT, false, deleted, failed), S_OK);
    }
    QDir::setCurrent(cwd);
}

TEST_F(SnapshotServiceTest, SnapshotOfAnEndedProcessIsDeletedLater)
{
    const TScopedService service({NewTestSnapshotProvider(FStore)});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends without releasing its backup components, as after a crash.
        auto c = Start();
        VSS_ID snap;
        const bool made = c->AddToSnapshotSet(QStringLiteral("/dev/vdc1"), GUID_NULL, snap) == S_OK
            && Finish(*c) == VSS_S_ASYNC_FINISHED;
        // _exit runs no destructors and no exit handlers, so the snapshot stays behind and the
        // child does not clean up what belongs to the parent. The exit code carries the result,
        // since a test failure noted in the child would not reach the parent.
        _exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Counts the folders in the store anew at each call, one for each snapshot the provider keeps
    // there.
    const auto entries = [&] { return QDir(FStore).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    // Proves that the snapshot did survive its process; otherwise the 0 below would say nothing.
    ASSERT_EQ(entries(), 1);
    // Building the object is enough to clear away what the ended process left, as the count is
    // taken before InitializeForBackup.
    auto c = NewSnapshotBackupComponents();
    EXPECT_EQ(entries(), 0);
    ASSERT_EQ(c->InitializeForBackup(), S_OK);
    std::shared_ptr<IVssEnumObject> list;
    EXPECT_EQ(c->Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, list), S_FALSE);
}

TEST_F(SnapshotServiceTest, VolumesTheServiceRefuses)
{
    // The provider takes trees of at most 2 entries; the source has 4.
    const TScopedService service({NewTestSnapshotProvider(FStore, 2)});
    // One open set serves the three refusals, which shows that a refused volume does not end the
    // set.
    auto c = Start();
    VSS_ID snap;
    const struct {
        QString Volume;
        HRESULT Result;
    } cases[] = {
        {QStringLiteral("/dev/vdc1"), VSS_E_VOLUME_NOT_SUPPORTED},
        {QString(), VSS_E_OBJECT_NOT_FOUND}, // a drive without volume
        {QStringLiteral("/dev/none"), VSS_E_OBJECT_NOT_FOUND},
    };
    for (const auto &cs : cases)
        EXPECT_EQ(c->AddToSnapshotSet(cs.Volume, GUID_NULL, snap), cs.Result) << cs.Volume.toStdString();
    // Nothing was added: the set cannot be taken.
    std::shared_ptr<IVssAsync> async;
    // Unlike a failure while the set is taken, this one is returned by DoSnapshotSet itself, so
    // Finish cannot be used here.
    EXPECT_EQ(c->DoSnapshotSet(async), VSS_E_BAD_STATE);
}

// A set that cannot be taken whole keeps none of its snapshots.
TEST_F(SnapshotServiceTest, SetThatFailsKeepsNothing)
{
    const QString other = MakeTempDir(QStringLiteral("other"));
    // The old table must go first. A plain assignment would build the new one and then destroy the
    // old one, whose destructor clears the hook that the new one has just set.
    FMounts.reset();
    FMounts = std::make_unique<TFakeMounts>("9 1 8:33 / " + QFile::encodeName(FSource)
                                            + " rw - ext4 /dev/vdc1 rw\n10 1 8:49 / " + QFile::encodeName(other)
                                            + " rw - ext4 /dev/vdd1 rw\n");
    // A regular file where a folder is needed: nothing can be created below it, not even by root,
    // whom missing permissions would not stop.
    const QString blocker = MakeTempDir(QStringLiteral("state")) + QStringLiteral("/file");
    WriteBytes(blocker, "x");
    // The two cases fail at different points, one while the volumes are copied and one where the
    // persistent snapshots are to be recorded. Both must undo what was already made.
    const struct {
        const char *Name;
        int32_t Context;
        bool LoseSecondVolume;
        QString StateHome;
        HRESULT Result;
    } cases[] = {
        {"second volume gone", 0, true, QString(), VSS_E_OBJECT_NOT_FOUND},
        {"registry not writable", int32_t(VSS_CTX_CLIENT_ACCESSIBLE), false, blocker + QStringLiteral("/state"),
         E_ACCESSDENIED},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.Name);
        // The first case removes this folder, so it is built again for each one.
        QDir().mkpath(other);
        WriteBytes(other + QStringLiteral("/c.txt"), "gamma");
        const TScopedService service({NewTestSnapshotProvider(FStore)});
        const TScopedEnv env({{"XDG_STATE_HOME", cs.StateHome}});
        auto c = Start(cs.Context);
        VSS_ID first, second;
        ASSERT_EQ(c->AddToSnapshotSet(QStringLiteral("/dev/vdc1"), GUID_NULL, first), S_OK);
        ASSERT_EQ(c->AddToSnapshotSet(QStringLiteral("/dev/vdd1"), GUID_NULL, second), S_OK);
        if (cs.LoseSecondVolume) {
            // Comes after both volumes were accepted, so the loss is noticed when the set is taken
            // and not when the volume is added.
            ASSERT_TRUE(QDir(other).removeRecursively());
        }
        EXPECT_EQ(Finish(*c), cs.Result);
        // The copy of the first volume must be gone as well, although nothing was wrong with that
        // volume.
        EXPECT_TRUE(QDir(FStore).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        VSS_SNAPSHOT_PROP prop;
        EXPECT_EQ(c->GetSnapshotProperties(first, prop), VSS_E_OBJECT_NOT_FOUND);
    }
}

TEST_F(SnapshotServiceTest, OneSetAtATimeAndTheDocument)
{
    const std::vector<TWriterDesc> writers = {
        Writer(1, QStringLiteral("Db"), {Component(QString(), QStringLiteral("a"), true)})};
    const TScopedService service({NewTestSnapshotProvider(FStore)}, writers);
    auto c = Start();
    VSS_ID set, snap;
    // Start has already opened a set, and an object holds one at a time.
    EXPECT_EQ(c->StartSnapshotSet(set), VSS_E_SNAPSHOT_SET_IN_PROGRESS);
    ASSERT_EQ(c->AddToSnapshotSet(QStringLiteral("/dev/vdc1"), GUID_NULL, snap), S_OK);
    // The folder is the mount point of /dev/vdc1, so this is the same volume under its other name.
    // Duplicates are found by volume and not by the text passed in.
    EXPECT_EQ(c->AddToSnapshotSet(FSource, GUID_NULL, snap), VSS_E_OBJECT_ALREADY_EXISTS);
    std::shared_ptr<IVssAsync> async;
    ASSERT_EQ(c->GatherWriterMetadata(async), S_OK);
    // The writer exists but has no component "zz"; the check against the gathered metadata covers
    // the component too.
    EXPECT_EQ(c->AddComponent(Id(101), Id(1), VSS_CT_FILEGROUP, QString(), QStringLiteral("zz")), VSS_E_OBJECT_NOT_FOUND);
    ASSERT_EQ(c->AddComponent(Id(101), Id(1), VSS_CT_FILEGROUP, QString(), QStringLiteral("a")), S_OK);
    ASSERT_EQ(Finish(*c), VSS_S_ASYNC_FINISHED);
    EXPECT_EQ(c->StartSnapshotSet(set), S_OK); // the next set may begin

    // Comes after the set is done and before SaveAsXML, so that the document can hold the outcome
    // of the component.
    ASSERT_EQ(c->SetBackupSucceeded(Id(101), Id(1), VSS_CT_FILEGROUP, QString(), QStringLiteral("a"), true), S_OK);
    QString xml;
    ASSERT_EQ(c->SaveAsXML(xml), S_OK);
    // A fresh object that knows just the text, so the writer counted below must have come through
    // the document.
    auto restore = NewSnapshotBackupComponents();
    ASSERT_EQ(restore->InitializeForRestore(xml), S_OK);
    uint32_t count = 0;
    EXPECT_EQ(restore->GetWriterComponentsCount(count), S_OK);
    EXPECT_EQ(count, 1u);
    // Well-formed XML is not enough: a document with a foreign root element is refused.
    EXPECT_EQ(NewSnapshotBackupComponents()->InitializeForRestore(QStringLiteral("<x/>")), VSS_E_INVALID_XML_DOCUMENT);
}

// ---- btrfs and LVM ----

TEST(SnapshotProviderArgsTest, BtrfsAndLvmCommands)
{
    const VSS_ID id(0xAB12CD34, 0xEF56, 0x0A1B, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39);
    // The folder name is the id in lower case without braces, below a hidden folder of the
    // subvolume itself, as btrfs can take a snapshot only within the same file system.
    const QString target = BtrfsSnapshotPath(QStringLiteral("/home"), id);
    EXPECT_EQ(target, QStringLiteral("/home/.velkor-snapshots/ab12cd34-ef56-0a1b-c2d3-e4f506172839"));
    // The root mount must not lead to a double slash.
    EXPECT_EQ(BtrfsSnapshotPath(QStringLiteral("/"), id), QStringLiteral("/.velkor-snapshots/ab12cd34-ef56-0a1b-c2d3-e4f506172839"));
    EXPECT_EQ(BtrfsSnapshotArgs(QStringLiteral("/home"), target),
              QStringList({u"subvolume"_s, u"snapshot"_s, u"-r"_s, u"/home"_s, target}));
    EXPECT_EQ(BtrfsListNestedArgs(QStringLiteral("/home")), QStringList({u"subvolume"_s, u"list"_s, u"-o"_s, u"/home"_s}));
    EXPECT_EQ(BtrfsDeleteArgs(target), QStringList({u"subvolume"_s, u"delete"_s, target}));

    const QString ownSnap = QStringLiteral("ID 260 gen 12 top level 257 path @home/.velkor-snapshots/1234\n");
    const QString nested = QStringLiteral("ID 261 gen 13 top level 257 path @home/projects/build\n");
    // The tool prints paths from the top of the file system, so "@home/..." is compared with the
    // root "/@home". Entries in the snapshot folder directly below that root are our own and do
    // not count; the same folder name deeper down, at @home/x, does. A path may also begin with
    // "<FS_TREE>/". Nested subvolumes matter because a btrfs snapshot leaves their contents out.
    const struct {
        QString Output, FsRoot;
        bool Nested;
    } lists[] = {
        {QString(), QStringLiteral("/@home"), false},
        {ownSnap, QStringLiteral("/@home"), false},
        {QStringLiteral("ID 260 gen 12 top level 5 path .velkor-snapshots/1234\n"), QStringLiteral("/"), false},
        {ownSnap + nested, QStringLiteral("/@home"), true},
        {QStringLiteral("ID 262 gen 9 top level 257 path @home/x/.velkor-snapshots/1\n"), QStringLiteral("/@home"), true},
        {QStringLiteral("ID 263 gen 9 top level 5 path <FS_TREE>/var/lib/machines\n"), QStringLiteral("/"), true},
    };
    for (const auto &l : lists)
        EXPECT_EQ(BtrfsHasNestedSubvolumes(l.Output, l.FsRoot), l.Nested) << l.Output.toStdString();

    QString vg, lv, attr;
    // The tool indents its line and ends it with a line break, so the fields are split at blanks
    // and not at fixed columns. A line without fields is a failure.
    EXPECT_TRUE(ParseLvmQuery(QStringLiteral("  vg0 home -wi-ao----\n"), vg, lv, attr));
    EXPECT_EQ(QStringList({vg, lv, attr}), QStringList({u"vg0"_s, u"home"_s, u"-wi-ao----"_s}));
    EXPECT_FALSE(ParseLvmQuery(QStringLiteral("\n"), vg, lv, attr));
    const QString snap = LvmSnapshotName(id);
    EXPECT_EQ(snap, QStringLiteral("velkor-snap-ab12cd34ef560a1bc2d3e4f506172839"));
    // With false the snapshot gets room of its own, a fifth of the origin, to hold the changed
    // blocks.
    EXPECT_EQ(LvmCreateArgs(QStringLiteral("vg0"), QStringLiteral("home"), snap, false),
              QStringList({u"--snapshot"_s, u"--extents"_s, u"20%ORIGIN"_s, u"--name"_s, snap, u"vg0/home"_s}));
    // With true no size is given, from which lvcreate makes a thin snapshot of a thin volume. Such
    // snapshots are marked to be skipped at activation by default; the option turns this off, so
    // that the device is there to be mounted.
    EXPECT_EQ(LvmCreateArgs(QStringLiteral("vg0"), QStringLiteral("home"), snap, true),
              QStringList({u"--snapshot"_s, u"--setactivationskip"_s, u"n"_s, u"--name"_s, snap, u"vg0/home"_s}));
    // The snapshot has the same file system UUID as its origin, and XFS refuses to mount a second
    // one with that UUID unless told nouuid. ext4 has no such option.
    EXPECT_EQ(LvmMountArgs(QStringLiteral("/dev/vg0/s"), QStringLiteral("/run/x"), QStringLiteral("xfs")),
              QStringList({u"-o"_s, u"ro,nouuid"_s, u"/dev/vg0/s"_s, u"/run/x"_s}));
    EXPECT_EQ(LvmMountArgs(QStringLiteral("/dev/vg0/s"), QStringLiteral("/run/x"), QStringLiteral("ext4")),
              QStringList({u"-o"_s, u"ro"_s, u"/dev/vg0/s"_s, u"/run/x"_s}));
    EXPECT_EQ(LvmRemoveArgs(QStringLiteral("vg0"), snap), QStringList({u"--yes"_s, u"--force"_s, u"vg0/"_s + snap}));
    EXPECT_EQ(LvmSnapshotRoot(QStringLiteral("/run/x"), QStringLiteral("/")), QStringLiteral("/run/x"));
    // When the mount shows a folder of the file system, the snapshot device still holds the whole
    // of it, so the folder is appended; for "/" nothing is added.
    EXPECT_EQ(LvmSnapshotRoot(QStringLiteral("/run/x"), QStringLiteral("/srv/web")), QStringLiteral("/run/x/srv/web"));
    TScopedEnv env{{"XDG_RUNTIME_DIR", nullptr}};
    EXPECT_EQ(LvmMountFolder(id), QStringLiteral("/run/velkor-snapshots/ab12cd34-ef56-0a1b-c2d3-e4f506172839"));
}

// The real tools need root and a btrfs file system: a small one on a loop
// device, where the tools and loop devices are there.
class RealBtrfsTest : public ::testing::Test {
protected:
    // False covers a program that did not start, ran over 60 seconds, crashed or returned a code
    // other than 0. The output is trimmed because the name of the loop device is passed on as an
    // argument and losetup ends it with a line break.
    static bool Run(const QString &program, const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return false;
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitCode() == 0;
    }

    // Each skip returns at once and leaves the test body out, but TearDown still runs. FLoop
    // therefore has to be empty whenever there is nothing to undo.
    void SetUp() override
    {
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("btrfs")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty())
            GTEST_SKIP() << "needs root, btrfs-progs and losetup";
        const QString dir = MakeTempDir(QStringLiteral("btrfs"));
        const QString image = dir + QStringLiteral("/fs.img");
        FMount = dir + QStringLiteral("/mnt");
        QDir().mkpath(FMount);
        QFile f(image);
        // 300 << 20 is 314572800 bytes, that is 300 MiB. The resize sets the length without
        // writing data.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(300LL << 20))
            GTEST_SKIP() << "no room for an image";
        f.close();
        if (!Run(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), image})
            || !Run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &FLoop))
            GTEST_SKIP() << "no loop device";
        if (!Run(QStringLiteral("mount"), {FLoop, FMount})) {
            Run(QStringLiteral("losetup"), {QStringLiteral("-d"), FLoop});
            // Tells TearDown that the device is already detached and nothing is mounted.
            FLoop.clear();
            GTEST_SKIP() << "cannot mount";
        }
    }

    void TearDown() override
    {
        if (FLoop.isEmpty())
            return;
        // The mounted file system keeps the loop device in use, so it is unmounted before the
        // device is detached.
        Run(QStringLiteral("umount"), {FMount});
        Run(QStringLiteral("losetup"), {QStringLiteral("-d"), FLoop});
    }

    // Takes a set with the one volume FMount and returns its snapshot id. When a refusal is
    // expected it stops after the add, so the set stays open and the id names no snapshot.
    VSS_ID Snapshot(IVssBackupComponents &c, HRESULT expectedAdd = S_OK)
    {
        VSS_ID set, snap;
        EXPECT_EQ(c.StartSnapshotSet(set), S_OK);
        EXPECT_EQ(c.AddToSnapshotSet(FMount, GUID_NULL, snap), expectedAdd);
        if (expectedAdd != S_OK)
            return snap;
        std::shared_ptr<IVssAsync> async;
        EXPECT_EQ(c.DoSnapshotSet(async), S_OK);
        HRESULT result = S_OK;
        // Asks without waiting first, so it counts on the set being finished when DoSnapshotSet
        // returns.
        async->QueryStatus(result);
        EXPECT_EQ(result, VSS_S_ASYNC_FINISHED);
        return snap;
    }

    QString FMount, FLoop;
};

TEST_F(RealBtrfsTest, ReadOnlySnapshotAndNestedSubvolumes)
{
    WriteBytes(FMount + QStringLiteral("/probe.txt"), "before");
    const TScopedService service({NewBtrfsSnapshotProvider()});
    // Stays alive to the end of the test, so that its persistent snapshot is present while the
    // second one is made.
    std::shared_ptr<IVssBackupComponents> kept;
    ASSERT_EQ(CreateVssBackupComponents(kept), S_OK);
    ASSERT_EQ(kept->InitializeForBackup(), S_OK);
    ASSERT_EQ(kept->SetContext(int32_t(VSS_CTX_CLIENT_ACCESSIBLE)), S_OK);
    const VSS_ID persistent = Snapshot(*kept);

    // Our own snapshots below the mount point are no nested subvolumes.
    std::shared_ptr<IVssBackupComponents> c;
    ASSERT_EQ(CreateVssBackupComponents(c), S_OK);
    ASSERT_EQ(c->InitializeForBackup(), S_OK);
    const VSS_ID snap = Snapshot(*c);
    VSS_SNAPSHOT_PROP prop;
    ASSERT_EQ(c->GetSnapshotProperties(snap, prop), S_OK);
    WriteBytes(FMount + QStringLiteral("/probe.txt"), "after");
    EXPECT_EQ(ReadBytes(prop.m_pwszSnapshotDeviceObject + QStringLiteral("/probe.txt")), "before");
    QFile readOnly(prop.m_pwszSnapshotDeviceObject + QStringLiteral("/probe.txt"));
    // Holds for root too, because the subvolume itself is read-only and not just the permission
    // bits of the file.
    EXPECT_FALSE(readOnly.open(QIODevice::WriteOnly | QIODevice::Append));
    // Releasing the object must delete its snapshot, as no persistent context was set for it.
    c.reset();
    EXPECT_FALSE(QFileInfo::exists(prop.m_pwszSnapshotDeviceObject));

    // From here on a snapshot of the mount would be incomplete, so the provider has to refuse the
    // volume at the add.
    ASSERT_TRUE(Run(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("create"),
                                               FMount + QStringLiteral("/nested")}));
    ASSERT_EQ(CreateVssBackupComponents(c), S_OK);
    ASSERT_EQ(c->InitializeForBackup(), S_OK);
    Snapshot(*c, VSS_E_VOLUME_NOT_SUPPORTED);

    int32_t deleted = 0;
    VSS_ID failed;
    EXPECT_EQ(kept->DeleteSnapshots(persistent, VSS_OBJECT_SNAPSHOT, false, deleted, failed), S_OK);
    EXPECT_EQ(deleted, 1);
    // With its last snapshot gone the folder that held them is removed as well, so nothing of ours
    // stays on the volume.
    EXPECT_FALSE(QFileInfo::exists(FMount + QLatin1Char('/') + QLatin1String(kBtrfsSnapshotFolder)));
}

} // namespace
} // namespace vl
