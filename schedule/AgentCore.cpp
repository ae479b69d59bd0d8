/*
 * Starts stored tasks when they are due and keeps their run state on disk. Calendar times (Check),
 * events (FireEvent) and socket requests (Answer) meet in RequestStart, which applies the start
 * conditions and the instance policy. Launch and StartAction then run a task's actions one after
 * another, and OnRunEnded and AfterRun go on with the next action or queued start. FTasks is keyed
 * by the lower-case path; runs and delayed starts hold that key and look the task up again, since
 * a reload may have changed or removed it.
 */
#include "schedule/AgentCore.h"

#include "core/StringUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/LocalFrames.h"
#include "platform/PrivateFolder.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "schedule/CommandLines.h"
#include "schedule/AgentPlan.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskXml.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace vl {

namespace {

constexpr const char *kIsoFormat = "yyyy-MM-ddTHH:mm:ss";

QString IsoText(int64_t Seconds)
{
    return AgentTime(Seconds).toString(QString::fromLatin1(kIsoFormat));
}

QString LogFile()
{
    return SchedulerStateFolder() + QStringLiteral("/agent.log");
}

QString AgentFile()
{
    return SchedulerStateFolder() + QStringLiteral("/agent.json");
}

// An unset or empty variable selects the kernel's id, which stays the same until the next boot.
QString BootIdFile()
{
    const QString over = qEnvironmentVariable("VELKOR_SCHEDULER_BOOT_ID_FILE");
    return over.isEmpty() ? QStringLiteral("/proc/sys/kernel/random/boot_id") : over;
}

// Tells the kinds whose starts follow from the clock. Logon, boot and wake-up triggers start
// through FireEvent instead, and registration triggers from Reload.
bool IsCalendar(TTriggerKind Kind)
{
    switch (Kind) {
    case TTriggerKind::stTime:
    case TTriggerKind::stDaily:
    case TTriggerKind::stWeekly:
    case TTriggerKind::stMonthly:
    case TTriggerKind::stMonthlyDow: return true;
    default: return false;
    }
}

QString TriggerReason(const TStoredTrigger &Trigger, int Index)
{
    switch (Trigger.Kind) {
    case TTriggerKind::stLogon: return QStringLiteral("logon");
    case TTriggerKind::stBoot: return QStringLiteral("boot");
    case TTriggerKind::stWakeUp: return QStringLiteral("wake-up");
    case TTriggerKind::stRegistration: return QStringLiteral("registration");
    default: return QStringLiteral("trigger %1").arg(Index + 1);
    }
}

// The account of a stored password: the credentials' user, else the
// principal's, without a domain in front.
QString AccountName(const QString &Stored, const QString &Principal)
{
    // Only the part after the last backslash stays: OFFICE\backup gives backup, and a name without
    // a backslash is kept whole.
    QString name = Stored.isEmpty() ? Principal : Stored;
    const qsizetype slash = name.lastIndexOf(u'\\');
    return slash >= 0 ? name.mid(slash + 1) : name;
}

// Calls Fn after Ms milliseconds of steady time unless Context has gone
// by then; waits beyond one timer's range are armed again in steps.
void RunAfter(QObject *Context, int64_t Ms, std::function<void()> Fn)
{
    // The deadline is taken once and each step waits for what is left of it, so steps that fire
    // late do not add up. Steady time also means that a clock set neither shortens nor stretches
    // the wait.
    const QDeadlineTimer deadline(std::max<int64_t>(Ms, 0));
    QTimer::singleShot(TimerStepMs(Ms), Context, [Context, deadline, Fn = std::move(Fn)]() mutable {
        const int64_t left = deadline.remainingTime();
        if (left > 0)
            RunAfter(Context, left, std::move(Fn));
        else
            Fn();
    });
}

} // namespace

TSchedulerAgent::TSchedulerAgent()
{
    FRunner.OnEnded = [this](uint64_t Id, int Result, const QString &Message) { OnRunEnded(Id, Result, Message); };
    FServer.Handler = [this](const QByteArray &Request) { return Answer(Request); };
    FRecheck = std::make_unique<QTimer>();
    // No signal connected here tells that the network is back, so held starts are tried again
    // every minute.
    FRecheck->setInterval(std::chrono::seconds(60));
    QObject::connect(FRecheck.get(), &QTimer::timeout, this, [this] { RetryCatchUps(); });
    QObject::connect(&FClock, &TAgentClock::TimerFired, this, [this] { Check(); });
    QObject::connect(&FClock, &TAgentClock::ClockChanged, this, [this] { Check(); });
    QObject::connect(&FSystem, &TAgentSystem::Sleeping, this, [this](bool Start) { OnSleeping(Start); });
    QObject::connect(&FSystem, &TAgentSystem::SessionAdded, this, [this](const QString &Id) { OnSessionAdded(Id); });
    QObject::connect(&FSystem, &TAgentSystem::BatteryChanged, this, [this](bool On) { OnBatteryChanged(On); });
}

TSchedulerAgent::~TSchedulerAgent()
{
    // Requests end before the lock is given up, so no client is served here once another agent can
    // take over the store.
    FServer.Close();
    CloseLock(FLock);
}

// An unset, malformed or negative value gives 30, and 0 is allowed. 100000 is cut to 86400, and
// the 86400000 milliseconds that StopRun makes of it still fit an int.
int TSchedulerAgent::KillSeconds()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("VELKOR_SCHEDULER_KILL_SECONDS", &ok);
    // At most a day: the grace is armed as int milliseconds.
    return ok && value >= 0 ? std::min(value, 24 * 3600) : 30;
}

// ---- Start and end -----------------------------------------------------------------

