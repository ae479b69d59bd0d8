// Several local copies of a walk at once, their results released in the
// order of the walk.
//
// The walk decides file after file and starts each copy on a worker of a
// small pool; it waits only when the pool is full. A file's completion (the
// evaluation of its copy, putting it in place, its log lines, counters and
// security copy) runs on the walking thread, in the walk's order, at the
// point where a run copying one file at a time would have waited for it:
// when the next copy starts. Whatever is logged after that point is held
// and written right after the completion, so the log reads the same with
// one copy at a time or many. A completion that stops the loop (full disk,
// cancel, time-out) takes back the copies started behind it: they are
// cancelled, their output removed, their log and counters dropped, as if
// they had never started. (Files the walk found up to date meanwhile keep
// their archive-bit resets: their copies are current.)
#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"

#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/CopyWorker.h"
#include "engine/Encryption.h"
#include "engine/ExtFileTools.h"

#include <QtGlobal>

#include <algorithm>
#include <thread>

namespace vl {

namespace {

// Log calls held before the walk waits for the oldest copy: bounds the
// memory when a long copy is followed by many files that need none.
constexpr size_t kMaxHeldLogCalls = 4096;
// More copies at once than this gain nothing on any disk measured.
constexpr int kMaxCopyThreads = 16;
// Without VELKOR_COPY_THREADS: small files gain little beyond this.
constexpr int kDefaultCopyThreads = 4;

QString FoldedName(const TBackupRun::TEngineState &AEngine, const QString &AName)
{
    return AEngine.CaseInsensitive ? AName.toCaseFolded() : AName;
}

using TCounterMark = TBackupRun::TEngineState::TCounterMark;

TCounterMark MarkOf(const TBackupRun::TEngineState &AEngine)
{
    TCounterMark m;
    if (const TBackupRun::TEngineState::TDir *d = AEngine.Dir) {
        m.FileCount = *d->FileCount;
        m.CopiedCount = *d->CopiedCount;
        m.ErrorCount = *d->ErrorCount;
        m.WarningCount = *d->WarningCount;
        m.CopiedBytes = *d->CopiedBytes;
        m.TotalBytes = *d->TotalBytes;
        m.ErrorBytes = *d->ErrorBytes;
    }
    return m;
}

// A copy is about to start (or the folder ends): every copy in flight is
// due, its completion where one copy at a time would have had it.
void MarkAllDue(TBackupRun::TEngineState &AEngine)
{
    for (TBackupRun::TEngineState::TInFlight &f : AEngine.InFlight) {
        if (!f.Due) {
            f.Due = true;
            f.Mark = MarkOf(AEngine);
        }
    }
}

// A copy's encryption object (or the one a time-out gave it) is free for
// another copy.
void GiveBackEncryption(TBackupRun::TEngineState &AEngine, TBackupRun::TCopyJob &AJob)
{
    if (AJob.Encryption)
        AEngine.SpareEncryption.push_back(std::move(AJob.Encryption));
}

// Completes the oldest copy in flight while AMore says so; false when a
// completion stopped the loop (or the run was cancelled).
template <typename TMore>
bool CompleteOldestWhile(TBackupRun &F, const TMore &AMore)
{
    while (AMore()) {
        if (F.CompleteOldestCopy() == TCopyFollowUp::cfStop || ProgressWindow().Stopped())
            return false;
    }
    return true;
}

} // namespace

TCounterMark &TCounterMark::operator+=(const TCounterMark &A)
{
    FileCount += A.FileCount;
    CopiedCount += A.CopiedCount;
    ErrorCount += A.ErrorCount;
    WarningCount += A.WarningCount;
    CopiedBytes += A.CopiedBytes;
    TotalBytes += A.TotalBytes;
    ErrorBytes += A.ErrorBytes;
    return *this;
}

TCounterMark &TCounterMark::operator-=(const TCounterMark &A)
{
    FileCount -= A.FileCount;
    CopiedCount -= A.CopiedCount;
    ErrorCount -= A.ErrorCount;
    WarningCount -= A.WarningCount;
    CopiedBytes -= A.CopiedBytes;
    TotalBytes -= A.TotalBytes;
    ErrorBytes -= A.ErrorBytes;
    return *this;
}

int TBackupRun::CopyPipelineLimit()
{
    TEngineState &eng = *EngineState;
    if (eng.InFlightLimit > 0)
        return eng.InFlightLimit;
    int limit = 0;
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("VELKOR_COPY_THREADS", &ok);
    if (ok && forced >= 1)
        limit = std::min(forced, kMaxCopyThreads);
    else
        limit = std::clamp(int(std::thread::hardware_concurrency()), 1, kDefaultCopyThreads);
    // A network destination gains nothing from more writers, the speed
    // limit holds one copy at a time, and a run that asks for new media
    // when the destination is full must not have written on beyond it.
    if (Task.TargetType == TFileSystem::fsRemote || Task.MaxRate > 0 || (eng.Dir && eng.Dir->Interactive))
        limit = 1;
    // A run at low priority leaves most cores to others.
    if (Request.CopyPriority < TThreadPriority::tpNormal)
        limit = std::min(limit, 2);
    eng.InFlightLimit = limit;
    return limit;
}

void TBackupRun::UpdateLogHold()
{
    LogHold = nullptr;
    if (!EngineState)
        return;
    auto &q = EngineState->InFlight;
    for (auto it = q.rbegin(); it != q.rend(); ++it) {
        if (it->Due) {
            LogHold = &it->After;
            return;
        }
    }
}

bool TBackupRun::MakeWayForCopy(const QStringList &ANames)
{
    TEngineState &eng = *EngineState;
    MarkAllDue(eng);
    UpdateLogHold();
    if (!CompleteFinishedCopies())
        return false;
    const int limit = CopyPipelineLimit();
    const auto mustWait = [&] {
        if (eng.InFlight.empty())
            return false;
        if (int(eng.InFlight.size()) >= limit)
            return true;
        size_t held = 0;
        for (const TEngineState::TInFlight &f : eng.InFlight)
            held += f.After.size();
        if (held >= kMaxHeldLogCalls)
            return true;
        // A completion may remove or rename what this copy decided on.
        for (const QString &n : ANames)
            if (eng.InFlightNames.contains(FoldedName(eng, n)))
                return true;
        return false;
    };
    return CompleteOldestWhile(*this, mustWait);
}

void TBackupRun::ParkStartedCopy(TCopyJob &&AJob, const QStringList &ANames)
{
    TEngineState &eng = *EngineState;
    TEngineState::TInFlight f;
    // The run's CopyThread stays the newest copy while the walk goes on:
    // the speed limit holds it through its reports, as with one copy.
    f.Job = std::move(AJob);
    // One encryption object never serves two copies at once: the next copy
    // gets another (each derives its next keys ahead on its own thread).
    if (f.Job.Encryption) {
        // Another password since the spares were made (a new run of the
        // same form): they go.
        if (!eng.EncryptionFamily.contains(f.Job.Encryption.get())) {
            eng.SpareEncryption.clear();
            eng.EncryptionFamily = {f.Job.Encryption.get()};
        }
        if (!eng.SpareEncryption.empty()) {
            Run().Encryption = eng.SpareEncryption.back();
            eng.SpareEncryption.pop_back();
        } else {
            Run().Encryption = f.Job.Encryption->Sibling();
            eng.EncryptionFamily.insert(Run().Encryption.get());
        }
    }
    f.Names = ANames;
    for (const QString &n : ANames)
        ++eng.InFlightNames[FoldedName(eng, n)];
    eng.Pending = false;
    eng.InFlight.push_back(std::move(f));
    UpdateLogHold();
}

bool TBackupRun::CompleteFinishedCopies()
{
    const TEngineState &eng = *EngineState;
    return CompleteOldestWhile(*this, [&] {
        return !eng.InFlight.empty() && eng.InFlight.front().Due && eng.InFlight.front().Job.Thread
               && eng.InFlight.front().Job.Thread->Done();
    });
}

bool TBackupRun::DrainCopies()
{
    TEngineState &eng = *EngineState;
    MarkAllDue(eng);
    UpdateLogHold();
    while (!eng.InFlight.empty()) {
        if (CompleteOldestCopy() == TCopyFollowUp::cfStop)
            return false;
    }
    return true;
}

TCopyFollowUp TBackupRun::CompleteOldestCopy()
{
    TEngineState &eng = *EngineState;
    TEngineState::TInFlight f = std::move(eng.InFlight.front());
    eng.InFlight.pop_front();
    for (const QString &n : f.Names) {
        const QString k = FoldedName(eng, n);
        if (--eng.InFlightNames[k] <= 0)
            eng.InFlightNames.remove(k);
    }
    // Its completion writes straight to the log: nothing is due before it.
    LogHold = nullptr;
    const TEngineState::TCounterMark before = MarkOf(eng);
    eng.Pending = true;
    TCopyFollowUp r = FinishFileCopy(f.Job.Props, CompleteLocalCopy(f.Job));
    while (r == TCopyFollowUp::cfCopyAgain) {
        PrepareCopyAgain(f.Job.Props);
        StartCopyThread(f.Job);
        r = FinishFileCopy(f.Job.Props, CompleteLocalCopy(f.Job));
    }
    GiveBackEncryption(eng, f.Job);
    const bool stop = r == TCopyFollowUp::cfStop || ProgressWindow().Stopped();
    if (stop) {
        if (TEngineState::TDir *d = eng.Dir; d && f.Due) {
            // What the walk counted after this copy's turn (not what the
            // completions before this one counted) never happened.
            TCounterMark walked = before;
            walked -= f.Mark;
            walked -= f.CompletedSince;
            *d->FileCount -= walked.FileCount;
            *d->CopiedCount -= walked.CopiedCount;
            *d->ErrorCount -= walked.ErrorCount;
            *d->WarningCount -= walked.WarningCount;
            *d->CopiedBytes -= walked.CopiedBytes;
            *d->TotalBytes -= walked.TotalBytes;
            *d->ErrorBytes -= walked.ErrorBytes;
        }
        DropLaterCopies();
    } else {
        TCounterMark counted = MarkOf(eng);
        counted -= before;
        for (TEngineState::TInFlight &g : eng.InFlight)
            if (g.Due)
                g.CompletedSince += counted;
        for (const std::function<void()> &call : f.After)
            call();
    }
    UpdateLogHold();
    return r;
}

bool TBackupRun::SettleCopiesOf(const QString &AName)
{
    TEngineState &eng = *EngineState;
    if (eng.InFlightNames.isEmpty())
        return true;
    const QString k = FoldedName(eng, AName);
    if (!eng.InFlightNames.contains(k))
        return true;
    // A copy in flight may still create, remove or rename this name (the
    // copy of "a" creates "a.gz" that a file "a.gz" looks up next): it is
    // completed first, and those before it, with one copy at a time too.
    const auto holder = [&] {
        for (const TEngineState::TInFlight &f : eng.InFlight)
            if (std::any_of(f.Names.begin(), f.Names.end(),
                            [&](const QString &n) { return FoldedName(eng, n) == k; }))
                return true;
        return false;
    };
    if (!holder())
        return true;
    MarkAllDue(eng);
    UpdateLogHold();
    return CompleteOldestWhile(*this, holder);
}

void TBackupRun::AbandonCopiesInFlight()
{
    LogHold = nullptr;
    if (EngineState && !EngineState->InFlight.empty())
        DropLaterCopies();
}

void TBackupRun::BoundHeldLog()
{
    if (!LogHold || LogHold->size() < kMaxHeldLogCalls)
        return;
    const TEngineState &eng = *EngineState;
    CompleteOldestWhile(*this, [&] { return LogHold && !eng.InFlight.empty() && eng.InFlight.front().Due; });
}

void TBackupRun::DropLaterCopies()
{
    TEngineState &eng = *EngineState;
    LogHold = nullptr;
    for (TEngineState::TInFlight &f : eng.InFlight)
        if (f.Job.Thread && !f.Job.Thread->Done())
            f.Job.Thread->CancelThread();
    while (!eng.InFlight.empty()) {
        TEngineState::TInFlight f = std::move(eng.InFlight.front());
        eng.InFlight.pop_front();
        QString err;
        int ratio = -1;
        // Waited for like any copy (a hung one is given up).
        const std::shared_ptr<TCopyThread> thread = f.Job.Thread;
        WaitForCopyThread(f.Job, err, ratio);
        // Put in place before the cancel reached it (a verification or a
        // warning may follow that): the file is the copy's own, made under
        // a name that did not exist (or a temporary one), so it goes.
        if (thread && thread->Done())
            thread->RemoveCommittedDest();
        GiveBackEncryption(eng, f.Job);
    }
    eng.InFlightNames.clear();
    eng.Pending = false;
}

} // namespace vl
