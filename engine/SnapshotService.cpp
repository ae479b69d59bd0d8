/*
 * Makes, lists and deletes read-only snapshots of volumes behind a VSS-like interface, with btrfs,
 * LVM or, for tests, a plain copy of the files. A volume is matched with a provider when it is
 * added to a set, and the provider does its work when the set is run. The records go to a JSON
 * registry; those without the persistent bit also stand in gLive and end with the object that made
 * them. gMutex guards gLive, the test overrides and this process's registry access. It is not
 * recursive, so functions that lock it must be called without it.
 */
#include "engine/SnapshotService.h"

#include "core/FileTimes.h"
#include "engine/VssWriters.h"
#include "platform/TestSwitches.h"
#include "platform/XdgDirs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace vl {

namespace {

constexpr HRESULT VSS_E_PROVIDER_NOT_REGISTERED = MakeHResult(0x80042304u);

// A caller can pass one of these ids to AddToSnapshotSet to force a provider, and each record
// stores it. Deletion finds the provider by its name instead, so the names have to stay stable as
// well.
const VSS_ID kTestProviderId{0x6A0D93B1, 0x27C4, 0x4E58, 0x9B, 0x31, 0x52, 0x8E, 0x0C, 0x7D, 0x41, 0xA2};
const VSS_ID kBtrfsProviderId{0x3F8E2C17, 0x5B90, 0x4D2A, 0x8E, 0x64, 0x1C, 0x7B, 0x93, 0xA0, 0x5D, 0x11};
const VSS_ID kLvmProviderId{0xC2B7419E, 0x0F53, 0x4A86, 0xA7, 0x1D, 0xE4, 0x28, 0x6B, 0x9C, 0x30, 0xF5};

QString IdText(const VSS_ID &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// ---- Tools ----

struct TToolResult {
    // Stays -1 when the tool is missing, does not start, times out or crashes, so callers need to
    // test for 0 only.
    int ExitCode = -1;
    QString Output;
    QString Error;
};

// The system tools live in sbin folders, which a user's search path may lack.
QString ToolPath(const QString &name)
{
    // The user's search path comes first; the sbin folders are looked at only when it has no
    // match.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

bool ToolPresent(const char *name)
{
    return !ToolPath(QString::fromLatin1(name)).isEmpty();
}

// Runs the tool and blocks until it ends. The arguments go to the program as a list with no shell
// between, so blanks or quotes in a mount point need no escaping.
TToolResult RunTool(const QString &program, const QStringList &args)
{
    TToolResult r;
    const QString path = ToolPath(program);
    if (path.isEmpty()) {
        r.Error = program + QStringLiteral(": not found");
        return r;
    }
    QProcess p;
    p.start(path, args);
    if (!p.waitForStarted()) {
        r.Error = p.errorString();
        return r;
    }
    // A tool that asks a question now reads end of input instead of waiting for an answer.
    p.closeWriteChannel();
    // The limit is 600,000 ms, ten minutes. The second wait after the kill lets the process end
    // before the QProcess object is destroyed.
    if (!p.waitForFinished(10 * 60 * 1000)) {
        p.kill();
        p.waitForFinished();
        r.Error = QStringLiteral("timed out");
        return r;
    }
    r.Output = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // The exit code means nothing after a crash, so it is replaced by -1.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}



// ---- Test provider: a frozen copy ----

bool SameDevice(const fs::path &p, dev_t dev)
{
    // lstat judges a symbolic link by where the link itself lies and not its target. An entry that
    // cannot be read counts as being on another device, so callers leave it out.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && st.st_dev == dev;
}

// Entries below root on its file system, not counting skip; stops past limit.
int CountEntries(const fs::path &root, const fs::path &skip, int limit)
{
    // Gives -1 when root cannot be read. With a limit of 100 the walk ends at the 101st entry and
    // returns 101, which is enough for the caller to see that there are too many.
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0)
        return -1;
    int n = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec)
        return -1;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return -1;
        const fs::path p = it->path();
        if (p == skip || !SameDevice(p, st.st_dev)) {
            // Without this the walk would still go down into the skipped folder or the other
            // mount, since continue only leaves out the entry itself.
            it.disable_recursion_pending();
            continue;
        }
        if (++n > limit)
            return n;
    }
    return n;
}

// Takes the write bits from a finished copy, or gives them back so that it can be deleted.
void SetTreeWritable(const fs::path &root, bool writable)
{
    std::error_code ec;
    const auto apply = [&](const fs::path &p) {
        // fs::permissions follows links, so a link in the copy would change the rights of its
        // target, which may lie outside the copy.
        if (fs::is_symlink(p, ec))
            return;
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        writable ? fs::perm_options::add : fs::perm_options::remove, ec);
        if (writable)
            fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    };
    // The root is not among the entries the iterator yields, so it is handled apart, here and in
    // the other direction below.
    if (writable)
        apply(root);
    std::vector<fs::path> all;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (writable)
            apply(it->path());
        else
            all.push_back(it->path());
    }
    if (!writable) {
        // The iterator gives a folder before its content, so going backwards treats the content
        // first and each folder after it.
        for (auto p = all.rbegin(); p != all.rend(); ++p)
            apply(*p);
        apply(root);
    }
}

// Copies the tree of source (one file system) into target, keeping times.
bool CopyTree(const fs::path &source, const fs::path &target, const fs::path &skip, dev_t dev, QString &error)
{
    // Calls itself for each subfolder and stops at the first error it reports, leaving what was
    // copied so far; TTestProvider::Create removes that.
    std::error_code ec;
    fs::create_directory(target, ec);
    if (ec) {
        error = QString::fromStdString(ec.message());
        return false;
    }
    fs::directory_iterator it(source, ec), end;
    if (ec) {
        error = QString::fromStdString(source.string() + ": " + ec.message());
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            error = QString::fromStdString(ec.message());
            return false;
        }
        const fs::path p = it->path();
        // The folder that holds the copies may lie on the volume being copied; without this test
        // the copy would go on into itself.
        if (p == skip)
            continue;
        const fs::path t = target / p.filename();
        // Takes the status of the link itself, so links are copied as links and never followed
        // into a folder.
        const fs::file_status s = fs::symlink_status(p, ec);
        if (fs::is_symlink(s)) {
            fs::copy_symlink(p, t, ec);
        } else if (fs::is_directory(s)) {
            if (!SameDevice(p, dev)) {
                fs::create_directory(t, ec); // another mount: not part of this volume
            } else if (!CopyTree(p, t, skip, dev, error)) {
                return false;
            }
        } else if (fs::is_regular_file(s)) {
            fs::copy_file(p, t, fs::copy_options::none, ec);
            if (!ec)
                fs::last_write_time(t, fs::last_write_time(p, ec), ec);
        } else {
            continue; // devices, pipes and sockets are not backed up
        }
        if (ec) {
            error = QString::fromStdString(p.string() + ": " + ec.message());
            return false;
        }
    }
    // Done after the content: each new entry changes the folder's time, and a source folder
    // without the write bit would keep entries from being added.
    fs::permissions(target, fs::status(source, ec).permissions(), ec);
    fs::last_write_time(target, fs::last_write_time(source, ec), ec);
    return true;
}

