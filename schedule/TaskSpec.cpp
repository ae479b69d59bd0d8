#include "schedule/TaskSpec.h"

namespace vl {

// Interim: the typed form and the calendar are not built yet.
bool IsWakeUpQuery(const QString &)
{
    return false;
}

bool ParseTaskSpec(const TXmlElement &, const QString &, TTaskSpec &, QString &Error)
{
    Error = QStringLiteral("not built yet");
    return false;
}

QList<QDateTime> TriggerStarts(const TTriggerSpec &, const QDateTime &, const QDateTime &, int)
{
    return {};
}

QDateTime NextTriggerStart(const TTriggerSpec &, const QDateTime &)
{
    return QDateTime();
}

} // namespace vl
