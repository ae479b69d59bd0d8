#include "schedule/SchedulerAgent.h"

#include "platform/SysErrors.h"

namespace vl {

// Interim: the agent's socket is not served yet.
uint32_t AgentRequest(const QString &, QString &Reply, int)
{
    Reply.clear();
    return ERROR_SERVICE_NOT_ACTIVE;
}

bool AgentAnswers()
{
    return false;
}

} // namespace vl
