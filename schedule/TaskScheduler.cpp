#include "schedule/TaskScheduler.h"

#include "core/XlFileUtils.h"

#include "core/Translate.h"
#include "engine/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "schedule/IsoTime.h"
#include "schedule/Lingering.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskStore.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// The last part of a store path, as stored.
QString LastPart(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(u'/') + 1);
}

// Test hook: VELKOR_SCHEDULER_NO_AGENT=1 lets the store be written without
// an agent (no EnsureAgent, no reload request).
bool AgentSkipped()
{
    return qEnvironmentVariable("VELKOR_SCHEDULER_NO_AGENT") == u"1";
}

// Before every write to the store: the agent must run, so what is written
// is also carried out. Raises kSchedulerNotRunning (with EnsureAgent's
// text, which names the reason) when it cannot be started.
void EnsureAgentForWrite()
{
    if (AgentSkipped())
        return;
    QString detail;
    if (EnsureAgent(detail) == 0)
        return;
    // EnsureAgent's text already starts with the scheduler's own text.
    RaiseSchedulerError(kSchedulerNotRunning, detail);
}

// After a write: the agent reads the store again. Its failure does not
// matter; the agent reads the store whenever it starts.
void ReloadAgent()
{
    if (AgentSkipped())
        return;
    QString reply;
    AgentRequest(QStringLiteral("reload"), reply);
}

void RaiseOnError(uint32_t Error)
{
    if (Error != 0)
        RaiseSchedulerError(HResultFromError(Error));
}

// The root folder of the store is made (0700) with the first task or
// folder stored, not by looking: a start that stores nothing leaves the
// settings folder as it was. Until then it is missing and lists nothing.
bool StoreRootMissing(const QString &Dir)
{
    struct stat st;
    return Dir == TaskStoreFolder() && ::stat(QFile::encodeName(Dir).constData(), &st) != 0 && errno == ENOENT;
}