TSchedulerAgent::TStartResult TSchedulerAgent::Start(QString &Error)
{
    // Comes first, because the log and the agent file are written into this folder.
    if (uint32_t err = EnsureStoreFolder(SchedulerStateFolder())) {
        Error = QStringLiteral("Cannot create \"%1\": %2").arg(SchedulerStateFolder(), SystemErrorText(err));
        return TStartResult::srFailed;
    }
    const QString folder = InstanceFolder(Error);
    if (folder.isEmpty())
        return TStartResult::srFailed;
    // The lock lives with the state, not in the runtime folder: two agents
    // with different XDG_RUNTIME_DIR must still not both run the store.
    FLock = OpenLockFile(AgentLockFile());
    if (FLock < 0) {
        Error = QStringLiteral("Cannot open the agent lock \"%1\": %2")
                    .arg(AgentLockFile(), QString::fromLocal8Bit(strerror(errno)));
        return TStartResult::srFailed;
    }
    // Does not wait, so a second agent gives up at once. Until the lock is held only the log may
    // be written: the state and agent files belong to the agent that runs.
    if (!LockWithin(FLock, 0)) {
        CloseLock(FLock);
        Log(QStringLiteral("agent %1: another agent runs").arg(getpid()));
        return TStartResult::srAlreadyRunning;
    }
    // From here on a failure leaves the lock to the destructor. The clock must be open before any
    // time is compared, since Open reads the offset that Now adds.
    if (!FClock.Open(Error))
        return TStartResult::srFailed;
    if (!FServer.Listen(folder + QStringLiteral("/scheduler.sock"), Error))
        return TStartResult::srFailed;

    Log(QStringLiteral("agent %1 started (CanWake %2)")
            .arg(getpid())
            .arg(FClock.CanWake() ? QStringLiteral("true") : QStringLiteral("false")));
    FSystem.Connect();
    FState = ReadSchedulerState();
    // Runs of an earlier agent are not ours to watch.
    for (TTaskState &t : FState.Tasks)
        t.State = TTaskRunState::rsReady;
    // Clients offer waking the computer only when this agent can do it.
    FState.CanWake = FClock.CanWake();
    WriteState();
    // The order matters. LoadAgentFile looks at FState.CheckedUntil, Reload needs the hashes it
    // loads, and the boot and logon events need the tasks in place. CheckBoot may empty the
    // session list that CheckSessions compares with, and it has to see CheckedUntil before Check
    // moves it to now.
    LoadAgentFile();
    Reload(true);
    CheckBoot();
    CheckSessions();
    Check();
    return TStartResult::srServing;
}

void TSchedulerAgent::Shutdown()
{
    // Starts up to now count as dealt with, so the next agent looks for missed ones from this
    // moment. The maximum keeps the mark where it was if the clock was set back.
    FServer.Close();
    const int64_t now = FClock.Now();
    FState.CheckedUntil = std::max<int64_t>(FState.CheckedUntil, now);
    WriteState();
    SaveAgentFile();
    Log(QStringLiteral("agent %1 ends").arg(getpid()));
}

// ---- Requests ------------------------------------------------------------------------

QByteArray TSchedulerAgent::Answer(const QByteArray &Request)
{
    // A request is a command line, then the task path after the first line break. The answer is
    // "ok", "ok" with a second line, or "error" with a code and a message on the next line. A
    // status request for an idle, enabled task whose last result was 0 gets "ready 0" as its
    // second line.
    const QString text = QString::fromUtf8(Request);
    const qsizetype lineBreak = text.indexOf(u'\n');
    const QString command = lineBreak < 0 ? text : text.left(lineBreak);
    const QString path = lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
    const auto error = [](uint32_t Code, const QString &Message) {
        return QStringLiteral("error %1\n%2").arg(Code).arg(Message).toUtf8();
    };
    if (command == u"ping")
        return "ok";
    // Check has to follow, as it is what computes the next runs and arms the timer for the
    // definitions just read.
    if (command == u"reload") {
        Reload(false);
        Check();
        return "ok";
    }
    if (command != u"run" && command != u"stop" && command != u"status")
        return error(ERROR_INVALID_PARAMETER, QStringLiteral("Unknown request"));

    TTask *task = FindTask(path);
    if (!task) {
        // Written without a reload yet.
        Reload(false);
        task = FindTask(path);
    }
    if (!task)
        return error(ERROR_FILE_NOT_FOUND, QStringLiteral("The task \"%1\" does not exist").arg(path));
    const QString key = task->Stored.Path.toLower();
    if (command == u"status") {
        // Running and queued come before disabled: a task disabled during a run still reports that
        // run.
        const TTaskState &state = StateOf(*task);
        const QString word = state.State == TTaskRunState::rsRunning  ? QStringLiteral("running")
                             : state.State == TTaskRunState::rsQueued ? QStringLiteral("queued")
                             : !task->Stored.Enabled                    ? QStringLiteral("disabled")
                                                                      : QStringLiteral("ready");
        return QStringLiteral("ok\n%1 %2").arg(word).arg(state.LastResult).toUtf8();
    }
    // Also answers ok when nothing runs; StopTask then only empties the queue.
    if (command == u"stop") {
        StopTask(key, QStringLiteral("stop request"));
        return "ok";
    }
    if (!task->Stored.AllowDemandStart)
        return error(ERROR_ACCESS_DENIED, QStringLiteral("The task \"%1\" may not be started on request").arg(path));
    if (!task->Stored.Enabled)
        return error(ERROR_ACCESS_DENIED, QStringLiteral("The task \"%1\" is disabled").arg(path));
    TPending start;
    start.Reason = QStringLiteral("run request");
    QString why;
    // An ok means the start was accepted, not that a program runs. A start that was queued,
    // ignored because of a running instance, or failed to launch also gives true; a failed launch
    // shows in the last result of a later status request.
    if (!RequestStart(key, start, true, &why))
        return error(ERROR_ACCESS_DENIED, QStringLiteral("The task \"%1\" may not start now: %2").arg(path, why));
    return "ok";
}

