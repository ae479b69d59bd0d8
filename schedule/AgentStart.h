// The steps of EnsureAgent (schedule/SchedulerAgent.h): the files that
// start the agent at logon, the detached start, and the wait until the
// agent answers. Callers use EnsureAgent; the pieces are here for tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace vl {

inline constexpr const char *kAgentUnitName = "velkor-scheduler.service";
// How long a started agent has to answer.
inline constexpr int kAgentAnswerWaitMs = 5000;

// $XDG_CONFIG_HOME (else ~/.config) + "/systemd/user/velkor-scheduler.service".
QString AgentUnitPath();
// The unit an installation put where the user manager looks (each
// $XDG_DATA_DIRS folder's systemd/user, /etc/systemd/user,
// /usr/local/lib/systemd/user, /usr/lib/systemd/user, /lib/systemd/user)
// when it starts AgentPath; empty when there is none. The user's own
// folder then needs no unit of ours.
QString InstalledAgentUnit(const QString &AgentPath);
// $XDG_CONFIG_HOME (else ~/.config) + "/autostart/velkor-scheduler.desktop".
QString AgentAutostartPath();

// The user unit and the autostart entry that start AgentPath.
QString AgentUnitText(const QString &AgentPath);
QString AgentAutostartText(const QString &AgentPath);
// One word of a unit's ExecStart: in double quotes when it holds white
// space or quotes; backslashes, quotes and line breaks escaped, "%" and
// "$" doubled (specifiers and variables are not expanded then).
QString SystemdExecWord(const QString &Arg);

// Writes Data atomically (with the missing folders, a new file with mode
// 0644) unless the file holds exactly Data already. 0 or an error number;
// Changed tells whether the file was written.
uint32_t WriteFileIfChanged(const QString &Path, const QByteArray &Data, bool &Changed);

// The session bus: DBUS_SESSION_BUS_ADDRESS, else the user bus socket
// $XDG_RUNTIME_DIR/bus when it exists; empty when there is none.
QString SessionBusAddress();

// Starts Program with no arguments in a session of its own (double fork,
// setsid), stdin, stdout and stderr on /dev/null, working folder "/", no
// descriptors of ours inherited; nobody waits for it. 0 with ProcessFd a
// pidfd of the program (the caller closes it; -1 when none could be had,
// Ended when because the program has already ended), else an error number
// with Error telling why (also when the program could not be executed).
uint32_t StartDetached(const QString &Program, int &ProcessFd, bool &Ended, QString &Error);

enum class TAgentWait { awAnswered, awEnded, awTimeout };
// Asks Answers until it holds, up to TimeoutMs: again whenever something
// appears in WatchFolder (where the agent makes its socket), and at the
// latest every 200 ms. awEnded as soon as ProcessFd (a pidfd, -1 none)
// reports the end of the process and a last question got no answer.
TAgentWait WaitForAgent(const std::function<bool()> &Answers, const QString &WatchFolder, int ProcessFd,
                        int TimeoutMs);

// EnsureAgent with the question to the agent and the wait given.
uint32_t EnsureAgentWith(const std::function<bool()> &Answers, int WaitMs, QString &Error);

} // namespace vl
