#include "tasks/TaskRuns.h"

#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/PathUtils.h"

#include <QStringList>

#include <algorithm>

namespace vl {

bool FindDriveFolder(const QString &ADir, const QString &ADriveId, QString &ADrive, QString &ARest)
{
    const QStringList parts = ADir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString drive = DriveLetterFromSubdir(parts.at(i), ADriveId);
        if (drive.isEmpty())
            continue;
        ADrive = drive;
        ARest = parts.mid(i + 1).join(QLatin1Char('/'));
        return true;
    }
    return false;
}

QString TargetInsideDriveFolder(const QString &ADir, const QString &ADriveId)
{
    QString drive, rest;
    if (!FindDriveFolder(ADir, ADriveId, drive, rest))
        return QString();
    const QString root = DriveRootFromName(drive);
    // An unmounted drive is no target, whatever lies further down.
    if (root.isEmpty())
        return QString();
    return WithTrailingDelimiter(JoinPath(root, rest));
}

int StatusPageWait(TInteraction AIaMode, bool APrompt, bool AQuiet, int AWait)
{
    return APrompt                                  ? 0
           : AIaMode == TInteraction::iaQuiet       ? -1
           : AIaMode == TInteraction::iaQuietError  ? -2
           : AIaMode == TInteraction::iaErrorPrompt ? AWait + 4096
           : AQuiet                                 ? -std::max(AWait, 1)
                                                    : AWait;
}

} // namespace vl
