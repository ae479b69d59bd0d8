// Scheduled tasks that run whether the user is logged on or not need the
// scheduling agent while the user has no session. The agent runs under the
// user's service manager (or an autostart entry), which logind stops with
// the last session and starts at the first logon, unless the user
// "lingers": then it starts at boot and stays after logoff.
//
// Velkor turns lingering on (logind SetUserLinger, the user may be asked to
// authorise it) when the store holds a task with a password logon type,
// the only kind the agent starts without a session; tasks run as the
// logged-on user wait for a session whatever their trigger, so they need
// no lingering. It records that it did so in
// SchedulerConfigFolder()/lingering and turns lingering off again when no
// such task is left, only when that record says it was Velkor's doing: a
// user or administrator who enabled it keeps it.
//
// VELKOR_LOGIND_BUS names the bus that has logind in place of the system
// bus (tests; also schedule/AgentSystem.h).
#pragma once

#include <QString>

namespace vl {

// SchedulerConfigFolder() + "/lingering".
QString LingerRecordPath();

// Whether the store holds a task that runs without a session. A definition
// that cannot be read now counts as one (it may be readable at night, and
// turning lingering off for it could leave a backup undone); one that does
// not parse does not: the agent never runs it.
bool StoreNeedsLingering();

// Brings lingering in line with the store (above). Empty when all is well;
// else a text for the user saying that tasks of that kind will run only
// while the user is logged on, and why. Without MayEnable it only turns
// lingering off (a deletion asks nobody for an authorisation).
QString UpdateLingering(bool MayEnable = true);

} // namespace vl