// The snapshot is a read-only copy in a folder named by the snapshot id under FFolder. That path
// is also the provider data, so Delete needs nothing but the record.
class TTestProvider : public ISnapshotProvider {
public:
    TTestProvider(QString folder, int maxEntries) : FFolder(std::move(folder)), FMaxEntries(maxEntries) {}
    QString Name() const override { return QStringLiteral("test"); }
    VSS_ID ProviderId() const override { return kTestProviderId; }
    bool Available() const override { return true; }
    bool Fits(const TVolume &Volume, QString &Reason) const override
    {
        // FFolder is left out because earlier copies in it are not part of the volume. A count
        // equal to FMaxEntries still fits.
        const int n = CountEntries(Volume.MountPoint.toStdString(), FFolder.toStdString(), FMaxEntries);
        if (n < 0) {
            Reason = QStringLiteral("cannot read the volume");
            return false;
        }
        if (n > FMaxEntries) {
            Reason = QStringLiteral("too many files for a copy");
            return false;
        }
        return true;
    }
    HRESULT Create(const TVolume &Volume, TSnapshotRecord &Snapshot) override
    {
        QDir().mkpath(FFolder);
        const QString root = QDir(FFolder).filePath(IdText(Snapshot.Prop.m_SnapshotId));
        struct stat st {};
        // The device number of the mount point tells CopyTree where other mounts begin.
        if (::stat(QFile::encodeName(Volume.MountPoint).constData(), &st) != 0)
            return VSS_E_OBJECT_NOT_FOUND;
        QString error;
        if (!CopyTree(Volume.MountPoint.toStdString(), root.toStdString(), FFolder.toStdString(), st.st_dev, error)) {
            // A failed Create leaves no record, so nobody could delete the partial copy later.
            Remove(root);
            return VSS_E_PROVIDER_VETO;
        }
        // Has to come after the copy, which needs writable folders while it fills them.
        SetTreeWritable(root.toStdString(), false);
        Snapshot.Prop.m_pwszSnapshotDeviceObject = root;
        Snapshot.ProviderData = root;
        return S_OK;
    }
    HRESULT Delete(const TSnapshotRecord &Snapshot) override
    {
        return Remove(Snapshot.ProviderData) ? S_OK : VSS_E_PROVIDER_VETO;
    }

private:
    // A folder that no longer exists counts as removed, so a deletion can be repeated. The write
    // bits come back first, because entries cannot be deleted from a folder that lacks them.
    static bool Remove(const QString &root)
    {
        std::error_code ec;
        if (!fs::exists(root.toStdString(), ec))
            return true;
        SetTreeWritable(root.toStdString(), true);
        fs::remove_all(root.toStdString(), ec);
        return !ec;
    }

    // An absolute, clean path, made so by NewTestSnapshotProvider: the tree walks compare it with
    // entry paths as text.
    QString FFolder;
    int FMaxEntries;
};

// ---- btrfs ----

class TBtrfsProvider : public ISnapshotProvider {
public:
    QString Name() const override { return QStringLiteral("btrfs"); }
    VSS_ID ProviderId() const override { return kBtrfsProviderId; }
    bool Available() const override { return ToolPresent("btrfs"); }
    bool Fits(const TVolume &Volume, QString &Reason) const override
    {
        if (Volume.FsType != QLatin1String("btrfs")) {
            Reason = QStringLiteral("no btrfs file system");
            return false;
        }
        struct stat st {};
        // The root folder of every btrfs subvolume has inode 256.
        if (::stat(QFile::encodeName(Volume.MountPoint).constData(), &st) != 0 || st.st_ino != 256) {
            Reason = QStringLiteral("the mount point is no subvolume");
            return false;
        }
        // A btrfs snapshot does not reach into nested subvolumes; they would show up as empty
        // folders and their files would be missing from the backup. Such a volume is therefore
        // refused.
        const TToolResult r = RunTool(QStringLiteral("btrfs"), BtrfsListNestedArgs(Volume.MountPoint));
        if (r.ExitCode != 0) {
            Reason = r.Error;
            return false;
        }
        if (BtrfsHasNestedSubvolumes(r.Output, Volume.FsRoot)) {
            Reason = QStringLiteral("the subvolume holds nested subvolumes");
            return false;
        }
        return true;
    }
    HRESULT Create(const TVolume &Volume, TSnapshotRecord &Snapshot) override
    {
        // The target lies inside the volume itself, since btrfs can snapshot only within one file
        // system.
        const QString target = BtrfsSnapshotPath(Volume.MountPoint, Snapshot.Prop.m_SnapshotId);
        const QString folder = QFileInfo(target).path();
        if (!QDir().mkpath(folder))
            return E_ACCESSDENIED;
        // The folder shows whole earlier states of the volume, so only its owner may enter it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const TToolResult r = RunTool(QStringLiteral("btrfs"), BtrfsSnapshotArgs(Volume.MountPoint, target));
        if (r.ExitCode != 0) {
            // rmdir removes only an empty folder, so snapshots already there survive a failure.
            QDir().rmdir(folder);
            return VSS_E_PROVIDER_VETO;
        }
        Snapshot.Prop.m_pwszSnapshotDeviceObject = target;
        Snapshot.ProviderData = target;
        return S_OK;
    }
    HRESULT Delete(const TSnapshotRecord &Snapshot) override
    {
        // A snapshot that is already gone counts as deleted, which lets its record be dropped from
        // the registry.
        if (!QFileInfo::exists(Snapshot.ProviderData))
            return S_OK;
        const TToolResult r = RunTool(QStringLiteral("btrfs"), BtrfsDeleteArgs(Snapshot.ProviderData));
        if (r.ExitCode != 0)
            return VSS_E_PROVIDER_VETO;
        QDir().rmdir(QFileInfo(Snapshot.ProviderData).path()); // only when empty
        return S_OK;
    }
};

// ---- LVM ----

class TLvmProvider : public ISnapshotProvider {
public:
    QString Name() const override { return QStringLiteral("lvm"); }
    VSS_ID ProviderId() const override { return kLvmProviderId; }
    bool Available() const override { return ToolPresent("lvcreate") && ToolPresent("lvs"); }
    bool Fits(const TVolume &Volume, QString &Reason) const override
    {
        QString vg, lv, attr;
        return Query(Volume, vg, lv, attr, Reason);
    }
    // Asks LVM again instead of relying on Fits, because it needs the names and attributes, which
    // Fits throws away. The new logical volume is then mounted read-only so that its files can be
    // read.
    HRESULT Create(const TVolume &Volume, TSnapshotRecord &Snapshot) override
    {
        QString vg, lv, attr, reason;
        if (!Query(Volume, vg, lv, attr, reason))
            return VSS_E_VOLUME_NOT_SUPPORTED_BY_PROVIDER;
        const QString snap = LvmSnapshotName(Snapshot.Prop.m_SnapshotId);
        // The first letter of lv_attr is the volume type: "Vwi-aotz--" is a thin volume,
        // "-wi-ao----" an ordinary one. The type decides whether the snapshot needs space of its
        // own.
        const bool thin = attr.startsWith(QLatin1Char('V'));
        if (RunTool(QStringLiteral("lvcreate"), LvmCreateArgs(vg, lv, snap, thin)).ExitCode != 0)
            return VSS_E_PROVIDER_VETO;
        const QString folder = LvmMountFolder(Snapshot.Prop.m_SnapshotId);
        const QString device = QStringLiteral("/dev/%1/%2").arg(vg, snap);
        // When the folder or the mount fails, the logical volume is removed again; no record would
        // point to it.
        if (!QDir().mkpath(folder)
            || RunTool(QStringLiteral("mount"), LvmMountArgs(device, folder, Volume.FsType)).ExitCode != 0) {
            QDir().rmdir(folder);
            RunTool(QStringLiteral("lvremove"), LvmRemoveArgs(vg, snap));
            return VSS_E_PROVIDER_VETO;
        }
        // The mount may show a folder of the file system (a bind mount):
        // the snapshot's root is that folder in the copy.
        Snapshot.Prop.m_pwszSnapshotDeviceObject = LvmSnapshotRoot(folder, Volume.FsRoot);
        // Three lines that Delete splits again: volume group, snapshot name and mount folder. A
        // change of the order or number breaks records already in the registry.
        Snapshot.ProviderData = QStringList{vg, snap, folder}.join(QLatin1Char('\n'));
        return S_OK;
    }
    HRESULT Delete(const TSnapshotRecord &Snapshot) override
    {
        const QStringList parts = Snapshot.ProviderData.split(QLatin1Char('\n'));
        if (parts.size() != 3)
            return VSS_E_UNEXPECTED_PROVIDER_ERROR;
        // Unmounting comes before lvremove, since LVM does not remove a volume in use. The test is
        // the folder and not the result of umount: rmdir fails on a folder that is still a mount
        // point. A missing folder means there is nothing to unmount.
        if (QFileInfo::exists(parts[2])) {
            RunTool(QStringLiteral("umount"), {parts[2]});
            QDir().rmdir(parts[2]);
            if (QFileInfo::exists(parts[2]))
                return VSS_E_PROVIDER_VETO; // still mounted
        }
        if (RunTool(QStringLiteral("lvremove"), LvmRemoveArgs(parts[0], parts[1])).ExitCode != 0)
            return VSS_E_PROVIDER_VETO;
        return S_OK;
    }

private:
    // Fills vg, lv and attr on success and Reason on failure.
    static bool Query(const TVolume &Volume, QString &vg, QString &lv, QString &attr, QString &Reason)
    {
        // btrfs on a logical volume is refused here too, so it is left to the btrfs provider even
        // when that one refuses it.
        if (Volume.FsType == QLatin1String("btrfs") || Volume.Network || Volume.Ram
            || !Volume.Source.startsWith(QLatin1String("/dev/"))) {
            Reason = QStringLiteral("no logical volume");
            return false;
        }
        const TToolResult r = RunTool(QStringLiteral("lvs"), LvmQueryArgs(Volume.Source));
        if (r.ExitCode != 0 || !ParseLvmQuery(r.Output, vg, lv, attr)) {
            Reason = QStringLiteral("no logical volume");
            return false;
        }
        // An ordinary LVM snapshot cannot be the origin of another one. A thin snapshot shows 'V'
        // in this place and passes.
        if (attr.startsWith(QLatin1Char('s'))) {
            Reason = QStringLiteral("the logical volume is a snapshot");
            return false;
        }
        return true;
    }
};