// ---- Store and state -----------------------------------------------------------------

TSchedulerAgent::TTask *TSchedulerAgent::FindTask(const QString &Path)
{
    // Splitting and joining bring the path into the form Reload builds its keys from. The pointer
    // holds only until a Reload drops the task.
    QString folder, name;
    if (!SplitTaskPath(Path, folder, name))
        return nullptr;
    const auto it = FTasks.find(JoinTaskPath(folder, name).toLower());
    return it == FTasks.end() ? nullptr : &it->second;
}

// Creates an empty entry when there is none. The key is the path as spelled, not in lower case as
// in FTasks, which is why Reload moves entries when the spelling changes.
TTaskState &TSchedulerAgent::StateOf(const TTask &Task)
{
    return FState.Tasks[Task.Stored.Path];
}

// Compares each definition file with the hash kept in FKnown. An unchanged file whose task is
// loaded keeps its queue, delayed starts and held catch-up; a changed one replaces the task and
// drops all three. AtStart only affects from when a new definition's starts count.
void TSchedulerAgent::Reload(bool AtStart)
{
    const int64_t now = FClock.Now();
    QSet<QString> found;
    QStringList folders{QString()};
    folders << ListStoredFolders(QStringLiteral("\\"));
    for (const QString &folder : folders) {
        const QString folderPath = u'\\' + folder;
        for (const QString &name : ListStoredTasks(folderPath)) {
            const QString path = JoinTaskPath(folder, name);
            const QString key = path.toLower();
            const QString file = TaskFilePath(folder, name);
            // File names may differ only in case while the key is the same. The first one listed
            // wins and the others are passed over.
            if (found.contains(key))
                continue;
            // A definition that cannot be read now keeps what was read before.
            found.insert(key);
            QByteArray bytes;
            if (const uint32_t err = ReadFileBytes(file, bytes)) {
                Log(QStringLiteral("skipped %1: %2").arg(path, SystemErrorText(err)));
                continue;
            }
            const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
            // After a restart a hash can be known while the task is not loaded yet. The file is
            // then parsed but is not new: its recorded LastStarts stay, and starts that fell into
            // the agent's absence can still be found as missed.
            const bool isNew = FKnown.value(key) != hash;
            if (!isNew && (FTasks.count(key) || FBroken.contains(key)))
                continue;
            // Recorded before parsing, so a broken file is logged once and not at every reload.
            // FBroken remembers that this hash gave no task.
            FKnown[key] = hash;

            QString error;
            TStoredTask stored;
            std::unique_ptr<TXmlElement> root = ParseTaskXml(bytes, error);
            if (!root || !ReadStoredTask(*root, path, stored, error)) {
                Log(QStringLiteral("skipped %1: %2").arg(path, error));
                FBroken.insert(key);
                FTasks.erase(key);
                continue;
            }
            FBroken.remove(key);
            stored.Path = path;
            TTask &task = FTasks[key];
            task.Stored = stored;
            // Replacing the context object cancels the delayed starts of the old definition. They
            // and the queue refer to triggers by index, which could now mean a different trigger.
            task.Timers = std::make_unique<QObject>();
            task.Queue.clear();
            task.CatchUp.reset();

            // The state recorded under another spelling of the name.
            for (auto it = FState.Tasks.begin(); it != FState.Tasks.end(); ++it) {
                if (it.key() != path && it.key().compare(path, Qt::CaseInsensitive) == 0) {
                    // Copied out before the erase. The loop must end afterwards, because the
                    // iterator is no longer valid.
                    const TTaskState moved = it.value();
                    FState.Tasks.erase(it);
                    FState.Tasks[path] = moved;
                    break;
                }
            }
            TTaskState &state = StateOf(task);
            if (!isNew)
                continue;
            // Starts before the definition was written are nobody's misses.
            // Written while the agent was away: from its time of writing.
            int64_t since = now;
            // With CheckedUntil 1000 and now 5000, a file written at 3000 counts from 3000, one
            // written at 400 from 1000, and one dated 9000 from 5000. The file time is system
            // time, so the offset is added to get agent seconds. The lower bound is capped at now
            // because std::clamp needs its bounds in order.
            if (AtStart && FState.CheckedUntil > 0) {
                struct stat st {};
                if (::stat(EncodeFileName(file).constData(), &st) == 0)
                    // CheckedUntil lies ahead of now after the clock was set back.
                    since = std::clamp<int64_t>(int64_t(st.st_mtime) + FClock.Offset(),
                                                std::min<int64_t>(FState.CheckedUntil, now), now);
            }
            // The entries are keyed by trigger position, so those of the previous definition would
            // be applied to the wrong triggers.
            state.LastStarts.clear();
            for (int i = 0; i < stored.Triggers.size(); ++i)
                state.LastStarts[i] = since;
            state.MissedRuns = 0;
            // Reached only for new or changed definitions, so a plain restart does not run
            // registration triggers again.
            for (int i = 0; i < stored.Triggers.size(); ++i)
                if (stored.Triggers[i].Kind == TTriggerKind::stRegistration && stored.Triggers[i].Enabled && stored.Enabled)
                    ScheduleEventStart(key, i, QStringLiteral("registration"));
        }
    }
    // The state is removed first, since its path is read from the task that the erase destroys.
    // Programs still running are not stopped here; OnRunEnded logs their end without a task.
    for (auto it = FTasks.begin(); it != FTasks.end();) {
        if (!found.contains(it->first)) {
            FState.Tasks.remove(it->second.Stored.Path);
            it = FTasks.erase(it);
        } else {
            ++it;
        }
    }
    // Forgetting the hash makes a file that is deleted and later written back with the same bytes
    // count as new.
    for (auto it = FKnown.begin(); it != FKnown.end();)
        it = found.contains(it.key()) ? std::next(it) : FKnown.erase(it);
    for (auto it = FBroken.begin(); it != FBroken.end();)
        it = found.contains(*it) ? std::next(it) : FBroken.erase(it);
    // State of definitions that are gone.
    for (auto it = FState.Tasks.begin(); it != FState.Tasks.end();)
        it = FTasks.count(it.key().toLower()) ? std::next(it) : FState.Tasks.erase(it);
    SaveAgentFile();
    WriteState();
}

