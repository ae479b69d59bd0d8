// A small ext4 file system in an image file, mounted through a loop device
// in the test process's own mount namespace (programs the test starts see
// it too). Remount brings it back on another loop device, as a USB disk
// comes back as sdc after it was sdb: same folders and inodes, another
// device number. Needs root, mkfs.ext4 and losetup; Unready() says why not.
// AMkfsArgs go to mkfs.ext4 ("-I", "128": inodes without room for a
// creation time, as mke2fs makes them for small disks).
#pragma once

#include "common/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::test {

class TLoopFileSystem {
public:
    explicit TLoopFileSystem(const QString &AMountPoint, const QStringList &AMkfsArgs = {}) : FPoint(AMountPoint)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty()) {
            FWhy = QStringLiteral("needs root, mkfs.ext4 and losetup");
            return;
        }
        if (!PrivateMountNamespace()) {
            FWhy = QStringLiteral("needs the right to mount");
            return;
        }
        FImage = MakeTempDir(QStringLiteral("loopfs")) + QStringLiteral("/fs.img");
        QFile f(FImage);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16LL << 20)) {
            FWhy = QStringLiteral("no room for an image");
            return;
        }
        f.close();
        QDir().mkpath(FPoint);
        const QStringList args =
            QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + AMkfsArgs + QStringList{FImage};
        if (!Run(QStringLiteral("mkfs.ext4"), args) || !Attach()) {
            FWhy = QStringLiteral("no loop device");
            return;
        }
        if (::mount(FLoops.last().toUtf8().constData(), FPoint.toUtf8().constData(), "ext4", 0, nullptr) != 0) {
            FWhy = QStringLiteral("cannot mount ext4");
            return;
        }
        // Empty, as a folder of the test would be.
        ::rmdir((FPoint + QStringLiteral("/lost+found")).toUtf8().constData());
    }
    ~TLoopFileSystem()
    {
        ::umount2(FPoint.toUtf8().constData(), MNT_DETACH);
        for (const QString &loop : FLoops)
            Run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    TLoopFileSystem(const TLoopFileSystem &) = delete;
    TLoopFileSystem &operator=(const TLoopFileSystem &) = delete;

    // Empty when mounted; else why not (a reason to skip).
    QString Unready() const { return FWhy; }
    QString Point() const { return FPoint; }

    // Unmounts, attaches the image to another loop device (the earlier ones
    // stay attached, so it is another one) and mounts it there again. True
    // when the file system is back with another device number.
    bool Remount()
    {
        struct stat before {}, after {};
        const QByteArray point = FPoint.toUtf8();
        if (::stat(point.constData(), &before) != 0 || ::umount2(point.constData(), 0) != 0 || !Attach())
            return false;
        return ::mount(FLoops.last().toUtf8().constData(), point.constData(), "ext4", 0, nullptr) == 0
               && ::stat(point.constData(), &after) == 0 && after.st_dev != before.st_dev;
    }

private:
    static bool Run(const QString &AProgram, const QStringList &AArgs, QString *AOut = nullptr)
    {
        QProcess p;
        p.start(AProgram, AArgs);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return false;
        if (AOut)
            *AOut = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitCode() == 0;
    }

    bool Attach()
    {
        QString loop;
        if (!Run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), FImage}, &loop)
            || loop.isEmpty())
            return false;
        FLoops << loop;
        return true;
    }

    QString FPoint, FImage, FWhy;
    QStringList FLoops;
};

} // namespace vl::test
