/*
 * Turns the result of a run into a power or session action, and runs several tasks at once in
 * child processes. SetAfterRunAction records the choice in the command line and the dispatch
 * state; a suspension happens there, the rest waits for PerformDownTask. For parallel runs,
 * AddParallelTasks fills a TRunTasks, whose thread starts and polls the children under FListLock
 * and keeps one code per task. That thread works only once the owner has opened the gate, and
 * FreeRunTasks waits for its end.
 */
#include "app/RunDispatch.h"

#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileNames.h"
#include "platform/System.h"

#include <array>
#include <thread>

namespace vl {

namespace {

const QString kEventSource = QStringLiteral("Velkor");

// Exit codes of the error-action mask, bit by bit.
constexpr std::array<int, 5> kMaskCodes = {1, 2, 3, 6, 4};

// Also the code of a child that was killed, could not be started or could not be waited for.
constexpr int kAbortedCode = 5;

// The failure of a power request: the box only where someone may answer
// it, the event-log entry wherever the log can be written.
void ReportPowerFailure(const TMainCommandLine &Cmd, const char *Format, uint32_t EventId, uint32_t Code,
                        QString Detail)
{
    // Without a text from the request itself, the system's message for the code fills the
    // placeholder.
    if (Detail.isEmpty())
        Detail = SystemErrorMessage(Code);
    if (IsPromptInteraction(Cmd.InterActiveMode))
        ShowErrorBox(GuardedFormat(Tr(Format), Detail), 0);
    if (EventLogAvailable)
        WriteEventLog(kEventSource, eltError, 1, EventId, {Detail});
}

} // namespace

// ---- After-run actions ----------------------------------------------------------

int CurrentActionCode(const TMainCommandLine &Cmd, const TDispatchState &State)
{
    if (!Cmd.AllowAction)
        return 0;
    // Tested before SuspendMode, so a due action hides a suspension that is set at the same time.
    if (State.DownTask)
        return Cmd.LogOffMode == TDownMode::dmLogOff ? 2 : 1;
    switch (Cmd.SuspendMode) {
    case TSuspendMode::smStandby: return 3;
    case TSuspendMode::smHibernate: return 4;
    case TSuspendMode::smNone: break;
    }
    return 0;
}

bool ErrorActionAllowed(uint32_t NoActionOnError, int ExitCode)
{
    if (ExitCode == kAbortedCode || NoActionOnError == 0)
        return true;
    // Mask 24 has bits 3 and 4 set, which stand for codes 6 and 4: exit code 4 returns false, exit
    // code 3 returns true. Bits above the table are ignored.
    for (size_t bit = 0; bit < kMaskCodes.size(); ++bit) {
        if ((NoActionOnError & (1u << bit)) && kMaskCodes[bit] == ExitCode)
            return false;
    }
    return true;
}

void SetAfterRunAction(TMainCommandLine &Cmd, TDispatchState &State, TBuResult Result)
{
    // Both modes are cleared first, so a run that ends with brOK or whose action is suppressed
    // leaves nothing pending from an earlier one.
    Cmd.LogOffMode = TDownMode::dmNone;
    Cmd.SuspendMode = TSuspendMode::smNone;
    if (ErrorActionAllowed(Cmd.NoActionOnError, ProgExitCode) && Result != TBuResult::brOK && Cmd.AllowAction) {
        switch (Result) {
        case TBuResult::brShutdown:
            // LogOffMode was cleared above, so only the state still knows that this dispatch began
            // as an idle shutdown. Losing that would skip the session check in PerformDownTask.
            Cmd.LogOffMode = State.IdleOffDispatch ? TDownMode::dmIdleOff : TDownMode::dmShutdown;
            break;
        case TBuResult::brLogOff: Cmd.LogOffMode = TDownMode::dmLogOff; break;
        case TBuResult::brStandby: Cmd.SuspendMode = TSuspendMode::smStandby; break;
        case TBuResult::brHibernate: Cmd.SuspendMode = TSuspendMode::smHibernate; break;
        default: break;
        }
    }
    // A suspension also clears an action due from before: LogOffMode is
    // none now, and a due action with no mode would log the user off.
    State.DownTask = Cmd.LogOffMode != TDownMode::dmNone;
    // The result is not needed: SuspendNow reports a refusal itself, and DownTask is already
    // false.
    if (Cmd.SuspendMode != TSuspendMode::smNone)
        SuspendNow(Cmd);
}

bool ShutdownNow(const TMainCommandLine &Cmd)
{
    // The default covers dmLogOff but also dmNone, so a call without a chosen mode ends the
    // session. PerformDownTask therefore tests DownTask first.
    TPowerAction action = TPowerAction::TerminateSession;
    switch (Cmd.LogOffMode) {
    case TDownMode::dmPowerOff:
    case TDownMode::dmShutdown:
    case TDownMode::dmIdleOff:
    case TDownMode::dmHybrid: action = TPowerAction::PowerOff; break;
    case TDownMode::dmRestart: action = TPowerAction::Reboot; break;
    case TDownMode::dmNone:
    case TDownMode::dmLogOff: break;
    }
    QString detail;
    const uint32_t rc = RequestPowerAction(action, false, &detail);
    if (rc == 0)
        return true;
    ReportPowerFailure(Cmd, "Error on shutting down or logging off!\r\n%s", kEventShutdownFailed, rc, detail);
    return false;
}

// Any mode other than smHibernate becomes a suspend, smNone included, so the caller must rule out
// smNone as SetAfterRunAction does.
bool SuspendNow(const TMainCommandLine &Cmd)
{
    // As SuspendComputer (no forced suspend, wake events kept), but with the
    // system's text of a refusal.
    const TPowerAction action =
        Cmd.SuspendMode == TSuspendMode::smHibernate ? TPowerAction::Hibernate : TPowerAction::Suspend;
    QString detail;
    const uint32_t rc = RequestPowerAction(action, false, &detail);
    if (rc == 0)
        return true;
    ReportPowerFailure(Cmd, "Error on suspending system!\r\n%s", kEventSuspendFailed, rc, detail);
    return false;
}

bool PerformDownTask(const TMainCommandLine &Cmd, const TDispatchState &State, int SessionCount)
{
    if (!State.DownTask)
        return false;
    // An idle shutdown must never end someone's session: unknown counts as busy.
    if (Cmd.LogOffMode == TDownMode::dmIdleOff && SessionCount != 0)
        return false;
    return ShutdownNow(Cmd);
}

bool LogTaskStartEvent(TInteraction Interaction, const QString &CmdTasks)
{
    // StartedBy is the program-wide value here; in the child functions below, a parameter of the
    // same name hides it.
    if (!EventLogAvailable || !(IsQuietInteraction(Interaction) || StartedBy != 0))
        return false;
    return WriteEventLog(kEventSource, eltInformation, 1, kEventTaskStart, {CmdTasks}) == 0;
}

// ---- Child instances ------------------------------------------------------------

QString ChildInstanceOptions(TThreadPriority Priority, TInteraction Interaction, int StartedBy)
{
    // Indexed by the value of TInteraction, so the order must follow the enum; iaNone is excluded
    // before the lookup.
    static const char *const prompts[] = {"wait", "delay", "quiet", "error", "silent"};
    static const char *const apps[] = {"scheduler", "morvane", "vlstarter", "zuvivaze", "vavuz"};
    QString s;
    if (Interaction != TInteraction::iaNone)
        s += CmdLineTextSwitch(QStringLiteral("prompt"), QLatin1String(prompts[int(Interaction)]));
    if (Priority != TThreadPriority::tpNormal)
        s += CmdLineTextSwitch(QStringLiteral("speed"), Priority > TThreadPriority::tpNormal
                                                            ? QStringLiteral("fast")
                                                            : QStringLiteral("slow"));
    // The table starts at 0 and StartedBy at 1, so 2 selects the second name. Values outside 1 to
    // 5 add no switch.
    if (StartedBy >= 1 && StartedBy <= 5)
        s += CmdLineTextSwitch(QStringLiteral("startapp"), QLatin1String(apps[StartedBy - 1]));
    return s;
}

QString ChildCommandPrefix(const QString &ExePath, const QString &IniFile, TThreadPriority Priority,
                           TInteraction Interaction, int StartedBy, const QString &LogDir)
{
    // Holds only what all children share; ChildCommand appends the number and the task path for
    // each one.
    QString s = ChildCommandWord(ExePath) + CmdLineSwitch(QStringLiteral("force"))
                + CmdLineSwitch(QStringLiteral("noaction")) + ChildCommandSwitch(QStringLiteral("ini"), IniFile)
                + CmdLineSwitch(QStringLiteral("hide")) + ChildInstanceOptions(Priority, Interaction, StartedBy);
    if (!LogDir.isEmpty())
        s += ChildCommandSwitch(QStringLiteral("logdir"), LogDir);
    return s;
}

// ---- Parallel runs --------------------------------------------------------------

std::shared_ptr<TRunTasks> TRunTasks::Create(const QString &ACmdLine)
{
    auto runner = std::make_shared<TRunTasks>(ACmdLine);
    runner->Start();
    return runner;
}

TRunTasks::TRunTasks(const QString &ACmdLine) : FCmd(ACmdLine)
{
    // Closed before Create starts the thread: a pass over an empty list would set FEnded and end
    // the runner before its first task arrives.
    Pause();
    FOnStartError = [](const QString &AText) { ShowErrorBox(AText, 0); };
}

bool TRunTasks::AddTask(const QString &AName)
{
    std::lock_guard<std::mutex> lock(FListLock);
    // No pass looks at the list after FEnded, so a task accepted now would never start.
    if (FEnded)
        return false;
    for (const TEntry &e : FTasks) {
        // Only entries still in the list count as duplicates. A task whose child has ended is gone
        // from it and can be added for another run.
        if (e.Name == AName)
            return true;
    }
    TEntry entry;
    entry.Name = AName;
    // The index of the code appended next. FCodes never shrinks, so it stays valid while entries
    // leave FTasks.
    entry.Order = int(FCodes.size());
    FCodes << -1;
    FTasks << entry;
    return true;
}

void TRunTasks::SetStartErrorHandler(TStartErrorHandler AHandler)
{
    // StartEntry copies the handler under the same lock.
    std::lock_guard<std::mutex> lock(FListLock);
    FOnStartError = std::move(AHandler);
}

QString TRunTasks::ChildCommand(int Number, const QString &TaskPath) const
{
    return FCmd + CmdLineIntSwitch(QStringLiteral("xinst"), Number) + QLatin1Char(' ') + ChildCommandWord(TaskPath);
}

int TRunTasks::ExitCode() const
{
    std::lock_guard<std::mutex> lock(FListLock);
    // Codes 0, 5, 2 give 5, whichever child ended first. A task that has not ended holds -1 and is
    // passed over.
    for (const int code : FCodes) {
        if (code > 0)
            return code;
    }
    return 0;
}

QStringList TRunTasks::StartErrors() const
{
    std::lock_guard<std::mutex> lock(FListLock);
    return FStartErrors;
}

int TRunTasks::ChildExitCode(uint32_t WaitResult)
{
    if (WaitResult == 0)
        return 0;
    // With the bit set, the rest is the child's own code: 3 stays 3, while 137 becomes 5.
    if (WaitResult & kExitCodeBit) {
        const int code = int(WaitResult & ~kExitCodeBit);
        return code > 128 ? kAbortedCode : code;
    }
    return kAbortedCode; // the wait itself failed: the outcome is unknown
}

int TRunTasks::FreeNumber() const
{
    // The lowest number no running child holds: it places the child's
    // progress window, so two running children never share one.
    for (int n = 1;; ++n) {
        // With 1 and 3 running, the result is 2. Entries without a process do not count, so the
        // number of an ended child is free again.
        bool used = false;
        for (const TEntry &e : FTasks)
            used = used || (e.Process && e.Number == n);
        if (!used)
            return n;
    }
}

void TRunTasks::StartEntry(TEntry &Entry)
{
    // Called with FListLock held. The number is set before the attempt and stays after a failure,
    // so Execute can tell a failed start from an entry that was never started.
    Entry.Number = FreeNumber();
    try {
        Entry.Process = StartProcess(ChildCommand(Entry.Number, Entry.Name), QString());
    } catch (const EProcessError &e) {
        // The posted call gets copies of the text and the handler, so it touches no member of the
        // runner when it runs later.
        const QString text = GuardedFormat(Tr("Error on starting Velkor: %s"), e.Message());
        FStartErrors << text;
        FCodes[Entry.Order] = kAbortedCode;
        // The box belongs to the owning thread; this thread only posts it.
        Queue([handler = FOnStartError, text] {
            if (handler)
                handler(text);
        });
    }
}

void TRunTasks::Execute()
{
    for (;;) {
        WaitIfPaused();
        {
            std::lock_guard<std::mutex> lock(FListLock);
            // The owner may have closed the gate and changed the list
            // between the wait and the lock: the pass waits for it to open.
            if (Paused() && !Terminated())
                continue;
            for (TEntry &e : FTasks) {
                if (e.Number == 0 && !Terminated())
                    StartEntry(e);
            }
            for (TEntry &e : FTasks) {
                if (!e.Process)
                    continue;
                // Each running child can take up to 100 ms while the list is locked, so with five
                // of them AddTask may wait about half a second.
                const uint32_t rc = WaitForProcess(e.Process, 100, false);
                if (rc != WAIT_TIMEOUT) { // the wait has released the handle
                    FCodes[e.Order] = ChildExitCode(rc);
                    e.Process.reset();
                }
            }
            // Ended and failed entries go; so do those a termination kept
            // from starting, which did not run and so count as failed.
            for (const TEntry &e : FTasks) {
                if (e.Number == 0)
                    FCodes[e.Order] = kAbortedCode;
            }
            // Comes after the codes are stored, because the entry's Order is lost with it.
            FTasks.removeIf([](const TEntry &e) { return !e.Process; });
            if (FTasks.isEmpty()) {
                // Set under the same lock that found the list empty: AddTask either gets its entry
                // in before this test or sees FEnded and returns false.
                FEnded = true;
                return;
            }
        }
        // The lock is released during the sleep, which gives AddTask and the readers their chance
        // between passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int AddParallelTasks(TRunTasks &Runner, const QString &CmdTasks)
{
    int added = 0;
    QString rest = CmdTasks;
    // Relies on SplitNextQuotedToken cutting each item off rest. Trailing blanks end the loop, and
    // an empty item, as between two commas, is skipped.
    while (!rest.trimmed().isEmpty()) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"'));
        if (item.isEmpty())
            continue;
        const QString path = ExpandTaskFileName(item, QStringLiteral("buj"));
        // A runner that has already ended refuses the task, so a result of 0 can mean that as well
        // as missing files.
        if (XlFileExists(path, true) && Runner.AddTask(path))
            ++added;
    }
    return added;
}

void FreeRunTasks(std::shared_ptr<TRunTasks> &Runner)
{
    if (!Runner)
        return;
    // Must come before the wait, so that entries not yet started are dropped and only the running
    // children are waited for.
    Runner->Terminate();
    Runner->WaitFor(-1);
    // WaitFor may return before running what the runner posted last.
    ProcessMessages();
    Runner.reset();
}

} // namespace vl