// ---- Providers in use ----

std::mutex gMutex;
// Unset means the usual providers; set with an empty list means that there are none at all.
std::optional<TSnapshotProviders> gTestProviders;
// While this is unset, GatherWriterMetadata reports no writers.
std::optional<std::vector<TWriterDesc>> gTestWriters;

// ---- Registry of snapshots ----

struct TLiveSnapshot {
    TSnapshotRecord Record;
    // The TBackupComponents object that made the snapshot. It is compared by address and never
    // followed.
    const void *Owner = nullptr;
};
std::vector<TLiveSnapshot> gLive; // those of this process without the persistent bit

QString RegistryFile()
{
    return XdgStateHome() + QStringLiteral("/velkor/snapshots.json");
}

// The creation time and the process id are written as text, because a JSON number is commonly held
// as a double, exact only up to 2^53, about 9.0e15. A file time of today is about 1.3e17. The
// status is not written, since only finished snapshots are recorded.
QJsonObject RecordToJson(const TSnapshotRecord &r)
{
    const VSS_SNAPSHOT_PROP &p = r.Prop;
    return QJsonObject{
        {QStringLiteral("id"), GuidToString(p.m_SnapshotId)},
        {QStringLiteral("set"), GuidToString(p.m_SnapshotSetId)},
        {QStringLiteral("count"), p.m_lSnapshotsCount},
        {QStringLiteral("device"), p.m_pwszSnapshotDeviceObject},
        {QStringLiteral("volume"), p.m_pwszOriginalVolumeName},
        {QStringLiteral("machine"), p.m_pwszOriginatingMachine},
        {QStringLiteral("service"), p.m_pwszServiceMachine},
        {QStringLiteral("providerId"), GuidToString(p.m_ProviderId)},
        {QStringLiteral("attributes"), p.m_lSnapshotAttributes},
        {QStringLiteral("created"), QString::number(p.m_tsCreationTimestamp)},
        {QStringLiteral("provider"), r.ProviderName},
        {QStringLiteral("mountPoint"), r.MountPoint},
        {QStringLiteral("data"), r.ProviderData},
        {QStringLiteral("ownerPid"), QString::number(r.OwnerPid)},
    };
}

// Absent keys give empty texts and zeros. An absent ownerPid thus reads as 0, which marks a
// persistent snapshot.
TSnapshotRecord RecordFromJson(const QJsonObject &o)
{
    TSnapshotRecord r;
    VSS_SNAPSHOT_PROP &p = r.Prop;
    StringToGuid(o.value(QStringLiteral("id")).toString(), p.m_SnapshotId);
    StringToGuid(o.value(QStringLiteral("set")).toString(), p.m_SnapshotSetId);
    p.m_lSnapshotsCount = o.value(QStringLiteral("count")).toInt();
    p.m_pwszSnapshotDeviceObject = o.value(QStringLiteral("device")).toString();
    p.m_pwszOriginalVolumeName = o.value(QStringLiteral("volume")).toString();
    p.m_pwszOriginatingMachine = o.value(QStringLiteral("machine")).toString();
    p.m_pwszServiceMachine = o.value(QStringLiteral("service")).toString();
    StringToGuid(o.value(QStringLiteral("providerId")).toString(), p.m_ProviderId);
    p.m_lSnapshotAttributes = o.value(QStringLiteral("attributes")).toInt();
    p.m_tsCreationTimestamp = o.value(QStringLiteral("created")).toString().toLongLong();
    p.m_eStatus = VSS_SS_CREATED;
    r.ProviderName = o.value(QStringLiteral("provider")).toString();
    r.MountPoint = o.value(QStringLiteral("mountPoint")).toString();
    r.ProviderData = o.value(QStringLiteral("data")).toString();
    r.OwnerPid = o.value(QStringLiteral("ownerPid")).toString().toLongLong();
    return r;
}

// Under gMutex.
std::vector<TSnapshotRecord> LoadPersistent()
{
    // Despite the name, the list also holds snapshots without the persistent bit; those have an
    // OwnerPid other than 0. A missing, unreadable or malformed file gives an empty list.
    std::vector<TSnapshotRecord> list;
    QFile f(RegistryFile());
    if (!f.open(QIODevice::ReadOnly))
        return list;
    const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
    for (const auto &v : a)
        list.push_back(RecordFromJson(v.toObject()));
    return list;
}

// Replaces the whole registry, so the caller has to load, change and save the list under one hold
// of gMutex. QSaveFile puts the new file in place only at commit, so a failed write leaves the old
// registry intact.
bool SavePersistent(const std::vector<TSnapshotRecord> &list)
{
    QJsonArray a;
    for (const auto &r : list)
        a.append(RecordToJson(r));
    const QString name = RegistryFile();
    QDir().mkpath(QFileInfo(name).path());
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(a).toJson());
    return f.commit();
}

