#include "core/FileNameMasks.h"

namespace vl {

// Placeholders: built with the source list.
QString FileNameToMask(const QString &AName)
{
    return AName;
}

QString FileNamesToFilter(const QStringList &ANames)
{
    return ANames.join(u'|');
}

} // namespace vl