void TSchedulerAgent::LoadAgentFile()
{
    QByteArray bytes;
    if (ReadFileBytes(AgentFile(), bytes) != 0)
        return;
    // Content that is not a JSON object gives an empty one, so boot id, sessions and hashes all
    // come out empty, as on a first start.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    FBootId = root.value(QStringLiteral("BootId")).toString();
    FSeenSessions.clear();
    for (const QJsonValue &v : root.value(QStringLiteral("Sessions")).toArray())
        FSeenSessions << v.toString();
    FKnown.clear();
    // Without state the definitions count as new: their starts begin now.
    if (FState.CheckedUntil <= 0)
        return;
    const QJsonObject defs = root.value(QStringLiteral("Definitions")).toObject();
    for (auto it = defs.begin(); it != defs.end(); ++it)
        FKnown[it.key()] = it.value().toString().toLatin1();
}

// CheckBoot, CheckSessions and OnSessionAdded save before they fire their events. An agent that
// ends in between may lose such a start but does not repeat it.
void TSchedulerAgent::SaveAgentFile()
{
    QJsonObject root;
    root.insert(QStringLiteral("BootId"), FBootId);
    root.insert(QStringLiteral("Sessions"), QJsonArray::fromStringList(FSeenSessions));
    QJsonObject defs;
    for (auto it = FKnown.cbegin(); it != FKnown.cend(); ++it)
        defs.insert(it.key(), QString::fromLatin1(it.value()));
    root.insert(QStringLiteral("Definitions"), defs);
    if (uint32_t err = WriteFileAtomically(AgentFile(), QJsonDocument(root).toJson(), 0600))
        Log(QStringLiteral("cannot write %1: %2").arg(AgentFile(), SystemErrorText(err)));
}

void TSchedulerAgent::WriteState()
{
    const uint32_t err = WriteSchedulerState(FState);
    // One line per spell of failures, not one per change.
    if (err && !FStateWriteFailed)
        Log(QStringLiteral("cannot write the run state: %1").arg(SystemErrorText(err)));
    FStateWriteFailed = err != 0;
}