bool ProcessAlive(int64_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // does but belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A snapshot of a process that ended without deleting it.
bool Orphaned(const TSnapshotRecord &r)
{
    // An OwnerPid of 0 marks a persistent snapshot, which is never an orphan.
    return r.OwnerPid != 0 && r.OwnerPid != ::getpid() && !ProcessAlive(r.OwnerPid);
}

std::vector<TSnapshotRecord> AllSnapshots()
{
    std::lock_guard lock(gMutex);
    std::vector<TSnapshotRecord> all;
    // This process's own snapshots without the persistent bit are taken from gLive below, so their
    // registry entries are passed over here; otherwise they would be listed twice. Orphans are
    // hidden, as they are only waiting for deletion.
    for (const auto &r : LoadPersistent())
        if (r.OwnerPid != ::getpid() && !Orphaned(r))
            all.push_back(r);
    for (const auto &l : gLive)
        all.push_back(l.Record);
    return all;
}

// Takes gMutex through SnapshotProviders, so it must not be called with the lock held. Gives null
// for an unknown name, such as "test" while the test provider is not in use.
std::shared_ptr<ISnapshotProvider> ProviderNamed(const QString &name)
{
    for (const auto &p : SnapshotProviders())
        if (p->Name() == name)
            return p;
    // A persistent snapshot of a provider that is not in use now.
    if (name == QLatin1String("btrfs"))
        return NewBtrfsSnapshotProvider();
    if (name == QLatin1String("lvm"))
        return NewLvmSnapshotProvider();
    return nullptr;
}

// Deletes one snapshot of the registry.
HRESULT DeleteRecord(const TSnapshotRecord &r)
{
    // The provider works without gMutex, because it may run tools for minutes. If it fails, the
    // record stays, so that the deletion can be tried again.
    const auto provider = ProviderNamed(r.ProviderName);
    if (!provider)
        return VSS_E_PROVIDER_NOT_REGISTERED;
    const HRESULT hr = provider->Delete(r);
    if (hr < 0)
        return hr;
    std::lock_guard lock(gMutex);
    const auto same = [&](const TSnapshotRecord &x) { return x.Prop.m_SnapshotId == r.Prop.m_SnapshotId; };
    gLive.erase(std::remove_if(gLive.begin(), gLive.end(), [&](const TLiveSnapshot &l) { return same(l.Record); }),
                gLive.end());
    std::vector<TSnapshotRecord> list = LoadPersistent();
    const auto end = std::remove_if(list.begin(), list.end(), same);
    // A snapshot without the persistent bit may have no registry entry, since DoSnapshotSet
    // accepts a failed save for it.
    if (end == list.end())
        return S_OK;
    list.erase(end, list.end());
    // A record that could not be taken out is an error only for a persistent snapshot. One with an
    // owner is passed over by AllSnapshots in this process and treated as an orphan once the
    // process has ended.
    return SavePersistent(list) || r.OwnerPid != 0 ? S_OK : E_ACCESSDENIED;
}

void DeleteOrphans()
{
    // The orphans are collected first and deleted after the lock is released, since DeleteRecord
    // takes gMutex itself. One that cannot be deleted keeps its record and is tried again at the
    // next call.
    std::vector<TSnapshotRecord> orphans;
    {
        std::lock_guard lock(gMutex);
        for (const auto &r : LoadPersistent())
            if (Orphaned(r))
                orphans.push_back(r);
    }
    for (const auto &r : orphans)
        DeleteRecord(r);
}

// ---- Asynchronous operations and enumeration ----

class TCompletedAsync : public IVssAsync {
public:
    // Stands for work that was finished before the caller got the object, so Wait has nothing to
    // wait for and says nothing about the outcome.
    explicit TCompletedAsync(HRESULT result) : FResult(result) {}
    HRESULT Wait(uint32_t) override { return S_OK; }
    HRESULT QueryStatus(HRESULT &Result, int32_t *) override
    {
        Result = FResult;
        return S_OK;
    }

private:
    HRESULT FResult;
};

// Returns S_OK even when result is a failure. The caller learns the outcome from QueryStatus on
// Async and not from the return value of the method that called this.
HRESULT Completed(std::shared_ptr<IVssAsync> &Async, HRESULT result = VSS_S_ASYNC_FINISHED)
{
    Async = std::make_shared<TCompletedAsync>(result);
    return S_OK;
}

class TSnapshotEnum : public IVssEnumObject {
public:
    // Holds the list as it was when the query ran; snapshots made or deleted later do not change
    // it.
    explicit TSnapshotEnum(std::vector<TSnapshotRecord> list) : FList(std::move(list)) {}
    HRESULT Next(uint32_t Count, VSS_OBJECT_PROP *Objects, uint32_t &Fetched) override
    {
        Fetched = 0;
        if (!Objects && Count > 0)
            return E_INVALIDARG;
        // With three snapshots and a Count of 2, the first call fetches 2 and gives S_OK, the
        // second fetches 1 and gives S_FALSE. Fetched is valid in both cases.
        while (Fetched < Count && FPos < FList.size()) {
            Objects[Fetched].Type = VSS_OBJECT_SNAPSHOT;
            Objects[Fetched].Snap = FList[FPos++].Prop;
            ++Fetched;
        }
        return Fetched == Count ? S_OK : S_FALSE;
    }

private:
    std::vector<TSnapshotRecord> FList;
    size_t FPos = 0;
};

// ---- Writer metadata ----

class TFiledesc : public IVssWMFiledesc {
public:
    // Keeps its own copy of the description, so it stays usable after the component or writer
    // object it came from is gone.
    explicit TFiledesc(TWriterFileDesc d) : F(std::move(d)) {}
    HRESULT GetPath(QString &Path) override { return Path = F.Path, S_OK; }
    HRESULT GetFilespec(QString &Filespec) override { return Filespec = F.Filespec, S_OK; }
    HRESULT GetRecursive(bool &Recursive) override { return Recursive = F.Recursive, S_OK; }
    HRESULT GetAlternateLocation(QString &Location) override { return Location = F.AlternateLocation, S_OK; }

private:
    TWriterFileDesc F;
};

// Shared by the indexed getters of components and writers. out is cleared first, so an index at or
// past the end leaves a null pointer along with the error.
HRESULT GetFiledesc(const std::vector<TWriterFileDesc> &list, uint32_t i, std::shared_ptr<IVssWMFiledesc> &out)
{
    out.reset();
    if (i >= list.size())
        return E_INVALIDARG;
    out = std::make_shared<TFiledesc>(list[i]);
    return S_OK;
}

class TWMComponent : public IVssWMComponent {
public:
    explicit TWMComponent(TWriterComponentDesc d) : F(std::move(d)) {}
    HRESULT GetComponentInfo(PVSSCOMPONENTINFO &Info) override
    {
        auto ci = std::make_shared<VSS_COMPONENTINFO>();
        ci->type = F.Type;
        ci->bstrLogicalPath = F.LogicalPath;
        ci->bstrComponentName = F.Name;
        ci->bstrCaption = F.Caption;
        ci->bSelectable = F.Selectable;
        ci->bNotifyOnBackupComplete = F.NotifyOnBackupComplete;
        // These counts are the upper bounds for the index of GetFile, GetDatabaseFile and
        // GetDatabaseLogFile.
        ci->cFileCount = uint32_t(F.Files.size());
        ci->cDatabases = uint32_t(F.Databases.size());
        ci->cLogFiles = uint32_t(F.LogFiles.size());
        Info = ci;
        return S_OK;
    }
    // Nothing to free by hand: the info is held by a shared pointer and goes with its last holder.
    HRESULT FreeComponentInfo(const PVSSCOMPONENTINFO &) override { return S_OK; }
    HRESULT GetFile(uint32_t i, std::shared_ptr<IVssWMFiledesc> &d) override { return GetFiledesc(F.Files, i, d); }
    HRESULT GetDatabaseFile(uint32_t i, std::shared_ptr<IVssWMFiledesc> &d) override
    {
        return GetFiledesc(F.Databases, i, d);
    }
    HRESULT GetDatabaseLogFile(uint32_t i, std::shared_ptr<IVssWMFiledesc> &d) override
    {
        return GetFiledesc(F.LogFiles, i, d);
    }

private:
    TWriterComponentDesc F;
};

class TWriterMetadata : public IVssExamineWriterMetadata {
public:
    explicit TWriterMetadata(TWriterDesc d) : F(std::move(d)) {}
    HRESULT GetIdentity(VSS_ID &InstanceId, VSS_ID &WriterId, QString &WriterName, VSS_USAGE_TYPE &Usage,
                        VSS_SOURCE_TYPE &Source) override
    {
        InstanceId = F.InstanceId;
        WriterId = F.WriterId;
        WriterName = F.Name;
        // Usage and source are the same for each writer, as the description has no say in them
        // here.
        Usage = VSS_UT_USERDATA;
        Source = VSS_ST_OTHER;
        return S_OK;
    }
    HRESULT GetFileCounts(uint32_t &IncludeFiles, uint32_t &ExcludeFiles, uint32_t &Components) override
    {
        IncludeFiles = 0;
        ExcludeFiles = uint32_t(F.ExcludeFiles.size());
        Components = uint32_t(F.Components.size());
        return S_OK;
    }
    HRESULT GetExcludeFile(uint32_t i, std::shared_ptr<IVssWMFiledesc> &d) override
    {
        return GetFiledesc(F.ExcludeFiles, i, d);
    }
    HRESULT GetComponent(uint32_t i, std::shared_ptr<IVssWMComponent> &c) override
    {
        c.reset();
        if (i >= F.Components.size())
            return E_INVALIDARG;
        c = std::make_shared<TWMComponent>(F.Components[i]);
        return S_OK;
    }
    HRESULT GetRestoreMethod(VSS_RESTOREMETHOD_ENUM &Method, QString &Service, QString &UserProcedure,
                             VSS_WRITERRESTORE_ENUM &WriterRestore, bool &RebootRequired, uint32_t &Mappings) override
    {
        Method = F.RestoreMethod;
        Service.clear();
        UserProcedure.clear();
        WriterRestore = F.RestoreConditions;
        RebootRequired = F.RebootRequired;
        Mappings = 0;
        return S_OK;
    }

private:
    TWriterDesc F;
};

// ---- Backup components ----

struct TAddedComponent {
    // FindComponent identifies a component by its two ids, its logical path and its name; the type
    // is not part of that key.
    VSS_ID InstanceId;
    VSS_ID WriterId;
    VSS_COMPONENT_TYPE Type = VSS_CT_UNDEFINED;
    QString LogicalPath;
    QString Name;
    // Set through SetBackupSucceeded and carried in the XML document, so a later restore can read
    // it.
    bool Succeeded = false;
};

// A volume accepted into the set but not yet snapshotted. It keeps the provider chosen at that
// time, and the id is already in the caller's hands.
struct TPendingSnapshot {
    VSS_ID SnapshotId;
    QString VolumeName;
    TVolume Volume;
    std::shared_ptr<ISnapshotProvider> Provider;
};

// The volume a name stands for: a device at its shortest mount point, or a
// mount point itself.
bool ResolveVolume(const QString &name, TVolume &volume)
{
    if (name.isEmpty())
        return false;
    QString mount;
    return ShortestMountPath(name, mount) && FindMountPointVolume(ListVolumes(), mount, volume);
}

// The flags below enforce the order of calls: first one of the two Initialize methods, once, then
// gathering or StartSnapshotSet, AddToSnapshotSet and DoSnapshotSet. A call out of turn gives
// VSS_E_BAD_STATE. An object initialised for restore makes no snapshots. The members have no lock
// of their own, so calls on one object must not overlap.
class TBackupComponents : public IVssBackupComponents {
public:
    ~TBackupComponents() override
    {
        // Snapshots without the persistent bit end with the object that made them.
        std::vector<TSnapshotRecord> own;
        {
            // Copied out first, because DeleteRecord takes the same lock and erases entries from
            // gLive.
            std::lock_guard lock(gMutex);
            for (const auto &l : gLive)
                if (l.Owner == this)
                    own.push_back(l.Record);
        }
        for (const auto &r : own)
            DeleteRecord(r);
    }

    HRESULT GetWriterComponentsCount(uint32_t &Components) override
    {
        Components = 0;
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        // Counts writers and not components: three components that belong to two writer instances
        // give 2.
        std::vector<VSS_ID> writers;
        for (const auto &c : FComponents)
            if (std::find(writers.begin(), writers.end(), c.InstanceId) == writers.end())
                writers.push_back(c.InstanceId);
        Components = uint32_t(writers.size());
        return S_OK;
    }

    HRESULT InitializeForBackup(const QString &XmlDoc) override
    {
        if (FInitialized)
            return VSS_E_BAD_STATE;
        // The document is optional for a backup. If it cannot be read, the object stays
        // uninitialised and its component list is unchanged, so another try is possible.
        if (!XmlDoc.isEmpty() && !LoadDocument(XmlDoc))
            return VSS_E_INVALID_XML_DOCUMENT;
        FInitialized = true;
        return S_OK;
    }

    // Only the backup type is kept, and SaveAsXML writes it out; the three flags have no effect.
    HRESULT SetBackupState(bool, bool, VSS_BACKUP_TYPE BackupType, bool) override
    {
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        if (BackupType < VSS_BT_FULL || BackupType > VSS_BT_OTHER)
            return E_INVALIDARG;
        FBackupType = BackupType;
        return S_OK;
    }

    // Unlike for a backup, a readable document is required, and FRestore then bars the calls that
    // prepare or make snapshots.
    HRESULT InitializeForRestore(const QString &XmlDoc) override
    {
        if (FInitialized)
            return VSS_E_BAD_STATE;
        if (!LoadDocument(XmlDoc))
            return VSS_E_INVALID_XML_DOCUMENT;
        FInitialized = true;
        FRestore = true;
        return S_OK;
    }

    HRESULT GatherWriterMetadata(std::shared_ptr<IVssAsync> &Async) override
    {
        Async.reset();
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        std::lock_guard lock(gMutex);
        // Takes a copy, so the status calls and the indices handed to the caller stay valid if the
        // test writers are changed later.
        FWriters = gTestWriters ? *gTestWriters : std::vector<TWriterDesc>();
        FGathered = true;
        return Completed(Async);
    }

    HRESULT GetWriterMetadataCount(uint32_t &Writers) override
    {
        return WriterCount(FGathered, Writers);
    }

    HRESULT GetWriterMetadata(uint32_t Index, VSS_ID &InstanceId,
                              std::shared_ptr<IVssExamineWriterMetadata> &Metadata) override
    {
        Metadata.reset();
        if (!FGathered)
            return VSS_E_BAD_STATE;
        if (Index >= FWriters.size())
            return E_INVALIDARG;
        InstanceId = FWriters[Index].InstanceId;
        Metadata = NewWriterMetadata(FWriters[Index]);
        return S_OK;
    }

    HRESULT AddComponent(const VSS_ID &InstanceId, const VSS_ID &WriterId, VSS_COMPONENT_TYPE ComponentType,
                         const QString &LogicalPath, const QString &ComponentName) override
    {
        if (!FGathered)
            return VSS_E_BAD_STATE;
        const auto w = std::find_if(FWriters.begin(), FWriters.end(), [&](const TWriterDesc &d) {
            return d.InstanceId == InstanceId && d.WriterId == WriterId;
        });
        if (w == FWriters.end())
            return VSS_E_OBJECT_NOT_FOUND;
        // The type has to match here, although the search for duplicates below ignores it: the
        // same path and name under another type counts as already added.
        const bool known = std::any_of(w->Components.begin(), w->Components.end(), [&](const TWriterComponentDesc &c) {
            return c.Type == ComponentType && c.LogicalPath == LogicalPath && c.Name == ComponentName;
        });
        if (!known)
            return VSS_E_OBJECT_NOT_FOUND;
        if (FindComponent(InstanceId, WriterId, LogicalPath, ComponentName))
            return VSS_E_OBJECT_ALREADY_EXISTS;
        FComponents.push_back({InstanceId, WriterId, ComponentType, LogicalPath, ComponentName, false});
        return S_OK;
    }

    HRESULT PrepareForBackup(std::shared_ptr<IVssAsync> &Async) override
    {
        Async.reset();
        if (!FInitialized || FRestore)
            return VSS_E_BAD_STATE;
        return Completed(Async);
    }

    HRESULT GatherWriterStatus(std::shared_ptr<IVssAsync> &Async) override
    {
        Async.reset();
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        // Nothing is asked anew: the states come from FWriters, as GatherWriterMetadata left it.
        // Without that call the count is 0.
        FStatusGathered = true;
        return Completed(Async);
    }

    HRESULT GetWriterStatusCount(uint32_t &Writers) override
    {
        return WriterCount(FStatusGathered, Writers);
    }

    HRESULT GetWriterStatus(uint32_t Index, VSS_ID &InstanceId, VSS_ID &WriterId, QString &WriterName,
                            VSS_WRITER_STATE &State, HRESULT &Failure) override
    {
        if (!FStatusGathered)
            return VSS_E_BAD_STATE;
        if (Index >= FWriters.size())
            return E_INVALIDARG;
        const TWriterDesc &w = FWriters[Index];
        InstanceId = w.InstanceId;
        WriterId = w.WriterId;
        WriterName = w.Name;
        State = w.State;
        Failure = w.Failure;
        return S_OK;
    }

    // The component type is ignored, in line with the key that FindComponent uses.
    HRESULT SetBackupSucceeded(const VSS_ID &InstanceId, const VSS_ID &WriterId, VSS_COMPONENT_TYPE,
                               const QString &LogicalPath, const QString &ComponentName, bool Succeeded) override
    {
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        TAddedComponent *c = FindComponent(InstanceId, WriterId, LogicalPath, ComponentName);
        if (!c)
            return VSS_E_OBJECT_NOT_FOUND;
        c->Succeeded = Succeeded;
        return S_OK;
    }

    // LoadDocument reads back only the Component elements. The root's attributes and the Snapshot
    // elements are ignored there, so the set id, context and snapshots do not return with the
    // document.
    HRESULT SaveAsXML(QString &Xml) override
    {
        Xml.clear();
        if (!FInitialized)
            return VSS_E_BAD_STATE;
        QXmlStreamWriter w(&Xml);
        w.setAutoFormatting(true);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("BackupComponents"));
        w.writeAttribute(QStringLiteral("snapshotSetId"), GuidToString(FSetId));
        w.writeAttribute(QStringLiteral("context"), QString::number(FContext));
        w.writeAttribute(QStringLiteral("backupType"), QString::number(FBackupType));
        for (const auto &c : FComponents) {
            w.writeStartElement(QStringLiteral("Component"));
            w.writeAttribute(QStringLiteral("instanceId"), GuidToString(c.InstanceId));
            w.writeAttribute(QStringLiteral("writerId"), GuidToString(c.WriterId));
            w.writeAttribute(QStringLiteral("type"), QString::number(c.Type));
            w.writeAttribute(QStringLiteral("logicalPath"), c.LogicalPath);
            w.writeAttribute(QStringLiteral("name"), c.Name);
            w.writeAttribute(QStringLiteral("succeeded"), c.Succeeded ? QStringLiteral("1") : QStringLiteral("0"));
            w.writeEndElement();
        }
        for (const auto &s : FMade) {
            w.writeStartElement(QStringLiteral("Snapshot"));
            w.writeAttribute(QStringLiteral("id"), GuidToString(s.Prop.m_SnapshotId));
            w.writeAttribute(QStringLiteral("volume"), s.Prop.m_pwszOriginalVolumeName);
            w.writeAttribute(QStringLiteral("device"), s.Prop.m_pwszSnapshotDeviceObject);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        return S_OK;
    }

    HRESULT BackupComplete(std::shared_ptr<IVssAsync> &Async) override
    {
        Async.reset();
        if (!FInitialized || FRestore)
            return VSS_E_BAD_STATE;
        return Completed(Async);
    }

    HRESULT SetContext(int32_t Context) override
    {
        // The context decides persistence for the whole set, so it is fixed once a set is open or
        // a snapshot has been made. After a first set that failed it can be changed again, as
        // FMade is then still empty.
        if (FSetInProgress || !FMade.empty())
            return VSS_E_BAD_STATE;
        FContext = Context;
        return S_OK;
    }

    // Opens an empty set. Another one can follow once DoSnapshotSet has run, and snapshots of
    // earlier sets stay in FMade.
    HRESULT StartSnapshotSet(VSS_ID &SnapshotSetId) override
    {
        if (!FInitialized || FRestore)
            return VSS_E_BAD_STATE;
        if (FSetInProgress)
            return VSS_E_SNAPSHOT_SET_IN_PROGRESS;
        FSetId = QUuid::createUuid();
        FSetInProgress = true;
        FPending.clear();
        SnapshotSetId = FSetId;
        return S_OK;
    }

    HRESULT AddToSnapshotSet(const QString &VolumeName, const VSS_ID &ProviderId, VSS_ID &SnapshotId) override
    {
        SnapshotId = VSS_ID();
        if (!FSetInProgress)
            return VSS_E_BAD_STATE;
        TVolume volume;
        if (!ResolveVolume(VolumeName, volume))
            return VSS_E_OBJECT_NOT_FOUND;
        // Compared by mount point and not by name, because a device name and a mount point can
        // stand for the same volume.
        for (const auto &p : FPending)
            if (p.Volume.MountPoint == volume.MountPoint)
                return VSS_E_OBJECT_ALREADY_EXISTS;
        std::shared_ptr<ISnapshotProvider> chosen;
        QString reason;
        // Without a ProviderId the first provider that is available and fits wins, so the list
        // order is the order of preference. With an id the others are passed over, and the chosen
        // one's refusal ends the search with its own error code.
        for (const auto &p : SnapshotProviders()) {
            if (!ProviderId.isNull() && p->ProviderId() != ProviderId)
                continue;
            if (!ProviderId.isNull() && !p->Available())
                return VSS_E_PROVIDER_NOT_REGISTERED;
            if (p->Available() && p->Fits(volume, reason)) {
                chosen = p;
                break;
            }
            if (!ProviderId.isNull())
                return VSS_E_VOLUME_NOT_SUPPORTED_BY_PROVIDER;
        }
        // With a given id this point is reached only if no provider in the list has it.
        if (!chosen)
            return ProviderId.isNull() ? VSS_E_VOLUME_NOT_SUPPORTED : VSS_E_PROVIDER_NOT_REGISTERED;
        SnapshotId = QUuid::createUuid();
        FPending.push_back({SnapshotId, VolumeName, volume, chosen});
        return S_OK;
    }

    // Creates the snapshots one after the other, then records them, and keeps either the whole set
    // or none of it. Failures after the state check are reported through Async, with S_OK as the
    // return value.
    HRESULT DoSnapshotSet(std::shared_ptr<IVssAsync> &Async) override
    {
        Async.reset();
        if (!FSetInProgress || FPending.empty())
            return VSS_E_BAD_STATE;
        // The set is over from here on, whatever the outcome; a new try needs StartSnapshotSet and
        // the volumes again.
        FSetInProgress = false;
        const bool persistent = (uint32_t(FContext) & VSS_VOLSNAP_ATTR_PERSISTENT) != 0;
        const QString machine = QSysInfo::machineHostName();
        std::vector<TSnapshotRecord> made;
        HRESULT failure = S_OK;
        for (const auto &p : FPending) {
            TSnapshotRecord r;
            r.Prop.m_SnapshotId = p.SnapshotId;
            r.Prop.m_SnapshotSetId = FSetId;
            r.Prop.m_lSnapshotsCount = int32_t(FPending.size());
            r.Prop.m_pwszOriginalVolumeName = p.VolumeName;
            r.Prop.m_pwszOriginatingMachine = machine;
            r.Prop.m_pwszServiceMachine = machine;
            r.Prop.m_ProviderId = p.Provider->ProviderId();
            // VSS_CTX_ALL has all bits set and is no list of attributes, so 0 is recorded in its
            // place.
            r.Prop.m_lSnapshotAttributes = FContext == int32_t(VSS_CTX_ALL) ? 0 : FContext;
            r.Prop.m_tsCreationTimestamp = int64_t(NowFileTime());
            r.Prop.m_eStatus = VSS_SS_CREATED;
            r.ProviderName = p.Provider->Name();
            r.MountPoint = p.Volume.MountPoint;
            const HRESULT hr = p.Provider->Create(p.Volume, r);
            // The provider undoes its own partial work when Create fails, so the failed snapshot
            // is not put in made.
            if (hr < 0) {
                failure = hr;
                break;
            }
            made.push_back(r);
        }
        if (failure >= 0) {
            std::lock_guard lock(gMutex);
            // The owner has to be set before the records are copied into the registry list: it is
            // what lets a later process recognise them as orphans if this one dies.
            if (!persistent)
                for (auto &r : made) {
                    r.OwnerPid = ::getpid();
                    gLive.push_back({r, this});
                }
            std::vector<TSnapshotRecord> list = LoadPersistent();
            list.insert(list.end(), made.begin(), made.end());
            // Only a persistent snapshot depends on its record.
            if (!SavePersistent(list) && persistent)
                failure = E_ACCESSDENIED;
        }
        // A failed save leads here only for a persistent set, and then nothing was added to gLive,
        // so only the snapshots themselves have to go. gMutex is free again at this point, as
        // ProviderNamed needs it.
        if (failure < 0) {
            // All or nothing: a set that is not whole is not kept.
            for (const auto &r : made)
                if (const auto provider = ProviderNamed(r.ProviderName))
                    provider->Delete(r);
            FPending.clear();
            return Completed(Async, failure);
        }
        FMade.insert(FMade.end(), made.begin(), made.end());
        FPending.clear();
        return Completed(Async);
    }

    // Works on any snapshot that AllSnapshots lists, not just those this object made. It stops at
    // the first failure: if the second of three in a set cannot be deleted, DeletedSnapshots is 1,
    // NondeletedSnapshotId names the second, and the third is not tried.
    HRESULT DeleteSnapshots(const VSS_ID &SourceObjectId, VSS_OBJECT_TYPE SourceObjectType, bool,
                            int32_t &DeletedSnapshots, VSS_ID &NondeletedSnapshotId) override
    {
        DeletedSnapshots = 0;
        NondeletedSnapshotId = VSS_ID();
        if (SourceObjectType != VSS_OBJECT_SNAPSHOT && SourceObjectType != VSS_OBJECT_SNAPSHOT_SET)
            return E_INVALIDARG;
        bool found = false;
        for (const auto &r : AllSnapshots()) {
            const VSS_ID &id = SourceObjectType == VSS_OBJECT_SNAPSHOT ? r.Prop.m_SnapshotId : r.Prop.m_SnapshotSetId;
            if (id != SourceObjectId)
                continue;
            found = true;
            const HRESULT hr = DeleteRecord(r);
            if (hr < 0) {
                NondeletedSnapshotId = r.Prop.m_SnapshotId;
                return hr;
            }
            ++DeletedSnapshots;
        }
        return found ? S_OK : VSS_E_OBJECT_NOT_FOUND;
    }

    HRESULT GetSnapshotProperties(const VSS_ID &SnapshotId, VSS_SNAPSHOT_PROP &Prop) override
    {
        for (const auto &r : AllSnapshots())
            if (r.Prop.m_SnapshotId == SnapshotId) {
                Prop = r.Prop;
                return S_OK;
            }
        return VSS_E_OBJECT_NOT_FOUND;
    }

    HRESULT Query(const VSS_ID &QueriedObjectId, VSS_OBJECT_TYPE QueriedObjectType,
                  VSS_OBJECT_TYPE ReturnedObjectsType, std::shared_ptr<IVssEnumObject> &Enum) override
    {
        Enum.reset();
        // The one query supported is for all snapshots, with a null id and VSS_OBJECT_NONE as the
        // queried type.
        if (!QueriedObjectId.isNull() || QueriedObjectType != VSS_OBJECT_NONE
            || ReturnedObjectsType != VSS_OBJECT_SNAPSHOT)
            return E_INVALIDARG;
        std::vector<TSnapshotRecord> all = AllSnapshots();
        const bool none = all.empty();
        Enum = std::make_shared<TSnapshotEnum>(std::move(all));
        // An empty result gives S_FALSE but still a valid enumerator, which then fetches nothing.
        return none ? S_FALSE : S_OK;
    }

private:
    // The number of writers, once the step that lists them (Gathered) is done.
    HRESULT WriterCount(bool Gathered, uint32_t &Writers) const
    {
        Writers = 0;
        if (!Gathered)
            return VSS_E_BAD_STATE;
        Writers = uint32_t(FWriters.size());
        return S_OK;
    }

    // The pointer goes into FComponents and is valid only until that list changes.
    TAddedComponent *FindComponent(const VSS_ID &instance, const VSS_ID &writer, const QString &logicalPath,
                                   const QString &name)
    {
        for (auto &c : FComponents)
            if (c.InstanceId == instance && c.WriterId == writer && c.LogicalPath == logicalPath && c.Name == name)
                return &c;
        return nullptr;
    }

    // Reads into a local list and moves it to FComponents only after the whole document has been
    // parsed, so a bad document changes nothing.
    bool LoadDocument(const QString &xml)
    {
        QXmlStreamReader r(xml);
        if (!r.readNextStartElement() || r.name() != QLatin1String("BackupComponents"))
            return false;
        std::vector<TAddedComponent> components;
        while (r.readNextStartElement()) {
            if (r.name() == QLatin1String("Component")) {
                const auto a = r.attributes();
                TAddedComponent c;
                if (!StringToGuid(a.value(QLatin1String("instanceId")).toString(), c.InstanceId)
                    || !StringToGuid(a.value(QLatin1String("writerId")).toString(), c.WriterId))
                    return false;
                c.Type = VSS_COMPONENT_TYPE(a.value(QLatin1String("type")).toInt());
                c.LogicalPath = a.value(QLatin1String("logicalPath")).toString();
                c.Name = a.value(QLatin1String("name")).toString();
                c.Succeeded = a.value(QLatin1String("succeeded")) == QLatin1String("1");
                components.push_back(c);
            }
            // Also needed after a Component: it moves past the end tag, so the next
            // readNextStartElement finds the sibling and not the end of this element.
            r.skipCurrentElement();
        }
        // The loop ends the same way at the end of the root and at a syntax error, so the two are
        // told apart here.
        if (r.hasError())
            return false;
        FComponents = std::move(components);
        return true;
    }

    bool FInitialized = false;
    bool FRestore = false;
    bool FGathered = false;
    bool FStatusGathered = false;
    // The initial 0 lacks the persistent bit, so without a SetContext call the snapshots end with
    // this object.
    int32_t FContext = 0;
    VSS_BACKUP_TYPE FBackupType = VSS_BT_FULL;
    std::vector<TWriterDesc> FWriters;
    std::vector<TAddedComponent> FComponents;
    VSS_ID FSetId;
    bool FSetInProgress = false;
    std::vector<TPendingSnapshot> FPending;
    // The snapshots of all finished sets of this object; SaveAsXML lists them, and SetContext
    // refuses a change while there are any.
    std::vector<TSnapshotRecord> FMade;
};

} // namespace

