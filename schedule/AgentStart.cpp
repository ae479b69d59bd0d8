#include "schedule/SchedulerAgent.h"

#include "platform/SysErrors.h"

#include <QCoreApplication>

namespace vl {

QString AgentProgramPath()
{
    const QByteArray over = qgetenv("VELKOR_SCHEDULER_AGENT");
    if (!over.isEmpty())
        return QString::fromLocal8Bit(over);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VlScheduler");
}

// Interim: starting the agent is not built yet.
uint32_t EnsureAgent(QString &Error)
{
    Error = QStringLiteral("The scheduling agent could not be started");
    return ERROR_SERVICE_NOT_ACTIVE;
}

} // namespace vl
