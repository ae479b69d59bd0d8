#include "platform/Processes.h"

namespace vl {

// Interim: filled in by the restore work.
bool IsProcessRunning(const QString &, bool)
{
    return false;
}

QString ProcessImagePath(int64_t)
{
    return QString();
}

} // namespace vl