// ---- Service ----

TSnapshotProviders SnapshotProviders()
{
    {
        // A list set by a test comes before the environment switch, and that before the real
        // providers.
        std::lock_guard lock(gMutex);
        if (gTestProviders)
            return *gTestProviders;
    }
    const QString testFolder = TestSwitch("VELKOR_SNAPSHOT_TEST");
    if (!testFolder.isEmpty())
        return {NewTestSnapshotProvider(testFolder)};
    // btrfs stands before LVM, and AddToSnapshotSet takes the first that fits.
    return {NewBtrfsSnapshotProvider(), NewLvmSnapshotProvider()};
}

// Keeps a copy of the list; null brings the usual choice back.
void SetSnapshotProvidersForTest(const TSnapshotProviders *providers)
{
    std::lock_guard lock(gMutex);
    if (providers)
        gTestProviders = *providers;
    else
        gTestProviders.reset();
}

// True when some provider has its tools. Whether a given volume can be snapshotted is decided only
// in AddToSnapshotSet.
bool SnapshotServiceAvailable()
{
    const TSnapshotProviders providers = SnapshotProviders();
    return std::any_of(providers.begin(), providers.end(), [](const auto &p) { return p->Available(); });
}

std::shared_ptr<IVssBackupComponents> NewSnapshotBackupComponents()
{
    // Each new object first clears away what ended processes left behind, so a crash does not keep
    // snapshots for good once the program is used again.
    DeleteOrphans();
    return std::make_shared<TBackupComponents>();
}