// 0 when the root folder of the store can be read and written, or is
// missing and can be made in the nearest folder above it that exists;
// else the error number why not.
uint32_t StoreFolderError()
{
    const QString dir = TaskStoreFolder();
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
        if (::access(QFile::encodeName(dir).constData(), R_OK | W_OK | X_OK) != 0)
            return ErrnoToError(errno);
        return 0;
    }
    if (errno != ENOENT)
        return ErrnoToError(errno);
    QString above = dir;
    for (;;) {
        const qsizetype slash = above.lastIndexOf(u'/');
        above = slash > 0 ? above.left(slash) : QStringLiteral("/");
        if (::stat(QFile::encodeName(above).constData(), &st) == 0)
            break;
        if (errno != ENOENT || above == u"/")
            return ErrnoToError(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    if (::access(QFile::encodeName(above).constData(), W_OK | X_OK) != 0)
        return ErrnoToError(errno);
    return 0;
}

// A task's credentials as they were, to put back when the definition
// cannot be changed with them: definition and credentials stay a pair.
class TSavedCredentials {
  public:
    explicit TSavedCredentials(const QString &ATaskPath)
        : FTaskPath(ATaskPath), FHad(ReadTaskCredentials(ATaskPath, FUser, FPassword))
    {
    }
    void Restore() const
    {
        // Best effort: the failure reported is the definition's.
        if (FHad)
            StoreTaskCredentials(FTaskPath, FUser, FPassword);
        else
            RemoveTaskCredentials(FTaskPath);
    }

  private:
    QString FTaskPath;
    QString FUser;
    QString FPassword;
    bool FHad;
};

// The schema's name of a logon type, for messages.
QString LogonTypeName(TLogonType Value)
{
    switch (Value) {
    case TLogonType::ltPassword:
        return QStringLiteral("Password");
    case TLogonType::ltS4U:
        return QStringLiteral("S4U");
    case TLogonType::ltToken:
    case TLogonType::ltNone:
        return QStringLiteral("InteractiveToken");
    case TLogonType::ltGroup:
        return QStringLiteral("Group");
    case TLogonType::ltService:
        return QStringLiteral("ServiceAccount");
    case TLogonType::ltTokenPassword:
        return QStringLiteral("InteractiveTokenOrPassword");
    }
    return QString();
}

// Checks an account's password by starting /bin/true as that user.
void VerifyPassword(const QString &User, const QString &Password)
{
    try {
        TProcessHandle started = StartProcessAsUser(User, QString(), Password, QStringLiteral("/bin/true"), QString());
        Q_UNUSED(started);
    } catch (const EProcessError &e) {
        // The start names its error number at the end of the message; a
        // refused password or unknown user is 1326, other failures (no
        // su, no answer) keep their own number.
        uint32_t code = ERROR_LOGON_FAILURE;
        static const QRegularExpression number(QStringLiteral("\\(0x([0-9A-Fa-f]{8})\\)\\s*$"));
        const QRegularExpressionMatch m = number.match(e.Message());
        if (m.hasMatch()) {
            const uint32_t found = m.captured(1).toUInt(nullptr, 16);
            if (found != 0)
                code = found;
        }
        RaiseSchedulerError(HResultFromError(code), e.Message());
    }
}

TDateTime ToDateTime(const QDateTime &Value)
{
    if (!Value.isValid())
        return 0;
    TDateParts parts;
    parts.Year = Value.date().year();
    parts.Month = Value.date().month();
    parts.Day = Value.date().day();
    parts.Hour = Value.time().hour();
    parts.Minute = Value.time().minute();
    parts.Second = Value.time().second();
    TDateTime result = 0;
    return TryEncodeDateTime(parts, result) ? result : 0;
}

std::unique_ptr<TXmlElement> ReadDefinition(const QString &File, uint32_t &Error)
{
    QByteArray bytes;
    Error = ReadFileBytes(File, bytes);
    if (Error != 0)
        return nullptr;
    QString parseError;
    std::unique_ptr<TXmlElement> root = ParseTaskXml(bytes, parseError);
    if (!root || LocalName(root->Name) != u"Task") {
        Error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return root;
}

} // namespace

// ---- Subfolder -------------------------------------------------------------

QString TWinTaskSubFolder::Path() const
{
    return u'\\' + FName;
}

// ---- Registered task -------------------------------------------------------

TWinRegisteredTask::TWinRegisteredTask(const QString &AFolder, const QString &AName,
                                       std::unique_ptr<TXmlElement> Stored)
    : FFolder(AFolder), FTaskName(AName)
{
    FTask = std::make_unique<TWinTask>(Stored->Clone());
    FStored = std::make_unique<TWinTask>(std::move(Stored));
}

TWinRegisteredTask::~TWinRegisteredTask() = default;

bool TWinRegisteredTask::Enabled() const
{
    return FStored->Settings()->Enabled();
}

void TWinRegisteredTask::SetEnabled(bool Value)
{
    EnsureAgentForWrite();
    // The file as it is now, so nothing written elsewhere since the listing
    // is lost.
    const QString file = TaskFilePath(FFolder, FTaskName);
    uint32_t error = 0;
    std::unique_ptr<TXmlElement> current = ReadDefinition(file, error);
    RaiseOnError(error);
    auto stored = std::make_unique<TWinTask>(std::move(current));
    stored->Settings()->SetEnabled(Value);
    RaiseOnError(WriteTaskFile(file, TaskXmlToFile(stored->Root())));
    FStored = std::move(stored);
    FTask->Settings()->SetEnabled(Value);
    ReloadAgent();
}

int TWinRegisteredTask::LastResult() const
{
    return ReadTaskState(Path()).LastResult;
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
    return ToDateTime(ReadTaskState(Path()).LastRun);
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
    return ToDateTime(ReadTaskState(Path()).NextRun);
}

QString TWinRegisteredTask::LastRunTimeAsString() const
{
    return DateTimeToText(LastRunTime());
}

QString TWinRegisteredTask::NextRunTimeAsString() const
{
    return DateTimeToText(NextRunTime());
}

int TWinRegisteredTask::NumberOfMissedRuns() const
{
    return ReadTaskState(Path()).MissedRuns;
}

QString TWinRegisteredTask::Path() const
{
    return DequotePath(JoinTaskPath(FFolder, FTaskName));
}

TWinTaskStatus TWinRegisteredTask::Status() const
{
    if (!Enabled())
        return StatusFromNumber(1);
    switch (ReadTaskState(Path()).State) {
    case TTaskRunState::rsQueued:
        return StatusFromNumber(2);
    case TTaskRunState::rsReady:
        return StatusFromNumber(3);
    case TTaskRunState::rsRunning:
        return StatusFromNumber(4);
    }
    return TWinTaskStatus::tsUnknown;
}

QString TWinRegisteredTask::Xml() const
{
    return FStored->XmlText();
}

void TWinRegisteredTask::AgentCall(const QString &Command)
{
    QString reply;
    const uint32_t error = AgentRequest(Command + u'\n' + Path(), reply);
    if (error == 0)
        return;
    if (error == ERROR_SERVICE_NOT_ACTIVE)
        RaiseSchedulerError(kSchedulerNotRunning);
    RaiseSchedulerError(HResultFromError(error), reply);
}

void TWinRegisteredTask::Run()
{
    AgentCall(QStringLiteral("run"));
}

void TWinRegisteredTask::Stop()
{
    AgentCall(QStringLiteral("stop"));
}

void TWinRegisteredTask::Refresh()
{
    FTask->Refresh();
}

int TWinRegisteredTask::IndexOfApp(const QString &AppFilter)
{
    return FTask->IndexOfApp(AppFilter);
}

// ---- Folder ----------------------------------------------------------------

TWinTaskFolder::TWinTaskFolder(const QString &AFolderPath)
{
    QString name = AFolderPath;
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    while (name.endsWith(u'\\'))
        name.chop(1);
    FName = name;
}

TWinTaskFolder::~TWinTaskFolder() = default;

QString TWinTaskFolder::FolderPath() const
{
    return u'\\' + FName;
}

void TWinTaskFolder::ClearError()
{
    FErrMsg.clear();
    FErrorCode = 0;
}

void TWinTaskFolder::StoreError(const ETaskSchedulerError &Error)
{
    FErrMsg = Error.Message();
    FErrorCode = Error.Code();
}

uint32_t TWinTaskFolder::Refresh()
{
    try {
        const QString dir = StoreFolderPath(FolderPath());
        if (!XlDirectoryExists(dir, true) && !StoreRootMissing(dir))
            RaiseSchedulerError(HResultFromError(ERROR_FILE_NOT_FOUND));
        const QStringList names = ListStoredTasks(FolderPath());
        FTasks.clear();
        FNumTasks = 0;
        for (const QString &name : names) {
            // A file that cannot be read as a task is not listed; it stays
            // where it is.
            uint32_t error = 0;
            std::unique_ptr<TXmlElement> root = ReadDefinition(dir + u'/' + name + QStringLiteral(".xml"), error);
            if (!root)
                continue;
            auto task = std::make_unique<TWinRegisteredTask>(FName, name, std::move(root));
            if (task->Definition()->Settings()->Hidden())
                continue;
            task->Refresh();
            task->SetTaskIndex(int(FTasks.size()));
            FTasks.push_back(std::move(task));
            FNumTasks = int(FTasks.size());
        }
        FFolders.clear();
        FNumFolders = 0;
        // Only the root holds folders.
        if (FName.isEmpty())
            for (const QString &name : ListStoredFolders(FolderPath())) {
                FFolders.push_back(std::make_unique<TWinTaskSubFolder>(name));
                FNumFolders = int(FFolders.size());
            }
        ClearError();
        return 0;
    } catch (const ETaskSchedulerError &e) {
        StoreError(e);
        return e.Code();
    }
}

int TWinTaskFolder::IndexOfTask(const QString &TaskName) const
{
    // Without case, as the store finds its files.
    for (size_t i = 0; i < FTasks.size(); ++i)
        if (FTasks[i]->TaskName().compare(TaskName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TWinTaskFolder::IndexOfFolder(const QString &FolderName) const
{
    for (size_t i = 0; i < FFolders.size(); ++i)
        if (FFolders[i]->Name().compare(FolderName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TWinTaskFolder::RegisterTask(const QString &TaskName, TWinTask &ATask, const QString &Username,
                                 const QString &Password)
{
    ClearError();
    FNotice.clear();
    try {
        if (!IsValidTaskName(TaskName))
            RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
        // The caller's definition stays as it is; the store gets a copy.
        TWinTask stored(ATask.Root().Clone());
        // The agent runs tasks as the user with the session's rights
        // (InteractiveToken; also a principal without LogonType, the
        // schema's default) or as an account with its password; other
        // logon types would be stored but never carried out as asked.
        const TLogonType logon = stored.LogonType();
        if (logon != TLogonType::ltToken && logon != TLogonType::ltPassword && logon != TLogonType::ltNone)
            RaiseSchedulerError(HResultFromError(ERROR_NOT_SUPPORTED),
                                Tr("The logon type \"%1\" cannot be carried out by the scheduling agent")
                                    .arg(LogonTypeName(logon)));
        const bool withPassword = logon == TLogonType::ltPassword;
        QString user = withPassword ? Username : QString();
        const QString password = withPassword ? Password : QString();
        if (!user.isEmpty())
            stored.SetUserId(user);
        if (stored.UserId().isEmpty())
            stored.SetUserId(LogonUserName());
        if (withPassword)
            user = stored.UserId();

        const QString file = TaskFilePath(FName, TaskName);
        if (file.isEmpty())
            RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
        const QString storedName = LastPart(file).chopped(4);
        const QString taskPath = JoinTaskPath(FName, storedName);

        // Only what the agent can carry out is stored.
        TStoredTask runnable;
        QString refusal;
        if (!ReadStoredTask(stored.Root(), taskPath, runnable, refusal))
            RaiseSchedulerError(HResultFromError(ERROR_NOT_SUPPORTED), refusal);
        // A LogonType text of no known type.
        if (runnable.Logon == TStoredLogon::slOther)
            RaiseSchedulerError(HResultFromError(ERROR_NOT_SUPPORTED),
                                Tr("The logon type \"%1\" cannot be carried out by the scheduling agent")
                                    .arg(Tr("unknown")));
        if (withPassword)
            VerifyPassword(user, password);

        EnsureAgentForWrite();
        const QString dir = StoreFolderPath(FolderPath());
        if (StoreRootMissing(dir))
            RaiseOnError(EnsureStoreFolder(dir));
        if (!XlDirectoryExists(dir, true))
            RaiseSchedulerError(HResultFromError(ERROR_PATH_NOT_FOUND));
        // Credentials first: a failure there leaves the old definition; a
        // failed definition write puts the old credentials back.
        const TSavedCredentials saved(taskPath);
        RaiseOnError(withPassword ? StoreTaskCredentials(taskPath, user, password) : RemoveTaskCredentials(taskPath));
        if (const uint32_t error = WriteTaskFile(file, TaskXmlToFile(stored.Root())); error != 0) {
            saved.Restore();
            RaiseOnError(error);
        }
        ReloadAgent();
    } catch (const ETaskSchedulerError &e) {
        StoreError(e);
        return -1;
    }
    FNotice = UpdateLingering();
    Refresh();
    return IndexOfTask(TaskName);
}

bool TWinTaskFolder::DeleteTask(const QString &TaskName)
{
    ClearError();
    try {
        if (!IsValidTaskName(TaskName))
            RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
        const QString file = TaskFilePath(FName, TaskName);
        if (file.isEmpty() || !PathExists(file, false))
            RaiseSchedulerError(HResultFromError(ERROR_FILE_NOT_FOUND));
        EnsureAgentForWrite();
        const QString taskPath = JoinTaskPath(FName, LastPart(file).chopped(4));
        const TSavedCredentials saved(taskPath);
        RaiseOnError(RemoveTaskCredentials(taskPath));
        if (const uint32_t error = RemoveFile(file); error != 0) {
            saved.Restore();
            RaiseOnError(error);
        }
        ReloadAgent();
    } catch (const ETaskSchedulerError &e) {
        StoreError(e);
        return false;
    }
    UpdateLingering(false);
    return !SchedulerFailed(Refresh());
}

int TWinTaskFolder::CreateFolder(const QString &AName)
{
    ClearError();
    try {
        // The store has one level of folders below the root.
        if (!FName.isEmpty() || !IsValidTaskName(AName))
            RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
        for (const QString &existing : ListStoredFolders(FolderPath()))
            if (existing.compare(AName, Qt::CaseInsensitive) == 0)
                RaiseSchedulerError(HResultFromError(ERROR_ALREADY_EXISTS));
        EnsureAgentForWrite();
        RaiseOnError(EnsureStoreFolder(TaskStoreFolder() + u'/' + AName));
        ReloadAgent();
    } catch (const ETaskSchedulerError &e) {
        StoreError(e);
        return -1;
    }
    if (SchedulerFailed(Refresh()))
        return -1;
    return IndexOfFolder(AName);
}

bool TWinTaskFolder::DeleteFolder(const QString &AName)
{
    ClearError();
    try {
        if (!IsValidTaskName(AName))
            RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
        const QString dir = FName.isEmpty() ? StoreFolderPath(u'\\' + AName) : QString();
        if (!XlDirectoryExists(dir, true))
            RaiseSchedulerError(HResultFromError(ERROR_FILE_NOT_FOUND));
        EnsureAgentForWrite();
        // Only an empty folder goes (else 145, not empty).
        RaiseOnError(RemoveDir(dir));
        ReloadAgent();
    } catch (const ETaskSchedulerError &e) {
        StoreError(e);
        return false;
    }
    return !SchedulerFailed(Refresh());
}

// ---- Scheduler -------------------------------------------------------------

TWinTaskScheduler::TWinTaskScheduler() = default;

TWinTaskScheduler::~TWinTaskScheduler() = default;

bool TWinTaskScheduler::IsRunning()
{
    return AgentAnswers();
}

uint32_t TWinTaskScheduler::Init()
{
    // Connecting is finding the store usable; the agent need not run yet
    // (the first write starts it).
    RaiseOnError(StoreFolderError());
    return Refresh();
}

uint32_t TWinTaskScheduler::Refresh()
{
    FTaskFolder.reset();
    QString folder = FFolder;
    while (folder.startsWith(u'\\'))
        folder.remove(0, 1);
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    if (folder.contains(u'\\'))
        return HResultFromError(ERROR_FILE_NOT_FOUND);
    if (!folder.isEmpty() && !IsValidTaskName(folder))
        return HResultFromError(ERROR_INVALID_PARAMETER);
    const QString dir = StoreFolderPath(folder);
    if (!XlDirectoryExists(dir, true) && !StoreRootMissing(dir))
        return HResultFromError(ERROR_FILE_NOT_FOUND);
    FTaskFolder = std::make_unique<TWinTaskFolder>(folder.isEmpty() ? QString() : LastPart(dir));
    return FTaskFolder->Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() const
{
    std::unique_ptr<TWinTask> task = NewTaskDefinition();
    task->Settings()->SetCompatibility(OsTaskCompatibility());
    return task;
}

void TWinTaskScheduler::SetPath(const QString &Value)
{
    FFolder = Value;
    Refresh();
}

uint32_t OpenTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler)
{
    if (const uint32_t error = StoreFolderError(); error != 0)
        return HResultFromError(error);
    Scheduler = std::make_unique<TWinTaskScheduler>();
    try {
        return Scheduler->Init();
    } catch (const ETaskSchedulerError &e) {
        return e.Code();
    }
}

} // namespace vl
