// Talking to the scheduling agent (VlScheduler), and starting it.
//
// One agent per user: it holds an flock on AgentLockFile() and listens on
// "scheduler.sock" in the private runtime folder (InstanceFolder,
// platform/PrivateFolder.h). One request per connection, in the length
// frames of platform/LocalFrames.h; the peer must be the same user. A
// request is UTF-8 text: a command word, then for run, stop and status a
// line break and the task path:
//   "ping"                -> "ok"
//   "reload"              -> "ok" once the store has been read again
//   "run\n<task path>"    -> "ok", or "error <code>\n<message>"
//   "stop\n<task path>"   -> "ok", or "error <code>\n<message>"
//   "status\n<task path>" -> "ok\n<state> <last result>", or "error 2\n..."
// Codes are error numbers of platform/SysErrors.h (2: no such task; 5: the
// task may not be started on request, is disabled, or a condition keeps
// it from starting now - batteries, no network, no session - with the
// reason in the message). A run queued behind a running one, or ignored
// because one runs, is "ok". The state is "running", "queued", "ready"
// or "disabled"; the last result is the LastResult of the run state
// (schedule/TaskStore.h), kTaskHasNotRun before the first run.
#pragma once

#include <QString>

#include <cstdint>

namespace vl {

// Sends one request and waits up to TimeoutMs for the answer. 0 with the
// answer in Reply; ERROR_SERVICE_NOT_ACTIVE (1062) when no agent answers;
// for an "error <code>" answer that code with its message in Reply.
uint32_t AgentRequest(const QString &Request, QString &Reply, int TimeoutMs = 5000);
// The agent answers "ping".
bool AgentAnswers();

// Makes sure an agent runs and will run again after the next logon:
// writes the user unit ~/.config/systemd/user/velkor-scheduler.service (the
// agent beside the program, Restart=on-failure, WantedBy=default.target),
// enables and starts it over org.freedesktop.systemd1 on the session bus;
// without a user manager writes ~/.config/autostart/velkor-scheduler.desktop
// and starts the agent detached. Waits until it answers. 0, or an error
// number with Error telling why (then nothing may be written to the store).
//
// The agent program is "VlScheduler" beside the running program; the
// environment variable VELKOR_SCHEDULER_AGENT names another (tests).
uint32_t EnsureAgent(QString &Error);
// Whether the agent can wake the computer for a task (it holds the right
// to set wake-up alarms), as the last agent that started recorded it in the
// run state; false when no agent has recorded it.
bool AgentCanWake();
// The flock that keeps one agent per user: in the state folder, so every
// agent on one store takes the same lock whatever its runtime folder.
QString AgentLockFile();
// The agent program that EnsureAgent starts.
QString AgentProgramPath();

} // namespace vl
