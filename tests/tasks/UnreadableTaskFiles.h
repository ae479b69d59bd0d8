// Task files that cannot be read: a folder named like a task file, and a
// file its reader has no permission for (read by an unprivileged user).
#pragma once

#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <sys/stat.h>

#include <functional>

namespace vl::test {

// Runs ACheck on each unreadable file of extension AExt (made in ADir and a
// fresh folder); AText is what the locked file would hold.
inline void ForEachUnreadableTaskFile(const QString &ADir, const QString &AExt, const QByteArray &AText,
                                      const std::function<void(const QString &AFile)> &ACheck)
{
    const QString folder = ADir + QStringLiteral("/folder.") + AExt;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockedDir = MakeTempDir(QStringLiteral("lockedtask"));
    const QString locked = lockedDir + QStringLiteral("/locked.") + AExt;
    WriteBytes(locked, AText);
    ChownTree(lockedDir);
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0), 0);
    {
        SCOPED_TRACE("a folder");
        ACheck(folder);
    }
    {
        SCOPED_TRACE("a file without read permission");
        RunUnprivileged([&] { ACheck(locked); });
    }
}

} // namespace vl::test
