// The scheduler as the programs see it: a connection (TWinTaskScheduler)
// that opens one folder of the task store (TWinTaskFolder), the folder's
// registered tasks (TWinRegisteredTask) and subfolders, and the task
// definitions of schedule/TaskDefinition.h.
//
// The "service" behind these objects is the per-user task store
// (schedule/TaskStore.h) together with the scheduling agent
// (schedule/SchedulerAgent.h):
// - a folder lists the definition files of its store folder; files that do
//   not parse are left out (and left alone on disk), and so are hidden
//   tasks (Settings/Hidden); only the root folder has subfolders (the
//   store has one level of folders);
// - every write (RegisterTask, DeleteTask, CreateFolder, DeleteFolder,
//   Enabled of a registered task) first makes sure the agent runs
//   (EnsureAgent; when it cannot, nothing is written and the result is
//   kSchedulerNotRunning), then changes the store, then asks the agent to
//   read it again ("reload"; a failure there is ignored, the agent reads
//   the store whenever it starts);
// - run state (Status, LastResult, LastRunTime, NextRunTime,
//   NumberOfMissedRuns) is what the agent recorded in state.ini;
// - Run and Stop are requests to the agent.
//
// Failed calls raise ETaskSchedulerError (result code and message). The
// folder operations catch exactly that error and report it through
// ErrorCode and ErrorMessage instead. Error numbers as result codes:
// HResultFromError(87) for an invalid name, 2 for a missing task or
// folder, 50 for a definition that cannot run here (the message names the
// trigger or action type), 1326 for a refused password, 145 for a folder
// that is not empty, 183 for a folder that exists, and 5 or 112 (or any
// other error number) when the store cannot be written.
//
// Every folder operation that lists the folder again frees all task and
// subfolder objects taken from it before; callers look tasks up again by
// index or name.
//
// Tests: the environment variable VELKOR_SCHEDULER_NO_AGENT=1 makes the
// writes skip EnsureAgent and the reload request, so the store can be
// used without an agent.
#pragma once

#include "core/DateTime.h"
#include "schedule/TaskDefinition.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

// A subfolder of the opened folder.
class TWinTaskSubFolder {
  public:
    explicit TWinTaskSubFolder(const QString &AName) : FName(AName) {}
    QString Name() const { return FName; }
    // "\" + Name.
    QString Path() const;

  private:
    QString FName;
};

// A task as the store holds it.
class TWinRegisteredTask {
  public:
    // Stored is the tree read from the definition file; the definition
    // (Definition) is a copy of it that callers may change and register.
    TWinRegisteredTask(const QString &AFolder, const QString &AName, std::unique_ptr<TXmlElement> Stored);
    ~TWinRegisteredTask();

    TWinTask *Definition() const { return FTask.get(); }
    // The stored task's Settings/Enabled. Writing it rewrites the stored
    // file at once (and the definition's value with it); raises
    // ETaskSchedulerError when that fails.
    bool Enabled() const;
    void SetEnabled(bool Value);
    // From the agent's run state.
    int LastResult() const;
    TDateTime LastRunTime() const;
    TDateTime NextRunTime() const;
    QString LastRunTimeAsString() const;
    QString NextRunTimeAsString() const;
    int NumberOfMissedRuns() const;
    // "\Name" or "\Folder\Name", without surrounding double quotes.
    QString Path() const;
    // tsDisabled when the task is not enabled, else the agent's state.
    TWinTaskStatus Status() const;
    QString StatusAsString() const;
    int TaskIndex() const { return FIndex; }
    void SetTaskIndex(int Value) { FIndex = Value; }
    QString TaskName() const { return FTaskName; }
    // The stored definition as XML text.
    QString Xml() const;

    // Starts the task now / ends its running instances, through the agent.
    // Raises ETaskSchedulerError: kSchedulerNotRunning without an agent,
    // HResultFromError(n) for an error n the agent reports.
    void Run();
    void Stop();
    // Wraps the definition's triggers and actions anew.
    void Refresh();
    int IndexOfApp(const QString &AppFilter);

  private:
    void AgentCall(const QString &Command);

    QString FFolder; // without backslashes, empty for the root
    QString FTaskName;
    int FIndex = -1;
    std::unique_ptr<TWinTask> FStored; // as the file holds it
    std::unique_ptr<TWinTask> FTask;
};

// One folder of the store: "\" (the root) or "\<name>".
class TWinTaskFolder {
  public:
    explicit TWinTaskFolder(const QString &AFolderPath);
    ~TWinTaskFolder();