// Takes effect at the next GatherWriterMetadata; objects that have already gathered keep their
// copy.
void SetWritersForTest(const std::vector<TWriterDesc> *writers)
{
    std::lock_guard lock(gMutex);
    if (writers)
        gTestWriters = *writers;
    else
        gTestWriters.reset();
}

std::shared_ptr<IVssExamineWriterMetadata> NewWriterMetadata(const TWriterDesc &Writer)
{
    return std::make_shared<TWriterMetadata>(Writer);
}

// ---- Providers ----

std::shared_ptr<ISnapshotProvider> NewTestSnapshotProvider(const QString &Folder, int MaxEntries)
{
    // The path is made absolute and clean because the provider compares it as text with the
    // entries of the volume.
    return std::make_shared<TTestProvider>(QDir::cleanPath(QDir(Folder).absolutePath()), MaxEntries);
}

std::shared_ptr<ISnapshotProvider> NewBtrfsSnapshotProvider()
{
    return std::make_shared<TBtrfsProvider>();
}

std::shared_ptr<ISnapshotProvider> NewLvmSnapshotProvider()
{
    return std::make_shared<TLvmProvider>();
}

QString BtrfsSnapshotPath(const QString &MountPoint, const VSS_ID &SnapshotId)
{
    QString m = MountPoint;
    // The root "/" already ends in a slash: it gives "/.velkor-snapshots/<id>", while "/home"
    // gives "/home/.velkor-snapshots/<id>".
    if (!m.endsWith(QLatin1Char('/')))
        m += QLatin1Char('/');
    return m + QLatin1String(kBtrfsSnapshotFolder) + QLatin1Char('/') + IdText(SnapshotId);
}

