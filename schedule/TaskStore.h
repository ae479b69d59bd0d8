// The per-user task store of the scheduler and the files the agent keeps.
//
// Definitions (written by the programs, read by the agent):
//   $XDG_CONFIG_HOME/velkor/scheduler/tasks/<name>.xml          root folder "\"
//   $XDG_CONFIG_HOME/velkor/scheduler/tasks/<folder>/<name>.xml folder "\<folder>"
// one file per task in the task schema (schedule/TaskXml.h), written as
// UTF-16LE with BOM through an atomic rename; folders 0700, files 0600.
// Names are found without regard to case; a name is valid when it is not
// empty, not "." or "..", and holds only characters a file name may hold
// (HasValidFileNameChars, so no "/"). Task paths as the programs see them
// are "\" + name, or "\" + folder + "\" + name.
//
// Passwords never go into a definition: credentials.ini beside the tasks
// folder (0600) holds, in a section named by the task path, "User" and
// "Password" (StoredPasswordText).
//
// Run state (written by the agent only, read by everyone):
// $XDG_STATE_HOME/velkor/scheduler/state.ini (default ~/.local/state),
// one section per task path with
//   State       "ready" | "queued" | "running" (a task with Settings/Enabled
//               or its own Enabled false reads as disabled regardless)
//   LastRun     last start, local wall clock "yyyy-mm-ddThh:nn:ss"
//   LastResult  exit code of the last run (128 + n for signal n), or
//               267011 (0x41303) "has not yet run"
//   MissedRuns  number of starts missed since the definition was written
//   NextRun     next start, local wall clock, empty when none
//   Start<i>    the last start (Unix seconds) of trigger i (0-based)
// and a section [Agent] with CheckedUntil (Unix seconds: every start up to
// there has been dealt with). agent.log beside it: one line per start, end
// and miss.
//
// The agent listens on scheduler.sock in the private runtime folder
// (InstanceFolder, platform/PrivateFolder.h); requests are
// schedule/SchedulerAgent.h.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl {

// The value of LastResult before a task's first run.
inline constexpr int kTaskHasNotRun = 0x41303;

// $XDG_CONFIG_HOME/velkor/scheduler (no trailing "/").
QString SchedulerConfigFolder();
// SchedulerConfigFolder() + "/tasks".
QString TaskStoreFolder();
// $XDG_STATE_HOME/velkor/scheduler, else ~/.local/state/velkor/scheduler.
QString SchedulerStateFolder();

// A name a task or a folder of the store may have.
bool IsValidTaskName(const QString &Name);

// Splits a task path ("\Folder\Name", "\Name", "Name") into folder (without
// backslashes, empty for the root) and name; false when a part is invalid
// or there are more than two levels.
bool SplitTaskPath(const QString &TaskPath, QString &Folder, QString &Name);
// "\" + Name or "\" + Folder + "\" + Name.
QString JoinTaskPath(const QString &Folder, const QString &Name);

// The folder of the store for a folder path ("\" or "\Folder"; the stored
// spelling of an existing folder is used). Empty when invalid.
QString StoreFolderPath(const QString &FolderPath);
// The definition file of a task, found without case when one exists
// (else the path it would have). Empty when a part is invalid.
QString TaskFilePath(const QString &Folder, const QString &Name);
// The entries of a store folder: task names (file names without ".xml")
// and subfolder names, each sorted without case.
QStringList ListStoredTasks(const QString &FolderPath);
QStringList ListStoredFolders(const QString &FolderPath);

// Creates the store folders (0700) as needed; an existing folder of ours
// from the scheduler's config or state folder down to Path is set to 0700.
// 0 or an error number.
uint32_t EnsureStoreFolder(const QString &Path);
// Writes a definition file atomically, 0600 also when the file existed
// with another mode (as credentials.ini and state.ini); 0 or an error
// number.
uint32_t WriteTaskFile(const QString &FilePath, const QByteArray &Bytes);

// ---- Credentials -----------------------------------------------------------

uint32_t StoreTaskCredentials(const QString &TaskPath, const QString &User, const QString &Password);
bool ReadTaskCredentials(const QString &TaskPath, QString &User, QString &Password);
uint32_t RemoveTaskCredentials(const QString &TaskPath);

// ---- Run state -------------------------------------------------------------

enum class TTaskRunState { rsReady, rsQueued, rsRunning };

struct TTaskState {
    TTaskRunState State = TTaskRunState::rsReady;
    QDateTime LastRun;  // invalid: never
    int LastResult = kTaskHasNotRun;
    int MissedRuns = 0;
    QDateTime NextRun;  // invalid: none
    QMap<int, qint64> LastStarts; // trigger index -> Unix seconds
};

struct TSchedulerState {
    QMap<QString, TTaskState> Tasks; // by task path, as stored
    qint64 CheckedUntil = 0;
    // The agent can set wake-up alarms (recorded when it starts).
    bool CanWake = false;
};

// Reads state.ini (missing: empty state). Task paths are matched without
// case by the reader functions below.
TSchedulerState ReadSchedulerState();
// Writes state.ini atomically; 0 or an error number.
uint32_t WriteSchedulerState(const TSchedulerState &State);
// The state of one task (default values when none is recorded).
TTaskState ReadTaskState(const QString &TaskPath);

} // namespace vl