void TSchedulerAgent::Log(const QString &Line)
{
    // The file is opened for each line, and O_APPEND puts every write at its end, so a second
    // agent reporting the lock overwrites nothing. Short writes are continued and interrupted ones
    // repeated; on other errors the line, or the rest of it, is dropped.
    const QByteArray text = (IsoText(FClock.Now()) + u' ' + Line + u'\n').toUtf8();
    const int fd = ::open(EncodeFileName(LogFile()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

// ---- Time ----------------------------------------------------------------------------

void TSchedulerAgent::Check()
{
    // Goes through the calendar triggers from the last check up to now, starts what is due, notes
    // what was missed, and then moves CheckedUntil and arms the timer. One value of now serves the
    // whole pass, so all tasks are judged against the same moment.
    const int64_t now = FClock.Now();
    for (auto &[key, task] : FTasks) {
        const TStoredTask &stored = task.Stored;
        if (!stored.Enabled)
            continue;
        TTaskState &state = StateOf(task);
        bool anyDue = false;
        int64_t lastMissed = 0;
        int missedTrigger = -1;
        for (int i = 0; i < stored.Triggers.size(); ++i) {
            const TStoredTrigger &trigger = stored.Triggers[i];
            if (!trigger.Enabled || !IsCalendar(trigger.Kind))
                continue;
            // The later of the two marks counts. After a clock set from 5000 back to 4000
            // CheckedUntil is still 5000, so the starts between 4000 and 5000 do not run a second
            // time.
            int64_t from = std::max<int64_t>(FState.CheckedUntil, state.LastStarts.value(i, 0));
            // Nothing known about this trigger: its starts begin now.
            if (from <= 0)
                from = now;
            const TTriggerCheck check = CheckTriggerStarts(trigger, from, now);
            for (int64_t at : check.Missed)
                Log(QStringLiteral("missed %1 %2").arg(stored.Path, IsoText(at)));
            // The list can hold fewer starts than the count; the rest share one log line.
            if (check.MissedCount > check.Missed.size())
                Log(QStringLiteral("missed %1 %2 more starts").arg(stored.Path).arg(check.MissedCount - check.Missed.size()));
            // Added in 64 bits and capped, so a long absence cannot overflow the counter.
            state.MissedRuns = int(std::min<int64_t>(int64_t(state.MissedRuns) + check.MissedCount, INT32_MAX));
            // Keeps the latest of the triggers' last listed misses: 900 from trigger 0 stands
            // against 700 from trigger 1, and on a tie the higher index wins. Missed must hold an
            // entry whenever the count is above 0.
            if (check.MissedCount > 0 && check.Missed.last() >= lastMissed) {
                lastMissed = check.Missed.last();
                missedTrigger = i;
            }
            state.LastStarts[i] = std::max<int64_t>(from, check.Last);
            for (int64_t at : check.Due) {
                anyDue = true;
                TPending start;
                start.Trigger = i;
                start.Reason = QStringLiteral("%1 at %2").arg(TriggerReason(trigger, i), IsoText(at));
                start.RepetitionEnd = RepetitionEnd(trigger, at);
                if (trigger.RandomDelay > 0) {
                    // bounded() leaves out its upper limit, hence the 1: a random delay of 10
                    // seconds gives 0 to 10000 milliseconds. The wait hangs on task.Timers, so a
                    // changed definition cancels it.
                    const qint64 ms = QRandomGenerator::global()->bounded(qint64(SecondsToMs(trigger.RandomDelay) + 1));
                    RunAfter(task.Timers.get(), ms, [this, key = key, start] { RequestStart(key, start, false); });
                } else {
                    RequestStart(key, start, false);
                }
            }
        }
        // One start makes up for all missed ones, and none is needed when a regular start is due
        // in the same pass.
        if (missedTrigger >= 0 && stored.RunIfMissed && !anyDue) {
            TPending start;
            start.Trigger = missedTrigger;
            start.Reason = QStringLiteral("missed start at %1").arg(IsoText(lastMissed));
            QString why;
            // Asked here because RequestStart would log a refused start and drop it. A held start
            // replaces one held earlier, so at most one waits per task.
            if (MayStart(task, why)) {
                task.CatchUp.reset();
                RequestStart(key, start, false);
            } else {
                Log(QStringLiteral("held %1: %2 (%3)").arg(stored.Path, why, start.Reason));
                task.CatchUp = start;
            }
        }
    }
    // Moved only after the loop, since every trigger has to be checked from the old mark.
    // UpdateNextRuns then reads the new one.
    FState.CheckedUntil = std::max<int64_t>(FState.CheckedUntil, now);
    UpdateNextRuns(now);
    WriteState();
    RetryCatchUps();
}

// Starts held catch-ups whose conditions are now met and drops those of disabled tasks. Check
// calls it last, so a start held in that pass also gets the recheck timer going.
void TSchedulerAgent::RetryCatchUps()
{
    bool held = false;
    QStringList ready;
    for (auto &[key, task] : FTasks) {
        if (!task.CatchUp)
            continue;
        QString why;
        if (!task.Stored.Enabled)
            task.CatchUp.reset();
        else if (MayStart(task, why))
            ready << key;
        else
            held = true;
    }
    for (const QString &key : ready) {
        const auto it = FTasks.find(key);
        if (it == FTasks.end() || !it->second.CatchUp)
            continue;
        // The held start is used up before the request, so it gets one try even if RequestStart
        // refuses or ignores it.
        const TPending start = *it->second.CatchUp;
        it->second.CatchUp.reset();
        RequestStart(key, start, false);
    }
    // The timer runs only while something is held. One that is already active is left alone, since
    // starting it again would put off its next tick.
    if (!held)
        FRecheck->stop();
    else if (!FRecheck->isActive())
        FRecheck->start();
}

void TSchedulerAgent::UpdateNextRuns(int64_t Now)
{
    // After the clock was set back, CheckedUntil lies ahead of Now. Starts before it are already
    // dealt with and must not be shown or armed.
    const int64_t after = std::max<int64_t>(Now, FState.CheckedUntil);
    int64_t earliest = 0, wake = 0;
    for (auto &[key, task] : FTasks) {
        TTaskState &state = StateOf(task);
        int64_t next = 0;
        if (task.Stored.Enabled) {
            for (int i = 0; i < task.Stored.Triggers.size(); ++i) {
                const TStoredTrigger &trigger = task.Stored.Triggers[i];
                if (!IsCalendar(trigger.Kind))
                    continue;
                const int64_t at = NextStartAfter(trigger, std::max<int64_t>(after, state.LastStarts.value(i, 0)));
                if (at > 0 && (next == 0 || at < next))
                    next = at;
            }
        }
        state.NextRun = next > 0 ? AgentTime(next) : QDateTime();
        if (next > 0 && (earliest == 0 || next < earliest))
            earliest = next;
        if (next > 0 && task.Stored.WakeToRun && (wake == 0 || next < wake))
            wake = next;
    }
    // If a task that may wake the computer is next due at 5000 and another at 3000, this arms 3000
    // as the main time and 5000 as the wake time. A 0 means there is none.
    FClock.Arm(earliest, wake);
}

// ---- Events --------------------------------------------------------------------------

void TSchedulerAgent::OnSleeping(bool Start)
{
    // Before the sleep: everything up to now is dealt with. After it: the
    // starts slept through are missed, and the wake-up triggers run.
    Check();
    if (!Start)
        FireEvent(TTriggerKind::stWakeUp, QStringLiteral("wake-up"));
}

void TSchedulerAgent::OnSessionAdded(const QString &Id)
{
    // A session can be found by CheckSessions and announced by the signal as well; the list makes
    // it count as one logon.
    if (FSeenSessions.contains(Id) || !FSystem.IsUserSession(Id, getuid()))
        return;
    // The sessions that still exist: the list does not grow with every logon.
    QStringList current;
    if (FSystem.UserSessions(getuid(), current))
        FSeenSessions = current;
    // The query may have failed or not list the new session yet. Without this entry a repeated
    // signal would count as another logon.
    if (!FSeenSessions.contains(Id))
        FSeenSessions << Id;
    SaveAgentFile();
    FireEvent(TTriggerKind::stLogon, QStringLiteral("logon"));
    // Starts held for want of a session may go now.
    RetryCatchUps();
}

void TSchedulerAgent::OnBatteryChanged(bool OnBattery)
{
    if (!OnBattery) {
        RetryCatchUps();
        return;
    }
    // The ids are gathered first, because a run that ends is erased from FRuns. Runs whose task is
    // gone are left alone, as their battery setting is no longer known.
    QList<uint64_t> stop;
    for (const auto &[id, info] : FRuns) {
        const auto it = FTasks.find(info.Key);
        if (it != FTasks.end() && it->second.Stored.StopOnBatteries)
            stop << id;
    }
    for (uint64_t id : stop)
        StopRun(id, QStringLiteral("on batteries"));
}

void TSchedulerAgent::CheckBoot()
{
    QByteArray id;
    // An id that cannot be read stays empty and changes nothing, so the comparison is left to a
    // later agent start.
    ReadFileBytes(BootIdFile(), id);
    const QString bootId = QString::fromUtf8(id.trimmed());
    if (bootId.isEmpty() || bootId == FBootId)
        return;
    // With neither a stored id nor any state, this is the first agent for the store, and the boot
    // came before its tasks were known. If only the id is missing but CheckedUntil is set, the
    // boot triggers do fire.
    const bool first = FBootId.isEmpty() && FState.CheckedUntil <= 0;
    FBootId = bootId;
    // Session ids count again from the start after a boot.
    FSeenSessions.clear();
    SaveAgentFile();
    if (!first)
        FireEvent(TTriggerKind::stBoot, QStringLiteral("boot"));
}

void TSchedulerAgent::CheckSessions()
{
    QStringList ids;
    // If the query fails the known sessions stay, so they are not taken for new logons next time.
    if (!FSystem.UserSessions(getuid(), ids))
        return;
    QStringList fresh;
    for (const QString &id : ids)
        if (!FSeenSessions.contains(id))
            fresh << id;
    FSeenSessions = ids;
    SaveAgentFile();
    // One event per new session: two logons while no agent ran fire the logon triggers twice, and
    // the instance policy decides what becomes of the second start.
    for (int i = 0; i < fresh.size(); ++i)
        FireEvent(TTriggerKind::stLogon, QStringLiteral("logon"));
}

void TSchedulerAgent::FireEvent(TTriggerKind Kind, const QString &Reason)
{
    const int64_t now = FClock.Now();
    const QString user = LogonUserName();
    const QString sid = UserSidText();
    for (auto &[key, task] : FTasks) {
        if (!task.Stored.Enabled)
            continue;
        for (int i = 0; i < task.Stored.Triggers.size(); ++i) {
            const TStoredTrigger &trigger = task.Stored.Triggers[i];
            // Both bounds are included: with a start of 1000 and an end of 2000, an event at 1000
            // or at 2000 still counts.
            if (trigger.Kind != Kind || !trigger.Enabled)
                continue;
            // Before its start boundary a trigger is not active yet; after
            // its end boundary it has expired.
            if ((trigger.Start.isValid() && now < AgentSeconds(trigger.Start)) ||
                (trigger.End.isValid() && now > AgentSeconds(trigger.End)))
                continue;
            if (Kind == TTriggerKind::stLogon && !LogonUserMatches(trigger.LogonUserId, user, sid))
                continue;
            ScheduleEventStart(key, i, Reason);
        }
    }
}

// Even without a delay the start goes through a timer, so it does not run inside the caller's loop
// over FTasks. The index must be valid for the task as loaded now; EventStart checks it again
// later.
void TSchedulerAgent::ScheduleEventStart(const QString &Key, int Trigger, const QString &Reason)
{
    const auto it = FTasks.find(Key);
    if (it == FTasks.end())
        return;
    const int64_t delay = it->second.Stored.Triggers[Trigger].Delay;
    RunAfter(it->second.Timers.get(), SecondsToMs(delay),
             [this, Key, Trigger, Reason] { EventStart(Key, Trigger, Reason, 0, 0); });
}

// One link of a chain: makes a start, then arms itself with Repeat + 1. The end of the repetition
// is fixed at the first start and handed along unchanged; without a duration it stays 0.
void TSchedulerAgent::EventStart(const QString &Key, int Trigger, const QString &Reason, int Repeat,
                                 int64_t RepetitionEnd)
{
    const auto it = FTasks.find(Key);
    if (it == FTasks.end() || Trigger >= it->second.Stored.Triggers.size())
        return;
    const TStoredTrigger &trigger = it->second.Stored.Triggers[Trigger];
    if (Repeat == 0 && trigger.RepDuration > 0)
        RepetitionEnd = FClock.Now() + trigger.RepDuration;
    TPending start;
    start.Trigger = Trigger;
    start.Reason = Repeat == 0 ? Reason : QStringLiteral("%1, repetition %2").arg(Reason).arg(Repeat);
    start.RepetitionEnd = RepetitionEnd;
    // The result is not looked at: a refused or ignored start does not end the repetition. The
    // trigger reference stays valid, since starting a run leaves FTasks as it is.
    RequestStart(Key, start, false);
    // The repetition of an event trigger: every interval for the duration
    // (or without end), counted from the first start.
    if (trigger.RepInterval <= 0)
        return;
    // The quotient is RepDuration / (Repeat + 1), rounded up. With 3600 and an interval of 900 it
    // is 3600, 1800, 1200 and then 900, so the chain ends at Repeat 3, after starts at 0, 900,
    // 1800 and 2700 seconds.
    if (trigger.RepDuration > 0 && trigger.RepInterval >= (trigger.RepDuration + Repeat) / (int64_t(Repeat) + 1))
        return; // (Repeat + 1) * RepInterval >= RepDuration, without overflow
    RunAfter(it->second.Timers.get(), SecondsToMs(trigger.RepInterval),
             [this, Key, Trigger, Reason, Repeat, RepetitionEnd] {
                 EventStart(Key, Trigger, Reason, Repeat + 1, RepetitionEnd);
             });
}

// ---- Runs ----------------------------------------------------------------------------

int TSchedulerAgent::RunsOf(const QString &Key) const
{
    int n = 0;
    for (const auto &[id, info] : FRuns)
        n += info.Key == Key;
    return n;
}

// The first condition that fails gives the reason; Why is left alone when the start is allowed.
// Tasks with a stored password need no session, and when the sessions cannot be queried the start
// is not held back.
bool TSchedulerAgent::MayStart(const TTask &Task, QString &Why)
{
    if (Task.Stored.DisallowOnBatteries && FSystem.OnBattery()) {
        Why = QStringLiteral("on batteries");
        return false;
    }
    if (Task.Stored.RunOnlyIfNetwork && !HasDefaultRoute()) {
        Why = QStringLiteral("no network");
        return false;
    }
    if (Task.Stored.Logon != TStoredLogon::slPassword) {
        QStringList sessions;
        if (FSystem.UserSessions(getuid(), sessions) && sessions.isEmpty()) {
            Why = QStringLiteral("%1 has no session").arg(LogonUserName());
            return false;
        }
    }
    return true;
}

// False means only that MayStart refused, with the reason in Refused. A missing or disabled task
// and an ignored or queued start give true, so a caller must not take true for a running program.
bool TSchedulerAgent::RequestStart(const QString &Key, const TPending &Start, bool OnRequest, QString *Refused)
{
    const auto it = FTasks.find(Key);
    if (it == FTasks.end())
        return true;
    TTask &task = it->second;
    if (!task.Stored.Enabled && !OnRequest)
        return true;
    QString why;
    if (!MayStart(task, why)) {
        Log(QStringLiteral("skipped %1: %2 (%3)").arg(task.Stored.Path, why, Start.Reason));
        if (Refused)
            *Refused = why;
        return false;
    }
    const int running = RunsOf(Key);
    switch (task.Stored.Instances) {
    case TInstancePolicy::siParallel:
        break;
    case TInstancePolicy::siQueue:
        // The queue counts as well as the runs, so a new start cannot overtake one that already
        // waits.
        if (running > 0 || !task.Queue.isEmpty()) {
            task.Queue << Start;
            Log(QStringLiteral("queued %1 (%2)").arg(task.Stored.Path, Start.Reason));
            UpdateRunState(Key);
            WriteState();
            return true;
        }
        break;
    case TInstancePolicy::siIgnoreNew:
        if (running > 0) {
            Log(QStringLiteral("ignored %1: already running (%2)").arg(task.Stored.Path, Start.Reason));
            return true;
        }
        break;
    case TInstancePolicy::siStopExisting:
        if (running > 0) {
            // The new run starts once the old ones have ended.
            StopTask(Key, QStringLiteral("a new instance"));
            // Set after StopTask, which empties the queue. A further request during the stop
            // replaces this start in turn, so only the newest one waits.
            task.Queue = {Start};
            UpdateRunState(Key);
            WriteState();
            return true;
        }
        break;
    }
    Launch(Key, Start);
    return true;
}

void TSchedulerAgent::Launch(const QString &Key, const TPending &Start)
{
    const auto it = FTasks.find(Key);
    if (it == FTasks.end())
        return;
    TTask &task = it->second;
    if (task.Stored.Actions.isEmpty()) {
        Log(QStringLiteral("skipped %1: no program to run").arg(task.Stored.Path));
        return;
    }
    const int64_t now = FClock.Now();
    Log(QStringLiteral("start %1 (%2)").arg(task.Stored.Path, Start.Reason));
    TTaskState &state = StateOf(task);
    // Set before the program is started, so a start that fails still counts as the last run.
    state.LastRun = AgentTime(now);

    TRunInfo info;
    info.Key = Key;
    info.Path = task.Stored.Path;
    info.Start = Start;
    const TStoredTrigger *trigger =
        Start.Trigger >= 0 && Start.Trigger < task.Stored.Triggers.size() ? &task.Stored.Triggers[Start.Trigger] : nullptr;
    const int64_t deadline = RunDeadline(task.Stored, trigger, now, Start.RepetitionEnd);
    // The runner gives each action an id of its own and FRuns is keyed by it. The serial stays the
    // same for all actions, so the time limit can find the run whichever action is under way.
    info.Serial = FNextSerial++;
    if (deadline > 0) {
        // The limit covers all actions of the run; its timer goes with it.
        info.Limit = std::make_unique<QObject>();
        // Returns right after StopRun, because the run's entry may go and the loop must not step
        // on from it. If the run ends earlier, destroying Limit cancels the timer.
        RunAfter(info.Limit.get(), SecondsToMs(deadline - now), [this, serial = info.Serial] {
            for (auto &[id, run] : FRuns)
                if (run.Serial == serial)
                    return StopRun(id, QStringLiteral("time limit"));
        });
    }
    StartAction(0, std::move(info));
}

// RunKey is the id of the action that just ended, or 0 for the first one. Info is passed by value
// so that it outlives the entry erased here.
void TSchedulerAgent::StartAction(uint64_t RunKey, TRunInfo Info)
{
    if (RunKey)
        FRuns.erase(RunKey);
    const auto it = FTasks.find(Info.Key);
    const TStoredTask *stored = it != FTasks.end() ? &it->second.Stored : nullptr;
    // Reached when the task was removed or its new definition has fewer actions; the run then
    // simply ends.
    if (!stored || Info.Action >= stored->Actions.size()) {
        AfterRun(Info.Key);
        return;
    }
    const TStoredExec &exec = stored->Actions[Info.Action];
    TAgentRunner::TCommand command;
    command.Program = exec.Command;
    command.Arguments = SplitCommandLine(exec.Arguments);
    command.WorkDir = exec.WorkingDirectory;
    if (stored->Logon == TStoredLogon::slPassword) {
        QString user, password;
        // A missing password counts as a failed run: the result is recorded and AfterRun still
        // gives queued starts their turn.
        if (!ReadTaskCredentials(stored->Path, user, password)) {
            TTaskState &state = StateOf(it->second);
            state.LastResult = int(ERROR_LOGON_FAILURE);
            Log(QStringLiteral("end %1 %2: no stored password").arg(stored->Path).arg(state.LastResult));
            AfterRun(Info.Key);
            return;
        }
        command.OtherAccount = true;
        command.User = AccountName(user, stored->UserId);
        command.Password = password;
    }
    uint64_t id = 0;
    QString message;
    // A program that cannot be started ends the run, and later actions are not tried. AfterRun may
    // launch a queued start that fails as well; such calls nest until one runs or the queue is
    // empty.
    if (const uint32_t err = FRunner.Start(command, id, message)) {
        TTaskState &state = StateOf(it->second);
        state.LastResult = int(err);
        Log(QStringLiteral("end %1 %2: %3").arg(stored->Path).arg(err).arg(message));
        AfterRun(Info.Key);
        return;
    }
    // Copied first, as Info is moved from on the next line.
    const QString key = Info.Key;
    FRuns.emplace(id, std::move(Info));
    UpdateRunState(key);
    WriteState();
}

void TSchedulerAgent::OnRunEnded(uint64_t Id, int Result, const QString &Message)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end())
        return;
    TRunInfo &info = it->second;
    const auto task = FTasks.find(info.Key);
    // A task deleted or broken meanwhile has no state left, but its run
    // still ends in the log.
    if (task != FTasks.end())
        StateOf(task->second).LastResult = Result;
    Log(Message.isEmpty() ? QStringLiteral("end %1 %2").arg(info.Path).arg(Result)
                          : QStringLiteral("end %1 %2: %3").arg(info.Path).arg(Result).arg(Message));
    // A stopped run gets no further actions. The exit result plays no part: after a program that
    // ended with 1 the next action still starts.
    if (!info.Stopped && task != FTasks.end() && info.Action + 1 < task->second.Stored.Actions.size()) {
        // Moved out before the call, because StartAction erases the entry that info refers to. The
        // time limit moves along and keeps counting.
        TRunInfo next = std::move(info);
        ++next.Action;
        StartAction(Id, std::move(next));
        return;
    }
    // The key is copied because the erase destroys info. The entry must be gone before AfterRun,
    // which launches queued starts only when RunsOf gives 0.
    const QString key = info.Key;
    FRuns.erase(it);
    AfterRun(key);
}

void TSchedulerAgent::AfterRun(const QString &Key)
{
    const auto it = FTasks.find(Key);
    // A queued start needs the conditions as much as any other.
    while (it != FTasks.end() && RunsOf(Key) == 0 && !it->second.Queue.isEmpty()) {
        // Refused starts are logged and dropped until one may start. The break launches a single
        // one; the others wait until that run has ended.
        const TPending next = it->second.Queue.takeFirst();
        QString why;
        if (MayStart(it->second, why)) {
            Launch(Key, next);
            break;
        }
        Log(QStringLiteral("skipped %1: %2 (%3)").arg(it->second.Stored.Path, why, next.Reason));
    }
    UpdateRunState(Key);
    WriteState();
}

// Running comes before queued, so a task with both shows as running. Only the state in memory
// changes, and each caller writes it afterwards.
void TSchedulerAgent::UpdateRunState(const QString &Key)
{
    const auto it = FTasks.find(Key);
    if (it == FTasks.end())
        return;
    TTaskState &state = StateOf(it->second);
    state.State = RunsOf(Key) > 0              ? TTaskRunState::rsRunning
                  : !it->second.Queue.isEmpty() ? TTaskRunState::rsQueued
                                                : TTaskRunState::rsReady;
}

void TSchedulerAgent::StopRun(uint64_t Id, const QString &Why)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end() || it->second.Stopped)
        return;
    // Set before the runner is told, so that OnRunEnded sees a stopped run however soon the end
    // arrives. It also makes a second stop of the same run do nothing.
    it->second.Stopped = true;
    const auto task = FTasks.find(it->second.Key);
    // A run whose task is gone may be ended by force, as no definition is left to forbid it.
    const bool hard = task == FTasks.end() || task->second.Stored.AllowHardTerminate;
    Log(QStringLiteral("stop %1 (%2)").arg(it->second.Path, Why));
    // The grace goes in milliseconds, 30000 by default; -1 is passed for tasks that do not allow a
    // hard end. The entry stays in FRuns until OnRunEnded removes it.
    FRunner.Stop(Id, hard ? KillSeconds() * 1000 : -1);
}

void TSchedulerAgent::StopTask(const QString &Key, const QString &Why)
{
    const auto task = FTasks.find(Key);
    // Emptied before the runs are stopped; otherwise AfterRun would launch the next queued start
    // as soon as the last run ended.
    if (task != FTasks.end())
        task->second.Queue.clear();
    QList<uint64_t> ids;
    for (const auto &[id, info] : FRuns)
        if (info.Key == Key)
            ids << id;
    for (uint64_t id : ids)
        StopRun(id, Why);
    // Runs that are still ending count as running, so the state may stay that way until OnRunEnded
    // reports them.
    UpdateRunState(Key);
    WriteState();
}

} // namespace vl