QStringList BtrfsSnapshotArgs(const QString &MountPoint, const QString &Target)
{
    // The -r option makes the snapshot read-only, so its content cannot change during the backup.
    return {QStringLiteral("subvolume"), QStringLiteral("snapshot"), QStringLiteral("-r"), MountPoint, Target};
}

QStringList BtrfsListNestedArgs(const QString &MountPoint)
{
    // With -o the tool lists only the subvolumes below the given one and not those of the whole
    // file system.
    return {QStringLiteral("subvolume"), QStringLiteral("list"), QStringLiteral("-o"), MountPoint};
}

QStringList BtrfsDeleteArgs(const QString &Target)
{
    return {QStringLiteral("subvolume"), QStringLiteral("delete"), Target};
}

// Any listed subvolume that is not one of the program's own snapshots directly under this root
// counts as nested. Empty output means there are none.
bool BtrfsHasNestedSubvolumes(const QString &ListOutput, const QString &FsRoot)
{
    QString root = FsRoot;
    // The tool prints paths without a leading slash, so "/@home/" is cut to "@home" for the
    // comparison, and "/" to an empty text.
    while (root.startsWith(QLatin1Char('/')))
        root.remove(0, 1);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString own = QLatin1String(kBtrfsSnapshotFolder);
    for (const QString &line : ListOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line such as "ID 258 gen 30 top level 256 path @home/docs" gives "@home/docs": the
        // text starts 6 characters on, the length of " path ". Lines without it are passed over.
        const qsizetype at = line.indexOf(QLatin1String(" path "));
        if (at < 0)
            continue;
        QString path = line.mid(at + 6).trimmed();
        // The prefix "<FS_TREE>/" is 10 characters long.
        if (path.startsWith(QLatin1String("<FS_TREE>/")))
            path.remove(0, 10);
        // Our own snapshots: <root>/.velkor-snapshots/<name>, the root part
        // absent when the tool prints paths relative to the given subvolume.
        const QStringList parts = path.split(QLatin1Char('/'));
        // For the root "@home", the path "@home/.velkor-snapshots/ab" leaves the prefix "@home"
        // and is skipped. "@home/docs/.velkor-snapshots/ab" leaves "@home/docs", which is another
        // subvolume's folder, and so counts as nested.
        if (parts.size() >= 2 && parts[parts.size() - 2] == own) {
            const QString prefix = parts.mid(0, parts.size() - 2).join(QLatin1Char('/'));
            if (prefix.isEmpty() || prefix == root)
                continue;
        }
        return true;
    }
    return false;
}

