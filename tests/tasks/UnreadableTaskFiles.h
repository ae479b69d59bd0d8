// Task files that cannot be read: a folder named like a task file, a file
// its reader has no permission for (read by an unprivileged user), and a
// file cut short inside its last line.
#pragma once

#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <functional>

namespace vl::test {

// Runs ACheck on each unreadable file of extension AExt (made in ADir and a
// fresh folder); AText (ending in a line break) is what the locked and the
// cut file would hold.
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
    {
        SCOPED_TRACE("a file cut inside its last line");
        // As the program writes it, UTF-16LE with its mark and its line
        // count, less the last line's end and its last character.
        QStringList lines = QString::fromUtf8(AText).split(QStringLiteral("\r\n"));
        lines.removeAll(QString());
        const QString saved = QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=%1\r\n\r\n").arg(lines.size() + 3)
                              + QString::fromUtf8(AText);
        const QString text = saved.chopped(3);
        const QString cut = ADir + QStringLiteral("/cut.") + AExt;
        WriteBytes(cut, QByteArray("\xFF\xFE", 2)
                            + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
        ACheck(cut);
    }
}

} // namespace vl::test