    // Lists tasks and subfolders again; 0, or the error code (also in
    // ErrorCode).
    uint32_t Refresh();
    // 0-based index of the first entry of that name (without case), -1
    // when none.
    int IndexOfTask(const QString &TaskName) const;
    int IndexOfFolder(const QString &FolderName) const;
    // Creates or replaces the task TaskName from ATask (which stays the
    // caller's). ltPassword: the account Username (else the principal's
    // UserId, else the current user) with Password is checked by starting
    // /bin/true as that user; the password goes to credentials.ini, never
    // into the definition. ltToken, and ltNone (no LogonType: the schema's
    // default, InteractiveToken): Username and Password are not used. The
    // other logon types (S4U, Group, ServiceAccount,
    // InteractiveTokenOrPassword, or an unknown text) cannot be carried out
    // by the agent: HResultFromError(50) with a message naming the type.
    // An empty UserId of the principal becomes the current user. The new
    // index of the task in the folder, or -1.
    int RegisterTask(const QString &TaskName, TWinTask &ATask, const QString &Username, const QString &Password);
    // Removes the task's file and credentials; when the file cannot be
    // removed, the credentials stay too. (RegisterTask likewise puts the
    // old credentials back when the definition cannot be written.) Both
    // bring logind's lingering in line with the store once it is written
    // (schedule/Lingering.h; a deletion only turns it off).
    bool DeleteTask(const QString &TaskName);
    // A folder below the root (the root only); its index, or -1.
    int CreateFolder(const QString &AName);
    // Only an empty folder is removed (else HResultFromError(145)).
    bool DeleteFolder(const QString &AName);
    // Raise std::out_of_range outside the list.
    TWinRegisteredTask *GetTask(int Index) const { return FTasks.at(size_t(Index)).get(); }
    TWinTaskSubFolder *GetFolder(int Index) const { return FFolders.at(size_t(Index)).get(); }
    TWinRegisteredTask *Tasks(int Index) const { return GetTask(Index); }
    TWinTaskSubFolder *Folders(int Index) const { return GetFolder(Index); }

    uint32_t ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrMsg; }
    // After a successful RegisterTask: what the user should know although
    // the task is saved (lingering could not be turned on,
    // schedule/Lingering.h); empty otherwise.
    QString Notice() const { return FNotice; }
    // Empty for the root.
    QString FolderName() const { return FName; }
    // "\" or "\<name>".
    QString FolderPath() const;
    int FolderCount() const { return FNumFolders; }
    int NumberOfTasks() const { return FNumTasks; }
    int TaskCount() const { return FNumTasks; }

  private:
    void ClearError();
    void StoreError(const ETaskSchedulerError &Error);

    QString FName;
    int FNumTasks = 0;
    int FNumFolders = 0;
    std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
    std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
    QString FErrMsg;
    QString FNotice;
    uint32_t FErrorCode = 0;
};

// The connection to the store.
class TWinTaskScheduler {
  public:
    TWinTaskScheduler();
    ~TWinTaskScheduler();
    TWinTaskScheduler(const TWinTaskScheduler &) = delete;
    TWinTaskScheduler &operator=(const TWinTaskScheduler &) = delete;

    // Connects (raises ETaskSchedulerError HResultFromError(n) when the
    // store folder cannot be used for error n) and lists Path.
    uint32_t Init();
    // Opens Path anew; the error code when the folder cannot be opened
    // (TaskFolder is then nullptr), else the folder's Refresh.
    uint32_t Refresh();
    // A fresh definition (NewTaskDefinition); the caller owns it.
    std::unique_ptr<TWinTask> NewTask() const;
    // The scheduling agent answers (AgentAnswers). Needs no connection.
    // Not a condition for opening the store: before the first write the
    // agent need not run, and every write starts it (EnsureAgent).
    static bool IsRunning();

    QString Path() const { return FFolder; }
    // Stores the path and opens it (Refresh).
    void SetPath(const QString &Value);
    TWinTaskFolder *TaskFolder() const { return FTaskFolder.get(); }

  private:
    QString FFolder = QStringLiteral("\\");
    std::unique_ptr<TWinTaskFolder> FTaskFolder;
};

// Opens the connection: 0 when the store folder is usable (it is made,
// 0700, when missing), whether or not the agent runs. When the folder
// cannot be made, read or written, HResultFromError of that error number
// (5, 112, 3, ...) and no object; otherwise Scheduler is created and the
// result is its Init (a connection error that Init raises is returned as
// its code). Success is any result without bit 31.
uint32_t OpenTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler);

} // namespace vl