QString LvmSnapshotName(const VSS_ID &SnapshotId)
{
    // Id128 gives 32 hex digits without dashes or braces, so the name is 12 + 32 = 44 characters
    // long and holds only characters that LVM allows.
    return QStringLiteral("velkor-snap-") + SnapshotId.toString(QUuid::Id128);
}

// The three columns, their order and the blank between them are what ParseLvmQuery expects; change
// both together.
QStringList LvmQueryArgs(const QString &Device)
{
    return {QStringLiteral("--noheadings"), QStringLiteral("--separator"), QStringLiteral(" "), QStringLiteral("-o"),
            QStringLiteral("vg_name,lv_name,lv_attr"), Device};
}

bool ParseLvmQuery(const QString &Output, QString &VgName, QString &LvName, QString &Attr)
{
    const QStringList lines = Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // lvs indents its lines, so "  vg0 root -wi-ao----" becomes the three fields "vg0", "root"
        // and "-wi-ao----". A line with any other number of fields is passed over, and without a
        // match the outputs keep their values.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() == 3 && !f[0].isEmpty() && !f[1].isEmpty() && !f[2].isEmpty()) {
            VgName = f[0];
            LvName = f[1];
            Attr = f[2];
            return true;
        }
    }
    return false;
}

QStringList LvmCreateArgs(const QString &VgName, const QString &LvName, const QString &SnapName, bool Thin)
{
    const QString origin = VgName + QLatin1Char('/') + LvName;
    // A thin snapshot shares its pool's space and takes no size. LVM marks it to be skipped at
    // activation by default; without the option there would be no device to mount.
    if (Thin)
        return {QStringLiteral("--snapshot"), QStringLiteral("--setactivationskip"), QStringLiteral("n"),
                QStringLiteral("--name"), SnapName, origin};
    // An ordinary snapshot needs room for the blocks that change while it exists: 20 GiB for an
    // origin of 100 GiB. If that room fills up, LVM makes the snapshot invalid.
    return {QStringLiteral("--snapshot"), QStringLiteral("--extents"), QStringLiteral("20%ORIGIN"),
            QStringLiteral("--name"), SnapName, origin};
}

QStringList LvmMountArgs(const QString &Device, const QString &Folder, const QString &FsType)
{
    // A copy of an XFS file system carries the origin's UUID, which XFS refuses twice.
    const QString options = FsType == QLatin1String("xfs") ? QStringLiteral("ro,nouuid") : QStringLiteral("ro");
    return {QStringLiteral("-o"), options, Device, Folder};
}

QStringList LvmRemoveArgs(const QString &VgName, const QString &SnapName)
{
    // Both options keep lvremove from asking for confirmation, which could not be answered because
    // RunTool closes the tool's input.
    return {QStringLiteral("--yes"), QStringLiteral("--force"), VgName + QLatin1Char('/') + SnapName};
}

QString LvmSnapshotRoot(const QString &MountFolder, const QString &FsRoot)
{
    // With the mount folder "/run/x", an FsRoot of "/data/" gives "/run/x/data", and "/" or an
    // empty text gives "/run/x" itself.
    QString root = QDir::cleanPath(FsRoot);
    if (root.isEmpty() || root == QLatin1String("/"))
        return MountFolder;
    if (!root.startsWith(QLatin1Char('/')))
        root.prepend(QLatin1Char('/'));
    return MountFolder + root;
}

QString LvmMountFolder(const VSS_ID &SnapshotId)
{
    // Both places are normally emptied at a restart, so a persistent snapshot can outlive its
    // mount folder; TLvmProvider::Delete accepts a missing one.
    QString base = XdgRuntimeDir();
    if (base.isEmpty())
        base = QStringLiteral("/run");
    return base + QStringLiteral("/velkor-snapshots/") + IdText(SnapshotId);
}

} // namespace vl
